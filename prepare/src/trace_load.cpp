/*
 * Reads the trace files into parallel lists, where entry k of traces, files, frame_times and
 * intensities is about the same trace, and collects failures without stopping at them.
 */
#include "prepare/trace_load.h"

namespace prepare {

TraceLoad read_traces(const std::vector<std::string>& files, const trace_io::ReadOptions& options) {
    TraceLoad load;
    for (const std::string& file : files) {
        trace_io::TraceFile read = trace_io::read_trace_file(file, options);
        if (!read.ok()) {
            // errors and failed_files grow together, so entry i of one explains entry i of the
            // other.
            load.errors.push_back(read.error);
            load.failed_files.push_back(file);
            continue;
        }
        for (trace_io::Trace& trace : read.traces) {
            load.files.push_back(file);
            // The id is copied here and moved only in the last push_back, so this line has to stay
            // ahead of that one.
            load.frame_times.push_back({trace.id, trace.dt, trace.dt_from_time, trace.time_note, trace.column_dt});
            load.intensities.push_back(
                {std::move(trace.donor), std::move(trace.acceptor), std::move(trace.acceptor_direct)});
            load.traces.push_back({std::move(trace.id), std::move(trace.fret), {}, {}});
        }
    }
    return load;
}

}  // namespace prepare
