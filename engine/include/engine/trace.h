#pragma once
// A trace file: plain text, numbers taken three at a time (time, donor, acceptor), by the rules of
// engine/plain_text.h.

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace engine {

// The classic fit uses at most this many points of a trace; the idealisation needs one path
// position more. Other readers of the same files (the global model, conversion, Baum-Welch) take
// every point.
inline constexpr int kMaxTracePoints = 49999;

struct TracePoint {
    double donor = 0.0;     // second number of the point's triple
    double acceptor = 0.0;  // third number of the triple
    double ratio = 0.0;     // FRET ratio, always within -2.5 .. 1.8
    double time = 0.0;      // first number of the triple, as the file gives it (seconds)
    // A frame of a blink inside the part fitted: the state goes on through it, but its value is
    // not fitted (its emission is the same for every state). Files never set it; a selection does.
    bool unobserved = false;
};

// acceptor / (donor + acceptor), 0 when the sum is 0; below -2.5 becomes 0, above 1.8 becomes 1.
// The two clamps are deliberately not symmetric: stored reports were made with them.
double fret_ratio(double donor, double acceptor);
// The two clamps alone, for a FRET value given by a file instead of computed from intensities.
double clamp_ratio(double ratio);

struct TraceReadResult {
    int num_points = 0;       // points stored in the trace
    bool truncated = false;   // the file held at least one complete point beyond the limit
    bool opened = true;       // false when the file could not be opened
    std::string open_error;   // why it could not be opened
    std::string fault;        // the text breaks the plain layout ("line 12, column 2: ..."): no points
};

// Replaces trace with the points of the stream (or file), at most max_points of them; the whole
// text is read and checked all the same. Never throws for bad content: it gives a fault and no
// points. Zero points without a fault (no number at all) is a valid outcome.
TraceReadResult read_trace(std::istream& in, std::vector<TracePoint>& trace, std::size_t max_points = kMaxTracePoints);
TraceReadResult read_trace(const std::string& file, std::vector<TracePoint>& trace,
                           std::size_t max_points = kMaxTracePoints);

}  // namespace engine
