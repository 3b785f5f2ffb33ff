// Any bytes as a trace file: reading must end, store at most the point limit, and keep every ratio
// finite and inside the clamped range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<engine::TracePoint> trace;
    const engine::TraceReadResult result = engine::read_trace(in, trace);
    if (result.num_points < 0 || result.num_points > engine::kMaxTracePoints) std::abort();
    if (static_cast<std::size_t>(result.num_points) > trace.size()) std::abort();
    for (int t = 0; t < result.num_points; ++t) {
        const double r = trace[static_cast<std::size_t>(t)].ratio;
        if (!std::isfinite(r) || r < -2.5 || r > 1.8) std::abort();
    }
    return 0;
}
