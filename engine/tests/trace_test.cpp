/*
 * Checks how trace text becomes points. read_trace takes the numbers as one stream in threes
 * (time, donor, acceptor) across line ends and stores with each point the ratio of its two
 * signals. Line lengths serve to find damage: a token that is not a finite number, an odd line or
 * an incomplete last frame refuses the whole trace with a message. The result carries that fault,
 * the point count, whether the limit cut the trace and, when a path is given, whether the file
 * opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/trace.h"

using namespace engine;

namespace {

struct RatioCase {
    double donor, acceptor, ratio;
};

// GoogleTest finds this overload through the argument's namespace and uses it to describe a
// failing case.
void PrintTo(const RatioCase& c, std::ostream* os) { *os << "donor " << c.donor << " acceptor " << c.acceptor; }

class FretRatio : public testing::TestWithParam<RatioCase> {};

TEST_P(FretRatio, ComputesAndClamps) {
    const RatioCase c = GetParam();
    // The ratio is acceptor / (donor + acceptor): 90 / 100 = 0.9, and -225 / -125 = 1.8. A donor
    // of -140 with an acceptor of 100 gives 100 / -40 = -2.5, on the limit and kept.
    EXPECT_DOUBLE_EQ(fret_ratio(c.donor, c.acceptor), c.ratio);
}

// The clamps are asymmetric on purpose: below -2.5 becomes 0, above 1.8 becomes 1.
INSTANTIATE_TEST_SUITE_P(Table, FretRatio,
                         testing::Values(RatioCase{0, 0, 0.0},        // zero sum
                                         RatioCase{10, 90, 0.9},      //
                                         RatioCase{100, -300, 1.5},   // above 1 but kept
                                         RatioCase{-400, 300, 0.0},     // -3 -> 0
                                         RatioCase{-50, 100, 1.0},    // 2 -> 1
                                         RatioCase{-60, 100, 1.0},    // 2.5 -> 1
                                         RatioCase{-140, 100, -2.5},  // exactly -2.5 kept
                                         RatioCase{100, -225, 1.8},   // exactly 1.8 kept
                                         RatioCase{1, 3, 0.75}));

struct ReadCase {
    // Becomes part of the test name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::string content;
    // The values differ within a case, so a shifted pairing would show up as wrong donors.
    std::vector<double> donors;  // one per expected point
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadTrace : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTrace, FollowsReadingRules) {
    const ReadCase& c = GetParam();
    std::istringstream in(c.content);
    std::vector<TracePoint> trace{{1, 2, 3}};  // an older trace is replaced, never appended to
    const TraceReadResult result = read_trace(in, trace);
    EXPECT_EQ(result.num_points, static_cast<int>(c.donors.size()));
    EXPECT_FALSE(result.truncated);
    ASSERT_EQ(trace.size(), c.donors.size());
    for (std::size_t i = 0; i < trace.size(); ++i) EXPECT_EQ(trace[i].donor, c.donors[i]) << "point " << i;
}

// In the wrapped case 5 + 5 + 2 = 12 numbers make four points, the shorter last line being
// allowed. A number too small for a double reads as 0, whereas one too large is a fault.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadTrace,
    testing::Values(ReadCase{"plain", "0 10 90\n1 20 80\n", {10, 20}},
                    ReadCase{"no_final_line_end", "0 10 90\n1 20 80", {10, 20}},
                    ReadCase{"blank_lines_anywhere", "\n0 10 90\n \t\n1 20 80\n\n\n", {10, 20}},
                    ReadCase{"crlf", "0 10 90\r\n1 20 80\r\n", {10, 20}},
                    ReadCase{"lines_do_not_pair_the_numbers", "0 10\n90 1\n20 80", {10, 20}},
                    ReadCase{"one_number_per_line", "0\n10\n90\n1\n20\n80\n", {10, 20}},
                    ReadCase{"one_long_line", "0 10 90 1 20 80 2 30 70\n", {10, 20, 30}},
                    // Wrapped at five: the last line holds what is left.
                    ReadCase{"wrapped_with_a_shorter_last_line", "0 10 90 1 20\n80 2 30 70 3\n40 60\n", {10, 20, 30, 40}},
                    ReadCase{"exponents_and_signs", "0 1e2 -5.5E1\n", {100}},
                    ReadCase{"underflow_reads_as_zero", "0 1e-400 90\n", {0}},
                    ReadCase{"empty", "", {}},
                    ReadCase{"blanks_only", " \n\t\r\n", {}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    std::string content;
    // The exact message: lines and columns count from 1, and a column is a token, not a character.
    std::string fault;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class PlainFault : public testing::TestWithParam<FaultCase> {};

// A fault leaves no points: reading up to it would fit a part of the trace, or numbers re-paired.
TEST_P(PlainFault, GivesTheLineAndNoPoints) {
    const FaultCase& c = GetParam();
    std::istringstream in(c.content);
    std::vector<TracePoint> trace{{1, 2, 3}};
    const TraceReadResult result = read_trace(in, trace);
    EXPECT_EQ(result.fault, c.fault);
    EXPECT_EQ(result.num_points, 0);
    EXPECT_TRUE(trace.empty());
}

// Each token must be a finite number, lines must agree on how many they hold, and the total must
// divide by three. A single line of 7 numbers passes the second check and fails the third. With
// lines of 5, 5 and 1 the short last line is accepted, yet 11 is not a multiple of three. The
// explicit length 11 keeps the zero byte, at which the string would otherwise end.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainFault,
    testing::Values(
        FaultCase{"header_words", "time donor acceptor\n0 10 90\n", "line 1, column 1: \"time\" is not a finite number"},
        FaultCase{"overflow", "0 10 90\n1 1e999 80\n", "line 2, column 2: \"1e999\" is not a finite number"},
        FaultCase{"number_glued_to_a_word", "0 10 90\n1 20x 80\n", "line 2, column 2: \"20x\" is not a finite number"},
        FaultCase{"control_bytes_are_shown_escaped", std::string("0 1 2\0 3 4\n", 11),
                  "line 1, column 3: \"2\\x00\" is not a finite number"},
        FaultCase{"long_token_is_cut", "0 10 " + std::string(60, 'x') + "\n",
                  "line 1, column 3: \"" + std::string(40, 'x') + "...\" is not a finite number"},
        // The count most lines hold is the rule, wherever the odd line is.
        FaultCase{"odd_first_line", "0 10 90 1\n20 80\n2 30 70\n3 40 60\n", "line 1: 4 numbers where 2 of the file's 4 lines hold 3"},
        FaultCase{"tie_goes_to_the_count_met_first", "0 10\n90 1 20\n", "line 2: 3 numbers where 1 of the file's 2 lines holds 2"},
        FaultCase{"short_last_line_among_threes", "0 10 90\n1 20\n", "line 2: 2 numbers where 1 of the file's 2 lines holds 3"},
        FaultCase{"longer_last_line_of_a_wrapped_file", "0 10 90 1 20\n80 2 30 70 3 40\n",
                  "line 2: 6 numbers where 1 of the file's 2 lines holds 5"},
        FaultCase{"one_long_line_not_whole_frames", "0 10 90 1 20 80 2\n",
                  "line 1: the last frame is incomplete: 7 numbers, not whole frames of three (time, donor, acceptor)"},
        FaultCase{"one_per_line_cut_short", "0\n10\n90\n1\n\n",
                  "line 4: the last frame is incomplete: 4 numbers, not whole frames of three (time, donor, acceptor)"},
        FaultCase{"wrapped_file_cut_short", "0 10 90 1 20\n80 2 30 70 3\n40\n",
                  "line 3: the last frame is incomplete: 11 numbers, not whole frames of three (time, donor, acceptor)"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(ReadTrace, StoresRatioOfEachPoint) {
    // 300 / (100 + 300) = 0.75; the second point has a zero sum, which must give 0 and not NaN.
    std::istringstream in("0 100 300\n1 0 0\n");
    std::vector<TracePoint> trace;
    read_trace(in, trace);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].acceptor, 300);
    EXPECT_DOUBLE_EQ(trace[0].ratio, 0.75);
    EXPECT_EQ(trace[1].ratio, 0.0);
    EXPECT_EQ(trace[1].time, 1.0);
}

// Times start at 0, so line k of the text, counted from 1, holds time k - 1.
std::string lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(i) + " 10 90\n";
    return text;
}

TEST(ReadTrace, KeepsAtMost49999PointsAndSaysSo) {
    std::istringstream longer(lines(60000));
    std::vector<TracePoint> trace;
    TraceReadResult result = read_trace(longer, trace);
    // Reaching the limit is not a fault: the first 49999 points are kept and the flag tells that
    // more followed.
    EXPECT_EQ(result.num_points, 49999);
    EXPECT_EQ(trace.size(), 49999u);
    EXPECT_TRUE(result.truncated);

    // Exactly at the limit nothing is dropped, so the flag must stay clear.
    std::istringstream exact(lines(49999));
    result = read_trace(exact, trace);
    EXPECT_EQ(result.num_points, 49999);
    EXPECT_FALSE(result.truncated);

    // Points past the limit are not fitted, but they are read: a fault there still refuses the file.
    std::istringstream bad_after_limit(lines(60000) + "60000 nan 90\n");
    result = read_trace(bad_after_limit, trace);
    EXPECT_EQ(result.fault, "line 60001, column 2: \"nan\" is not a finite number");
    EXPECT_EQ(result.num_points, 0);
}

TEST(ReadTrace, MissingFileAndFolderAreNotOpened) {
    const std::filesystem::path dir = testing::TempDir();
    std::vector<TracePoint> trace{{1, 2, 3}};
    TraceReadResult result = read_trace((dir / "no-such-trace.dat").string(), trace);
    EXPECT_FALSE(result.opened);
    EXPECT_NE(result.open_error.find("No such file"), std::string::npos) << result.open_error;
    EXPECT_EQ(result.num_points, 0);
    EXPECT_TRUE(trace.empty());

    // On Linux a folder can be opened for reading and fails only when read, yet it has to be
    // reported as not opened.
    result = read_trace(dir.string(), trace);
    EXPECT_FALSE(result.opened);
    EXPECT_NE(result.open_error.find("directory"), std::string::npos) << result.open_error;
}

TEST(ReadTrace, ReadsAFile) {
    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "trace_read_test.dat";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file) << "0 10 90\n1 50 50\n";
    std::vector<TracePoint> trace;
    const TraceReadResult result = read_trace(file.string(), trace);
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(result.num_points, 2);
    EXPECT_DOUBLE_EQ(trace[1].ratio, 0.5);
}

}  // namespace
