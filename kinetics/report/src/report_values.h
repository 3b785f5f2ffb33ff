#pragma once
// Values every report derives from an Analysis the same way.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kinetics/analysis.h"
#include "kinetics/profile_bounds.h"

namespace kinetics::report_detail {

inline bool is_forbidden(const Analysis& a, int i, int j) {
    const auto& forbidden = a.options.fit.forbidden;
    return std::find(forbidden.begin(), forbidden.end(), std::pair{i, j}) != forbidden.end();
}

// The interval of rate i -> j, or NaN bounds when there was none.
// A fit that did not converge shows no intervals: resamples refitted to convergence describe
// another model than the one shown, and their intervals can exclude its values.
inline Interval rate_interval(const Analysis& a, int i, int j) {
    if (!a.fit.converged) return {};
    if (a.interval_method == IntervalMethod::Sandwich) {
        const SandwichResult& s = a.sandwich;
        if (!s.computed || s.rate_low.rows() <= i || s.rate_low.cols() <= j) return {};
        return {s.rate_low(i, j), s.rate_high(i, j)};
    }
    const BootstrapResult& b = a.bootstrap;
    if (b.completed <= 0 || b.rate_low.rows() <= i || b.rate_low.cols() <= j || b.rate_high.rows() <= i ||
        b.rate_high.cols() <= j)
        return {};
    return {b.rate_low(i, j), b.rate_high(i, j)};
}

inline Interval level_interval(const Analysis& a, int i) {
    if (!a.fit.converged) return {};
    if (a.interval_method == IntervalMethod::Sandwich)
        return a.sandwich.computed && static_cast<int>(a.sandwich.levels.size()) > i ? a.sandwich.levels[i] : Interval{};
    if (a.bootstrap.completed <= 0 || static_cast<int>(a.bootstrap.levels.size()) <= i) return {};
    return a.bootstrap.levels[i];
}

// Which frame model was used and why, in words.
inline std::string emission_words(const Analysis& a) {
    const std::string name = a.options.fit.emission == Emission::Counts
                                 ? "counts (acceptor photons of each frame's total are binomial)"
                                 : "gaussian (a Gaussian on each frame's FRET value)";
    return a.options.emission_source.empty() ? name : name + "; " + a.options.emission_source;
}

inline Interval sigma_interval(const Analysis& a) {
    if (!a.fit.converged) return {};
    if (a.interval_method == IntervalMethod::Sandwich) return a.sandwich.computed ? a.sandwich.sigma : Interval{};
    return a.bootstrap.completed > 0 ? a.bootstrap.sigma : Interval{};
}

inline double expected_transitions(const Analysis& a, int i, int j) {
    const auto& e = a.fit.expected_transitions;
    return e.rows() > i && e.cols() > j ? e(i, j) : std::nan("");
}

// The rate of leaving state i: the sum of its row's off-diagonal rates.
inline double exit_rate(const Model& m, int i) {
    double k = 0.0;
    for (int j = 0; j < m.num_states(); ++j)
        if (j != i) k += m.rates(i, j);
    return k;
}

// How the number of states was decided, in words.
inline std::string state_choice(const Analysis& a) {
    if (a.schemes.searched())
        return "lowest BIC of " + std::to_string(a.schemes.fitted) + " schemes on " + std::to_string(a.options.levels) +
               (a.options.levels == 1 ? " level" : " levels");
    if (a.options.states > 0) return "given";
    const int low = a.state_counts.empty() ? 1 : a.state_counts.front().num_states;
    const int high = a.state_counts.empty() ? a.options.max_states : a.state_counts.back().num_states;
    std::string text = "lowest BIC of N = " + std::to_string(low) + ".." + std::to_string(high);
    // An N with a lower BIC that was not taken, and why: the reader must not think it was the lowest.
    double chosen_bic = 0.0;
    for (const StateCountRow& r : a.state_counts)
        if (r.num_states == a.chosen_states) chosen_bic = r.bic;
    std::string passed;
    for (const StateCountRow& r : a.state_counts)
        if (r.bic < chosen_bic && !r.passed_over.empty())
            passed += (passed.empty() ? "" : "; ") + std::to_string(r.num_states) + " (" + r.passed_over + ")";
    if (!passed.empty()) text += " of the N whose levels the data tell apart; passed over: N = " + passed;
    // The largest N tried may not be the largest the data hold.
    if (a.chosen_states == high && high < kMaxStates && a.state_counts.size() > 1)
        text += "; the largest N tried: try --max-states " + std::to_string(std::min(high + 2, kMaxStates)) +
                " to see whether more states fit better";
    return text;
}

// The method of the intervals, as in the reports and in --intervals.
inline const char* interval_method_name(IntervalMethod method) {
    switch (method) {
        case IntervalMethod::Bootstrap: return "bootstrap";
        case IntervalMethod::Sandwich: return "sandwich";
        case IntervalMethod::None: break;
    }
    return "none";
}

inline const char* interval_choice_name(IntervalChoice choice) {
    switch (choice) {
        case IntervalChoice::Bootstrap: return "bootstrap";
        case IntervalChoice::Sandwich: return "sandwich";
        case IntervalChoice::Auto: break;
    }
    return "auto";
}

// The method the reports name: an Analysis made without one but holding resamples shows them.
inline IntervalMethod shown_method(const Analysis& a) {
    if (a.interval_method != IntervalMethod::None) return a.interval_method;
    return a.bootstrap.requested > 0 ? IntervalMethod::Bootstrap : IntervalMethod::None;
}

// Does rate i -> j have an interval from the profile likelihood (profile_bounds.h)?
inline bool profiled_interval(const Analysis& a, int i, int j) {
    const Interval ci = rate_interval(a, i, j);
    return std::isfinite(ci.high) && profiled_rate(a.fit, a.options.fit, i, j);
}

inline bool any_profiled_interval(const Analysis& a) {
    const int n = a.fit.model.num_states();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (profiled_interval(a, i, j)) return true;
    return false;
}

// How the intervals were computed, in words (one line).
// Why no interval is shown, in words; empty when intervals are shown.
inline std::string missing_interval_words(const Analysis& a) {
    if (!a.fit.converged && a.interval_method != IntervalMethod::None)
        return "the fit did not converge: intervals of refits would describe another model than the one shown";
    switch (a.interval_method) {
        case IntervalMethod::None: return "none were asked for (--bootstrap 0)";
        case IntervalMethod::Bootstrap:
            if (a.bootstrap.completed <= 0)
                return "no resample's refit converged (" + std::to_string(a.bootstrap.requested) + " tried)";
            return {};
        case IntervalMethod::Sandwich:
            if (!a.sandwich.computed) return a.sandwich.note.empty() ? "the sandwich could not be computed" : a.sandwich.note;
            return {};
    }
    return {};
}

inline std::string interval_words(const Analysis& a) {
    if (!a.fit.converged && a.interval_method != IntervalMethod::None)
        return "none: the fit did not converge, so intervals of refits would describe another model than the one shown";
    const std::string profile = any_profiled_interval(a) ? std::string("; ") + kProfileWords : "";
    switch (shown_method(a)) {
        case IntervalMethod::Bootstrap:
            return "bootstrap: 95 % percentile intervals of refits of resamples over molecules" + profile;
        case IntervalMethod::Sandwich: {
            std::string text = "sandwich: 95 % intervals from the molecule-clustered sandwich covariance (" +
                               std::to_string(a.sandwich.molecules) +
                               (a.options.fit.emission == Emission::Counts
                                    ? " molecules, Student's t; rates on the log scale, efficiencies on the logit scale)"
                                    : " molecules, Student's t; rates and sigma on the log scale)");
            if (!a.sandwich.note.empty()) text += "; " + a.sandwich.note;
            return text + profile;
        }
        case IntervalMethod::None: break;
    }
    return "none";
}

// The spread of the per-molecule values of a fit that has them (NaN where there are none): the
// standard deviation of the offsets, each molecule weighted by its observed frames (the offset of
// a trace of a few frames says little: it may even sit between two levels), and the smallest,
// median and largest width. Without frame counts every molecule weighs the same.
struct MoleculeSpread {
    double offset_sd = std::nan("");
    double width_low = std::nan(""), width_median = std::nan(""), width_high = std::nan("");
};

inline MoleculeSpread molecule_spread(const Analysis& a) {
    const Model& m = a.fit.model;
    MoleculeSpread out;
    const std::size_t count = m.offsets.size();
    if (count == 0 || m.widths.size() != count) return out;
    if (count > 1) {
        const bool by_frames = a.trace_frames.size() == count;
        auto weight = [&](std::size_t k) { return by_frames ? static_cast<double>(a.trace_frames[k]) : 1.0; };
        double total = 0.0, mean = 0.0, square = 0.0;
        for (std::size_t k = 0; k < count; ++k) total += weight(k);
        for (std::size_t k = 0; k < count; ++k) mean += weight(k) * m.offsets[k] / total;
        for (std::size_t k = 0; k < count; ++k) square += weight(k) * (m.offsets[k] - mean) * (m.offsets[k] - mean);
        out.offset_sd = std::sqrt(square / total);
    }
    std::vector<double> widths = m.widths;
    std::sort(widths.begin(), widths.end());
    out.width_low = widths.front();
    out.width_high = widths.back();
    out.width_median = count % 2 ? widths[count / 2] : 0.5 * (widths[count / 2 - 1] + widths[count / 2]);
    return out;
}

// Parameters the per-molecule values add to every N: an offset and a width per molecule, less the
// two means held at 0.
inline int molecule_parameters(const Model& m) {
    return m.per_molecule() ? 2 * (static_cast<int>(m.offsets.size()) - 1) : 0;
}

inline std::string pair_name(int i, int j) { return std::to_string(i + 1) + "->" + std::to_string(j + 1); }

// "1,1,2,2": the level of each state, numbered from 1.
inline std::string level_map_text(const std::vector<int>& level_of, int states) {
    std::string text;
    for (int i = 0; i < states; ++i)
        text += (i ? "," : "") + std::to_string((level_of.empty() ? i : level_of[i]) + 1);
    return text;
}

// "1-2,2-3": the pairs a scheme connects.
inline std::string connections_text(const std::vector<std::pair<int, int>>& connections) {
    std::string text;
    for (const auto& [i, j] : connections) text += (text.empty() ? "" : ",") + std::to_string(i + 1) + "-" + std::to_string(j + 1);
    return text.empty() ? "none" : text;
}

// "0.62@0.41;0.38@2.3": weights @ rates (s^-1) of a sum of exponentials.
inline std::string mixture_text(const ExponentialMixture& m) {
    if (m.rates.empty()) return "-";
    std::string text;
    char cell[64];
    for (std::size_t c = 0; c < m.rates.size(); ++c) {
        std::snprintf(cell, sizeof cell, "%s%.4g@%.4g", c ? ";" : "", m.weights[c], m.rates[c]);
        text += cell;
    }
    return text;
}

}  // namespace kinetics::report_detail
