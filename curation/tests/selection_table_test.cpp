// selection.tsv: what is written reads back the same, and every malformed row is refused with the
// file and the line.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "curation/selection_table.h"

using namespace curation;

namespace {

TEST(SelectionTable, WrittenRowsReadBackTheSame) {
    SelectionRow kept;
    kept.id = "data/trace 0001.dat";
    kept.kept = true;
    kept.reason = "kept";
    kept.first = 0;
    kept.last = 497;
    kept.acceptor_bleach = 499;
    kept.donor_bleach = 880;
    // One blink of several frames and one of a single frame, so that both kinds pass through the
    // text.
    kept.blinks = {{12, 14}, {300, 300}};
    kept.signal_to_noise = 7.91;
    kept.gamma = 0.62;
    kept.note = "decided on sums of 10 frames (photon counts)";
    SelectionRow dropped;
    dropped.id = "data/trace0002.dat";
    dropped.kept = false;
    dropped.reason = "no-acceptor";
    dropped.first = 0;
    // An empty range, last just before first, must be writable for a dropped trace; the bleaching
    // frames, signal-to-noise and gamma stay unset to test how absent values are written.
    dropped.last = -1;
    const SelectionRead read = parse_selection(selection_text({kept, dropped}), "selection.tsv");
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_EQ(read.rows.size(), 2u);
    const SelectionRow& a = read.rows[0];
    EXPECT_EQ(a.id, kept.id);
    EXPECT_TRUE(a.kept);
    EXPECT_EQ(a.reason, "kept");
    EXPECT_EQ(a.first, 0);
    EXPECT_EQ(a.last, 497);
    // An empty optional never equals a number, so this also checks that the frame is present.
    EXPECT_EQ(a.acceptor_bleach, 499);
    EXPECT_EQ(a.donor_bleach, 880);
    EXPECT_EQ(a.blinks, kept.blinks);
    EXPECT_DOUBLE_EQ(a.signal_to_noise, 7.91);
    EXPECT_DOUBLE_EQ(a.gamma, 0.62);
    EXPECT_EQ(a.note, kept.note);
    EXPECT_EQ(a.line, 5);  // after three comment lines and the header
    const SelectionRow& b = read.rows[1];
    EXPECT_FALSE(b.kept);
    EXPECT_EQ(b.reason, "no-acceptor");
    EXPECT_FALSE(b.acceptor_bleach);
    // NaN differs from itself, so an absent number needs isnan rather than a comparison.
    EXPECT_TRUE(std::isnan(b.signal_to_noise));
    EXPECT_TRUE(std::isnan(b.gamma));
    EXPECT_TRUE(b.note.empty());
}

// Tables written before gamma and note were columns, and kept as a spreadsheet saves it, still read.
TEST(SelectionTable, ReadsOlderTablesAndAnyCaseOfYesAndNo) {
    // Both rows have nine fields and no header line comes before them. The second also has "-" for
    // its last frame, which a dropped row may have.
    const SelectionRead read =
        parse_selection("a.dat\tYes\tkept\t0\t10\t-\t-\t-\t5\nb.dat\tNO\tlow-signal\t0\t-\t-\t-\t-\t-\n", "t.tsv");
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_TRUE(read.rows[0].kept);
    EXPECT_TRUE(std::isnan(read.rows[0].gamma));
    EXPECT_FALSE(read.rows[1].kept);
}

struct BadTable {
    const char* name;
    const char* text;
    const char* problem;  // part of the message after "t.tsv: line N: "
    int line;
};

// googletest calls this to print the parameter, so a failure shows the case's name.
void PrintTo(const BadTable& c, std::ostream* os) { *os << c.name; }

class SelectionTableRefuses : public testing::TestWithParam<BadTable> {};

TEST_P(SelectionTableRefuses, NamesTheFileLineAndProblem) {
    const BadTable& c = GetParam();
    const SelectionRead read = parse_selection(c.text, "t.tsv");
    ASSERT_FALSE(read.ok());
    // One bad row refuses the whole table: in same_id_twice the first row is sound, yet no rows
    // come back.
    EXPECT_TRUE(read.rows.empty());
    // rfind from position 0 matches only at the start, so the message must open with the file and
    // line.
    EXPECT_EQ(read.error.rfind("t.tsv: line " + std::to_string(c.line) + ": ", 0), 0u) << read.error;
    EXPECT_NE(read.error.find(c.problem), std::string::npos) << read.error;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SelectionTableRefuses,
    testing::Values(
        BadTable{"too_few_fields", "# c\na.dat\tyes\tkept\t0\t10\n", "5 fields", 2},
        BadTable{"spaces_for_tabs", "a.dat yes kept 0 10 - - - 5\n", "1 fields", 1},
        BadTable{"kept_not_yes_or_no", "a.dat\tmaybe\tkept\t0\t10\t-\t-\t-\t5\n", "yes or no", 1},
        BadTable{"last_before_first", "a.dat\tyes\tkept\t20\t10\t-\t-\t-\t5\n", "before first", 1},
        BadTable{"negative_frame", "a.dat\tyes\tkept\t-3\t10\t-\t-\t-\t5\n", "frame number", 1},
        BadTable{"frame_not_a_number", "a.dat\tyes\tkept\t0\tten\t-\t-\t-\t5\n", "frame number", 1},
        BadTable{"bad_blink", "a.dat\tyes\tkept\t0\t10\t-\t-\t5-3\t5\n", "ends before it starts", 1},
        BadTable{"bad_snr", "a.dat\tyes\tkept\t0\t10\t-\t-\t-\tlots\n", "signal_to_noise", 1},
        BadTable{"ten_fields", "a.dat\tyes\tkept\t0\t10\t-\t-\t-\t5\t1.2\n", "10 fields", 1},
        BadTable{"gamma_not_positive", "a.dat\tyes\tkept\t0\t10\t-\t-\t-\t5\t-0.5\t-\n", "gamma", 1},
        BadTable{"same_id_twice", "a.dat\tyes\tkept\t0\t10\t-\t-\t-\t5\n\na.dat\tno\tx\t0\t-\t-\t-\t-\t-\n",
                 "second time", 3}),
    [](const testing::TestParamInfo<BadTable>& info) { return std::string(info.param.name); });

}  // namespace
