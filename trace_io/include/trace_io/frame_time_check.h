#pragma once
// The frame time of a kinetic fit against the traces' own time steps. Rates are per second only
// through the frame time, so a remembered or mistyped value gives rates off by the same factor
// without a word. The command line and the window apply this one rule and word the outcome for
// their own controls: the traces' steps must agree with each other, and a given frame time with
// theirs, within 1 %.
#include <cstddef>
#include <vector>

namespace trace_io {

// The tolerance of the rule, as a fraction of the reference frame time.
inline constexpr double kFrameTimeAgreement = 0.01;

// value agrees with reference when they differ by at most 1 % of reference.
bool frame_times_agree(double value, double reference);

struct FrameTimeCheck {
    int first_timed = -1;          // the first trace with a time step of its own; -1: none has one
    int disagreeing = -1;          // the first later trace whose step disagrees with first_timed's; -1: none
    std::size_t untimed = 0;       // traces without a step of their own (all of them when none disagrees)
    bool given_disagrees = false;  // a given frame time disagrees with first_timed's step
};

// steps: per trace, seconds per frame from its own time column; 0 (or anything not above 0) when it
// has none. given: the frame time the user gave; 0 (or less) when none. Stops at the first
// disagreeing trace.
FrameTimeCheck check_frame_times(const std::vector<double>& steps, double given);

}  // namespace trace_io
