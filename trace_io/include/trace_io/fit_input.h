#pragma once
// What the fit needs of a trace read from any layout: the engine's points, and the result files
// each trace of a file writes.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/result_files.h"
#include "engine/trace.h"
#include "trace_io/trace_file.h"

namespace trace_io {

// Donor, acceptor and ratio per frame. A FRET-only trace E becomes donor 1 - E, acceptor E and
// ratio E with the fit's clamps, so its path file and its conversion say what the file said.
std::vector<engine::TracePoint> fit_points(const Trace& trace);

// The points of frames first..last (last < first: every frame), point 0 being frame first; the
// frames of blinks (spans of frames, both ends included) marked unobserved.
std::vector<engine::TracePoint> part_points(const Trace& trace, int first, int last,
                                            const std::vector<std::pair<int, int>>& blinks = {});

// The result files of trace `index` (from 0) of `count` read from file: the usual Xpath.dat,
// Xdwell.dat, Xreport.dat for a file of one trace, else X_tr<K>path.dat ... with K from 1,
// zero-padded to the width of count (X_tr01 ... X_tr12).
engine::ResultFileNames trace_output_names(const std::string& file, std::size_t index, std::size_t count);

// Result names are cut from an input's name at its extension, so two inputs that differ only there
// (l1.traces and l1.hdf5, t1.dat and t1.txt) would write the same files, one over the other. For
// every file, the first file before it whose results it would overwrite; empty when none. The
// same file named twice is not a clash.
std::vector<std::string> result_name_clashes(const std::vector<std::string>& files);

// "<file>: its result files (<stem>path.dat, ...) would replace those of <other>; rename one of them"
std::string result_name_clash_message(const std::string& file, const std::string& other);

}  // namespace trace_io
