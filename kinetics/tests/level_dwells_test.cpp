// Dwells per FRET level: the survival a model predicts for a level its states share, and the
// model-free sums of exponentials fitted to whole-frame dwells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "kinetics/level_dwells.h"

namespace kinetics {
namespace {

// exp(M) by a Taylor series of M / 2^8, squared 8 times (no cancellation for the |M| here).
Eigen::MatrixXd taylor_exp(const Eigen::MatrixXd& m) {
    const Eigen::MatrixXd small = m / 256.0;
    Eigen::MatrixXd sum = Eigen::MatrixXd::Identity(m.rows(), m.cols()), term = sum;
    for (int k = 1; k < 30; ++k) {
        term = term * small / k;
        sum += term;
    }
    for (int k = 0; k < 8; ++k) sum = sum * sum;
    return sum;
}

// States 1 and 2 share the low level, 3 the high one; 1 is left fast, 2 slowly.
Model hidden_state_model() {
    Model m;
    m.levels = {0.3, 0.3, 0.8};
    m.level_of = {0, 0, 1};
    m.sigma = 0.07;
    m.rates.resize(3, 3);
    m.rates << 0, 0.2, 2.0, 0.1, 0, 0.15, 0.5, 0.4, 0;
    for (int i = 0; i < 3; ++i) m.rates(i, i) = -m.rates.row(i).sum();
    return m;
}

// Entered from state 3 only: the entry split is 0.5 : 0.4, and the survival is
// p exp(K_AA t) 1, here by a Taylor series of the sub-matrix.
TEST(LevelSurvival, MatchesTheMatrixExponentialOfTheLevelsStates) {
    const Model m = hidden_state_model();
    const ExponentialMixture s = level_survival(m, {0, 1});
    ASSERT_EQ(s.rates.size(), 2u);
    Eigen::MatrixXd within = m.rates.topLeftCorner(2, 2);
    const Eigen::RowVector2d entry(0.5 / 0.9, 0.4 / 0.9);
    for (double t : {0.0, 0.3, 2.0, 10.0}) {
        const double expected = entry * taylor_exp(within * t) * Eigen::Vector2d::Ones();
        double predicted = 0.0;
        for (std::size_t c = 0; c < s.rates.size(); ++c) predicted += s.weights[c] * std::exp(-s.rates[c] * t);
        EXPECT_NEAR(predicted, expected, 1e-10 * std::max(1.0, expected)) << "t = " << t;
    }
    // A level of one state: one exponential at its exit rate.
    const ExponentialMixture single = level_survival(m, {2});
    ASSERT_EQ(single.rates.size(), 1u);
    EXPECT_NEAR(single.rates[0], 0.9, 1e-12);
    EXPECT_NEAR(single.weights[0], 1.0, 1e-12);
}

// Whole-frame dwells drawn from a mixture of geometric distributions (by inversion, with a
// fixed linear congruential stream so the set is the same everywhere).
std::vector<double> geometric_dwells(const std::vector<double>& weights, const std::vector<double>& rates, double dt,
                                     int count) {
    std::uint64_t state = 12345;
    auto uniform = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return ((state >> 11) + 0.5) / 9007199254740992.0;
    };
    std::vector<double> dwells;
    for (int k = 0; k < count; ++k) {
        const double u = uniform();
        std::size_t c = 0;
        for (double acc = weights[0]; u > acc && c + 1 < weights.size(); acc += weights[++c]) {
        }
        const double q = std::exp(-rates[c] * dt);
        const double frames = std::floor(std::log(uniform()) / std::log(q)) + 1.0;  // P(m) = (1 - q) q^(m-1)
        dwells.push_back(frames * dt);
    }
    return dwells;
}

struct MixtureCase {
    std::string name;
    std::vector<double> weights, rates;  // of the dwells drawn
    int chosen;                          // the number of exponentials BIC must choose
};

void PrintTo(const MixtureCase& c, std::ostream* os) { *os << c.name; }

class Exponentials : public ::testing::TestWithParam<MixtureCase> {};

TEST_P(Exponentials, CountAndRatesAreRecovered) {
    const MixtureCase& c = GetParam();
    const double dt = 0.1;
    const auto fits = fit_exponentials(geometric_dwells(c.weights, c.rates, dt, 4000), dt);
    ASSERT_EQ(fits.size(), 3u);
    int chosen = 1;
    for (int k = 2; k <= 3; ++k)
        if (fits[k - 1].bic < fits[chosen - 1].bic) chosen = k;
    EXPECT_EQ(chosen, c.chosen);
    const ExponentialMixture& fit = fits[c.chosen - 1];
    // Fastest first in the fit; the case lists its rates fastest first too.
    for (std::size_t k = 0; k < c.rates.size(); ++k) {
        EXPECT_NEAR(fit.rates[k], c.rates[k], 0.1 * c.rates[k]) << "component " << k;
        EXPECT_NEAR(fit.weights[k], c.weights[k], 0.05) << "component " << k;
    }
    // More exponentials never fit worse (beyond the EM's stopping tolerance).
    EXPECT_GE(fits[1].log_likelihood, fits[0].log_likelihood - 1e-3);
    EXPECT_GE(fits[2].log_likelihood, fits[1].log_likelihood - 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Dwells, Exponentials,
                         ::testing::Values(MixtureCase{"one_exponential", {1.0}, {0.8}, 1},
                                           MixtureCase{"two_exponentials_tenfold_apart", {0.5, 0.5}, {2.0, 0.2}, 2}),
                         [](const auto& info) { return info.param.name; });

// A path over states 1, 2 (same level) and 3: a run 1 1 2 2 at the shared level is one dwell of
// four frames, not two of two.
TEST(LevelDwells, StatesThatShareALevelMakeOneDwell) {
    const Model m = hidden_state_model();
    const std::vector<std::vector<int>> paths = {{2, 0, 0, 1, 1, 2, 2, 1, 2}};
    const auto levels = level_dwells(m, paths, 0.2);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].states, (std::vector<int>{0, 1}));
    EXPECT_EQ(levels[0].dwells, (std::vector<double>{0.8, 0.2}));
    EXPECT_EQ(levels[1].dwells, (std::vector<double>{0.4}));
}

}  // namespace
}  // namespace kinetics
