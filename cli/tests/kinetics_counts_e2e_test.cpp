// Photon-limited traces: `sorvan simulate --photons` data of a few photons per frame. The counts
// model recovers the realised rates where a Gaussian on the FRET ratio cannot, and the same photon
// stream binned at two frame times gives the same rates. The tolerances are the bar the model is
// meant to meet: every rate within 10 % of the realised rate, the two binnings within 10 % of
// each other.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics_e2e_support.h"

using namespace kinetics_e2e;

namespace {

// The largest relative error of the fitted rates against the realised ones.
double worst_error(const Matrix& fitted, const Matrix& realised) {
    double worst = 0.0;
    for (std::size_t i = 0; i < realised.size(); ++i)
        for (std::size_t j = 0; j < realised.size(); ++j)
            if (i != j) worst = std::max(worst, std::abs(fitted[i][j] / realised[i][j] - 1.0));
    return worst;
}

std::vector<std::string> fit_options(const char* emission) {
    // Curation looks for bleaching steps in intensities; a few photons per frame hold none to find.
    return {"--states", "2", "--bootstrap", "0", "--select", "none", "--emission", emission};
}

TEST(KineticsPhotonCounts, CountsModelRecoversTheRatesWhereTheGaussianCannot) {
    // 3 photons per 10 ms frame: a frame's ratio is 0, 1/3, 2/3 or 1 (or undefined).
    const SimulatedSet set{{0.3, 0.7}, {{0.0, 2.0}, {3.0, 0.0}}, 0.01, 2000, 60};
    command_test::ScratchDir scratch("kinetics-counts");
    const fs::path traces = scratch.path() / "traces";
    const auto files = simulate(set, 3, traces, {"--photons", "3"});
    const Matrix realised = realised_rates(traces);

    const auto counts = run_kinetics(files, set.dt, fit_options("counts"), scratch.path() / "counts");
    ASSERT_FALSE(counts.is_null());
    EXPECT_EQ(counts["converged"], true);
    EXPECT_EQ(counts["emission"]["model"], "counts");
    const Matrix by_counts = fitted_rates(counts);
    EXPECT_LE(worst_error(by_counts, realised), 0.10)
        << "k12 " << by_counts[0][1] << " (realised " << realised[0][1] << "), k21 " << by_counts[1][0] << " ("
        << realised[1][0] << ")";

    const auto gaussian = run_kinetics(files, set.dt, fit_options("gaussian"), scratch.path() / "gaussian");
    ASSERT_FALSE(gaussian.is_null());
    const Matrix by_gaussian = fitted_rates(gaussian);
    EXPECT_GT(worst_error(by_gaussian, realised), 0.10)
        << "k12 " << by_gaussian[0][1] << ", k21 " << by_gaussian[1][0] << ": the Gaussian on the ratio should miss";
}

TEST(KineticsPhotonCounts, OnePhotonStreamGivesTheSameRatesAtTwoFrameTimes) {
    // 1 ms frames of 2 photons on average, and the same photons in 10 ms frames of 20.
    const SimulatedSet set{{0.3, 0.7}, {{0.0, 2.0}, {3.0, 0.0}}, 0.001, 20000, 30};
    command_test::ScratchDir scratch("kinetics-counts-binned");
    const fs::path traces = scratch.path() / "traces";
    const auto fine_files = simulate(set, 4, traces, {"--photons", "2", "--bin", "10"});
    std::vector<std::string> coarse_files;
    for (const std::string& file : fine_files)
        coarse_files.push_back((traces / "bin10" / fs::path(file).filename()).string());
    const Matrix realised = realised_rates(traces);
    // Whole bins cover the same time: the binned copy's truth is the same path.
    const Matrix realised_coarse = realised_rates(traces / "bin10");
    EXPECT_NEAR(realised_coarse[0][1], realised[0][1], 1e-9 * realised[0][1]);

    const auto fine = run_kinetics(fine_files, set.dt, fit_options("counts"), scratch.path() / "fine");
    const auto coarse = run_kinetics(coarse_files, 10 * set.dt, fit_options("counts"), scratch.path() / "coarse");
    ASSERT_FALSE(fine.is_null());
    ASSERT_FALSE(coarse.is_null());
    const Matrix at_1ms = fitted_rates(fine), at_10ms = fitted_rates(coarse);
    for (int i = 0; i < 2; ++i) {
        const int j = 1 - i;
        EXPECT_NEAR(at_10ms[i][j] / at_1ms[i][j], 1.0, 0.10)
            << "k" << i + 1 << j + 1 << ": " << at_1ms[i][j] << " at 1 ms, " << at_10ms[i][j] << " at 10 ms";
    }
    EXPECT_LE(worst_error(at_1ms, realised), 0.10);
    EXPECT_LE(worst_error(at_10ms, realised), 0.10);
}

}  // namespace
