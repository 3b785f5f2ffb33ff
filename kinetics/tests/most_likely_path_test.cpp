// The most likely path under the frame model and the dwells read from it.
#include <gtest/gtest.h>

#include <cmath>

#include "kinetics/most_likely_path.h"

namespace kinetics {
namespace {

Model two_states() {
    Model m;
    m.levels = {0.2, 0.8};
    m.sigma = 0.03;
    m.rates.resize(2, 2);
    m.rates << -1.0, 1.0, 2.0, -2.0;
    return m;
}

TEST(MostLikelyPath, ReadsAJumpInsideAFrameAsABlurredFrame) {
    // Frames: 3 low, one halfway (a jump in the middle of frame 3), 4 high, 2 low.
    const std::vector<double> x = {0.2, 0.21, 0.19, 0.5, 0.8, 0.79, 0.81, 0.8, 0.2, 0.2};
    const std::vector<int> path = most_likely_path(x.data(), static_cast<int>(x.size()), two_states(), 0.1, true);
    // Boundary states: the blurred frame 3 starts low and ends high; frame 7 ends low.
    const std::vector<int> expected = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(path, expected);
}

TEST(MostLikelyPath, PlainFramesFollowTheirStartState) {
    const std::vector<double> x = {0.2, 0.2, 0.8, 0.8};
    const std::vector<int> path = most_likely_path(x.data(), 4, two_states(), 0.1, false);
    EXPECT_EQ(path[0], 0);
    EXPECT_EQ(path[1], 0);
    EXPECT_EQ(path[2], 1);
    EXPECT_EQ(path[3], 1);
}

TEST(MostLikelyPath, CrossesUnobservedFramesOnTheTransitionMatrixAlone) {
    // Frames 3 and 4 look high (and one is not a number) but are marked unobserved: the path
    // stays low through them, the likelier course on A alone.
    const std::vector<double> x = {0.2, 0.21, 0.19, 0.8, std::nan(""), 0.2, 0.2, 0.8, 0.8};
    const std::vector<unsigned char> unobserved = {0, 0, 0, 1, 1, 0, 0, 0, 0};
    const std::vector<int> path = most_likely_path(x.data(), 9, two_states(), 0.1, true, unobserved.data());
    const std::vector<int> expected = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(path, expected);
}

TEST(Dwells, AJumpDuringAnUnobservedFrameEndsNoCountedDwell) {
    DwellTimes dwells;
    dwells.per_state.resize(2);
    // The jump into the run of 1 at boundary 2 happened in frame 1, which is unobserved: that run
    // is left out. The run of 0 that follows holds an unobserved frame 5 inside: it is kept.
    const std::vector<unsigned char> unobserved = {0, 1, 0, 0, 0, 1, 0, 0, 0};
    add_dwells({0, 0, 1, 1, 1, 0, 0, 0, 1, 1}, 0.1, dwells, unobserved.data());
    EXPECT_TRUE(dwells.per_state[1].empty());
    ASSERT_EQ(dwells.per_state[0].size(), 1u);
    EXPECT_NEAR(dwells.per_state[0][0], 0.3, 1e-12);
}

TEST(Dwells, RunsCutByTheTraceEndsAreLeftOut) {
    DwellTimes dwells;
    dwells.per_state.resize(3);
    add_dwells({0, 0, 1, 1, 1, 2, 0, 0, 1, 1}, 0.1, dwells);
    ASSERT_EQ(dwells.per_state[1].size(), 1u);
    EXPECT_NEAR(dwells.per_state[1][0], 0.3, 1e-12);
    ASSERT_EQ(dwells.per_state[2].size(), 1u);
    EXPECT_NEAR(dwells.per_state[2][0], 0.1, 1e-12);
    ASSERT_EQ(dwells.per_state[0].size(), 1u);  // the first run of 0 is cut
    EXPECT_NEAR(dwells.per_state[0][0], 0.2, 1e-12);
    DwellTimes none;
    none.per_state.resize(1);
    add_dwells({0, 0, 0}, 0.1, none);
    EXPECT_TRUE(none.per_state[0].empty());
}

}  // namespace
}  // namespace kinetics
