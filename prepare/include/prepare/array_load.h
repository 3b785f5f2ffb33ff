#pragma once
// Traces that come as arrays instead of files (a notebook's own extraction, a simulation in
// memory): made into the same TraceLoad the files give, FRET computed as the reader computes it,
// so that everything after the reading is the same.
#include <string>
#include <vector>

#include "prepare/trace_load.h"

namespace prepare {

struct ArrayTrace {
    std::string id;    // the trace's name in messages and reports
    std::string file;  // the file it was read from, where it was (a selection.tsv beside it is used); else empty
    // Intensities per frame (donor and acceptor of one length, acceptor_direct empty or of that
    // length too), or, without them, the FRET value of each frame.
    std::vector<double> donor, acceptor, acceptor_direct, fret;
    double dt = 0.0;            // seconds per frame; 0: unknown
    bool dt_from_file = false;  // dt is the step of the trace's own time column
    std::string time_note;      // how the reader decided what the times are
};

// The load of these traces, or, in `error`, what is wrong with the first trace that cannot be one
// (named by its id): channels of different lengths, or no values at all.
TraceLoad load_from_arrays(std::vector<ArrayTrace> traces, std::string& error);

}  // namespace prepare
