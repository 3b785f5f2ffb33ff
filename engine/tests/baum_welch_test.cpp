/*
 * Checks baum_welch against answers obtained without it: brute-force enumeration on a six-point
 * trace, and the known model behind simulated traces. simulate draws a trace from a KnownModel,
 * default_start supplies the starting levels, and the fit's means, width and transitions are
 * compared entry by entry. The remaining tests check properties that hold whatever the data: a
 * likelihood history that does not fall, floors and finite values on degenerate traces, and an
 * exception for an unusable start or an empty trace. Fits come back renumbered by level, so the
 * comparisons rely on levels in rising order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/baum_welch.h"

using namespace engine;

namespace {

// A Gaussian hidden Markov model in mean order: levels, one width, row-major transitions.
struct KnownModel {
    std::vector<double> means;
    double sigma = 0.0;
    // Entry i * n() + j is the probability of going from state i to state j in one frame. Each row
    // must sum to 1, because simulate hands whatever remains of a row to its last state.
    std::vector<double> transitions;
    int n() const { return static_cast<int>(means.size()); }
};

// Frames of the model, the first state uniform, from a fixed seed.
std::vector<double> simulate(const KnownModel& m, int frames, unsigned seed) {
    // The standard fixes the engine's sequence but not the algorithms of the distributions, so
    // traces may differ between standard libraries. Tests on simulated data therefore need
    // tolerances, not exact expected values.
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, m.sigma);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    int state = std::uniform_int_distribution<int>(0, m.n() - 1)(random);
    std::vector<double> x;
    for (int t = 0; t < frames; ++t) {
        x.push_back(m.means[std::size_t(state)] + noise(random));
        double u = uniform(random);
        int next = 0;
        // Walks along row `state`, taking each probability off u until the rest falls inside an
        // entry. From the first state of kThreeStates, u = 0.98 passes 0.975 and leaves 0.005,
        // which is below 0.02, so the next state is 1. The bound n() - 1 stops rounding in the row
        // sum from running past the last state.
        while (next < m.n() - 1 && u >= m.transitions[std::size_t(state * m.n() + next)])
            u -= m.transitions[std::size_t(state * m.n() + next++)];
        state = next;
    }
    return x;
}

// Neighbouring levels lie 0.3 apart, more than four widths, so few frames are ambiguous. All six
// jump probabilities are above zero, which the Poisson tolerance in the recovery test needs.
const KnownModel kThreeStates{{0.2, 0.5, 0.8},
                              0.07,
                              {0.975, 0.02, 0.005,  //
                               0.01, 0.96, 0.03,    //
                               0.01, 0.02, 0.97}};

std::vector<double> default_start(int n) {
    std::vector<double> means;
    for (int i = 0; i < n; ++i) means.push_back((i + 1.0) / (n + 1.0));
    return means;
}

// log of sum over all state paths of (1/N) prod e(x_t | s_t) prod A(s_t, s_t+1), by enumeration.
double brute_force_log_likelihood(const std::vector<double>& x, const std::vector<double>& means, double sigma,
                                  const std::vector<double>& a) {
    const int n = static_cast<int>(means.size());
    const int frames = static_cast<int>(x.size());
    // The normalising factor has to stay, since the log-likelihood is compared as an absolute
    // value and not only as a difference between models.
    auto density = [&](double value, int state) {
        const double d = (value - means[std::size_t(state)]) / sigma;
        return std::exp(-0.5 * d * d) / (sigma * std::sqrt(2.0 * std::numbers::pi));
    };
    double total = 0.0;
    std::vector<int> path(std::size_t(frames), 0);
    // Each code is one path written in base n, the first frame being the lowest digit: with two
    // states and six frames there are 64 codes, and code 5 is the path 1,0,1,0,0,0. lround keeps a
    // pow result just under the integer from dropping the last path. The count grows as n to the
    // power of frames, so this suits very short traces only.
    for (long code = 0; code < std::lround(std::pow(n, frames)); ++code) {
        long c = code;
        for (int t = 0; t < frames; ++t, c /= n) path[std::size_t(t)] = int(c % n);
        double p = 1.0 / n;
        for (int t = 0; t < frames; ++t) {
            p *= density(x[std::size_t(t)], path[std::size_t(t)]);
            // The last frame has no successor, so a path of six frames carries five transition
            // factors.
            if (t + 1 < frames) p *= a[std::size_t(path[std::size_t(t)] * n + path[std::size_t(t + 1)])];
        }
        total += p;
    }
    return std::log(total);
}

}  // namespace

TEST(BaumWelch, LogLikelihoodIsTheSumOverAllPathsOfTheReturnedModel) {
    const std::vector<double> x{0.21, 0.74, 0.69, 0.3, 0.18, 0.8};
    for (int iterations : {0, 1, 4}) {
        BaumWelchOptions options;
        options.max_iterations = iterations;
        options.tolerance_per_frame = -1e300;  // run exactly that many iterations
        // The higher level is passed first, so the result also shows that means and transitions
        // are renumbered together.
        const BaumWelchFit fit = baum_welch(x, std::vector<double>{0.6, 0.3}, 0.1, 0.05, options);
        ASSERT_EQ(fit.iterations, iterations);
        EXPECT_NEAR(fit.log_likelihood, brute_force_log_likelihood(x, fit.means, fit.sigma, fit.transitions), 1e-9)
            << iterations << " iterations";
        if (iterations == 0) {
            // The start, renumbered by level: 0.3 first, rows 0.95 / 0.05.
            EXPECT_EQ(fit.means, (std::vector<double>{0.3, 0.6}));
            EXPECT_NEAR(fit.transitions[0], 0.95, 1e-15);
            EXPECT_NEAR(fit.transitions[1], 0.05, 1e-15);
        }
    }
}

// Recovery within the statistical error of the trace length: the tolerances are a few standard
// errors, so they shrink with a longer trace.
class BaumWelchRecovery : public testing::TestWithParam<int> {};

TEST_P(BaumWelchRecovery, RecoversASimulatedModel) {
    const int frames = GetParam();
    const KnownModel& truth = kThreeStates;
    const std::vector<double> x = simulate(truth, frames, 11);
    const BaumWelchFit fit = baum_welch(x, default_start(3), 0.1, 0.005);
    ASSERT_EQ(fit.status, BaumWelchStatus::Converged);
    // With 3000 frames this is 1000, and the tolerance on a level is 5 * 0.07 / sqrt(1000), about
    // 0.011; with 30000 frames it is 0.0035.
    const double per_state = frames / 3.0;  // the model spends roughly a third of the frames in each state
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(fit.means[std::size_t(i)], truth.means[std::size_t(i)], 5 * truth.sigma / std::sqrt(per_state))
            << "level " << i + 1;
    // The width is shared by the states, so all frames contribute to it and the standard error is
    // sigma / sqrt(2 * frames).
    EXPECT_NEAR(fit.sigma, truth.sigma, 5 * truth.sigma / std::sqrt(2.0 * frames));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The diagonal needs no tolerance of its own: it follows from the other entries and
            // the row sum checked below.
            if (i == j) continue;
            const double p = truth.transitions[std::size_t(i * 3 + j)];
            // about p * per_state such jumps, counted with Poisson error
            EXPECT_NEAR(fit.transitions[std::size_t(i * 3 + j)], p, 5 * std::sqrt(p / per_state))
                << i + 1 << "->" << j + 1;
        }
    for (int i = 0; i < 3; ++i) {
        double row = 0.0;
        for (int j = 0; j < 3; ++j) row += fit.transitions[std::size_t(i * 3 + j)];
        EXPECT_NEAR(row, 1.0, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(TraceLengths, BaumWelchRecovery, testing::Values(3000, 30000),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "frames"; });

// fitted_states may differ from the number of states in truth; it sets only the start and the size
// of the fitted model.
struct MonotoneCase {
    std::string name;
    KnownModel truth;
    int fitted_states;
    int frames;
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const MonotoneCase& c, std::ostream* out) { *out << c.name; }

class BaumWelchMonotone : public testing::TestWithParam<MonotoneCase> {};

// Expectation maximisation cannot lower the likelihood from one iteration to the next, so a real
// drop points to an error in the update or in the likelihood.
TEST_P(BaumWelchMonotone, LikelihoodNeverDecreases) {
    const MonotoneCase& c = GetParam();
    const std::vector<double> x = simulate(c.truth, c.frames, 5);
    BaumWelchOptions options;
    options.keep_history = true;
    const BaumWelchFit fit = baum_welch(x, default_start(c.fitted_states), 0.1, 0.005, options);
    ASSERT_GE(fit.history.size(), 4u) << "too few iterations to show anything";
    // The history starts with the value of the starting model and gains one entry per iteration,
    // so three iterations give four entries.
    ASSERT_EQ(fit.history.size(), std::size_t(fit.iterations) + 1);
    EXPECT_EQ(fit.history.back(), fit.log_likelihood);
    // The slack is relative and covers rounding only: at a log-likelihood of 2000 a drop of 2e-6
    // still passes.
    for (std::size_t k = 1; k < fit.history.size(); ++k)
        EXPECT_GE(fit.history[k], fit.history[k - 1] - 1e-9 * std::abs(fit.history[k - 1])) << "iteration " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BaumWelchMonotone,
    testing::Values(MonotoneCase{"three_states", kThreeStates, 3, 2000},
                    // more states than the data holds: levels share frames, floors bind
                    MonotoneCase{"two_states_fitted_with_four",
                                 {{0.3, 0.7}, 0.05, {0.98, 0.02, 0.03, 0.97}},
                                 4,
                                 1500},
                    // close levels, wide noise: slow convergence
                    MonotoneCase{"overlapping_levels", {{0.45, 0.55}, 0.08, {0.99, 0.01, 0.01, 0.99}}, 2, 3000}),
    [](const testing::TestParamInfo<MonotoneCase>& info) { return info.param.name; });

struct DegenerateCase {
    std::string name;
    std::vector<double> x;
    int fitted_states;
    // Expected value of sigma_at_floor: true for traces without any spread, whose width would
    // otherwise shrink to zero and make the densities infinite.
    bool width_at_floor;
};

void PrintTo(const DegenerateCase& c, std::ostream* out) { *out << c.name; }

class BaumWelchDegenerate : public testing::TestWithParam<DegenerateCase> {};

TEST_P(BaumWelchDegenerate, FloorsHoldWithoutNaN) {
    const DegenerateCase& c = GetParam();
    const BaumWelchOptions options;
    const BaumWelchFit fit = baum_welch(c.x, default_start(c.fitted_states), 0.1, 0.005, options);
    ASSERT_NE(fit.status, BaumWelchStatus::NoLikelihood);
    EXPECT_TRUE(std::isfinite(fit.log_likelihood));
    EXPECT_TRUE(std::isfinite(fit.sigma));
    EXPECT_GE(fit.sigma, options.min_sigma);
    EXPECT_EQ(fit.sigma_at_floor, c.width_at_floor);
    if (c.width_at_floor) EXPECT_EQ(fit.sigma, options.min_sigma);
    const int n = c.fitted_states;
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(std::isfinite(fit.means[std::size_t(i)])) << "level " << i + 1;
        double row = 0.0;
        for (int j = 0; j < n; ++j) {
            const double a = fit.transitions[std::size_t(i * n + j)];
            EXPECT_TRUE(std::isfinite(a)) << i + 1 << "->" << j + 1;
            // Raising entries to the floor must not break normalisation, so the sum of the same
            // row is checked after the loop.
            EXPECT_GE(a, options.min_transition) << i + 1 << "->" << j + 1;
            row += a;
        }
        EXPECT_NEAR(row, 1.0, 1e-12);
    }
    // One state explains the data: some level lies on it.
    double closest = 1.0;
    for (double m : fit.means) closest = std::min(closest, std::abs(m - 0.4));
    EXPECT_LT(closest, 0.01);
}

// Zero noise gives exactly 0.4 in every frame. A length of 1 also leaves no transition to count,
// so the transition rows have no data behind them.
std::vector<double> one_state(int frames, double noise) {
    std::mt19937_64 random(3);
    std::normal_distribution<double> gauss(0.4, noise);
    std::vector<double> x;
    for (int t = 0; t < frames; ++t) x.push_back(noise > 0 ? gauss(random) : 0.4);
    return x;
}

INSTANTIATE_TEST_SUITE_P(OneObviousState, BaumWelchDegenerate,
                         testing::Values(DegenerateCase{"noisy_two_states", one_state(2000, 0.03), 2, false},
                                         DegenerateCase{"noisy_three_states", one_state(2000, 0.03), 3, false},
                                         DegenerateCase{"constant_two_states", one_state(500, 0.0), 2, true},
                                         DegenerateCase{"single_point", one_state(1, 0.0), 2, true}),
                         [](const testing::TestParamInfo<DegenerateCase>& info) { return info.param.name; });

// A jump probability of 1.0 between two states leaves 1 - 1.0 = 0 for staying. An empty trace is
// refused with the same exception type.
TEST(BaumWelch, RefusesAStartWithoutRoomForStaying) {
    const std::vector<double> x{0.2, 0.3};
    EXPECT_THROW(baum_welch(x, std::vector<double>{0.2, 0.8}, 0.1, 1.0), std::invalid_argument);
    EXPECT_THROW(baum_welch(std::vector<double>{}, std::vector<double>{0.2, 0.8}, 0.1, 0.005), std::invalid_argument);
}
