/*
 * Turns curation results into a tab-separated table that can be edited by hand, and reads such a
 * table back. Going out, a TraceCuration is flattened into a SelectionRow, and the rows are
 * printed under a commented preamble and a header. Coming in, the text is cut into lines and
 * fields, each row is checked field by field, and the first bad row ends the reading with a
 * message naming its line. Fields are matched by position, so writer, header and row parser must
 * keep the same column order. A missing value is "-" in both directions.
 */
#include "curation/selection_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace curation {
namespace {

// Written as the heading and used again in parsing to skip it. The names are not looked up when
// rows are read, so reordering them alone changes nothing in how fields are understood.
constexpr const char* kHeader =
    "id\tkept\treason\tfirst\tlast\tacceptor_bleach\tdonor_bleach\tblinks\tsignal_to_noise\tgamma\tnote";
constexpr std::size_t kOldFields = 9, kFields = 11;  // tables of earlier versions lack gamma and note

std::string frame_text(const std::optional<int>& frame) { return frame ? std::to_string(*frame) : "-"; }

// Both ends are included and a one-frame blink is still written as a pair: {4,6} and {9,9} give
// "4-6,9-9", which spans() reads back unchanged.
std::string spans_text(const std::vector<FrameSpan>& spans) {
    if (spans.empty()) return "-";
    std::string text;
    for (const FrameSpan& s : spans)
        text += (text.empty() ? "" : ",") + std::to_string(s.first) + "-" + std::to_string(s.last);
    return text;
}

// NaN and infinity become "-", which number_value() turns back into NaN. Four significant digits
// are kept, so 0.98765 returns from the table as 0.9877.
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

// The whole field must be digits: from_chars stops at the first character it cannot use, so "12a"
// is caught by comparing end with the field's end. Empty text and numbers too large for int are
// caught through ec, and a minus sign, which from_chars accepts, by the test for value < 0.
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

// Accepts more than spans_text() writes: a lone number is a blink of one frame, so "3-5,9" gives
// {3,5} and {9,9}. Order and overlap of the blinks are not checked.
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
        // Without this test the loop would simply end on the emptied text and "3-5," would pass as
        // complete.
        if (text.empty()) throw FieldError("the blinks end with a comma");
    }
    return result;
}

double number_value(std::string_view text, const char* column) {
    if (text == "-") return std::numeric_limits<double>::quiet_NaN();
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", hence the test for a finite value; a missing number
    // has to be written "-".
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw FieldError(std::string(column) + " is \"" + std::string(text) + "\"; it must be a number or -");
    return value;
}

// Only text is lowered, so word must be given in lower case. The cast matters because tolower is
// undefined for negative char values, which bytes beyond ASCII can be.
bool same_word(std::string_view text, std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Needs at least kOldFields fields, which parse_selection() has checked before the call. Strings
// are copied out of the views, so the row does not depend on the text it came from.
SelectionRow parse_row(const std::vector<std::string_view>& fields) {
    SelectionRow row;
    row.id = std::string(fields[0]);
    if (row.id.empty()) throw FieldError("the id is empty");
    if (same_word(fields[1], "yes")) row.kept = true;
    else if (same_word(fields[1], "no")) row.kept = false;
    else throw FieldError("kept is \"" + std::string(fields[1]) + "\"; it must be yes or no");
    row.reason = std::string(fields[2]);
    row.first = frame_number(fields[3], "first");
    // A row that is not kept may have no last frame, stored as -1, which selection_text() prints
    // as "-" again. A kept row needs a real number here.
    row.last = fields[4] == "-" && !row.kept ? -1 : frame_number(fields[4], "last");
    if (row.kept && row.last < row.first)
        throw FieldError("last (" + std::to_string(row.last) + ") is before first (" + std::to_string(row.first) + ")");
    row.acceptor_bleach = optional_frame(fields[5], "acceptor_bleach");
    row.donor_bleach = optional_frame(fields[6], "donor_bleach");
    row.blinks = spans(fields[7]);
    row.signal_to_noise = number_value(fields[8], "signal_to_noise");
    if (fields.size() == kFields) {
        row.gamma = number_value(fields[9], "gamma");
        // NaN, from "-", passes as not measured; only a finite gamma has to be positive.
        if (std::isfinite(row.gamma) && row.gamma <= 0.0)
            throw FieldError("gamma is " + std::string(fields[9]) + "; it must be above 0 or -");
        row.note = fields[10] == "-" ? std::string() : std::string(fields[10]);
    }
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
    // An unmeasured gamma is not copied, so that the table does not present the value the curation
    // fell back on as a measurement.
    if (c.gamma_measured) row.gamma = c.gamma;
    std::string note;
    if (c.dark_unresolved) note = kDarkUnresolvedNote;
    if (c.binned > 1)
        note += (note.empty() ? "" : "; ") + std::string("decided on sums of ") + std::to_string(c.binned) +
                " frames (photon counts)";
    row.note = note;
    return row;
}

std::string selection_text(const std::vector<SelectionRow>& rows, const std::vector<std::string>& about) {
    std::ostringstream out;
    out << "# Which frames of each trace are analysed. Frames from 0; first..last is the part used (both included);\n"
           "# a bleaching frame is the first frame of the bleached part; blinks are marked inside the part used, not\n"
           "# cut; - means none. Edit kept (yes/no), first and last, and give this file to --select.\n";
    // The leading "#" makes parse_selection() skip these lines when the table is read back.
    for (const std::string& line : about) out << "# " << line << "\n";
    out << kHeader << "\n";
    for (const SelectionRow& r : rows)
        out << r.id << '\t' << (r.kept ? "yes" : "no") << '\t' << (r.reason.empty() ? "-" : r.reason) << '\t'
            << r.first << '\t' << (r.last >= 0 ? std::to_string(r.last) : "-") << '\t'
            << frame_text(r.acceptor_bleach) << '\t' << frame_text(r.donor_bleach) << '\t' << spans_text(r.blinks)
            << '\t' << number_text(r.signal_to_noise) << '\t' << number_text(r.gamma) << '\t'
            << (r.note.empty() ? "-" : r.note) << '\n';
    return out.str();
}

// All or nothing: at the first error the rows gathered so far are dropped, so a caller never gets
// part of a table.
SelectionRead parse_selection(std::string_view text, const std::string& name) {
    SelectionRead read;
    std::set<std::string> ids;
    int line_number = 0;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // Comments and blank lines count too, so the number in a message matches what an editor
        // shows.
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') continue;
        // The prefix also catches headings with other later columns, such as that of a nine-column
        // table.
        if (line == kHeader || line.substr(0, 8) == "id\tkept\t") continue;
        std::vector<std::string_view> fields;
        // Empty fields are kept, so two tabs in a row still count as a column and later fields do
        // not shift.
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        const std::string where = name + ": line " + std::to_string(line_number) + ": ";
        if (fields.size() != kFields && fields.size() != kOldFields) {
            read.error = where + std::to_string(fields.size()) +
                         " fields separated by tabs; a row has 11 (id, kept, reason, first, last, acceptor_bleach, "
                         "donor_bleach, blinks, signal_to_noise, gamma, note) or, as earlier versions wrote, the "
                         "first 9";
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
    // Binary mode leaves line ends as they are; parse_selection() strips the carriage return
    // itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SelectionRead read;
        read.error = path + ": cannot be opened";
        return read;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The temporary string lives until the call returns, long enough for the views into it.
    return parse_selection(text.str(), path);
}

}  // namespace curation
