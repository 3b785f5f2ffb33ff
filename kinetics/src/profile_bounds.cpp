/*
 * Finds upper bounds for rates whose expected number of transitions is too small, by profiling the
 * likelihood. The rate is held at a trial value, the other parameters are refitted, and the trial
 * is allowed while log L stays within kProfileDrop of the best fit. The search brackets the limit
 * between an allowed and a refused rate, then narrows it. Every trial is a full refit, so rates
 * that are forbidden, fixed or well supported are skipped.
 */
#include "kinetics/profile_bounds.h"

#include <algorithm>
#include <cmath>

#include "kinetics/model_fit.h"

namespace kinetics {
namespace {

bool listed(const std::vector<std::pair<int, int>>& pairs, int i, int j) {
    return std::find(pairs.begin(), pairs.end(), std::pair{i, j}) != pairs.end();
}

// The model refitted with rate i -> j held at `rate`, started from `start`.
FitResult held_fit(const std::vector<WeightedTrace>& traces, const FitOptions& options, const Model& start, int i,
                   int j, double rate, const std::atomic<bool>* cancel) {
    FitOptions held = options;
    held.fixed.push_back({i, j, rate});
    Model from = start;
    // The diagonal absorbs the change so that the row sum is preserved: lowering a rate from 2 to
    // 0.5 turns a diagonal of -5 into -3.5.
    from.rates(i, i) += from.rates(i, j) - rate;
    from.rates(i, j) = rate;
    return fit_model(traces, start.num_states(), held, {from}, cancel);
}

}  // namespace

bool profiled_rate(const FitResult& fit, const FitOptions& options, int i, int j) {
    const auto& expected = fit.expected_transitions;
    if (i == j || i >= expected.rows() || j >= expected.cols() || listed(options.forbidden, i, j)) return false;
    for (const FixedRate& f : options.fixed)
        if (f.from == i && f.to == j) return false;
    return expected(i, j) < kProfiledBelow;
}

double profile_upper_bound(const std::vector<WeightedTrace>& traces, const FitResult& fit, const FitOptions& options,
                           int i, int j, const std::atomic<bool>* cancel) {
    const double top = options.fastest_rate / options.dt;
    const double best = fit.log_likelihood;
    auto within = [&](const FitResult& held) { return best - held.log_likelihood <= kProfileDrop; };

    // Start where the data would expect about a third of a jump (the expected jumps are the rate
    // times the time the fit puts in state i), go up by threes until log L has fallen far enough,
    // then halve the bracket on the log scale.
    double allowed = fit.model.rates(i, j);
    // Expected jumps divided by the rate give the time in state i: 0.03 jumps at rate 0.01 mean 3
    // time units, so the first trial is max(0.03, 0.1) = 0.1.
    const double time_in_state = allowed > 0.0 ? fit.expected_transitions(i, j) / allowed : 0.0;
    Model allowed_model = fit.model;
    double rate = time_in_state > 0.0 ? std::max(3.0 * allowed, 0.3 / time_in_state) : 3.0 * allowed;
    if (!(rate > 0.0)) rate = 1e-6 * top;
    double refused = 0.0;
    while (refused == 0.0) {
        // No trial goes beyond the fastest rate. If even that is allowed, it is returned as the
        // bound.
        if (rate >= top) {
            const FitResult held = held_fit(traces, options, allowed_model, i, j, top, cancel);
            if (within(held)) return top;
            refused = top;
            break;
        }
        const FitResult held = held_fit(traces, options, allowed_model, i, j, rate, cancel);
        if (within(held)) {
            allowed = rate;
            // The next refit starts from the last accepted model, which lies closer to the new
            // constraint than the original fit.
            allowed_model = held.model;
            rate *= 3.0;
        } else {
            refused = rate;
        }
    }
    // Once a tripling has succeeded, the bracket spans at most a factor of 3, and six halvings cut
    // that to 3^(1/64), about 1.7%.
    for (int step = 0; step < 6; ++step) {
        const double middle = std::sqrt(std::max(allowed, 1e-300) * refused);
        const FitResult held = held_fit(traces, options, allowed_model, i, j, middle, cancel);
        if (within(held)) {
            allowed = middle;
            allowed_model = held.model;
        } else {
            refused = middle;
        }
    }
    return std::sqrt(std::max(allowed, 1e-300) * refused);
}

void bound_rare_rates(const std::vector<WeightedTrace>& traces, const FitResult& fit, const FitOptions& options,
                      Eigen::MatrixXd& low, Eigen::MatrixXd& high, const std::atomic<bool>* cancel) {
    const int n = fit.model.num_states();
    if (low.rows() < n || low.cols() < n || high.rows() < n || high.cols() < n) return;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (!profiled_rate(fit, options, i, j)) continue;
            // Only profiled entries are overwritten; other pairs keep the bounds the caller passed
            // in.
            low(i, j) = 0.0;
            high(i, j) = profile_upper_bound(traces, fit, options, i, j, cancel);
        }
}

}  // namespace kinetics
