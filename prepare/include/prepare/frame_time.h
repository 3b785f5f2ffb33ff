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
    double column_dt = 0.0;  // the frame time the column gives by itself when a time unit set by hand
                             // says otherwise (trace_io::Trace::column_dt); 0: none
};

struct FrameTimeChoice {
    double dt = 0.0;                    // the frame time to fit with; 0 when error is set
    std::string source;                 // where it came from, for the reports
    std::string error;                  // a refusal naming both values; empty when dt is usable
    std::vector<std::string> warnings;  // assumptions the user should know about

    // The same decision as plain data, for a caller that words it itself (the window).
    enum class Problem { None, Mixed, Missing, Disagrees };
    Problem problem = Problem::None;
    int timed = -1;             // the first trace with a time of its own (-1: none)
    int disagreeing = -1;       // Mixed: a trace whose time step differs from the first's
    bool from_traces = false;   // dt is the traces' own step
    bool forced = false;        // dt was given and forced over the traces' step
    std::size_t untimed = 0;    // traces without a time of their own, taken to share dt
    // A trace whose time unit was set by hand so that its column reads otherwise (-1: none): dt
    // differs from the column's own frame time by more than rounding.
    int unit_overrides = -1;
};

// given: --dt (0: not given). Frame times agree when they differ by at most 1 %.
FrameTimeChoice choose_frame_time(const std::vector<TraceFrameTime>& traces, double given, bool force);

}  // namespace prepare
