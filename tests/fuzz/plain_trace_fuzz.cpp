// Any bytes as a plain three-column file: the trace reader, with its own quick conversion, must give
// what engine::read_trace gives without a point limit (the same fault, or the same doubles and
// count), whatever the bytes are.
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
    const engine::TraceReadResult read = engine::read_trace(in, expected, std::numeric_limits<std::size_t>::max());
    trace_io::Trace trace;
    if (trace_io::detail::read_plain(bytes, trace) != read.fault) std::abort();
    if (trace.frames() != expected.size() || trace.donor.size() != expected.size() ||
        trace.acceptor.size() != expected.size())
        std::abort();
    for (std::size_t t = 0; t < expected.size(); ++t)
        if (!same(trace.donor[t], expected[t].donor) || !same(trace.acceptor[t], expected[t].acceptor) ||
            !same(trace.fret[t], expected[t].ratio))
            std::abort();
    return 0;
}
