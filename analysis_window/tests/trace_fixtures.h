#pragma once
// Trace files for the window tests, generated from a known two-state model.

#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

namespace analysis_window::testing {

// Writes `points` lines "time donor acceptor" whose FRET ratio alternates between 0.25 and 0.75
// every `dwell` points, with Gaussian noise of width 0.04 from a fixed seed.
void write_two_state_trace(const QString& path, int points, int dwell = 50, unsigned seed = 1);

// A trace as a camera records it, written as "time donor acceptor" lines at 0.1 s per frame: FRET
// 0.3 and 0.7 in turn every `dwell` frames at a total intensity of 1000, the acceptor dark in each
// blink (first and last frame), bleached from acceptor_bleach on (the donor alone, at 1000) and
// both channels at background (0) from donor_bleach on; Gaussian noise of width 30 in each
// channel from a fixed seed. acceptor_bleach 0: no acceptor signal from the start.
struct RecordedTrace {
    int frames = 400;
    int dwell = 40;
    int acceptor_bleach = 250;
    int donor_bleach = 330;
    std::vector<std::pair<int, int>> blinks = {{125, 134}};
    unsigned seed = 1;
    double low = 0.3, high = 0.7;  // FRET of the two states, in turn every `dwell` frames
};
void write_recorded_trace(const QString& path, const RecordedTrace& trace);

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

// Saves what the window looks like for a person to check (into SORVAN_SCREENSHOT_DIR); no-op
// when that is not set, as outside ctest.
void save_screenshot(QWidget& window, const QString& name);

}  // namespace analysis_window::testing
