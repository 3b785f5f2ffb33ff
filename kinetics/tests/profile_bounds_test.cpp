// Rates the fit puts at about zero get [0, k_high] from the profile likelihood, whichever method
// gives the other intervals.
#include <gtest/gtest.h>

#include <cmath>

#include "kinetics/analysis.h"
#include "kinetics/model_fit.h"
#include "kinetics/profile_bounds.h"
#include "kinetics/rate_matrix.h"
#include "simulated_traces.h"

namespace kinetics {
namespace {

// Levels 0.2 <-> 0.8 <-> 0.5 and never 0.2 <-> 0.5, fitted with every rate free. (With the
// never-seen pair at the ends of a line instead, a visit to the middle shorter than a frame
// would pass for a direct jump.) The fit numbers the states by level: 0.2, 0.5, 0.8.
std::vector<Trace> line_traces() {
    const simulate::KineticModel line{{0.2, 0.8, 0.5}, {{0, 0.2, 0}, {0.15, 0, 0.25}, {0, 0.3, 0}}, 0.1};
    return testing::simulate_gaussian_set(line, 40, 500, 8, 0.07).traces;
}

Analysis fitted_free(const std::vector<Trace>& traces, IntervalChoice method) {
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.fit.molecule_offsets = false;
    options.states = 3;
    options.intervals = method;
    options.bootstrap = 40;
    options.jobs = 2;
    return analyse(traces, options);
}

Interval rate_interval(const Analysis& a, int i, int j) {
    if (a.interval_method == IntervalMethod::Sandwich) return {a.sandwich.rate_low(i, j), a.sandwich.rate_high(i, j)};
    return {a.bootstrap.rate_low(i, j), a.bootstrap.rate_high(i, j)};
}

class ProfileBounds : public ::testing::TestWithParam<IntervalChoice> {};

// No 0.2 -> 0.5 jump is in the data: the fit puts that rate at about zero and its interval is
// [0, k_high], where the fit with the rate held at k_high has lost 1.92 of log L. k_high is at
// least the Poisson rule for a count of none, 1.92 / (time in 0.2), since the other rates can
// only make room for more such jumps. The rates the data see keep the method's own intervals.
TEST_P(ProfileBounds, RateNeverSeenIsBoundedAboveByTheLikelihood) {
    const std::vector<Trace> traces = line_traces();
    const Analysis a = fitted_free(traces, GetParam());
    ASSERT_TRUE(a.fit.converged);
    ASSERT_TRUE(profiled_rate(a.fit, a.options.fit, 0, 1)) << a.fit.expected_transitions;
    const SmallVector pi = stationary_distribution(a.fit.model.rates);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (i == j) continue;
            const Interval ci = rate_interval(a, i, j);
            if (!profiled_rate(a.fit, a.options.fit, i, j)) {
                EXPECT_GT(ci.low, 0.0) << i + 1 << "->" << j + 1;
                EXPECT_LT(ci.low, a.fit.model.rates(i, j));
                EXPECT_GT(ci.high, a.fit.model.rates(i, j));
                continue;
            }
            EXPECT_EQ(ci.low, 0.0);
            const double poisson = kProfileDrop / (pi(i) * static_cast<double>(a.frames) * a.options.fit.dt);
            EXPECT_GT(ci.high, poisson) << i + 1 << "->" << j + 1;
            FitOptions held = a.options.fit;
            held.fixed = {{i, j, ci.high}};
            std::vector<WeightedTrace> batch;
            for (const Trace& t : traces) batch.push_back({t.fret.data(), static_cast<int>(t.fret.size())});
            Model start = a.fit.model;
            start.rates(i, i) += start.rates(i, j) - ci.high;
            start.rates(i, j) = ci.high;
            const FitResult at_bound = fit_model(batch, 3, held, {start});
            EXPECT_NEAR(a.fit.log_likelihood - at_bound.log_likelihood, kProfileDrop, 0.1) << i + 1 << "->" << j + 1;
        }
}

INSTANTIATE_TEST_SUITE_P(Methods, ProfileBounds, ::testing::Values(IntervalChoice::Sandwich, IntervalChoice::Bootstrap),
                         [](const auto& info) {
                             return info.param == IntervalChoice::Sandwich ? "sandwich" : "bootstrap";
                         });

// A held rate, forbidden or fixed, is never profiled.
TEST(ProfileBounds, OnlyFreeRatesAreProfiled) {
    FitResult fit;
    fit.expected_transitions = Eigen::MatrixXd::Zero(2, 2);
    FitOptions options;
    EXPECT_TRUE(profiled_rate(fit, options, 0, 1));
    options.forbidden = {{0, 1}};
    EXPECT_FALSE(profiled_rate(fit, options, 0, 1));
    options.forbidden.clear();
    options.fixed = {{0, 1, 0.5}};
    EXPECT_FALSE(profiled_rate(fit, options, 0, 1));
    EXPECT_FALSE(profiled_rate(fit, options, 1, 1));
}

}  // namespace
}  // namespace kinetics
