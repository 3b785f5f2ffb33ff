// Which picked files are our own results of a trace beside them, and so are left out.
#include <gtest/gtest.h>

#include "trace_fixtures.h"
#include "trace_io/result_siblings.h"

namespace {

// `folder` is a plain list of names that takes the place of a directory, so these cases need
// nothing on disk.
struct SiblingCase {
    const char* name;
    std::string file;
    std::vector<std::string> folder;  // every name in the file's folder, the file included
    bool result;
};

void PrintTo(const SiblingCase& c, std::ostream* os) { *os << c.name; }

class ResultSibling : public testing::TestWithParam<SiblingCase> {};

// Both answers matter: a missed result would be analysed as a trace, and a false match would leave
// a real trace out.
TEST_P(ResultSibling, Decides) {
    const SiblingCase& c = GetParam();
    EXPECT_EQ(trace_io::is_result_of_sibling(c.file, c.folder), c.result);
}

// The suffix is taken off and the rest looked for among the names. "trace0003path" leaves
// "trace0003", found with .dat; "t1pathpath" leaves "t1path", which is itself a result and still
// counts. "run_tr07report" leaves "run_tr07", and with the trace number gone "run" is matched by
// run.traces. "warpath" leaves "war", and warfare.dat merely begins with that. "path.dat" leaves
// an empty stem, which is no trace even though ".dat" is in the folder.
INSTANTIATE_TEST_SUITE_P(
    Table, ResultSibling,
    testing::Values(
        SiblingCase{"path_of_dat", "trace0003path.dat", {"trace0003.dat", "trace0003path.dat"}, true},
        SiblingCase{"dwell_of_dat", "t1dwell.dat", {"t1.dat", "t1dwell.dat"}, true},
        SiblingCase{"report_of_bare_name", "t1report.dat", {"t1", "t1report.dat"}, true},
        SiblingCase{"report_of_txt", "t1report.dat", {"t1.txt", "t1report.dat"}, true},
        SiblingCase{"trace_itself", "trace0003.dat", {"trace0003.dat", "trace0003path.dat"}, false},
        SiblingCase{"no_trace_beside", "t1path.dat", {"t1path.dat", "t2.dat"}, false},
        SiblingCase{"name_ending_in_path_only", "warpath.dat", {"warpath.dat", "warfare.dat"}, false},
        SiblingCase{"result_of_a_result", "t1pathpath.dat", {"t1.dat", "t1path.dat", "t1pathpath.dat"}, true},
        SiblingCase{"trace_of_multi_file", "run_tr07report.dat", {"run.traces", "run_tr07report.dat"}, true},
        SiblingCase{"multi_name_without_source", "run_tr07report.dat", {"other.traces", "run_tr07report.dat"}, false},
        SiblingCase{"just_the_suffix", "path.dat", {"path.dat", ".dat"}, false}),
    [](const testing::TestParamInfo<SiblingCase>& info) { return std::string(info.param.name); });

TEST(ResultSibling, SetsAsideResultsInTheGivenOrder) {
    trace_fixtures::Scratch scratch("siblings");
    for (const char* name : {"a.dat", "apath.dat", "areport.dat", "b.dat"})
        trace_fixtures::write_text(scratch / name, "0 1 2\n");
    // Deliberately not alphabetical: the report comes before the path file, and b.dat before
    // a.dat.
    const std::vector<std::string> given{(scratch / "areport.dat").string(), (scratch / "b.dat").string(),
                                         (scratch / "apath.dat").string(), (scratch / "a.dat").string()};
    const trace_io::PickedFiles picked = trace_io::set_aside_results(given);
    // Sorted output would put a.dat first, so this fails if the order of picking is lost.
    EXPECT_EQ(picked.traces, (std::vector<std::string>{given[1], given[3]}));
    EXPECT_EQ(picked.results, (std::vector<std::string>{given[0], given[2]}));
}

}  // namespace

namespace {

using trace_io::OutputKind;

// `head` is the start of the file's content. Where it is empty the name alone has to decide.
struct OutputCase {
    const char* name;
    std::string file_name;
    std::string head;
    OutputKind kind;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// Right-aligns each value in its column: "500" at width 15 gets 12 spaces before it. A value
// longer than `width` must not be passed, because the unsigned subtraction would wrap to a huge
// count.
std::string fields(std::initializer_list<const char*> values, int width) {
    std::string line;
    for (const char* v : values) line += std::string(std::size_t(width) - std::string(v).size(), ' ') + v;
    return line + "\n";
}

class OutputRecognition : public testing::TestWithParam<OutputCase> {};

// Name and head are passed together, so a case can set one against the other, as "log.dat" with
// trace rows does.
TEST_P(OutputRecognition, Decides) {
    const OutputCase& c = GetParam();
    EXPECT_EQ(trace_io::recognise_output(c.file_name, c.head), c.kind);
}

// The opening of a fit report. It is used under several names to show when the content decides and
// when the name changes the answer.
const std::string kReport = "Number of states:  2    Max probability found:  -1234.5\n"
                            "FRET peaks at:        0.2       0.8\n"
                            "FRET sigma:  0.05    Signal sigma:  0.06\n"
                            "Transition probability matrix:  \n";

// Near misses sit beside the matches. Five columns of width 15 are a path when the first value is
// 0 but not when it is 7. Three columns of width 10 are dwells under "xdwell.dat" but not under
// "counts.dat". The same report text is a TraceReport as "anything.txt", but FitOfOutput as
// "3dgridreport.dat", because what was fitted is itself an output. "catalogreport.dat" stays a
// TraceReport: "catalog" ends in "log" but is not that file. A time in the name counts after
// "kinetics" and not after "run".
INSTANTIATE_TEST_SUITE_P(
    Table, OutputRecognition,
    testing::Values(
        OutputCase{"grid_by_name", "3dgrid.dat", "0 0 0\n", OutputKind::DensityGrid},
        OutputCase{"grid_by_name_any_case", "3DGrid.DAT", "", OutputKind::DensityGrid},
        OutputCase{"pair_rates", "2,3rates.dat", "0.01\n0.02\n", OutputKind::PairRates},
        OutputCase{"pair_rates_needs_two_numbers", "2,rates.dat", "0.01\n", OutputKind::None},
        OutputCase{"report_by_content", "anything.txt", kReport, OutputKind::TraceReport},
        OutputCase{"report_with_bom", "a.dat", "\xEF\xBB\xBF" + kReport, OutputKind::TraceReport},
        OutputCase{"log_by_content", "monday.dat",
                   "Assumed there were 3 real states\n\nTransition:        Rate (s^-1):\n", OutputKind::RateLog},
        OutputCase{"trace_named_log", "log.dat", "0 100 200\n1 110 190\n", OutputKind::None},
        OutputCase{"log_settings", "log_settings.txt", "", OutputKind::RateLogSettings},
        OutputCase{"kinetics_report_by_content", "k.txt",
                   "# sorvan 1.4 kinetics: one kinetic model fitted to all traces at once\n", OutputKind::KineticsText},
        OutputCase{"kinetics_rate_table_by_content", "k.txt",
                   "2 states (the lowest BIC), 40 traces, 12000 frames, dt 0.1 s\n", OutputKind::KineticsText},
        OutputCase{"kinetics_json_by_content", "k.json", "{\n  \"program\": \"sorvan 1.0\",\n",
                   OutputKind::KineticsJson},
        OutputCase{"truth_by_content", "t.json", "{\n  \"generator\": \"sorvan simulate\",\n",
                   OutputKind::SimulationTruth},
        OutputCase{"selection", "selection.tsv", "", OutputKind::Selection},
        OutputCase{"selection_by_content", "kept.tsv", "id\tkept\treason\tfirst\tlast\n", OutputKind::Selection},
        OutputCase{"selection_with_its_head", "kept.tsv", "# Which frames of each trace are analysed. Frames from 0\n",
                   OutputKind::Selection},
        OutputCase{"selection_used", "selection-used.tsv", "", OutputKind::Selection},
        OutputCase{"kinetics_kept_under_its_time", "kinetics-20261218-051200.json", "", OutputKind::KineticsJson},
        OutputCase{"figure_kept_twice_in_a_second", "kinetics-20261218-051200-2.png", "", OutputKind::KineticsFigure},
        OutputCase{"trace_named_with_a_time", "run-20261218-051200.dat", "0 100 200\n", OutputKind::None},
        OutputCase{"figure_of_the_frames", "kinetics-histogram.svg", "", OutputKind::KineticsFigure},
        OutputCase{"figure_kept_under_its_time", "kinetics-tdp-20261218-051200.png", "", OutputKind::KineticsFigure},
        OutputCase{"path_by_content", "renamed.dat",
                   fields({"0", "500", "500", "0.5", "0.48"}, 15) + fields({"1", "510", "490", "0.49", "0.48"}, 15),
                   OutputKind::TracePath},
        OutputCase{"path_layout_not_from_frame_0", "x.dat", fields({"7", "500", "500", "0.5", "0.48"}, 15),
                   OutputKind::None},
        OutputCase{"dwell_by_name_and_layout", "xdwell.dat",
                   fields({"0.2", "0.8", "31"}, 10) + fields({"0.8", "0.2", "12"}, 10), OutputKind::TraceDwell},
        OutputCase{"dwell_layout_without_the_name", "counts.dat",
                   fields({"0", "120", "35"}, 10) + fields({"1", "118", "40"}, 10), OutputKind::None},
        OutputCase{"report_of_a_fitted_grid", "3dgridreport.dat", kReport, OutputKind::FitOfOutput},
        OutputCase{"path_of_a_fitted_log", "log_tr2path.dat", "", OutputKind::FitOfOutput},
        OutputCase{"report_of_a_trace_named_like_a_word", "catalogreport.dat", kReport, OutputKind::TraceReport},
        OutputCase{"plain_trace", "trace0001.dat", "0 100 200\n1 110 190\n", OutputKind::None},
        OutputCase{"other_json", "settings.json", "{\n  \"colour\": 3\n}\n", OutputKind::None}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// The grid's transition list reads as a plain trace; only its last 201 rows of 201 cells tell.
TEST(OutputRecognition, RenamedDensityGridIsFoundByItsEnd) {
    trace_fixtures::Scratch scratch("grid");
    std::string text;
    // Each row is three fields of 20 characters and a newline, 61 bytes, so the list takes 30500
    // bytes before the grid starts.
    for (int r = 0; r < 500; ++r) text += fields({"0.2", "0.8", "0.01"}, 20);
    std::string grid_row;
    // Every cell is 15 characters wide, 14 spaces and one digit, and one cell per row is not zero.
    // A row therefore has 201 numbers where the list above has three.
    for (int c = 0; c < 201; ++c) grid_row += std::string(14, ' ') + (c == 40 ? "3" : "0");
    for (int r = 0; r < 201; ++r) text += grid_row + "\n";
    // The name gives no hint, unlike "3dgrid.dat", so the answer has to come from the content.
    trace_fixtures::write_text(scratch / "map of monday.dat", text);
    // 500 rows of 61 bytes is exactly the list without the grid. The two files start alike and
    // differ just in the end, which must turn the answer from DensityGrid to None.
    trace_fixtures::write_text(scratch / "three columns.dat", text.substr(0, 500 * 61));
    EXPECT_EQ(trace_io::recognise_output_file((scratch / "map of monday.dat").string()), OutputKind::DensityGrid);
    EXPECT_EQ(trace_io::recognise_output_file((scratch / "three columns.dat").string()), OutputKind::None);
}

}  // namespace
