// Timed command: runs a batch of long traces through the analysis window (offscreen) and reports
// the batch time and the longest time the window's event loop went without running, i.e. the
// longest stall a user could notice while fits run and results are shown.
//   QT_QPA_PLATFORM=offscreen ./batch_responsiveness [files=4] [points=49999]

#include "analysis_window/sorvan_gui_dialog.h"
#include "event_loop_stalls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <random>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 4;
    const int points = argc > 2 ? std::atoi(argv[2]) : 49999;

    QTemporaryDir dir(QDir::tempPath() + "/sorvan_gui_bench_XXXXXX");
    QStringList paths;
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.05);
    for (int f = 0; f < files; ++f) {
        const QString path = dir.path() + QStringLiteral("/trace%1.dat").arg(f);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return 1;
        QTextStream out(&file);
        for (int t = 0; t < points; ++t) {
            const double ratio = ((t / 300) % 2 ? 0.7 : 0.3) + noise(random);
            out << t << ' ' << 1000.0 * (1.0 - ratio) << ' ' << 1000.0 * ratio << '\n';
        }
        paths << path;
    }

    dialog_platform::ScriptedFilePicker picker;
    picker.answers.push_back(paths);
    dialog_platform::RecordingMessageSink box;
    analysis_window::SorvanGuiOptions options;
    options.file_picker = &picker;
    options.message_box = &box;
    options.settings_file = dir.filePath("sorvan-gui.ini");  // not the user's own settings
    analysis_window::SorvanGuiWindow window(options);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;  // the first paint is start-up, not the batch

    EventLoopStalls stalls;
    QSignalSpy ended(&window, &analysis_window::SorvanGuiWindow::batch_finished);
    stalls.start();
    window.load_and_analyze();
    const qint64 click_returned = stalls.elapsed_ms();
    if (!ended.wait(3600 * 1000)) return 1;
    std::printf("%d files x %d points, %d fits in parallel: batch %.2f s; click handler returned after %lld ms; "
                "longest event-loop stall %lld ms (timer interval 5 ms); %zu messages\n",
                files, points, window.batch().parallel_fits(), stalls.elapsed_ms() / 1000.0,
                static_cast<long long>(click_returned), static_cast<long long>(stalls.longest_ms()), box.messages.size());
    return 0;
}
