#include "curation/selection_table.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace curation {
namespace {

constexpr const char* kHeader = "id\tkept\treason\tfirst\tlast\tacceptor_bleach\tdonor_bleach\tblinks\tsignal_to_noise";

std::string frame_text(const std::optional<int>& frame) { return frame ? std::to_string(*frame) : "-"; }

std::string spans_text(const std::vector<FrameSpan>& spans) {
    if (spans.empty()) return "-";
    std::string text;
    for (const FrameSpan& s : spans)
        text += (text.empty() ? "" : ",") + std::to_string(s.first) + "-" + std::to_string(s.last);
    return text;
}

std::string number_text(double value) {
    if (!std::isfinite(value)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// A problem with one field of a row; caught per line and given the file and line.
struct FieldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int frame_number(std::string_view text, const char* column) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0)
        throw FieldError(std::string(column) + " is \"" + std::string(text) + "\"; it must be a frame number, 0 or more");
    return value;
}

std::optional<int> optional_frame(std::string_view text, const char* column) {
    if (text == "-") return std::nullopt;
    return frame_number(text, column);
}

std::vector<FrameSpan> spans(std::string_view text) {
    std::vector<FrameSpan> result;
    if (text == "-") return result;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        FrameSpan span;
        span.first = frame_number(item.substr(0, dash), "a blink");
        span.last = dash == std::string_view::npos ? span.first : frame_number(item.substr(dash + 1), "a blink");
        if (span.last < span.first)
            throw FieldError("the blink " + std::string(item) + " ends before it starts");
        result.push_back(span);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        if (text.empty()) throw FieldError("the blinks end with a comma");
    }
    return result;
}

double snr_value(std::string_view text) {
    if (text == "-") return std::numeric_limits<double>::quiet_NaN();
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw FieldError("signal_to_noise is \"" + std::string(text) + "\"; it must be a number or -");
    return value;
}

SelectionRow parse_row(const std::vector<std::string_view>& fields) {
    SelectionRow row;
    row.id = std::string(fields[0]);
    if (row.id.empty()) throw FieldError("the id is empty");
    if (fields[1] == "yes") row.kept = true;
    else if (fields[1] == "no") row.kept = false;
    else throw FieldError("kept is \"" + std::string(fields[1]) + "\"; it must be yes or no");
    row.reason = std::string(fields[2]);
    row.first = frame_number(fields[3], "first");
    row.last = fields[4] == "-" && !row.kept ? -1 : frame_number(fields[4], "last");
    if (row.kept && row.last < row.first)
        throw FieldError("last (" + std::to_string(row.last) + ") is before first (" + std::to_string(row.first) + ")");
    row.acceptor_bleach = optional_frame(fields[5], "acceptor_bleach");
    row.donor_bleach = optional_frame(fields[6], "donor_bleach");
    row.blinks = spans(fields[7]);
    row.signal_to_noise = snr_value(fields[8]);
    return row;
}

}  // namespace

SelectionRow selection_row(const std::string& id, const TraceCuration& c) {
    SelectionRow row;
    row.id = id;
    row.kept = c.kept();
    row.reason = verdict_code(c.verdict);
    row.first = c.first;
    row.last = c.last;
    row.acceptor_bleach = c.acceptor_bleach;
    row.donor_bleach = c.donor_bleach;
    row.blinks = c.blinks;
    row.signal_to_noise = c.signal_to_noise;
    return row;
}

std::string selection_text(const std::vector<SelectionRow>& rows) {
    std::ostringstream out;
    out << "# Which frames of each trace are analysed. Frames from 0; first..last is the part used (both included);\n"
           "# a bleaching frame is the first frame of the bleached part; blinks are marked inside the part used, not\n"
           "# cut; - means none. Edit kept (yes/no), first and last, and give this file to --select.\n";
    out << kHeader << "\n";
    for (const SelectionRow& r : rows)
        out << r.id << '\t' << (r.kept ? "yes" : "no") << '\t' << (r.reason.empty() ? "-" : r.reason) << '\t'
            << r.first << '\t' << (r.last >= 0 ? std::to_string(r.last) : "-") << '\t'
            << frame_text(r.acceptor_bleach) << '\t' << frame_text(r.donor_bleach) << '\t' << spans_text(r.blinks)
            << '\t' << number_text(r.signal_to_noise) << '\n';
    return out.str();
}

SelectionRead parse_selection(std::string_view text, const std::string& name) {
    SelectionRead read;
    std::set<std::string> ids;
    int line_number = 0;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') continue;
        if (line == kHeader || line.substr(0, 8) == "id\tkept\t") continue;
        std::vector<std::string_view> fields;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        const std::string where = name + ": line " + std::to_string(line_number) + ": ";
        if (fields.size() != 9) {
            read.error = where + std::to_string(fields.size()) +
                         " fields separated by tabs; a row has 9 (id, kept, reason, first, last, acceptor_bleach, "
                         "donor_bleach, blinks, signal_to_noise)";
            read.rows.clear();
            return read;
        }
        try {
            SelectionRow row = parse_row(fields);
            if (!ids.insert(row.id).second) throw FieldError("the trace " + row.id + " is named a second time");
            row.line = line_number;
            read.rows.push_back(std::move(row));
        } catch (const FieldError& e) {
            read.error = where + e.what();
            read.rows.clear();
            return read;
        }
    }
    return read;
}

SelectionRead read_selection(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SelectionRead read;
        read.error = path + ": cannot be opened";
        return read;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_selection(text.str(), path);
}

}  // namespace curation
