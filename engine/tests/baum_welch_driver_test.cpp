// The fit driver with the Baum-Welch method: same files, same layouts, the likelihood in the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fit_driver.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Two states, FRET 0.25 and 0.75, noise `noise`, switching with probability 0.025 per point;
// switching 0 gives a trace of one state at 0.25.
void write_trace(const fs::path& file, int points, double noise, double switching, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::ofstream out(file);
    int state = 0;
    for (int t = 0; t < points; ++t) {
        // The draw lies in [0, 1), so switching 0 never changes the state. It comes before the
        // point is written, so even the first point can be in state 1.
        if (uniform(random) < switching) state = 1 - state;
        const double fret = (state == 0 ? 0.25 : 0.75) + gauss(random);
        // Donor and acceptor add up to 1000, so the reader's acceptor / sum gives fret back: 0.25
        // is written as 750 and 250.
        out << t << ' ' << 1000.0 * (1.0 - fret) << ' ' << 1000.0 * fret << '\n';
    }
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Stops at the first token that is not a number, so callers check the count as well.
std::vector<double> numbers_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> values;
    for (double v; in >> v;) values.push_back(v);
    return values;
}

// Keeps the last probability the driver showed, so that a test can compare it with the returned
// result.
struct MaxProbabilityView : TraceView {
    double shown = 0.0;
    void plot_trace(const std::vector<double>&) override {}
    void set_x_range(double, double) override {}
    void autoscale_y() override {}
    void plot_path(const std::vector<double>&) override {}
    void show_max_probability(double value) override { shown = value; }
};

// Gives each test a folder named after it. The folder is emptied first, so result files from an
// earlier run cannot satisfy the checks.
class BaumWelchDriver : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(testing::TempDir()) /
              ("bw_driver_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    fs::path dir;
};

}  // namespace

TEST_F(BaumWelchDriver, WritesTheThreeFilesInTheirLayoutsWithTheLikelihoodInTheReport) {
    const fs::path trace = dir / "t1.dat";
    write_trace(trace, 800, 0.06, 0.025, 4);
    FitSettings settings;
    settings.method = FitMethod::BaumWelch;
    MaxProbabilityView view;
    const FitResult bw = analyze_trace(trace.string(), settings, &view);
    ASSERT_EQ(bw.status, FitStatus::Fitted) << (bw.messages.empty() ? "" : bw.messages[0]);
    EXPECT_EQ(bw.method, FitMethod::BaumWelch);
    ASSERT_EQ(bw.frets.size(), 2u);
    EXPECT_NEAR(bw.frets[0], 0.25, 0.02);
    EXPECT_NEAR(bw.frets[1], 0.75, 0.02);
    EXPECT_EQ(view.shown, bw.max_probability());

    // The likelihood sums over every path, so it is at least the probability of the best path of
    // the Viterbi fit (whose density constant differs in the ninth digit).
    settings.method = FitMethod::Traditional;
    // Output names derive from the trace name, so fitting a copy keeps the second fit from
    // overwriting the t1 files read below.
    const fs::path copy = dir / "t2.dat";
    fs::copy_file(trace, copy);
    const FitResult traditional = analyze_trace(copy.string(), settings);
    ASSERT_TRUE(traditional.ok());
    // The density constants differ by about 1e-9 relative, which adds up to roughly 8e-7 over 800
    // points. The slack of 8e-4 covers that with room to spare.
    EXPECT_GE(bw.max_probability(), traditional.max_probability() - 1e-6 * 800);

    const std::vector<std::string> report = lines_of(dir / "t1report.dat");
    // Four heading lines, then one row for each of the 2 * 2 state pairs.
    ASSERT_EQ(report.size(), 4u + 4u);
    const std::string head = "Number of states:  2    Max probability found:  ";
    ASSERT_EQ(report[0].substr(0, head.size()), head);
    const double written = std::stod(report[0].substr(head.size()));
    // The report prints six significant digits, so rounding can move the value by up to 5e-6 of
    // its size.
    EXPECT_NEAR(written, bw.max_probability(), 5e-6 * std::abs(written));
    EXPECT_EQ(report[3], "Transition probability matrix:  ");
    for (int row = 0; row < 4; ++row) {
        const std::string& line = report[std::size_t(4 + row)];
        EXPECT_EQ(line.size(), 75u) << line;  // five fields of 15
        const std::vector<double> v = numbers_of(line);
        ASSERT_EQ(v.size(), 5u);
        // Rows run 0 to 0, 0 to 1, 1 to 0, 1 to 1, so the first and last are the diagonal ones
        // marked -1.
        if (row == 0 || row == 3) EXPECT_EQ(v[2], -1.0);
        else EXPECT_TRUE(v[2] > 0.0 && v[2] < 0.1) << line;  // a switching probability near 0.025
    }

    const std::vector<std::string> path = lines_of(dir / "t1path.dat");
    ASSERT_EQ(path.size(), 800u);
    int changes = 0;
    double previous = numbers_of(path[0])[4];
    for (const std::string& line : path) {
        ASSERT_EQ(line.size(), 75u);
        const double level = numbers_of(line)[4];
        // Each point must sit on one of the two fitted levels; the tolerance allows for the
        // rounding of the printed digits.
        EXPECT_TRUE(std::abs(level - bw.frets[0]) < 1e-5 || std::abs(level - bw.frets[1]) < 1e-5) << line;
        changes += level != previous;
        previous = level;
    }
    // A dwell is written only when the state changes, so the line count must equal the changes
    // seen in the path file. The levels lie about 0.5 apart, so their printed forms cannot
    // coincide and hide a change.
    EXPECT_EQ(int(lines_of(dir / "t1dwell.dat").size()), changes);
}

// Fits three states to data with a single level, which leaves states with little or nothing to
// describe. The fit must still end with finite numbers and name the floor in a message.
TEST_F(BaumWelchDriver, OneObviousStateFitsWithoutNaNAndSaysWhichFloorHeld) {
    const fs::path trace = dir / "flat.dat";
    write_trace(trace, 1000, 0.03, 0.0, 9);
    FitSettings settings;
    settings.method = FitMethod::BaumWelch;
    settings.num_states = 3;
    const FitResult r = analyze_trace(trace.string(), settings);
    ASSERT_EQ(r.status, FitStatus::Fitted) << (r.messages.empty() ? "" : r.messages[0]);
    EXPECT_TRUE(std::isfinite(r.max_probability()));
    const bool floor_named = std::any_of(r.messages.begin(), r.messages.end(), [&](const std::string& m) {
        // rfind with position 0 matches only at the start, so the message has to open with the
        // trace's name and the method.
        return m.rfind(trace.string() + ": Baum-Welch: ", 0) == 0 && m.find("floor") != std::string::npos;
    });
    EXPECT_TRUE(floor_named);
    for (const char* suffix : {"report.dat", "path.dat"}) {
        std::ifstream in(dir / (std::string("flat") + suffix));
        std::stringstream text;
        text << in.rdbuf();
        // A NaN streamed into a result file would appear as this text.
        EXPECT_EQ(text.str().find("nan"), std::string::npos) << suffix;
    }
    // Three states give 3 * 3 transition rows below the four heading lines.
    EXPECT_EQ(lines_of(dir / "flatreport.dat").size(), 4u + 9u);
}
