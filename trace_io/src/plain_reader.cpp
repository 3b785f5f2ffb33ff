#include "plain_reader.h"

#include "decimal_number.h"
#include "engine/plain_text.h"
#include "engine/trace.h"

namespace trace_io::detail {

namespace {

void clear_points(Trace& trace) {
    trace.time.clear();
    trace.donor.clear();
    trace.acceptor.clear();
    trace.fret.clear();
    trace.lines.clear();
}

// Nearly every number of a trace file takes the exact quick path; the rest get the engine's own
// conversion, so both readers give the same doubles.
bool convert(std::string_view token, double& value) {
    return parse_decimal_exactly(token.data(), token.data() + token.size(), value) ||
           engine::parse_plain_number(token, value);
}

}  // namespace

std::string read_plain(std::string_view bytes, Trace& trace, bool lines) {
    clear_points(trace);
    trace.fret_only = false;
    double triple[3];
    int filled = 0;
    std::size_t first_line = 0;  // of the point being filled
    std::string fault = engine::read_plain_numbers(bytes, convert, [&](double value, std::size_t line) {
        if (filled == 0) first_line = line;
        triple[filled] = value;
        if (++filled < 3) return;
        filled = 0;
        trace.time.push_back(triple[0]);
        trace.donor.push_back(triple[1]);
        trace.acceptor.push_back(triple[2]);
        trace.fret.push_back(engine::fret_ratio(triple[1], triple[2]));
        if (lines) trace.lines.push_back(first_line);
    });
    if (!fault.empty()) clear_points(trace);
    return fault;
}

}  // namespace trace_io::detail
