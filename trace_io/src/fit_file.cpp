/*
 * Reads a trace file and fits its traces one after the other, giving one result per trace in file
 * order. A file that cannot be read gives a single result that carries the reader's error. For
 * each trace the caller may first look at it, then choose the frames to fit or refuse it; the
 * reader's findings about time are added after the fit.
 */
#include "trace_io/fit_file.h"

#include <algorithm>
#include <cmath>

#include "trace_io/fit_input.h"

namespace trace_io {

std::string repeated_ids_note(const Trace& trace, Format read_as) {
    // Only a layout that took the file for one molecule can have read a stack of them.
    if (read_as != Format::Plain && read_as != Format::Columns) return {};
    const std::vector<double>& first = trace.time;
    int repeats = 0;
    for (std::size_t t = 0; t < first.size(); ++t) {
        // One value that is not whole, NaN included, rules out ids, so a time column in steps of
        // 0.1 ends the scan early. Ids 1 1 1 2 2 give 3 repeats.
        if (first[t] != std::floor(first[t])) return {};
        if (t > 0 && first[t] == first[t - 1]) ++repeats;
    }
    if (repeats == 0) return {};
    return trace.id + ": read as one trace of " + std::to_string(trace.frames()) +
           " frames, but its first column repeats whole numbers (" + std::to_string(repeats) +
           " rows repeat the one above): it may be many molecules stacked as [id donor acceptor]; "
           "pick the layout \"stacked\" to read them as such";
}

engine::FitResult unreadable(const TraceFile& file) {
    engine::FitResult result;
    result.file = file.path;
    result.status = engine::FitStatus::EmptyTrace;
    result.messages.push_back(file.error + "; nothing fitted, no files written");
    return result;
}

std::vector<engine::FitResult> fit_trace_file(const std::string& path, const ReadOptions& options,
                                              const engine::FitSettings& settings,
                                              const std::function<bool()>& stop,
                                              const std::function<void(const Trace&)>& each_trace,
                                              const std::function<FramePart(const Trace&)>& part_of) {
    const TraceFile file = read_trace_file(path, options);
    if (!file.ok()) return {unreadable(file)};
    std::vector<engine::FitResult> results;
    for (std::size_t k = 0; k < file.traces.size(); ++k) {
        // The stop request is not asked before the first trace, so a readable file with traces
        // gives at least one result; those already finished are kept.
        if (k > 0 && stop && stop()) break;  // a trace begun is finished, as one file's fit is
        const Trace& trace = file.traces[k];
        if (each_trace) each_trace(trace);
        const FramePart part = part_of ? part_of(trace) : FramePart{};
        std::vector<engine::TracePoint> points;
        if (part.fitted) points = part_points(trace, part.first, part.last, part.blinks);
        engine::FitResult result;
        if (part.fitted) {
            // The names use the trace's place in the whole file, so refusing an earlier trace does
            // not renumber the later ones.
            result = engine::analyze_trace(trace.id, std::move(points), false,
                                           trace_output_names(path, k, file.traces.size()), settings);
        } else {
            // A refused trace still gets a result, which keeps results[k] in step with
            // file.traces[k].
            result.file = trace.id;
            result.status = engine::FitStatus::EmptyTrace;
            result.messages.push_back(trace.id + ": not fitted: " + part.why_not);
        }
        // What the reader found about the times, so that a graph or a kinetics fit says what it assumes.
        if (trace.time_unit != TimeUnit::Unknown) result.time_unit = time_unit_name(trace.time_unit);
        result.time_note = trace.time_note;
        // Only a step from the file's own time column is passed on; a dt that came from the
        // options leaves this at 0.
        result.frame_time = trace.dt_from_time ? trace.dt : 0.0;
        if (const std::string note = repeated_ids_note(trace, file.format); !note.empty())
            result.messages.push_back(note);
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace trace_io
