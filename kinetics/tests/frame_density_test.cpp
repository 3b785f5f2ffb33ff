// The frame density against direct numerical averages of Gaussians, and its log form in the tails.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kinetics/frame_density.h"
#include "reference_densities.h"

namespace kinetics {
namespace {

using reference::averaged_gaussian;
using reference::gaussian;

struct PairCase {
    std::string name;
    double mu_start, mu_end, sigma;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class PairDensity : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairDensity, MatchesTheAverageOfGaussiansAndIntegratesToOne) {
    const PairCase& c = GetParam();
    const double levels[2] = {c.mu_start, c.mu_end};
    const FrameModel model{2, levels, c.sigma, true};
    double f[4];
    const double lo = std::min(c.mu_start, c.mu_end) - 9 * c.sigma, hi = std::max(c.mu_start, c.mu_end) + 9 * c.sigma;
    const int steps = 4000;
    double integral = 0.0;
    for (int k = 0; k <= steps; ++k) {
        const double x = lo + (hi - lo) * k / steps;
        ASSERT_EQ(frame_densities(x, model, f), 0.0);
        const double expected = averaged_gaussian(x, c.mu_start, c.mu_end, c.sigma);
        EXPECT_NEAR(f[1], expected, 1e-9 * gaussian(c.mu_start, c.mu_start, c.sigma)) << "x = " << x;
        EXPECT_NEAR(f[0], gaussian(x, c.mu_start, c.sigma), 1e-12 / c.sigma);
        integral += ((k == 0 || k == steps) ? 0.5 : 1.0) * f[1];
    }
    integral *= (hi - lo) / steps;
    EXPECT_NEAR(integral, 1.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Levels, PairDensity,
                         ::testing::Values(PairCase{"up", 0.25, 0.75, 0.07}, PairCase{"down", 0.75, 0.25, 0.07},
                                           PairCase{"far_apart_narrow", 0.1, 0.9, 0.02},
                                           PairCase{"overlapping", 0.5, 0.55, 0.1},
                                           PairCase{"closer_than_a_thousandth_sigma", 0.5, 0.5 + 5e-5, 0.1},
                                           PairCase{"closer_than_a_billionth_sigma", 0.5, 0.5 + 1e-11, 0.1}),
                         [](const auto& info) { return info.param.name; });

TEST(FrameDensity, PlainFrameIsTheGaussianOfTheStartState) {
    const double levels[2] = {0.2, 0.8};
    const FrameModel model{2, levels, 0.05, false};
    double f[4];
    frame_densities(0.3, model, f);
    EXPECT_NEAR(f[0], gaussian(0.3, 0.2, 0.05), 1e-12);
    EXPECT_NEAR(f[1], gaussian(0.3, 0.2, 0.05), 1e-12);
    EXPECT_NEAR(f[2], gaussian(0.3, 0.8, 0.05), 1e-12);
}

// Far from every level each density underflows on its own; the frame comes back scaled, with the
// right ratios between pairs (checked against logs worked out by hand in the Gaussian case, and
// against the Mills-ratio form of the tail for the blurred pair).
TEST(FrameDensity, FarFramesKeepTheirRatiosThroughTheLogScale) {
    const double levels[2] = {0.0, 1.0};
    const FrameModel model{2, levels, 0.02, true};
    const double x = 2.0;  // 50 and 100 sigma away
    double f[4];
    const double log_scale = frame_densities(x, model, f);
    ASSERT_LT(log_scale, -700.0);
    const double log_same_1 = -0.5 * 50.0 * 50.0 - std::log(0.02 * std::sqrt(2 * M_PI));
    EXPECT_NEAR(std::log(f[3]) + log_scale, log_same_1, 1e-9);
    // Blurred 0 -> 1 near x = 2: G ~ phi(50) R(50) / (interval 50) in standard units.
    const double log_pair = log_same_1 + std::log(mills_ratio(50.0) / 50.0);  // the phi(100) part vanishes
    EXPECT_NEAR(std::log(f[1]) + log_scale, log_pair, 1e-9);
    double logs[4];
    frame_log_densities(x, model, logs);
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(logs[k], std::log(f[k]) + log_scale, 1e-9) << k;
    EXPECT_NEAR(logs[0], -0.5 * 100.0 * 100.0 - std::log(0.02 * std::sqrt(2 * M_PI)), 1e-9);  // 0 after the scale
}

TEST(FrameDensity, MillsRatioMatchesItsSeriesAndDirectForm) {
    for (double z : {0.0, 1.0, 5.0, 7.9}) {
        const double direct = 0.5 * std::erfc(z / std::sqrt(2.0)) / (std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI));
        EXPECT_NEAR(mills_ratio(z), direct, 1e-13 * direct) << z;
    }
    for (double z : {8.0, 20.0, 100.0}) {
        const double z2 = z * z;
        const double series = (1 - 1 / z2 + 3 / (z2 * z2) - 15 / (z2 * z2 * z2) + 105 / (z2 * z2 * z2 * z2)) / z;
        EXPECT_NEAR(mills_ratio(z), series, 1100.0 / std::pow(z, 11)) << z;
    }
}

}  // namespace
}  // namespace kinetics
