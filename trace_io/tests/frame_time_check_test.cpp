// The frame-time rule shared by `sorvan kinetics` and the window: steps within 1 % agree, the first
// disagreeing trace is named, a given frame time is compared with the first timed trace's step.
#include "trace_io/frame_time_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct CheckCase {
    std::string name;
    std::vector<double> steps;  // 0: no time of its own
    double given;
    int first_timed;
    int disagreeing;
    std::size_t untimed;
    bool given_disagrees;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class FrameTimeRule : public testing::TestWithParam<CheckCase> {};

TEST_P(FrameTimeRule, AgreesWithinOnePercent) {
    const CheckCase& c = GetParam();
    const trace_io::FrameTimeCheck check = trace_io::check_frame_times(c.steps, c.given);
    EXPECT_EQ(check.first_timed, c.first_timed);
    EXPECT_EQ(check.disagreeing, c.disagreeing);
    EXPECT_EQ(check.untimed, c.untimed);
    EXPECT_EQ(check.given_disagrees, c.given_disagrees);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameTimeRule,
    testing::Values(CheckCase{"no_trace_timed", {0.0, 0.0}, 0.1, -1, -1, 2, false},
                    CheckCase{"steps_agree_nothing_given", {0.1, 0.1005}, 0.0, 0, -1, 0, false},
                    // 0.2 s against 0.1 s: the 2x error the rule exists for.
                    CheckCase{"second_trace_twice_as_long", {0.1, 0.1, 0.2}, 0.0, 0, 2, 0, false},
                    CheckCase{"untimed_before_timed", {0.0, 0.01, 0.0}, 0.0, 1, -1, 2, false},
                    CheckCase{"given_within_one_percent", {0.1}, 0.1009, 0, -1, 0, false},
                    CheckCase{"given_just_over_one_percent", {0.1}, 0.1012, 0, -1, 0, true},
                    CheckCase{"given_ten_times_too_long", {0.01}, 0.1, 0, -1, 0, true},
                    CheckCase{"given_ignored_without_timed_traces", {0.0}, 5.0, -1, -1, 1, false}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

}  // namespace
