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
    if (!std::isfinite(value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string row(std::initializer_list<std::pair<std::string, int>> cells) {
    std::string line;
    for (const auto& [text, width] : cells) {
        std::string cell = text;
        if (static_cast<int>(cell.size()) < width) cell.append(static_cast<std::size_t>(width) - cell.size(), ' ');
        line += cell + "  ";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

std::string forbidden_list(const Analysis& a) {
    if (a.options.fit.forbidden.empty()) return "none";
    std::string text;
    for (const auto& [i, j] : a.options.fit.forbidden) text += (text.empty() ? "" : ",") + pair_name(i, j);
    return text;
}

std::string bootstrap_words(const Analysis& a) {
    if (a.options.bootstrap <= 0 || shown_method(a) != IntervalMethod::Bootstrap) return "none";
    return std::to_string(a.bootstrap.requested) + " resamples over molecules (" +
           std::to_string(a.bootstrap.completed) + " converged and used), seed " + std::to_string(a.options.seed);
}

std::string molecule_words(const Model& m) {
    if (!m.per_molecule()) return "no (one set of levels and one noise width for every molecule)";
    const MoleculeSpread spread = molecule_spread(m);
    return "each its own FRET offset (all its levels shifted) and noise width, fitted with the shared model:"
           " offsets sd " + number(spread.offset_sd, 3) + ", widths " + number(spread.width_low, 3) + " .. " +
           number(spread.width_high, 3) + " (median " + number(spread.width_median, 3) + "); " +
           std::to_string(molecule_parameters(m)) + " parameters, the same for every N";
}

std::string convergence_words(const FitResult& fit) {
    std::string text = fit.converged ? "yes" : "NO";
    text += " (" + std::to_string(fit.iterations) + " iterations, best of " + std::to_string(fit.starts) + " starts";
    if (!fit.message.empty()) text += ": " + fit.message;
    return text + ")";
}

// "curated ...: 143 of 150 traces kept; not kept: 5 no acceptor signal from the start, 2 ..."
std::string selection_words(const SelectionSummary& s) {
    std::string text = s.method + ": " + std::to_string(s.kept) + " of " + std::to_string(s.traces) + " traces kept";
    if (s.blink_frames > 0) text += ", " + std::to_string(s.blink_frames) + " frames marked as blinks";
    if (!s.dropped.empty()) {
        text += "; not kept:";
        for (std::size_t k = 0; k < s.dropped.size(); ++k)
            text += (k ? ", " : " ") + std::to_string(s.dropped[k].second) + " " + s.dropped[k].first;
    }
    return text;
}

}  // namespace

std::string rate_table(const Analysis& a) {
    const int n = a.fit.model.num_states();
    std::ostringstream out;
    out << n << (n == 1 ? " state" : " states") << " (" << state_choice(a) << "), " << a.trace_ids.size()
        << " traces, " << a.frames << " frames, dt " << number(a.options.fit.dt) << " s";
    if (!a.fit.converged) out << "; the fit did NOT converge";
    out << "\n";
    if (a.fit.rate_at_bound)
        out << "warning: a rate sits at 1/dt, the fastest the frame model describes: the data hold faster jumps\n";
    if (n < 2) {
        out << "one state: no transitions to report\n";
        return out.str();
    }
    out << row({{"pair", 6}, {"rate (s^-1)", 12}, {"95 % interval", 22}, {"expected transitions", 0}});
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            const Interval ci = rate_interval(a, i, j);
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
    return out.str();
}

std::string text_report(const Analysis& a, const std::string& program) {
    const FitResult& fit = a.fit;
    const Model& m = fit.model;
    const int n = m.num_states();
    std::ostringstream out;
    out << "# " << program << " kinetics: one kinetic model fitted to all traces at once\n";
    out << "states       " << n << " (" << state_choice(a) << ")\n";
    out << "converged    " << convergence_words(fit) << "\n";
    out << "traces       " << a.trace_ids.size() << " fitted, " << a.skipped.size() << " skipped\n";
    if (!a.selection.method.empty()) out << "selection    " << selection_words(a.selection) << "\n";
    out << "frames       " << a.frames;
    if (a.unobserved_frames > 0)
        out << " observed; " << a.unobserved_frames
            << " more marked unobserved (the state moves on through them, their values are not used)";
    out << "\n";
    out << "dt           " << number(a.options.fit.dt, 10) << " s\n";
    if (!a.options.dt_source.empty()) out << "dt_source    " << a.options.dt_source << "\n";
    out << "blur         " << (a.options.fit.blur ? "yes (a frame averages the levels visited during it)" : "no")
        << "\n";
    out << "molecules    " << molecule_words(m) << "\n";
    out << "forbidden    " << forbidden_list(a) << "\n";
    out << "bootstrap    " << bootstrap_words(a) << "\n";
    out << "intervals    " << interval_words(a) << "\n";
    out << "log_L        " << fixed(fit.log_likelihood, 3) << "\n";
    out << "rate_bound   " << number(a.options.fit.fastest_rate / a.options.fit.dt) << " s^-1 ("
        << (fit.rate_at_bound ? "SOME RATE SITS AT IT: the data hold jumps faster than the frame model describes"
                              : "no rate reaches it")
        << ")\n";

    out << "\n[rates]  s^-1; low, high: 95 % "
        << (a.interval_method == IntervalMethod::Sandwich ? "sandwich" : "percentile")
        << " interval; expected transitions over all traces\n";
    out << row({{"pair", 6}, {"rate", 12}, {"low", 12}, {"high", 12}, {"expected_transitions", 0}});
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            const Interval ci = rate_interval(a, i, j);
            out << row({{pair_name(i, j), 6},
                        {number(m.rates(i, j), 6), 12},
                        {number(ci.low, 6), 12},
                        {number(ci.high, 6), 12},
                        {fixed(expected_transitions(a, i, j), 2), 0}});
        }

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
    const Interval sigma = sigma_interval(a);
    out << row({{"sigma", 6}, {number(m.sigma, 6), 12}, {number(sigma.low, 6), 12}, {number(sigma.high, 6), 0}});

    out << "\n[state_counts]  BIC = -2 log_L + parameters * ln(frames); chosen: the lowest BIC of the N whose rates"
           " stay below rate_bound\n";
    out << row({{"N", 3}, {"log_L", 16}, {"parameters", 10}, {"BIC", 16}, {"converged", 9}, {"rate_at_bound", 13},
                {"chosen", 0}});
    for (const StateCountRow& r : a.state_counts)
        out << row({{std::to_string(r.num_states), 3},
                    {fixed(r.log_likelihood, 3), 16},
                    {std::to_string(r.num_parameters), 10},
                    {fixed(r.bic, 3), 16},
                    {r.converged ? "yes" : "no", 9},
                    {r.rate_at_bound ? "yes" : "no", 13},
                    {r.num_states == a.chosen_states ? "yes" : "no", 0}});

    // File names may hold spaces: one per line, and the reason of a skip after a tab.
    out << "\n[traces]  the files fitted, in order\n";
    for (const std::string& id : a.trace_ids) out << id << "\n";
    out << "\n[skipped]  file<TAB>why it was left out\n";
    for (const SkippedTrace& s : a.skipped) out << s.id << "\t" << s.reason << "\n";
    return out.str();
}

}  // namespace kinetics
