#pragma once
// The frame time of a kinetic fit. Rates are per second only through it, so a remembered or mistyped
// value gives rates off by the same factor without a word: when the traces carry times, their step
// is the frame time, and a --dt that disagrees with it is refused unless forced.
#include <string>
#include <vector>

namespace prepare {

struct TraceFrameTime {
    std::string id;
    double dt = 0.0;         // seconds per frame; 0 unknown
    bool from_file = false;  // dt is the step of the trace's own time column
    std::string note;        // how the reader decided what the times are
};

struct FrameTimeChoice {
    double dt = 0.0;                    // the frame time to fit with; 0 when error is set
    std::string source;                 // where it came from, for the reports
    std::string error;                  // a refusal naming both values; empty when dt is usable
    std::vector<std::string> warnings;  // assumptions the user should know about
};

// given: --dt (0: not given). Frame times agree when they differ by at most 1 %.
FrameTimeChoice choose_frame_time(const std::vector<TraceFrameTime>& traces, double given, bool force);

}  // namespace prepare
