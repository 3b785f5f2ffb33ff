// Timed command: fits the global kinetic model with bootstrap to a large batch through the
// kinetics panel (offscreen) and reports the run time and the longest time the window's event
// loop went without running, i.e. the longest stall a user could notice while the panel works.
//   QT_QPA_PLATFORM=offscreen ./kinetics_responsiveness [traces=1000] [frames=300] [bootstrap=100] [states=2]
// states 0 chooses the number of states by BIC (1 to 4). A 10 s baseline with nothing running is
// measured first, so the figure can be told apart from the machine's own scheduling noise.

#include "analysis_window/kinetics_panel.h"
#include "event_loop_stalls.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <random>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settings_dir;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 300;
    const int bootstrap = argc > 3 ? std::atoi(argv[3]) : 100;
    const int states = argc > 4 ? std::atoi(argv[4]) : 2;

    // Two states, FRET 0.25 and 0.75, noise 0.07, 0.1 s frames, rates 1 and 2 s^-1.
    auto traces = std::make_shared<std::vector<kinetics::Trace>>();
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.07);
    const double leave[2] = {0.1, 0.2};
    for (int k = 0; k < count; ++k) {
        kinetics::Trace t{"trace" + std::to_string(k), {}};
        int state = u(random) < 2.0 / 3.0 ? 0 : 1;
        for (int f = 0; f < frames; ++f) {
            t.fret.push_back((state == 0 ? 0.25 : 0.75) + noise(random));
            if (u(random) < leave[state]) state = 1 - state;
        }
        traces->push_back(std::move(t));
    }

    analysis_window::KineticsPanel panel;
    panel.set_traces(traces);
    panel.findChild<QLineEdit*>("frameTimeEdit")->setText("0.1");
    panel.findChild<QComboBox*>("statesCombo")->setCurrentIndex(states);
    panel.findChild<QSpinBox*>("bootstrapSpin")->setValue(bootstrap);
    // The bootstrap by name: Auto would take the sandwich for a batch this large.
    QComboBox* intervals = panel.findChild<QComboBox*>("intervalsCombo");
    intervals->setCurrentIndex(intervals->findText("Bootstrap", Qt::MatchStartsWith));
    panel.resize(1200, 620);
    panel.show();
    if (!QTest::qWaitForWindowExposed(&panel)) return 1;

    EventLoopStalls stalls;
    // Baseline: the same measurement with nothing running, for the machine's own scheduling noise.
    stalls.start();
    QTest::qWait(10000);
    const qint64 idle_stall = stalls.longest_ms();

    QSignalSpy ended(&panel, &analysis_window::KineticsPanel::fit_finished);
    stalls.start();
    QTest::mouseClick(panel.findChild<QPushButton*>("fitButton"), Qt::LeftButton);
    const qint64 click_returned = stalls.elapsed_ms();
    if (!ended.wait(24 * 3600 * 1000)) return 1;
    QTest::qWait(200);  // the tables and the figure are painted: part of what is measured
    stalls.stop();
    std::printf("%d traces x %d frames, %s, %d bootstrap resamples: fit %.1f s; click handler returned after %lld ms; "
                "longest event-loop stall %lld ms (timer interval 5 ms); %d rates shown\n",
                count, frames, states > 0 ? (std::to_string(states) + " states").c_str() : "states by BIC", bootstrap,
                stalls.elapsed_ms() / 1000.0, static_cast<long long>(click_returned),
                static_cast<long long>(stalls.longest_ms()), panel.findChild<QTableWidget*>("rateTable")->rowCount());
    std::printf("baseline: longest event-loop stall %lld ms in 10 s with nothing running\n",
                static_cast<long long>(idle_stall));
    std::printf("%s\n", qPrintable(panel.findChild<QLabel*>("statusLabel")->text()));
    return panel.analysis() ? 0 : 1;
}
