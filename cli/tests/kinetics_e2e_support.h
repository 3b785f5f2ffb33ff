#pragma once
// Simulated traces with a known answer and `sorvan kinetics` run on them, for the accuracy tests.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_test_support.h"

namespace kinetics_e2e {

namespace fs = std::filesystem;
using Matrix = std::vector<std::vector<double>>;

struct SimulatedSet {
    std::vector<double> fret;
    Matrix rates;  // s^-1, [from][to]
    double dt = 0.1;
    int frames = 1000;
    int traces = 100;
};

// Bleaching and blinking as measured on real data: acceptor after ~50 s, donor after ~90 s, blinks
// 0.1 s^-1 of 0.25 s, and a FRET offset per molecule (sd 0.03): sorvan simulate options.
inline const std::vector<std::string> kRecorded = {"--acceptor-bleach", "50",  "--donor-bleach", "90",
                                                   "--blink-rate",      "0.1", "--blink-return", "4",
                                                   "--fret-offset",     "0.03"};

inline std::string join(const std::vector<double>& values, const char* separator) {
    std::ostringstream text;
    for (std::size_t i = 0; i < values.size(); ++i) text << (i ? separator : "") << values[i];
    return text.str();
}

inline std::string rate_text(const Matrix& rates) {
    std::string text;
    for (std::size_t i = 0; i < rates.size(); ++i) text += (i ? ";" : "") + join(rates[i], ",");
    return text;
}

// Writes the set into dir with `sorvan simulate` (and the extra options) and returns the trace files.
inline std::vector<std::string> simulate(const SimulatedSet& s, unsigned seed, const fs::path& dir,
                                         const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"simulate", "--fret", join(s.fret, ","), "--rates", rate_text(s.rates), "--dt",
                                  std::to_string(s.dt), "--frames", std::to_string(s.frames), "--traces",
                                  std::to_string(s.traces), "--seed", std::to_string(seed), "--out", dir.string(),
                                  "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = command_test::run_command(SORVAN_EXE, args, dir.parent_path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> files;
    for (int k = 1; k <= s.traces; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "trace%04d.dat", k);
        files.push_back((dir / name).string());
    }
    return files;
}

// Realised rates of the simulated traces: jumps i -> j per second spent in i, pooled, from
// truth.json (the best any analysis of these traces can recover).
inline Matrix realised_rates(const fs::path& dir) {
    const auto truth = nlohmann::json::parse(command_test::read_file(dir / "truth.json"));
    const auto& jumps = truth["pooled"]["transitions"];
    const auto& time = truth["pooled"]["time_in_state"];
    Matrix rates(jumps.size(), std::vector<double>(jumps.size(), 0.0));
    for (std::size_t i = 0; i < jumps.size(); ++i)
        for (std::size_t j = 0; j < jumps.size(); ++j)
            if (i != j) rates[i][j] = jumps[i][j].get<double>() / time[i].get<double>();
    return rates;
}

// Runs `sorvan kinetics` on the files with the extra arguments; returns kinetics.json (null
// when none was written). An exit status other than 0 is recorded as a failure.
inline nlohmann::json run_kinetics(const std::vector<std::string>& files, double dt,
                                   const std::vector<std::string>& extra, const fs::path& out) {
    std::vector<std::string> args{"kinetics", "--dt", std::to_string(dt), "--out", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), files.begin(), files.end());
    const auto r = command_test::run_command(SORVAN_EXE, args, out.parent_path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (!fs::exists(out / "kinetics.json")) return nullptr;
    return nlohmann::json::parse(command_test::read_file(out / "kinetics.json"));
}

inline Matrix fitted_rates(const nlohmann::json& report) {
    return report["rate_matrix"].get<Matrix>();
}

}  // namespace kinetics_e2e
