#pragma once
// Values every report derives from an Analysis the same way.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kinetics/analysis.h"

namespace kinetics::report_detail {

inline bool is_forbidden(const Analysis& a, int i, int j) {
    const auto& forbidden = a.options.fit.forbidden;
    return std::find(forbidden.begin(), forbidden.end(), std::pair{i, j}) != forbidden.end();
}

// The interval of rate i -> j, or NaN bounds when there was none.
inline Interval rate_interval(const Analysis& a, int i, int j) {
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
    if (a.interval_method == IntervalMethod::Sandwich)
        return a.sandwich.computed && static_cast<int>(a.sandwich.levels.size()) > i ? a.sandwich.levels[i] : Interval{};
    if (a.bootstrap.completed <= 0 || static_cast<int>(a.bootstrap.levels.size()) <= i) return {};
    return a.bootstrap.levels[i];
}

inline Interval sigma_interval(const Analysis& a) {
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
    if (a.options.states > 0) return "given";
    const int low = a.state_counts.empty() ? 1 : a.state_counts.front().num_states;
    const int high = a.state_counts.empty() ? a.options.max_states : a.state_counts.back().num_states;
    return "lowest BIC of N = " + std::to_string(low) + ".." + std::to_string(high);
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

// How the intervals were computed, in words (one line).
inline std::string interval_words(const Analysis& a) {
    switch (shown_method(a)) {
        case IntervalMethod::Bootstrap:
            return "bootstrap: 95 % percentile intervals of refits of resamples over molecules";
        case IntervalMethod::Sandwich: {
            std::string text = "sandwich: 95 % intervals from the molecule-clustered sandwich covariance (" +
                               std::to_string(a.sandwich.molecules) +
                               " molecules, Student's t; rates and sigma on the log scale)";
            if (!a.sandwich.note.empty()) text += "; " + a.sandwich.note;
            return text;
        }
        case IntervalMethod::None: break;
    }
    return "none";
}

// The spread of the per-molecule values of a model that has them (NaN where there are none):
// the standard deviation of the offsets, and the smallest, median and largest width.
struct MoleculeSpread {
    double offset_sd = std::nan("");
    double width_low = std::nan(""), width_median = std::nan(""), width_high = std::nan("");
};

inline MoleculeSpread molecule_spread(const Model& m) {
    MoleculeSpread out;
    const std::size_t count = m.offsets.size();
    if (count == 0 || m.widths.size() != count) return out;
    if (count > 1) {
        double mean = 0.0, square = 0.0;
        for (double d : m.offsets) mean += d / static_cast<double>(count);
        for (double d : m.offsets) square += (d - mean) * (d - mean);
        out.offset_sd = std::sqrt(square / static_cast<double>(count - 1));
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

}  // namespace kinetics::report_detail
