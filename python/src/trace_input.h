#pragma once
// Traces as the Python layer hands them over: file paths, or dicts of arrays (a trace object of
// the package or the user's own {"donor": ..., "acceptor": ...}), made into the load the command
// reads from files. Errors are raised as the command words them: OSError for a file that cannot be
// read, ValueError for values that cannot be a trace.
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "prepare/trace_load.h"
#include "trace_io/trace_file.h"

namespace sorvan_python {

// The reader's options from the Python keywords: layout ("auto", "plain", ...), time ("s", "ms",
// "frame" or None) and the columns {"time": ..., "donor": ..., "acceptor": ..., "fret": ...}.
trace_io::ReadOptions read_options(const std::string& layout, const pybind11::object& time,
                                   const pybind11::dict& columns, double dt);

// Raises for the first file the load could not read (OSError when it cannot be opened, ValueError
// for content the reader refused), naming how many others failed too.
void raise_read_errors(const prepare::TraceLoad& load);

// Every trace: a list of str paths, or a list of dicts with "name" and "donor"/"acceptor" (and
// "acceptor_direct") or "fret", optionally "file", "dt", "dt_from_file", "time_note".
prepare::TraceLoad load_traces(const pybind11::list& traces, const trace_io::ReadOptions& read, bool& from_files,
                               std::vector<std::string>& files);

}  // namespace sorvan_python
