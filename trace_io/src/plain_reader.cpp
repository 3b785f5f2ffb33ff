#include "plain_reader.h"

#include <charconv>
#include <istream>
#include <limits>
#include <streambuf>
#include <vector>

#include "decimal_number.h"
#include "engine/trace.h"

namespace trace_io::detail {

namespace {

// The characters the stream's extraction skips between numbers (isspace in the C locale).
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when token is a plain decimal number, [+-]digits[.digits][(e|E)[+-]digits] with digits on at
// least one side of the point, that from_chars converts whole and in range. Such a token is read to
// the same double by the stream extraction (both round correctly); anything else is left to it.
bool parse_simple_number(std::string_view token, double& value) {
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < token.size() && is_digit(token[i])) ++i, ++digits;
    if (i < token.size() && token[i] == '.') {
        ++i;
        while (i < token.size() && is_digit(token[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        const std::size_t exponent = i;
        while (i < token.size() && is_digit(token[i])) ++i;
        if (i == exponent) return false;
    }
    if (i != token.size()) return false;
    if (parse_decimal_exactly(token.data(), token.data() + token.size(), value)) return true;
    // from_chars takes no '+' but does take a '-'.
    const char* first = token.data() + (token[0] == '+' ? 1 : 0);
    const char* last = token.data() + token.size();
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
}

// Reads the whole of bytes as simple numbers; false at the first token that is not one.
// With lines, also the line (from 1) each point starts on.
bool read_simple(std::string_view bytes, Trace& trace, bool lines) {
    double triple[3];
    int filled = 0;
    std::size_t line = 1;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (true) {
        while (p < end && is_space(*p)) line += *p++ == '\n';
        if (p == end) break;
        if (lines && filled == 0) trace.lines.push_back(line);
        const char* start = p;
        while (p < end && !is_space(*p)) ++p;
        if (!parse_simple_number(std::string_view(start, static_cast<std::size_t>(p - start)), triple[filled]))
            return false;
        if (++filled < 3) continue;
        filled = 0;
        trace.time.push_back(triple[0]);
        trace.donor.push_back(triple[1]);
        trace.acceptor.push_back(triple[2]);
        trace.fret.push_back(engine::fret_ratio(triple[1], triple[2]));
    }
    return true;
}

// A read-only stream over bytes already in memory, for the general rules.
struct MemoryBuffer : std::streambuf {
    explicit MemoryBuffer(std::string_view bytes) {
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }
};

}  // namespace

void read_plain(std::string_view bytes, Trace& trace, bool lines) {
    trace.time.clear();
    trace.donor.clear();
    trace.acceptor.clear();
    trace.fret.clear();
    trace.lines.clear();
    trace.fret_only = false;
    // Nearly every file is numbers only; a file with anything else (a word, a comma, a number out of
    // range) is read again by engine::read_trace itself, so its rules decide (without lines).
    if (read_simple(bytes, trace, lines)) {
        trace.lines.resize(trace.fret.size());  // a last point left incomplete is no point
        return;
    }
    trace.lines.clear();
    MemoryBuffer buffer(bytes);
    std::istream in(&buffer);
    std::vector<engine::TracePoint> points;
    engine::read_trace(in, points, std::numeric_limits<std::size_t>::max());
    trace.time.resize(points.size());
    trace.donor.resize(points.size());
    trace.acceptor.resize(points.size());
    trace.fret.resize(points.size());
    for (std::size_t t = 0; t < points.size(); ++t) {
        trace.time[t] = points[t].time;
        trace.donor[t] = points[t].donor;
        trace.acceptor[t] = points[t].acceptor;
        trace.fret[t] = points[t].ratio;
    }
}

}  // namespace trace_io::detail
