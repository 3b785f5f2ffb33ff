// The fit on simulated data with a known answer: rates, forbidden pairs, the number of states.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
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
    EXPECT_EQ(a.fit.num_parameters, 4 + 3 + 1 + 2 * (60 - 1));  // + each molecule's offset and width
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

// Levels that differ from molecule to molecule (sd 0.03, noise 0.07): fitted with each molecule's
// own offset, BIC finds the molecule's two states and the rates; one set of levels for all splits a
// level into two, which the state count passes over (the two lie closer than a frame's noise).
TEST(MoleculeOffsets, StateCountIsTheMoleculesWithOffsetsAndASplitLevelWithout) {
    const simulate::KineticModel model = {{0.3, 0.7}, {{0, 1.0}, {2.0, 0}}, 0.1};
    const SimulatedSet set = testing::simulate_gaussian_set(model, 100, 500, 51, 0.07, 0.03);
    AnalysisOptions options;
    options.fit.dt = model.dt;
    options.max_states = 3;
    options.bootstrap = 0;
    for (const bool offsets : {true, false}) {
        options.fit.molecule_offsets = offsets;
        const Analysis a = analyse(set.traces, options);
        if (!offsets) {
            // Without offsets the spread splits a level: three states have the lower BIC, but two of
            // their levels lie closer than a frame's noise, so the count stays two and says why.
            EXPECT_EQ(a.chosen_states, 2);
            ASSERT_EQ(a.state_counts.size(), 3u);
            EXPECT_LT(a.state_counts[2].bic, a.state_counts[1].bic);
            EXPECT_NE(a.state_counts[2].passed_over.find("one frame's noise"), std::string::npos)
                << a.state_counts[2].passed_over;
            continue;
        }
        ASSERT_EQ(a.chosen_states, 2);
        ASSERT_TRUE(a.fit.converged) << a.fit.message;
        for (auto [i, j] : {std::pair{0, 1}, {1, 0}})
            EXPECT_NEAR(a.fit.model.rates(i, j), set.realised(i, j), 0.05 * set.realised(i, j)) << i << j;
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(a.fit.model.levels[i], model.fret[i], 0.01);
        // The fitted offsets spread as the true ones (0.03), plus each one's own error (~0.005).
        double square = 0.0;
        for (double d : a.fit.model.offsets) square += d * d;
        EXPECT_NEAR(std::sqrt(square / a.fit.model.offsets.size()), 0.03, 0.008);
        EXPECT_NEAR(a.fit.model.sigma, 0.07, 0.003);
    }
}

// Acceptor blinks: spells (entered at 0.1 s^-1, mean 0.25 s) where the frame shows FRET near 0
// whatever the state. Returns how many frames were replaced; marks them when `mark`.
long add_blinks(std::vector<Trace>& traces, double dt, bool mark, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.07);
    long replaced = 0;
    for (Trace& t : traces) {
        if (mark) t.unobserved.assign(t.fret.size(), 0);
        bool dark = false;
        for (std::size_t f = 0; f < t.fret.size(); ++f) {
            dark = dark ? uniform(rng) > dt / 0.25 : uniform(rng) < 0.1 * dt;
            if (!dark) continue;
            t.fret[f] = 0.02 + noise(rng);
            if (mark) t.unobserved[f] = 1;
            ++replaced;
        }
    }
    return replaced;
}

TEST(Blinks, MarkedUnobservedTheyAddNoStateAndLeaveTheRatesRight) {
    const simulate::KineticModel model = testing::two_state_demo();
    AnalysisOptions options;
    options.fit.dt = model.dt;
    options.max_states = 3;
    options.bootstrap = 0;
    for (const bool mark : {true, false}) {
        SimulatedSet set = testing::simulate_gaussian_set(model, 60, 400, 41, 0.07);
        ASSERT_GT(add_blinks(set.traces, model.dt, mark, 41), 200);
        const Analysis a = analyse(set.traces, options);
        if (!mark) {
            // The same frames unmarked make a state of their own at FRET 0 that lasts about a frame:
            // the lower BIC, passed over as the acceptor's blinks.
            ASSERT_EQ(a.state_counts.size(), 3u);
            EXPECT_LT(a.state_counts[2].bic, a.state_counts[1].bic);
            EXPECT_NE(a.state_counts[2].passed_over.find("blinks"), std::string::npos) << a.state_counts[2].passed_over;
            EXPECT_EQ(a.chosen_states, 2);
            continue;
        }
        ASSERT_EQ(a.chosen_states, 2);
        ASSERT_TRUE(a.fit.converged) << a.fit.message;
        for (auto [i, j] : {std::pair{0, 1}, {1, 0}})
            EXPECT_NEAR(a.fit.model.rates(i, j), set.realised(i, j), 0.1 * set.realised(i, j)) << i << j;
    }
}

}  // namespace
}  // namespace kinetics
