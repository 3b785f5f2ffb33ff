#pragma once
// The reports of a global kinetic analysis: the rate table printed on stdout, kinetics.txt,
// kinetics.json and the figures (each a PNG and an SVG twin). Each is built in memory from an
// Analysis, so a report is either written whole or not at all. No Qt: figures are drawn with cairo.

#include <string>
#include <vector>

#include "curation/selection_table.h"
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
// survival the fitted exit rates predict, beside the BIC of every state count tried when the
// count was chosen. Returns the PNG bytes; throws std::runtime_error when cairo cannot draw or
// encode it.
std::string figure_png(const Analysis& analysis);

// The traces behind an analysis, for the figures that show data (the FRET histogram, the page of
// example traces): every trace as read and its selection row (rows[k] belongs to traces[k]); the
// traces fitted are curation::selected_traces of these. Both null: those figures are not made.
struct ReportTraces {
    const std::vector<Trace>* traces = nullptr;
    const std::vector<curation::SelectionRow>* rows = nullptr;
    bool given() const { return traces && rows; }
};

// One figure: its file name without extension, the PNG (for a look) and the SVG (for a paper).
struct FigureFiles {
    std::string name;
    std::string png;
    std::string svg;
    // What the figure says in words beside its curves: what it does not draw and why, and where a
    // curve misses the data (e.g. "E = 0.750 (state 2): no dwells along the most likely path").
    std::vector<std::string> notes;
};

// Every figure of an analysis: kinetics (as figure_png), kinetics-dwells (dwell-time histograms
// and survival per level with the model's prediction and the 1-3 exponential fits),
// kinetics-tdp (the transition density of the most likely paths) and, with the traces,
// kinetics-histogram (the FRET values of the frames fitted with each state's fitted distribution
// and their sum) and kinetics-traces (example traces with their path, frames not used shaded).
// Throws std::runtime_error when one cannot be drawn.
std::vector<FigureFiles> figures(const Analysis& analysis, const ReportTraces& traces = {});

// Writes kinetics.txt, kinetics.json and every figure (name.png and name.svg) into folder (which
// must exist). All are drawn before the first is written, and each file is replaced atomically,
// so a failure leaves no partial file. Returns false with error naming the file and the problem.
bool write_reports(const Analysis& analysis, const std::string& folder, const std::string& program,
                   std::string& error, const ReportTraces& traces = {});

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
