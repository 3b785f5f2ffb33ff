// Whether the 95 % intervals mean what they say, for both methods: over 20 simulated sets of a
// small two-state model (seeds 1..20), each rate's interval must contain the rate the traces
// realise at least 17 times. With true 95 % coverage fewer than 17 happens with probability 1.6 %.
// Labelled slow: 20 bootstraps of 200 resamples.
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics_e2e_support.h"

using namespace kinetics_e2e;

struct CoverageCase {
    const char* method;  // --intervals
};

void PrintTo(const CoverageCase& c, std::ostream* os) { *os << c.method; }

class KineticsCoverage : public testing::TestWithParam<CoverageCase> {};

TEST_P(KineticsCoverage, IntervalsContainTheRealisedRate17TimesIn20) {
    const SimulatedSet set{{0.25, 0.75}, {{0.0, 1.0}, {2.0, 0.0}}, 0.1, 300, 20};
    constexpr int kSeeds = 20;
    int contained[2][2] = {{0, 0}, {0, 0}};
    for (int seed = 1; seed <= kSeeds; ++seed) {
        command_test::ScratchDir scratch("kinetics-coverage");
        const auto files = simulate(set, static_cast<unsigned>(seed), scratch.path() / "traces");
        const auto report = run_kinetics(
            files, set.dt, {"--states", "2", "--bootstrap", "200", "--seed", "1", "--intervals", GetParam().method},
            scratch.path() / "out");
        ASSERT_FALSE(report.is_null()) << "seed " << seed;
        ASSERT_EQ(report["intervals"]["method"], GetParam().method);
        const Matrix realised = realised_rates(scratch.path() / "traces");
        for (const auto& rate : report["rates"]) {
            const int i = rate["from"].get<int>() - 1, j = rate["to"].get<int>() - 1;
            const auto& interval = rate["interval"];
            ASSERT_FALSE(interval["low"].is_null()) << "seed " << seed;
            const double low = interval["low"].get<double>(), high = interval["high"].get<double>();
            const bool inside = low <= realised[i][j] && realised[i][j] <= high;
            contained[i][j] += inside;
            if (!inside)
                std::cout << "seed " << seed << ": " << i + 1 << "->" << j + 1 << " realised " << realised[i][j]
                          << " outside [" << low << ", " << high << "]\n";
        }
    }
    EXPECT_GE(contained[0][1], 17) << "1->2";
    EXPECT_GE(contained[1][0], 17) << "2->1";
}

INSTANTIATE_TEST_SUITE_P(Methods, KineticsCoverage,
                         testing::Values(CoverageCase{"bootstrap"}, CoverageCase{"sandwich"}),
                         [](const testing::TestParamInfo<CoverageCase>& info) { return std::string(info.param.method); });
