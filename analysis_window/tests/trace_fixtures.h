#pragma once
// Trace files for the window tests, generated from a known two-state model.

#include <QString>

namespace analysis_window::testing {

// Writes `points` lines "time donor acceptor" whose FRET ratio alternates between 0.25 and 0.75
// every `dwell` points, with Gaussian noise of width 0.04 from a fixed seed.
void write_two_state_trace(const QString& path, int points, int dwell = 50, unsigned seed = 1);

// The three result files the engine writes for a trace.
struct ResultNames {
    QString path, dwell, report;
};
ResultNames result_names(const QString& trace_path);

// First line of a report: "Number of states:  N    Max probability found:  X".
struct ReportHeader {
    int num_states = 0;
    double max_probability = 0.0;
    bool ok = false;
};
ReportHeader read_report_header(const QString& report_path);

}  // namespace analysis_window::testing
