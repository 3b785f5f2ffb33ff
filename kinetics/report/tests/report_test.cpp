// The reports of an analysis made by hand: what each file says, what the figures draw and name,
// and that files are written whole.
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kinetics/report.h"

namespace fs = std::filesystem;
using namespace kinetics;

namespace {

// Two states at 0.25 and 0.75, k12 = 1 and k21 = 2 s^-1, chosen from N = 1..3, with intervals;
// the dwells are the quantiles of the exponential each state's exit rate predicts.
Analysis two_state_analysis(bool with_bootstrap = true) {
    // Every value is written in directly and no fit is run, so the tests can compare reports
    // against exact numbers. A test that needs another case takes a fresh copy and changes only
    // the fields concerned.
    Analysis a;
    a.options.fit.dt = 0.1;
    a.options.max_states = 3;
    a.options.bootstrap = with_bootstrap ? 200 : 0;
    a.options.seed = 7;
    a.trace_ids = {"traces/a.dat", "traces/b b.dat"};
    a.skipped = {{"traces/c.dat", "fewer than 2 frames"}};
    a.frames = 2000;
    // The first two BIC values follow -2 lnL + p ln(frames): for N = 2, 200 + 5 * ln(2000) =
    // 238.0. For N = 3 the formula would give 272, but the row holds 150.0, which makes it the
    // lowest and forces the reports to explain why it was not chosen.
    a.state_counts = {{1, -900.0, 2, 1815.2, true, false}, {2, -100.0, 5, 238.0, true, false}, {3, -98.0, 10, 150.0, false, true, "a rate sits at the bound (faster than one jump per frame)"}};
    a.chosen_states = 2;
    Model& m = a.fit.model;
    m.levels = {0.25, 0.75};
    m.sigma = 0.07;
    // The comma initializer needs the matrix sized first, and it fills row by row: row i holds the
    // rates out of state i, with the diagonal the negative sum of the others.
    m.rates.resize(2, 2);
    m.rates << -1.0, 1.0, 2.0, -2.0;
    a.fit.log_likelihood = -100.0;
    a.fit.num_parameters = 5;
    a.fit.converged = true;
    a.fit.iterations = 31;
    a.fit.starts = 4;
    a.fit.expected_transitions.resize(2, 2);
    a.fit.expected_transitions << 0.0, 250.5, 249.5, 0.0;
    if (with_bootstrap) {
        a.bootstrap.requested = 200;
        a.bootstrap.completed = 198;
        // Only the off-diagonal entries are intervals, the 1->2 bounds at (0, 1) and the 2->1
        // bounds at (1, 0). The zeros on the diagonal just fill the matrix.
        a.bootstrap.rate_low.resize(2, 2);
        a.bootstrap.rate_low << 0.0, 0.9, 1.8, 0.0;
        a.bootstrap.rate_high.resize(2, 2);
        a.bootstrap.rate_high << 0.0, 1.1, 2.3, 0.0;
        a.bootstrap.levels = {{0.24, 0.26}, {0.74, 0.76}};
        a.bootstrap.sigma = {0.068, 0.072};
    }
    a.dwells.per_state.resize(2);
    for (int i = 0; i < 2; ++i) {
        const double k = i == 0 ? 1.0 : 2.0;
        // Quantiles are taken at the middle of 300 equal slices, so the argument of the logarithm
        // stays above zero. For k = 1 they run from -ln(1 - 0.5/300) = 0.0017 s to ln(600) = 6.4
        // s, and for k = 2 to half of that.
        for (int q = 0; q < 300; ++q) a.dwells.per_state[i].push_back(-std::log(1.0 - (q + 0.5) / 300.0) / k);
    }
    return a;
}

// The rows of one "[name]" section of kinetics.txt, header row excluded, split on whitespace.
std::vector<std::vector<std::string>> section_rows(const std::string& report, const std::string& name) {
    std::istringstream in(report);
    std::vector<std::vector<std::string>> rows;
    bool inside = false, header = false;
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 is a prefix test. Any line that starts with a bracket ends the
        // section before it, whether or not it opens the wanted one.
        if (line.rfind("[", 0) == 0) {
            inside = line.rfind("[" + name + "]", 0) == 0;
            header = inside;
            continue;
        }
        // Blank lines are dropped before the header is looked for, so one between the section name
        // and the column titles is not taken for the header.
        if (!inside || line.empty()) continue;
        if (header) {
            header = false;
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> row;
        // A cell that holds a blank comes out as several fields, so column numbers in the tests
        // hold only for sections whose cells are single words.
        for (std::string f; fields >> f;) row.push_back(f);
        rows.push_back(row);
    }
    return rows;
}

// Binary mode keeps PNG bytes as they are on disk. A file that cannot be opened gives an empty
// string, which then fails the caller's comparison.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder that lives as long as the object: made empty by the constructor and removed with its
// contents by the destructor, also when an ASSERT leaves the test early.
class ScratchFolder {
public:
    ScratchFolder() {
        // The process id keeps test programs that run side by side apart, and the counter keeps
        // apart the folders made within one of them.
        static int counter = 0;
        path_ = fs::temp_directory_path() /
                ("kinetics-report-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process ids are reused, so a folder of the same name may remain from a run that was
        // killed. Leftover files would upset the tests that list the folder's contents.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        // The overload with an error code does not throw for a failed removal, which matters
        // because an exception leaving a destructor ends the program.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

TEST(SurvivalSteps, OneStepPerDistinctTimeDownToZero) {
    // The input is unsorted and holds 0.1 twice. Both of those dwells end in one step, leaving 2
    // of 4, or 0.5; then 1 of 4 remain after 0.2 and none after 0.4.
    const auto steps = survival_steps({0.4, 0.1, 0.2, 0.1});
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_DOUBLE_EQ(steps[0].time, 0.1);
    EXPECT_DOUBLE_EQ(steps[0].fraction, 0.5);
    EXPECT_DOUBLE_EQ(steps[1].time, 0.2);
    EXPECT_DOUBLE_EQ(steps[1].fraction, 0.25);
    EXPECT_DOUBLE_EQ(steps[2].time, 0.4);
    EXPECT_DOUBLE_EQ(steps[2].fraction, 0.0);
    EXPECT_TRUE(survival_steps({}).empty());
}

TEST(TextReport, SectionsHoldTheValues) {
    const std::string report = text_report(two_state_analysis(), "sorvan 9.9");
    const auto rates = section_rows(report, "rates");
    ASSERT_EQ(rates.size(), 2u);
    // The columns are the pair, the rate, the low and high ends of its interval and the expected
    // transitions. States are numbered from 1 here, so matrix entry (0, 1) is 1->2.
    EXPECT_EQ(rates[0], (std::vector<std::string>{"1->2", "1", "0.9", "1.1", "250.50"}));
    EXPECT_EQ(rates[1], (std::vector<std::string>{"2->1", "2", "1.8", "2.3", "249.50"}));
    const auto levels = section_rows(report, "levels");
    // One row for each of the two levels and a last one for sigma, which shares the interval
    // columns.
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[1], (std::vector<std::string>{"2", "0.75", "0.74", "0.76"}));
    EXPECT_EQ(levels[2], (std::vector<std::string>{"sigma", "0.07", "0.068", "0.072"}));
    const auto counts = section_rows(report, "state_counts");
    ASSERT_EQ(counts.size(), 3u);
    // After the BIC come four yes/no columns: converged, a rate at the bound, chosen, passed over.
    // N = 1 is neither chosen nor passed over, because its BIC is simply higher.
    EXPECT_EQ(counts[0], (std::vector<std::string>{"1", "-900.000", "2", "1815.200", "yes", "no", "no", "no"}));
    EXPECT_EQ(counts[1][6], "yes");
    // N = 3 has the lowest BIC but a rate at 1/dt, and did not converge: passed over, and the section says why
    EXPECT_EQ(counts[2], (std::vector<std::string>{"3", "-98.000", "10", "150.000", "no", "yes", "no", "yes"}));
    EXPECT_NE(report.find("; N = 3 passed over: a rate sits at the bound"), std::string::npos) << report;
    // The bound is one jump per frame, 1 / dt = 1 / 0.1 = 10 per second, and the largest rate in
    // the model is 2.
    EXPECT_NE(report.find("rate_bound   10 s^-1 (no rate reaches it)"), std::string::npos) << report;
    // This id contains a blank, so it has a line to itself, and a skipped trace is parted from its
    // reason by a tab. A script can then split the lines without cutting a path.
    EXPECT_NE(report.find("\ntraces/b b.dat\n"), std::string::npos);
    EXPECT_NE(report.find("\ntraces/c.dat\tfewer than 2 frames\n"), std::string::npos);
    EXPECT_NE(report.find("dt           0.1 s\n"), std::string::npos);
    EXPECT_NE(report.find("lowest BIC of N = 1..3"), std::string::npos);
    EXPECT_NE(report.find("sorvan 9.9"), std::string::npos);
}

TEST(TextReport, NoBootstrapMeansNoInterval) {
    const std::string report = text_report(two_state_analysis(false), "sorvan");
    const auto rates = section_rows(report, "rates");
    ASSERT_EQ(rates.size(), 2u);
    // A missing interval is written as a dash and not left blank. Splitting on whitespace would
    // otherwise move the transition count into the interval columns.
    EXPECT_EQ(rates[0][2], "-");
    EXPECT_EQ(rates[0][3], "-");
    EXPECT_EQ(section_rows(report, "levels")[2][2], "-");
    EXPECT_NE(report.find("bootstrap    none\n"), std::string::npos);
}

// The same analysis with intervals from the sandwich instead: every report shows those and says so.
TEST(Reports, SayWhichMethodGaveTheIntervals) {
    // Starting without a bootstrap means that any interval found below must come from the sandwich
    // fields. Their numbers also differ from the fixture's bootstrap ones, such as 1.25 against
    // 1.1.
    Analysis a = two_state_analysis(false);
    a.interval_method = IntervalMethod::Sandwich;
    a.sandwich.computed = true;
    a.sandwich.molecules = 2;
    a.sandwich.rate_low.resize(2, 2);
    a.sandwich.rate_low << 0.0, 0.8, 1.7, 0.0;
    a.sandwich.rate_high.resize(2, 2);
    a.sandwich.rate_high << 0.0, 1.25, 2.35, 0.0;
    a.sandwich.levels = {{0.23, 0.27}, {0.73, 0.77}};
    a.sandwich.sigma = {0.066, 0.074};
    EXPECT_NE(rate_table(a).find("0.8 .. 1.25"), std::string::npos) << rate_table(a);
    const std::string text = text_report(a, "sorvan");
    EXPECT_EQ(section_rows(text, "rates")[1], (std::vector<std::string>{"2->1", "2", "1.7", "2.35", "249.50"}));
    EXPECT_EQ(section_rows(text, "levels")[2], (std::vector<std::string>{"sigma", "0.07", "0.066", "0.074"}));
    EXPECT_NE(text.find("\nintervals    sandwich: "), std::string::npos) << text;
    // The bootstrap line stays in the report and says none, even though intervals from the other
    // method are shown.
    EXPECT_NE(text.find("bootstrap    none\n"), std::string::npos) << text;
    const auto j = nlohmann::json::parse(json_report(a, "sorvan"));
    EXPECT_EQ(j["intervals"]["method"], "sandwich");
    EXPECT_EQ(j["intervals"]["molecules"], 2);
    EXPECT_DOUBLE_EQ(j["rates"][0]["interval"]["high"].get<double>(), 1.25);

    // The bounds set above are still in place, so this shows that the flag decides whether they
    // are printed, not whether the matrices are filled.
    a.sandwich.computed = false;  // not computed: no intervals, and the note says why
    a.sandwich.note = "the sandwich needs at least 2 molecules";
    EXPECT_EQ(section_rows(text_report(a, "sorvan"), "rates")[0][2], "-");
    EXPECT_NE(text_report(a, "sorvan").find("at least 2 molecules"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(json_report(two_state_analysis(), "s"))["intervals"]["method"], "bootstrap");
}

TEST(RateTable, ShowsIntervalsAndForbiddenPairs) {
    Analysis a = two_state_analysis();
    // Forbidden pairs count states from 0, so {1, 0} is the row the table labels 2->1.
    a.options.fit.forbidden = {{1, 0}};
    // The matrix is cleared and only the first row is filled again, so state 2 has no way out and
    // each row still sums to zero.
    a.fit.model.rates << 0.0, 0.0, 0.0, 0.0;
    a.fit.model.rates(0, 1) = 1.0;
    a.fit.model.rates(0, 0) = -1.0;
    const std::string table = rate_table(a);
    // The heading repeats the reason stored with the N = 3 row word for word, in parentheses after
    // the count it belongs to.
    EXPECT_NE(table.find("2 states (lowest BIC of N = 1..3 of the N whose levels the data tell apart; passed over: N = 3 (a "
                         "rate sits at the bound (faster than one jump per frame))), 2 traces, 2000 frames, dt 0.1 s"), std::string::npos)
        << table;
    EXPECT_NE(table.find("0.9 .. 1.1"), std::string::npos) << table;
    std::istringstream lines(table);
    std::map<std::string, std::string> row_of;
    // Lines are filed under their text up to the first blank, which for a rate row is its pair.
    // Lines with the same first word replace one another, which does no harm as long as the pairs
    // are unique.
    for (std::string line; std::getline(lines, line);) row_of[line.substr(0, line.find(' '))] = line;
    // Looking up a missing key with [] would insert an empty line, so the row's presence is
    // checked first.
    ASSERT_TRUE(row_of.count("2->1")) << table;
    EXPECT_NE(row_of["2->1"].find("forbidden"), std::string::npos) << table;
    EXPECT_EQ(row_of["1->2"].find("forbidden"), std::string::npos) << table;
}

TEST(RateTable, SaysWhenTheFitDidNotConvergeOrARateIsAtTheBound) {
    Analysis a = two_state_analysis();
    // The untouched fixture must give no warning, or the searches below would prove nothing about
    // the two flags.
    EXPECT_EQ(rate_table(a).find("warning"), std::string::npos);
    a.fit.converged = false;
    // The flag alone brings the warning: the rates are still 1 and 2, far below the bound of 10.
    a.fit.rate_at_bound = true;
    EXPECT_NE(rate_table(a).find("did NOT converge"), std::string::npos);
    EXPECT_NE(rate_table(a).find("warning: a rate sits at 1/dt"), std::string::npos);
    EXPECT_NE(text_report(a, "sorvan").find("converged    NO"), std::string::npos);
    EXPECT_NE(text_report(a, "sorvan").find("SOME RATE SITS AT IT"), std::string::npos);
}

// A rate the fit expects under one jump of has its interval from the profile likelihood: every
// report says so, and only of that rate.
TEST(Reports, SayWhichRateHasAProfileInterval) {
    Analysis a = two_state_analysis();
    const std::string plain = text_report(a, "sorvan");
    // Both transitions of the fixture are expected about 250 times, well above one, so no rate
    // qualifies yet.
    EXPECT_EQ(plain.find("profile likelihood"), std::string::npos);
    EXPECT_EQ(rate_table(a).find("profile likelihood"), std::string::npos);
    // The diagonal changes with the rate to keep the row sum at zero. The 0.02 expected
    // transitions set next bring 1->2 under one jump, while 2->1 keeps its 249.5 and its bootstrap
    // interval.
    a.fit.model.rates << -1e-4, 1e-4, 2.0, -2.0;
    a.fit.expected_transitions(0, 1) = 0.02;
    a.bootstrap.rate_low(0, 1) = 0.0;
    a.bootstrap.rate_high(0, 1) = 0.0123;
    EXPECT_NE(rate_table(a).find("note: a rate the fit expects under one jump of"), std::string::npos) << rate_table(a);
    EXPECT_NE(text_report(a, "sorvan").find("\nintervals    bootstrap: 95 % percentile intervals of refits of resamples "
                                            "over molecules; a rate the fit expects under one jump of"),
              std::string::npos)
        << text_report(a, "sorvan");
    const auto j = nlohmann::json::parse(json_report(a, "sorvan"));
    EXPECT_EQ(j["rates"][0]["interval_from_profile"], true);
    EXPECT_EQ(j["rates"][1]["interval_from_profile"], false);
    EXPECT_DOUBLE_EQ(j["rates"][0]["interval"]["low"].get<double>(), 0.0);
}

TEST(Reports, CautionWhereStatesShareALevel) {
    Analysis a = two_state_analysis();
    EXPECT_EQ(rate_table(a).find("caution"), std::string::npos);
    // level_of gives each state the index of its level. Having the map is not enough for a
    // caution; two states must point to the same index, as {0, 0} does below.
    a.fit.model.level_of = {0, 1};  // a map, but every state its own level
    EXPECT_EQ(text_report(a, "sorvan").find("caution"), std::string::npos);
    a.fit.model.level_of = {0, 0};
    // The levels stay listed per state, so states that share one both carry its value.
    a.fit.model.levels = {0.3, 0.3};
    EXPECT_NE(rate_table(a).find("caution: states that share a FRET level"), std::string::npos) << rate_table(a);
    EXPECT_NE(text_report(a, "sorvan").find("caution      states that share a FRET level"), std::string::npos);
}

TEST(Reports, PerMoleculeOffsetsAndWidths) {
    Analysis a = two_state_analysis();
    // Offsets and widths have one entry per molecule in the order of the traces, which is why a
    // third trace id and its frame count are added next.
    a.fit.model.offsets = {-0.03, 0.01, 0.02};
    a.fit.model.widths = {0.06, 0.08, 0.07};
    a.trace_ids.push_back("traces/d.dat");
    // The weights come from these counts, 500 in all, and not from the fixture's total of 2000
    // frames.
    a.trace_frames = {100, 300, 100};
    const std::string text = text_report(a, "sorvan");
    // Weighted by frames: mean (-3 + 3 + 2) / 500 = 0.004, variance
    // (100 * 0.034^2 + 300 * 0.006^2 + 100 * 0.016^2) / 500 = 0.000304.
    EXPECT_NE(text.find("offsets sd 0.0174 (molecules weighted by their frames), widths 0.06 .. 0.08 (median 0.07); "
                        "4 parameters, the same for every N"),
              std::string::npos)
        << text;
    const auto j = nlohmann::json::parse(json_report(a, "sorvan"));
    EXPECT_NEAR(j["molecules"]["offset_sd"].get<double>(), std::sqrt(0.000304), 1e-12);
    EXPECT_EQ(j["molecules"]["parameters"], 4);
    ASSERT_EQ(j["molecules"]["per_molecule"].size(), 3u);
    EXPECT_EQ(j["molecules"]["per_molecule"][2]["trace"], "traces/d.dat");
    EXPECT_DOUBLE_EQ(j["molecules"]["per_molecule"][0]["offset"].get<double>(), -0.03);
    EXPECT_DOUBLE_EQ(j["molecules"]["per_molecule"][1]["width"].get<double>(), 0.08);

    const std::string shared = text_report(two_state_analysis(), "sorvan");
    EXPECT_NE(shared.find("molecules    no (one set of levels"), std::string::npos);
    // Without offsets the key is still present but null, so a script can tell a shared model from
    // a per-molecule one without testing for the key.
    EXPECT_TRUE(nlohmann::json::parse(json_report(two_state_analysis(), "sorvan"))["molecules"].is_null());
}

TEST(JsonReport, SameContentForScripts) {
    // parse throws on malformed JSON, so this line also checks the syntax of the whole report.
    const auto j = nlohmann::json::parse(json_report(two_state_analysis(), "sorvan 9.9"));
    EXPECT_EQ(j["states"], 2);
    EXPECT_EQ(j["converged"], true);
    EXPECT_DOUBLE_EQ(j["dt"].get<double>(), 0.1);
    ASSERT_EQ(j["rates"].size(), 2u);
    // The from and to fields count states from 1 as the text report does, while rate_matrix is
    // indexed from 0: rates[1] is 2->1, and rate_matrix[0][1] is the rate 1->2.
    EXPECT_EQ(j["rates"][1]["from"], 2);
    EXPECT_EQ(j["rates"][1]["to"], 1);
    EXPECT_DOUBLE_EQ(j["rates"][1]["rate"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(j["rates"][1]["interval"]["low"].get<double>(), 1.8);
    EXPECT_DOUBLE_EQ(j["rates"][1]["expected_transitions"].get<double>(), 249.5);
    EXPECT_DOUBLE_EQ(j["rate_matrix"][0][1].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(j["levels"][0]["interval"]["high"].get<double>(), 0.26);
    EXPECT_DOUBLE_EQ(j["sigma"]["value"].get<double>(), 0.07);
    EXPECT_EQ(j["state_counts"][1]["chosen"], true);
    EXPECT_EQ(j["state_counts"][0]["chosen"], false);
    EXPECT_EQ(j["state_counts"][2]["rate_at_bound"], true);
    EXPECT_DOUBLE_EQ(j["rate_bound"].get<double>(), 10.0);
    EXPECT_EQ(j["traces"][1], "traces/b b.dat");
    EXPECT_EQ(j["skipped"][0]["reason"], "fewer than 2 frames");

    const auto plain = nlohmann::json::parse(json_report(two_state_analysis(false), "sorvan"));
    // Where the text report prints a dash, the interval object stays and its two ends are null, so
    // a script can read the same path in both cases.
    EXPECT_TRUE(plain["rates"][0]["interval"]["low"].is_null());
    EXPECT_TRUE(plain["sigma"]["interval"]["high"].is_null());
    EXPECT_TRUE(plain["selection"].is_null());
}

// How the traces were chosen: the counts and every reason a trace was not kept, in both reports.
TEST(KineticsReport, SaysHowManyTracesWereKeptAndWhyNotTheOthers) {
    Analysis a = two_state_analysis(false);
    a.selection.method = "curated";
    // The counts add up: 2 kept, 2 too short and 1 without acceptor signal make the 5 traces. The
    // reasons must appear in the order in which they are listed here.
    a.selection.traces = 5;
    a.selection.kept = 2;
    a.selection.blink_frames = 12;
    a.selection.dropped = {{"too short", 2}, {"no acceptor signal from the start", 1}};
    const std::string text = text_report(a, "sorvan");
    EXPECT_NE(text.find("selection    curated: 2 of 5 traces kept, 12 frames marked as blinks; not kept: 2 too short, "
                        "1 no acceptor signal from the start\n"),
              std::string::npos)
        << text;
    const auto j = nlohmann::json::parse(json_report(a, "sorvan"));
    EXPECT_EQ(j["selection"]["traces"], 5);
    EXPECT_EQ(j["selection"]["kept"], 2);
    EXPECT_EQ(j["selection"]["dropped"][1]["reason"], "no acceptor signal from the start");
    EXPECT_EQ(j["selection"]["dropped"][1]["traces"], 1);
}

namespace {

// A decoded figure, with its rows one after another and no padding: pixel (x, y) is at y * width +
// x. A width of 0 means that decoding failed.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
};

// Feeds cairo from the string stream passed as the closure. Cairo needs exactly the number of
// bytes it asks for, so a short read, as with a truncated file, is reported as an error.
cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
    auto* in = static_cast<std::istringstream*>(closure);
    return in->read(reinterpret_cast<char*>(data), length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_READ_ERROR;
}

Image decode_png(const std::string& png) {
    std::istringstream in(png);
    // On bad data cairo returns a surface in an error state instead of a null pointer, so the
    // status has to be asked for, and destroying the surface is still right.
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_bytes, &in);
    Image image;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        image.width = cairo_image_surface_get_width(s);
        image.height = cairo_image_surface_get_height(s);
        // The stride is in bytes and can be larger than width * 4, so each row is found through
        // it. The mask drops the top byte, which holds alpha or is unused, so that colours compare
        // as plain RGB.
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                image.pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(s);
    return image;
}

// Pixels within a few levels of colour in every channel (cairo rounds 0.1 * 255 either way).
int count_near(const Image& image, std::uint32_t colour) {
    int n = 0;
    for (std::uint32_t p : image.pixels) {
        bool near = true;
        // The three shifts pick out blue, green and red. With 0.1 * 255 = 25.5, a channel may be
        // stored as 25 or 26, and both lie within 2 of 0x1A = 26.
        for (int shift : {0, 8, 16}) near = near && std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) <= 2;
        n += near;
    }
    return n;
}

// Only exact matches count, so the blended pixels along smoothed edges are left out and the
// thresholds in the tests refer to fully covered ink.
int count_colour(const Image& image, std::uint32_t colour) {
    int n = 0;
    for (std::uint32_t p : image.pixels) n += p == colour;
    return n;
}

}  // namespace

TEST(Figure, DrawsACurveForEveryState) {
    const Image image = decode_png(figure_png(two_state_analysis()));
    // A PNG that could not be decoded has width 0 and stops the test here.
    ASSERT_GT(image.width, 800);
    ASSERT_GT(image.height, 400);
    // the first two colours of the state palette: blue 0,114,178 and vermillion 213,94,0
    EXPECT_GT(count_colour(image, 0x0072B2), 500);
    EXPECT_GT(count_colour(image, 0xD55E00), 500);
}

// A state the path never left and never entered has no dwells: the figures name it and draw
// nothing for it, neither steps nor a prediction with nothing to compare to.
TEST(Figure, AStateWithoutDwellsIsNamedNotDrawn) {
    Analysis a = two_state_analysis();
    // The state's list is emptied but its slot stays, since the position in per_state is the
    // state's number.
    a.dwells.per_state[1].clear();
    const Image overview = decode_png(figure_png(a));
    ASSERT_GT(overview.width, 0);
    EXPECT_GT(count_colour(overview, 0x0072B2), 500);  // state 1 drawn
    EXPECT_EQ(count_colour(overview, 0xD55E00), 0);    // state 2 not
    for (const FigureFiles& f : figures(a)) {
        // Only these two figures are checked for the missing curve; the others are passed over
        // here.
        if (f.name != "kinetics" && f.name != "kinetics-dwells") continue;
        EXPECT_EQ(count_colour(decode_png(f.png), 0xD55E00), 0) << f.name;
        ASSERT_FALSE(f.notes.empty()) << f.name;
        EXPECT_NE(f.notes[0].find("E = 0.750"), std::string::npos) << f.name << ": " << f.notes[0];
        EXPECT_NE(f.notes[0].find("no dwells"), std::string::npos) << f.notes[0];
    }
}

// Dwells of two exponentials against a model that predicts one: the figure says the prediction
// misses the long dwells, and not of the model-free fit that follows them.
TEST(Figure, SaysWhenACurveMissesTheLongDwells) {
    Analysis a = two_state_analysis();
    auto& dwells = a.dwells.per_state[0];
    dwells.clear();
    for (int q = 0; q < 400; ++q) {
        // The integer division gives each of the 200 quantiles twice, once for each rate: q = 398
        // and 399 both have u = 0.9975, which gives 59.9 s at k = 0.1 and 6.0 s at k = 1.
        const double u = (q / 2 + 0.5) / 200.0;
        const double k = q % 2 ? 1.0 : 0.1;  // half the dwells ten times longer than the model says
        // Dwells are rounded to whole frames of 0.1 s and are at least one frame long: q = 0 gives
        // 0.025 s, which rounds to 0 and is raised to 0.1.
        dwells.push_back(std::max(0.1, std::round(-std::log(1.0 - u) / k / 0.1) * 0.1));
    }
    std::vector<std::string> notes;
    for (const FigureFiles& f : figures(a))
        if (f.name == "kinetics-dwells") notes = f.notes;
    // Exactly one note is allowed: state 2 still has the dwells its rate predicts, and a second
    // note would mean that the model-free fit was blamed as well.
    ASSERT_EQ(notes.size(), 1u) << (notes.empty() ? "" : notes[0]);
    EXPECT_NE(notes[0].find("E = 0.250 (state 1): the model's prediction misses the long dwells"), std::string::npos)
        << notes[0];
    a = two_state_analysis();  // dwells as the model predicts them
    for (const FigureFiles& f : figures(a)) {
        if (f.name == "kinetics-dwells") EXPECT_TRUE(f.notes.empty()) << f.notes[0];
    }
}

namespace {

// How many pixels of column x between rows top and bottom are dark (ink, not grid lines).
int dark_in_column(const Image& image, int x, int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        const std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
        n += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 400;
    }
    return n;
}

}  // namespace

// The state-count panel shows the BIC of the counts tried, so only when a count was chosen: with
// --states there is no panel at all, not an empty box.
TEST(Figure, TheStateCountPanelOnlyWhenACountWasChosen) {
    const std::uint32_t chosen_red = 0xCC1A1A;
    const Image chosen = decode_png(figure_png(two_state_analysis()));
    EXPECT_GT(count_near(chosen, chosen_red), 50);
    // The range covers 290 rows, so more than 250 dark ones mean a nearly unbroken vertical line.
    // The column and rows are fixed pixel positions, so a change to the figure's layout or size
    // has to be followed here.
    EXPECT_GT(dark_in_column(chosen, 1150, 120, 410), 250);  // the panel's left edge

    Analysis given = two_state_analysis();
    // A fixed number of states leaves a single row in the table of counts, and so nothing to
    // compare.
    given.options.states = 2;
    given.state_counts = {{2, -100.0, 5, 238.0, true, false, ""}};
    const Image image = decode_png(figure_png(given));
    EXPECT_EQ(count_near(image, chosen_red), 0);
    // The limit is not zero, so that other ink may cross this column; only a line along its height
    // is ruled out.
    EXPECT_LT(dark_in_column(image, 1150, 120, 410), 100);
}

namespace {

// Traces as read and their selection rows: a trace kept whole, one cut with a blink, one not kept.
struct TraceSet {
    std::vector<Trace> traces;
    std::vector<curation::SelectionRow> rows;
};

TraceSet three_traces(const std::string& id_prefix = "traces/") {
    TraceSet set;
    for (int k = 0; k < 3; ++k) {
        Trace t;
        t.id = id_prefix + "t" + std::to_string(k) + ".dat";
        // The signal changes between 0.25 and 0.75 every 25 frames, beginning low, with a ripple
        // of at most 0.05. A sine in place of random noise makes every run draw the same figures.
        for (int f = 0; f < 200; ++f) t.fret.push_back(((f / 25) % 2 ? 0.75 : 0.25) + 0.05 * std::sin(f * 1.7));
        set.traces.push_back(t);
    }
    set.rows.resize(3);
    for (int k = 0; k < 3; ++k) {
        set.rows[k].id = set.traces[k].id;
        set.rows[k].last = 199;
        set.rows[k].reason = "kept";
    }
    // Both ends of a range are included: last = 149 keeps frames 0 to 149, and the blink from 60
    // to 64 takes out five of them, leaving the 145 frames that fitted_to gives this trace.
    set.rows[1].last = 149;
    set.rows[1].blinks = {{60, 64}};
    set.rows[2].kept = false;
    set.rows[2].reason = "too short";
    return set;
}

// The analysis of the two kept traces, their paths following the values.
Analysis fitted_to(const TraceSet& set) {
    Analysis a = two_state_analysis();
    a.trace_ids = {set.traces[0].id, set.traces[1].id};
    a.trace_frames = {200, 145};
    // The paths run over the 200 and 150 frames of the kept ranges, blink included, and have one
    // entry more than there are frames. The min makes that last entry repeat the final state, so
    // at b = 200 it is (199 / 25) % 2 = 1.
    for (int frames : {200, 150}) {
        std::vector<int> path;
        for (int b = 0; b <= frames; ++b) path.push_back((std::min(b, frames - 1) / 25) % 2);
        a.paths.push_back(path);
    }
    return a;
}

// A check of the outline only: an XML declaration at the very start, an svg element, and nothing
// but blanks or newlines after the last closing tag, whose length is the 6 added to its position.
// A file cut short fails it.
bool valid_svg(const std::string& svg) {
    const auto end = svg.rfind("</svg>");
    return svg.rfind("<?xml", 0) == 0 && svg.find("<svg") != std::string::npos && end != std::string::npos &&
           svg.find_first_not_of(" \n", end + 6) == std::string::npos;
}

}  // namespace

TEST(Figures, EveryFigureAsPngAndSvgAndThoseOfTheDataOnlyWithTheTraces) {
    const TraceSet set = three_traces();
    const Analysis a = fitted_to(set);
    std::vector<std::string> names;
    // The traces and rows are passed as pointers, so the set has to outlive the call.
    for (const FigureFiles& f : figures(a, {&set.traces, &set.rows})) {
        names.push_back(f.name);
        const Image image = decode_png(f.png);
        EXPECT_GT(image.width, 600) << f.name;
        EXPECT_GT(image.height, 400) << f.name;
        EXPECT_TRUE(valid_svg(f.svg)) << f.name << ": " << f.svg.substr(0, 200);
    }
    // The comparison covers the order as well as the names, and the two figures that need the
    // traces come last.
    EXPECT_EQ(names, (std::vector<std::string>{"kinetics", "kinetics-dwells", "kinetics-tdp", "kinetics-histogram",
                                               "kinetics-traces"}));
    names.clear();
    for (const FigureFiles& f : figures(a)) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"kinetics", "kinetics-dwells", "kinetics-tdp"}));
}

// Titles and captions longer than their room are set smaller or wrapped: no figure has ink in
// the margin along its right and bottom edges, where text that ran on would be cut.
TEST(Figures, LongTitlesAreNotCut) {
    const TraceSet set = three_traces("/a/very/long/folder/name/that/goes/on/and/on/for/a/while/"
                                      "experiment-2024-05-17-slide-3-field-of-view-12/molecule-");
    Analysis a = fitted_to(set);
    a.options.fit.dt = 0.0123456789;
    // This reason is much longer than the fixture's, and together with the long ids and the many
    // digits of dt it puts the figure's text under strain.
    a.state_counts[2].passed_over = "two of its levels lie closer than one frame's noise or twice the spread of the "
                                    "molecules' offsets, and a rate sits at the bound of the frame model";
    a.state_counts[2].bic = 100.0;
    a.options.fit.blur = false;
    a.fit.converged = false;
    for (const FigureFiles& f : figures(a, {&set.traces, &set.rows})) {
        const Image image = decode_png(f.png);
        // This also keeps image.width - 6 from going negative, which would index outside the
        // pixels.
        ASSERT_GT(image.width, 20) << f.name;
        // Any pixel that is not pure white counts, in the last 6 columns and the last 4 rows. The
        // corner is counted twice, which does not matter because the sum must be zero.
        int inked = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = image.width - 6; x < image.width; ++x)
                inked += image.pixels[static_cast<std::size_t>(y) * image.width + x] != 0xFFFFFF;
        for (int y = image.height - 4; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                inked += image.pixels[static_cast<std::size_t>(y) * image.width + x] != 0xFFFFFF;
        EXPECT_EQ(inked, 0) << f.name;
    }
}

TEST(WriteReports, WritesEveryFileAndNoTemporaries) {
    ScratchFolder scratch;
    std::string error;
    ASSERT_TRUE(write_reports(two_state_analysis(), scratch.path().string(), "sorvan", error)) << error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.path())) names.push_back(entry.path().filename());
    // A directory is listed in no particular order. After sorting, the names with a hyphen come
    // before those with a dot.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kinetics-dwells.png", "kinetics-dwells.svg", "kinetics-tdp.png",
                                               "kinetics-tdp.svg", "kinetics.json", "kinetics.png", "kinetics.svg",
                                               "kinetics.txt"}));
    // The report is built a second time from an equal analysis and must match byte for byte, so
    // the text may not depend on the moment of writing.
    EXPECT_EQ(read(scratch.path() / "kinetics.txt"), text_report(two_state_analysis(), "sorvan"));
    // A PNG begins with a byte that is not text, followed by these three letters.
    EXPECT_EQ(read(scratch.path() / "kinetics.png").substr(1, 3), "PNG");
    EXPECT_TRUE(valid_svg(read(scratch.path() / "kinetics.svg")));

    // with the traces, their figures too
    const TraceSet set = three_traces();
    // The second call writes into the same folder, so it must also replace the files left by the
    // first.
    ASSERT_TRUE(write_reports(fitted_to(set), scratch.path().string(), "sorvan", error, {&set.traces, &set.rows})) << error;
    for (const char* name : {"kinetics-histogram", "kinetics-traces"}) {
        EXPECT_GT(decode_png(read(scratch.path() / (std::string(name) + ".png"))).width, 0) << name;
        EXPECT_TRUE(valid_svg(read(scratch.path() / (std::string(name) + ".svg")))) << name;
    }
}

// A figure carries where it came from inside the file, not drawn on it: PNG text chunks, an SVG desc.
TEST(WriteReports, FiguresCarryTheirOriginInside) {
    ScratchFolder scratch;
    Analysis a = two_state_analysis();
    a.origin.started = "2026-12-18 05:00:00";
    // The command line holds characters that are special in XML, so the two formats must treat it
    // differently: the PNG text keeps it as it is, while the SVG has to escape it.
    a.origin.command_line = "sorvan kinetics --states 2 <a & b>.dat";
    std::string error;
    ASSERT_TRUE(write_reports(a, scratch.path().string(), "sorvan 9.9", error)) << error;
    const std::string png = read(scratch.path() / "kinetics.png");
    EXPECT_GT(decode_png(png).width, 0);  // still a PNG a reader takes, checksums and all
    // In an iTXt chunk five zero bytes stand between keyword and text when there is no
    // compression, language or translated keyword: the keyword's end, two compression bytes and
    // two empty strings. The text is found by a plain search only because it is not compressed.
    EXPECT_NE(png.find("iTXtComment" + std::string(5, '\0') + "sorvan kinetics --states 2 <a & b>.dat"), std::string::npos);
    EXPECT_NE(png.find("iTXtCreation Time" + std::string(5, '\0') + "2026-12-18 05:00:00"), std::string::npos);
    const std::string svg = read(scratch.path() / "kinetics-tdp.svg");
    EXPECT_TRUE(valid_svg(svg));
    EXPECT_NE(svg.find("<desc>Made by sorvan 9.9 on 2026-12-18 05:00:00: sorvan kinetics --states 2 &lt;a &amp; b&gt;.dat"
                       "</desc>"),
              std::string::npos);
}

TEST(WriteReports, AFolderThatCannotHoldThemFailsWithItsName) {
    ScratchFolder scratch;
    const fs::path not_a_folder = scratch.path() / "file";
    // The temporary stream is closed at the end of this statement, so the file exists before
    // write_reports is given its path as a folder.
    std::ofstream(not_a_folder) << "x";
    std::string error;
    EXPECT_FALSE(write_reports(two_state_analysis(), not_a_folder.string(), "sorvan", error));
    EXPECT_NE(error.find("kinetics.txt"), std::string::npos) << error;
    // The file made above must be the only entry left, so a failed call leaves nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}
