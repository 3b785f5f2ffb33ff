/*
 * Loads traces in input order into parallel vectors: traces, files, frame_times and intensities
 * grow by one entry together, so one index means the same trace in each. A failed file adds only
 * its error, and reading goes on.
 */
#include "kinetics_traces.h"

namespace cli {

KineticsTraceLoad read_kinetics_traces(const std::vector<std::string>& files, const trace_io::ReadOptions& options) {
    KineticsTraceLoad load;
    for (const std::string& file : files) {
        trace_io::TraceFile read = trace_io::read_trace_file(file, options);
        if (!read.ok()) {
            load.errors.push_back(read.error);
            continue;
        }
        for (trace_io::Trace& trace : read.traces) {
            load.files.push_back(file);
            // Copies the id, because the last push_back moves it away.
            load.frame_times.push_back({trace.id, trace.dt, trace.dt_from_time, trace.time_note});
            load.intensities.push_back(
                {std::move(trace.donor), std::move(trace.acceptor), std::move(trace.acceptor_direct)});
            load.traces.push_back({std::move(trace.id), std::move(trace.fret), {}});
        }
    }
    return load;
}

}  // namespace cli
