#pragma once
// Fits every trace of one file, one after the other, and writes each trace's result files beside
// the file (see trace_output_names). For a window's batch, where one worker takes one file.

#include <functional>
#include <string>
#include <vector>

#include "engine/fit_driver.h"
#include "trace_io/trace_file.h"

namespace trace_io {

// One result per trace, in file order, each with what the reader found about its times (unit, how
// it was decided, the frame time) and, for a file read as one trace whose first column repeats
// whole numbers, a note that it may be many molecules stacked as [id donor acceptor]; a file that cannot be read gives one failed result whose
// message names the file and the problem. stop, when given, is asked before each trace after the
// first; once it says true the remaining traces are not fitted (and not in the returned list).
// each_trace, when given, sees every trace that is fitted, just before its fit (a window curates
// it there, on the same worker, while the intensities are at hand).
// part_of, when given, says which frames of each trace are fitted (after each_trace has seen it):
// its part first..last, point 0 of the results being frame first, with the frames of its blinks
// unobserved, or none (the trace is not fitted, writes nothing, and its result says why).
struct FramePart {
    bool fitted = true;
    int first = 0, last = -1;  // last < first: every frame
    std::string why_not;       // when not fitted
    std::vector<std::pair<int, int>> blinks{};  // frames (both ends included) fitted as unobserved
};
std::vector<engine::FitResult> fit_trace_file(const std::string& path, const ReadOptions& options,
                                              const engine::FitSettings& settings,
                                              const std::function<bool()>& stop = {},
                                              const std::function<void(const Trace&)>& each_trace = {},
                                              const std::function<FramePart(const Trace&)>& part_of = {});

// The note for a trace read as one molecule (as `read_as`) whose time column repeats whole-number
// ids; empty when it does not.
std::string repeated_ids_note(const Trace& trace, Format read_as);

// The failed result of a file that could not be read: EmptyTrace, one message.
engine::FitResult unreadable(const TraceFile& file);

}  // namespace trace_io
