// Which columns a table's trace comes from: options first (name or number), then the header's
// usual names, then the column count.
#include <gtest/gtest.h>

#include "trace_io/trace_file.h"

namespace {

// One way of choosing columns and what must come of it. The defaults at the end let most rows of
// the table leave out the trace count.
struct ChoiceCase {
    const char* name;
    std::string header;  // first line of the table, empty for none
    int columns;         // column c of row r holds 10 * (c + 1) + r (r from 0)
    trace_io::ReadOptions options;
    int donor, acceptor;  // chosen columns from 1; acceptor 0 and donor N: FRET-only from column N
    int traces = 1;
};

// GoogleTest finds this by its parameter's namespace and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

trace_io::ReadOptions cols(std::string time, std::string donor, std::string acceptor, std::string fret = "") {
    trace_io::ReadOptions o;
    o.time_col = std::move(time);
    o.donor_col = std::move(donor);
    o.acceptor_col = std::move(acceptor);
    o.fret_col = std::move(fret);
    return o;
}

// The format is set outright, so these cases do not depend on how a format is found from the
// content.
trace_io::ReadOptions stacked(std::string donor, std::string acceptor) {
    trace_io::ReadOptions o = cols("", std::move(donor), std::move(acceptor));
    o.format = trace_io::Format::Stacked;
    return o;
}

// The numbers tell where they came from: column 4 holds 40, 41, 42, so the first value of a series
// divided by 10 is its column. Three rows keep the units digit below 10, and no value occurs in
// two columns.
std::string table(const std::string& header, int columns) {
    std::string text = header.empty() ? "" : header + "\n";
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < columns; ++c) text += (c ? " " : "") + std::to_string(10 * (c + 1) + r);
        text += "\n";
    }
    return text;
}

class ColumnChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ColumnChoice, ReadsTheChosenColumns) {
    const ChoiceCase& c = GetParam();
    const trace_io::TraceFile file = trace_io::read_trace_bytes(table(c.header, c.columns), "t", c.options);
    // These two checks stop the test before front() could be called on an empty list.
    ASSERT_TRUE(file.ok()) << file.error;
    ASSERT_EQ(int(file.traces.size()), c.traces);
    // Only the first trace is compared by value; further ones are covered by the count alone.
    const trace_io::Trace& t = file.traces.front();
    if (c.acceptor == 0) {
        ASSERT_TRUE(t.fret_only);
        // Exact comparison is fine, as small whole numbers have exact doubles. A FRET column is
        // expected back as it stands, even far above 1: column 5 starts with 50.
        EXPECT_EQ(t.fret.front(), 10.0 * c.donor);
    } else {
        ASSERT_FALSE(t.fret_only);
        EXPECT_EQ(t.donor.front(), 10.0 * c.donor);
        EXPECT_EQ(t.acceptor.front(), 10.0 * c.acceptor);
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. Most cases pin an order of precedence: in options_by_name_win the header
// has the usual names Idd and Ida, yet the options pick columns 4 and 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ColumnChoice,
    testing::Values(
        ChoiceCase{"usual_names", "t Idd Ida Iaa E", 5, {}, 2, 3},
        ChoiceCase{"names_any_case_and_order", "Acceptor Time Donor", 3, {}, 3, 1},
        ChoiceCase{"single_letters", "t D A", 3, {}, 2, 3},
        ChoiceCase{"fret_when_no_intensities", "time FRET", 2, {}, 2, 0},
        ChoiceCase{"options_by_name_win", "t Idd Ida Iaa E", 5, cols("", "Iaa", "Idd"), 4, 2},
        ChoiceCase{"options_by_number", "", 5, cols("1", "4", "5"), 4, 5},
        ChoiceCase{"option_names_ignore_case", "t Idd Ida", 3, cols("", "IDD", "ida"), 2, 3},
        ChoiceCase{"fret_col_reads_fret_only", "t Idd Ida Iaa E", 5, cols("", "", "", "E"), 5, 0},
        ChoiceCase{"fret_col_by_number", "", 4, cols("", "", "", "3"), 3, 0},
        ChoiceCase{"options_make_three_numbers_a_table", "", 3, cols("", "3", "2"), 3, 2},
        ChoiceCase{"one_option_other_by_name", "t Idd Ida", 3, cols("", "Idd", ""), 2, 3},
        ChoiceCase{"unrecognised_names_use_count", "x y z", 3, {}, 2, 3},
        ChoiceCase{"two_columns_are_donor_acceptor", "", 2, {}, 1, 2, 1},
        ChoiceCase{"four_columns_are_two_pairs", "", 4, {}, 1, 2, 2},
        ChoiceCase{"five_columns_are_time_and_two_pairs", "", 5, {}, 2, 3, 2},
        ChoiceCase{"numbered_names_are_pairs", "frame d1 a1 d2 a2 d3 a3", 7, {}, 2, 3, 3},
        // Every row has its own id here, so each row is a molecule.
        ChoiceCase{"stacked_by_position", "", 3, stacked("", ""), 2, 3, 3},
        ChoiceCase{"stacked_columns_by_option", "", 4, stacked("4", "3"), 4, 3, 3}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

}  // namespace
