/*
 * Reads one picked file, fits each trace in it with the same settings and returns the results in
 * file order. A file that cannot be read yields a single result built from the read failure, so
 * the caller gets a list either way. A stop request between traces cuts the list short but keeps
 * what was already fitted.
 */
#include "analysis_window/window_fit_job.h"

#include "trace_io/fit_file.h"
#include "trace_io/fit_input.h"

#include <cmath>

namespace analysis_window {

// Returns an empty string unless every value in the first column is whole and at least one equals
// the value above it. The column 1 1 1 2 2 counts three repeats; a single 0.5 anywhere ends the
// check, and an empty trace has no repeats.
std::string repeated_ids_note(const trace_io::Trace& trace, trace_io::Format read_as) {
    // Only a layout that took the file for one molecule can have read a stack of them.
    if (read_as != trace_io::Format::Plain && read_as != trace_io::Format::Columns) return {};
    const std::vector<double>& first = trace.time;
    int repeats = 0;
    for (std::size_t t = 0; t < first.size(); ++t) {
        if (first[t] != std::floor(first[t])) return {};
        if (t > 0 && first[t] == first[t - 1]) ++repeats;
    }
    if (repeats == 0) return {};
    return trace.id + ": read as one trace of " + std::to_string(trace.frames()) +
           " frames, but its first column repeats whole numbers (" + std::to_string(repeats) +
           " rows repeat the one above): it may be many molecules stacked as [id donor acceptor]; "
           "pick the layout \"stacked\" to read them as such";
}

std::vector<engine::FitResult> fit_file_for_window(const std::string& path, const trace_io::ReadOptions& options,
                                                   const engine::FitSettings& settings,
                                                   const std::function<bool()>& stop) {
    const trace_io::TraceFile file = trace_io::read_trace_file(path, options);
    if (!file.ok()) return {trace_io::unreadable(file)};
    std::vector<engine::FitResult> results;
    for (std::size_t k = 0; k < file.traces.size(); ++k) {
        // stop may be an empty function, so it is tested before it is called. With k > 0 the first
        // trace is fitted even if a stop is already pending.
        if (k > 0 && stop && stop()) break;  // a trace begun is finished, as one file's fit is
        const trace_io::Trace& trace = file.traces[k];
        engine::FitResult result =
            engine::analyze_trace(trace.id, trace_io::fit_points(trace), false,
                                  trace_io::trace_output_names(path, k, file.traces.size()), settings);
        if (trace.time_unit != trace_io::TimeUnit::Unknown) result.time_unit = trace_io::time_unit_name(trace.time_unit);
        result.time_note = trace.time_note;
        result.frame_time = trace.dt_from_time ? trace.dt : 0.0;
        if (const std::string note = repeated_ids_note(trace, file.format); !note.empty())
            result.messages.push_back(note);
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace analysis_window
