#pragma once
// Helpers for the tests that run `sorvan fit`: synthetic traces and the fit command line.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "command_test_support.h"

namespace fit_test {

using command_test::CommandResult;
using command_test::lines_of;
using command_test::read_file;
using Scratch = command_test::ScratchDir;

// Runs `sorvan fit args...` in folder with stdout and stderr captured.
inline CommandResult run_fit(std::vector<std::string> args, const std::filesystem::path& folder) {
    args.insert(args.begin(), "fit");
    return command_test::run_command(SORVAN_EXE, args, folder);
}

// A trace that switches between FRET 0.25 and 0.75 about every 40 frames, with noise 0.06.
inline void write_trace(const std::filesystem::path& file, int points, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.06);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::ofstream out(file);
    int state = 0;
    for (int t = 0; t < points; ++t) {
        if (uniform(random) < 0.025) state = 1 - state;
        const double fret = (state == 0 ? 0.25 : 0.75) + noise(random);
        out << t << ' ' << 1000.0 * (1.0 - fret) << ' ' << 1000.0 * fret << '\n';
    }
}

}  // namespace fit_test
