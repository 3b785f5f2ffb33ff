// The global kinetic model on `sorvan simulate` data (frames average the states visited, as the
// simulator writes by default): rates against the rates the traces realise, the state count BIC
// picks, and the coverage of the 95 % intervals. The tolerances are the bar the model is meant to
// meet, not measured margins: every rate of the two-state demo within 5 %, every rate of the
// cyclic three-state demo within 15 % with a mean error within 7 %.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics_e2e_support.h"

using namespace kinetics_e2e;

namespace {

// The two models of scripts/e2e_demo.sh, at the sizes and seed the demo uses.
const SimulatedSet kTwoStateDemo{{0.25, 0.75}, {{0.0, 1.0}, {2.0, 0.0}}, 0.1, 1000, 100};
const SimulatedSet kCyclicDemo{{0.2, 0.5, 0.8}, {{0.0, 0.8, 0.1}, {0.1, 0.0, 0.6}, {0.4, 0.1, 0.0}}, 0.05, 1500, 150};

struct AccuracyCase {
    const char* name;
    SimulatedSet set;
    double max_error;   // largest relative error of one rate allowed
    double mean_error;  // mean relative error over the pairs allowed
};

void PrintTo(const AccuracyCase& c, std::ostream* os) { *os << c.name; }

class KineticsAccuracy : public testing::TestWithParam<AccuracyCase> {};

TEST_P(KineticsAccuracy, RatesMatchTheRealisedRates) {
    const AccuracyCase& c = GetParam();
    command_test::ScratchDir scratch("kinetics-accuracy");
    const auto files = simulate(c.set, 1, scratch.path() / "traces");
    const auto report = run_kinetics(files, c.set.dt,
                                     {"--states", std::to_string(c.set.fret.size()), "--bootstrap", "0"},
                                     scratch.path() / "out");
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["converged"], true);
    const Matrix realised = realised_rates(scratch.path() / "traces");
    const Matrix fitted = fitted_rates(report);
    const std::size_t n = c.set.fret.size();
    ASSERT_EQ(fitted.size(), n);
    double total = 0.0;
    int pairs = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j) continue;
            const double error = std::abs(fitted[i][j] / realised[i][j] - 1.0);
            EXPECT_LE(error, c.max_error) << i + 1 << "->" << j + 1 << ": realised " << realised[i][j] << ", fitted "
                                          << fitted[i][j];
            total += error;
            ++pairs;
        }
    EXPECT_LE(total / pairs, c.mean_error);
}

INSTANTIATE_TEST_SUITE_P(Demos, KineticsAccuracy,
                         testing::Values(AccuracyCase{"two_state_demo", kTwoStateDemo, 0.05, 0.05},
                                         AccuracyCase{"cyclic_demo", kCyclicDemo, 0.15, 0.07}),
                         [](const testing::TestParamInfo<AccuracyCase>& info) { return std::string(info.param.name); });

struct StateCountCase {
    const char* name;
    SimulatedSet set;
};

void PrintTo(const StateCountCase& c, std::ostream* os) { *os << c.name; }

class KineticsStateCount : public testing::TestWithParam<StateCountCase> {};

// One state count beyond the truth is tried, so that too many states can win as well as too few.
TEST_P(KineticsStateCount, LowestBicIsTheTrueNumberOfStates) {
    const StateCountCase& c = GetParam();
    const int truth = static_cast<int>(c.set.fret.size());
    command_test::ScratchDir scratch("kinetics-bic");
    const auto files = simulate(c.set, 2, scratch.path() / "traces");
    const auto report = run_kinetics(files, c.set.dt, {"--max-states", std::to_string(truth + 1), "--bootstrap", "0"},
                                     scratch.path() / "out");
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["states"], truth) << report["state_counts"].dump(1);
    ASSERT_EQ(report["state_counts"].size(), static_cast<std::size_t>(truth + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, KineticsStateCount,
    testing::Values(StateCountCase{"two_states", {{0.25, 0.75}, {{0.0, 1.0}, {2.0, 0.0}}, 0.1, 500, 40}},
                    StateCountCase{"three_states_cyclic",
                                   {{0.2, 0.5, 0.8}, {{0.0, 0.8, 0.1}, {0.1, 0.0, 0.6}, {0.4, 0.1, 0.0}}, 0.05, 1000, 50}},
                    StateCountCase{"four_states_in_a_line",
                                   {{0.15, 0.4, 0.65, 0.9},
                                    {{0.0, 1.0, 0.0, 0.0}, {0.8, 0.0, 0.7, 0.0}, {0.0, 1.0, 0.0, 0.9}, {0.0, 0.0, 0.6, 0.0}},
                                    0.1,
                                    1000,
                                    60}}),
    [](const testing::TestParamInfo<StateCountCase>& info) { return std::string(info.param.name); });

// The sandwich approximates the bootstrap over molecules: on the typical set (3 states in a line,
// 150 traces x 180 frames) every rate's interval is as wide as the bootstrap's within 30 %. The
// exception is a rate the data do not determine (here 1->3 and 3->1, truly 0): both methods then
// give an interval that spans more than a factor of 50, of no particular width.
TEST(KineticsIntervals, SandwichAndBootstrapWidthsAgree) {
    const SimulatedSet typical{{0.2, 0.5, 0.8}, {{0, 1.0, 0}, {0.8, 0, 1.2}, {0, 1.5, 0}}, 0.1, 180, 150};
    command_test::ScratchDir scratch("kinetics-widths");
    const auto files = simulate(typical, 7, scratch.path() / "traces");
    const auto boot = run_kinetics(files, typical.dt, {"--states", "3", "--intervals", "bootstrap"},
                                   scratch.path() / "bootstrap");
    const auto sandwich = run_kinetics(files, typical.dt, {"--states", "3", "--intervals", "sandwich"},
                                       scratch.path() / "sandwich");
    ASSERT_FALSE(boot.is_null());
    ASSERT_FALSE(sandwich.is_null());
    EXPECT_EQ(boot["intervals"]["method"], "bootstrap");
    EXPECT_EQ(sandwich["intervals"]["method"], "sandwich");
    ASSERT_EQ(boot["rates"].size(), sandwich["rates"].size());
    for (std::size_t k = 0; k < boot["rates"].size(); ++k) {
        const auto& b = boot["rates"][k]["interval"];
        const auto& s = sandwich["rates"][k]["interval"];
        const std::string pair = std::to_string(boot["rates"][k]["from"].get<int>()) + "->" +
                                 std::to_string(boot["rates"][k]["to"].get<int>());
        if (b["low"].is_null()) continue;  // a rate fixed to 0 (none here)
        ASSERT_FALSE(s["low"].is_null()) << pair;
        const double wb = b["high"].get<double>() - b["low"].get<double>();
        const double ws = s["high"].get<double>() - s["low"].get<double>();
        const bool b_open = b["high"].get<double>() > 50.0 * b["low"].get<double>();
        const bool s_open = s["high"].get<double>() > 50.0 * s["low"].get<double>();
        EXPECT_EQ(s_open, b_open) << pair << ": sandwich " << s << ", bootstrap " << b;
        if (!b_open) EXPECT_NEAR(ws / wb, 1.0, 0.3) << pair << ": sandwich " << ws << ", bootstrap " << wb;
    }
}

}  // namespace

