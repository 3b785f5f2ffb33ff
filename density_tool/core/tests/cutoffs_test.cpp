/*
 * Tests the cutoffs that divide values into states: where their lines fall on the map, which state
 * a value belongs to, and how the commands for selecting, raising, lowering and refreshing change
 * them. Lines are found by scanning the finished image for whole columns or rows of the line
 * colour, so the drawing is tested along with the numbers. A cutoff's line lies at cutoff * 200,
 * truncated. The later tests run commands on one state object in sequence, so each step builds on
 * the one before.
 */
#include "density_core/cutoffs.h"

#include <gtest/gtest.h>

#include "density_core/density_tool_state.h"

namespace density {
namespace {

constexpr PackedPixel kLine = 0xFFFFFF;  // entry 255 of the all-white table a new state has

// A column counts only when all its cells have the line colour, so a horizontal line crossing it
// does not make it a match. The inner loop gives up at the first other cell.
std::vector<int> vertical_lines(const MapImage& image) {
    std::vector<int> columns;
    for (int c = 0; c < kMapSize; ++c) {
        bool whole = true;
        for (int r = 0; r < kMapSize && whole; ++r) whole = image.cell(r, c) == kLine;
        if (whole) columns.push_back(c);
    }
    return columns;
}

std::vector<int> horizontal_lines(const MapImage& image) {
    std::vector<int> rows;
    for (int r = 0; r < kMapSize; ++r) {
        bool whole = true;
        for (int c = 0; c < kMapSize && whole; ++c) whole = image.cell(r, c) == kLine;
        if (whole) rows.push_back(r);
    }
    return rows;
}

struct LineCase {
    int n;
    std::vector<int> columns;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << "N=" << c.n; }

class DefaultCutoffLines : public ::testing::TestWithParam<LineCase> {};

// The same expected list serves both axes, because locking draws each cutoff as a row of the same
// index as its column.
TEST_P(DefaultCutoffLines, AreVerticalUntilLockedThenOnBothAxes) {
    DensityToolState state;
    ASSERT_TRUE(state.SetStateCount(GetParam().n).ok);
    state.RedrawMap();
    EXPECT_EQ(vertical_lines(state.display_image), GetParam().columns);
    EXPECT_TRUE(horizontal_lines(state.display_image).empty());
    state.cutoffs_locked = true;
    state.highlight_selection = false;
    state.RedrawMap();
    EXPECT_EQ(horizontal_lines(state.display_image), GetParam().columns);
}

// Three states put cutoffs at 1/3, 2/3 and 1: 66.7 and 133.3 truncate to 66 and 133, and the last
// is not drawn. One state has only that last cutoff, hence no line.
INSTANTIATE_TEST_SUITE_P(StateCounts, DefaultCutoffLines,
                         ::testing::Values(LineCase{3, {66, 133}}, LineCase{4, {50, 100, 150}}, LineCase{1, {}}));

struct ColumnCase {
    double cutoff;
    int column;  // -1: no line
};

void PrintTo(const ColumnCase& c, std::ostream* os) { *os << "cutoff " << c.cutoff; }

class CutoffColumn : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(CutoffColumn, IsTheTruncatedIndexAndOnlyInsideTheMap) {
    MapImage image;
    Cutoffs cutoffs{};
    cutoffs[0] = GetParam().cutoff;
    // With two states this is the last cutoff, which gets no line, so any column found comes from
    // cutoffs[0].
    cutoffs[1] = 1.0;
    draw_cutoff_lines(image, cutoffs, 2, false, kLine);
    const auto columns = vertical_lines(image);
    if (GetParam().column < 0)
        EXPECT_TRUE(columns.empty());
    else
        EXPECT_EQ(columns, std::vector<int>{GetParam().column});
}

INSTANTIATE_TEST_SUITE_P(Values, CutoffColumn,
                         ::testing::Values(ColumnCase{1.0, 200}, ColumnCase{1.01, -1}, ColumnCase{0.995, 199},
                                           ColumnCase{0.42, 84}, ColumnCase{-0.003, 0}, ColumnCase{-0.01, -1}));

TEST(CutoffLines, TheLastCutoffIsNeverDrawn) {
    MapImage image;
    Cutoffs cutoffs{};
    cutoffs[0] = 0.5;
    cutoffs[1] = 0.75;
    draw_cutoff_lines(image, cutoffs, 2, true, kLine);
    EXPECT_EQ(vertical_lines(image), std::vector<int>{100});
}

struct ValueCase {
    double v;
    int state;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << "v=" << c.v; }

class StateOfValueAtBorders : public ::testing::TestWithParam<ValueCase> {};

TEST_P(StateOfValueAtBorders, ValueOnACutoffBelongsToTheLowerState) {
    DensityToolState state;
    state.SetStateCount(2);  // 0.5, 1.0
    EXPECT_EQ(state.StateOfValue(GetParam().v), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(TwoStates, StateOfValueAtBorders,
                         ::testing::Values(ValueCase{0.5, 0}, ValueCase{0.5000001, 1}, ValueCase{0.7, 1},
                                           ValueCase{1.0, 1}, ValueCase{1.02, -1}, ValueCase{-0.1, 0}));

TEST(CutoffList, EntriesFollowTheStateCount) {
    DensityToolState state;
    // Before a state count is set, the list holds the single entry "Null". Afterwards N states
    // give N - 1 entries, as the last cutoff, 1.0, has none.
    EXPECT_EQ(state.CutoffLabels(), std::vector<std::string>{"Null"});
    state.SetStateCount(4);
    EXPECT_EQ(state.CutoffLabels(), (std::vector<std::string>{"1->2", "2->3", "3->4"}));
    EXPECT_EQ(state.selected_cutoff, 0);
    EXPECT_DOUBLE_EQ(state.cutoff_value, 0.25);
    state.SelectCutoff(1);
    EXPECT_DOUBLE_EQ(state.cutoff_value, 0.5);
    state.SelectCutoff(2);
    EXPECT_DOUBLE_EQ(state.cutoff_value, 0.75);
    EXPECT_DOUBLE_EQ(state.cutoffs[3], 1.0);
}

TEST(CutoffButtons, RaiseThreeTimesMovesTheLineThreeColumns) {
    DensityToolState state;
    state.SetStateCount(4);
    for (int i = 0; i < 3; ++i) state.RaiseCutoff();
    // A step is 0.005, one map column: 0.25 + 3 * 0.005 = 0.265, and 0.265 * 200 = 53. The
    // comparison allows for rounding in the repeated additions.
    EXPECT_NEAR(state.cutoffs[0], 0.265, 1e-12);
    EXPECT_DOUBLE_EQ(state.cutoff_value, state.cutoffs[0]);
    EXPECT_EQ(vertical_lines(state.display_image), (std::vector<int>{53, 100, 150}));
    state.LowerCutoff();
    EXPECT_NEAR(state.cutoffs[0], 0.26, 1e-12);
}

TEST(CutoffButtons, RefreshTakesTheTypedValueAndSelectingDiscardsIt) {
    DensityToolState state;
    state.SetStateCount(4);
    // Assigning cutoff_value stands for typing. The cutoff itself changes only in RefreshCutoff,
    // and SelectCutoff overwrites the typed value with the stored one.
    state.cutoff_value = 0.42;
    state.RefreshCutoff();
    EXPECT_EQ(vertical_lines(state.display_image), (std::vector<int>{84, 100, 150}));
    state.cutoff_value = 0.9;  // typed, then another entry chosen
    state.SelectCutoff(1);
    EXPECT_DOUBLE_EQ(state.cutoff_value, 0.5);
    EXPECT_DOUBLE_EQ(state.cutoffs[0], 0.42);
}

TEST(CutoffButtons, OneStateHasNoEntryAndTheButtonsTouchNothing) {
    DensityToolState state;
    ASSERT_TRUE(state.SetStateCount(1).ok);
    EXPECT_TRUE(state.CutoffLabels().empty());
    EXPECT_EQ(state.selected_cutoff, -1);
    // With selected_cutoff at -1 there is no valid index, so raising and refreshing must both
    // leave the single cutoff at 1.0.
    state.RaiseCutoff();
    state.cutoff_value = 0.3;
    state.RefreshCutoff();
    EXPECT_DOUBLE_EQ(state.cutoffs[0], 1.0);
}

TEST(StateCount, OutsideOneToTenNeverTouchesTheTables) {
    DensityToolState state;
    state.SetStateCount(3);
    // Moves a cutoff off its default, so a rejected count that still rebuilt the table would show
    // up in the comparison with before.
    state.RaiseCutoff();
    const Cutoffs before = state.cutoffs;
    for (int n : {0, -1, 11, 1000}) {
        const CommandResult r = state.SetStateCount(n);
        EXPECT_FALSE(r.ok) << n;
        EXPECT_NE(r.message.find("1 to 10"), std::string::npos) << r.message;
    }
    // The text must be one whole number from 1 to 10 with nothing after it but blanks: "12" fails
    // on range and "1x" on the trailing letter, while " 10 " below is accepted.
    for (const char* text : {"", " ", "1x", "12", "-3", "3.5"}) EXPECT_FALSE(state.SetStateCountText(text).ok) << text;
    EXPECT_EQ(state.state_count, 3);
    EXPECT_EQ(state.cutoffs, before);
    EXPECT_EQ(state.CutoffLabels(), (std::vector<std::string>{"1->2", "2->3"}));
    EXPECT_TRUE(state.SetStateCountText(" 10 ").ok);
    EXPECT_EQ(state.state_count, 10);
    EXPECT_DOUBLE_EQ(state.cutoffs[9], 1.0);
}

}  // namespace
}  // namespace density
