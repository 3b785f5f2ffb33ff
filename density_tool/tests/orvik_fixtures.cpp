/*
 * Generates report files whose numbers depend only on state indices and file number, so repeated
 * runs write identical data. The two public writers build a list of means, then for each file pass
 * it with a probability function to report_rows, and write_report formats the resulting rows as
 * text. The file number doubles as the trace argument, which makes probabilities differ between
 * files. The directory has to exist beforehand, since nothing here creates it.
 */
#include "orvik_fixtures.h"

#include <QDir>
#include <cmath>
#include <fstream>
#include <iomanip>

void write_report(const QString& path, int states, const std::vector<double>& frets,
                  const std::vector<ReportRow>& rows) {
    std::ofstream out(path.toStdString());
    out << "Number of states:  " << states << "    Max probability found:  " << 1234.5 << '\n';
    out << "FRET peaks at:  ";
    // A stream width lasts for one output only, so it is set again before each number.
    for (double f : frets) out << std::setw(10) << f;
    out << '\n';
    out << "FRET sigma:  " << 0.05 << "    Signal sigma:  " << 0 << '\n';
    out << "Transition probability matrix:  " << '\n';
    for (const ReportRow& r : rows)
        out << std::setw(15) << r.before << std::setw(15) << r.after << std::setw(15) << r.probability
            << std::setw(15) << r.dwell_fraction << std::setw(15) << r.count << '\n';
}

std::vector<ReportRow> report_rows(const std::vector<double>& frets, double count,
                                   double (*probability)(int from, int to, int trace), int trace) {
    std::vector<ReportRow> rows;
    const int n = static_cast<int>(frets.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Starts as a diagonal row; only pairs of different states are filled in below.
            ReportRow row{frets[i], frets[j], -1.0, 0.0, 0.0};
            if (i != j) {
                row.probability = probability(i, j, trace);
                row.dwell_fraction = 0.5;
                row.count = count;
            }
            rows.push_back(row);
        }
    return rows;
}

namespace {

// Spreads traces evenly over -1.5..1.5 standard deviations (sd 0.3 in ln p), no randomness.
double spread(int trace) { return 0.3 * (-1.5 + 3.0 * ((trace * 7) % 20 + 0.5) / 20.0); }

// State 0 to 1 in trace 0 gives exp(-3 - 0.4275), about 0.032.
double two_state_probability(int from, int to, int trace) {
    const double centre = from < to ? -3.0 : -2.0;
    return std::exp(centre + spread(trace));
}

// The remainder keeps ln p between -4.0 and -3.1: from 3, to 4, trace 5 gives 12 % 10 = 2, so
// -3.8.
double ten_state_probability(int from, int to, int trace) {
    return std::exp(-4.0 + 0.1 * ((from + to + trace) % 10));
}

QString report_name(const QString& dir, int file) {
    return QDir(dir).filePath(QStringLiteral("trace%1report.dat").arg(file, 4, 10, QLatin1Char('0')));
}

}  // namespace

QStringList write_two_state_reports(const QString& dir, int files) {
    QStringList paths;
    const std::vector<double> frets{0.3, 0.7};
    for (int f = 0; f < files; ++f) {
        paths << report_name(dir, f);
        write_report(paths.back(), 2, frets, report_rows(frets, 3, two_state_probability, f));
    }
    return paths;
}

QStringList write_ten_state_reports(const QString& dir, int files) {
    QStringList paths;
    std::vector<double> frets;
    for (int k = 0; k < 10; ++k) frets.push_back(0.05 + 0.1 * k);
    for (int f = 0; f < files; ++f) {
        paths << report_name(dir, f);
        write_report(paths.back(), 10, frets, report_rows(frets, 2, ten_state_probability, f));
    }
    return paths;
}

density::ColourTable test_colour_table() {
    density::ColourTable table{};
    for (unsigned k = 0; k < 256; ++k) table[k] = {k, 0, 255 - k};
    // Must follow the loop, which sets this entry to (255, 0, 0).
    table[255] = {255, 255, 0};
    return table;
}
