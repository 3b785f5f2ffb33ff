// The kinetics panel: settings reaching the analysis, the tables it shows, Cancel, refusals,
// the frame time remembered, Save, and the hook-up to the main window's batch.
#include "analysis_window/kinetics_panel.h"
#include "analysis_window/sorvan_gui_dialog.h"
#include "trace_fixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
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
    std::vector<int> resamples;  // what each bootstrap was asked for
};

struct PanelHarness {
    RecordingMessageSink box;
    Captured captured;
    QString folder;  // what "Save..." is told
    std::unique_ptr<KineticsPanel> panel;

    explicit PanelHarness(AnalyseFunction analyse = {}, BootstrapFunction bootstrap = {}) {
        KineticsPanelOptions options;
        options.bootstrap = bootstrap ? bootstrap
                                      : BootstrapFunction([this](const std::vector<kinetics::Trace>& fitted,
                                                                 const kinetics::Analysis& a, int resamples,
                                                                 const kinetics::AnalysisHooks&) {
                                            {
                                                std::lock_guard lock(captured.mutex);
                                                captured.resamples.push_back(resamples);
                                            }
                                            kinetics::AnalysisOptions o = a.options;
                                            o.bootstrap = resamples;
                                            return two_state_analysis(fitted, o).bootstrap;
                                        });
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
        QCOMPARE(o.bootstrap, 0);  // the model first; its intervals after
        QCOMPARE(h.captured.resamples, std::vector<int>{50});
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
        QVERIFY(h.cell("stateCountTable", 0, 6).isEmpty());
        QVERIFY(!h.cell("stateCountTable", 1, 6).isEmpty());  // the chosen row is marked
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

    // The frame time: the traces' own when their files give times, a typed one only when it
    // agrees within 1 % or is forced, and a refusal naming both values otherwise.
    void the_frame_time_follows_the_traces_times_data() {
        QTest::addColumn<QList<double>>("file_times");  // per trace; 0: no times
        QTest::addColumn<QString>("typed");              // after the traces arrive; "keep": leave the field
        QTest::addColumn<bool>("force");
        QTest::addColumn<double>("used");                // 0: refused
        QTest::addColumn<QString>("told");               // part of the refusal
        QTest::newRow("from the files") << QList<double>{0.2, 0.2, 0.2} << "keep" << false << 0.2 << "";
        QTest::newRow("10 ms files") << QList<double>{0.01, 0.01, 0.01} << "keep" << false << 0.01 << "";
        QTest::newRow("field emptied") << QList<double>{0.2, 0.2, 0.2} << "" << false << 0.2 << "";
        QTest::newRow("within 1 %") << QList<double>{0.2, 0.2, 0.2} << "0.201" << false << 0.201 << "";
        QTest::newRow("disagrees") << QList<double>{0.2, 0.2, 0.2} << "0.1" << false << 0.0 << "0.1 s disagrees with the frame time of the traces' own times, 0.2 s";
        QTest::newRow("forced") << QList<double>{0.2, 0.2, 0.2} << "0.1" << true << 0.1 << "";
        QTest::newRow("files disagree") << QList<double>{0.1, 0.1, 0.2} << "keep" << false << 0.0 << "t0.dat has frames of 0.1 s and t2.dat of 0.2 s";
        QTest::newRow("no times, typed") << QList<double>{0, 0, 0} << "0.05" << false << 0.05 << "";
        QTest::newRow("no times, none typed") << QList<double>{0, 0, 0} << "" << false << 0.0 << "the traces carry no times";
    }
    void the_frame_time_follows_the_traces_times() {
        QFETCH(QList<double>, file_times);
        QFETCH(QString, typed);
        QFETCH(bool, force);
        QFETCH(double, used);
        QFETCH(QString, told);
        PanelHarness h;
        h.get<QLineEdit>("frameTimeEdit")->setText("0.5");  // remembered from an earlier run
        KineticsBatch batch;
        batch.number = 1;
        batch.frame_times.assign(file_times.begin(), file_times.end());
        h.panel->set_traces(some_traces(), batch);
        if (typed != "keep") h.get<QLineEdit>("frameTimeEdit")->setText(typed);
        h.get<QCheckBox>("forceFrameTimeCheck")->setChecked(force);
        QSignalSpy ended(h.panel.get(), &KineticsPanel::fit_finished);
        QTest::mouseClick(h.get<QPushButton>("fitButton"), Qt::LeftButton);
        if (used == 0.0) {
            QVERIFY(!h.panel->running());
            QCOMPARE(h.box.messages.size(), std::size_t(1));
            QVERIFY2(h.box.messages[0].text.contains(told), qPrintable(h.box.messages[0].text));
            return;
        }
        QVERIFY(ended.wait(10000));
        QVERIFY(h.box.messages.empty());
        QCOMPARE(h.captured.options.size(), std::size_t(1));
        QCOMPARE(h.captured.options[0].fit.dt, used);
        QVERIFY2(h.get<QLabel>("statusLabel")->text().contains(QString("Frame time %1 s").arg(used)),
                 qPrintable(h.get<QLabel>("statusLabel")->text()));
    }

    // Cancel during the bootstrap keeps the fitted model and says its intervals are missing.
    void cancel_during_the_bootstrap_keeps_the_fit() {
        std::atomic<bool> bootstrapping{false};
        PanelHarness h({}, [&](const std::vector<kinetics::Trace>&, const kinetics::Analysis&, int,
                               const kinetics::AnalysisHooks& hooks) -> kinetics::BootstrapResult {
            bootstrapping = true;
            while (!hooks.cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            throw kinetics::Cancelled();
        });
        h.panel->set_traces(some_traces());
        h.get<QLineEdit>("frameTimeEdit")->setText("0.1");
        QSignalSpy ended(h.panel.get(), &KineticsPanel::fit_finished);
        QTest::mouseClick(h.get<QPushButton>("fitButton"), Qt::LeftButton);
        QTRY_VERIFY(bootstrapping.load());
        QTest::mouseClick(h.get<QPushButton>("cancelButton"), Qt::LeftButton);
        QVERIFY(ended.wait(10000));
        QVERIFY(h.panel->analysis());
        QCOMPARE(h.table("rateTable")->rowCount(), 2);
        QCOMPARE(h.cell("rateTable", 0, 1), QString("1"));
        QCOMPARE(h.cell("rateTable", 0, 2), QString("–"));  // no interval
        const QString status = h.get<QLabel>("statusLabel")->text();
        QVERIFY2(status.contains("the 95 % intervals are missing"), qPrintable(status));
        QVERIFY(h.get<QPushButton>("saveButton")->isEnabled());
    }

    // Pressing Fit keeps the result on show until the new one arrives; a result of an earlier
    // batch is labelled with its batch once the traces of another arrive.
    void the_shown_result_stays_until_replaced_and_says_its_batch() {
        std::atomic<bool> hold{false};
        std::atomic<bool> holding{false};
        PanelHarness h([&](const std::vector<kinetics::Trace>& traces, const kinetics::AnalysisOptions& o,
                           const kinetics::AnalysisHooks& hooks) {
            holding = hold.load();
            while (hold.load() && !hooks.cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (hooks.cancel->load()) throw kinetics::Cancelled();
            return two_state_analysis(traces, o);
        });
        KineticsBatch first;
        first.number = 1;
        h.panel->set_traces(some_traces(3), first);
        QVERIFY(h.fit("0.1", 2, 5));
        QVERIFY(h.get<QLabel>("resultHeading")->text().startsWith("Result of batch 1 (3 traces)."));

        hold = true;
        QSignalSpy ended(h.panel.get(), &KineticsPanel::fit_finished);
        QTest::mouseClick(h.get<QPushButton>("fitButton"), Qt::LeftButton);
        QTRY_VERIFY(holding.load());
        QCOMPARE(h.table("rateTable")->rowCount(), 2);  // still the earlier result
        QTest::mouseClick(h.get<QPushButton>("cancelButton"), Qt::LeftButton);
        QVERIFY(ended.wait(10000));
        hold = false;
        QCOMPARE(h.table("rateTable")->rowCount(), 2);
        QVERIFY(h.get<QLabel>("statusLabel")->text().contains("still the earlier one"));

        KineticsBatch second;
        second.number = 2;
        h.panel->set_traces(some_traces(5), second);
        const QString heading = h.get<QLabel>("resultHeading")->text();
        QVERIFY2(heading.contains("Result of batch 1") && heading.contains("batch 2"), qPrintable(heading));
        QCOMPARE(h.get<QLabel>("tracesLabel")->text(), QString("5 traces of batch 2."));
    }

    // Choosing by BIC passes over an N with a rate at the bound: the table and the text say which.
    void an_n_passed_over_for_a_rate_at_the_bound_is_named() {
        PanelHarness h([](const std::vector<kinetics::Trace>& traces, const kinetics::AnalysisOptions& o,
                          const kinetics::AnalysisHooks&) {
            kinetics::Analysis a = two_state_analysis(traces, o);
            kinetics::StateCountRow three{3, 1300.0, 10, -2500.0, true};
            three.rate_at_bound = true;
            a.state_counts.push_back(three);
            return a;
        });
        h.panel->set_traces(some_traces());
        QVERIFY(h.fit("0.1", 0, 0));
        QCOMPARE(h.cell("stateCountTable", 2, 5), QString("yes"));
        QVERIFY(h.cell("stateCountTable", 1, 5).isEmpty());
        QVERIFY(!h.cell("stateCountTable", 1, 6).isEmpty());  // N = 2 chosen
        const QString status = h.get<QLabel>("statusLabel")->text();
        QVERIFY2(status.contains("passed over for N = 3: a rate sits at the bound"), qPrintable(status));
        QVERIFY(!status.contains("2 state(s) to 3 traces (303 frames), the lowest BIC."));
    }

    // Numbers are never cut: every column is at least as wide as its widest text.
    void numbers_and_headers_fit_their_columns() {
        PanelHarness h([](const std::vector<kinetics::Trace>& traces, const kinetics::AnalysisOptions& o,
                          const kinetics::AnalysisHooks&) {
            kinetics::Analysis a = two_state_analysis(traces, o);
            a.fit.model.rates << -9.3e-6, 9.3e-6, 31325.7, -31325.7;
            return a;
        });
        h.panel->set_traces(some_traces());
        h.panel->resize(700, 600);
        h.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.panel.get()));
        QVERIFY(h.fit("0.1", 2, 5));
        for (const char* name : {"rateTable", "levelTable", "stateCountTable"}) {
            QTableWidget* t = h.table(name);
            const QFontMetrics fm(t->font());
            for (int c = 0; c < t->columnCount(); ++c) {
                const int header = t->horizontalHeader()->fontMetrics().horizontalAdvance(t->horizontalHeaderItem(c)->text());
                QVERIFY2(t->columnWidth(c) >= header, qPrintable(QString("%1 header %2").arg(name).arg(c)));
                for (int r = 0; r < t->rowCount(); ++r)
                    QVERIFY2(t->columnWidth(c) >= fm.horizontalAdvance(t->item(r, c)->text()),
                             qPrintable(QString("%1 %2,%3: %4").arg(name).arg(r).arg(c).arg(t->item(r, c)->text())));
            }
        }
        QCOMPARE(h.cell("rateTable", 0, 1), QString("9.3e-06"));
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
        options.settings_file = dir_.path() + "/window.ini";
        QStringList questions;
        options.confirm = [&](QWidget*, const QString& q) {
            questions << q;
            return false;
        };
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
        // Clean traces: curation keeps every one.
        QCOMPARE(panel->findChild<QLabel*>("tracesLabel")->text(), QString("12 of 12 traces of batch 1 kept."));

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
        // Scrolled to the end: the figure under the tables, and Save.
        auto* scroll = panel->findChild<QScrollArea*>("panelScroll");
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        save_screenshot(*panel, "kinetics-panel-end.png");

        // An unsaved result is not lost by closing the window without a question.
        window.show();
        window.close();
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains("Kinetics result on show is not saved"), qPrintable(questions[0]));
        QVERIFY(window.isVisible());
        // The frame time typed is remembered with the window's settings, not in a file of its own.
        panel->hide();
        QCOMPARE(QSettings(options.settings_file, QSettings::IniFormat).value(KineticsPanel::kFrameTimeKey).toString(),
                 QString("0.1"));
    }
};

QTEST_MAIN(KineticsPanelTest)
#include "kinetics_panel_test.moc"
