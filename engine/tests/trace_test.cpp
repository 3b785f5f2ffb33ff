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

void PrintTo(const RatioCase& c, std::ostream* os) { *os << "donor " << c.donor << " acceptor " << c.acceptor; }

class FretRatio : public testing::TestWithParam<RatioCase> {};

TEST_P(FretRatio, ComputesAndClamps) {
    const RatioCase c = GetParam();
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
    const char* name;
    std::string content;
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

INSTANTIATE_TEST_SUITE_P(
    Table, ReadTrace,
    testing::Values(ReadCase{"plain", "0 10 90\n1 20 80\n", {10, 20}},
                    ReadCase{"no_final_line_end", "0 10 90\n1 20 80", {10, 20}},
                    ReadCase{"blank_line_at_end", "0 10 90\n1 20 80\n\n", {10, 20}},
                    ReadCase{"lines_do_not_matter", "0 10\n90 1\t20 80", {10, 20}},
                    ReadCase{"exponents_and_signs", "0 1e2 -5.5E1\n", {100}},
                    ReadCase{"starts_with_words", "time donor acceptor\n0 10 90\n", {}},
                    ReadCase{"empty", "", {}},
                    ReadCase{"word_ends_reading", "0 10 90\n1 x 80\n2 30 70\n", {10}},
                    ReadCase{"incomplete_triple_ignored", "0 10 90\n1 20\n", {10}},
                    ReadCase{"one_number_left_ignored", "0 10 90\n7", {10}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ReadTrace, StoresRatioOfEachPoint) {
    std::istringstream in("0 100 300\n1 0 0\n");
    std::vector<TracePoint> trace;
    read_trace(in, trace);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].acceptor, 300);
    EXPECT_DOUBLE_EQ(trace[0].ratio, 0.75);
    EXPECT_EQ(trace[1].ratio, 0.0);
    EXPECT_EQ(trace[1].time, 1.0);
}

std::string lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(i) + " 10 90\n";
    return text;
}

TEST(ReadTrace, KeepsAtMost49999PointsAndSaysSo) {
    std::istringstream longer(lines(60000));
    std::vector<TracePoint> trace;
    TraceReadResult result = read_trace(longer, trace);
    EXPECT_EQ(result.num_points, 49999);
    EXPECT_EQ(trace.size(), 49999u);
    EXPECT_TRUE(result.truncated);

    std::istringstream exact(lines(49999) + "49999 10\n");  // an incomplete extra triple is no point
    result = read_trace(exact, trace);
    EXPECT_EQ(result.num_points, 49999);
    EXPECT_FALSE(result.truncated);
}

TEST(ReadTrace, MissingFileAndFolderAreNotOpened) {
    const std::filesystem::path dir = testing::TempDir();
    std::vector<TracePoint> trace{{1, 2, 3}};
    TraceReadResult result = read_trace((dir / "no-such-trace.dat").string(), trace);
    EXPECT_FALSE(result.opened);
    EXPECT_NE(result.open_error.find("No such file"), std::string::npos) << result.open_error;
    EXPECT_EQ(result.num_points, 0);
    EXPECT_TRUE(trace.empty());

    result = read_trace(dir.string(), trace);
    EXPECT_FALSE(result.opened);
    EXPECT_NE(result.open_error.find("directory"), std::string::npos) << result.open_error;
}

TEST(ReadTrace, ReadsAFile) {
    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "trace_read_test.dat";
    std::ofstream(file) << "0 10 90\n1 50 50\n";
    std::vector<TracePoint> trace;
    const TraceReadResult result = read_trace(file.string(), trace);
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(result.num_points, 2);
    EXPECT_DOUBLE_EQ(trace[1].ratio, 0.5);
}

}  // namespace
