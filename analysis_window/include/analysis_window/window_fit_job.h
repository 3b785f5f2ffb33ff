#pragma once
// How the window's batch fits one file: every trace of it, read with the layout and time unit the
// window gives, as trace_io::fit_trace_file does, keeping with each result what the reader found
// about its times (unit, how it was decided, the frame time) so that the graph and the kinetics
// panel say what they assume. A file that looks like one trace of three columns but whose first
// column repeats its whole numbers may be many molecules stacked as [id donor acceptor]: its
// result carries a note that says so.

#include "engine/fit_driver.h"
#include "trace_io/trace_file.h"

#include <functional>
#include <string>
#include <vector>

namespace analysis_window {

std::vector<engine::FitResult> fit_file_for_window(const std::string& path, const trace_io::ReadOptions& options,
                                                   const engine::FitSettings& settings,
                                                   const std::function<bool()>& stop);

// The note for a trace read as one molecule whose time column repeats whole-number ids; empty
// when it does not.
std::string repeated_ids_note(const trace_io::Trace& trace, trace_io::Format read_as);

}  // namespace analysis_window
