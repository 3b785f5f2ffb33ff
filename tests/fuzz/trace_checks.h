#pragma once
// What every trace read from any bytes must satisfy: series of one length, finite numbers, ids.
#include <cmath>
#include <cstdlib>

#include "trace_io/trace_file.h"

inline void check_trace_file(const trace_io::TraceFile& file) {
    if (file.ok() == file.traces.empty()) std::abort();  // an error and no traces, or traces and no error
    if (!file.ok() && file.error.rfind(file.path + ": ", 0) != 0) std::abort();
    for (const trace_io::Trace& t : file.traces) {
        if (t.id.rfind(file.path, 0) != 0) std::abort();
        if (!t.fret_only && (t.donor.size() != t.frames() || t.acceptor.size() != t.frames())) std::abort();
        if (!t.time.empty() && t.time.size() != t.frames()) std::abort();
        for (std::size_t f = 0; f < t.frames(); ++f) {
            if (!std::isfinite(t.fret[f])) std::abort();
            if (!t.fret_only && (t.fret[f] < -2.5 || t.fret[f] > 1.8)) std::abort();
        }
    }
}
