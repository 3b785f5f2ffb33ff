#include "kinetics_traces.h"

#include "engine/trace.h"

namespace cli {

KineticsTraceLoad read_kinetics_traces(const std::vector<std::string>& files) {
    KineticsTraceLoad load;
    std::vector<engine::TracePoint> points;
    for (const std::string& file : files) {
        const engine::TraceReadResult read = engine::read_trace(file, points);
        if (!read.opened) {
            load.errors.push_back(file + ": cannot open: " + read.open_error);
            continue;
        }
        if (read.truncated)
            load.warnings.push_back(file + ": only the first " + std::to_string(engine::kMaxTracePoints) +
                                    " points are used");
        kinetics::Trace trace{file, {}};
        trace.fret.reserve(points.size());
        for (const engine::TracePoint& p : points) trace.fret.push_back(p.ratio);
        load.traces.push_back(std::move(trace));
    }
    return load;
}

}  // namespace cli
