// The rate table for the terminal and kinetics.txt.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "kinetics/report.h"
#include "report_values.h"

namespace kinetics {
namespace {

using namespace report_detail;

// A number with `digits` significant digits, or "-" when it does not exist.
std::string number(double value, int digits = 5) {
    // NaN and infinity both count as missing. The %g format drops trailing zeros and changes to an
    // exponent for large or tiny values: with 5 digits, 0.25 stays 0.25 and 1234567 becomes
    // 1.2346e+06.
    if (!std::isfinite(value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// Like number(), but with a set count of decimals, which suits log-likelihoods and BIC values,
// where differences matter more than significant digits: 2.26 with one decimal gives 2.3. The
// buffer holds 63 characters, and snprintf cuts whatever is longer.
std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Builds one table line from pairs of text and minimum width, with two spaces between cells. A
// cell longer than its width is not cut; it pushes the rest of the line to the right. Spaces at
// the end are removed, so the last column is given width 0. For example, {"pair", 6} and {"rate",
// 0} give "pair", four spaces, "rate" and a newline.
std::string row(std::initializer_list<std::pair<std::string, int>> cells) {
    std::string line;
    for (const auto& [text, width] : cells) {
        std::string cell = text;
        // The comparison has to come first: the subtraction is unsigned and would wrap to a huge
        // count for a cell longer than its width. Width is counted in bytes, not in visible
        // characters.
        if (static_cast<int>(cell.size()) < width) cell.append(static_cast<std::size_t>(width) - cell.size(), ' ');
        line += cell + "  ";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

// Lists the pairs as in "1->2,3->1"; the direction counts, so 1->2 does not cover 2->1.
std::string forbidden_list(const Analysis& a) {
    if (a.options.fit.forbidden.empty()) return "none";
    std::string text;
    for (const auto& [i, j] : a.options.fit.forbidden) text += (text.empty() ? "" : ",") + pair_name(i, j);
    return text;
}

// Speaks of resamples only if some were asked for and the bootstrap is the method shown. With
// sandwich intervals it says "none" even when a resample count is set in the options.
std::string bootstrap_words(const Analysis& a) {
    if (a.options.bootstrap <= 0 || shown_method(a) != IntervalMethod::Bootstrap) return "none";
    return std::to_string(a.bootstrap.requested) + " resamples over molecules (" +
           std::to_string(a.bootstrap.completed) + " converged and used), seed " + std::to_string(a.options.seed);
}

std::string molecule_words(const Analysis& a) {
    const Model& m = a.fit.model;
    // Photon counts are dealt with first because they have no noise width at all; the per-molecule
    // question below concerns only the Gaussian model.
    if (a.options.fit.emission == Emission::Counts)
        return "no (photon counts: one set of efficiencies for every molecule, the binomial is the noise)";
    if (!m.per_molecule()) return "no (one set of levels and one noise width for every molecule)";
    // Taken once and used for all four figures, as each call sorts a copy of the widths.
    const MoleculeSpread spread = molecule_spread(a);
    return "each its own FRET offset (all its levels shifted) and noise width, fitted with the shared model:"
           " offsets sd " + number(spread.offset_sd, 3) + " (molecules weighted by their frames), widths " +
           number(spread.width_low, 3) + " .. " +
           number(spread.width_high, 3) + " (median " + number(spread.width_median, 3) + "); " +
           std::to_string(molecule_parameters(m)) + " parameters, the same for every N; held near the population's by"
           " weak priors (offset sd 0.2, ln width sd 0.5), which a trace of a few frames cannot outweigh";
}

// Gives, for instance, "yes (42 iterations, best of 10 starts)"; a message from the fit is added
// inside the brackets after a colon.
std::string convergence_words(const FitResult& fit) {
    std::string text = fit.converged ? "yes" : "NO";
    text += " (" + std::to_string(fit.iterations) + " iterations, best of " + std::to_string(fit.starts) + " starts";
    if (!fit.message.empty()) text += ": " + fit.message;
    return text + ")";
}

// How strongly a BIC difference favours the lower one (the usual reading of 2 ln of a Bayes factor).
std::string evidence_words(double delta_bic) {
    // Each limit belongs to the stronger class above it: 1.9 is weak, exactly 2.0 is positive, 6.0
    // is strong and 10.0 is very strong.
    if (delta_bic < 2.0) return "weak evidence: the data barely prefer the first";
    if (delta_bic < 6.0) return "positive evidence for the first";
    if (delta_bic < 10.0) return "strong evidence for the first";
    return "very strong evidence for the first";
}

// "curated ...: 143 of 150 traces kept; not kept: 5 no acceptor signal from the start, 2 ..."
std::string selection_words(const SelectionSummary& s) {
    std::string text = s.method + ": " + std::to_string(s.kept) + " of " + std::to_string(s.traces) + " traces kept";
    // From here on each clause is added only when its count is above zero, so a plain selection
    // ends after "traces kept".
    if (s.blink_frames > 0) text += ", " + std::to_string(s.blink_frames) + " frames marked as blinks";
    if (!s.dropped.empty()) {
        text += "; not kept:";
        // Each entry holds the reason first and the count second, and is printed the other way
        // round. The first is led in by a space after the colon, the later ones by a comma.
        for (std::size_t k = 0; k < s.dropped.size(); ++k)
            text += (k ? ", " : " ") + std::to_string(s.dropped[k].second) + " " + s.dropped[k].first;
    }
    if (s.dark_unresolved > 0)
        text += "; in " + std::to_string(s.dark_unresolved) +
                " kept traces short dark-looking stretches were not marked: without an acceptor-excitation channel "
                "they cannot be told from the lowest FRET level, and are fitted as visits to it";
    if (s.gamma_measured > 0) {
        // The finished sentence must fit in 159 characters, since snprintf cuts the rest; longer
        // wording needs a larger buffer. The doubled percent sign prints as a single one.
        char words[160];
        std::snprintf(words, sizeof words,
                      "; detection ratio gamma (acceptor over donor) measured in %d kept traces: median %.2f, "
                      "80 %% within %.2f-%.2f",
                      s.gamma_measured, s.gamma_median, s.gamma_low, s.gamma_high);
        text += words;
    }
    return text;
}

// States that share a FRET level are told apart only by how long they last there: their rates can
// be far less certain than those of states with levels of their own (on 150 molecules of 300 frames,
// off by tens of percent while their intervals stay honest). Said wherever the rates are shown.
bool shares_a_level(const Model& m) {
    // Compares every pair of states once. A map {0, 1, 1} returns true at the second and third
    // state; {0, 1, 2} returns false. An empty map also returns false, as then each state has its
    // own level.
    for (std::size_t i = 0; i < m.level_of.size(); ++i)
        for (std::size_t j = i + 1; j < m.level_of.size(); ++j)
            if (m.level_of[i] == m.level_of[j]) return true;
    return false;
}

// Shared by rate_table() and text_report(), so that the terminal and the file give the same
// caution.
constexpr const char* kSharedLevelCaution =
    "states that share a FRET level are told apart by their dwell times alone: their rates are much less"
    " certain than the others; quote them with their intervals and the level's dwell fit (kinetics.png)";

}  // namespace

// The short report: a summary line, then the warnings and the choice of scheme, then one row per
// ordered pair of states. The warnings come ahead of the table, so the rates are read with them in
// mind.
std::string rate_table(const Analysis& a) {
    const int n = a.fit.model.num_states();
    std::ostringstream out;
    out << n << (n == 1 ? " state" : " states") << " (" << state_choice(a) << "), " << a.trace_ids.size()
        << " traces, " << a.frames << " frames, dt " << number(a.options.fit.dt) << " s";
    // In this case rate_interval() returns no bounds, so the table below shows "-" for each pair
    // that is not forbidden, and the note at the end gives the reason.
    if (!a.fit.converged) out << "; the fit did NOT converge";
    out << "\nemission: " << emission_words(a) << "\n";
    if (a.fit.rate_at_bound)
        out << "warning: a rate sits at 1/dt, the fastest the frame model describes: the data hold faster jumps\n";
    // A search can end with no ranked scheme, and front() on an empty vector is undefined, so both
    // tests are needed.
    if (a.schemes.searched() && !a.schemes.ranked.empty()) {
        const SchemeRow& top = a.schemes.ranked.front();
        out << "scheme: levels " << level_map_text(top.level_of, top.num_states) << ", connections "
            << connections_text(top.connections) << " (" << a.schemes.fitted << " schemes fitted, "
            << a.schemes.pruned << " pruned)\n";
        // Collects every scheme marked equivalent to the top one. The text is gathered first
        // because its heading is printed only if there is at least one.
        std::string equivalent;
        // Starts at 1 because entry 0 is the top scheme itself, already printed above.
        for (std::size_t k = 1; k < a.schemes.ranked.size(); ++k)
            if (a.schemes.ranked[k].equivalent_to_top) {
                const SchemeRow& r = a.schemes.ranked[k];
                equivalent += "\n  levels " + level_map_text(r.level_of, r.num_states) + ", connections " +
                              connections_text(r.connections);
            }
        if (!equivalent.empty())
            out << "equivalent, the data cannot tell them apart (same log L, as many parameters):" << equivalent
                << "\nthe rates below are those of the first; the others fit exactly as well\n";
        // The best scheme that is not one of these: how strongly the data prefer the top one.
        for (std::size_t k = 1; k < a.schemes.ranked.size(); ++k) {
            const SchemeRow& r = a.schemes.ranked[k];
            // Schemes that fit as well as the top one say nothing about how clearly it won. With
            // the ranking top, equivalent, other, it is the third whose dBIC is shown.
            if (r.equivalent_to_top) continue;
            out << "next scheme: levels " << level_map_text(r.level_of, r.num_states) << ", connections "
                << connections_text(r.connections) << ", dBIC " << fixed(r.delta_bic, 1) << " ("
                << evidence_words(r.delta_bic) << ")\n";
            // Only the first scheme that differs is reported; without this, every lower-ranked one
            // would be printed too.
            break;
        }
    }
    if (shares_a_level(a.fit.model)) out << "caution: " << kSharedLevelCaution << "\n";
    // A single state has no pairs, so the table and its notes are skipped.
    if (n < 2) {
        out << "one state: no transitions to report\n";
        return out.str();
    }
    // The widths 6, 12, 22 and 0 are repeated for the rows below; change both together or the
    // columns no longer line up.
    out << row({{"pair", 6}, {"rate (s^-1)", 12}, {"95 % interval", 22}, {"expected transitions", 0}});
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            const Interval ci = rate_interval(a, i, j);
            // The cell has three outcomes: "forbidden" wins over any bounds, a range needs both
            // bounds finite, and everything else stays "-".
            std::string interval = "-";
            if (is_forbidden(a, i, j))
                interval = "forbidden";
            else if (std::isfinite(ci.low) && std::isfinite(ci.high))
                interval = number(ci.low, 4) + " .. " + number(ci.high, 4);
            out << row({{pair_name(i, j), 6},
                        {number(a.fit.model.rates(i, j), 4), 12},
                        {interval, 22},
                        {fixed(expected_transitions(a, i, j), 1), 0}});
        }
    if (any_profiled_interval(a)) out << "note: " << kProfileWords << "\n";
    // missing_interval_words() also has a text for the case where no intervals were asked for. The
    // second test keeps that one out of the terminal, so only intervals that were wanted but could
    // not be given are explained.
    if (const std::string missing = missing_interval_words(a); !missing.empty() && a.interval_method != IntervalMethod::None)
        out << "no intervals: " << missing << "\n";
    return out.str();
}

// The full report: lines of a label and a value at the top, then sections headed by a name in
// square brackets. Labels are padded to 13 characters so that the values start in one column; a
// new label has to keep to that. Facts that an Analysis may lack, such as its origin, are left out
// instead of printed empty.
std::string text_report(const Analysis& a, const std::string& program) {
    const FitResult& fit = a.fit;
    const Model& m = fit.model;
    const int n = m.num_states();
    std::ostringstream out;
    out << "# " << program << " kinetics: one kinetic model fitted to all traces at once\n";
    if (!a.origin.started.empty()) out << "made         " << a.origin.started << " by " << program << "\n";
    if (!a.origin.command_line.empty()) out << "command      " << a.origin.command_line << "\n";
    // The same condition guards the [given] and [not_read] sections at the end, so this pointer to
    // [not_read] has something to point to. Change the two together.
    if (!a.origin.files.empty() || !a.origin.refused.empty())
        out << "files        " << a.origin.files.size() << " given, " << a.origin.refused.size()
            << " not read (see [not_read])\n";
    out << "states       " << n << " (" << state_choice(a) << ")\n";
    out << "converged    " << convergence_words(fit) << "\n";
    out << "traces       " << a.trace_ids.size() << " fitted, " << a.skipped.size() << " skipped\n";
    if (!a.selection.method.empty()) out << "selection    " << selection_words(a.selection) << "\n";
    // The line is left open here: the clause on unobserved frames may follow, and the newline
    // comes after it in either case.
    out << "frames       " << a.frames;
    if (a.unobserved_frames > 0)
        out << " observed; " << a.unobserved_frames
            << " more marked unobserved (the state moves on through them, their values are not used)";
    out << "\n";
    // Ten digits instead of the usual five, because the time scale of every rate rests on dt:
    // 0.1000123 would otherwise be printed as 0.10001.
    out << "dt           " << number(a.options.fit.dt, 10) << " s\n";
    if (!a.options.dt_source.empty()) out << "dt_source    " << a.options.dt_source << "\n";
    out << "emission     " << emission_words(a) << "\n";
    out << "blur         " << (a.options.fit.blur ? "yes (a frame averages the levels visited during it)" : "no")
        << "\n";
    out << "molecules    " << molecule_words(a) << "\n";
    out << "forbidden    " << forbidden_list(a) << "\n";
    // Left out when the model has no level map, since each state then has its own level and the
    // list would only count 1, 2, 3.
    if (!m.level_of.empty()) out << "level_of     " << level_map_text(m.level_of, n) << "\n";
    if (shares_a_level(m)) out << "caution      " << kSharedLevelCaution << "\n";
    out << "bootstrap    " << bootstrap_words(a) << "\n";
    out << "intervals    " << interval_words(a) << "\n";
    out << "log_L        " << fixed(fit.log_likelihood, 3) << "\n";
    // fastest_rate is per frame, so dividing by dt in seconds gives s^-1: a limit of 1 per frame
    // at dt 0.1 s prints as 10. Whether a rate reaches it is taken from the fit's own flag, not
    // compared again here.
    out << "rate_bound   " << number(a.options.fit.fastest_rate / a.options.fit.dt) << " s^-1 ("
        << (fit.rate_at_bound ? "SOME RATE SITS AT IT: the data hold jumps faster than the frame model describes"
                              : "no rate reaches it")
        << ")\n";

    out << "\n[rates]  s^-1; low, high: 95 % "
        << (a.interval_method == IntervalMethod::Sandwich ? "sandwich" : "percentile")
        << " interval; expected transitions over all traces\n";
    // Low and high have their own columns here, unlike in rate_table(). No cell of this table
    // holds a space and missing values print as "-", so a script can split the rows on white space
    // and find five fields in each.
    out << row({{"pair", 6}, {"rate", 12}, {"low", 12}, {"high", 12}, {"expected_transitions", 0}});
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            const Interval ci = rate_interval(a, i, j);
            // Six digits here against four in the terminal table. A forbidden pair keeps its row,
            // so n states give n * (n - 1) rows.
            out << row({{pair_name(i, j), 6},
                        {number(m.rates(i, j), 6), 12},
                        {number(ci.low, 6), 12},
                        {number(ci.high, 6), 12},
                        {fixed(expected_transitions(a, i, j), 2), 0}});
        }

    // Decides three things below: the heading of the levels, the sigma row after them, and the
    // sigma row of each scheme.
    const bool counted = a.options.fit.emission == Emission::Counts;
    if (counted)
        out << "\n[levels]  FRET efficiency of each state (photon counts: the binomial is the noise, no sigma);"
               " low, high: 95 % interval\n";
    else
        out << "\n[levels]  FRET level of each state and the common noise width sigma; low, high: 95 % interval"
            << (m.per_molecule() ? "; per molecule: the levels of the mean offset and the geometric mean width" : "")
            << "\n";
    out << row({{"state", 6}, {"level", 12}, {"low", 12}, {"high", 0}});
    for (int i = 0; i < n; ++i) {
        const Interval ci = level_interval(a, i);
        out << row({{std::to_string(i + 1), 6},
                    {number(m.levels[i], 6), 12},
                    {number(ci.low, 6), 12},
                    {number(ci.high, 6), 0}});
    }
    // Sigma is added as a last row under the levels and shares their columns, with "sigma" in
    // place of the state number.
    const Interval sigma = sigma_interval(a);
    if (!counted)
        out << row({{"sigma", 6}, {number(m.sigma, 6), 12}, {number(sigma.low, 6), 12}, {number(sigma.high, 6), 0}});

    out << "\n[state_counts]  BIC = -2 log_L + parameters * ln(frames); chosen: the lowest BIC of the N with no"
           " rate at rate_bound, every pair of levels apart by one frame's noise and twice the molecules' spread,"
           " every state entered, and no state at FRET 0 that lasts under two frames (short blinks)";
    // The reasons are free text with spaces, so they go into the heading line; the table itself
    // says only yes or no in its last column.
    for (const StateCountRow& r : a.state_counts)
        if (!r.passed_over.empty()) out << "; N = " << r.num_states << " passed over: " << r.passed_over;
    out << "\n";
    // These widths are repeated in the rows below, and the order of the cells must match as well.
    out << row({{"N", 3}, {"log_L", 16}, {"parameters", 10}, {"BIC", 16}, {"converged", 9}, {"rate_at_bound", 13},
                {"chosen", 7}, {"passed_over", 0}});
    for (const StateCountRow& r : a.state_counts)
        out << row({{std::to_string(r.num_states), 3},
                    {fixed(r.log_likelihood, 3), 16},
                    {std::to_string(r.num_parameters), 10},
                    {fixed(r.bic, 3), 16},
                    {r.converged ? "yes" : "no", 9},
                    {r.rate_at_bound ? "yes" : "no", 13},
                    {r.num_states == a.chosen_states ? "yes" : "no", 7},
                    {r.passed_over.empty() ? "no" : "yes", 0}});

    // Without a scheme search both [schemes] and [scheme_parameters] are missing from the report,
    // so a reader must not count on finding them.
    if (a.schemes.searched()) {
        out << "\n[schemes]  " << a.schemes.fitted << " schemes fitted, " << a.schemes.pruned
            << " edge sets pruned (a state cut off), " << a.schemes.relabellings
            << " left out as relabellings; ranked by BIC; level_of: the level of each state;"
               " connections: the pairs that may jump both ways; equivalent_to: the rank of a better scheme whose log_L"
               " is within "
            << number(a.schemes.tolerance, 2)
            << " with as many parameters: equivalent, the data cannot tell them apart (- for none)\n";
        out << row({{"rank", 4}, {"N", 2}, {"level_of", 10}, {"connections", 24}, {"log_L", 14}, {"parameters", 10},
                    {"BIC", 14}, {"dBIC", 10}, {"converged", 9}, {"equivalent_to", 0}});
        for (std::size_t k = 0; k < a.schemes.ranked.size(); ++k) {
            const SchemeRow& r = a.schemes.ranked[k];
            // Connections and level maps use commas without spaces, as in "1-2,2-3" and "1,1,2",
            // so each stays one field. A long list may pass its width and shift the columns after
            // it, but nothing is cut.
            out << row({{std::to_string(r.rank), 4},
                        {std::to_string(r.num_states), 2},
                        {level_map_text(r.level_of, r.num_states), 10},
                        {connections_text(r.connections), 24},
                        {fixed(r.log_likelihood, 3), 14},
                        {std::to_string(r.num_parameters), 10},
                        {fixed(r.bic, 3), 14},
                        {fixed(r.delta_bic, 3), 10},
                        {r.converged ? "yes" : "no", 9},
                        {r.equivalent_to > 0 ? std::to_string(r.equivalent_to) : "-", 0}});
        }
        out << "\n[scheme_parameters]  the fitted rates (s^-1) of each ranked scheme's connected pairs, its levels "
               "and sigma\n";
        // One row for each parameter instead of one per scheme, because schemes differ in their
        // number of rates. Three states with two connections give 4 rates, 3 levels and, for the
        // Gaussian model, 1 sigma: 8 rows.
        out << row({{"rank", 4}, {"parameter", 10}, {"value", 0}});
        for (std::size_t k = 0; k < a.schemes.ranked.size(); ++k) {
            const SchemeRow& r = a.schemes.ranked[k];
            // Repeated at the start of each row, which ties the parameter to its line in
            // [schemes].
            const std::string rank = std::to_string(r.rank);
            // A connection is stored once but may be jumped both ways, so each gives two rows: 1-2
            // becomes 1->2 and 2->1, each with its own rate.
            for (const auto& [i, j] : r.connections) {
                out << row({{rank, 4}, {pair_name(i, j), 10}, {number(r.model.rates(i, j), 6), 0}});
                out << row({{rank, 4}, {pair_name(j, i), 10}, {number(r.model.rates(j, i), 6), 0}});
            }
            // Numbered by state, not by level: level_2 is the level of state 2, even when another
            // state shares it.
            for (int i = 0; i < r.model.num_states(); ++i)
                out << row({{rank, 4}, {"level_" + std::to_string(i + 1), 10}, {number(r.model.levels[i], 6), 0}});
            if (!counted) out << row({{rank, 4}, {"sigma", 10}, {number(r.model.sigma, 6), 0}});
        }
    }

    out << "\n[level_dwells]  dwell times at each FRET level along the most likely path (cut first and last dwells"
           " left out); predicted: the survival the fitted model gives, weight@rate (s^-1) terms; fit_1..fit_3:"
           " maximum-likelihood sums of 1..3 exponentials; chosen: the number of exponentials with the lowest BIC\n";
    out << row({{"level", 8}, {"states", 8}, {"dwells", 6}, {"predicted", 30}, {"fit_1", 18}, {"fit_2", 30},
                {"fit_3", 44}, {"chosen", 0}});
    // One row per FRET level, which may stand for several states. Those are joined by commas, so
    // states 0 and 2 print as "1,3".
    for (const LevelDwells& l : a.level_dwells) {
        std::string states;
        for (int i : l.states) states += (states.empty() ? "" : ",") + std::to_string(i + 1);
        // The index counts from 0, so fit(0) fills the column fit_1. A level with fewer than three
        // fits gets "-" in the others, which keeps the number of columns the same. Inside this
        // loop the name hides the FitResult fit declared at the top of the function.
        auto fit = [&](std::size_t c) { return c < l.fits.size() ? mixture_text(l.fits[c]) : std::string("-"); };
        out << row({{number(l.level, 4), 8},
                    {states, 8},
                    {std::to_string(l.dwells.size()), 6},
                    {mixture_text(l.predicted), 30},
                    {fit(0), 18},
                    {fit(1), 30},
                    {fit(2), 44},
                    {std::to_string(l.chosen_components), 0}});
    }

    // File names may hold spaces: one per line, and the reason of a skip after a tab.
    out << "\n[traces]  the files fitted, in order\n";
    for (const std::string& id : a.trace_ids) out << id << "\n";
    out << "\n[skipped]  file<TAB>why it was left out\n";
    // These lines do not go through row(), which would pad the name with spaces; the tab is the
    // only mark between name and reason.
    for (const SkippedTrace& s : a.skipped) out << s.id << "\t" << s.reason << "\n";
    // Both sections are written together, even if one of the lists is empty, and both are left out
    // when the Analysis carries no files at all.
    if (!a.origin.files.empty() || !a.origin.refused.empty()) {
        out << "\n[given]  the files given, in order\n";
        for (const std::string& file : a.origin.files) out << file << "\n";
        out << "\n[not_read]  file<TAB>why it was not read\n";
        for (const auto& [file, reason] : a.origin.refused) out << file << "\t" << reason << "\n";
    }
    return out.str();
}

}  // namespace kinetics
