// The plain reader converts numbers on its own quick path; whatever the bytes, it must give what
// engine::read_trace gives (the same fault, or the same doubles and count), and a file it reads
// must give the points the stream extraction has always taken from it, three at a time.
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
    const std::string fault = trace_io::detail::read_plain(bytes, trace);
    ASSERT_EQ(fault, read.fault) << label;
    ASSERT_EQ(trace.frames(), expected.size()) << label;
    ASSERT_EQ(trace.time.size(), expected.size()) << label;  // the window plots against these
    for (std::size_t t = 0; t < expected.size(); ++t) {
        // Bit for bit: compare as doubles that are never NaN here, and the ratios' clamps.
        ASSERT_EQ(trace.time[t], expected[t].time) << label << " point " << t;
        ASSERT_EQ(trace.donor[t], expected[t].donor) << label << " point " << t;
        ASSERT_EQ(trace.acceptor[t], expected[t].acceptor) << label << " point " << t;
        ASSERT_EQ(trace.fret[t], expected[t].ratio) << label << " point " << t;
    }
    if (!fault.empty()) return;
    std::istringstream stream(bytes);
    std::size_t t = 0;
    for (double time, donor, acceptor; stream >> time >> donor >> acceptor; ++t) {
        ASSERT_LT(t, trace.frames()) << label;
        ASSERT_EQ(trace.time[t], time) << label << " point " << t;
        ASSERT_EQ(trace.donor[t], donor) << label << " point " << t;
        ASSERT_EQ(trace.acceptor[t], acceptor) << label << " point " << t;
    }
    ASSERT_EQ(t, trace.frames()) << label;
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

// Found from the content: a first line of three numbers makes the file plain, and the plain rules
// judge the rest.
TEST(PlainEquality, FirstLineOfThreeNumbersIsPlain) {
    const std::string bytes = "0 10 90\n1 20 80 5\n2 30 70\n";
    const trace_io::TraceFile file = trace_io::read_trace_bytes(bytes, "t");
    EXPECT_EQ(file.format, trace_io::Format::Plain);
    EXPECT_EQ(file.error, "t: line 2: 4 numbers where 2 of the file's 3 lines hold 3");
    expect_same_as_engine(bytes, "mixed widths");
}

// The classic fit's point limit is not the reader's: every point past it is read, with either
// conversion.
TEST(PlainEquality, PastTheClassicFitLimit) {
    for (int extra : {0, 1, 2}) {
        std::string bytes;
        for (int t = 0; t < engine::kMaxTracePoints + extra; ++t) bytes += std::to_string(t) + " 1 3\n";
        expect_same_as_engine(bytes, "limit + " + std::to_string(extra));
        expect_same_as_engine(bytes + "word 1 3\n", "limit + " + std::to_string(extra) + " then a word");
        expect_same_as_engine(bytes + "1 2", "limit + " + std::to_string(extra) + " then an incomplete point");
        // Past 19 digits a number takes the engine's conversion.
        for (const std::string& tail : {std::string(), std::string("0.12345678901234567890123 1 3\n")}) {
            const trace_io::TraceFile file = trace_io::read_trace_bytes(bytes + tail, "long");
            ASSERT_TRUE(file.ok()) << file.error;
            ASSERT_EQ(file.traces.size(), 1u);
            const std::size_t frames = static_cast<std::size_t>(engine::kMaxTracePoints + extra) + (tail.empty() ? 0 : 1);
            EXPECT_EQ(file.traces[0].frames(), frames);
            EXPECT_EQ(file.traces[0].time.back(), tail.empty() ? engine::kMaxTracePoints + extra - 1 : 0.12345678901234567890123);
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

// Numbers of every form the reader takes, in whole frames and a consistent spacing: always read,
// and always to the stream's doubles.
TEST(PlainEquality, RandomWellFormedFiles) {
    const std::vector<std::string> numbers{"0", "7", "12.5", "-3", "+4", "-.5", "3.", "00", "9e-3", "1E+2", "4.354e+03",
                                           "1e-330", "4e-320", "-1e-400", "0.1000000000000000055511151231257827",
                                           "123456789012345678901234567890", "1.7976931348623157e308"};
    const std::vector<std::string> ends{"\n", "\r\n"};
    std::mt19937 random(12);
    std::uniform_int_distribution<std::size_t> number(0, numbers.size() - 1);
    std::uniform_int_distribution<int> frames(1, 20);
    trace_io::ReadOptions plain;
    plain.format = trace_io::Format::Plain;
    for (int k = 0; k < 500; ++k) {
        const std::size_t width = std::vector<std::size_t>{1, 2, 3, 6}[std::size_t(k) % 4];
        const std::string& end = ends[std::size_t(k) / 4 % 2];
        // Lines of two hold whole frames only in pairs of frames; longer lines end on what is left.
        const std::size_t count = 3 * std::size_t(frames(random)) * (width == 2 ? 2 : 1);
        std::string bytes;
        for (std::size_t i = 0; i < count; ++i)
            bytes += numbers[number(random)] + ((i + 1) % width == 0 || i + 1 == count ? end : std::string(" "));
        if (k % 3 == 0) bytes.resize(bytes.size() - end.size());  // no line end after the last number
        expect_same_as_engine(bytes, "file " + std::to_string(k) + ": \"" + bytes + "\"");
        ASSERT_TRUE(trace_io::read_trace_bytes(bytes, "t", plain).ok()) << bytes;
    }
}

}  // namespace
