/*
 * Pins the exact text of log.dat and of the rates files: column spacing, row order, number format
 * and the report of a failed write. The pure formatting cases run format_log on a hand-filled
 * table, while the cases that touch the disk go through DumpLog or write_rates_file into a folder
 * emptied for that test.
 */
#include "density_core/result_files.h"

#include <gtest/gtest.h>

#include "density_core/density_tool_state.h"
#include "test_support.h"

namespace density {
namespace {

const std::string kHeader3 =
    "Transition:        Rate (s^-1):             Width (s^-1):         Number of transitions:";

std::string header(int n) { return "Assumed there were " + std::to_string(n) + " real states\n\n" + kHeader3 + "\n"; }

TEST(LogFile, LabelLineIs88Characters) { EXPECT_EQ(kHeader3.size(), 88u); }

TEST(LogFile, NoFittedPairGivesTheThreeHeaderLines) {
    EXPECT_EQ(format_log(FitResultTable{}, 2), header(2));
}

TEST(LogFile, PairLineExample) {
    FitResultTable results{};
    // The table is indexed from 0 and the log counts from 1, so [0][1] prints as "1->2". Each
    // number is right-aligned in 25 characters with six significant digits: 17 spaces plus the 8
    // of "0.497871", or 23 plus the 2 of "42".
    results[0][1] = RateFitResult{true, 0.4978706836786394, 0.14936120510359183, 42};
    EXPECT_EQ(format_log(results, 2), header(2) + "1->2" + std::string(17, ' ') + "0.497871" +
                                          std::string(17, ' ') + "0.149361" + std::string(23, ' ') + "42\n");
}

TEST(LogFile, RowMajorOrderWhateverTheFitOrder) {
    const auto folder = density_test::fresh_folder();
    DensityToolState state;
    state.output_dir = folder.string() + "/";
    state.SetStateCount(3);
    state.fit_results[1][0] = RateFitResult{true, 2.5, 0.5, 7};     // 2 -> 1 fitted first
    state.fit_results[0][2] = RateFitResult{true, 1.25e-5, 3, 11};  // then 1 -> 3
    ASSERT_TRUE(state.DumpLog().ok);
    const std::string expected = header(3) + "1->3" + std::string(17, ' ') + "1.25e-05" + std::string(24, ' ') +
                                 "3" + std::string(23, ' ') + "11\n" + "2->1" + std::string(22, ' ') + "2.5" +
                                 std::string(22, ' ') + "0.5" + std::string(24, ' ') + "7\n";
    EXPECT_EQ(density_test::read_file(folder / "log.dat"), expected);
}

TEST(LogFile, LoweringTheStateCountHidesPairsUntilRaisedAgain) {
    FitResultTable results{};
    // The fit stays in the table throughout; only the state count passed to format_log decides
    // whether its row is printed.
    results[2][3] = RateFitResult{true, 1, 1, 1};
    EXPECT_EQ(format_log(results, 2), header(2));
    EXPECT_NE(format_log(results, 4).find("3->4"), std::string::npos);
}

TEST(LogFile, UnwritableFolderIsReported) {
    DensityToolState state;
    // Nothing creates "missing", so log.dat cannot be opened there.
    state.output_dir = (density_test::fresh_folder() / "missing").string() + "/";
    const CommandResult r = state.DumpLog();
    ASSERT_EQ(r.file_errors.size(), 1u);
    EXPECT_NE(r.file_errors[0].find("log.dat"), std::string::npos);
}

TEST(RatesFile, NameAndOneValuePerLine) {
    // The folder is a plain prefix and must bring its own slash; an empty one leaves the bare file
    // name.
    EXPECT_EQ(rates_file_name("/d/", 0, 1), "/d/1,2rates.dat");
    EXPECT_EQ(rates_file_name("", 9, 9), "10,10rates.dat");
    const auto folder = density_test::fresh_folder();
    std::string error;
    ASSERT_TRUE(write_rates_file((folder / "r.dat").string(), {0.01, 0.02, 0.5, 4.6e-5}, error));
    EXPECT_EQ(density_test::read_file(folder / "r.dat"), "0.01\n0.02\n0.5\n4.6e-05\n");
}

}  // namespace
}  // namespace density
