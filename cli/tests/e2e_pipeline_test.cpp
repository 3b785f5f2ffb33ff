// The whole job on traces whose answer is known: sorvan simulate, sorvan fit on every trace,
// sorvan tdp on every report; the fitted FRET levels and the recovered rates must match the model.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simulate_test_support.h"

namespace fs = std::filesystem;
using namespace simulate_test;

namespace {

// Tolerances, measured with these models (see the table below the cases).
//
// Levels: the median over traces of each fitted level lies within 0.02 of E. Blur pulls the levels
// of short-lived states toward their neighbours (a frame that is mostly in the state counts for
// it): with the two-state model the upper level comes out 0.016 to 0.018 low (six seeds).
//
// Rates: recovered / true must lie within [1 / factor, factor]. The method itself is biased, so
// the factors are wider than the seed-to-seed spread:
//   - exp(centre of ln p) / dt estimates the per-frame jump probability over dt, not the rate:
//     for two states p12 = k12 / (k12 + k21) * (1 - exp(-(k12 + k21) dt)), 13.6 % below k12 dt;
//     short dwells that blur into one frame are missed as well. Two states, 30 traces: recovered
//     / true 0.76..0.84 (1->2) and 0.78..0.81 (2->1) over six seeds, mean 0.80, spread 0.03.
//     Factor 1.5 (0.67..1.5) is that mean less four spreads.
//   - In the cyclic model the 0.1 s^-1 pairs happen about twice per trace: traces without such a
//     jump report none, traces with more count more (weighting by transitions), and a blurred
//     frame between 0.8 and 0.2 reads as a short visit to 0.5, turning 3->1 into 3->2->1. These
//     pairs come out 1.1 to 2.7 times too fast (six seeds of 50 traces); factor 4. The three fast
//     cyclic pairs come out 0.79..1.10 times the truth; factor 1.5.
struct PipelineCase {
    const char* name;
    std::vector<double> fret;
    std::vector<std::vector<double>> rates;  // s^-1, [from][to]
    double dt;
    int frames;
    int traces;
    std::vector<std::vector<double>> factor;  // allowed recovered / true ratio, [from][to]
};

void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.name; }

std::string join(const std::vector<double>& values, const char* separator) {
    std::ostringstream text;
    for (std::size_t i = 0; i < values.size(); ++i) text << (i ? separator : "") << values[i];
    return text.str();
}

std::string rate_text(const std::vector<std::vector<double>>& rates) {
    std::string text;
    for (std::size_t i = 0; i < rates.size(); ++i) text += (i ? ";" : "") + join(rates[i], ",");
    return text;
}

// Files named "trace", four digits, then the suffix ("trace0007.dat", "trace0007report.dat").
std::vector<std::string> trace_files(const fs::path& dir, const std::string& suffix) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 9 + suffix.size() && name.compare(0, 5, "trace") == 0 &&
            name.find_first_not_of("0123456789", 5) == 9 && name.compare(9, std::string::npos, suffix) == 0)
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Line 2 of a report: "FRET peaks at:  " and the fitted levels, ascending.
std::vector<double> fitted_levels(const std::string& report) {
    std::ifstream in(report);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    std::istringstream fields(line.substr(line.find(':') + 1));
    std::vector<double> levels;
    for (double v; fields >> v;) levels.push_back(v);
    return levels;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// log.dat pair lines: "i->j", rate, width, count.
struct LoggedRate {
    bool fitted = false;
    double rate = 0.0;
};

std::vector<std::vector<LoggedRate>> read_log(const fs::path& path, int states) {
    std::vector<std::vector<LoggedRate>> rates(states, std::vector<LoggedRate>(states));
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        int from = 0, to = 0;
        double rate = 0.0, width = 0.0, count = 0.0;
        if (std::sscanf(line.c_str(), "%d->%d %lf %lf %lf", &from, &to, &rate, &width, &count) != 5) continue;
        if (from < 1 || to < 1 || from > states || to > states) continue;
        rates[from - 1][to - 1] = {true, rate};
    }
    return rates;
}

}  // namespace

class EndToEnd : public testing::TestWithParam<PipelineCase> {};

TEST_P(EndToEnd, RecoversLevelsAndRates) {
    const auto& c = GetParam();
    const int states = static_cast<int>(c.fret.size());
    ScratchDir scratch("sorvan-e2e");
    const fs::path dir = scratch.path() / "traces";

    const auto simulated = run(SORVAN_EXE,
                               {"simulate", "--fret", join(c.fret, ","), "--rates", rate_text(c.rates), "--dt",
                                std::to_string(c.dt), "--frames", std::to_string(c.frames), "--traces",
                                std::to_string(c.traces), "--seed", "1", "--out", dir.string()},
                               scratch.path());
    ASSERT_EQ(simulated.exit_code, 0) << simulated.err;

    std::vector<std::string> fit_args{"fit", "--states", std::to_string(states), "--quiet"};
    const auto traces = trace_files(dir, ".dat");
    ASSERT_EQ(static_cast<int>(traces.size()), c.traces);
    fit_args.insert(fit_args.end(), traces.begin(), traces.end());
    const auto fitted = run(SORVAN_EXE, fit_args, scratch.path());
    ASSERT_EQ(fitted.exit_code, 0) << fitted.err;

    // Fitted FRET levels: the median over traces of each state's level.
    const auto reports = trace_files(dir, "report.dat");
    ASSERT_EQ(static_cast<int>(reports.size()), c.traces);
    std::vector<std::vector<double>> levels(states);
    for (const auto& report : reports) {
        const auto trace_levels = fitted_levels(report);
        ASSERT_EQ(static_cast<int>(trace_levels.size()), states) << report;
        for (int k = 0; k < states; ++k) levels[k].push_back(trace_levels[k]);
    }
    for (int k = 0; k < states; ++k)
        EXPECT_NEAR(median(levels[k]), c.fret[k], 0.02) << "state " << k + 1;

    std::vector<std::string> tdp_args{"tdp", "--peaks", std::to_string(states), "--states", std::to_string(states),
                                      "--exposure", std::to_string(c.dt), "--png", (dir / "map.png").string()};
    tdp_args.insert(tdp_args.end(), reports.begin(), reports.end());
    const auto mapped = run(SORVAN_EXE, tdp_args, scratch.path());
    ASSERT_EQ(mapped.exit_code, 0) << mapped.err << mapped.out;
    EXPECT_TRUE(fs::exists(dir / "map.png"));

    const auto logged = read_log(dir / "log.dat", states);
    for (int i = 0; i < states; ++i)
        for (int j = 0; j < states; ++j) {
            if (i == j) continue;
            ASSERT_TRUE(logged[i][j].fitted) << i + 1 << "->" << j + 1 << " missing from log.dat";
            const double ratio = logged[i][j].rate / c.rates[i][j];
            EXPECT_TRUE(ratio >= 1.0 / c.factor[i][j] && ratio <= c.factor[i][j])
                << i + 1 << "->" << j + 1 << ": true " << c.rates[i][j] << ", recovered " << logged[i][j].rate
                << ", allowed factor " << c.factor[i][j];
        }
}

INSTANTIATE_TEST_SUITE_P(
    Models, EndToEnd,
    testing::Values(PipelineCase{"two_states", {0.25, 0.75}, {{0.0, 1.0}, {2.0, 0.0}}, 0.1, 1000, 30,
                                 {{0.0, 1.5}, {1.5, 0.0}}},
                    PipelineCase{"three_states_cyclic",
                                 {0.2, 0.5, 0.8},
                                 {{0.0, 0.8, 0.1}, {0.1, 0.0, 0.6}, {0.4, 0.1, 0.0}},
                                 0.05,
                                 1500,
                                 50,
                                 {{0.0, 1.5, 4.0}, {4.0, 0.0, 1.5}, {1.5, 4.0, 0.0}}}),
    [](const testing::TestParamInfo<PipelineCase>& info) { return std::string(info.param.name); });
