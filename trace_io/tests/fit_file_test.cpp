// Fitting every trace of a file: result names per trace, and a plain file fitted through the
// reader gives the very files the engine's own file entry writes.
#include <gtest/gtest.h>

#include <random>

#include "engine/fit_driver.h"
#include "trace_fixtures.h"
#include "trace_io/fit_file.h"
#include "trace_io/fit_input.h"

using namespace trace_fixtures;

namespace {

// The index counts from 0, while the number in the expected file name counts from 1.
struct NameCase {
    std::string file;
    std::size_t index, count;
    std::string path_file;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.file << " " << c.index << "/" << c.count; }

class TraceOutputNames : public testing::TestWithParam<NameCase> {};

TEST_P(TraceOutputNames, NumberTracesPaddedToTheCount) {
    const NameCase& c = GetParam();
    const engine::ResultFileNames names = trace_io::trace_output_names(c.file, c.index, c.count);
    EXPECT_EQ(names.path_file, c.path_file);
    // Cuts off the 8 characters of "path.dat", so "/d/run_tr1path.dat" leaves "/d/run_tr1", the
    // stem that all three result files must share.
    const std::string stem = c.path_file.substr(0, c.path_file.size() - 8);
    EXPECT_EQ(names.dwell_file, stem + "dwell.dat");
    EXPECT_EQ(names.report_file, stem + "report.dat");
}

// A file's only trace gets no number. Otherwise index + 1 is padded to the digits of the count:
// index 8 of 100 becomes 009. Only the last extension is dropped, so run.v2.traces keeps its .v2,
// and the dot in the folder d.x is not taken for one.
INSTANTIATE_TEST_SUITE_P(Table, TraceOutputNames,
                         testing::Values(NameCase{"/d/run.txt", 0, 1, "/d/runpath.dat"},
                                         NameCase{"/d/run.txt", 0, 3, "/d/run_tr1path.dat"},
                                         NameCase{"/d/run.txt", 0, 12, "/d/run_tr01path.dat"},
                                         NameCase{"/d/run.txt", 11, 12, "/d/run_tr12path.dat"},
                                         NameCase{"/d/run.v2.traces", 8, 100, "/d/run.v2_tr009path.dat"},
                                         NameCase{"/d.x/run", 99, 100, "/d.x/run_tr100path.dat"}));

// Two states, FRET 0.25 / 0.75, switching about every 40 frames.
std::vector<std::pair<double, double>> two_state_trace(int frames, unsigned seed) {
    // Equal seeds give equal traces, so the tests can rebuild the same data in every run.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.06);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<std::pair<double, double>> points;
    int state = 0;
    for (int t = 0; t < frames; ++t) {
        // A chance of 0.025 per frame makes a stay last 1 / 0.025 = 40 frames on average.
        if (uniform(random) < 0.025) state = 1 - state;
        const double fret = (state == 0 ? 0.25 : 0.75) + noise(random);
        // Donor and acceptor add up to 1000, so acceptor / (donor + acceptor) gives the FRET value
        // back: 0.25 is written as 750 and 250.
        points.emplace_back(1000.0 * (1.0 - fret), 1000.0 * fret);
    }
    return points;
}

TEST(FitTraceFile, PlainFileGivesTheEngineFilesByteForByte) {
    Scratch scratch("fit-plain");
    // Each path gets its own folder, because results are written beside the input under the same
    // names and the second fit would otherwise overwrite the first.
    std::filesystem::create_directories(scratch / "engine");
    std::filesystem::create_directories(scratch / "reader");
    std::string text;
    int t = 0;
    // Both inputs are written from this one text, so rounding in to_string affects them alike and
    // cannot cause a difference.
    for (const auto& [d, a] : two_state_trace(300, 3)) text += std::to_string(t++) + " " + std::to_string(d) + " " + std::to_string(a) + "\n";
    write_text(scratch / "engine/t.dat", text);
    write_text(scratch / "reader/t.dat", text);
    engine::FitSettings settings;
    settings.num_states = 2;
    const engine::FitResult direct = engine::analyze_trace((scratch / "engine/t.dat").string(), settings);
    const std::vector<engine::FitResult> read = trace_io::fit_trace_file((scratch / "reader/t.dat").string(), {}, settings);
    ASSERT_TRUE(direct.ok());
    ASSERT_EQ(read.size(), 1u);
    ASSERT_TRUE(read[0].ok()) << read[0].messages.front();
    EXPECT_EQ(read[0].fret, direct.fret);
    EXPECT_EQ(read[0].times, direct.times);  // the graph's time axis
    for (const char* suffix : {"path.dat", "dwell.dat", "report.dat"}) {
        const std::string a = read_text(scratch / (std::string("engine/t") + suffix));
        // Only the dwell file may be empty. For the other two an empty file would make the
        // comparison below pass without showing anything.
        EXPECT_FALSE(a.empty() && std::string(suffix) != "dwell.dat") << suffix;
        EXPECT_EQ(a, read_text(scratch / (std::string("reader/t") + suffix))) << suffix;
    }
}

TEST(FitTraceFile, EveryTraceOfAMultiTraceFileWritesItsOwnFiles) {
    Scratch scratch("fit-multi");
    // The second trace is generated longer, but the loop below writes only its first 200 frames,
    // so both traces in the file have the same length.
    const auto a = two_state_trace(200, 5), b = two_state_trace(250, 6);
    std::string text = "frame D1 A1 D2 A2\n";
    for (std::size_t f = 0; f < 200; ++f)
        text += std::to_string(f + 1) + " " + std::to_string(a[f].first) + " " + std::to_string(a[f].second) + " " +
                std::to_string(b[f].first) + " " + std::to_string(b[f].second) + "\n";
    write_text(scratch / "run.txt", text);
    engine::FitSettings settings;
    const std::string path = (scratch / "run.txt").string();
    const std::vector<engine::FitResult> results = trace_io::fit_trace_file(path, {}, settings);
    ASSERT_EQ(results.size(), 2u);
    // Results come in the order of the traces in the file, and each carries the file's path with
    // the trace number from 1.
    EXPECT_EQ(results[0].file, path + "#1");
    EXPECT_EQ(results[1].file, path + "#2");
    for (const engine::FitResult& r : results) {
        EXPECT_TRUE(r.ok()) << r.file;
        EXPECT_EQ(r.num_points, 200);
        // The size is asserted first, since the lines below index both states. Their order matters
        // too: the low state is expected first.
        ASSERT_EQ(r.frets.size(), 2u);
        EXPECT_NEAR(r.frets[0], 0.25, 0.05);
        EXPECT_NEAR(r.frets[1], 0.75, 0.05);
    }
    for (const char* name : {"run_tr1path.dat", "run_tr1dwell.dat", "run_tr1report.dat", "run_tr2report.dat"})
        EXPECT_TRUE(std::filesystem::is_regular_file(scratch / name)) << name;
    // With several traces no result may appear under the unnumbered name, which belongs to files
    // of a single trace.
    EXPECT_FALSE(std::filesystem::exists(scratch / "runreport.dat"));

    // The callback asks to stop from its very first call, so one result shows that stopping takes
    // effect only after a trace has been fitted.
    const auto stopped = trace_io::fit_trace_file(path, {}, settings, [] { return true; });
    EXPECT_EQ(stopped.size(), 1u);  // the first trace is always fitted
}

// A part of each trace: the first of a file fitted from frame 20 to 119 (point 0 is frame 20), the
// second not at all, and nothing written for it.
TEST(FitTraceFile, OnlyThePartAskedForIsFitted) {
    Scratch scratch("fit-part");
    const auto a = two_state_trace(200, 5), b = two_state_trace(200, 6);
    std::string text = "frame D1 A1 D2 A2\n";
    for (std::size_t f = 0; f < 200; ++f)
        text += std::to_string(f + 1) + " " + std::to_string(a[f].first) + " " + std::to_string(a[f].second) + " " +
                std::to_string(b[f].first) + " " + std::to_string(b[f].second) + "\n";
    write_text(scratch / "run.txt", text);
    const std::string path = (scratch / "run.txt").string();
    // Picks by trace id, the path with #1 or #2. Both ends of the range are included, so 20 to 119
    // makes 100 frames.
    const auto part = [&](const trace_io::Trace& t) {
        return t.id == path + "#1" ? trace_io::FramePart{true, 20, 119, {}} : trace_io::FramePart{false, 0, -1, "dropped"};
    };
    const std::vector<engine::FitResult> results = trace_io::fit_trace_file(path, {}, engine::FitSettings{}, {}, {}, part);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].ok());
    EXPECT_EQ(results[0].num_points, 100);
    // The dropped trace still has an entry in the results, so they stay in step with the traces of
    // the file, and its message passes on the reason given in the part.
    EXPECT_EQ(results[1].status, engine::FitStatus::EmptyTrace);
    ASSERT_EQ(results[1].messages.size(), 1u);
    EXPECT_EQ(results[1].messages[0], path + "#2: not fitted: dropped");
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch / "run_tr1report.dat"));
    // Must be checked before the fit of the whole file below, which is given no part and so leaves
    // out neither trace.
    EXPECT_FALSE(std::filesystem::exists(scratch / "run_tr2report.dat"));
    const std::vector<engine::FitResult> whole = trace_io::fit_trace_file(path, {}, engine::FitSettings{});
    // Guards front() and back() below, which need a ratio for each of the 100 frames.
    ASSERT_EQ(results[0].ratio.size(), 100u);
    // Compared exactly: cutting out a part must only shift the index, not change a ratio.
    EXPECT_EQ(results[0].ratio.front(), whole[0].ratio[20]);  // point 0 is frame 20
    EXPECT_EQ(results[0].ratio.back(), whole[0].ratio[119]);
}

TEST(FitTraceFile, UnreadableFileGivesOneFailedResultNamingIt) {
    Scratch scratch("fit-bad");
    // A header and nothing else: the file exists and can be opened, but holds no row to fit.
    write_text(scratch / "h.txt", "time donor acceptor\n");
    const std::string path = (scratch / "h.txt").string();
    const std::vector<engine::FitResult> results = trace_io::fit_trace_file(path, {}, engine::FitSettings{});
    // A file that cannot be read still gives one result, so the caller has a place to find the
    // message.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].ok());
    ASSERT_EQ(results[0].messages.size(), 1u);
    EXPECT_EQ(results[0].messages[0],
              path + ": no rows of numbers after 1 header line(s); nothing fitted, no files written");
}

// The window fits through here: a plain file with a fault is no trace of its first lines.
TEST(FitTraceFile, PlainFileWithAFaultIsNotFitted) {
    Scratch scratch("fit-plain-fault");
    std::string text;
    int t = 0;
    for (const auto& [d, a] : two_state_trace(200, 4)) {
        text += std::to_string(t) + (t == 49 ? " nan " : " " + std::to_string(d) + " ") + std::to_string(a) + "\n";
        ++t;
    }
    write_text(scratch / "t.dat", text);
    const std::string path = (scratch / "t.dat").string();
    const std::vector<engine::FitResult> results = trace_io::fit_trace_file(path, {}, engine::FitSettings{});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, engine::FitStatus::EmptyTrace);
    EXPECT_EQ(results[0].messages,
              std::vector<std::string>{path + ": line 50, column 2: \"nan\" is not a finite number; nothing fitted, "
                                              "no files written"});
    // The 49 good lines before the fault must not be fitted as a shorter trace, so no report may
    // exist.
    EXPECT_FALSE(std::filesystem::exists(scratch / "treport.dat"));
}

TEST(FitPoints, FretOnlyTraceKeepsItsValuesAndTheClamps) {
    // Only fret is filled in; the donor and acceptor series stay empty, so fit_points must get
    // both intensities from the FRET value.
    trace_io::Trace trace;
    trace.fret_only = true;
    trace.fret = {0.25, 2.0, -3.0};
    const std::vector<engine::TracePoint> points = trace_io::fit_points(trace);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].acceptor, 0.25);
    // The donor is 1 - FRET, here 1 - 0.25 = 0.75, so the pair adds up to 1 and its ratio is the
    // FRET value again.
    EXPECT_EQ(points[0].donor, 0.75);
    EXPECT_EQ(points[0].ratio, 0.25);
    EXPECT_EQ(points[1].ratio, 1.0);   // above 1.8 becomes 1
    EXPECT_EQ(points[2].ratio, 0.0);   // below -2.5 becomes 0
}

}  // namespace

namespace {

// Fewer frames than states: no means or rates could come from the data, so nothing is fitted.
TEST(FitTraceFile, TraceShorterThanTheStatesIsNotFitted) {
    Scratch scratch("fit-short");
    const std::string path = (scratch / "short.dat").string();
    // Three well-formed frames, so the refusal below can come only from the number of states and
    // not from the reading.
    write_text(path, "0 100 900\n1 900 100\n2 500 500\n");
    engine::FitSettings settings;
    settings.num_states = 4;
    const std::vector<engine::FitResult> results = trace_io::fit_trace_file(path, {}, settings);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, engine::FitStatus::EmptyTrace);
    ASSERT_EQ(results[0].messages.size(), 1u);
    EXPECT_EQ(results[0].messages[0], path + ": 3 frames, fewer than the 4 states to fit; nothing fitted, no files written");
    EXPECT_FALSE(std::filesystem::exists(scratch / "shortreport.dat"));

    // The limit itself: 3 frames for 3 states must get past the length check. Only that is
    // asserted, not that so short a fit succeeds.
    settings.num_states = 3;  // as many frames as states is fitted
    EXPECT_NE(trace_io::fit_trace_file(path, {}, settings)[0].status, engine::FitStatus::EmptyTrace);
}

}  // namespace

namespace {

// Both lists have the same length, and entry i of clashes belongs to entry i of files.
struct ClashCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> clashes;  // per file: the earlier file it would overwrite
};

void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.name; }

class ResultNameClash : public testing::TestWithParam<ClashCase> {};

TEST_P(ResultNameClash, NamesTheEarlierFile) {
    EXPECT_EQ(trace_io::result_name_clashes(GetParam().files), GetParam().clashes);
}

// Files clash when folder and name without extension agree, as their result files would then share
// names. The first such file is the one named: x.c points to x.a, not to x.b. The same file listed
// again is no clash, even when spelled ./t1.dat, and equal names in different folders do not meet.
INSTANTIATE_TEST_SUITE_P(
    Table, ResultNameClash,
    testing::Values(
        ClashCase{"traces_and_hdf5_of_one_name", {"/d/l1.traces", "/d/l1.hdf5"}, {"", "/d/l1.traces"}},
        ClashCase{"dat_and_txt", {"t1.dat", "t2.dat", "t1.txt"}, {"", "", "t1.dat"}},
        ClashCase{"same_file_twice", {"t1.dat", "./t1.dat", "t1.dat"}, {"", "", ""}},
        ClashCase{"same_name_other_folders", {"/a/t1.dat", "/b/t1.dat"}, {"", ""}},
        ClashCase{"third_of_a_kind_names_the_first", {"x.a", "x.b", "x.c"}, {"", "x.a", "x.a"}},
        ClashCase{"dots_in_folders_are_no_extension", {"/d.x/run", "/d.x/run.dat"}, {"", "/d.x/run"}}),
    [](const testing::TestParamInfo<ClashCase>& info) { return std::string(info.param.name); });

}  // namespace
