// kinetics.json: the content of kinetics.txt for scripts. States are numbered from 1 as in the
// text report; a value that does not exist (an interval without bootstrap) is null.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "kinetics/report.h"
#include "report_values.h"

namespace kinetics {
namespace {

using namespace report_detail;
using nlohmann::json;

// Turns a finished Analysis into one JSON document and returns it as a string. Each section is
// first gathered in its own array or object, and the report object joins them at the end and is
// dumped in one go. The Analysis is only read. Numbers that can be undefined pass through value(),
// which gives null for NaN and infinity, and interval() does so for each bound. State and level
// indices count from 0 in the model and gain 1 on the way out, so a new field that holds such an
// index needs the same shift.
json value(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

// Each bound is tested on its own; an interval that was never computed has NaN bounds and becomes
// an object with two nulls, so scripts find both keys in either case.
json interval(const Interval& ci) { return json{{"low", value(ci.low)}, {"high", value(ci.high)}}; }

// The level (from 1) of each state; every state its own when the model has no level map.
json level_of_json(const Model& m) {
    // Starting from json::array() matters: a default json is null, and with nothing appended it
    // would be written as null instead of [].
    json out = json::array();
    // The + 1 applies to both branches: a map {0, 0, 1} gives [1, 1, 2], and an empty map with
    // three states gives [1, 2, 3].
    for (int i = 0; i < m.num_states(); ++i) out.push_back((m.level_of.empty() ? i : m.level_of[i]) + 1);
    return out;
}

}  // namespace

std::string json_report(const Analysis& a, const std::string& program) {
    const FitResult& fit = a.fit;
    const Model& m = fit.model;
    const int n = m.num_states();

    json forbidden = json::array();
    // Each ordered pair becomes a two-element array, from first and to second: the pair (0, 2) is
    // written as [1, 3].
    for (const auto& [i, j] : a.options.fit.forbidden) forbidden.push_back({i + 1, j + 1});

    // The same rates go out twice: as a flat list of ordered pairs with their intervals, and as a
    // plain n by n matrix. Three states give 6 list entries and 9 matrix cells.
    json rates = json::array();
    json matrix = json::array();
    for (int i = 0; i < n; ++i) {
        json matrix_row = json::array();
        for (int j = 0; j < n; ++j) {
            // This must stay ahead of the diagonal test, or the matrix rows would lose their
            // diagonal cell and the columns after it would shift.
            matrix_row.push_back(value(m.rates(i, j)));
            if (i == j) continue;
            rates.push_back({{"from", i + 1},
                             {"to", j + 1},
                             {"rate", value(m.rates(i, j))},
                             {"interval", interval(rate_interval(a, i, j))},
                             {"expected_transitions", value(expected_transitions(a, i, j))},
                             {"forbidden", is_forbidden(a, i, j)},
                             {"interval_from_profile", profiled_interval(a, i, j)}});
        }
        matrix.push_back(matrix_row);
    }

    json levels = json::array();
    for (int i = 0; i < n; ++i)
        levels.push_back({{"state", i + 1}, {"level", value(m.levels[i])}, {"interval", interval(level_interval(a, i))}});

    json counts = json::array();
    // One entry for each N that was tried. The reason in passed_over is null when empty, so a
    // script can test for null instead of comparing strings.
    for (const StateCountRow& r : a.state_counts)
        counts.push_back({{"states", r.num_states},
                          {"log_likelihood", value(r.log_likelihood)},
                          {"parameters", r.num_parameters},
                          {"bic", value(r.bic)},
                          {"converged", r.converged},
                          {"rate_at_bound", r.rate_at_bound},
                          {"chosen", r.num_states == a.chosen_states},
                          {"passed_over", r.passed_over.empty() ? json(nullptr) : json(r.passed_over)}});

    // Filled from the ranked schemes, but it reaches the report only when a scheme search was
    // made; otherwise the whole "schemes" value is null.
    json schemes = json::array();
    for (std::size_t k = 0; k < a.schemes.ranked.size(); ++k) {
        const SchemeRow& r = a.schemes.ranked[k];
        // This matrix hides the outer one, which holds the rates of the chosen model. Here it
        // collects the rates of scheme r, whose number of states may differ from n.
        json level_of = json::array(), connections = json::array(), matrix = json::array();
        for (int l : r.level_of) level_of.push_back(l + 1);
        for (const auto& [i, j] : r.connections) connections.push_back({i + 1, j + 1});
        for (int i = 0; i < r.model.num_states(); ++i) {
            json matrix_row = json::array();
            for (int j = 0; j < r.model.num_states(); ++j) matrix_row.push_back(value(r.model.rates(i, j)));
            matrix.push_back(matrix_row);
        }
        // An equivalent_to of 0 or less means no equivalent scheme and becomes null. The levels
        // vector is handed over whole, one value per state, and sigma is null for photon counts as
        // in the main model.
        schemes.push_back({{"rank", r.rank},
                           {"states", r.num_states},
                           {"level_of", level_of},
                           {"connections", connections},
                           {"log_likelihood", value(r.log_likelihood)},
                           {"parameters", r.num_parameters},
                           {"bic", value(r.bic)},
                           {"delta_bic", value(r.delta_bic)},
                           {"converged", r.converged},
                           {"rate_at_bound", r.rate_at_bound},
                           {"equivalent_to", r.equivalent_to > 0 ? json(r.equivalent_to) : json(nullptr)},
                           {"equivalent_to_top", r.equivalent_to_top},
                           {"rate_matrix", matrix},
                           {"levels", r.model.levels},
                           {"sigma", a.options.fit.emission == Emission::Counts ? json(nullptr)
                                                                                : json(value(r.model.sigma))}});
    }
    // Writes a sum of exponentials as a list of weight and rate pairs. The count comes from rates,
    // so weights must be at least as long. Its parameter m hides the Model m of the enclosing
    // function.
    auto mixture = [](const ExponentialMixture& m) {
        json terms = json::array();
        for (std::size_t c = 0; c < m.rates.size(); ++c) terms.push_back({{"weight", value(m.weights[c])}, {"rate", value(m.rates[c])}});
        return terms;
    };
    json level_dwells = json::array();
    // Only the number of dwells is written, not the dwell times. "predicted" comes from the
    // kinetic model, while "fits" holds the separate exponential fits to the same level, in the
    // order in which they are stored.
    for (const LevelDwells& l : a.level_dwells) {
        json states = json::array(), fits = json::array();
        for (int i : l.states) states.push_back(i + 1);
        for (const ExponentialMixture& f : l.fits)
            fits.push_back({{"exponentials", mixture(f)}, {"log_likelihood", value(f.log_likelihood)}, {"bic", value(f.bic)}});
        level_dwells.push_back({{"level", value(l.level)},
                                {"states", states},
                                {"dwells", l.dwells.size()},
                                {"predicted", mixture(l.predicted)},
                                {"fits", fits},
                                {"chosen_exponentials", l.chosen_components}});
    }

    // Stays null unless the model has values per molecule, so the key is present in either case.
    json molecules = nullptr;
    if (m.per_molecule()) {
        const MoleculeSpread spread = molecule_spread(a);
        // Offset k, width k and trace k belong together by position alone, so the three lists must
        // keep the same order and widths must be as long as offsets. A molecule without a trace id
        // gets null for its name.
        json each = json::array();
        for (std::size_t k = 0; k < m.offsets.size(); ++k)
            each.push_back({{"trace", k < a.trace_ids.size() ? json(a.trace_ids[k]) : json(nullptr)},
                            {"offset", value(m.offsets[k])},
                            {"width", value(m.widths[k])}});
        // "parameters" is twice the number of molecules less one: 10 molecules add 2 * (10 - 1) =
        // 18.
        molecules = {{"offset_sd", value(spread.offset_sd)},
                     {"width_median", value(spread.width_median)},
                     {"width_low", value(spread.width_low)},
                     {"width_high", value(spread.width_high)},
                     {"parameters", molecule_parameters(m)},
                     {"per_molecule", each}};
    }

    json skipped = json::array();
    for (const SkippedTrace& s : a.skipped) skipped.push_back({{"file", s.id}, {"reason", s.reason}});

    json selection = nullptr;
    // An empty method name is the mark that no selection was made, and leaves the value null.
    if (!a.selection.method.empty()) {
        json dropped = json::array();
        for (const auto& [reason, traces] : a.selection.dropped) dropped.push_back({{"reason", reason}, {"traces", traces}});
        selection = {{"method", a.selection.method},
                     {"traces", a.selection.traces},
                     {"kept", a.selection.kept},
                     {"blink_frames", a.selection.blink_frames},
                     {"dropped", dropped},
                     {"dark_unresolved", a.selection.dark_unresolved},
                     {"gamma_measured", a.selection.gamma_measured}};
        // Without a measured gamma the key is left out altogether, not set to null. Scripts should
        // look at gamma_measured first.
        if (a.selection.gamma_measured > 0)
            selection["gamma"] = {{"median", a.selection.gamma_median},
                                  {"low", a.selection.gamma_low},
                                  {"high", a.selection.gamma_high}};
    }

    json not_read = json::array();
    for (const auto& [file, reason] : a.origin.refused) not_read.push_back({{"file", file}, {"reason", reason}});
    const json origin = {{"started", a.origin.started.empty() ? json(nullptr) : json(a.origin.started)},
                         {"command_line", a.origin.command_line.empty() ? json(nullptr) : json(a.origin.command_line)},
                         {"files", a.origin.files},
                         {"not_read", not_read}};
    // The nested braces become objects because each element is a pair that starts with a string.
    // One element of another shape would turn its whole enclosing object into an array. The json
    // type keeps its keys sorted by name, so the order here does not show in the output.
    const json report = {
        {"program", program},
        {"origin", origin},
        {"states", n},
        {"state_choice", state_choice(a)},
        {"converged", fit.converged},
        {"fit",
         {{"log_likelihood", value(fit.log_likelihood)},
          {"parameters", fit.num_parameters},
          {"iterations", fit.iterations},
          {"starts", fit.starts},
          {"message", fit.message},
          {"rate_at_bound", fit.rate_at_bound}}},
        {"rate_bound", value(a.options.fit.fastest_rate / a.options.fit.dt)},
        {"dt", value(a.options.fit.dt)},
        {"dt_source", a.options.dt_source.empty() ? json(nullptr) : json(a.options.dt_source)},
        {"emission",
         {{"model", a.options.fit.emission == Emission::Counts ? "counts" : "gaussian"},
          {"source", a.options.emission_source.empty() ? json(nullptr) : json(a.options.emission_source)}}},
        {"frames", a.frames},
        {"selection", selection},
        {"unobserved_frames", a.unobserved_frames},
        {"options",
         {{"blur", a.options.fit.blur},
          {"molecule_offsets", a.options.fit.molecule_offsets},
          {"forbidden", forbidden},
          {"states", a.options.states > 0 ? json(a.options.states) : json(nullptr)},
          {"max_states", a.options.max_states},
          {"bootstrap", a.options.bootstrap},
          {"intervals", interval_choice_name(a.options.intervals)},
          {"seed", a.options.seed}}},
        {"bootstrap", {{"requested", a.bootstrap.requested}, {"completed", a.bootstrap.completed}}},
        {"intervals",
         {{"method", interval_method_name(shown_method(a))},
          {"description", interval_words(a)},
          {"molecules", a.interval_method == IntervalMethod::Sandwich ? json(a.sandwich.molecules) : json(nullptr)}}},
        {"rates", rates},
        {"rate_matrix", matrix},
        {"levels", levels},
        // Photon counts have no noise width: the binomial is the noise.
        {"sigma", a.options.fit.emission == Emission::Counts
                      ? json(nullptr)
                      : json{{"value", value(m.sigma)}, {"interval", interval(sigma_interval(a))}}},
        {"molecules", molecules},
        {"state_counts", counts},
        {"level_of", level_of_json(m)},
        {"schemes",
         a.schemes.searched() ? json{{"levels", a.options.levels},
                                     {"fitted", a.schemes.fitted},
                                     {"pruned", a.schemes.pruned},
                                     {"relabellings", a.schemes.relabellings},
                                     {"equivalence_tolerance", a.schemes.tolerance},
                                     {"ranked", schemes}}
                              : json(nullptr)},
        {"level_dwells", level_dwells},
        {"traces", a.trace_ids},
        {"skipped", skipped},
    };
    // Indents by two spaces and ends with a newline. dump throws on a string that is not valid
    // UTF-8, so file names, reasons and the command line must be UTF-8 by the time they get here.
    return report.dump(2) + "\n";
}

}  // namespace kinetics
