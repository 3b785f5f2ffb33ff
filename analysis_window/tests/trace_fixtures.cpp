/*
 * Writes synthetic trace files for the window tests, then names the engine's result files and
 * reads a report's first line back. Each writer seeds its own generator, so equal arguments repeat
 * the same file with a given standard library. A writer that cannot open its file ends the program
 * through qFatal, while the report reader signals failure through the header's ok flag.
 */
#include "trace_fixtures.h"

#include "engine/result_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QtTest>
#include <random>

namespace analysis_window::testing {

void write_two_state_trace(const QString& path, int points, int dwell, unsigned seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) qFatal("cannot write %s", qPrintable(path));
    QTextStream out(&file);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.04);
    for (int t = 0; t < points; ++t) {
        // Integer division forms the blocks: with dwell 50, t 0 to 49 gives 0.25 and t 50 to 99
        // gives 0.75. dwell must not be 0.
        const double ratio = ((t / dwell) % 2 == 0 ? 0.25 : 0.75) + noise(random);
        const double total = 1000.0;
        out << t << ' ' << total * (1.0 - ratio) << ' ' << total * ratio << '\n';
    }
}

void write_recorded_trace(const QString& path, const RecordedTrace& trace) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) qFatal("cannot write %s", qPrintable(path));
    QTextStream out(&file);
    std::mt19937 random(trace.seed);
    std::normal_distribution<double> noise(0.0, 30.0);
    for (int t = 0; t < trace.frames; ++t) {
        double fret = (t / trace.dwell) % 2 == 0 ? trace.low : trace.high;
        for (const auto& [first, last] : trace.blinks)
            if (t >= first && t <= last) fret = 0.0;
        if (t >= trace.acceptor_bleach) fret = 0.0;
        // A zero total silences both channels whatever fret holds, while fret 0 alone leaves 1000
        // on the donor. Noise is added afterwards, so dark channels can go negative.
        const double total = t >= trace.donor_bleach ? 0.0 : 1000.0;
        out << 0.1 * t << ' ' << total * (1.0 - fret) + noise(random) << ' ' << total * fret + noise(random) << '\n';
    }
}

ResultNames result_names(const QString& trace_path) {
    const engine::ResultFileNames names = engine::output_names(trace_path.toStdString());
    return {QString::fromStdString(names.path_file), QString::fromStdString(names.dwell_file),
            QString::fromStdString(names.report_file)};
}

ReportHeader read_report_header(const QString& report_path) {
    QFile file(report_path);
    ReportHeader header;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return header;
    const QString line = QString::fromUtf8(file.readLine());
    static const QRegularExpression pattern(
        QStringLiteral(R"(^Number of states:  (\d+)    Max probability found:  (\S+))"));
    const auto match = pattern.match(line);
    if (!match.hasMatch()) return header;
    header.num_states = match.captured(1).toInt();
    // Only this conversion can set ok, so an unopened file or an unmatched first line returns the
    // defaults with ok false.
    header.max_probability = match.captured(2).toDouble(&header.ok);
    return header;
}

void save_screenshot(QWidget& window, const QString& name) {
    const QString dir = qEnvironmentVariable("SORVAN_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QVERIFY(window.grab().save(dir + "/" + name));
}

}  // namespace analysis_window::testing
