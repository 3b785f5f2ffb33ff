// The kinetics panel: settings reaching the analysis, the tables it shows, Cancel, refusals,
// the frame time remembered, Save, and the hook-up to the main window's batch.
#include "analysis_window/kinetics_panel.h"
#include "analysis_window/sorvan_gui_dialog.h"
#include "trace_fixtures.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace analysis_window;
using dialog_platform::RecordingMessageSink;

namespace {

// A finished analysis of two states with known numbers, for the tables to show.
kinetics::Analysis two_state_analysis(const std::vector<kinetics::Trace>& traces,
                                      const kinetics::AnalysisOptions& options) {
    kinetics::Analysis a;
    a.options = options;
    for (const kinetics::Trace& t : traces) {
        a.trace_ids.push_back(t.id);
        a.frames += long(t.fret.size());
    }
    a.chosen_states = 2;
    a.fit.model.levels = {0.25, 0.75};
    a.fit.model.sigma = 0.06;
    a.fit.model.rates.resize(2, 2);
    a.fit.model.rates << -1.0, 1.0, 2.0, -2.0;
    a.fit.log_likelihood = 1234.5;
    a.fit.num_parameters = 5;
    a.fit.converged = true;
    a.fit.expected_transitions.resize(2, 2);
    a.fit.expected_transitions << 0.0, 40.0, 41.0, 0.0;
    a.state_counts = {{1, 900.0, 2, -1790.0, true}, {2, 1234.5, 5, -2430.0, true}};
    a.bootstrap.requested = a.bootstrap.completed = options.bootstrap;
    a.bootstrap.rate_low.resize(2, 2);
    a.bootstrap.rate_low << NAN, 0.8, 1.7, NAN;
    a.bootstrap.rate_high.resize(2, 2);
    a.bootstrap.rate_high << NAN, 1.2, 2.4, NAN;
    a.bootstrap.levels = {{0.24, 0.26}, {0.74, 0.76}};
    a.bootstrap.sigma = {0.058, 0.062};
    a.dwells.per_state = {{0.1, 0.5, 1.2, 0.3, 0.9}, {0.2, 0.4, 0.1, 0.6}};
    return a;
}

std::shared_ptr<const std::vector<kinetics::Trace>> some_traces(int count = 3) {
    auto traces = std::make_shared<std::vector<kinetics::Trace>>();
    for (int k = 0; k < count; ++k)
        traces->push_back({QDir::tempPath().toStdString() + "/t" + std::to_string(k) + ".dat",
                           std::vector<double>(100 + k, 0.5)});
    return traces;
}

// What the injected analysis was given.
struct Captured {
    std::mutex mutex;
    std::vector<kinetics::AnalysisOptions> options;
    std::vector<std::vector<kinetics::Trace>> traces;
};

struct PanelHarness {
    RecordingMessageSink box;
    Captured captured;
    QString folder;  // what "Save..." is told
    std::unique_ptr<KineticsPanel> panel;

    explicit PanelHarness(AnalyseFunction analyse = {}) {
        KineticsPanelOptions options;
        options.message_box = &box;
        options.choose_folder = [this](QWidget*, const QString&) { return folder; };
        options.analyse = analyse ? analyse
                                  : AnalyseFunction([this](const std::vector<kinetics::Trace>& traces,
                                                           const kinetics::AnalysisOptions& o,
                                                           const kinetics::AnalysisHooks& hooks) {
                                        {
                                            std::lock_guard lock(captured.mutex);
                                            captured.options.push_back(o);
                                            captured.traces.push_back(traces);
                                        }
                                        if (hooks.progress) hooks.progress("fitting", 1, 2);
                                        return two_state_analysis(traces, o);
                                    });
        panel = std::make_unique<KineticsPanel>(options);
    }
    template <class T> T* get(const char* name) {
        T* w = panel->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QTableWidget* table(const char* name) { return get<QTableWidget>(name); }
    QString cell(const char* table_name, int row, int column) {
        const QTableWidgetItem* item = table(table_name)->item(row, column);
        return item ? item->text() : QString();
    }
    // Sets the three settings and clicks Fit; true when the fit ended within the time.
    bool fit(const QString& frame_time, int states_index = 0, int bootstrap = 200) {
        get<QLineEdit>("frameTimeEdit")->setText(frame_time);
        get<QComboBox>("statesCombo")->setCurrentIndex(states_index);
        get<QSpinBox>("bootstrapSpin")->setValue(bootstrap);
        QSignalSpy ended(panel.get(), &KineticsPanel::fit_finished);
        QTest::mouseClick(get<QPushButton>("fitButton"), Qt::LeftButton);
        return ended.count() > 0 || ended.wait(120000);
    }
};

void save_screenshot(QWidget& window, const QString& name) {
    const QString dir = qEnvironmentVariable("SORVAN_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QVERIFY(window.grab().save(dir + "/" + name));
}

}  // namespace

class KineticsPanelTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_{QDir::tempPath() + "/sorvan_kinetics_panel_XXXXXX"};

private slots:
    void initTestCase() {
        // Remembered settings go to a scratch folder, never to the user's.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path() + "/settings");
        QCoreApplication::setOrganizationName(QStringLiteral("sorvan-test"));
        QCoreApplication::setApplicationName(QStringLiteral("kinetics-panel-test"));
    }

    void settings_reach_the_analysis_and_the_tables_show_it_data() {
        QTest::addColumn<int>("states_index");
        QTest::addColumn<int>("states");
        QTest::newRow("choose by BIC") << 0 << 0;
        QTest::newRow("two states") << 2 << 2;
    }
    void settings_reach_the_analysis_and_the_tables_show_it() {
        QFETCH(int, states_index);
        QFETCH(int, states);
        PanelHarness h;
        const auto traces = some_traces();
        h.panel->set_traces(traces);
        QVERIFY(h.fit("0.1", states_index, 50));

        QCOMPARE(h.captured.options.size(), std::size_t(1));
        const kinetics::AnalysisOptions& o = h.captured.options[0];
        QCOMPARE(o.fit.dt, 0.1);
        QCOMPARE(o.states, states);
        QCOMPARE(o.max_states, 4);
        QCOMPARE(o.bootstrap, 50);
        QVERIFY(o.jobs >= 1);
        QCOMPARE(h.captured.traces[0].size(), traces->size());
        QCOMPARE(h.captured.traces[0][1].id, (*traces)[1].id);

        QCOMPARE(h.table("rateTable")->rowCount(), 2);
        QCOMPARE(h.cell("rateTable", 0, 0), QString("1 → 2"));
        QCOMPARE(h.cell("rateTable", 0, 1), QString("1"));
        QCOMPARE(h.cell("rateTable", 0, 2), QString("0.8"));
        QCOMPARE(h.cell("rateTable", 0, 3), QString("1.2"));
        QCOMPARE(h.cell("rateTable", 0, 4), QString("40"));
        QCOMPARE(h.cell("rateTable", 1, 0), QString("2 → 1"));
        QCOMPARE(h.cell("rateTable", 1, 1), QString("2"));
        QCOMPARE(h.cell("rateTable", 1, 3), QString("2.4"));
        QCOMPARE(h.table("levelTable")->rowCount(), 3);  // two levels and the width
        QCOMPARE(h.cell("levelTable", 1, 1), QString("0.75"));
        QCOMPARE(h.cell("levelTable", 1, 2), QString("0.74"));
        QCOMPARE(h.cell("levelTable", 2, 1), QString("0.06"));
        QCOMPARE(h.table("stateCountTable")->rowCount(), 2);
        QCOMPARE(h.cell("stateCountTable", 1, 0), QString("2"));
        QCOMPARE(h.cell("stateCountTable", 1, 3), QString("-2430.00"));
        QVERIFY(h.cell("stateCountTable", 0, 5).isEmpty());
        QVERIFY(!h.cell("stateCountTable", 1, 5).isEmpty());  // the chosen row is marked
        QVERIFY(!h.get<QLabel>("figureLabel")->pixmap().isNull());
        QVERIFY(h.get<QPushButton>("saveButton")->isEnabled());
        QVERIFY(h.get<QLabel>("statusLabel")->text().contains("50 of 50 bootstrap resamples"));
        QVERIFY(h.box.messages.empty());
    }

    void a_frame_time_that_is_not_above_zero_is_refused_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-0.1";
        QTest::newRow("words") << "fast";
    }
    void a_frame_time_that_is_not_above_zero_is_refused() {
        QFETCH(QString, text);
        PanelHarness h;
        h.panel->set_traces(some_traces());
        h.get<QLineEdit>("frameTimeEdit")->setText(text);
        QTest::mouseClick(h.get<QPushButton>("fitButton"), Qt::LeftButton);
        QVERIFY(!h.panel->running());
        QVERIFY(h.captured.options.empty());
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY(h.box.messages[0].text.startsWith("Frame time:"));
        QCOMPARE(h.box.messages[0].control.data(), static_cast<QWidget*>(h.get<QLineEdit>("frameTimeEdit")));
    }

    void the_frame_time_is_remembered() {
        {
            PanelHarness h;
            h.panel->set_traces(some_traces());
            QVERIFY(h.fit("0.035"));
        }
        PanelHarness later;
        QCOMPARE(later.get<QLineEdit>("frameTimeEdit")->text(), QString("0.035"));
    }

    void cancel_stops_the_fit_and_shows_nothing() {
        std::atomic<bool> started{false};
        PanelHarness h([&](const std::vector<kinetics::Trace>&, const kinetics::AnalysisOptions&,
                           const kinetics::AnalysisHooks& hooks) -> kinetics::Analysis {
            started = true;
            while (!hooks.cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            throw kinetics::Cancelled();
        });
        h.panel->set_traces(some_traces());
        h.get<QLineEdit>("frameTimeEdit")->setText("0.1");
        QSignalSpy ended(h.panel.get(), &KineticsPanel::fit_finished);
        QTest::mouseClick(h.get<QPushButton>("fitButton"), Qt::LeftButton);
        QVERIFY(h.panel->running());
        QVERIFY(!h.get<QPushButton>("fitButton")->isEnabled());
        QTRY_VERIFY(started.load());
        QTest::mouseClick(h.get<QPushButton>("cancelButton"), Qt::LeftButton);
        QVERIFY(ended.wait(10000));
        QVERIFY(!h.panel->running());
        QVERIFY(!h.panel->analysis());
        QCOMPARE(h.table("rateTable")->rowCount(), 0);
        QVERIFY(h.get<QLabel>("statusLabel")->text().startsWith("Cancelled"));
        QVERIFY(h.get<QPushButton>("fitButton")->isEnabled());
        QVERIFY(!h.get<QPushButton>("saveButton")->isEnabled());
        QVERIFY(h.box.messages.empty());
    }

    void an_analysis_that_refuses_is_told_in_its_words() {
        PanelHarness h([](const std::vector<kinetics::Trace>&, const kinetics::AnalysisOptions&,
                          const kinetics::AnalysisHooks&) -> kinetics::Analysis {
            throw std::invalid_argument("the traces hold too few frames for 4 states");
        });
        h.panel->set_traces(some_traces());
        QVERIFY(h.fit("0.1"));
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY(h.box.messages[0].text.contains("the traces hold too few frames for 4 states"));
        QCOMPARE(h.table("rateTable")->rowCount(), 0);
        QVERIFY(h.get<QPushButton>("fitButton")->isEnabled());
    }

    void save_writes_the_three_reports() {
        PanelHarness h;
        h.panel->set_traces(some_traces());
        QVERIFY(h.fit("0.1", 2, 20));
        const QString out = dir_.path() + "/reports";
        QVERIFY(QDir().mkpath(out));

        h.folder.clear();  // Cancel in the folder dialog
        QTest::mouseClick(h.get<QPushButton>("saveButton"), Qt::LeftButton);
        QVERIFY(!QFile::exists(out + "/kinetics.txt"));

        h.folder = out;
        QTest::mouseClick(h.get<QPushButton>("saveButton"), Qt::LeftButton);
        for (const char* name : {"kinetics.txt", "kinetics.json", "kinetics.png"})
            QVERIFY2(QFileInfo(out + "/" + name).size() > 0, name);
        QFile text(out + "/kinetics.txt");
        QVERIFY(text.open(QIODevice::ReadOnly));
        QVERIFY(text.readAll().contains("sorvan-gui"));
        QVERIFY(h.box.messages.empty());

        h.folder = dir_.path() + "/no/such/folder";
        QTest::mouseClick(h.get<QPushButton>("saveButton"), Qt::LeftButton);
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY(h.box.messages[0].text.startsWith("The reports were not saved"));
    }

    // The main window hands every fitted trace of its last batch to the panel; the real analysis
    // fits them and the table shows rates near those of the traces.
    void the_window_hands_its_batch_to_the_panel_and_the_table_fills() {
        QStringList files;
        for (int k = 0; k < 12; ++k) {
            files << dir_.path() + QStringLiteral("/batch%1.dat").arg(k);
            testing::write_two_state_trace(files.last(), 400, 20, unsigned(10 + k));
        }
        dialog_platform::ScriptedFilePicker picker;
        RecordingMessageSink box;
        SorvanGuiOptions options;
        options.file_picker = &picker;
        options.message_box = &box;
        options.kinetics.message_box = &box;
        SorvanGuiWindow window(options);
        auto* kinetics_button = window.findChild<QPushButton*>("kineticsButton");
        QVERIFY(kinetics_button);
        QVERIFY(!kinetics_button->isEnabled());  // no batch yet

        picker.answers.push_back(files);
        QSignalSpy batch_ended(&window, &SorvanGuiWindow::batch_finished);
        QTest::mouseClick(window.findChild<QPushButton*>("loadAnalyzeButton"), Qt::LeftButton);
        QVERIFY(batch_ended.wait(60000));
        QVERIFY(kinetics_button->isEnabled());
        QTest::mouseClick(kinetics_button, Qt::LeftButton);
        KineticsPanel* panel = window.kinetics_panel();
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->findChild<QLabel*>("tracesLabel")->text(), QString("12 traces of the last batch."));

        panel->findChild<QLineEdit*>("frameTimeEdit")->setText("0.1");
        panel->findChild<QComboBox*>("statesCombo")->setCurrentIndex(2);
        panel->findChild<QSpinBox*>("bootstrapSpin")->setValue(10);
        QSignalSpy fitted(panel, &KineticsPanel::fit_finished);
        QTest::mouseClick(panel->findChild<QPushButton*>("fitButton"), Qt::LeftButton);
        QVERIFY(fitted.wait(300000));
        QVERIFY2(panel->analysis(), qPrintable(panel->findChild<QLabel*>("statusLabel")->text()));
        QCOMPARE(panel->analysis()->trace_ids.size(), std::size_t(12));
        QCOMPARE(panel->analysis()->trace_ids[3], files[3].toStdString());
        auto* rates = panel->findChild<QTableWidget*>("rateTable");
        QCOMPARE(rates->rowCount(), 2);
        // The fixture switches every 20 frames of 0.1 s: rates of the order of 1/(2 s) = 0.5 s^-1.
        for (int row = 0; row < 2; ++row) {
            const double rate = rates->item(row, 1)->text().toDouble();
            QVERIFY2(rate > 0.2 && rate < 1.5, qPrintable(rates->item(row, 1)->text()));
        }
        panel->resize(1200, 620);
        save_screenshot(*panel, "kinetics-panel.png");
    }
};

QTEST_MAIN(KineticsPanelTest)
#include "kinetics_panel_test.moc"
