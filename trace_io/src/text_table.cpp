/*
 * Turns the bytes of a text file into one row-major vector of doubles with its line numbers and
 * column names, or throws at the first row that does not fit. parse_text_table walks the bytes
 * once: it holds back the lines before the first numeric row, takes the width from that row, then
 * appends every later value directly. The names are looked for last, because a header line is
 * recognised by having as many names as the table has columns. The fields handed about are views
 * into the caller's bytes, so they last no longer than those.
 */
#include "text_table.h"

#include <charconv>
#include <cmath>

#include "decimal_number.h"
#include "refusal.h"

namespace trace_io::detail {

namespace {

// A fixed set, unlike std::isspace, which follows the C locale and is undefined for negative char
// values. The newline is not in it, since parse_text_table cuts lines there first.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Looks at the first character only, so an indented comment is recognised only once the line is
// trimmed.
bool is_comment(std::string_view line) {
    return !line.empty() && std::string_view("%#@$&").find(line.front()) != std::string_view::npos;
}

// Column names: a tab-separated line may have blanks inside a name ("t (s)"), so tabs win, then
// commas, then blanks.
std::vector<std::string> split_names(std::string_view line) {
    while (!line.empty() && (is_comment(line) || is_blank(line.front()))) line.remove_prefix(1);
    std::vector<std::string> names;
    const char separator = line.find('\t') != std::string_view::npos ? '\t'
                           : line.find(',') != std::string_view::npos ? ','
                                                                       : ' ';
    if (separator == ' ') {
        for (std::string_view field : split_fields(line)) names.emplace_back(field);
        return names;
    }
    // Empty inner names are kept so that later names stay over their columns; only an empty last
    // one is dropped. "a,,b," gives "a", "" and "b": the pass at start == line.size() finds an
    // empty name that no separator follows.
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t end = std::min(line.find(separator, start), line.size());
        const std::string_view name = trim(line.substr(start, end - start));
        if (!name.empty() || end < line.size()) names.emplace_back(name);
        start = end + 1;
    }
    return names;
}

// The fields of a line as split_fields splits them, without building a list.
template <typename Visit>
void for_each_field(std::string_view line, Visit visit) {
    // One comma makes commas the only separator of the line: "1 2,3" has the fields "1 2" and "3".
    // Empty inner fields are visited too, so "1,,3" counts as three and its gap can be reported by
    // column.
    if (line.find(',') != std::string_view::npos) {
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = line.find(',', start);
            const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
            const std::string_view field = trim(line.substr(start, end - start));
            // "1,2,3," is three values: an empty last field is a trailing separator.
            if (comma != std::string_view::npos || !field.empty()) visit(field);
            if (comma == std::string_view::npos) return;
            start = comma + 1;
        }
    }
    // Runs of blanks count as one separator, and blanks at the end leave i == start, so no empty
    // field is visited here.
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) visit(line.substr(start, i - start));
    }
}

// Keeps messages short when a bad field is very long; the limit is in bytes.
std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    if (text.size() > kShown) shown += "...";
    return "\"" + shown + "\"";
}

}  // namespace

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for_each_field(line, [&](std::string_view field) { fields.push_back(field); });
    return fields;
}

// Use value only when this returns true: a refused field such as "inf" may already have been
// written to it.
bool parse_number(std::string_view field, double& value) {
    if (field.empty()) return false;
    if (parse_decimal_exactly(field.data(), field.data() + field.size(), value)) return true;
    // from_chars takes a '-' but no '+'.
    if (field.front() == '+') {
        field.remove_prefix(1);
        // Without this, "+-5" would pass as -5 once its plus is gone.
        if (field.empty() || field.front() == '-') return false;
    }
    const char* last = field.data() + field.size();
    const auto [end, error] = std::from_chars(field.data(), last, value);
    // The end must be reached, or "12abc" would read as 12. from_chars also accepts "inf" and
    // "nan", which isfinite turns away.
    return error == std::errc() && end == last && std::isfinite(value);
}

TextTable parse_text_table(std::string_view bytes) {
    // columns == 0 means that no row of numbers has been met yet. Blank and comment lines still
    // count in line_number, so messages give the line as an editor shows it.
    TextTable table;
    std::vector<std::string_view> leading;  // lines before the first row
    std::size_t line_number = 0;
    std::size_t pos = 0;
    std::vector<std::string_view> fields;
    std::size_t bad_column = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        pos = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view content = trim(line);
        if (content.empty() || is_comment(content)) {
            if (table.columns == 0 && !content.empty()) leading.push_back(content);
            continue;
        }
        double value = 0.0;
        if (table.columns == 0) {
            // Leading lines of words (column names, a title) come before the first row.
            fields = split_fields(content);
            // The first field alone decides: "abc 1" is a leading line, while "1 abc" starts the
            // table and is then refused at column 2.
            if (fields.empty() || !parse_number(fields.front(), value)) {
                leading.push_back(content);
                continue;
            }
            table.columns = fields.size();
            // Rows are about as long as the first: room for all of them at once.
            const std::size_t rows = (bytes.size() - (pos - line.size() - 1)) / (line.size() + 1) + 1;
            // An estimate with an eighth to spare for shorter rows: 1000 bytes left and a first
            // line of 9 give 1000 / 10 + 1 = 101 rows, with room for 113. The vectors still grow
            // if it falls short.
            table.values.reserve(rows * table.columns + rows / 8 * table.columns);
            table.lines.reserve(rows + rows / 8);
        }
        // Each value straight into the table; a row that does not fit is refused as a whole.
        std::size_t count = 0;
        // Only the first bad field is kept, while counting goes on to the end of the line. A wrong
        // width is therefore reported before a bad value, with the true number of fields.
        bool has_bad = false;
        std::string_view bad;
        for_each_field(content, [&](std::string_view field) {
            if (!has_bad && count < table.columns) {
                if (parse_number(field, value)) {
                    table.values.push_back(value);
                } else {
                    has_bad = true;
                    bad = field;
                    bad_column = count;
                }
            }
            ++count;
        });
        if (count != table.columns)
            refuse("line " + std::to_string(line_number) + ": " + std::to_string(count) +
                   " values where the first row (line " +
                   std::to_string(table.lines.empty() ? line_number : table.lines.front()) + ") has " +
                   std::to_string(table.columns));
        if (has_bad)
            refuse("line " + std::to_string(line_number) + ", column " + std::to_string(bad_column + 1) + ": " +
                   quoted(bad) + " is not a finite number");
        // One entry per complete row keeps values.size() equal to rows() * columns, which at()
        // relies on.
        table.lines.push_back(line_number);
    }
    if (table.columns == 0)
        refuse(leading.empty() ? std::string("no rows of numbers (the file is empty)")
                               : "no rows of numbers after " + std::to_string(leading.size()) + " header line(s)");
    // From the line nearest the numbers upwards, so column names win over a title above them with
    // as many words.
    for (auto it = leading.rbegin(); it != leading.rend(); ++it) {
        std::vector<std::string> names = split_names(*it);
        if (names.size() == table.columns) {
            table.names = std::move(names);
            break;
        }
    }
    return table;
}

}  // namespace trace_io::detail
