/*
 * Writes small report files into a fresh folder and checks how they become rows. Each picked file
 * owns a block of peaks x peaks rows, in picking order, and whatever it does not supply stays
 * zero. Trouble with one file is collected as a problem while the others still load, so later
 * blocks never shift. The last tests go through LoadFiles, which hands the rows to the tool state,
 * rebuilds the map and writes the grid file beside the first report.
 */
#include "density_core/transition_rows.h"

#include <gtest/gtest.h>

#include <fstream>

#include "density_core/density_tool_state.h"
#include "test_support.h"

namespace density {
namespace {

using density_test::ReportRow;

// The four rows of a 2-state report with values a < b.
std::vector<ReportRow> two_state_rows(double a, double b, double count) {
    // The columns are before, after, probability, dwell fraction and count. A state paired with
    // itself is no transition, so it carries probability -1 and count 0.
    return {{a, a, -1, 0, 0}, {a, b, 0.02, 0.3, count}, {b, a, 0.05, 0.2, count}, {b, b, -1, 0, 0}};
}

// The two reports differ in values and counts, so a loaded row shows which file it came from.
class ReportLoading : public ::testing::Test {
protected:
    void SetUp() override {
        folder = density_test::fresh_folder();
        first = (folder / "t1report.dat").string();
        second = (folder / "t2report.dat").string();
        density_test::write_report(first, 2, two_state_rows(0.2, 0.8, 3));
        density_test::write_report(second, 2, two_state_rows(0.3, 0.6, 5));
    }
    std::filesystem::path folder;
    std::string first, second;
};

// Two peaks give blocks of 2 x 2 = 4 rows, so the second report starts at row 4 and row 6 is its
// third line, 0.6 -> 0.3.
TEST_F(ReportLoading, TwoReportsOfTwoStatesGiveEightRowsInFileOrder) {
    const ReportLoad load = read_report_files({first, second}, 2);
    ASSERT_EQ(load.rows.row_total, 8);
    EXPECT_TRUE(load.problems.empty());
    EXPECT_EQ(load.rows.row_before[1], 0.2);
    EXPECT_EQ(load.rows.row_after[1], 0.8);
    EXPECT_EQ(load.rows.row_probability[1], 0.02);
    EXPECT_EQ(load.rows.row_dwell_fraction[1], 0.3);
    EXPECT_EQ(load.rows.row_count[1], 3);
    EXPECT_EQ(load.rows.row_probability[3], -1);
    EXPECT_EQ(load.rows.row_before[6], 0.6);
    EXPECT_EQ(load.rows.row_count[6], 5);
    EXPECT_EQ(load.output_dir, folder.string() + "/");
}

// Ten peaks give 100 rows a file, so the second report starts at row 100. Rows 4 to 99 and 104 to
// 199 have no line in the files and keep count 0, which keeps them out of the pair lists.
TEST_F(ReportLoading, LargerPeakCountLeavesTheMissingRowsZero) {
    const ReportLoad load = read_report_files({first, second}, 10);
    ASSERT_EQ(load.rows.row_total, 200);
    EXPECT_EQ(load.rows.row_after[1], 0.8);
    EXPECT_EQ(load.rows.row_after[101], 0.6);
    for (int i : {4, 50, 99, 104, 199}) EXPECT_EQ(load.rows.row_count[static_cast<std::size_t>(i)], 0) << i;
    EXPECT_TRUE(load.problems.empty());  // each report holds its whole table of 2 x 2 rows
}

TEST_F(ReportLoading, ReportCutInsideItsTableIsListed) {
    auto rows = two_state_rows(0.2, 0.8, 3);
    rows.pop_back();
    density_test::write_report(folder / "cut.dat", 2, rows);
    // Whether a table is short is judged by the states its own header names, not by the peak
    // count. At 10 peaks even a whole report leaves rows unfilled, yet the cut one must still be
    // listed.
    for (const int peaks : {2, 10}) {
        const ReportLoad load = read_report_files({(folder / "cut.dat").string(), second}, peaks);
        ASSERT_EQ(load.problems.size(), 1u) << peaks;
        EXPECT_EQ(load.problems[0].kind, LoadProblem::Kind::ended_early);
        EXPECT_NE(load.problems[0].message.find("cut.dat"), std::string::npos);
        EXPECT_EQ(load.rows.row_after[2], 0.2);
    }
}

// The missing file keeps its block of four zero rows, so the next report starts at row 4 and its
// second line is row 5.
TEST_F(ReportLoading, MissingFirstFileIsListedAndTheOthersLoad) {
    const std::string missing = (folder / "gone" / "t0report.dat").string();
    const ReportLoad load = read_report_files({missing, first, second}, 2);
    ASSERT_EQ(load.rows.row_total, 12);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(load.rows.row_before[static_cast<std::size_t>(i)], 0);
    EXPECT_EQ(load.rows.row_after[5], 0.8);
    ASSERT_EQ(load.problems.size(), 1u);
    EXPECT_EQ(load.problems[0].kind, LoadProblem::Kind::unreadable);
    EXPECT_NE(load.problems[0].message.find(missing), std::string::npos);
    EXPECT_EQ(load.output_dir, (folder / "gone").string() + "/");  // the first picked file's folder
}

// Reading stops at the bad word, so the third line stays zero although its numbers are good. The
// next file starts at its own block, unaffected.
TEST_F(ReportLoading, TextInsideTheTableStopsThatFileOnly) {
    density_test::write_text(folder / "bad.dat",
                             "h1\nh2\nh3\nh4\n0.2 0.2 -1 0 0\n0.2 0.8 oops 0.3 3\n0.8 0.2 0.05 0.2 3\n");
    const ReportLoad load = read_report_files({(folder / "bad.dat").string(), first}, 2);
    EXPECT_EQ(load.rows.row_before[1], 0.2);  // numbers before the bad item are kept
    EXPECT_EQ(load.rows.row_after[1], 0.8);
    EXPECT_EQ(load.rows.row_probability[1], 0);
    EXPECT_EQ(load.rows.row_before[2], 0);
    EXPECT_EQ(load.rows.row_after[5], 0.8);
    ASSERT_EQ(load.problems.size(), 1u);
    EXPECT_EQ(load.problems[0].kind, LoadProblem::Kind::not_a_number);
}

TEST_F(ReportLoading, FileEndingInItsHeaderIsListed) {
    // Only two of the four header lines are present, so the table is never reached.
    density_test::write_text(folder / "short.dat", "Number of states:  2\nFRET peaks at:\n");
    const ReportLoad load = read_report_files({(folder / "short.dat").string()}, 2);
    ASSERT_EQ(load.problems.size(), 1u);
    EXPECT_EQ(load.problems[0].kind, LoadProblem::Kind::ended_early);
}

// Two peaks leave room for 4 of the 9 rows. The file is readable, so this counts as a warning and
// not as a failure.
TEST_F(ReportLoading, ReportWithMoreStatesThanPeaksDrawsAWarning) {
    density_test::write_report(folder / "three.dat", 3,
                               {{0.1, 0.1, -1, 0, 0}, {0.1, 0.5, 0.01, 0, 1}, {0.1, 0.9, 0.01, 0, 1},
                                {0.5, 0.1, 0.01, 0, 1}, {0.5, 0.5, -1, 0, 0}, {0.5, 0.9, 0.01, 0, 1},
                                {0.9, 0.1, 0.01, 0, 1}, {0.9, 0.5, 0.01, 0, 1}, {0.9, 0.9, -1, 0, 0}});
    const ReportLoad load = read_report_files({(folder / "three.dat").string(), first}, 2);
    ASSERT_EQ(load.problems.size(), 1u);
    EXPECT_TRUE(is_warning(load.problems[0]));
    EXPECT_NE(load.problems[0].message.find("3 states"), std::string::npos) << load.problems[0].message;
}

TEST_F(ReportLoading, HugeStatedStateCountInACutReportIsListed) {
    // A damaged header claiming hundreds of thousands of states; its table ends early.
    const std::string damaged = (folder / "damaged.dat").string();
    // 356667 squared is about 1.27e11, which does not fit in 32 bits. Wrapped to a signed 32-bit
    // value it would be negative, and the table would no longer look short.
    std::ofstream(damaged) << "Number of states:  356667\nx\ny\nz\n0.2 0.8 1e-3\n";
    const ReportLoad load = read_report_files({damaged}, 2);
    ASSERT_EQ(load.rows.row_total, 4);
    bool listed_as_short = false;
    // Searches the whole list, because the stated count also exceeds the peak count and may add a
    // problem of its own.
    for (const LoadProblem& problem : load.problems)
        listed_as_short = listed_as_short || problem.kind == LoadProblem::Kind::ended_early;
    EXPECT_TRUE(listed_as_short);
    EXPECT_EQ(load.rows.row_before[0], 0.2);
}

// The check returns the reason for refusing, so empty text means the request is accepted.
TEST(LoadRequest, PeaksBelowOneAreRefused) {
    EXPECT_FALSE(check_load_request(0, 3).empty());
    EXPECT_FALSE(check_load_request(-2, 3).empty());
    EXPECT_TRUE(check_load_request(10, 5000).empty());  // no limit on the number of files
}

// The separator is kept so that a file name can be appended directly. A dot in a folder name is
// not taken for the start of an extension, and a bare file name gives empty text.
TEST(LoadRequest, FolderIsUpToTheLastSeparator) {
    EXPECT_EQ(folder_of("/data/set1/t1report.dat"), "/data/set1/");
    EXPECT_EQ(folder_of("/data/run.2/t1report.dat"), "/data/run.2/");
    EXPECT_EQ(folder_of("t1report.dat"), "");
}

TEST_F(ReportLoading, LoadFilesRebuildsTheMapIntoTheReportsFolder) {
    DensityToolState state;
    // Set before loading, because it fixes the size of each file's block: two files of 4 rows make
    // the 8 below.
    state.peaks_in_report = 2;
    const LoadOutcome outcome = state.LoadFiles({first, second});
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.message.empty()) << outcome.message;
    EXPECT_EQ(state.row_total, 8);
    EXPECT_EQ(state.output_dir, folder.string() + "/");
    EXPECT_TRUE(std::filesystem::exists(folder / "3dgrid.dat"));

    // A later load from another folder switches the output folder.
    const auto other = folder / "other";
    // The folder has to exist before the report can be written into it.
    std::filesystem::create_directories(other);
    density_test::write_report(other / "t9report.dat", 2, two_state_rows(0.1, 0.9, 1));
    state.LoadFiles({(other / "t9report.dat").string()});
    EXPECT_EQ(state.output_dir, other.string() + "/");
    EXPECT_EQ(state.row_total, 4);
    EXPECT_TRUE(std::filesystem::exists(other / "3dgrid.dat"));
}

// The unreadable file still takes up its four rows, so the total is 8 with only one report read.
TEST_F(ReportLoading, LoadFilesListsTheFilesThatFailed) {
    DensityToolState state;
    state.peaks_in_report = 2;
    const std::string missing = (folder / "nothere.dat").string();
    const LoadOutcome outcome = state.LoadFiles({first, missing});
    EXPECT_EQ(outcome.problems.size(), 1u);
    EXPECT_NE(outcome.message.find(missing), std::string::npos) << outcome.message;
    EXPECT_EQ(state.row_total, 8);
}

// An empty pick counts as success, as when a file dialog is cancelled, while a peak count of 0 is
// an error. Both must leave the rows and the picture of the earlier load as they were.
TEST_F(ReportLoading, NothingPickedOrABadPeakCountChangesNothing) {
    DensityToolState state;
    state.peaks_in_report = 2;
    state.LoadFiles({first});
    // A copy, so that later redraws cannot change what is compared.
    const MapImage before = state.display_image;
    EXPECT_TRUE(state.LoadFiles({}).ok);
    state.peaks_in_report = 0;
    const LoadOutcome refused = state.LoadFiles({second});
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.message.empty());
    EXPECT_EQ(state.row_total, 4);
    EXPECT_EQ(state.row_after[1], 0.8);
    EXPECT_EQ(state.display_image.pixels, before.pixels);
}

}  // namespace
}  // namespace density
