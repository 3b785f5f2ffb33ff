// The fit on simulated data with a known answer: rates, forbidden pairs, the number of states.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kinetics/analysis.h"
#include "simulated_traces.h"

namespace kinetics {
namespace {

using testing::SimulatedSet;

struct RecoveryCase {
    std::string name;
    simulate::KineticModel model;
    int traces, frames;
    std::uint64_t seed;
    double each, mean;  // largest relative error of any rate, of the mean over rates
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

// The accuracy the blurred-frame model is for, on the demo's datasets (the simulator's default
// noise and frame averaging), against the rates realised by the simulated paths.
TEST_P(Recovery, EveryRateCloseToTheRealisedRate) {
    const RecoveryCase& c = GetParam();
    const SimulatedSet set = testing::simulate_set(c.model, c.traces, c.frames, c.seed);
    AnalysisOptions options;
    options.fit.dt = c.model.dt;
    options.states = c.model.states();
    options.bootstrap = 0;
    const Analysis a = analyse(set.traces, options);
    ASSERT_TRUE(a.fit.converged) << a.fit.message;
    const int n = c.model.states();
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(a.fit.model.levels[i], c.model.fret[i], 0.02);
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            const double error = std::abs(a.fit.model.rates(i, j) / set.realised(i, j) - 1.0);
            EXPECT_LT(error, c.each) << "k" << i + 1 << j + 1 << " = " << a.fit.model.rates(i, j) << ", realised "
                                     << set.realised(i, j);
            total += error;
        }
    }
    EXPECT_LT(total / (n * (n - 1)), c.mean);
}

INSTANTIATE_TEST_SUITE_P(
    DemoSets, Recovery,
    ::testing::Values(RecoveryCase{"two_state_seed_21", testing::two_state_demo(), 100, 1000, 21, 0.05, 0.05},
                      RecoveryCase{"two_state_seed_22", testing::two_state_demo(), 100, 1000, 22, 0.05, 0.05},
                      RecoveryCase{"cyclic_seed_23", testing::cyclic_three_state(), 150, 1500, 23, 0.15, 0.07}),
    [](const auto& info) { return info.param.name; });

TEST(Forbidden, PairsStayZeroAndTheOthersAreFitted) {
    const simulate::KineticModel model = testing::linear_three_state();
    const SimulatedSet set = testing::simulate_gaussian_set(model, 60, 500, 5, 0.07);
    AnalysisOptions options;
    options.fit.dt = model.dt;
    options.fit.forbidden = {{0, 2}, {2, 0}};
    options.states = 3;
    options.bootstrap = 4;
    const Analysis a = analyse(set.traces, options);
    ASSERT_TRUE(a.fit.converged) << a.fit.message;
    EXPECT_EQ(a.fit.model.rates(0, 2), 0.0);
    EXPECT_EQ(a.fit.model.rates(2, 0), 0.0);
    EXPECT_EQ(a.fit.num_parameters, 4 + 3 + 1);
    for (auto [i, j] : {std::pair{0, 1}, {1, 0}, {1, 2}, {2, 1}})
        EXPECT_NEAR(a.fit.model.rates(i, j), set.realised(i, j), 0.2 * set.realised(i, j)) << i << j;
    // Every resample keeps them at 0 too.
    EXPECT_EQ(a.bootstrap.rate_low(0, 2), 0.0);
    EXPECT_EQ(a.bootstrap.rate_high(2, 0), 0.0);
}

struct StateCountCase {
    std::string name;
    simulate::KineticModel model;
};

void PrintTo(const StateCountCase& c, std::ostream* os) { *os << c.name; }

class StateCount : public ::testing::TestWithParam<StateCountCase> {};

TEST_P(StateCount, LowestBicIsTheTrueNumber) {
    const StateCountCase& c = GetParam();
    const SimulatedSet set = testing::simulate_gaussian_set(c.model, 60, 400, 31, 0.07);
    AnalysisOptions options;
    options.fit.dt = c.model.dt;
    options.max_states = 4;
    options.bootstrap = 0;
    const Analysis a = analyse(set.traces, options);
    ASSERT_EQ(a.state_counts.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.state_counts[k].num_states, k + 1);
        EXPECT_NEAR(a.state_counts[k].bic,
                    -2.0 * a.state_counts[k].log_likelihood + a.state_counts[k].num_parameters * std::log(60.0 * 400.0),
                    1e-6);
    }
    EXPECT_EQ(a.chosen_states, c.model.states());
    EXPECT_EQ(a.fit.model.num_states(), c.model.states());
}

INSTANTIATE_TEST_SUITE_P(ClearSets, StateCount,
                         ::testing::Values(StateCountCase{"two_states", testing::two_state_demo()},
                                           StateCountCase{"three_states", testing::linear_three_state()}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kinetics
