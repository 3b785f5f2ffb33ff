// Any bytes as a binary .traces file: the reader must never read past the end nor allocate for
// sizes the bytes do not hold, and must refuse with a byte offset or give consistent traces.
#include <cstdint>
#include <string>

#include "trace_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trace_io::ReadOptions options;
    options.format = trace_io::Format::Traces;
    // A copy of exactly the input's size, so that AddressSanitizer sees a read one byte too far.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    check_trace_file(trace_io::read_trace_bytes(bytes, "fuzz.traces", options));
    return 0;
}
