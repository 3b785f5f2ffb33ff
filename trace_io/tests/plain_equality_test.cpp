// The plain reader reads numbers-only files on a fast path; whatever the bytes, its points must be
// exactly those engine::read_trace finds without a point limit (same doubles, same count).
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>

#include "engine/trace.h"
#include "plain_reader.h"
#include "trace_io/trace_file.h"

namespace {

void expect_same_as_engine(const std::string& bytes, const std::string& label) {
    std::istringstream in(bytes);
    std::vector<engine::TracePoint> expected;
    const engine::TraceReadResult read = engine::read_trace(in, expected, std::numeric_limits<std::size_t>::max());
    ASSERT_FALSE(read.truncated) << label;
    trace_io::Trace trace;
    trace_io::detail::read_plain(bytes, trace);
    ASSERT_EQ(trace.frames(), expected.size()) << label;
    ASSERT_EQ(trace.time.size(), expected.size()) << label;  // the window plots against these
    for (std::size_t t = 0; t < expected.size(); ++t) {
        // Bit for bit: compare as doubles that are never NaN here, and the ratios' clamps.
        ASSERT_EQ(trace.time[t], expected[t].time) << label << " point " << t;
        ASSERT_EQ(trace.donor[t], expected[t].donor) << label << " point " << t;
        ASSERT_EQ(trace.acceptor[t], expected[t].acceptor) << label << " point " << t;
        ASSERT_EQ(trace.fret[t], expected[t].ratio) << label << " point " << t;
    }
}

struct EqualityCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const EqualityCase& c, std::ostream* os) { *os << c.name; }

class PlainEquality : public testing::TestWithParam<EqualityCase> {};

TEST_P(PlainEquality, SameAsTheEngineReader) { expect_same_as_engine(GetParam().bytes, GetParam().name); }

INSTANTIATE_TEST_SUITE_P(
    Table, PlainEquality,
    testing::Values(EqualityCase{"plain", "0 10 90\n1 20 80\n"}, EqualityCase{"signs_exponents", "+0 -1e2 +5.5E-1\n"},
                    EqualityCase{"points_without_digits_after", "1. 2. .5\n"},
                    EqualityCase{"number_then_word", "0 10 90\n1 20x 80\n"},
                    EqualityCase{"comma", "0,10,90\n1 20 80\n"}, EqualityCase{"overflow", "0 1e999 90\n1 2 3\n"},
                    EqualityCase{"underflow", "0 1e-400 90\n1 2 3\n"},
                    EqualityCase{"subnormal", "0 4e-320 90\n1 2 3\n"},
                    EqualityCase{"hex_and_inf", "0x10 1 2 3 inf nan\n"},
                    EqualityCase{"lone_signs_and_points", "0 1 2\n- 1 2\n"}, EqualityCase{"dot_only", "0 1 2 . 3 4\n"},
                    EqualityCase{"exponent_without_digits", "0 1 2 3e 4 5\n"},
                    EqualityCase{"long_mantissa", "0 0.1000000000000000055511151231257827021181583404541015625 "
                                                  "123456789012345678901234567890\n"},
                    EqualityCase{"clamps", "0 -400 300\n1 -50 100\n2 -140 100\n3 100 -225\n4 0 0\n"},
                    EqualityCase{"vertical_tab_formfeed_cr", "0\v10\f90\r\n1 20 80"},
                    EqualityCase{"incomplete_last", "0 10 90\n1 20"}, EqualityCase{"nul_byte", std::string("0 1 2\0 3", 8)}),
    [](const testing::TestParamInfo<EqualityCase>& info) { return std::string(info.param.name); });

// Found from the content: a first line of three numbers is read by the plain rules to the end,
// even past what a table would refuse.
TEST(PlainEquality, FirstLineOfThreeNumbersIsPlain) {
    const std::string bytes = std::string("0 10 90\n1 20 80 5\n2 30\0 70\n", 27);
    const trace_io::TraceFile file = trace_io::read_trace_bytes(bytes, "t");
    ASSERT_TRUE(file.ok()) << file.error;
    EXPECT_EQ(file.format, trace_io::Format::Plain);
    expect_same_as_engine(bytes, "mixed widths");
    ASSERT_EQ(file.traces.size(), 1u);
    // Triples (0 10 90) (1 20 80) (5 2 30), then the NUL ends the reading.
    EXPECT_EQ(file.traces[0].donor, (std::vector<double>{10, 20, 2}));
}

// The classic fit's point limit is not the reader's: every point past it is read, on both paths.
TEST(PlainEquality, PastTheClassicFitLimit) {
    for (int extra : {0, 1, 2}) {
        std::string bytes;
        for (int t = 0; t < engine::kMaxTracePoints + extra; ++t) bytes += std::to_string(t) + " 1 3\n";
        expect_same_as_engine(bytes, "limit + " + std::to_string(extra));
        expect_same_as_engine(bytes + "word\n", "limit + " + std::to_string(extra) + " then a word");
        expect_same_as_engine(bytes + "1 2", "limit + " + std::to_string(extra) + " then an incomplete point");
        for (const std::string& tail : {std::string(), std::string("1,2 3\n")}) {  // fast path, stream path
            const trace_io::TraceFile file = trace_io::read_trace_bytes(bytes + tail, "long");
            ASSERT_TRUE(file.ok()) << file.error;
            ASSERT_EQ(file.traces.size(), 1u);
            EXPECT_EQ(file.traces[0].frames(), static_cast<std::size_t>(engine::kMaxTracePoints + extra));
            EXPECT_EQ(file.traces[0].time.back(), engine::kMaxTracePoints + extra - 1);
        }
    }
}

// Soups of tokens that are numbers, nearly numbers and not numbers, in any spacing.
TEST(PlainEquality, RandomTokenSoups) {
    const std::vector<std::string> pieces{"0",  "7",   "12.5", "-3", "+4",  ".",    "e",  "E+", "-",  "+",
                                          "1e", "e5",  "9e-3", "x",  ",",   "1.2.3", "00", "5e400", " ", "\t",
                                          "\n", "\r\n", "  ",  "\v", "nan", "-.5",  "1e-330", "0x1", "inf", "3."};
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 60);
    for (int k = 0; k < 3000; ++k) {
        std::string bytes;
        const int n = length(random);
        for (int i = 0; i < n; ++i) bytes += pieces[piece(random)];
        expect_same_as_engine(bytes, "soup " + std::to_string(k) + ": \"" + bytes + "\"");
    }
}

}  // namespace
