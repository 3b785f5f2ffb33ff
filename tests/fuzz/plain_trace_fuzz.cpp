// Any bytes as a plain three-column file: the trace reader's fast path must give exactly the points
// of engine::read_trace without a point limit (same doubles and count), whatever the bytes are.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/trace.h"
#include "plain_reader.h"

namespace {
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    std::vector<engine::TracePoint> expected;
    engine::read_trace(in, expected, std::numeric_limits<std::size_t>::max());
    trace_io::Trace trace;
    trace_io::detail::read_plain(bytes, trace);
    if (trace.frames() != expected.size() || trace.donor.size() != expected.size() ||
        trace.acceptor.size() != expected.size())
        std::abort();
    for (std::size_t t = 0; t < expected.size(); ++t)
        if (!same(trace.donor[t], expected[t].donor) || !same(trace.acceptor[t], expected[t].acceptor) ||
            !same(trace.fret[t], expected[t].ratio))
            std::abort();
    return 0;
}
