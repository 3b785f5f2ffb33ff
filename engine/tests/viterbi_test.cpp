/*
 * Checks `viterbi` on hand-made traces small enough to work out by hand, looking at both the score
 * and the state path it writes into the caller's vector. Most cases go through `run`, which builds
 * the points, pre-fills the path with a marker, and calls the decoder with a fresh workspace, so
 * nothing carries over between cases. A table of unusable inputs checks the fixed penalty scores
 * and that the marker survives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/viterbi.h"

using namespace engine;

namespace {

// Only the third member of each point carries data; the other two stay 0.
std::vector<TracePoint> ratios(const std::vector<double>& values) {
    std::vector<TracePoint> points;
    for (double r : values) points.push_back({0.0, 0.0, r});
    return points;
}

// Rows are the state left, columns the state entered. The `{}` zeroes every entry beyond the 2x2
// corner.
TransitionMatrix two_state(double stay0, double leave0, double leave1, double stay1) {
    TransitionMatrix a{};
    a[0][0] = stay0;
    a[0][1] = leave0;
    a[1][0] = leave1;
    a[1][1] = stay1;
    return a;
}

struct Idealised {
    double score;
    std::vector<int> path;
};

// The path must have its full length before the call, since `viterbi` fills it in place. 7 is not
// a state in the two-state runs, so an untouched entry cannot pass for a decoded one.
Idealised run(const std::vector<double>& values, const TransitionMatrix& a, std::vector<double> means, double sigma,
        int num_states = 2) {
    const std::vector<TracePoint> points = ratios(values);
    std::vector<int> path(values.size(), 7);  // 7 marks "untouched"
    ViterbiWorkspace work;
    const double score = viterbi(path, points, a, means.data(), sigma, num_states, work);
    return {score, path};
}

const TransitionMatrix kSticky = two_state(0.99, 0.01, 0.01, 0.99);

TEST(Viterbi, TwoPointsSwitchState) {
    const Idealised r = run({0.2, 0.8}, kSticky, {0.2, 0.8}, 0.1);
    EXPECT_EQ(r.path, (std::vector<int>{0, 1}));
    // log(1/2) + log(3.9894228 * 0.01) + log(g(0.8 | 0.8) * 0.99): the emission of the source only.
    EXPECT_NEAR(r.score, -2.5411, 1e-4);
    EXPECT_NEAR(r.score, std::log(0.5) + std::log(3.9894228 * 0.01) + std::log(3.9894228 * 0.99), 1e-12);
}

// Densities may exceed 1, so a log score may exceed 0: ln 0.5 + 4 ln 3.98942 - 0.01 + 3 ln 0.99 +
// ln 0.01 = 0.196.
TEST(Viterbi, ScoreCanBePositive) {
    const Idealised r = run({0.2, 0.21, 0.79, 0.8}, kSticky, {0.2, 0.8}, 0.1);
    EXPECT_EQ(r.path, (std::vector<int>{0, 0, 1, 1}));
    EXPECT_NEAR(r.score, 0.19612, 1e-5);
}

// 0.5 lies one sigma from both means and all transitions are equal, so only the tie rule decides.
TEST(Viterbi, TieGoesToLowerIndex) {
    const Idealised r = run({0.5}, two_state(0.5, 0.5, 0.5, 0.5), {0.4, 0.6}, 0.1);
    EXPECT_EQ(r.path, (std::vector<int>{0}));
    EXPECT_NEAR(r.score, -0.50265, 1e-5);
}

// With no points there is neither emission nor transition, leaving the uniform start, log(1/3).
TEST(Viterbi, ZeroPointsScoreUniformStart) {
    std::vector<int> path{7};
    ViterbiWorkspace work;
    const double means[] = {0.1, 0.5, 0.9};
    TransitionMatrix a{};
    for (int i = 0; i < 3; ++i) a[i][i] = 1.0;
    EXPECT_DOUBLE_EQ(viterbi(path, {}, a, means, 0.1, 3, work), std::log(1.0 / 3.0));
    EXPECT_EQ(path[0], 7);
}

struct PenaltyCase {
    const char* name;
    TransitionMatrix a;
    double sigma;
    std::vector<double> values;
    double score;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of raw bytes.
void PrintTo(const PenaltyCase& c, std::ostream* os) { *os << c.name; }

class ViterbiPenalty : public testing::TestWithParam<PenaltyCase> {};

TEST_P(ViterbiPenalty, LeavesPathUntouched) {
    const PenaltyCase& c = GetParam();
    const Idealised r = run(c.values, c.a, {0.2, 0.8}, c.sigma);
    // Exact comparison works because the penalties are fixed constants, not sums.
    EXPECT_EQ(r.score, c.score);
    EXPECT_EQ(r.path, std::vector<int>(c.values.size(), 7));
}

// A negative transition gives -1e10, even without points; an unusable width or the lack of any
// path gives -1e100. The matrix rows still sum to 1, so the sign alone triggers the penalty.
INSTANTIATE_TEST_SUITE_P(
    Table, ViterbiPenalty,
    testing::Values(PenaltyCase{"negative_entry", two_state(0.999, 0.001, -0.001, 1.001), 0.1, {0.2, 0.8}, -1e10},
                    PenaltyCase{"negative_entry_without_points", two_state(1.001, -0.001, 0.0, 1.0), 0.1, {}, -1e10},
                    PenaltyCase{"zero_width", kSticky, 0.0, {0.2, 0.8}, -1e100},
                    PenaltyCase{"negative_width", kSticky, -0.1, {0.2, 0.8}, -1e100},
                    PenaltyCase{"nan_width", kSticky, NAN, {0.2}, -1e100},
                    // exp of the exponent underflows to 0 for both states: no candidate is taken
                    PenaltyCase{"every_density_underflows", kSticky, 0.01, {0.2, -2.5, 0.8}, -1e100},
                    // state 0 cannot be left and its density at 0.8 underflows to 0 (exp(-1800)):
                    // the only route would need that density, so there is no path at all
                    PenaltyCase{"density_underflows_on_only_route", two_state(1.0, 0.0, 0.5, 0.5), 0.01,
                                {0.2, 0.8}, -1e100},
                    // a width whose density scale overflows gives no usable path either
                    PenaltyCase{"subnormal_width", kSticky, 1e-310, {0.2, 0.8}, -1e100}),
    [](const testing::TestParamInfo<PenaltyCase>& info) { return std::string(info.param.name); });

// Ending in state 1 would mean being there from the start, costing 18 in log density at each of
// four points, against 18 once for staying in state 0.
TEST(Viterbi, ZeroTransitionIsNeverTaken) {
    // Once in state 0 the path cannot leave it, however well state 1 fits the last point.
    const Idealised r = run({0.2, 0.2, 0.2, 0.2, 0.8}, two_state(1.0, 0.0, 0.5, 0.5), {0.2, 0.8}, 0.1);
    EXPECT_EQ(r.path, (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST(Viterbi, TenStatesAndLongestTrace) {
    std::vector<double> values(kMaxTracePoints);
    for (std::size_t t = 0; t < values.size(); ++t) values[t] = 0.05 + 0.1 * static_cast<double>((t / 100) % 10);
    TransitionMatrix a{};
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) a[i][j] = i == j ? 1.0 - 9 * 0.001 : 0.001;
    std::vector<double> means(10);
    for (int i = 0; i < 10; ++i) means[static_cast<std::size_t>(i)] = 0.05 + 0.1 * i;
    const Idealised r = run(values, a, means, 0.05, 10);
    ASSERT_GT(r.score, -1e100);
    // Stepping by 997 moves back 3 places in the 1000-point cycle, so samples land at varying
    // offsets: t = 997 is in state 9, near the end of its run.
    for (std::size_t t = 0; t < values.size(); t += 997) EXPECT_EQ(r.path[t], static_cast<int>((t / 100) % 10)) << t;
}

}  // namespace
