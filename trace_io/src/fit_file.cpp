#include "trace_io/fit_file.h"

#include "trace_io/fit_input.h"

namespace trace_io {

engine::FitResult unreadable(const TraceFile& file) {
    engine::FitResult result;
    result.file = file.path;
    result.status = engine::FitStatus::EmptyTrace;
    result.messages.push_back(file.error + "; nothing fitted, no files written");
    return result;
}

std::vector<engine::FitResult> fit_trace_file(const std::string& path, const ReadOptions& options,
                                              const engine::FitSettings& settings,
                                              const std::function<bool()>& stop) {
    const TraceFile file = read_trace_file(path, options);
    if (!file.ok()) return {unreadable(file)};
    std::vector<engine::FitResult> results;
    for (std::size_t k = 0; k < file.traces.size(); ++k) {
        if (k > 0 && stop && stop()) break;  // a trace begun is finished, as one file's fit is
        const Trace& trace = file.traces[k];
        results.push_back(engine::analyze_trace(trace.id, fit_points(trace), false,
                                                trace_output_names(path, k, file.traces.size()), settings));
    }
    return results;
}

}  // namespace trace_io
