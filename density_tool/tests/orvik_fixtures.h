#pragma once
// Report files and colour tables for the window tests, generated into a temporary folder.

#include <QString>
#include <QStringList>
#include <vector>

#include "density_core/colour_table.h"

struct ReportRow {
    double before = 0.0;
    double after = 0.0;
    double probability = -1.0;
    double dwell_fraction = 0.0;
    double count = 0.0;
};

// A report as the analysis program writes it: four header lines, then the rows, 15 wide.
void write_report(const QString& path, int states, const std::vector<double>& frets,
                  const std::vector<ReportRow>& rows);

// The rows of an N-state report with the given means: off-diagonal rows get probability
// probability(i, j) and count `count`; diagonal rows -1 and 0 as always.
std::vector<ReportRow> report_rows(const std::vector<double>& frets, double count,
                                   double (*probability)(int from, int to, int trace), int trace);

// files two-state reports in dir, means 0.3 and 0.7, 3 transitions each way; the per-frame
// probabilities have ln p spread evenly around -3 (1 -> 2) and -2 (2 -> 1) with sd about 0.3.
QStringList write_two_state_reports(const QString& dir, int files);

// files ten-state reports in dir (means 0.05, 0.15, ..., 0.95), every transition counted twice.
QStringList write_ten_state_reports(const QString& dir, int files);

// A table whose levels are easy to tell apart: entry k = (k, 0, 255 - k), entry 255 yellow.
density::ColourTable test_colour_table();
