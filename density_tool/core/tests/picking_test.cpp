// Lock cutoffs, stepping through the pairs, circles and the selection overlays.
#include <gtest/gtest.h>

#include "density_core/density_tool_state.h"

namespace density {
namespace {

// One transition as the tests write it. set_rows spreads the four values over the state's parallel
// arrays, so the position in the list is the row index.
struct Row {
    double before, after, probability, count;
};

// Row order matters to callers: the expected pair lists below name the values in the order in
// which the rows were set.
void set_rows(DensityToolState& state, const std::vector<Row>& rows) {
    state.resize_zeroed(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        state.row_before[i] = rows[i].before;
        state.row_after[i] = rows[i].after;
        state.row_probability[i] = rows[i].probability;
        state.row_count[i] = rows[i].count;
    }
}

// With two states 0.2, 0.3 and 0.4 sort into state 1 and 0.8 into state 2. Each probability is
// different, so a value found in a list identifies the row it came from.
const std::vector<Row> kLockRows = {
    {0.2, 0.8, 0.01, 0},    // count 0: never appended
    {0.2, 0.8, 0.02, 2.5},  // 3 copies weighted
    {0.8, 0.2, 0.03, 4},    // 4 copies weighted
    {0.3, 0.4, 0.04, 2},    // different values, same state: pair 1 -> 1
    {1.02, 0.2, 0.06, 1},   // above the last cutoff: skipped
    {-0.1, 0.8, 0.05, 1},   // below 0: state 1
};

// Expected lists for one weighting. The digits in the field names count states from 1, while
// PairList takes indices from 0, so pair_12 is compared with PairList(0, 1).
struct LockCase {
    bool weight;
    std::vector<double> pair_12, pair_21, pair_11;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << (c.weight ? "weighted" : "unweighted"); }

class LockCutoffsSorting : public ::testing::TestWithParam<LockCase> {};

// Values are copied into the lists without arithmetic, so exact comparison works. Weighted, 1 -> 2
// gets 0.02 three times for the count 2.5, then 0.05 once. Unweighted, each of the two appears
// once, and the row with count 0 stays out either way.
TEST_P(LockCutoffsSorting, AppendsEachRowToItsPairOncePerCountedTransition) {
    DensityToolState state;
    set_rows(state, kLockRows);
    // The weighting is read while the rows are sorted, so it has to be set before the lock.
    state.weight_by_count = GetParam().weight;
    state.SetStateCount(2);
    ASSERT_TRUE(state.LockCutoffs().ok);
    EXPECT_EQ(state.PairList(0, 1), GetParam().pair_12);
    EXPECT_EQ(state.PairList(1, 0), GetParam().pair_21);
    EXPECT_EQ(state.PairList(0, 0), GetParam().pair_11);
    EXPECT_TRUE(state.PairList(1, 1).empty());
    EXPECT_TRUE(state.cutoffs_locked);
    // The pick is counted from 1, unlike the list indices above, and a successful lock selects the
    // first pair.
    EXPECT_EQ(state.pick_from, 1);
    EXPECT_EQ(state.pick_to, 1);
    EXPECT_TRUE(state.highlight_selection);
}

INSTANTIATE_TEST_SUITE_P(
    Weighting, LockCutoffsSorting,
    ::testing::Values(LockCase{true, {0.02, 0.02, 0.02, 0.05}, {0.03, 0.03, 0.03, 0.03}, {0.04, 0.04}},
                      LockCase{false, {0.02, 0.05}, {0.03}, {0.04}}));

TEST(LockCutoffs, RefusedWithoutAStateCount) {
    DensityToolState state;
    const CommandResult r = state.LockCutoffs();
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(state.cutoffs_locked);
    EXPECT_FALSE(state.HasPairLists());
}

// A count of 3e9 would mean that many copies of one value, more than a 32-bit int can hold. The
// refusal has to come before the lists exist, so a failed lock leaves neither lists nor the locked
// flag behind.
TEST(LockCutoffs, ImpossibleCountIsRefusedBeforeAnyListIsMade) {
    DensityToolState state;
    set_rows(state, {{0.2, 0.8, 0.02, 3e9}});
    state.SetStateCount(2);
    const CommandResult r = state.LockCutoffs();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("cannot be right"), std::string::npos);
    EXPECT_FALSE(state.cutoffs_locked);
    EXPECT_FALSE(state.HasPairLists());
    state.weight_by_count = false;  // counted once, the row is fine
    EXPECT_TRUE(state.LockCutoffs().ok);
    EXPECT_EQ(state.PairList(0, 1).size(), 1u);
}

// Three states give 3 x 3 = 9 lists even when there are no rows, and with nothing counted the peak
// stays at zero.
TEST(LockCutoffs, BeforeAnyLoadMakesEmptyListsAndHistograms) {
    DensityToolState state;
    state.SetStateCount(3);
    ASSERT_TRUE(state.LockCutoffs().ok);
    EXPECT_EQ(state.pair_probabilities.size(), 9u);
    EXPECT_EQ(state.histogram_peak, 0.0);
}

// Pair indices count from 0 here. The row and col fields are the expected centre in map cells.
struct CircleCase {
    int n, from, to, row, col;
};

void PrintTo(const CircleCase& c, std::ostream* os) { *os << "N=" << c.n << " pair " << c.from << "," << c.to; }

class DefaultCircles : public ::testing::TestWithParam<CircleCase> {};

// The expected centres follow from whole-number division of 200 cells. For N=3 a band is 66 cells
// and its half 33, so index 1 sits at 66 + 33 = 99 and not at 100, and index 2 at 132 + 33 = 165.
TEST_P(DefaultCircles, SitInTheMiddleOfTheEvenDivision) {
    const CircleCase& c = GetParam();
    DensityToolState state;
    state.SetStateCount(c.n);
    // The flag and a radius other than the default are put in first, so that the lock has
    // something to reset and something to keep.
    state.circles[c.from][c.to].set = true;
    state.circles[c.from][c.to].radius = 3;
    state.LockCutoffs();
    const TransitionCircle& circle = state.circles[c.from][c.to];
    EXPECT_EQ(circle.row, c.row);
    EXPECT_EQ(circle.col, c.col);
    EXPECT_EQ(circle.radius, 10);
    EXPECT_TRUE(circle.set);  // Lock cutoffs moves a circle back but keeps it marked as set
}

INSTANTIATE_TEST_SUITE_P(StateCounts, DefaultCircles,
                         ::testing::Values(CircleCase{3, 0, 0, 33, 33}, CircleCase{3, 1, 2, 99, 165},
                                           CircleCase{4, 1, 2, 75, 125}, CircleCase{5, 2, 4, 100, 180}));

// Stepping back from the first pair stays there. The last loop makes ten steps where five reach
// 3,3 from 2,1, so the other five must have no effect.
TEST(StepSelection, WalksRowMajorWithoutWrapping) {
    DensityToolState state;
    state.SetStateCount(3);
    state.LockCutoffs();
    state.StepSelection(false);
    EXPECT_EQ(std::pair(state.pick_from, state.pick_to), std::pair(1, 1));
    state.StepSelection(true);
    state.StepSelection(true);
    EXPECT_EQ(std::pair(state.pick_from, state.pick_to), std::pair(1, 3));
    state.StepSelection(true);
    EXPECT_EQ(std::pair(state.pick_from, state.pick_to), std::pair(2, 1));
    for (int i = 0; i < 10; ++i) state.StepSelection(true);
    EXPECT_EQ(std::pair(state.pick_from, state.pick_to), std::pair(3, 3));
}

class CircleWork : public ::testing::Test {
protected:
    void SetUp() override {
        set_rows(state, {{0.625, 0.5, 0.01, 4},     // exactly on the rim of radius 25 cells around (100, 100)
                         {0.5, 0.6251, 0.02, 1},    // just outside
                         {0.5, 0.5, 0.03, 2},       // at the centre, same value before and after
                         {0.55, 0.55, 0.04, 0},     // inside, count 0
                         {0.505, 0.5, 0.05, 1}});   // one cell from the centre
        state.SetStateCount(2);
        // The lock selects pair 1 -> 1 and moves the circles to their default places, so the
        // centre must be set after it.
        state.LockCutoffs();
        TransitionCircle& c = state.circles[0][0];
        c.row = 100;
        c.col = 100;
    }
    DensityToolState state;
};

// The row at 0.625 lies past the cutoff of state 1 and is still listed under 1 -> 1, since the
// circle alone decides. The second SetCircle replaces the list and does not add to it, and it
// picks up the changed weighting without a new lock.
TEST_F(CircleWork, RowOnTheRimIsPickedWithItsWeight) {
    state.circles[0][0].radius = 25;
    ASSERT_TRUE(state.SetCircle().ok);
    EXPECT_EQ(state.PairList(0, 0), (std::vector<double>{0.01, 0.01, 0.01, 0.01, 0.03, 0.03, 0.05}));
    state.weight_by_count = false;
    state.SetCircle();
    EXPECT_EQ(state.PairList(0, 0), (std::vector<double>{0.01, 0.03, 0.05}));
}

// The distance test includes the rim, so radius 0 still takes a row lying exactly on the centre,
// here twice for its count of 2.
TEST_F(CircleWork, RadiusZeroPicksOnlyTheCentre) {
    state.circles[0][0].radius = 0;
    state.SetCircle();
    EXPECT_EQ(state.PairList(0, 0), (std::vector<double>{0.03, 0.03}));
}

TEST_F(CircleWork, EmptyCircleLeavesAnEmptyHistogramAndAFlatCurve) {
    // With the radius of 10 left by the lock, the circle now covers rows 0 to 20 of the map, far
    // from each row of the fixture.
    state.circles[0][0].row = 10;
    state.SetCircle();
    EXPECT_TRUE(state.PairList(0, 0).empty());
    EXPECT_EQ(state.histogram_peak, 0.0);
}

// Radius 0 shrinks the outline to one cell, so a single cell shows whether it was drawn.
TEST_F(CircleWork, OutlineOnlyForASetCircleWithCirclesOn) {
    TransitionCircle& circle = state.circles[0][0];
    circle.row = 60;
    circle.col = 40;
    circle.radius = 0;
    // The lines between states have this colour too. The cells tested here therefore keep away
    // from row and column 100, where the two states meet.
    const PackedPixel line = level_colour(state.colour_table, 255);
    state.use_circles = true;
    state.RedrawMap();
    EXPECT_NE(state.display_image.cell(60, 40), line);  // not set yet
    // Growing and shrinking brings the radius back to 0 but marks the circle as set. The check of
    // cell (60, 41) below shows that the outline of radius 1 was erased.
    ASSERT_TRUE(state.ResizeCircle(+1).ok);
    ASSERT_TRUE(state.ResizeCircle(-1).ok);
    EXPECT_TRUE(circle.set);
    EXPECT_EQ(state.display_image.cell(60, 40), line);
    EXPECT_NE(state.display_image.cell(60, 41), line);
    for (int i = 0; i < 5; ++i) state.MoveCircle(-1, 0);
    EXPECT_EQ(circle.row, 55);
    EXPECT_EQ(state.display_image.cell(55, 40), line);
    EXPECT_NE(state.display_image.cell(60, 40), line);
    state.use_circles = false;
    state.RedrawMap();
    EXPECT_NE(state.display_image.cell(55, 40), line);
}

// The centre is two rows from the top edge, so the upper part of the circle falls off the map and
// must be clipped. Cells such as (9, 107), 7 rows and 7 columns away or about 9.9, check the
// slanted parts for gaps. A negative radius draws nothing.
TEST(CircleOutline, HasNoGapsAndStaysOnTheMap) {
    MapImage image;
    draw_circle_outline(image, TransitionCircle{true, 2, 100, 10}, 1);
    for (const auto& [r, c] : {std::pair{12, 100}, {2, 110}, {2, 90}, {0, 110 - 1}, {9, 107}, {6, 109}})
        EXPECT_EQ(image.cell(r, c), 1u) << r << "," << c;
    EXPECT_EQ(image.cell(2, 100), 0u);
    MapImage none;
    draw_circle_outline(none, TransitionCircle{true, 100, 100, -1}, 1);
    for (const PackedPixel p : none.pixels) ASSERT_EQ(p, 0u);
}

// Without a state count no pair is selected, so each command has to refuse before it uses the pick
// as an index.
TEST(CircleButtons, NeedAShownPair) {
    DensityToolState state;
    EXPECT_FALSE(state.MoveCircle(1, 0).ok);
    EXPECT_FALSE(state.ResizeCircle(1).ok);
    EXPECT_FALSE(state.SetCircle().ok);
}

// The display image is the untouched base image plus 200 inside the selected rectangle. The from
// state gives the rows and the to state the columns.
TEST(SelectionOverlays, TintTheSelectedPairsRectangle) {
    DensityToolState state;
    state.SetStateCount(2);
    state.LockCutoffs();
    state.StepSelection(true);  // 1 -> 2: rows 0..99, columns 100..200
    const MapImage& base = state.base_image;
    const MapImage& shown = state.display_image;
    EXPECT_EQ(shown.cell(50, 150), base.cell(50, 150) + 200);
    EXPECT_EQ(shown.cell(99, 200), base.cell(99, 200) + 200);
    EXPECT_EQ(shown.cell(150, 150), base.cell(150, 150));
    EXPECT_EQ(shown.cell(50, 50), base.cell(50, 50));
    EXPECT_EQ(shown.cell(50, 100), level_colour(state.colour_table, 255) + 200);  // lines are tinted too
}

// With one state the tint ends at cell 199, whereas the last column band of two states includes
// cell 200.
TEST(SelectionOverlays, OneStateBandStopsBeforeTheCutoffCell) {
    DensityToolState state;
    state.SetStateCount(1);
    state.LockCutoffs();
    EXPECT_EQ(state.display_image.cell(199, 199), state.base_image.cell(199, 199) + 200);
    EXPECT_EQ(state.display_image.cell(200, 200), state.base_image.cell(200, 200));
}

// Raising the state count leaves the 2 x 2 lists from the lock in place, so the third state has no
// list. Both commands must notice this and refuse, or they would index past the lists.
TEST(PairLists, RaisingTheStateCountAfterLockRefusesPairsOutsideTheLists) {
    DensityToolState state;
    state.SetStateCount(2);
    state.LockCutoffs();
    state.SetStateCount(3);
    for (int i = 0; i < 6; ++i) state.StepSelection(true);  // pair 3 -> 1 of three states
    EXPECT_EQ(state.pick_from, 3);
    const CommandResult circle = state.SetCircle();
    EXPECT_FALSE(circle.ok);
    EXPECT_NE(circle.message.find("Lock cutoffs"), std::string::npos);
    EXPECT_FALSE(state.FitGaussian().ok);
    EXPECT_TRUE(state.cutoffs_locked);  // the lock and its horizontal lines stay
}

}  // namespace
}  // namespace density
