// Every layout read from a file written here: which traces come out, with which ids and values.
#include <gtest/gtest.h>

#include <functional>

#include "trace_fixtures.h"
#include "trace_io/trace_file.h"

using namespace trace_fixtures;
using trace_io::Format;

namespace {

// One row of the table: how to make the file, how to read it, and what must come out. `frames` and
// `dt` hold for every trace of the file, so a case cannot describe traces of unequal length.
struct LayoutCase {
    const char* name;
    std::string file;                                       // written into the scratch folder
    std::function<void(const std::filesystem::path&)> write;
    trace_io::ReadOptions options;
    Format format;                                          // the layout read
    std::vector<std::string> ids;                           // after the folder
    std::size_t frames;
    // When `fret_only` is set these two hold FRET values instead, the first of the first trace and
    // the last of the last one. Checking both ends catches a shifted column, a lost row and a
    // wrong trace order.
    double first_donor, last_acceptor;                      // frame 1 of the first trace, last frame of the last
    double dt;                                              // seconds per frame; 0 unknown
    // The default lets cases with intensities leave this last member out.
    bool fret_only = false;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Names the layout and leaves detection out of it; needed where the content alone would be read
// otherwise, as with three stacked columns.
trace_io::ReadOptions with_format(Format format) {
    trace_io::ReadOptions o;
    o.format = format;
    return o;
}

// The frame time a user would give. Cases use it to show when it is kept and when the file's own
// time column overrides it.
trace_io::ReadOptions with_dt(double dt) {
    trace_io::ReadOptions o;
    o.dt = dt;
    return o;
}

// `content` is copied into the closure, because the table keeps the writer long after the argument
// is gone.
auto text(const std::string& content) {
    return [content](const std::filesystem::path& p) { write_text(p, content); };
}

// Shared by the layout table and the Iaa test below. The percent sign is joined to the first
// column name, the names contain spaces, and the numbers carry signs and exponents. The time
// column rises by 0.1 s, so no frame time has to be given.
const std::string kHeaderExample =
    "%t (s)\tIdd (a.u.)\tIda (a.u.)\tIaa (a.u.)\tFRET E\n"
    "+0.000e+00\t+4.354e+03\t+1.200e+03\t+9.000e+02\t+2.160e-01\n"
    "+1.000e-01\t+4.100e+03\t+1.500e+03\t+9.100e+02\t+2.680e-01\n"
    "+2.000e-01\t+3.900e+03\t+1.800e+03\t+8.900e+02\t+3.160e-01\n";

class ReadLayout : public testing::TestWithParam<LayoutCase> {};

// The same checks run for every layout, so a reader for a new layout needs just another row in the
// table.
TEST_P(ReadLayout, GivesTheTracesOfTheFile) {
    const LayoutCase& c = GetParam();
    Scratch scratch(c.name);
    const std::string path = (scratch / c.file).string();
    c.write(path);
    const trace_io::TraceFile file = trace_io::read_trace_file(path, c.options);
    ASSERT_TRUE(file.ok()) << file.error;
    EXPECT_EQ(file.format, c.format) << trace_io::format_name(file.format);
    // Has to stop the test on a mismatch, as the loop indexes `traces` by the expected ids and the
    // code after it takes the first and last trace.
    ASSERT_EQ(file.traces.size(), c.ids.size());
    for (std::size_t k = 0; k < c.ids.size(); ++k) {
        const trace_io::Trace& t = file.traces[k];
        // An id is the path as given to the reader, plus "#" and a number or group for files that
        // can hold several traces. Comparing it by position also fixes the order of the traces.
        EXPECT_EQ(t.id, scratch.path().string() + "/" + c.ids[k]);
        EXPECT_EQ(t.frames(), c.frames) << t.id;
        EXPECT_EQ(t.fret_only, c.fret_only) << t.id;
        // A tolerance is needed because the frame time can come from differences of decimal times,
        // which are not exact in binary.
        EXPECT_NEAR(t.dt, c.dt, 1e-9) << t.id;
        // Traces with FRET alone are left out here, since for them the donor and acceptor lengths
        // are not part of what the case promises.
        if (!c.fret_only) {
            ASSERT_EQ(t.donor.size(), c.frames);
            ASSERT_EQ(t.acceptor.size(), c.frames);
        }
    }
    const trace_io::Trace& first = file.traces.front();
    const trace_io::Trace& last = file.traces.back();
    if (c.fret_only) {
        // These values were written as decimals and are compared as parsed, with no arithmetic
        // between.
        EXPECT_DOUBLE_EQ(first.fret.front(), c.first_donor);
        EXPECT_DOUBLE_EQ(last.fret.back(), c.last_acceptor);
    } else {
        EXPECT_DOUBLE_EQ(first.donor.front(), c.first_donor);
        EXPECT_DOUBLE_EQ(last.acceptor.back(), c.last_acceptor);
        // FRET is worked out from the intensities, acceptor over the sum, even when the table has
        // a FRET column. In the header example the last row says 0.316, while 1800 / (3900 + 1800)
        // is about 0.3158; taking the column's value would fail this line.
        EXPECT_DOUBLE_EQ(last.fret.back(), last.acceptor.back() / (last.donor.back() + last.acceptor.back()));
    }
}

// Two traces whose donor and acceptor add up to 1000 in every frame. The time axis is the
// caller's, because its step decides the frame time: {0, 30, 60} is read as milliseconds and gives
// 0.03 s, while {1, 2, 3} are frame numbers and give none. It needs three values to match the
// frames.
TracesContent two_traces_three_frames(std::vector<float> time) {
    TracesContent content;
    content.donor = {{100, 110, 120}, {200, 210, 220}};
    content.acceptor = {{900, 890, 880}, {800, 790, 780}};
    content.time = std::move(time);
    return content;
}

// Several rows differ in one detail that changes the layout. Three columns with a repeated first
// value stay Plain unless Stacked is asked for, but a fourth column makes them Stacked. Four
// columns are pairs when the first is an intensity such as 100, 110, 120, and one molecule when it
// rises evenly as 0.0, 0.1, 0.2. For the frame time, "header_in_ms" gives dt 9 and still expects
// 0.05, from steps of 50 ms, whereas "header_without_unit_uses_dt" has steps of 1 with no unit and
// keeps the given 0.2.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadLayout,
    testing::Values(
        LayoutCase{"plain", "t.dat", text("0 10 90\n1 20 80\n2 30 70\n"), {}, Format::Plain, {"t.dat"}, 3, 10, 70, 0},
        LayoutCase{"plain_keeps_dt", "t.dat", text("0 10 90\n1 20 80\n"), with_dt(0.05), Format::Plain, {"t.dat"}, 2,
                   10, 80, 0.05},
        // The header a user met: tab separated, five columns, signed exponents; time in s from it.
        LayoutCase{"header_example", "h.txt", text(kHeaderExample), {}, Format::Columns, {"h.txt"}, 3, 4354, 1800, 0.1},
        LayoutCase{"header_in_ms", "h.csv", text("time (ms), donor, acceptor\n0, 10, 90\n50, 20, 80\n100, 30, 70\n"),
                   with_dt(9), Format::Columns, {"h.csv"}, 3, 10, 70, 0.05},
        LayoutCase{"header_without_unit_uses_dt", "h.txt", text("# exported\ntime\tdonor\tacceptor\n0\t1\t3\n1\t2\t2\n"),
                   with_dt(0.2), Format::Columns, {"h.txt"}, 2, 1, 2, 0.2},
        LayoutCase{"fret_only_by_name", "e.txt", text("frame E\n1 0.2\n2 0.8\n"), {}, Format::Columns, {"e.txt"}, 2,
                   0.2, 0.8, 0, true},
        LayoutCase{"comment_then_plain_numbers", "c.dat", text("# from the camera\n0 10 90\n1 20 80\n"), {},
                   Format::Columns, {"c.dat"}, 2, 10, 80, 0},
        LayoutCase{"pairs_with_frame_column", "p.txt",
                   text("1 100 900 200 800 300 700\n2 110 890 210 790 310 690\n3 120 880 220 780 320 680\n"
                        "4 130 870 230 770 330 670\n"),
                   {}, Format::Pairs, {"p.txt#1", "p.txt#2", "p.txt#3"}, 4, 100, 670, 0},
        LayoutCase{"pairs_without_time", "p.txt", text("100 900 200 800\n110 890 210 790\n"), {}, Format::Pairs,
                   {"p.txt#1", "p.txt#2"}, 2, 100, 790, 0},
        LayoutCase{"pairs_by_name", "p.txt", text("time_ms D1 A1 D2 A2\n0 100 900 200 800\n20 110 890 210 790\n"), {},
                   Format::Pairs, {"p.txt#1", "p.txt#2"}, 2, 100, 790, 0.02},
        LayoutCase{"stacked_needs_the_option", "s.txt",
                   text("1 100 900\n1 110 890\n1 120 880\n2 200 800\n2 210 790\n2 220 780\n"),
                   with_format(Format::Stacked), Format::Stacked, {"s.txt#1", "s.txt#2"}, 3, 100, 780, 0},
        LayoutCase{"stacked_three_columns_is_plain", "s.txt", text("1 100 900\n1 110 890\n2 200 800\n2 210 790\n"), {},
                   Format::Plain, {"s.txt"}, 4, 100, 790, 0},
        LayoutCase{"stacked_found_with_more_columns", "s.txt",
                   text("7 100 900 0.9\n7 110 890 0.89\n9 200 800 0.8\n9 210 790 0.79\n"), {}, Format::Stacked,
                   {"s.txt#1", "s.txt#2"}, 2, 100, 790, 0},
        LayoutCase{"traces_with_time_in_ms", "m.traces",
                   [](const std::filesystem::path& p) { write_text(p, traces_bytes(two_traces_three_frames({0, 30, 60}))); },
                   {}, Format::Traces, {"m.traces#1", "m.traces#2"}, 3, 100, 780, 0.03},
        LayoutCase{"traces_with_frame_numbers", "m.bin",
                   [](const std::filesystem::path& p) {
                       TracesContent content = two_traces_three_frames({1, 2, 3});
                       // Puts other channels before and between the two that are needed, so they
                       // have to be found by name. Taking the first two would give FRET as donor
                       // and fail the check for 100.
                       content.channels = {"fret", "donor", "acceptorDirect", "acceptor"};
                       write_text(p, traces_bytes(content));
                   },
                   with_dt(0.1), Format::Traces, {"m.bin#1", "m.bin#2"}, 3, 100, 780, 0.1},
        // One molecule with a fourth column: the first column rises evenly, so it is time, and three
        // columns after it are no pairs.
        LayoutCase{"time_donor_acceptor_total", "t.dat", text("0.0 100 900 1000\n0.1 110 890 1000\n0.2 120 880 1000\n"),
                   {}, Format::Columns, {"t.dat"}, 3, 100, 880, 0.1},
        LayoutCase{"time_donor_acceptor_fret", "t.dat", text("0 100 900 0.9\n1 110 890 0.89\n2 120 880 0.88\n"),
                   with_dt(0.05), Format::Columns, {"t.dat"}, 3, 100, 880, 0.05},
        LayoutCase{"rising_first_column_with_intensities_after_is_pairs", "t.dat",
                   text("100 900 200 800\n110 890 210 790\n120 880 220 780\n"), {}, Format::Pairs,
                   {"t.dat#1", "t.dat#2"}, 3, 100, 780, 0},
        LayoutCase{"numbers_on_one_line_are_taken_three_at_a_time", "t.dat", text("0 10 90 1 20 80 2 30 70\n"), {},
                   Format::Plain, {"t.dat"}, 3, 10, 70, 0},
        LayoutCase{"byte_order_mark_keeps_the_first_row", "t.dat", text("\xEF\xBB\xBF" "0 10 90\n1 20 80\n"), {},
                   Format::Plain, {"t.dat"}, 2, 10, 80, 0},
        LayoutCase{"byte_order_mark_before_a_header", "h.txt",
                   text("\xEF\xBB\xBF" "time (s)\tdonor\tacceptor\n0\t10\t90\n0.1\t20\t80\n"), {}, Format::Columns,
                   {"h.txt"}, 2, 10, 80, 0.1},
        LayoutCase{"smd_groups", "s.hdf5",
                   [](const std::filesystem::path& p) {
                       // Values are nested as molecule, frame, then donor and acceptor. The flag
                       // marks a group as SMD; "other" lacks it and must yield no trace, while the
                       // groups around it are still read. Molecule numbers start again at 1 in
                       // each group, which is why the ids are run1/1, run1/2 and run2/1.
                       write_smd(p, {{"run1", {{{100, 900}, {110, 890}}, {{200, 800}, {210, 790}}}, true, {}},
                                     {"other", {{{1, 2}, {3, 4}}}, false, {}},
                                     {"run2", {{{300, 700}, {310, 690}}}, true, {}}});
                   },
                   {}, Format::Smd, {"s.hdf5#run1/1", "s.hdf5#run1/2", "s.hdf5#run2/1"}, 2, 100, 690, 0}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// The acceptor under its own excitation comes along when a table has an Iaa column; it tells a
// dark or bleached acceptor from a low FRET level.
TEST(ReadLayout, AnIaaColumnGivesTheDirectlyExcitedAcceptor) {
    // Two tables that differ in having the Iaa column, so both the filled and the empty result are
    // checked.
    Scratch scratch("iaa");
    const std::string with = (scratch / "h.txt").string(), without = (scratch / "n.txt").string();
    write_text(with, kHeaderExample);
    write_text(without, "t (s)\tIdd\tIda\n0\t1\t3\n0.1\t2\t2\n");
    const trace_io::TraceFile a = trace_io::read_trace_file(with);
    ASSERT_TRUE(a.ok()) << a.error;
    // The fourth column of the header example, which lies between the acceptor and FRET columns; a
    // reader that is off by one would return 1200 or 0.216 first.
    EXPECT_EQ(a.traces.front().acceptor_direct, (std::vector<double>{900, 910, 890}));
    const trace_io::TraceFile b = trace_io::read_trace_file(without);
    ASSERT_TRUE(b.ok()) << b.error;
    // Without the column the vector stays empty rather than filled with zeros, so its absence
    // cannot be mistaken for a dark acceptor.
    EXPECT_TRUE(b.traces.front().acceptor_direct.empty());
}

// Parsing a name and asking for the name of the result must return the same text. A layout added
// to one direction and not to the other shows up here once its name is in the list.
TEST(ReadLayout, FormatNamesGoBothWays) {
    for (const char* name : {"auto", "plain", "columns", "pairs", "stacked", "traces", "smd"}) {
        const auto format = trace_io::parse_format(name);
        ASSERT_TRUE(format.has_value()) << name;
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(trace_io::format_name(*format), name);
    }
    EXPECT_FALSE(trace_io::parse_format("csv").has_value());
}

// Layouts the reader will not guess at: the message says what it saw and what to name.
struct RefusedCase {
    // Goes into the test name, so it follows the same naming limits as in the other tables.
    const char* name;
    std::string content;
    std::string says;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedLayout : public testing::TestWithParam<RefusedCase> {};

// Reads from memory. "odd.dat" is a label for the messages and no such file is opened, which also
// keeps the expected prefix free of a folder.
TEST_P(RefusedLayout, NamesTheFileAndTheProblem) {
    const RefusedCase& c = GetParam();
    const trace_io::TraceFile file = trace_io::read_trace_bytes(c.content, "odd.dat");
    ASSERT_FALSE(file.ok());
    // Checks that the label comes first in the message, as a path would for a file on disk.
    EXPECT_EQ(file.error.rfind("odd.dat: ", 0), 0u) << file.error;
    EXPECT_NE(file.error.find(c.says), std::string::npos) << file.error;
}

// Six columns could make three pairs, but the first runs 0, 1, 2 and so counts as time. That
// leaves five, an odd number, and the read is refused instead of dropping one column.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedLayout,
    testing::Values(
        RefusedCase{"time_then_five_columns", "0 1 2 3 4 5\n1 1 2 3 4 5\n2 1 2 3 4 5\n",
                    "the 5 columns after it are not donor/acceptor pairs"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// What a time column holds, how that was decided, and the frame time it gives.
struct TimeCase {
    // Each row gives the content and the user's settings first, then the four things the trace
    // must report about its time.
    const char* name;
    std::string content;
    trace_io::TimeUnit set;  // the user's choice; Unknown: none
    // Frame time in seconds from the user, 0 for none. It is the fallback when the column gives no
    // time.
    double dt_given;
    trace_io::TimeUnit unit;
    double dt;
    // Tells a frame time read from the column apart from one the user gave, which `dt` alone
    // cannot do when both are plausible.
    bool dt_from_time;
    std::string note;  // part of the note
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeAxis : public testing::TestWithParam<TimeCase> {};

// Unit, frame time, source and note are checked together, because a right frame time with a wrong
// explanation would still mislead the user.
TEST_P(TimeAxis, SaysWhatTheTimesAre) {
    const TimeCase& c = GetParam();
    trace_io::ReadOptions options;
    options.time_unit = c.set;
    options.dt = c.dt_given;
    const trace_io::TraceFile file = trace_io::read_trace_bytes(c.content, "t.dat", options);
    ASSERT_TRUE(file.ok()) << file.error;
    // Taking the first trace relies on the read having succeeded, hence the ASSERT before it.
    const trace_io::Trace& t = file.traces.front();
    EXPECT_EQ(t.time_unit, c.unit) << trace_io::time_unit_name(t.time_unit);
    // Tight enough to tell units apart at the smallest expected value, 0.001 s, while allowing for
    // rounding in steps such as 0.2 - 0.1.
    EXPECT_NEAR(t.dt, c.dt, 1e-12);
    EXPECT_EQ(t.dt_from_time, c.dt_from_time);
    EXPECT_NE(t.time_note.find(c.note), std::string::npos) << t.time_note;
}

using trace_io::TimeUnit;

// A unit set by the user comes first, then the header, then the step. Times 13000, 13001, 13002
// are frame numbers by their step, but set to ms they give 0.001 s and override the given 0.1.
// Steps of 10 are taken as ms, 0.01 s, and steps of 0.1 as seconds. Times 0, 1, 5 have steps of 1
// and 4, so the unit is Unknown and the given 0.1 stays. With a header in ms the unit is reported
// as Seconds, and a step of 1 gives 0.001.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeAxis,
    testing::Values(
        TimeCase{"seconds_by_step", "0 10 90\n0.1 20 80\n0.2 30 70\n", TimeUnit::Unknown, 0, TimeUnit::Seconds, 0.1,
                 true, "taken as seconds"},
        TimeCase{"whole_numbers_by_1_are_frames", "13000 10 90\n13001 20 80\n13002 30 70\n", TimeUnit::Unknown, 0,
                 TimeUnit::Frames, 0, false, "taken as frame numbers"},
        TimeCase{"frames_keep_the_given_dt", "1 10 90\n2 20 80\n3 30 70\n", TimeUnit::Unknown, 0.2, TimeUnit::Frames,
                 0.2, false, "frame numbers"},
        TimeCase{"whole_numbers_by_1_set_to_ms", "13000 10 90\n13001 20 80\n13002 30 70\n", TimeUnit::Milliseconds,
                 0.1, TimeUnit::Milliseconds, 0.001, true, "as set"},
        TimeCase{"steps_of_10_are_ms", "100 10 90\n110 20 80\n120 30 70\n", TimeUnit::Unknown, 0,
                 TimeUnit::Milliseconds, 0.01, true, "taken as milliseconds"},
        TimeCase{"seconds_set_for_whole_numbers", "0 10 90\n2 20 80\n4 30 70\n", TimeUnit::Seconds, 0,
                 TimeUnit::Seconds, 2.0, true, "as set"},
        TimeCase{"uneven_is_no_time_axis", "0 10 90\n1 20 80\n5 30 70\n", TimeUnit::Unknown, 0.1, TimeUnit::Unknown,
                 0.1, false, "does not rise evenly"},
        TimeCase{"header_unit_wins_over_the_step", "time (ms)\tdonor\tacceptor\n0\t1\t3\n1\t2\t2\n2\t3\t1\n",
                 TimeUnit::Unknown, 0.5, TimeUnit::Seconds, 0.001, true, "by its header"},
        TimeCase{"table_without_unit_by_step", "t,donor,acceptor\n0,1,3\n0.05,2,2\n0.1,3,1\n", TimeUnit::Unknown, 0,
                 TimeUnit::Seconds, 0.05, true, "column \"t\""},
        TimeCase{"one_frame_has_no_step", "0.5 10 90\n", TimeUnit::Unknown, 0.1, TimeUnit::Unknown, 0.1, false,
                 "one frame"}),
    [](const testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

// A unit set by hand (remembered from other files) that reads the column otherwise than its step
// or header does keeps the column's own frame time beside it, for the fit to ask about.
TEST(TimeAxis, AUnitSetByHandKeepsTheColumnsOwnFrameTime) {
    // A local table with a loop instead of a parameterised suite; on failure the content and the
    // note are printed to tell which entry it was.
    struct Case {
        const char* content;
        TimeUnit set;
        double column_dt;  // 0: the unit agrees, or the column gives none
    };
    // In the first entry the column reads as 0.1 s, yet the set unit makes it 0.1 ms, so 0.1 is
    // kept beside it. In the third, steps of 10 read as 0.01 s but are set as 10 s. The fifth
    // shows the header counting as the column's own reading. The others expect 0: the unit agrees
    // with the steps, steps of 1 are frame numbers with no time of their own, or nothing was set.
    for (const Case& c : {Case{"0 10 90\n0.1 20 80\n0.2 30 70\n", TimeUnit::Milliseconds, 0.1},
                          Case{"100 10 90\n110 20 80\n120 30 70\n", TimeUnit::Milliseconds, 0.0},
                          Case{"100 10 90\n110 20 80\n120 30 70\n", TimeUnit::Seconds, 0.01},
                          Case{"13000 10 90\n13001 20 80\n13002 30 70\n", TimeUnit::Milliseconds, 0.0},
                          Case{"time (ms)\tdonor\tacceptor\n0\t1\t3\n1\t2\t2\n2\t3\t1\n", TimeUnit::Seconds, 0.001},
                          Case{"0 10 90\n0.1 20 80\n0.2 30 70\n", TimeUnit::Unknown, 0.0}}) {
        // Made anew for each entry, so a unit from one cannot carry over into the next.
        trace_io::ReadOptions options;
        options.time_unit = c.set;
        const trace_io::TraceFile file = trace_io::read_trace_bytes(c.content, "t.dat", options);
        ASSERT_TRUE(file.ok()) << file.error;
        const trace_io::Trace& t = file.traces.front();
        EXPECT_NEAR(t.column_dt, c.column_dt, 1e-12) << c.content << t.time_note;
        // The note has to mention the other reading just when there is one. For entries with 0 it
        // is not checked.
        if (c.column_dt > 0.0) {
            EXPECT_NE(t.time_note.find("would be"), std::string::npos) << t.time_note;
        }
    }
}

// The short names are the spellings a user gives and reads back, so both directions must agree on
// them.
TEST(TimeAxis, UnitNamesGoBothWays) {
    for (const char* name : {"s", "ms", "frame"}) {
        const auto unit = trace_io::parse_time_unit(name);
        ASSERT_TRUE(unit.has_value()) << name;
        EXPECT_STREQ(trace_io::time_unit_name(*unit), name);
    }
    // An unknown unit gives an empty optional rather than `TimeUnit::Unknown`, which keeps a
    // misspelt unit distinct from no choice.
    EXPECT_FALSE(trace_io::parse_time_unit("minutes").has_value());
}

}  // namespace
