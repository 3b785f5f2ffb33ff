// From rows to fitted traces, and the user's changes to a row: the part used is cut with its blink
// frames unobserved, a hand change says so in its reason, and a table merged with changed rows
// keeps every other trace's row.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curation/trace_selection.h"

using namespace curation;

namespace {

// Checks how selection rows decide which frames of a trace are used, and how a user's change to a
// row is recorded. Rows built by this helper go through cutting, the hand changes and merging, and
// the merged table is also written to text and parsed back. Frame numbers count from 0 and a part
// includes both its first and last frame. The tests share no state, so they can run in any order.
SelectionRow row(const std::string& id, bool kept, int first, int last, std::vector<FrameSpan> blinks = {}) {
    SelectionRow r;
    r.id = id;
    r.kept = kept;
    r.reason = kept ? "kept" : "no-acceptor";
    r.first = first;
    r.last = last;
    r.blinks = std::move(blinks);
    return r;
}

TEST(TraceSelection, KeptTracesAreCutWithTheirBlinksUnobserved) {
    const std::vector<kinetics::Trace> whole{{"a", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
                                             {"b", {0, 1, 2}, {}},
                                             {"c", {5, 6, 7, 8}, {}}};
    // a: frames 2..7 with a blink at 1..3 (reaching before the cut) and one at 7..9 (past it);
    // b: dropped; c: a part used that runs past its end.
    const std::vector<SelectionRow> rows{row("a", true, 2, 7, {{1, 3}, {7, 9}}), row("b", false, 0, 2),
                                         row("c", true, 1, 10)};
    // Rows a and c give a trace and the dropped b gives none, so c moves up to index 1 in the
    // result.
    const std::vector<kinetics::Trace> cut = selected_traces(whole, rows);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].id, "a");
    EXPECT_EQ(cut[0].fret, (std::vector<double>{2, 3, 4, 5, 6, 7}));
    // Flags are indexed from the start of the cut, not of the whole trace. Blink 1..3 is clipped
    // to frames 2..3, giving offsets 0 and 1; blink 7..9 is clipped to frame 7, giving offset 5.
    EXPECT_EQ(cut[0].unobserved, (std::vector<unsigned char>{1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(cut[1].id, "c");
    // The trace has frames 0..3, so the part 1..10 ends at frame 3 and leaves three values.
    EXPECT_EQ(cut[1].fret, (std::vector<double>{6, 7, 8}));
    EXPECT_TRUE(cut[1].unobserved.empty());  // no blinks: every frame observed
}

// One row before a change, the change, and the row expected after it. The name becomes part of the
// test's name, so it must be unique and made of letters and digits.
struct HandCase {
    const char* name;
    SelectionRow before;
    enum { Keep, Drop, Cut } change;
    // Read only when the change is Cut; the other cases pass 0, 0.
    int first, last;  // the cut asked for
    bool kept;
    std::string reason;
    int want_first, want_last;
};

class HandChanges : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandChanges, SayTheUserDecided) {
    const HandCase& c = GetParam();
    constexpr int kFrames = 100;
    const SelectionRow after = c.change == HandCase::Keep   ? kept_by_hand(c.before, kFrames)
                               : c.change == HandCase::Drop ? dropped_by_hand(c.before)
                                                            : cut_by_hand(c.before, c.first, c.last, kFrames);
    EXPECT_EQ(after.kept, c.kept);
    EXPECT_EQ(after.reason, c.reason);
    EXPECT_EQ(after.first, c.want_first);
    EXPECT_EQ(after.last, c.want_last);
    // No hand change may touch the blinks, even where a new cut no longer covers them.
    EXPECT_EQ(after.blinks, c.before.blinks);
}

// A last frame before the first means the row has no part. Keeping such a row has to supply one:
// 0..99 for a trace of 100 frames.
SelectionRow refused_without_part() {
    SelectionRow r = row("t", false, 0, -1);
    r.reason = "no-acceptor";
    return r;
}

// The reason changes only when the decision or the part of a kept row does: keeping a kept row or
// repeating its cut leaves "kept". Cutting a dropped row moves its part but neither keeps it nor
// hides why it was refused. A cut of 50..20 becomes 50..50, and 0..500 stops at 99.
INSTANTIATE_TEST_SUITE_P(
    Rows, HandChanges,
    ::testing::Values(
        HandCase{"DropKept", row("t", true, 0, 60, {{5, 7}}), HandCase::Drop, 0, 0, false, kDroppedByHand, 0, 60},
        HandCase{"KeepDroppedKeepsItsPart", row("t", false, 3, 40), HandCase::Keep, 0, 0, true, kKeptByHand, 3, 40},
        HandCase{"KeepWithoutPartTakesTheWholeTrace", refused_without_part(), HandCase::Keep, 0, 0, true, kKeptByHand, 0, 99},
        HandCase{"KeepingAKeptRowChangesNothing", row("t", true, 0, 60), HandCase::Keep, 0, 0, true, "kept", 0, 60},
        HandCase{"CutKept", row("t", true, 0, 60), HandCase::Cut, 10, 30, true, kCutByHand, 10, 30},
        HandCase{"CutBeyondTheEndStopsAtTheLastFrame", row("t", true, 0, 60), HandCase::Cut, 0, 500, true, kCutByHand, 0, 99},
        HandCase{"CutEndingBeforeItsStartIsOneFrame", row("t", true, 0, 60), HandCase::Cut, 50, 20, true, kCutByHand, 50, 50},
        HandCase{"CutOfADroppedRowKeepsItsReason", row("t", false, 0, 60), HandCase::Cut, 0, 20, false, "no-acceptor", 0, 20},
        HandCase{"TheSameCutChangesNothing", row("t", true, 0, 60), HandCase::Cut, 0, 60, true, "kept", 0, 60}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TraceSelection, MergedRowsReplaceTheirTraceInPlaceAndKeepTheOthers) {
    const std::string dir = std::filesystem::temp_directory_path().string();
    std::vector<SelectionRow> table{row(dir + "/a.dat", true, 0, 10), row(dir + "/b.dat", true, 0, 20),
                                    row(dir + "/c.dat#2", true, 0, 30)};
    table[1].line = 5;
    SelectionRow b = dropped_by_hand(row(dir + "/./b.dat", true, 0, 20));  // the same file, named otherwise
    SelectionRow d = row(dir + "/d.dat", true, 0, 40);
    // The changed b takes over the second row, and d, which matches no row, goes to the end: 3 + 2
    // - 1 = 4 rows.
    const std::vector<SelectionRow> merged = merge_rows(table, {b, d});
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0].id, dir + "/a.dat");
    EXPECT_EQ(merged[1].reason, kDroppedByHand);
    EXPECT_FALSE(merged[1].kept);
    EXPECT_EQ(merged[2].id, dir + "/c.dat#2");
    EXPECT_EQ(merged[3].id, dir + "/d.dat");
    // What is written back reads as one row per trace.
    const SelectionRead read = parse_selection(selection_text(merged), "selection.tsv");
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.rows.size(), 4u);
}

TEST(TraceSelection, ATraceWithoutIntensitiesIsKeptWhole) {
    // With empty channels there is nothing to judge the trace by, so its 50 frames give the part
    // 0..49 and the reason records this case.
    const SelectionRow r = trace_row("f.dat", Channels{}, 50);
    EXPECT_TRUE(r.kept);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.last, 49);
    EXPECT_EQ(r.reason, kFretOnlyReason);
}

}  // namespace
