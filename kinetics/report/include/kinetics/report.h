#pragma once
// The reports of a global kinetic analysis: the rate table printed on stdout, kinetics.txt,
// kinetics.json and the figure kinetics.png. Each is built in memory from an Analysis, so a
// report is either written whole or not at all. No Qt: the figure is drawn with cairo.

#include <string>
#include <vector>

#include "kinetics/analysis.h"

namespace kinetics {

// The rate table for a terminal: one line saying what was fitted, then one row per pair
// (pair, rate in s^-1, 95 % interval, expected transitions).
std::string rate_table(const Analysis& analysis);

// kinetics.txt: a few "key value" lines, then sections that start with "[name]" and hold a
// header row and whitespace-separated rows; "-" marks a value that does not exist (an interval
// without bootstrap). program names the program and version that wrote it.
std::string text_report(const Analysis& analysis, const std::string& program);

// kinetics.json: the same content for scripts; missing values are null.
std::string json_report(const Analysis& analysis, const std::string& program);

// kinetics.png: the dwell-time survival of every state along the most likely path with the
// survival the fitted exit rates predict, beside the BIC of every state count tried.
// Returns the PNG bytes; throws std::runtime_error when cairo cannot draw or encode it.
std::string figure_png(const Analysis& analysis);

// Writes kinetics.txt, kinetics.json and kinetics.png into folder (which must exist). All three
// are drawn before the first is written, and each file is replaced atomically, so a failure
// leaves no partial file. Returns false with error naming the file and the problem.
bool write_reports(const Analysis& analysis, const std::string& folder, const std::string& program,
                   std::string& error);

// The names of the files write_reports writes, for a caller that keeps an earlier run's.
std::vector<std::string> report_file_names();

// One step of an empirical survival curve: the fraction of dwells longer than time drops to
// fraction at time.
struct SurvivalStep {
    double time = 0.0;
    double fraction = 0.0;
};

// The survival function of a set of dwell times, one step per distinct time, ascending; the last
// step reaches 0. Empty for no dwells.
std::vector<SurvivalStep> survival_steps(std::vector<double> dwells);

}  // namespace kinetics
