// Any bytes as a text trace file, read in each text layout (the first byte picks one, and whether
// columns are named): the reader must end, refuse with a message naming the file, or give traces
// whose series agree in length and hold finite ratios.
#include <cstdint>
#include <string>

#include "trace_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    trace_io::ReadOptions options;
    const trace_io::Format formats[] = {trace_io::Format::Auto, trace_io::Format::Columns, trace_io::Format::Pairs,
                                        trace_io::Format::Stacked};
    options.format = formats[data[0] % 4];
    if (data[0] & 0x10) options.donor_col = "2", options.acceptor_col = "d";
    if (data[0] & 0x20) options.fret_col = "E";
    if (data[0] & 0x40) options.time_col = "1";
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    check_trace_file(trace_io::read_trace_bytes(bytes, "fuzz.txt", options));
    return 0;
}
