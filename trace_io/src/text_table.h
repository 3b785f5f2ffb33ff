#pragma once
// A numeric table in text: optional leading lines (comments starting with % # @ $ &, or lines of
// words such as column names), then rows of numbers separated by blanks, tabs or commas, every row
// as wide as the first. The layouts (one trace by columns, pairs, stacked) are read from it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trace_io::detail {

struct TextTable {
    std::vector<std::string> names;  // one per column, from the last leading line that has as many; else empty
    std::size_t columns = 0;
    std::vector<double> values;      // row by row
    std::vector<std::size_t> lines;  // the file's line number (from 1) of each row

    std::size_t rows() const { return lines.size(); }
    double at(std::size_t row, std::size_t column) const { return values[row * columns + column]; }
};

// Throws Refusal naming the line (and column) of the first thing that does not fit.
TextTable parse_text_table(std::string_view bytes);

// The fields of one line as the table's rows are split: at commas when the line has one (blanks
// around a value ignored), else at runs of blanks and tabs.
std::vector<std::string_view> split_fields(std::string_view line);

// A whole field as a finite number ("+4.354e+03" included); false for anything else.
bool parse_number(std::string_view field, double& value);

}  // namespace trace_io::detail
