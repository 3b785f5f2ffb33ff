#pragma once
// What the fit needs of a trace read from any layout: the engine's points, and the result files
// each trace of a file writes.

#include <cstddef>
#include <string>
#include <vector>

#include "engine/result_files.h"
#include "engine/trace.h"
#include "trace_io/trace_file.h"

namespace trace_io {

// Donor, acceptor and ratio per frame. A FRET-only trace E becomes donor 1 - E, acceptor E and
// ratio E with the fit's clamps, so its path file and its conversion say what the file said.
std::vector<engine::TracePoint> fit_points(const Trace& trace);

// The result files of trace `index` (from 0) of `count` read from file: the usual Xpath.dat,
// Xdwell.dat, Xreport.dat for a file of one trace, else X_tr<K>path.dat ... with K from 1,
// zero-padded to the width of count (X_tr01 ... X_tr12).
engine::ResultFileNames trace_output_names(const std::string& file, std::size_t index, std::size_t count);

}  // namespace trace_io
