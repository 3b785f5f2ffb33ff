// Makes the README's pictures from the real windows: sorvan-gui after a batch of the traces in a
// folder, then Orvik after loading the reports that batch wrote beside them, locking two states
// and fitting pair 1 -> 2. Driven through the windows' own commands, as a user's clicks would be.
//
// Usage: readme_screenshots TRACE_FOLDER IMAGE_FOLDER
// Run offscreen (QT_QPA_PLATFORM=offscreen) from a folder holding shrcol.tbl; scripts/screenshots.sh
// does both. Exit status 0 when both pictures were saved; every message a window showed is printed.

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "analysis_window/sorvan_gui_dialog.h"
#include "dialog_platform/file_picker.h"
#include "dialog_platform/message_sink.h"
#include "orvik_dlg.h"

namespace {

constexpr int kWaitMilliseconds = 300000;

// Prints what a window would have shown in a box; the pictures are wanted without boxes.
class PrintingSink : public dialog_platform::MessageSink {
public:
    void show(const dialog_platform::Message& message) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(message.title), qPrintable(message.text));
        ++shown;
    }
    int shown = 0;
};

// Runs the event loop until `signal` of `sender` fires; false after the time limit.
template <typename Sender, typename Signal>
bool wait_for(Sender* sender, Signal signal) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    limit.start(kWaitMilliseconds);
    return loop.exec() == 0;
}

bool save(QWidget& window, const QString& path) {
    QApplication::processEvents();
    if (window.grab().save(path)) {
        std::fprintf(stderr, "saved %s\n", qPrintable(path));
        return true;
    }
    std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
    return false;
}

QStringList files_in(const QDir& folder, const QString& pattern) {
    QStringList paths;
    for (const QString& name : folder.entryList({pattern}, QDir::Files, QDir::Name)) paths << folder.filePath(name);
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: readme_screenshots TRACE_FOLDER IMAGE_FOLDER\n");
        return 2;
    }
    const QDir traces(QString::fromLocal8Bit(argv[1]));
    const QDir images(QString::fromLocal8Bit(argv[2]));
    const QStringList trace_files = files_in(traces, QStringLiteral("trace[0-9][0-9][0-9][0-9].dat"));
    if (trace_files.isEmpty()) {
        std::fprintf(stderr, "no traceNNNN.dat in %s\n", argv[1]);
        return 1;
    }
    PrintingSink messages;

    // sorvan-gui: Number of States to Fit 2 (the start-up value), Load and Analyze Data, pick all.
    dialog_platform::ScriptedFilePicker trace_picker;
    trace_picker.answers.push_back(trace_files);
    analysis_window::SorvanGuiOptions options;
    options.file_picker = &trace_picker;
    options.message_box = &messages;
    const QTemporaryDir settings;  // start-up values, not the settings of whoever runs this
    options.settings_file = settings.filePath(QStringLiteral("sorvan-gui.ini"));
    analysis_window::SorvanGuiWindow gui(options);
    gui.show();
    gui.resize(1100, 640);
    gui.findChild<QPushButton*>(QStringLiteral("loadAnalyzeButton"))->click();
    if (!wait_for(&gui, &analysis_window::SorvanGuiWindow::batch_finished)) {
        std::fprintf(stderr, "the batch did not finish\n");
        return 1;
    }
    bool ok = save(gui, images.filePath(QStringLiteral("sorvan-gui.png")));
    gui.hide();

    // Orvik: Peaks in report 2, Load Files (the reports just written), Number of states 2,
    // Lock cutoffs, ==> to pair 1 -> 2, Fit Gaussian.
    const QStringList reports = files_in(traces, QStringLiteral("trace[0-9][0-9][0-9][0-9]report.dat"));
    // Settings of its own, so the picture does not depend on how the user left Orvik.
    QTemporaryDir orvik_settings_dir;
    QSettings orvik_settings(orvik_settings_dir.filePath(QStringLiteral("orvik.ini")), QSettings::IniFormat);
    COrvikDlg orvik(nullptr, &orvik_settings);
    orvik.set_message_sinks(&messages, nullptr);
    const COrvikDlg::Controls& ui = orvik.controls();
    orvik.resize(1180, 640);
    orvik.show();
    ui.peaks_in_report->setText(QStringLiteral("2"));
    orvik.LoadReportFiles(reports);
    if (orvik.busy() && !wait_for(&orvik, &COrvikDlg::background_work_finished)) {
        std::fprintf(stderr, "Orvik did not finish loading\n");
        return 1;
    }
    ui.state_count->setText(QStringLiteral("2"));
    orvik.SetStateCount();
    ui.lock_cutoffs->click();
    ui.step_forward->click();
    ui.fit_gaussian->click();
    ok = save(orvik, images.filePath(QStringLiteral("orvik.png"))) && ok;
    std::fprintf(stderr, "Orvik status line: %s\n", qPrintable(orvik.findChild<QLabel*>(QStringLiteral("status"))->text()));
    return ok && messages.shown == 0 ? 0 : 1;
}
