// The frame time of a kinetic fit as plain data, for the window that words it itself: which trace
// timed it, which disagreed, whether it was forced, and a time unit set by hand that reads a
// trace's column otherwise than its own step.
#include "prepare/frame_time.h"

#include <gtest/gtest.h>

namespace {

using Problem = prepare::FrameTimeChoice::Problem;

// A trace with a time column. column_dt is the column's own step, and 0 here stands for a trace
// that states none apart from dt.
prepare::TraceFrameTime timed(const std::string& id, double dt, double column_dt = 0.0) {
    return {id, dt, true, "time: rising by " + std::to_string(dt), column_dt};
}
prepare::TraceFrameTime untimed(const std::string& id) { return {id, 0.0, false, "no time column", 0.0}; }

// One call and all it should decide. given is the time set by the user, 0 for none; timed,
// disagreeing and unit_overrides are indices into traces, with -1 for no such trace, while untimed
// is a count.
struct Case {
    const char* name;
    std::vector<prepare::TraceFrameTime> traces;
    double given;
    bool force;
    double dt;
    Problem problem;
    int timed = -1;
    int disagreeing = -1;
    bool forced = false;
    std::size_t untimed = 0;
    int unit_overrides = -1;
};

class FrameTimeChoice : public ::testing::TestWithParam<Case> {};

// One body checks every field for every case, so a decision that also changes a field it should
// leave alone is caught.
TEST_P(FrameTimeChoice, SaysWhatItDecided) {
    const Case& c = GetParam();
    const prepare::FrameTimeChoice choice = prepare::choose_frame_time(c.traces, c.given, c.force);
    // Compared exactly: the chosen time is one of the input values handed on, not a computed one.
    // When there is a problem it stays 0.
    EXPECT_EQ(choice.dt, c.dt);
    EXPECT_EQ(choice.problem, c.problem);
    // Words and problem go together: there is an error text exactly when problem is not None.
    EXPECT_EQ(choice.error.empty(), c.problem == Problem::None) << choice.error;
    EXPECT_EQ(choice.timed, c.timed);
    EXPECT_EQ(choice.disagreeing, c.disagreeing);
    EXPECT_EQ(choice.forced, c.forced);
    EXPECT_EQ(choice.untimed, c.untimed);
    EXPECT_EQ(choice.unit_overrides, c.unit_overrides);
    // Index 0 is a real trace, so the test is for 0 or more. A unit set by hand must also be told
    // to the user, in the first warning.
    if (c.unit_overrides >= 0) {
        ASSERT_FALSE(choice.warnings.empty());
        EXPECT_NE(choice.warnings.front().find("set by hand"), std::string::npos) << choice.warnings.front();
    }
}

// A given 0.5 against a trace timed at 0.1 is refused unless forced, and then 0.5 is used and
// forced is set. In some_untimed the first trace has no time, so timed is 1, the index of the
// second. A dt of 0.0001 beside a column step of 0.1 counts as a unit set by hand; equal values do
// not. The names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameTimeChoice,
    ::testing::Values(
        Case{"from_the_traces", {timed("a", 0.1), timed("b", 0.1)}, 0.0, false, 0.1, Problem::None, 0},
        Case{"mixed", {timed("a", 0.1), timed("b", 0.05)}, 0.0, false, 0.0, Problem::Mixed, 0, 1},
        Case{"missing", {untimed("a")}, 0.0, false, 0.0, Problem::Missing, -1, -1, false, 1},
        Case{"given_without_times", {untimed("a")}, 0.2, false, 0.2, Problem::None, -1, -1, false, 1},
        Case{"given_disagrees", {timed("a", 0.1)}, 0.5, false, 0.0, Problem::Disagrees, 0},
        Case{"given_forced", {timed("a", 0.1)}, 0.5, true, 0.5, Problem::None, 0, -1, true},
        Case{"some_untimed", {untimed("a"), timed("b", 0.1)}, 0.0, false, 0.1, Problem::None, 1, -1, false, 1},
        Case{"unit_set_by_hand", {timed("a", 0.0001, 0.1)}, 0.0, false, 0.0001, Problem::None, 0, -1, false, 0, 0},
        Case{"unit_set_by_hand_agreeing", {timed("a", 0.1, 0.1)}, 0.0, false, 0.1, Problem::None, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
