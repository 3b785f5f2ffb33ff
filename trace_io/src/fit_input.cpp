#include "trace_io/fit_input.h"

namespace trace_io {

std::vector<engine::TracePoint> fit_points(const Trace& trace) {
    std::vector<engine::TracePoint> points(trace.frames());
    for (std::size_t t = 0; t < points.size(); ++t) {
        if (trace.fret_only)
            points[t] = {1.0 - trace.fret[t], trace.fret[t], engine::clamp_ratio(trace.fret[t])};
        else
            points[t] = {trace.donor[t], trace.acceptor[t], trace.fret[t]};
        if (t < trace.time.size()) points[t].time = trace.time[t];
    }
    return points;
}

engine::ResultFileNames trace_output_names(const std::string& file, std::size_t index, std::size_t count) {
    engine::ResultFileNames names = engine::output_names(file);
    if (count <= 1) return names;
    const std::string stem = names.path_file.substr(0, names.path_file.size() - std::string("path.dat").size());
    std::string number = std::to_string(index + 1);
    number.insert(0, std::to_string(count).size() - std::min(number.size(), std::to_string(count).size()), '0');
    const std::string trace_stem = stem + "_tr" + number;
    return {trace_stem + "path.dat", trace_stem + "dwell.dat", trace_stem + "report.dat"};
}

}  // namespace trace_io
