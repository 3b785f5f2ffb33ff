// Plain files (time donor acceptor, no header) read from disk: a malformed one is refused with the
// file and the line, never read up to the fault or re-paired; well-formed ones in any spacing give
// the same frames.
#include <gtest/gtest.h>

#include "trace_fixtures.h"
#include "trace_io/trace_file.h"

using namespace trace_fixtures;
using trace_io::Format;

namespace {

// Twelve frames, one per line; `line` (from 1) replaced by `with`.
std::string twelve_frames(int line = 0, const std::string& with = {}) {
    std::string text;
    for (int t = 0; t < 12; ++t)
        text += t + 1 == line ? with + "\n" : std::to_string(t) + " " + std::to_string(100 + t) + " 900\n";
    return text;
}

// `name` does double duty: it is handed to Scratch and becomes the googletest case name, so it
// must be unique in the table and hold only letters, digits and underscores.
struct MalformedCase {
    const char* name;
    std::string content;
    std::string says;  // the whole error after "<path>: "
};

// googletest finds this by argument-dependent lookup and prints the short name for a failing case
// instead of a dump of the struct.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedPlainFile : public testing::TestWithParam<MalformedCase> {};

// Each content is read twice, once with the layout detected and once with it named, and both must
// give the same refusal.
TEST_P(MalformedPlainFile, IsRefusedWithTheFileAndTheLine) {
    const MalformedCase& c = GetParam();
    Scratch scratch(c.name);
    const std::string path = (scratch / "t.dat").string();
    write_text(path, c.content);
    for (const Format format : {Format::Auto, Format::Plain}) {
        trace_io::ReadOptions options;
        options.format = format;
        const trace_io::TraceFile file = trace_io::read_trace_file(path, options);
        // Equality, not a substring search: a changed word, count or position in the message fails
        // here.
        EXPECT_EQ(file.error, path + ": " + c.says) << trace_io::format_name(format);
        // The layout is reported even when the read fails, so under Auto this also shows that the
        // fault did not push detection to another layout.
        EXPECT_EQ(file.format, Format::Plain);
        EXPECT_TRUE(file.traces.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedPlainFile,
    testing::Values(
        MalformedCase{"nan_in_a_middle_line", twelve_frames(10, "9 NaN 900"),
                      "line 10, column 2: \"NaN\" is not a finite number"},
        MalformedCase{"inf", twelve_frames(4, "3 103 inf"), "line 4, column 3: \"inf\" is not a finite number"},
        MalformedCase{"negative_inf_time", twelve_frames(12, "-inf 111 900"),
                      "line 12, column 1: \"-inf\" is not a finite number"},
        MalformedCase{"word", twelve_frames(7, "6 bleached 900"), "line 7, column 2: \"bleached\" is not a finite number"},
        MalformedCase{"two_numbers_among_threes", twelve_frames(5, "4 104"),
                      "line 5: 2 numbers where 11 of the file's 12 lines hold 3"},
        MalformedCase{"four_numbers_among_threes", twelve_frames(5, "4 104 900 1"),
                      "line 5: 4 numbers where 11 of the file's 12 lines hold 3"},
        MalformedCase{"last_line_cut_short", twelve_frames() + "12 112",
                      "line 13: 2 numbers where 12 of the file's 13 lines hold 3"},
        MalformedCase{"one_long_line_cut_short", "0 100 900 1 101 900 2 101\n",
                      "line 1: the last frame is incomplete: 8 numbers, not whole frames of three (time, donor, "
                      "acceptor)"}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

struct WellFormedCase {
    const char* name;
    std::string content;
    Format format;  // one number per line is plain only when asked: by content it is one column
};

void PrintTo(const WellFormedCase& c, std::ostream* os) { *os << c.name; }

class WellFormedPlainFile : public testing::TestWithParam<WellFormedCase> {};

const std::string kFrames = "0 10 90\n1 20 80\n2 30 70\n3 40 60\n";

// The reference frames go through the same reader with default options, so the case checks that
// spacing changes nothing rather than repeating parsed values.
TEST_P(WellFormedPlainFile, ReadsTheSameFrames) {
    const WellFormedCase& c = GetParam();
    Scratch scratch(c.name);
    write_text(scratch / "expected.dat", kFrames);
    write_text(scratch / "t.dat", c.content);
    trace_io::ReadOptions options;
    options.format = c.format;
    const trace_io::TraceFile expected = trace_io::read_trace_file((scratch / "expected.dat").string());
    const trace_io::TraceFile file = trace_io::read_trace_file((scratch / "t.dat").string(), options);
    ASSERT_TRUE(expected.ok()) << expected.error;
    ASSERT_TRUE(file.ok()) << file.error;
    EXPECT_EQ(file.format, Format::Plain);
    // Stops the test before `traces[0]` is touched when the count is wrong.
    ASSERT_EQ(file.traces.size(), 1u);
    const trace_io::Trace& want = expected.traces[0];
    const trace_io::Trace& got = file.traces[0];
    // Exact comparison of doubles is right here, because both files spell the numbers with the
    // same digits.
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.donor, want.donor);
    EXPECT_EQ(got.acceptor, want.acceptor);
    EXPECT_EQ(got.fret, want.fret);
    // Pins the length, since the comparisons above would also hold if both files lost the same
    // frames.
    EXPECT_EQ(got.frames(), 4u);
}

// In "wrapped_at_five" the lines hold 5, 5 and 2 numbers, 12 in all and so four frames that run
// across line ends. A short last line is accepted there, unlike "12 112" after lines of three.
INSTANTIATE_TEST_SUITE_P(
    Table, WellFormedPlainFile,
    testing::Values(WellFormedCase{"trailing_blank_lines", kFrames + "\n\n  \n", Format::Auto},
                    WellFormedCase{"crlf", "0 10 90\r\n1 20 80\r\n2 30 70\r\n3 40 60\r\n", Format::Auto},
                    WellFormedCase{"no_final_newline", "0 10 90\n1 20 80\n2 30 70\n3 40 60", Format::Auto},
                    WellFormedCase{"crlf_without_final_line_end", "0 10 90\r\n1 20 80\r\n2 30 70\r\n3 40 60", Format::Auto},
                    WellFormedCase{"tabs_and_blank_lines_between", "0\t10\t90\n\n1 20  80\n\t\n2 30 70\n3 40 60\n",
                                   Format::Auto},
                    WellFormedCase{"one_long_line", "0 10 90 1 20 80 2 30 70 3 40 60\n", Format::Auto},
                    WellFormedCase{"one_number_per_line", "0\n10\n90\n1\n20\n80\n2\n30\n70\n3\n40\n60\n", Format::Plain},
                    WellFormedCase{"two_frames_per_line", "0 10 90 1 20 80\n2 30 70 3 40 60\n", Format::Plain},
                    WellFormedCase{"wrapped_at_five", "0 10 90 1 20\n80 2 30 70 3\n40 60\n", Format::Plain}),
    [](const testing::TestParamInfo<WellFormedCase>& info) { return std::string(info.param.name); });

// A message that names a frame's line counts the lines as the file has them, blank ones too.
TEST(WellFormedPlainFile, FrameLinesCountEveryLine) {
    trace_io::ReadOptions options;
    options.frame_lines = true;
    const trace_io::TraceFile sound = trace_io::read_trace_bytes("\n0 10 90\r\n\r\n1 20 80\n2 30 70", "t", options);
    ASSERT_TRUE(sound.ok()) << sound.error;
    EXPECT_EQ(sound.traces[0].lines, (std::vector<std::size_t>{2, 4, 5}));
}

}  // namespace
