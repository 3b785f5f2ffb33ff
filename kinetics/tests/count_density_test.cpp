// The photon-count frame density against the binomial averaged over the jump time numerically.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kinetics/count_density.h"
#include "reference_densities.h"

namespace kinetics {
namespace {

struct CountCase {
    std::string name;
    int acceptor, total;
    double e_i, e_j;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class CountDensity : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountDensity, MatchesTheBinomialAveragedOverTheJumpTime) {
    const CountCase& c = GetParam();
    const double levels[2] = {c.e_i, c.e_j};
    double f[4], d_start[4], d_end[4];
    const double scale = std::exp(count_pair_densities({c.acceptor, c.total}, 2, levels, true, f, d_start, d_end));
    const double expected = reference::averaged_binomial(c.acceptor, c.total, c.e_i, c.e_j);
    EXPECT_NEAR(f[1] * scale, expected, 1e-9 * expected) << "i -> j";
    EXPECT_NEAR(f[2] * scale, expected, 1e-9 * expected) << "j -> i";
    const double stay = reference::binomial(c.acceptor, c.total, c.e_i);
    EXPECT_NEAR(f[0] * scale, stay, 1e-12 * stay) << "i -> i";

    // The derivatives by each end against differences of the averaged binomial.
    const double h = 1e-6;
    auto averaged = [&](double e_i, double e_j) { return reference::averaged_binomial(c.acceptor, c.total, e_i, e_j); };
    const double by_start = (averaged(c.e_i + h, c.e_j) - averaged(c.e_i - h, c.e_j)) / (2 * h);
    const double by_end = (averaged(c.e_i, c.e_j + h) - averaged(c.e_i, c.e_j - h)) / (2 * h);
    const double size = std::abs(by_start) + std::abs(by_end) + expected;
    EXPECT_NEAR(d_start[1] * scale, by_start, 1e-6 * size);
    EXPECT_NEAR(d_end[1] * scale, by_end, 1e-6 * size);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, CountDensity,
    ::testing::Values(CountCase{"few_photons", 1, 3, 0.3, 0.7},
                      CountCase{"no_acceptor_photon", 0, 4, 0.3, 0.7},
                      CountCase{"every_photon_acceptor", 5, 5, 0.2, 0.9},
                      CountCase{"falling_efficiency", 2, 6, 0.8, 0.25},
                      // Both efficiencies above the frame's share: the upper tails are used.
                      CountCase{"both_above_the_share", 1, 10, 0.6, 0.9},
                      CountCase{"many_photons", 31, 60, 0.45, 0.55},
                      // Gaps on either side of the switch from the closed form to quadrature.
                      CountCase{"close_efficiencies", 3, 7, 0.5, 0.5004},
                      CountCase{"just_apart", 3, 7, 0.5, 0.5015},
                      CountCase{"nearly_equal", 3, 7, 0.5, 0.5 + 1e-9}),
    [](const auto& info) { return info.param.name; });

TEST(CountDensity, FrameWithoutPhotonsSaysNothing) {
    const double levels[2] = {0.2, 0.8};
    double f[4], d_start[4], d_end[4];
    EXPECT_EQ(count_pair_densities({0, 0}, 2, levels, true, f, d_start, d_end), 0.0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(f[k], 1.0);
        EXPECT_EQ(d_start[k], 0.0);
        EXPECT_EQ(d_end[k], 0.0);
    }
}

TEST(CountDensity, ManyPhotonsFarFromEveryLevelStayInRange) {
    // Binomial(0; 2000, 0.3) is about 1e-310: only the scale can hold it.
    const double levels[2] = {0.3, 0.7};
    double f[4];
    const double log_scale = count_pair_densities({0, 2000}, 2, levels, true, f);
    EXPECT_NEAR(log_scale, 2000 * std::log(0.7), 1e-9 * 2000);
    EXPECT_DOUBLE_EQ(f[0], 1.0);
    // The jump passes lower efficiencies than 0.3: the integral of (1 - e)^2000 from 0.3 to 0.7
    // over 0.4, relative to 0.7^2000.
    EXPECT_NEAR(f[1], 0.7 / (2001 * 0.4), 0.01 * 0.7 / (2001 * 0.4));
}

}  // namespace
}  // namespace kinetics
