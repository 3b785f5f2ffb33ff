/*
 * Runs analyze_trace from a trace to its results: most tests write a trace file into a folder of
 * their own, fit it, then check the returned FitResult, the path, dwell and report files beside
 * the trace, and the calls made on a view. The main rule under test is that result and files
 * describe the returned parameter vector; tests confirm it by scoring that vector again in a fresh
 * FitContext, after read_trace and prepare. Some tests pass their own minimiser through
 * internal::analyze_trace_with, and the blink tests pass points directly, without a file. Problems
 * with a trace come back as a status with messages, while a setting out of range throws.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/fit_driver.h"
#include "engine/fit_objective.h"
#include "engine/result_files.h"
#include "../src/fit_driver_internal.h"
#include "minimise/numerical_error.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// A two-state trace: FRET 0.25 and 0.75, noise 0.06, switching about every 40 frames.
void write_trace(const fs::path& file, int points, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.06);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // The stream closes when the function returns, so the file is complete before a test hands it
    // to analyze_trace.
    std::ofstream out(file);
    int state = 0;
    for (int t = 0; t < points; ++t) {
        // The switch is drawn before the point is written, so even the first point can lie in the
        // upper state.
        if (uniform(random) < 0.025) state = 1 - state;
        const double fret = (state == 0 ? 0.25 : 0.75) + noise(random);
        // Columns are time, donor and acceptor. The two intensities add up to 1000, so acceptor /
        // (donor + acceptor) gives the FRET value back: 0.25 is written as about 750 and 250.
        out << t << ' ' << 1000.0 * (1.0 - fret) << ' ' << 1000.0 * fret << '\n';
    }
}

// A file that cannot be opened gives an empty string, so a check that the text is not empty also
// proves that the file exists.
std::string read_file(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FitDriver : public testing::Test {
protected:
    void SetUp() override {
        // The name of a parameterised test contains a slash, as in
        // ReportsFileAndWritesNothing/missing, so its folder is nested and create_directories has
        // to make both levels.
        dir = fs::path(testing::TempDir()) / ("fit_driver_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Output left by an earlier run would defeat the checks that no file was written.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    fs::path dir;
};

// Notes the name of each call in order and keeps the last values passed, so a test can compare the
// whole sequence as well as the data shown.
struct RecordingView : TraceView {
    std::vector<std::string> calls;
    std::vector<double> path;
    double x_to = 0, max_probability = 0;
    void plot_trace(const std::vector<double>&) override { calls.push_back("plot_trace"); }
    void set_x_range(double, double to) override { calls.push_back("set_x_range"); x_to = to; }
    void autoscale_y() override { calls.push_back("autoscale_y"); }
    void plot_path(const std::vector<double>& values) override { calls.push_back("plot_path"); path = values; }
    void show_max_probability(double value) override { calls.push_back("show_max_probability"); max_probability = value; }
};

TEST_F(FitDriver, FitsTraceAndWritesFilesDescribingTheFittedModel) {
    const fs::path trace = dir / "t1.dat";
    write_trace(trace, 600, 7);
    FitSettings settings;
    RecordingView view;
    const FitResult result = analyze_trace(trace.string(), settings, &view);
    // The conditional matters: the message is built only on failure, but messages may be empty
    // even then.
    ASSERT_EQ(result.status, FitStatus::Fitted) << (result.messages.empty() ? "" : result.messages[0]);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(result.num_points, 600);
    ASSERT_EQ(result.frets.size(), 2u);
    EXPECT_NEAR(result.frets[0], 0.25, 0.03);
    EXPECT_NEAR(result.frets[1], 0.75, 0.03);
    // The fitted vector holds the two means, then the width at index 2, then the two jump
    // probabilities, five values for two states.
    EXPECT_NEAR(result.fitted[2], 0.06, 0.02);
    EXPECT_GT(result.evaluations, 20);
    EXPECT_EQ(result.path_file, (dir / "t1path.dat").string());
    ASSERT_EQ(result.times.size(), 600u);  // the first column of the file, for a window's time axis
    EXPECT_EQ(result.times.front(), 0.0);
    EXPECT_EQ(result.times.back(), 599.0);

    // The files and the path belong to the returned vector, not to the minimiser's last trial.
    FitContext check;
    check.num_states = 2;
    read_trace(trace.string(), check.trace);
    check.prepare();
    minimise::RealVector p(5);
    for (int i = 0; i < 5; ++i) p[i] = result.fitted[static_cast<std::size_t>(i)];
    // Equality is exact on purpose: the same vector on the same data repeats the same arithmetic,
    // so any difference means the reported value came from another vector. The call also fills
    // check.state_path, so it must come before the next comparison.
    EXPECT_EQ(fit_objective(check, p), result.fret);
    EXPECT_EQ(check.state_path, result.state_path);

    std::istringstream report(read_file(dir / "t1report.dat"));
    std::string line;
    std::getline(report, line);
    std::ostringstream expected;
    // The objective is minus the log probability, hence the sign. Both sides use default stream
    // formatting with six significant digits, so the texts can match exactly.
    expected << "Number of states:  2    Max probability found:  " << -result.fret;
    EXPECT_EQ(line, expected.str());

    // Column 5 of the path file is what plot 2 shows.
    std::istringstream path_file(read_file(dir / "t1path.dat"));
    double t, donor, acceptor, ratio, value;
    int lines = 0;
    // The loop ends at the first row that does not yield five numbers, so the count of 600 below
    // also catches a damaged or missing row.
    while (path_file >> t >> donor >> acceptor >> ratio >> value) {
        // The file holds rounded text, so the value in memory is put through the same formatting
        // before the two are compared.
        std::ostringstream shown;
        shown << result.path_values[static_cast<std::size_t>(lines)];
        std::ostringstream written;
        written << value;
        EXPECT_EQ(written.str(), shown.str());
        ++lines;
    }
    EXPECT_EQ(lines, 600);
    EXPECT_FALSE(read_file(dir / "t1dwell.dat").empty());

    EXPECT_EQ(view.calls, (std::vector<std::string>{"plot_trace", "set_x_range", "autoscale_y", "plot_path",
                                                    "show_max_probability"}));
    // The axis ends at the number of points, 600, and not at the last time in the file, 599.
    EXPECT_EQ(view.x_to, 600.0);
    EXPECT_EQ(view.path, result.path_values);
    EXPECT_EQ(view.max_probability, -result.fret);

    // Replaying needs nothing but the result, so a FitResult must carry everything that the view
    // was shown during the fit.
    RecordingView replayed;
    replay_on(replayed, result);
    EXPECT_EQ(replayed.calls, view.calls);
}

// The first two runs differ only in their guesses, so equal vectors show that the guesses were
// ignored. The third run changes only use_guesses, and the different start must then show in the
// fitted numbers.
TEST_F(FitDriver, GuessesAreUsedOnlyWhenAsked) {
    const fs::path trace = dir / "g.dat";
    write_trace(trace, 300, 3);
    FitSettings settings;
    settings.fret_guesses = {0.4, 0.45};
    const FitResult plain = analyze_trace(trace.string(), settings);
    settings.fret_guesses = {0.1, 0.9};
    const FitResult again = analyze_trace(trace.string(), settings);
    EXPECT_EQ(plain.fitted, again.fitted);
    settings.use_guesses = true;
    const FitResult guessed = analyze_trace(trace.string(), settings);
    EXPECT_NE(guessed.fitted, plain.fitted);
}

struct EmptyCase {
    const char* name;
    const char* content;  // nullptr: the file does not exist
    // A part of the expected message, searched for within it, so the folder in front of the file
    // name does not matter.
    const char* says;
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

// Takes the folder from FitDriver and only the parameter interface from GoogleTest; TestWithParam
// would bring in a second testing::Test base.
class FitDriverEmpty : public FitDriver, public testing::WithParamInterface<EmptyCase> {};

TEST_P(FitDriverEmpty, ReportsFileAndWritesNothing) {
    const fs::path trace = dir / "bad.dat";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read. The empty string still creates a file, unlike nullptr.
    if (GetParam().content != nullptr) std::ofstream(trace) << GetParam().content;
    RecordingView view;
    const FitResult result = analyze_trace(trace.string(), FitSettings{}, &view);
    EXPECT_EQ(result.status, FitStatus::EmptyTrace);
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_NE(result.messages[0].find(trace.string()), std::string::npos) << result.messages[0];
    EXPECT_NE(result.messages[0].find(GetParam().says), std::string::npos) << result.messages[0];
    EXPECT_FALSE(fs::exists(dir / "badpath.dat"));
    EXPECT_FALSE(fs::exists(dir / "baddwell.dat"));
    EXPECT_FALSE(fs::exists(dir / "badreport.dat"));
    EXPECT_TRUE(view.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, FitDriverEmpty,
                         testing::Values(EmptyCase{"missing", nullptr, "cannot open"},
                                         EmptyCase{"empty", "", "no trace points"},
                                         EmptyCase{"words", "time donor acceptor\n1 2 3\n",
                                                   "bad.dat: line 1, column 1: \"time\" is not a finite number"},
                                         EmptyCase{"nan_in_a_middle_line", "0 10 90\n1 20 80\n2 nan 70\n3 40 60\n",
                                                   "bad.dat: line 3, column 2: \"nan\" is not a finite number"},
                                         EmptyCase{"short_line", "0 10 90\n1 20\n2 30 70\n3 40 60\n",
                                                   "bad.dat: line 2: 2 numbers where 3 of the file's 4 lines hold 3"}),
                         [](const testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

// The trace itself is readable, so the status is NotConverged and not EmptyTrace. The distant
// guesses take effect only because use_guesses is set.
TEST_F(FitDriver, ModelWithoutAnyPathIsNotConvergedAndWritesNothing) {
    const fs::path trace = dir / "far.dat";
    write_trace(trace, 200, 5);
    FitSettings settings;
    settings.use_guesses = true;
    settings.fret_guesses = {50.0, 60.0};  // every density underflows: each model scores the penalty
    const FitResult result = analyze_trace(trace.string(), settings);
    EXPECT_EQ(result.status, FitStatus::NotConverged);
    ASSERT_FALSE(result.messages.empty());
    EXPECT_NE(result.messages[0].find("fit did not converge: "), std::string::npos) << result.messages[0];
    EXPECT_FALSE(fs::exists(dir / "farreport.dat"));
}

TEST_F(FitDriver, UnwritableOutputIsReportedWithItsPathAndOthersAreWritten) {
    const fs::path trace = dir / "w.dat";
    write_trace(trace, 200, 9);
    // A folder of that name makes opening the file fail even for a user whom file permissions
    // would not stop.
    fs::create_directory(dir / "wpath.dat");  // a folder where the path file should go
    const FitResult result = analyze_trace(trace.string(), FitSettings{});
    EXPECT_EQ(result.status, FitStatus::WriteFailed);
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_NE(result.messages[0].find((dir / "wpath.dat").string()), std::string::npos) << result.messages[0];
    // The outputs are written independently: the failed path file must not keep the dwell and
    // report files from appearing.
    EXPECT_TRUE(fs::is_regular_file(dir / "wdwell.dat"));
    EXPECT_TRUE(fs::is_regular_file(dir / "wreport.dat"));
    EXPECT_FALSE(result.ok());
}

// Truncation is a warning and not a failure: the status stays Fitted, num_points is the number of
// points used, and the single message tells of the ignored rest.
TEST_F(FitDriver, LongTraceIsFittedWithWarning) {
    const fs::path trace = dir / "long.dat";
    write_trace(trace, kMaxTracePoints + 5, 11);
    const FitResult result = analyze_trace(trace.string(), FitSettings{});
    EXPECT_EQ(result.status, FitStatus::Fitted);
    EXPECT_TRUE(result.truncated);
    EXPECT_EQ(result.num_points, kMaxTracePoints);
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_NE(result.messages[0].find("the rest was ignored"), std::string::npos);
}

// Same length and seed as in the test above, so only the method differs: the point limit does not
// apply to Baum-Welch, and no warning is given.
TEST_F(FitDriver, BaumWelchFitsEveryPointOfALongTrace) {
    const fs::path trace = dir / "long.dat";
    write_trace(trace, kMaxTracePoints + 5, 11);
    FitSettings settings;
    settings.method = FitMethod::BaumWelch;
    const FitResult result = analyze_trace(trace.string(), settings);
    EXPECT_EQ(result.status, FitStatus::Fitted);
    EXPECT_FALSE(result.truncated);
    EXPECT_EQ(result.num_points, kMaxTracePoints + 5);
    EXPECT_TRUE(result.messages.empty());
}

TEST_F(FitDriver, ParallelFitsGiveTheSequentialResults) {
    std::vector<std::string> files;
    for (unsigned k = 0; k < 4; ++k) {
        files.push_back((dir / ("p" + std::to_string(k) + ".dat")).string());
        write_trace(files.back(), 400, 20 + k);
    }
    FitSettings settings;
    settings.num_states = 3;
    // parallel gets its full size before any thread starts, so each worker assigns to its own
    // element and the vector never reallocates; no lock is needed.
    std::vector<FitResult> sequential, parallel(files.size());
    for (const std::string& f : files) sequential.push_back(analyze_trace(f, settings));
    std::vector<std::thread> workers;
    // k is captured by value because the loop changes it while workers run. The captured
    // references stay valid because all workers are joined before the function ends.
    for (std::size_t k = 0; k < files.size(); ++k)
        workers.emplace_back([&, k] { parallel[k] = analyze_trace(files[k], settings); });
    for (std::thread& w : workers) w.join();
    for (std::size_t k = 0; k < files.size(); ++k) {
        // Exact equality, since mutable state shared between fits could shift the numbers slightly
        // without making a fit fail.
        EXPECT_EQ(parallel[k].fitted, sequential[k].fitted);
        EXPECT_EQ(parallel[k].state_path, sequential[k].state_path);
    }
}

TEST_F(FitDriver, MinimiserGivingUpFailsTheTraceAndWritesNothing) {
    const fs::path trace = dir / "n.dat";
    write_trace(trace, 200, 13);
    // Evaluates the objective once and then gives up, so the failure comes after a model has
    // already been scored. Despite the text it prints, numerical_error must not end the process:
    // the driver turns it into a NotConverged result.
    const auto give_up = [](minimise::RealVector&, minimise::RealMatrix&, int&, double&,
                            const minimise::Objective& objective) {
        minimise::RealVector p = starting_point(2);
        objective(p);
        minimise::numerical_error("powell exceeding maximum iterations.");
    };
    // Capture has to start before the fit and end before the checks, so that only the output of
    // the fit is compared.
    testing::internal::CaptureStderr();
    RecordingView view;
    const FitResult result = internal::analyze_trace_with(trace.string(), FitSettings{}, &view, give_up);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Numerical library run-time error...\npowell exceeding maximum iterations.\n...now exiting to system...\n");
    EXPECT_EQ(result.status, FitStatus::NotConverged);
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_EQ(result.messages[0], trace.string() + ": fit did not converge: powell exceeding maximum iterations.; no files written");
    EXPECT_FALSE(fs::exists(dir / "npath.dat"));
    EXPECT_FALSE(fs::exists(dir / "ndwell.dat"));
    EXPECT_FALSE(fs::exists(dir / "nreport.dat"));
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(FitDriver, FilesDescribeReturnedVectorNotLastTrialPoint) {
    const fs::path trace = dir / "r.dat";
    write_trace(trace, 300, 17);
    // Returns a good model but evaluates a poor trial point last, as a line search may.
    const auto minimiser = [](minimise::RealVector& p, minimise::RealMatrix&, int& iter, double& fret,
                              const minimise::Objective& objective) {
        p[0] = 0.25;
        p[1] = 0.75;
        p[2] = 0.06;
        // The returned value belongs to p. The later call with trial leaves the path of the poor
        // model behind as the latest one, so the driver has to score p again before it writes
        // anything.
        fret = objective(p);
        minimise::RealVector trial = p;
        trial[0] = 0.1;  // both means low: every point is nearest 0.2, the path never changes
        trial[1] = 0.2;
        objective(trial);
        iter = 1;
    };
    const FitResult result = internal::analyze_trace_with(trace.string(), FitSettings{}, nullptr, minimiser);
    ASSERT_EQ(result.status, FitStatus::Fitted);
    int changes = 0;
    for (std::size_t t = 1; t < result.state_path.size(); ++t) changes += result.state_path[t] != result.state_path[t - 1];
    // The trial model would give 0 changes. At a switching chance of 0.025, 300 points hold about
    // 7 switches, so more than 3 shows that the path came from the returned model.
    EXPECT_GT(changes, 3);
    FitContext check;
    read_trace(trace.string(), check.trace);
    check.prepare();
    minimise::RealVector p(5);
    for (int i = 0; i < 5; ++i) p[i] = result.fitted[static_cast<std::size_t>(i)];
    fit_objective(check, p);
    EXPECT_EQ(result.state_path, check.state_path);
    const std::string dwell = read_file(dir / "rdwell.dat");
    // The dwell file must name the returned means, not the 0.1 and 0.2 of the trial.
    EXPECT_NE(dwell.find("0.25      0.75"), std::string::npos) << dwell.substr(0, 100);
}

// Levels 0.3 and 0.7 in turn every 50 points, noise 0.04; frames 70..79, inside a stay at 0.7,
// are a blink (the acceptor dark: ratio 0), marked unobserved when asked.
std::vector<TracePoint> blinking_points(bool marked) {
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.04);
    std::vector<TracePoint> points(300);
    for (int t = 0; t < 300; ++t) {
        const bool blink = t >= 70 && t <= 79;
        // Integer division picks the level: t = 60 gives 60 / 50 = 1, which is odd, so 0.7. Blink
        // frames are exactly 0 and draw no noise.
        const double fret = blink ? 0.0 : ((t / 50) % 2 ? 0.7 : 0.3) + noise(random);
        points[std::size_t(t)] = {1000.0 * (1.0 - fret), 1000.0 * fret, fret, 0.1 * t, marked && blink};
    }
    return points;
}

// Blink frames of the part fitted: the path goes on through them in the state it was in, their
// values pull no level and add no noise, for both methods; unmarked, the same frames are fitted
// to the lower level.
TEST(FitDriverBlinks, UnobservedFramesCarryTheStateAndFitNoLevel) {
    for (const FitMethod method : {FitMethod::Traditional, FitMethod::BaumWelch})
        for (const bool marked : {true, false}) {
            SCOPED_TRACE(std::string(method_name(method)) + (marked ? ", marked" : ", not marked"));
            FitSettings settings;
            settings.method = method;
            const std::vector<TracePoint> points = blinking_points(marked);
            const FitResult r = analyze_trace("blinking", points, false, {}, settings);
            ASSERT_TRUE(r.ok()) << (r.messages.empty() ? "" : r.messages.front());
            EXPECT_NEAR(r.frets[0], 0.3, 0.03);
            EXPECT_NEAR(r.frets[1], 0.7, 0.03);
            // Marked frames keep state 1 from the stay around them. Unmarked, a ratio of 0 lies
            // nearer to 0.3 than to 0.7, so the path drops to state 0.
            for (int t = 70; t <= 79; ++t) EXPECT_EQ(r.state_path[std::size_t(t)], marked ? 1 : 0) << "point " << t;
            // The noise is 0.04. Ten frames lying 0.7 below their level would lift the root mean
            // square over 300 points to about 0.13, so the limit of 0.05 shows that they were left
            // out.
            if (marked) EXPECT_LT(signal_sigma(points, r.state_path, r.frets), 0.05);
        }
}

TEST(FitDriverBlinks, TooFewFramesOutsideBlinksAreNotFitted) {
    std::vector<TracePoint> points(5, TracePoint{500.0, 500.0, 0.5});
    // Starts at 1 so that exactly one point stays observed: the five points would be enough for
    // two states, but the single observed one is not.
    for (std::size_t t = 1; t < points.size(); ++t) points[t].unobserved = true;
    const FitResult r = analyze_trace("dark", points, false, {}, FitSettings{});
    EXPECT_EQ(r.status, FitStatus::EmptyTrace);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_NE(r.messages.back().find("1 frame outside blinks, fewer than the 2 states"), std::string::npos)
        << r.messages.back();
}

// An impossible state count is an error of the caller and throws; the test creates no any.dat, and
// the outcome is still not an EmptyTrace result.
TEST(FitDriverSettings, StateCountOutsideRangeIsRejected) {
    FitSettings settings;
    settings.num_states = 11;
    EXPECT_THROW(analyze_trace("any.dat", settings), std::invalid_argument);
}

}  // namespace
