// Whether the 95 % intervals mean what they say, for both methods: over 20 simulated sets of a
// small two-state model (seeds 1..20), each rate's interval must contain the rate the traces
// realise at least 17 times. With true 95 % coverage fewer than 17 happens with probability 1.6 %.
// Labelled slow: 20 bootstraps of 200 resamples, and 20 of 100 on the hidden-state sets.
#include <cmath>
#include <iostream>
#include <map>
#include <utility>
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

// The same for rates of states hidden behind shared FRET levels, where the point estimates are
// loose (a cycle of four states on two levels, 150 molecules of 300 frames: rates off by tens of
// percent from seed to seed): the intervals of the true scheme must still hold the realised rates.
// Eight rates over seeds 21..40, each at least 16 times in 20: with true 95 % coverage the chance
// that one of eight falls below that is about 2 %. Measured: 17 to 20 times for every rate.
TEST(KineticsCoverage, HiddenStateIntervalsContainTheRealisedRates) {
    const Matrix cycle{{0, 0.2, 0.85, 0}, {0.1, 0, 0, 0.15}, {0.5, 0, 0, 0.3}, {0, 0.12, 0.01, 0}};
    const SimulatedSet set{{0.3, 0.75}, cycle, 0.2, 300, 150};
    // States 1, 2 share a level and so do 3, 4: the fit may number them either way round within
    // each level (swapping both pairs maps the cycle onto itself); the closer numbering is taken.
    const std::vector<std::vector<int>> numberings{{0, 1, 2, 3}, {1, 0, 3, 2}};
    int contained[4][4] = {};
    for (int seed = 21; seed <= 40; ++seed) {
        command_test::ScratchDir scratch("kinetics-hidden-coverage");
        const auto files = simulate(set, static_cast<unsigned>(seed), scratch.path() / "traces", {"--level-of", "1,1,2,2"});
        const auto report = run_kinetics(files, set.dt,
                                         {"--level-of", "1,1,2,2", "--forbid", "1-4,4-1,2-3,3-2", "--bootstrap", "100",
                                          "--seed", "1", "--intervals", "bootstrap"},
                                         scratch.path() / "out");
        ASSERT_FALSE(report.is_null()) << "seed " << seed;
        const Matrix realised = realised_rates(scratch.path() / "traces");
        std::map<std::pair<int, int>, nlohmann::json> fitted;
        for (const auto& rate : report["rates"]) fitted[{rate["from"].get<int>() - 1, rate["to"].get<int>() - 1}] = rate;
        auto error = [&](const std::vector<int>& p) {
            double total = 0.0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    if (cycle[i][j] > 0) total += std::abs(fitted[{p[i], p[j]}]["rate"].get<double>() / realised[i][j] - 1.0);
            return total;
        };
        const std::vector<int>& p = error(numberings[0]) <= error(numberings[1]) ? numberings[0] : numberings[1];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                if (cycle[i][j] <= 0) continue;
                const auto& interval = fitted[{p[i], p[j]}]["interval"];
                ASSERT_FALSE(interval["low"].is_null()) << "seed " << seed << ", " << i + 1 << "->" << j + 1;
                const bool inside =
                    interval["low"].get<double>() <= realised[i][j] && realised[i][j] <= interval["high"].get<double>();
                contained[i][j] += inside;
                if (!inside)
                    std::cout << "seed " << seed << ": " << i + 1 << "->" << j + 1 << " realised " << realised[i][j]
                              << " outside [" << interval["low"] << ", " << interval["high"] << "]\n";
            }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (cycle[i][j] > 0) EXPECT_GE(contained[i][j], 16) << i + 1 << "->" << j + 1;
}
