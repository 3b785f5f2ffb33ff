// The kinetics panel: settings reaching the analysis, the tables it shows, the model before its
// intervals, Cancel, refusals, the settings remembered, Save, a scheme search, and the hook-up to
// the main window's batch.
#include "analysis_window/kinetics_panel.h"
#include "analysis_window/sorvan_gui_dialog.h"
#include "curation/selection_table.h"
#include "kinetics/profile_bounds.h"
#include "prepare/emission_choice.h"
#include "trace_fixtures.h"

#include <QCheckBox>
#include <QApplication>
#include <QCoreApplication>
#include <QWheelEvent>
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
#include <random>
#include <stdexcept>
#include <thread>

using namespace analysis_window;
using analysis_window::testing::save_screenshot;
using dialog_platform::RecordingMessageSink;

namespace {

// A finished analysis of two states with known numbers, for the tables to show.
kinetics::Analysis two_state_analysis(const std::vector<kinetics::Trace>& traces,
                                      const kinetics::AnalysisOptions& options) {
    // No fitting happens here: the model, counts and limits are fixed, and only the trace ids, the
    // frame total and the resample counts follow the arguments. Tests can therefore compare table
    // cells with exact text. The sizes must agree with each other: two levels, 2 x 2 matrices, and
    // a chosen count of 2 that matches a row of state_counts.
    kinetics::Analysis a;
    a.options = options;
    for (const kinetics::Trace& t : traces) {
        a.trace_ids.push_back(t.id);
        // Summed over the traces, so the default some_traces() gives 100 + 101 + 102 = 303 frames,
        // a number the status text is checked against.
        a.frames += long(t.fret.size());
    }
    a.chosen_states = 2;
    a.fit.model.levels = {0.25, 0.75};
    a.fit.model.sigma = 0.06;
    a.fit.model.rates.resize(2, 2);
    // Eigen fills a matrix row by row and needs its size beforehand. Row i holds the rates out of
    // state i, so 1 -> 2 is 1.0 and 2 -> 1 is 2.0; each diagonal entry is minus the rest of its
    // row. The two rates differ so that a table with its directions swapped would fail.
    a.fit.model.rates << -1.0, 1.0, 2.0, -2.0;
    a.fit.log_likelihood = 1234.5;
    a.fit.num_parameters = 5;
    a.fit.converged = true;
    a.fit.expected_transitions.resize(2, 2);
    a.fit.expected_transitions << 0.0, 40.0, 41.0, 0.0;
    // The row for 2 states repeats the 1234.5 and the 5 parameters of the fit above, and has the
    // lower fourth value, -2430 against -1790. The state count table shows that value in its
    // column 3 with two decimals.
    a.state_counts = {{1, 900.0, 2, -1790.0, true}, {2, 1234.5, 5, -2430.0, true}};
    // The limits below are filled in even when 0 resamples are asked for. Tests that ask for none
    // and expect a dash therefore prove that the panel goes by the interval method and not by
    // finding numbers in the matrices.
    a.bootstrap.requested = a.bootstrap.completed = options.bootstrap;
    a.bootstrap.rate_low.resize(2, 2);
    // The diagonal is NAN because no interval exists for staying in a state. The bounds hold the
    // fitted rates: 0.8 to 1.2 around 1.0, and 1.7 to 2.4 around 2.0.
    a.bootstrap.rate_low << NAN, 0.8, 1.7, NAN;
    a.bootstrap.rate_high.resize(2, 2);
    a.bootstrap.rate_high << NAN, 1.2, 2.4, NAN;
    a.bootstrap.levels = {{0.24, 0.26}, {0.74, 0.76}};
    a.bootstrap.sigma = {0.058, 0.062};
    a.dwells.per_state = {{0.1, 0.5, 1.2, 0.3, 0.9}, {0.2, 0.4, 0.1, 0.6}};
    return a;
}

// Builds traces of a constant 0.5 whose lengths differ by one frame each, so a mixed-up order
// shows in the lengths as well as in the ids. The ids look like paths in the temporary folder, but
// no file is written there. With a count of 5 the total is 100 + 101 + 102 + 103 + 104 = 510
// frames.
std::shared_ptr<const std::vector<kinetics::Trace>> some_traces(int count = 3) {
    auto traces = std::make_shared<std::vector<kinetics::Trace>>();
    for (int k = 0; k < count; ++k)
        traces->push_back({QDir::tempPath().toStdString() + "/t" + std::to_string(k) + ".dat",
                           std::vector<double>(100 + k, 0.5)});
    return traces;
}

// What the injected analysis was given.
struct Captured {
    // The fakes run while the test's own thread goes on handling clicks and events, so each append
    // or increment takes this lock. The tests read the fields without it, after fit_finished has
    // arrived or after a refusal has kept a run from starting.
    std::mutex mutex;
    // The default fake appends to options and traces in the same call, so the same index in both
    // belongs to the same fit. A test that passes its own analysis function has to record here
    // itself, or these stay empty.
    std::vector<kinetics::AnalysisOptions> options;
    std::vector<std::vector<kinetics::Trace>> traces;
    std::vector<int> resamples;  // what each bootstrap was asked for
    int sandwiches = 0;          // sandwich intervals asked for
};

// Sandwich intervals with known numbers for the two-state analysis.
kinetics::SandwichResult two_state_sandwich(int molecules) {
    // The numbers differ on purpose from the bootstrap's: 1 -> 2 runs from 0.7 to 1.3 here and
    // from 0.8 to 1.2 there. One cell of the rate table is then enough to tell which method filled
    // it.
    kinetics::SandwichResult s;
    s.computed = true;
    s.molecules = molecules;
    s.rate_low.resize(2, 2);
    s.rate_low << NAN, 0.7, 1.6, NAN;
    s.rate_high.resize(2, 2);
    s.rate_high << NAN, 1.3, 2.5, NAN;
    s.levels = {{0.23, 0.27}, {0.73, 0.77}};
    s.sigma = {0.057, 0.063};
    return s;
}

// The combo entry whose text starts with `text`.
int entry(QComboBox* combo, const QString& text) {
    // A prefix match lets tests name an entry by its first word or digit while the rest of its
    // text is free to change. The first entry that fits wins, so the prefix must not also begin an
    // earlier one.
    const int index = combo->findText(text, Qt::MatchStartsWith);
    // Stopping the run is better than handing back -1: setCurrentIndex(-1) would quietly clear the
    // combo, and the test would go on with a setting nobody chose.
    if (index < 0) qFatal("no entry %s", qPrintable(text));
    return index;
}

// Member order matters. The panel's functions point back into this object, and members are
// destroyed in reverse order, so the panel, declared last, goes before the sink and the records it
// may still use. The mutex inside Captured also keeps the harness from being copied or moved,
// which would leave the captured this pointing at the old place.
struct PanelHarness {
    RecordingMessageSink box;
    Captured captured;
    // The folder function reads this at the moment of the call, so a test can change it between
    // two clicks on Save. An empty string stands for a dialog that was cancelled.
    QString folder;  // what "Save..." is told
    std::unique_ptr<KineticsPanel> panel;

    // Either function may be left empty, and the recording fake then takes its place; the sandwich
    // is always the fake. A test that supplies one of them can still count on the other being
    // recorded in captured.
    explicit PanelHarness(AnalyseFunction analyse = {}, BootstrapFunction bootstrap = {}) {
        KineticsPanelOptions options;
        options.bootstrap = bootstrap ? bootstrap
                                      : BootstrapFunction([this](const std::vector<kinetics::Trace>& fitted,
                                                                 const kinetics::Analysis& a, int resamples,
                                                                 const kinetics::AnalysisHooks&) {
                                            {
                                                // The inner braces let go of the lock before the
                                                // result is built, so it is held only for the
                                                // append.
                                                std::lock_guard lock(captured.mutex);
                                                captured.resamples.push_back(resamples);
                                            }
                                            // Runs the fixed analysis again with the resamples as
                                            // its bootstrap count, because that count becomes both
                                            // requested and completed. Asked for 50, the fake
                                            // reports 50 of 50, which the status line must then
                                            // show.
                                            kinetics::AnalysisOptions o = a.options;
                                            o.bootstrap = resamples;
                                            return two_state_analysis(fitted, o).bootstrap;
                                        });
        options.sandwich = [this](const std::vector<kinetics::Trace>& fitted, const kinetics::Analysis&,
                                  const kinetics::AnalysisHooks&) {
            std::lock_guard lock(captured.mutex);
            ++captured.sandwiches;
            return two_state_sandwich(int(fitted.size()));
        };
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
                                        // A caller may leave the progress hook empty, and calling
                                        // an empty std::function throws, hence the check.
                                        if (hooks.progress) hooks.progress("fitting", 1, 2);
                                        return two_state_analysis(traces, o);
                                    });
        // Built last, once every option is in place. A new panel also starts from the settings
        // remembered by earlier panels of the same run, so a test must not assume that the
        // controls hold their defaults.
        panel = std::make_unique<KineticsPanel>(options);
    }
    // Finds a control by its object name and type, which makes both part of what the tests rely
    // on. A renamed control, or one of another class, ends the whole run at once with its name
    // instead of crashing later on a null pointer.
    template <class T> T* get(const char* name) {
        T* w = panel->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QTableWidget* table(const char* name) { return get<QTableWidget>(name); }
    QString cell(const char* table_name, int row, int column) {
        // A table gives null for a cell outside its rows or without an item, and that becomes an
        // empty string. A check that a cell is empty therefore also passes when the cell does not
        // exist, so such checks are paired with a row count or a filled neighbour.
        const QTableWidgetItem* item = table(table_name)->item(row, column);
        return item ? item->text() : QString();
    }
    // Sets the settings and clicks Fit; true when the fit ended within the time.
    bool fit(const QString& frame_time, int states_index = 0, int bootstrap = 200, const QString& intervals = "Auto",
             const QString& levels = "None") {
        // All five controls are set each time, since the panel may have come up with values
        // remembered from an earlier test. The text of the frame time is passed on as it is, so an
        // empty string really empties the field.
        get<QLineEdit>("frameTimeEdit")->setText(frame_time);
        get<QComboBox>("statesCombo")->setCurrentIndex(states_index);
        get<QSpinBox>("bootstrapSpin")->setValue(bootstrap);
        get<QComboBox>("intervalsCombo")->setCurrentIndex(entry(get<QComboBox>("intervalsCombo"), intervals));
        get<QComboBox>("levelsCombo")->setCurrentIndex(entry(get<QComboBox>("levelsCombo"), levels));
        // The spy has to listen before the click. A signal sent while the click is being handled
        // would otherwise be missed.
        QSignalSpy ended(panel.get(), &KineticsPanel::fit_finished);
        QTest::mouseClick(get<QPushButton>("fitButton"), Qt::LeftButton);
        // Three outcomes are told apart. If the signal has already come, wait() would look for
        // another one and run into its time limit, so this returns at once. If no signal came and
        // nothing is running, the settings were refused. Otherwise the fit is under way and its
        // end is awaited.
        if (ended.count() > 0) return true;
        if (!panel->running()) return false;  // refused
        return ended.wait(120000);
    }
};

// Traces of a Markov chain with these rates (s^-1) between states shown at these FRET levels, one
// frame every dt s with Gaussian noise, from a fixed seed: a known answer for the real analysis.
std::shared_ptr<const std::vector<kinetics::Trace>> simulated_traces(int count, int frames, double dt,
                                                                     const std::vector<double>& levels,
                                                                     const std::vector<std::vector<double>>& rates,
                                                                     unsigned seed) {
    // A fixed seed makes the traces the same on every run with one standard library. The engine's
    // sequence is laid down by the C++ standard but the distributions are not, so another library
    // may give other traces, and checks on them need to leave room for that.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.05);
    const int n = int(levels.size());
    auto traces = std::make_shared<std::vector<kinetics::Trace>>();
    for (int k = 0; k < count; ++k) {
        kinetics::Trace t;
        t.id = "sim" + std::to_string(k) + ".dat";
        // The starting state is drawn evenly from the n states. The remainder keeps the index in
        // range should a draw round up to 1.0.
        int state = int(uniform(random) * n) % n;
        // Each frame records the level of the state it starts in, and the jump drawn afterwards
        // takes effect from the next frame. Every frame therefore shows one state plus noise,
        // never a mixture of two.
        for (int f = 0; f < frames; ++f) {
            t.fret.push_back(levels[std::size_t(state)] + noise(random));
            // One jump at most per frame, with probability k dt to each other state.
            double u = uniform(random);
            // One draw is shared out among the other states by subtracting their jump
            // probabilities in turn. With rates 0.5 and 0.7 out of state 1 and dt 0.1, u below
            // 0.05 goes to state 0, u from 0.05 up to 0.12 goes to state 2, and anything larger
            // stays. The probabilities out of a state must sum to less than 1, so rates and dt
            // have to be small together.
            for (int j = 0; j < n; ++j) {
                if (j == state) continue;
                u -= rates[std::size_t(state)][std::size_t(j)] * dt;
                if (u < 0.0) {
                    state = j;
                    break;
                }
            }
        }
        traces->push_back(std::move(t));
    }
    return traces;
}


// Traces of photon counts at 1 ms, as a photon-counting setup records them: about 10 photons a
// frame, FRET 0.3 and 0.7 in turn every 50 frames (whole: false adds a fraction to every count, as a
// camera's values have). Every frame kept.
HeldTraces photon_traces(int count, int frames, bool whole) {
    HeldTraces held;
    // One generator serves all the traces in turn, so they differ from each other but come out the
    // same for each call with the same count and frames.
    std::mt19937 random(7);
    for (int k = 0; k < count; ++k) {
        auto h = std::make_shared<HeldTrace>();
        h->trace.id = QDir::tempPath().toStdString() + "/photons" + std::to_string(k) + ".dat";
        h->file = h->trace.id;
        for (int f = 0; f < frames; ++f) {
            // Integer division gives the block number: frames 0 to 49 are block 0 with 0.3, frames
            // 50 to 99 are block 1 with 0.7, and so on.
            const double e = (f / 50) % 2 == 0 ? 0.3 : 0.7;
            const int total = std::poisson_distribution<int>(10.0)(random);
            // Each photon of the total is an acceptor photon with probability e, so acceptor and
            // donor add up to the total and the spread of the ratio is that of real counting: wide
            // when few photons arrive.
            const int acceptor = std::binomial_distribution<int>(total, e)(random);
            // The fraction is added after the random draws and uses none itself. The traces with
            // and without it thus have the same photons and differ only in whether the intensities
            // are whole numbers.
            const double fraction = whole ? 0.0 : 0.25;
            h->intensities.donor.push_back(total - acceptor + fraction);
            h->intensities.acceptor.push_back(acceptor + fraction);
            // Taken from the whole counts, so the FRET values do not depend on the fraction. A
            // mean of 10 photons makes an empty frame rare but possible, and it gets 0 rather than
            // a division by zero.
            h->trace.fret.push_back(total > 0 ? double(acceptor) / total : 0.0);
        }
        // The 1 ms sits here as the file's own frame time, which is why a test can leave the frame
        // time field empty and still expect a dt of 0.001.
        h->frame_time = {h->trace.id, 0.001, true, "time: rising by 0.001, taken as seconds", 0.0};
        curation::SelectionRow row;
        row.id = h->trace.id;
        // The last frame is counted in, so 300 frames end at 299.
        row.last = frames - 1;
        held.rows.push_back(row);
        // The row was filled from h before this move empties it. Rows and traces are appended
        // together, so one index means the same trace in both lists.
        held.traces.push_back(std::move(h));
    }
    held.method = "none (every frame)";
    return held;
}

// The main window with its kinetics panel, on trace files in a folder of their own; the panel's
// analysis is recorded (and faked) unless the real one is asked for.
struct WindowHarness {
    QString folder;
    // Each load() adds one answer, the list of files that the next file dialog is to return.
    dialog_platform::ScriptedFilePicker picker;
    RecordingMessageSink box;
    Captured captured;
    QStringList questions;  // asked of the user, answered with answer
    // Read when a question comes up, not when the window is built, so one test can answer no to a
    // click and yes to the next.
    bool answer = true;
    QString folder_for_save;
    // Declared last so that it is destroyed first: its options hold pointers to the picker and the
    // message sink above, and functions that read this harness.
    std::unique_ptr<SorvanGuiWindow> window;

    // Makes the folder first, since trace files and the settings file go into it. Giving each test
    // a folder of its own also keeps selections, reports and remembered settings from passing from
    // one window test to another.
    explicit WindowHarness(const QString& where, bool real_analysis = false) : folder(where) {
        QDir().mkpath(folder);
        SorvanGuiOptions options;
        options.file_picker = &picker;
        options.message_box = &box;
        options.kinetics.message_box = &box;
        options.settings_file = folder + "/window.ini";
        options.confirm = [this](QWidget*, const QString& q) {
            questions << q;
            return answer;
        };
        options.kinetics.choose_folder = [this](QWidget*, const QString&) { return folder_for_save; };
        // Left unset, the analysis function falls back to the real one. The fake records every
        // call and returns the fixed two-state result, which is enough for tests that only ask
        // what reached the analysis.
        if (!real_analysis)
            options.kinetics.analyse = [this](const std::vector<kinetics::Trace>& traces, const kinetics::AnalysisOptions& o,
                                              const kinetics::AnalysisHooks&) {
                std::lock_guard lock(captured.mutex);
                captured.options.push_back(o);
                captured.traces.push_back(traces);
                return two_state_analysis(traces, o);
            };
        window = std::make_unique<SorvanGuiWindow>(options);
    }
    // "Load and Analyze Data" on these files; false when no batch ran.
    bool load(const QStringList& files) {
        // The answer has to be queued before the click, because the click itself opens the file
        // dialog and takes it. The result is then worked out as in PanelHarness::fit: already
        // ended, never started, or still to be awaited.
        picker.answers.push_back(files);
        QSignalSpy ended(window.get(), &SorvanGuiWindow::batch_finished);
        QTest::mouseClick(window->findChild<QPushButton*>("loadAnalyzeButton"), Qt::LeftButton);
        if (ended.count() > 0) return true;
        if (!window->batch_running()) return false;
        return ended.wait(300000);
    }
    KineticsPanel* panel() const { return window->kinetics_panel(); }
    void open_panel() { QTest::mouseClick(window->findChild<QPushButton*>("kineticsButton"), Qt::LeftButton); }
    // Fit in the panel with two states and no intervals; false when no fit ran.
    bool fit_in_panel(const QString& frame_time) {
        // An empty string leaves the field as it is, unlike in PanelHarness::fit. Tests use this
        // to fit with the frame time that the window took from the files.
        if (!frame_time.isEmpty()) panel()->findChild<QLineEdit*>("frameTimeEdit")->setText(frame_time);
        // In this combo the index equals the number of states, with 0 for choosing by BIC, so 2
        // means two states. Asking for 0 resamples next keeps the real analysis quick.
        panel()->findChild<QComboBox*>("statesCombo")->setCurrentIndex(2);
        panel()->findChild<QSpinBox*>("bootstrapSpin")->setValue(0);
        QSignalSpy fitted(panel(), &KineticsPanel::fit_finished);
        QTest::mouseClick(panel()->findChild<QPushButton*>("fitButton"), Qt::LeftButton);
        if (fitted.count() > 0) return true;
        if (!panel()->running()) return false;
        return fitted.wait(300000);
    }
    bool open_panel_and_fit(const QString& frame_time) {
        open_panel();
        return fit_in_panel(frame_time);
    }
};

}  // namespace

// Qt Test runs each private slot as a test, in the order they are written, and a slot ending in
// _data fills the table of cases for the slot of the same name without it. A new object does not
// come between tests: dir_ and the remembered settings are shared by all of them, so each test
// that writes files takes its own names or subfolder. The folder is removed with the object.
class KineticsPanelTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_{QDir::tempPath() + "/sorvan_kinetics_panel_XXXXXX"};

private slots:
    // Qt Test calls this once, before the first test.
    void initTestCase() {
        // Remembered settings go to a scratch folder, never to the user's.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        // Has to run before any panel exists, because QSettings::setPath has no effect on settings
        // objects that are already there.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path() + "/settings");
        // A QSettings made without arguments takes its file name from these two names, so they
        // give the panels of this run one common place to remember things in.
        QCoreApplication::setOrganizationName(QStringLiteral("sorvan-test"));
        QCoreApplication::setApplicationName(QStringLiteral("kinetics-panel-test"));
    }

    // The first number is the combo index and the second the state count that must reach the
    // analysis. A count of 0 asks it to choose by BIC.
    void settings_reach_the_analysis_and_the_tables_show_it_data() {
        QTest::addColumn<int>("states_index");
        QTest::addColumn<int>("states");
        QTest::newRow("choose by BIC") << 0 << 0;
        QTest::newRow("two states") << 2 << 2;
    }
    // Follows one fit from the controls to the tables. The expected cells are the numbers of
    // two_state_analysis, printed with up to four significant digits, so 1.0 reads as 1.
    void settings_reach_the_analysis_and_the_tables_show_it() {
        QFETCH(int, states_index);
        QFETCH(int, states);
        PanelHarness h;
        const auto traces = some_traces();
        h.panel->set_traces(traces);
        QVERIFY(h.fit("0.1", states_index, 50));

        // Exactly one call: the intervals come from a second function and must not cause the model
        // to be fitted again.
        QCOMPARE(h.captured.options.size(), std::size_t(1));
        const kinetics::AnalysisOptions& o = h.captured.options[0];
        QCOMPARE(o.fit.dt, 0.1);
        QCOMPARE(o.states, states);
        QCOMPARE(o.max_states, 4);
        QCOMPARE(o.bootstrap, 0);  // the model first; its intervals after
        // The 50 typed into the panel goes to the bootstrap function instead of the analysis,
        // whose own count was 0 just above.
        QCOMPARE(h.captured.resamples, std::vector<int>{50});
        QVERIFY(o.jobs >= 1);
        QCOMPARE(h.captured.traces[0].size(), traces->size());
        QCOMPARE(h.captured.traces[0][1].id, (*traces)[1].id);

        QCOMPARE(h.table("rateTable")->rowCount(), 2);
        // Rows are ordered by the state left and then the state entered. The columns are the
        // direction, the rate, its lower and upper bound, and the expected number of transitions.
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
        // The fourth value of the second row in two_state_analysis, here in column 3 with two
        // decimals.
        QCOMPARE(h.cell("stateCountTable", 1, 3), QString("-2430.00"));
        // Column 6 carries the mark. Row 0, for one state, must stay without it, since the fake
        // chose two states.
        QVERIFY(h.cell("stateCountTable", 0, 6).isEmpty());
        QVERIFY(!h.cell("stateCountTable", 1, 6).isEmpty());  // the chosen row is marked
        QVERIFY(!h.get<QLabel>("figureLabel")->pixmap().isNull());
        QVERIFY(h.get<QPushButton>("saveButton")->isEnabled());
        QVERIFY(h.get<QLabel>("statusLabel")->text().contains("50 of 50 bootstrap resamples"));
        QVERIFY(h.get<QLabel>("rateHeading")->text().contains("from the bootstrap over molecules"));
        QVERIFY(h.get<QTableWidget>("schemeTable")->isHidden());  // no search
        QVERIFY(h.box.messages.empty());
    }

    // These traces come without file times. That is why an empty field is refused here, while it
    // is accepted when the files give a frame time that can stand in for it.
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
        // A refusal happens while the click is handled, so the state can be checked at once
        // without waiting for a signal.
        QVERIFY(!h.panel->running());
        QVERIFY(h.captured.options.empty());
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY(h.box.messages[0].text.startsWith("Frame time:"));
        // The message must name the control at fault as well as the text. The cast gives both
        // sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(h.box.messages[0].control.data(), static_cast<QWidget*>(h.get<QLineEdit>("frameTimeEdit")));
    }

    // Three panels in a row, each built after the one before is gone: the first stores unusual
    // choices, the second must come up with them and replaces them, and the third must come up
    // with the replacements.
    void the_settings_are_remembered() {
        {
            PanelHarness h;
            h.panel->set_traces(some_traces());
            QVERIFY(h.fit("0.035", 3, 200, "Sandwich", "2"));
        }
        PanelHarness later;
        QCOMPARE(later.get<QLineEdit>("frameTimeEdit")->text(), QString("0.035"));
        // The data of an entry is the number of levels, with 0 for None, so this check does not
        // depend on the wording of the entry.
        QCOMPARE(later.get<QComboBox>("levelsCombo")->currentData().toInt(), 2);
        QVERIFY(later.get<QComboBox>("intervalsCombo")->currentText().startsWith("Sandwich"));
        QVERIFY(!later.get<QSpinBox>("bootstrapSpin")->isEnabled());  // the count does not apply
        later.panel->set_traces(some_traces());
        // Going back to Auto and None shows that a remembered choice can be undone. A panel that
        // only stored settings differing from the defaults would still come up with Sandwich and
        // 2.
        QVERIFY(later.fit("0.035", 3, 200, "Auto", "None"));
        // Ends the second panel before the third one reads the settings, so whatever it stores on
        // the way out is already there.
        later.panel.reset();
        PanelHarness third;
        QCOMPARE(third.get<QComboBox>("levelsCombo")->currentData().toInt(), 0);
        QVERIFY(third.get<QComboBox>("intervalsCombo")->currentText().startsWith("Auto"));
    }

    // The model is on show as soon as it is fitted, with "computing" in place of the intervals;
    // they fill in when the bootstrap ends, and Save waits for them.
    void the_model_is_shown_before_its_intervals() {
        // The bootstrap below runs until this turns true, which holds the panel between model and
        // intervals for as long as the test wants to look at it. It is declared before the harness
        // so that it outlives the function that reads it.
        std::atomic<bool> release{false};
        PanelHarness h({}, [&](const std::vector<kinetics::Trace>& fitted, const kinetics::Analysis& a, int resamples,
                               const kinetics::AnalysisHooks& hooks) {
            // The count rises to resamples - 1 and stays there, for example at 199 of 200, so the
            // progress never claims to be complete while the loop is still held.
            for (int r = 0; !release.load(); r = std::min(r + 1, resamples - 1)) {
                // The second way out of the loop. A failed check returns from the test with
                // release still false, and without this the loop would then have no end.
                if (hooks.cancel->load()) throw kinetics::Cancelled();
                if (hooks.progress) hooks.progress("bootstrap", r, resamples);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            kinetics::AnalysisOptions o = a.options;
            o.bootstrap = resamples;
            return two_state_analysis(fitted, o).bootstrap;
        });
        h.panel->set_traces(some_traces());
        h.get<QLineEdit>("frameTimeEdit")->setText("0.1");
        h.get<QComboBox>("intervalsCombo")->setCurrentIndex(entry(h.get<QComboBox>("intervalsCombo"), "Bootstrap"));
        QSignalSpy shown(h.panel.get(), &KineticsPanel::model_shown);
        QSignalSpy ended(h.panel.get(), &KineticsPanel::fit_finished);
        QTest::mouseClick(h.get<QPushButton>("fitButton"), Qt::LeftButton);
        // Waits for the model alone. From here until release is set, the panel must be usable to
        // look at but still count as running.
        QVERIFY(shown.wait(10000));
        QVERIFY(h.panel->running());
        QCOMPARE(h.table("rateTable")->rowCount(), 2);
        QCOMPARE(h.cell("rateTable", 0, 1), QString("1"));
        // A dash, not an empty cell and not a number from the fake analysis, whose limits are
        // already filled in at this point.
        QCOMPARE(h.cell("rateTable", 0, 2), QString("–"));
        QCOMPARE(h.cell("levelTable", 1, 1), QString("0.75"));
        QVERIFY(!h.get<QLabel>("figureLabel")->pixmap().isNull());
        QVERIFY2(h.get<QLabel>("rateHeading")->text().contains("computing the 95 % intervals from the bootstrap"),
                 qPrintable(h.get<QLabel>("rateHeading")->text()));
        // Retried instead of checked once, because the status line follows progress reports that
        // reach the panel a little after the model does.
        QTRY_VERIFY2(h.get<QLabel>("statusLabel")->text().contains("Computing the 95 % intervals"),
                     qPrintable(h.get<QLabel>("statusLabel")->text()));
        QVERIFY(!h.get<QPushButton>("saveButton")->isEnabled());
        QVERIFY(!h.get<QPushButton>("fitButton")->isEnabled());
        QVERIFY(ended.isEmpty());

        release = true;
        QVERIFY(ended.wait(10000));
        // Filling in the intervals must not announce the model a second time.
        QCOMPARE(shown.count(), 1);
        QCOMPARE(h.cell("rateTable", 0, 2), QString("0.8"));
        // Row 2 of the level table is the width, after the two levels, and column 3 is the upper
        // bound. It shows that the interval of sigma is filled in as well as those of the rates.
        QCOMPARE(h.cell("levelTable", 2, 3), QString("0.062"));
        QVERIFY(h.get<QLabel>("rateHeading")->text().contains("95 % intervals from the bootstrap over molecules"));
        QVERIFY(h.get<QPushButton>("saveButton")->isEnabled());
    }

    // Auto takes the bootstrap while resamples x frames is small, the sandwich past that; a method
    // chosen by name is used; 0 resamples ask for none unless the sandwich is chosen. The heading
    // says which gave the intervals. (some_traces: 303 frames.)
    void the_intervals_come_from_the_method_the_command_would_take_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("resamples");
        QTest::addColumn<QString>("method");  // what computed them: bootstrap, sandwich, none
        QTest::addColumn<QString>("low");     // shown lower bound of 1 -> 2
        // Auto weighs resamples times frames: 200 x 303 = 60,600 here, against 40,000 x 303 =
        // 12,120,000 in the next row. The switch lies somewhere between the two; its exact place
        // is not tested here.
        QTest::newRow("auto, cheap") << "Auto" << 200 << "bootstrap" << "0.8";
        QTest::newRow("auto, too many resamples x frames") << "Auto" << 40000 << "sandwich" << "0.7";
        QTest::newRow("auto, no resamples") << "Auto" << 0 << "none" << "–";
        QTest::newRow("sandwich by name") << "Sandwich" << 0 << "sandwich" << "0.7";
        // The same 40,000 resamples that made Auto change over. A method chosen by name must be
        // kept whatever it costs.
        QTest::newRow("bootstrap by name") << "Bootstrap" << 40000 << "bootstrap" << "0.8";
        QTest::newRow("bootstrap, no resamples") << "Bootstrap" << 0 << "none" << "–";
    }
    void the_intervals_come_from_the_method_the_command_would_take() {
        QFETCH(QString, choice);
        QFETCH(int, resamples);
        QFETCH(QString, method);
        QFETCH(QString, low);
        PanelHarness h;
        h.panel->set_traces(some_traces());
        QVERIFY(h.fit("0.1", 2, resamples, choice));
        // The comparison becomes 1 or 0, so this demands one bootstrap call when that method is
        // expected and none otherwise. The sandwich is counted the same way, which rules out a
        // panel that computes both and shows one.
        QCOMPARE(h.captured.resamples.size(), std::size_t(method == "bootstrap"));
        QCOMPARE(h.captured.sandwiches, int(method == "sandwich"));
        QCOMPARE(h.cell("rateTable", 0, 2), low);
        QCOMPARE(h.panel->analysis()->interval_method, method == "bootstrap"  ? kinetics::IntervalMethod::Bootstrap
                                                       : method == "sandwich" ? kinetics::IntervalMethod::Sandwich
                                                                              : kinetics::IntervalMethod::None);
        const QString heading = h.get<QLabel>("rateHeading")->text();
        // The 3 is the number of traces handed to the sandwich function, which the fake returns as
        // its number of molecules.
        const QString expected = method == "bootstrap"  ? "from the bootstrap over molecules"
                                 : method == "sandwich" ? "from the sandwich covariance over 3 molecules"
                                                        : "no 95 % intervals";
        QVERIFY2(heading.contains(expected), qPrintable(heading));
    }

    // Intervals the sandwich could not give for some values are missing, and its note says why.
    void the_sandwich_note_is_shown() {
        // The harness serves here for its message sink and its helpers only. Its panel is replaced
        // below by one whose sandwich leaves a value out.
        PanelHarness h;
        KineticsPanelOptions options;
        options.analyse = [](const std::vector<kinetics::Trace>& traces, const kinetics::AnalysisOptions& o,
                             const kinetics::AnalysisHooks&) { return two_state_analysis(traces, o); };
        options.sandwich = [](const std::vector<kinetics::Trace>& fitted, const kinetics::Analysis&,
                              const kinetics::AnalysisHooks&) {
            kinetics::SandwichResult s = two_state_sandwich(int(fitted.size()));
            // Both bounds of 2 -> 1 go missing while 1 -> 2 keeps its own. The table must then
            // show a dash in one row and a number in the other, instead of dropping all the
            // intervals.
            s.rate_low(1, 0) = s.rate_high(1, 0) = NAN;
            s.note = "rate 2->1 held at a bound of the fit: no interval";
            return s;
        };
        options.message_box = &h.box;
        h.panel = std::make_unique<KineticsPanel>(options);
        h.panel->set_traces(some_traces());
        // Sandwich is chosen by name with 0 resamples, so the bootstrap, which has no fake in
        // these options, is not asked for.
        QVERIFY(h.fit("0.1", 2, 0, "Sandwich"));
        QCOMPARE(h.cell("rateTable", 0, 2), QString("0.7"));
        QCOMPARE(h.cell("rateTable", 1, 2), QString("–"));
        const QString heading = h.get<QLabel>("rateHeading")->text();
        QVERIFY2(heading.contains("sandwich covariance") && heading.contains("rate 2->1 held at a bound"), qPrintable(heading));
    }

    // The panel fits first and adds the intervals after; the intervals are those the command's one
    // call of the analysis gives for the same traces (one with unobserved frames) and options. With
    // three levels of which two never meet, the rates between those two sit at about zero: their
    // intervals come from the profile likelihood in both, and the panel says so.
    void the_panel_and_the_command_give_the_same_intervals_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("unseen_pair");
        QTest::newRow("bootstrap") << "Bootstrap" << false;
        QTest::newRow("sandwich") << "Sandwich" << false;
        QTest::newRow("bootstrap, a pair never seen") << "Bootstrap" << true;
        QTest::newRow("sandwich, a pair never seen") << "Sandwich" << true;
    }
    // Runs the real analysis twice on the same traces, once through the panel in two steps and
    // once in a single call, and compares every bound. The panel is built directly and not through
    // the harness, which would put its fakes in place.
    void the_panel_and_the_command_give_the_same_intervals() {
        QFETCH(QString, choice);
        QFETCH(bool, unseen_pair);
        const int states = unseen_pair ? 3 : 2;
        // Levels 0.2 <-> 0.8 <-> 0.5: the fit numbers them 0.2, 0.5, 0.8, and 1 <-> 2 never happens.
        auto simulated = unseen_pair ? simulated_traces(20, 300, 0.1, {0.2, 0.8, 0.5},
                                                        {{0.0, 0.6, 0.0}, {0.5, 0.0, 0.7}, {0.0, 0.9, 0.0}}, 7)
                                     : simulated_traces(8, 200, 0.1, {0.3, 0.7}, {{0.0, 0.6}, {0.9, 0.0}}, 7);
        // A blink in one trace: frames that tell nothing, whose values are not even numbers.
        auto blinking = std::make_shared<std::vector<kinetics::Trace>>(*simulated);
        // Changes the copy made above, since the simulated traces are read-only. The third trace
        // is the one that blinks.
        kinetics::Trace& t = (*blinking)[2];
        // One flag per frame, all 0 at first, so the flags have the same length as the FRET
        // values; frames 50 to 59 are then set to 1.
        t.unobserved.assign(t.fret.size(), 0);
        for (int f = 50; f < 60; ++f) {
            t.unobserved[std::size_t(f)] = 1;
            // A NAN spreads through any sum it enters. If the flags were ignored anywhere on the
            // way, the bounds would stop being finite and the checks below would fail.
            t.fret[std::size_t(f)] = NAN;
        }
        const std::shared_ptr<const std::vector<kinetics::Trace>> traces = blinking;
        RecordingMessageSink box;
        KineticsPanelOptions panel_options;  // the real analysis and intervals
        panel_options.message_box = &box;
        panel_options.jobs = 2;
        KineticsPanel panel(panel_options);
        panel.set_traces(traces);
        panel.findChild<QLineEdit*>("frameTimeEdit")->setText("0.1");
        panel.findChild<QComboBox*>("statesCombo")->setCurrentIndex(states);
        // Set to None explicitly, because a number of levels remembered from an earlier test would
        // turn this fit into a scheme search.
        panel.findChild<QComboBox*>("levelsCombo")->setCurrentIndex(0);
        auto* intervals = panel.findChild<QComboBox*>("intervalsCombo");
        intervals->setCurrentIndex(entry(intervals, choice));
        panel.findChild<QSpinBox*>("bootstrapSpin")->setValue(6);
        QSignalSpy ended(&panel, &KineticsPanel::fit_finished);
        panel.fit();
        QVERIFY(ended.wait(120000));
        QVERIFY2(panel.analysis(), qPrintable(panel.findChild<QLabel*>("statusLabel")->text()));
        const kinetics::Analysis& shown = *panel.analysis();

        kinetics::AnalysisOptions options;
        options.fit.dt = 0.1;
        options.states = states;
        options.bootstrap = 6;
        options.intervals = choice == "Sandwich" ? kinetics::IntervalChoice::Sandwich : kinetics::IntervalChoice::Bootstrap;
        options.jobs = 1;  // the result does not depend on it
        // Takes the same trace objects as the panel did. The number of jobs is different on
        // purpose, 1 against 2, so the comparison also covers how the work is divided.
        const kinetics::Analysis command = kinetics::analyse(*traces, options);

        QCOMPARE(shown.interval_method, command.interval_method);
        QVERIFY(shown.interval_method != kinetics::IntervalMethod::None);
        const bool sandwich = command.interval_method == kinetics::IntervalMethod::Sandwich;
        QCOMPARE(shown.bootstrap.completed, command.bootstrap.completed);
        QCOMPARE(shown.sandwich.computed, command.sandwich.computed);
        // Only the method that ran has its matrices filled, so the two sides are picked by it
        // before any element is read.
        const Eigen::MatrixXd& low = sandwich ? shown.sandwich.rate_low : shown.bootstrap.rate_low;
        const Eigen::MatrixXd& high = sandwich ? shown.sandwich.rate_high : shown.bootstrap.rate_high;
        const Eigen::MatrixXd& command_low = sandwich ? command.sandwich.rate_low : command.bootstrap.rate_low;
        const Eigen::MatrixXd& command_high = sandwich ? command.sandwich.rate_high : command.bootstrap.rate_high;
        auto* table = panel.findChild<QTableWidget*>("rateTable");
        // Counts the table's rows alongside the two loops. It moves on only for i != j, so three
        // states give the order 1->2, 1->3, 2->1, 2->3, 3->1, 3->2.
        int row = 0;
        for (int i = 0; i < states; ++i)
            for (int j = 0; j < states; ++j) {
                if (i == j) continue;
                QVERIFY(std::isfinite(low(i, j)) && std::isfinite(high(i, j)));
                // The tolerance is relative to the command's value. Where the command's lower
                // bound is 0, it becomes 0 as well, and the panel has to give exactly 0 too.
                QVERIFY2(std::abs(low(i, j) - command_low(i, j)) <= 1e-9 * command_low(i, j) &&
                             std::abs(high(i, j) - command_high(i, j)) <= 1e-9 * command_high(i, j),
                         qPrintable(QString("%1->%2: panel %3..%4, command %5..%6")
                                        .arg(i + 1).arg(j + 1).arg(low(i, j)).arg(high(i, j))
                                        .arg(command_low(i, j)).arg(command_high(i, j))));
                // The indices add up to 1 only for 0 -> 1 and 1 -> 0. After the fit has sorted the
                // levels these are 0.2 and 0.5, which in the simulation are joined only by way of
                // 0.8.
                const bool never_seen = unseen_pair && i + j == 1;
                QCOMPARE(kinetics::profiled_rate(shown.fit, shown.options.fit, i, j), never_seen);
                // A lower bound of exactly 0 must appear for the never-seen pair and for no other
                // rate, so this fails in both directions.
                QCOMPARE(low(i, j) == 0.0, never_seen);
                QCOMPARE(table->item(row, 2)->text(), QString::number(command_low(i, j), 'g', 4));
                QCOMPARE(table->item(row, 2)->toolTip().contains("profile likelihood"), never_seen);
                ++row;
            }
        const QString heading = panel.findChild<QLabel*>("rateHeading")->text();
        QCOMPARE(heading.contains("profile likelihood"), unseen_pair);
        // The never-seen rates sit at the floor of the fit, outside the sandwich's covariance; the
        // heading must not say they have no interval.
        QVERIFY2(!heading.contains("no interval"), qPrintable(heading));
        if (unseen_pair) {
            panel.resize(1000, 1100);
            save_screenshot(panel, "kinetics_panel_profile_" + choice.toLower() + ".png");
        }
    }

    // The ranked schemes of a search fill their table: levels, connections, numbers, the scheme on
    // show, and the schemes the data cannot tell apart.
    void a_search_fills_the_scheme_table() {
        // The function names h inside h's own initialiser. It only holds a reference, and reads it
        // when the fit runs, by which time the harness is complete.
        PanelHarness h([&](const std::vector<kinetics::Trace>& traces, const kinetics::AnalysisOptions& o,
                           const kinetics::AnalysisHooks&) {
            {
                std::lock_guard lock(h.captured.mutex);
                h.captured.options.push_back(o);
            }
            kinetics::Analysis a = two_state_analysis(traces, o);
            a.chosen_states = 3;
            // One level per state, with the map beside it: states 1 and 2 share the level 0.3, and
            // state 3 has 0.7. This is why the level table must later write the second state as 2
            // (level 1).
            a.fit.model.levels = {0.3, 0.3, 0.7};
            a.fit.model.level_of = {0, 0, 1};
            a.fit.model.rates.resize(3, 3);
            // The chain 1 - 2 - 3: each row sums to zero, and the rates between states 1 and 3 are
            // 0 both ways. The forbidden list below names the same two jumps, so model and options
            // agree.
            a.fit.model.rates << -0.5, 0.5, 0.0, 0.4, -0.7, 0.3, 0.0, 0.2, -0.2;
            a.fit.expected_transitions = Eigen::MatrixXd::Constant(3, 3, 5.0);
            a.options.fit.level_of = {0, 0, 1};
            a.options.fit.forbidden = {{0, 2}, {2, 0}};
            // The values become the cells checked below, with states and levels numbered from 0
            // here and from 1 on screen: the level map 0,0,1 reads 1,1,2, and the connections 0-1
            // and 1-2 read 1-2, 2-3.
            kinetics::SchemeRow best{1, 3, {0, 0, 1}, {{0, 1}, {1, 2}}, {}, -100.0, 8, 250.0, 0.0, true};
            kinetics::SchemeRow twin{2, 3, {0, 0, 1}, {{0, 1}, {0, 2}}, {}, -100.0, 8, 250.0, 0.0, true};
            // Refers to a rank, which starts at 1, and not to an index. The twin has the same 250
            // as the best scheme but other connections, so nothing but this link tells the user
            // that the two cannot be separated.
            twin.equivalent_to = 1;
            twin.equivalent_to_top = true;
            // Its 310 lies 60 above the best scheme's 250, which is the 60.0 given after it. The
            // final false is what column 8 shows as no.
            kinetics::SchemeRow worse{3, 2, {0, 1}, {{0, 1}}, {}, -140.0, 5, 310.0, 60.0, false};
            a.schemes.ranked = {best, twin, worse};
            a.schemes.fitted = 9;
            a.schemes.pruned = 4;
            a.schemes.relabellings = 2;
            return a;
        });
        h.panel->set_traces(some_traces());
        // No intervals are asked for: the limits of the fakes are 2 x 2, and this model has 3
        // states.
        QVERIFY(h.fit("0.1", 3, 0, "Auto", "2"));
        QCOMPARE(h.captured.options.size(), std::size_t(1));
        QCOMPARE(h.captured.options[0].levels, 2);
        QCOMPARE(h.captured.options[0].states, 3);

        QVERIFY(!h.get<QTableWidget>("schemeTable")->isHidden());
        QCOMPARE(h.table("schemeTable")->rowCount(), 3);
        const QStringList first = {"1", "3", "1,1,2", "1-2, 2-3", "-100.00", "8", "250.00", "0.00", "yes", "◀", ""};
        for (int c = 0; c < first.size(); ++c) QCOMPARE(h.cell("schemeTable", 0, c), first[c]);
        QCOMPARE(h.cell("schemeTable", 1, 3), QString("1-2, 1-3"));
        QVERIFY(h.cell("schemeTable", 1, 9).isEmpty());  // not the one on show
        QCOMPARE(h.cell("schemeTable", 1, 10), QString("to rank 1: equivalent, the data cannot tell them apart"));
        QCOMPARE(h.cell("schemeTable", 2, 8), QString("no"));
        QVERIFY(h.cell("schemeTable", 2, 10).isEmpty());
        const QString heading = h.get<QLabel>("schemeHeading")->text();
        QVERIFY2(heading.contains("ranked by BIC (the best 3): 9 fitted, 4 left out because a state was cut off"),
                 qPrintable(heading));
        const QString status = h.get<QLabel>("statusLabel")->text();
        QVERIFY2(status.contains("1 other scheme(s) are equivalent to the best-ranked one: the data cannot tell them apart"),
                 qPrintable(status));
        // The rates of the chosen scheme only; states that share a level say so.
        QCOMPARE(h.table("rateTable")->rowCount(), 4);
        QCOMPARE(h.cell("levelTable", 1, 0), QString("2 (level 1)"));
    }

    // What the command refuses as a usage error for levels and states is the panel's message,
    // at the levels control, and nothing runs.
    void levels_the_search_cannot_take_are_refused_data() {
        QTest::addColumn<int>("states_index");
        QTest::addColumn<QString>("levels");
        QTest::addColumn<QString>("told");
        // The state combo's index is again the number of states, so the cases are 2 states with 3
        // levels, and 6 states where a search takes at most 5.
        QTest::newRow("more levels than states") << 2 << "3" << "3 levels are more than the 2 state(s)";
        QTest::newRow("too many states to search") << 6 << "2" << "takes at most 5 states, and 6 are asked for";
    }
    // Both cases must be stopped before the analysis is called, so a user is not left waiting for
    // a fit that can only end in an error.
    void levels_the_search_cannot_take_are_refused() {
        QFETCH(int, states_index);
        QFETCH(QString, levels);
        QFETCH(QString, told);
        PanelHarness h;
        h.panel->set_traces(some_traces());
        h.get<QLineEdit>("frameTimeEdit")->setText("0.1");
        h.get<QComboBox>("statesCombo")->setCurrentIndex(states_index);
        h.get<QComboBox>("levelsCombo")->setCurrentIndex(entry(h.get<QComboBox>("levelsCombo"), levels));
        QTest::mouseClick(h.get<QPushButton>("fitButton"), Qt::LeftButton);
        QVERIFY(!h.panel->running());
        QVERIFY(h.captured.options.empty());
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY2(h.box.messages[0].text.contains(told), qPrintable(h.box.messages[0].text));
        QCOMPARE(h.box.messages[0].control.data(), static_cast<QWidget*>(h.get<QComboBox>("levelsCombo")));
    }

    // A real search of 3 states on 2 levels: the ranked schemes, the level map in the level table
    // and the figure with its row of dwells per level.
    void a_real_search_shows_its_schemes_and_the_dwells_per_level() {
        // States 1 and 2 share the low level; 1 <-> 2 <-> 3.
        const auto traces =
            simulated_traces(12, 300, 0.1, {0.3, 0.3, 0.7}, {{0.0, 0.8, 0.0}, {0.5, 0.0, 0.6}, {0.0, 0.7, 0.0}}, 11);
        // The panel is built without the harness, so the search, the fit and the intervals are the
        // real ones.
        RecordingMessageSink box;
        KineticsPanelOptions options;
        options.message_box = &box;
        options.jobs = 2;
        KineticsPanel panel(options);
        panel.set_traces(traces);
        panel.findChild<QLineEdit*>("frameTimeEdit")->setText("0.1");
        panel.findChild<QComboBox*>("statesCombo")->setCurrentIndex(3);
        panel.findChild<QComboBox*>("levelsCombo")->setCurrentIndex(2);
        auto* intervals = panel.findChild<QComboBox*>("intervalsCombo");
        intervals->setCurrentIndex(entry(intervals, "Sandwich"));
        QSignalSpy ended(&panel, &KineticsPanel::fit_finished);
        panel.fit();
        QVERIFY(ended.wait(300000));
        QVERIFY2(panel.analysis(), qPrintable(panel.findChild<QLabel*>("statusLabel")->text()));
        const kinetics::Analysis& a = *panel.analysis();
        QVERIFY(a.schemes.searched());
        auto* schemes = panel.findChild<QTableWidget*>("schemeTable");
        QCOMPARE(schemes->rowCount(), int(a.schemes.ranked.size()));
        QVERIFY(schemes->rowCount() >= 2);
        int chosen = 0;
        // Each comparison adds 1 or 0, so the sum is the number of marked rows. It must be exactly
        // one, whichever scheme the search settled on.
        for (int r = 0; r < schemes->rowCount(); ++r) chosen += schemes->item(r, 9)->text() == "◀";
        QCOMPARE(chosen, 1);
        QVERIFY(a.fit.model.level_of.size() == 3);
        QVERIFY(panel.findChild<QTableWidget*>("levelTable")->item(0, 0)->text().contains("(level"));
        // The figure grew its row of dwells per level, and is shown at the width of the others.
        const QLabel* figure = panel.findChild<QLabel*>("figureLabel");
        QVERIFY(!figure->pixmap().isNull());
        // Without the extra row the figure is flatter. The ratio is checked instead of a size in
        // pixels, because the size follows the width of the panel and the scale of the screen.
        QVERIFY2(figure->height() > figure->width() * 0.7,
                 qPrintable(QString("%1 x %2").arg(figure->width()).arg(figure->height())));
        panel.resize(1200, 900);
        panel.show();
        // Layout and painting are settled only once the window is on screen, so the pictures wait
        // for that.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        save_screenshot(panel, "kinetics-panel-search.png");
        save_screenshot(*schemes, "kinetics-panel-schemes.png");
        auto* scroll = panel.findChild<QScrollArea*>("panelScroll");
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        save_screenshot(panel, "kinetics-panel-search-end.png");
    }

    // The fake never returns a result: it reports that it has begun, waits for the cancel flag and
    // then throws, as an analysis that notices a cancel does.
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
        // Without this wait the click on Cancel might come before the fake has begun, and the test
        // would no longer show that a running analysis can be stopped.
        QTRY_VERIFY(started.load());
        QTest::mouseClick(h.get<QPushButton>("cancelButton"), Qt::LeftButton);
        QVERIFY(ended.wait(10000));
        QVERIFY(!h.panel->running());
        // With no earlier result to fall back on, nothing is left to show or save. A cancelled fit
        // that follows a finished one keeps that one instead.
        QVERIFY(!h.panel->analysis());
        QCOMPARE(h.table("rateTable")->rowCount(), 0);
        QVERIFY(h.get<QLabel>("statusLabel")->text().startsWith("Cancelled"));
        QVERIFY(h.get<QPushButton>("fitButton")->isEnabled());
        QVERIFY(!h.get<QPushButton>("saveButton")->isEnabled());
        // Cancelling is the user's own wish, so it is told in the status line and not in a message
        // box.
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
        // 0.201 against 0.2 is off by 0.5 %, inside the 1 % allowed, and the typed value is the
        // one used. In the next row 0.1 against 0.2 is off by half and is refused.
        QTest::newRow("within 1 %") << QList<double>{0.2, 0.2, 0.2} << "0.201" << false << 0.201 << "";
        QTest::newRow("disagrees") << QList<double>{0.2, 0.2, 0.2} << "0.1" << false << 0.0 << "0.1 s disagrees with the frame time of the traces' own times, 0.2 s";
        QTest::newRow("forced") << QList<double>{0.2, 0.2, 0.2} << "0.1" << true << 0.1 << "";
        // The first two traces agree and the third does not, so the refusal must name one file
        // from each side: t0.dat and t2.dat.
        QTest::newRow("files disagree") << QList<double>{0.1, 0.1, 0.2} << "keep" << false << 0.0 << "t0.dat has frames of 0.1 s and t2.dat of 0.2 s";
        QTest::newRow("no times, typed") << QList<double>{0, 0, 0} << "0.05" << false << 0.05 << "";
        QTest::newRow("no times, none typed") << QList<double>{0, 0, 0} << "" << false << 0.0 << "the traces carry no times";
    }
    // One path for all the cases: the old value in the field, then the traces, then the user's
    // typing, then Fit. The order counts, since the arrival of the traces may change the field and
    // the typing must come after that.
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
        // One entry per trace, in the order of the traces, so each list in the table has three
        // numbers to match some_traces().
        batch.frame_times.assign(file_times.begin(), file_times.end());
        h.panel->set_traces(some_traces(), batch);
        if (typed != "keep") h.get<QLineEdit>("frameTimeEdit")->setText(typed);
        h.get<QCheckBox>("forceFrameTimeCheck")->setChecked(force);
        QSignalSpy ended(h.panel.get(), &KineticsPanel::fit_finished);
        QTest::mouseClick(h.get<QPushButton>("fitButton"), Qt::LeftButton);
        // 0 is a mark set in the table and never the result of a calculation, so the exact
        // comparison holds.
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
        // The status line must name the time that was really used. QString::arg prints 0.201
        // without trailing zeros, which has to match the panel's own way of writing it.
        QVERIFY2(h.get<QLabel>("statusLabel")->text().contains(QString("Frame time %1 s").arg(used)),
                 qPrintable(h.get<QLabel>("statusLabel")->text()));
    }

    // Cancel during the bootstrap keeps the fitted model and says its intervals are missing.
    void cancel_during_the_bootstrap_keeps_the_fit() {
        // Here the fit itself ends normally with the default fake, and only the bootstrap waits to
        // be cancelled. It is the counterpart of cancel_stops_the_fit_and_shows_nothing.
        std::atomic<bool> bootstrapping{false};
        PanelHarness h({}, [&](const std::vector<kinetics::Trace>&, const kinetics::Analysis&, int,
                               const kinetics::AnalysisHooks& hooks) -> kinetics::BootstrapResult {
            bootstrapping = true;
            while (!hooks.cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            throw kinetics::Cancelled();
        });
        h.panel->set_traces(some_traces());
        h.get<QLineEdit>("frameTimeEdit")->setText("0.1");
        // Chosen by name, so neither a remembered choice nor the size of the work can lead to the
        // sandwich, whose fake would return at once.
        h.get<QComboBox>("intervalsCombo")->setCurrentIndex(entry(h.get<QComboBox>("intervalsCombo"), "Bootstrap"));
        QSignalSpy ended(h.panel.get(), &KineticsPanel::fit_finished);
        QTest::mouseClick(h.get<QPushButton>("fitButton"), Qt::LeftButton);
        QTRY_VERIFY(bootstrapping.load());
        QTRY_COMPARE(h.table("rateTable")->rowCount(), 2);  // the model is on show meanwhile
        QTest::mouseClick(h.get<QPushButton>("cancelButton"), Qt::LeftButton);
        QVERIFY(ended.wait(10000));
        // The finished model survives the cancel: only the intervals are lost, and Save is open
        // again below.
        QVERIFY(h.panel->analysis());
        QCOMPARE(h.table("rateTable")->rowCount(), 2);
        QCOMPARE(h.cell("rateTable", 0, 1), QString("1"));
        QCOMPARE(h.cell("rateTable", 0, 2), QString("–"));  // no interval
        const QString status = h.get<QLabel>("statusLabel")->text();
        QVERIFY2(status.contains("the 95 % intervals are missing"), qPrintable(status));
        QVERIFY(h.get<QLabel>("rateHeading")->text().contains("no 95 % intervals"));
        QVERIFY(h.get<QPushButton>("saveButton")->isEnabled());

        // Saved, it reads as a fit without intervals, not as a bootstrap whose resamples failed.
        const QString out = dir_.path() + "/cancelled-intervals";
        QVERIFY(QDir().mkpath(out));
        h.folder = out;
        QTest::mouseClick(h.get<QPushButton>("saveButton"), Qt::LeftButton);
        QFile text(out + "/kinetics.txt");
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QByteArray report = text.readAll();
        // The line breaks on both sides make sure that each line says none and nothing more. A
        // count such as 0 of 200 would look like a bootstrap that had failed.
        QVERIFY2(report.contains("\nbootstrap    none\n") && report.contains("\nintervals    none\n"), report.constData());
    }

    // Pressing Fit keeps the result on show until the new one arrives; a result of an earlier
    // batch is labelled with its batch once the traces of another arrive.
    void the_shown_result_stays_until_replaced_and_says_its_batch() {
        // The test sets hold to make the next fit wait, and the fake sets holding to say that it
        // is waiting. With hold false, the first fit passes straight through and leaves a result
        // to keep.
        std::atomic<bool> hold{false};
        std::atomic<bool> holding{false};
        PanelHarness h([&](const std::vector<kinetics::Trace>& traces, const kinetics::AnalysisOptions& o,
                           const kinetics::AnalysisHooks& hooks) {
            holding = hold.load();
            while (hold.load() && !hooks.cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Cancelling also ends the waiting loop, so the flag is looked at again here to tell
            // that from an ordinary release.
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
        // Makes sure the second fit is really under way, so that the rows counted next are the
        // earlier result and not one the panel has yet to clear.
        QTRY_VERIFY(holding.load());
        QCOMPARE(h.table("rateTable")->rowCount(), 2);  // still the earlier result
        QTest::mouseClick(h.get<QPushButton>("cancelButton"), Qt::LeftButton);
        QVERIFY(ended.wait(10000));
        // Reset only after the cancelled fit has ended. Released earlier, the fake could have
        // returned a result before the cancel reached it.
        hold = false;
        QCOMPARE(h.table("rateTable")->rowCount(), 2);
        QVERIFY(h.get<QLabel>("statusLabel")->text().contains("still the earlier one"));

        KineticsBatch second;
        second.number = 2;
        // New traces alone must not clear the tables. The result stays, now marked as belonging to
        // batch 1 while the panel holds batch 2.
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
            // With -2500 the row for 3 states beats the -2430 of the row for 2, yet the chosen
            // count stays 2. Only the reason given below explains that choice to the user.
            kinetics::StateCountRow three{3, 1300.0, 10, -2500.0, true};
            three.rate_at_bound = true;
            three.passed_over = "a rate sits at the bound (faster than one jump per frame)";
            a.state_counts.push_back(three);
            return a;
        });
        h.panel->set_traces(some_traces());
        QVERIFY(h.fit("0.1", 0, 0));
        // Row 2 is N = 3, and column 5 marks a rate at the bound. The mark in column 6 must stay
        // with N = 2.
        QCOMPARE(h.cell("stateCountTable", 2, 5), QString("yes"));
        QVERIFY(h.cell("stateCountTable", 1, 5).isEmpty());
        QVERIFY(!h.cell("stateCountTable", 1, 6).isEmpty());  // N = 2 chosen
        const QString status = h.get<QLabel>("statusLabel")->text();
        QVERIFY2(status.contains("passed over for N = 3: a rate sits at the bound"), qPrintable(status));
        // The plain sentence would be untrue here, since N = 3 has the lower value.
        QVERIFY(!status.contains("2 state(s) to 3 traces (303 frames), the lowest BIC."));
    }

    // Numbers are never cut: every column is at least as wide as its widest text.
    void numbers_and_headers_fit_their_columns() {
        // A very small and a fairly large rate, since those make the longest texts in the rate
        // column once they are written with an exponent.
        PanelHarness h([](const std::vector<kinetics::Trace>& traces, const kinetics::AnalysisOptions& o,
                          const kinetics::AnalysisHooks&) {
            kinetics::Analysis a = two_state_analysis(traces, o);
            a.fit.model.rates << -9.3e-6, 9.3e-6, 31325.7, -31325.7;
            return a;
        });
        h.panel->set_traces(some_traces());
        // Narrower than the tables would like, so a panel that squeezed its columns to fit the
        // window would be caught.
        h.panel->resize(700, 600);
        h.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.panel.get()));
        QVERIFY(h.fit("0.1", 2, 5));
        for (const char* name : {"rateTable", "levelTable", "stateCountTable"}) {
            QTableWidget* t = h.table(name);
            const QFontMetrics fm(t->font());
            for (int c = 0; c < t->columnCount(); ++c) {
                // The header may use another font than the cells, so each text is measured with
                // the font it is drawn in.
                const int header = t->horizontalHeader()->fontMetrics().horizontalAdvance(t->horizontalHeaderItem(c)->text());
                QVERIFY2(t->columnWidth(c) >= header, qPrintable(QString("%1 header %2").arg(name).arg(c)));
                for (int r = 0; r < t->rowCount(); ++r)
                    QVERIFY2(t->columnWidth(c) >= fm.horizontalAdvance(t->item(r, c)->text()),
                             qPrintable(QString("%1 %2,%3: %4").arg(name).arg(r).arg(c).arg(t->item(r, c)->text())));
            }
        }
        // The value itself is checked too, so a column cannot pass by showing a shortened number.
        QCOMPARE(h.cell("rateTable", 0, 1), QString("9.3e-06"));
    }

    // Maximised on a 1366 x 768 screen at 150 % (QT_SCALE_FACTOR=1.5) the panel has about 910 x 512
    // logical pixels: it scrolls down there, never sideways, before and after a fit of traces with
    // long names.
    void the_panel_scrolls_down_only_on_a_small_scaled_screen() {
        PanelHarness h;
        // The names are long because a label that does not wrap or shorten its text would push the
        // content wider than the window.
        auto traces = std::make_shared<std::vector<kinetics::Trace>>();
        for (int k = 0; k < 3; ++k)
            traces->push_back({QDir::tempPath().toStdString() + "/2026-12-17_slide3_field12_cy3cy5_molecule_" +
                                   std::to_string(k) +
                                   "_acceptor_direct_excitation_corrected_background_subtracted_leakage_0.07_gamma_1.05.dat",
                               std::vector<double>(100, 0.5)});
        KineticsBatch batch;
        batch.frame_times.assign(traces->size(), 0.1);  // the panel names the file its frame time is from
        h.panel->set_traces(traces, batch);
        h.panel->resize(910, 512);
        h.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.panel.get()));
        auto* scroll = h.get<QScrollArea>("panelScroll");
        // Lets the layout catch up and puts both widths into words, so a failure says by how much
        // the content is too wide.
        const auto sideways = [&] {
            QCoreApplication::processEvents();
            return QString("content needs %1, the panel gives %2")
                .arg(scroll->widget()->minimumSizeHint().width())
                .arg(scroll->viewport()->width());
        };
        QVERIFY2(scroll->horizontalScrollBar()->maximum() == 0, qPrintable(sideways()));
        // The empty field makes the panel use the 0.1 s given with the batch. The fit fills the
        // tables and the figure, which is when the content is at its largest.
        QVERIFY(h.fit("", 2, 5));
        QCoreApplication::processEvents();
        QVERIFY2(scroll->horizontalScrollBar()->maximum() == 0, qPrintable(sideways()));
        // Shows that the content really is taller than the window. Otherwise the absence of
        // sideways scrolling would prove little.
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        save_screenshot(*h.panel, "kinetics-panel-small-screen.png");
        // The wheel over a list not being edited leaves the list as it was (the panel scrolls instead).
        auto* levels = h.get<QComboBox>("levelsCombo");
        const int level = levels->currentIndex();
        // An angle of -120 is one ordinary notch of the wheel towards the user, which by default
        // moves a combo to its next entry. The event is sent straight to the combo, so the
        // pointer's real position does not matter.
        QWheelEvent wheel(QPointF(5, 5), levels->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(levels, &wheel);
        QCOMPARE(levels->currentIndex(), level);
    }

    // The intervals the window adds after a photon-count fit read the photons as the fit did (they
    // once read a batch without the photon table, and the window crashed on 1 ms counts).
    void intervals_of_a_photon_count_fit_read_its_photons() {
        // Calls the interval functions directly, without a panel, on a real fit of photon counts.
        // Both take the traces and the finished analysis, so each has to find the photons in those
        // traces again.
        const HeldTraces held = photon_traces(6, 400, true);
        std::vector<kinetics::Trace> traces;
        for (const auto& h : held.traces) {
            kinetics::Trace t = h->trace;
            for (std::size_t f = 0; f < t.fret.size(); ++f) {
                // The counts were made as whole numbers, so the conversion loses nothing. The
                // total comes from both channels, because each photon entry is the acceptor count
                // followed by the total.
                const int acceptor = int(h->intensities.acceptor[f]), total = acceptor + int(h->intensities.donor[f]);
                t.photons.push_back({acceptor, total});
            }
            traces.push_back(std::move(t));
        }
        kinetics::AnalysisOptions options;
        options.fit.dt = 0.001;
        options.fit.emission = kinetics::Emission::Counts;
        options.states = 2;
        options.bootstrap = 0;
        const kinetics::Analysis a = kinetics::analyse(traces, options, {});
        const kinetics::SandwichResult sandwich = sandwich_of(traces, a, {});
        QVERIFY2(sandwich.computed, sandwich.note.c_str());
        // Both directions are checked, as an interval may fail for one rate alone. Each must hold
        // the fitted rate strictly between its ends.
        for (auto [i, j] : {std::pair{0, 1}, std::pair{1, 0}}) {
            const double rate = a.fit.model.rates(i, j);
            QVERIFY2(sandwich.rate_low(i, j) < rate && rate < sandwich.rate_high(i, j),
                     qPrintable(QString("k%1%2 %3 outside [%4, %5]").arg(i + 1).arg(j + 1).arg(rate)
                                    .arg(sandwich.rate_low(i, j)).arg(sandwich.rate_high(i, j))));
        }
        // With only 4 resamples on 6 traces, the point is that some resample gets through, not how
        // good the limits are.
        QVERIFY(bootstrap_of(traces, a, 4, {}).completed > 0);
    }

    // An exception from the analysis must reach the user as its own text. It crosses from the
    // running fit to the panel, which has to turn it into a message and become usable again.
    void an_analysis_that_refuses_is_told_in_its_words() {
        PanelHarness h([](const std::vector<kinetics::Trace>&, const kinetics::AnalysisOptions&,
                          const kinetics::AnalysisHooks&) -> kinetics::Analysis {
            throw std::invalid_argument("the traces hold too few frames for 4 states");
        });
        h.panel->set_traces(some_traces());
        // True means here that the fit came to an end, not that it succeeded: fit_finished is sent
        // for a failure too.
        QVERIFY(h.fit("0.1"));
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY(h.box.messages[0].text.contains("the traces hold too few frames for 4 states"));
        QCOMPARE(h.table("rateTable")->rowCount(), 0);
        QVERIFY(h.get<QPushButton>("fitButton")->isEnabled());
    }

    // Three clicks on Save after a single fit: a cancelled dialog, a good folder and a folder that
    // does not exist. The result has to stay available through all of them.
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
        // The two earlier clicks left no message, so the single one here belongs to the missing
        // folder. It also shows that Save does not create the folder.
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY(h.box.messages[0].text.startsWith("The reports were not saved"));
    }

    // The main window hands every fitted trace of its last batch to the panel; the real analysis
    // fits them and the table shows rates near those of the traces.
    void the_window_hands_its_batch_to_the_panel_and_the_table_fills() {
        // The longest path in this suite: files on disk, the window's own batch, curation, the
        // panel and the real fit. Each trace has 400 frames and its own seed.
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
        // Every question is answered with no, which matters at the end, when the window asks
        // before it closes.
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
        // The ids are the file paths in the order they were loaded. One from the middle is
        // checked, so a reordered list would show.
        QCOMPARE(panel->analysis()->trace_ids[3], files[3].toStdString());
        auto* rates = panel->findChild<QTableWidget*>("rateTable");
        QCOMPARE(rates->rowCount(), 2);
        // The fixture switches every 20 frames of 0.1 s: rates of the order of 1/(2 s) = 0.5 s^-1.
        for (int row = 0; row < 2; ++row) {
            const double rate = rates->item(row, 1)->text().toDouble();
            // The limits are wide because the switches come at fixed times and not at random, so
            // the fitted rates are near 0.5 but not equal to it.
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
        // Exactly one question, so the user is not asked twice about the same result. With no as
        // the answer, the window has to stay open.
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains("Kinetics result on show is not saved"), qPrintable(questions[0]));
        QVERIFY(window.isVisible());
        // The frame time typed is remembered with the window's settings, not in a file of its own.
        panel->hide();
        // Opens the window's settings file afresh by its path, so the check goes through what was
        // written and not through anything the panel still holds.
        QCOMPARE(QSettings(options.settings_file, QSettings::IniFormat).value(KineticsPanel::kFrameTimeKey).toString(),
                 QString("0.1"));
    }

    // The frame model is chosen as `sorvan kinetics` chooses it, from the intensities the window
    // holds: photon counts of a few per frame are fitted as counts, with the photons attached.
    void the_frame_model_is_chosen_as_the_command_chooses_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("whole");  // the intensities are whole numbers of photons
        QTest::addColumn<int>("emission");  // kinetics::Emission; -1: refused
        // The same counts are fitted as counts under Auto and as a Gaussian when that is named, so
        // a named choice goes before the automatic one. The numbers are stored as int because the
        // table also needs -1, which is no emission.
        QTest::newRow("auto on counts") << "Auto" << true << int(kinetics::Emission::Counts);
        QTest::newRow("gaussian on counts") << "Gaussian" << true << int(kinetics::Emission::Gaussian);
        QTest::newRow("auto on camera values") << "Auto" << false << int(kinetics::Emission::Gaussian);
        QTest::newRow("counts on camera values") << "Photon counts" << false << -1;
    }
    // The panel is given held traces with their intensities, not bare FRET traces, since the
    // intensities are what the choice is made from.
    void the_frame_model_is_chosen_as_the_command_chooses() {
        QFETCH(QString, choice);
        QFETCH(bool, whole);
        QFETCH(int, emission);
        PanelHarness h;
        const HeldTraces held = photon_traces(3, 300, whole);
        h.panel->set_held(1, held, held);
        h.get<QComboBox>("emissionCombo")->setCurrentIndex(entry(h.get<QComboBox>("emissionCombo"), choice));
        // Kept and not checked at once, because in the refused case false is the right outcome.
        // The empty frame time leaves the 1 ms from the files in charge.
        const bool ended = h.fit("", 2, 0);
        if (emission < 0) {
            QVERIFY(h.captured.options.empty());
            QCOMPARE(h.box.messages.size(), std::size_t(1));
            QVERIFY2(h.box.messages[0].text.contains("not a whole number"), qPrintable(h.box.messages[0].text));
            return;
        }
        QVERIFY(ended);
        QCOMPARE(h.captured.options.size(), std::size_t(1));
        const kinetics::AnalysisOptions& o = h.captured.options[0];
        QCOMPARE(int(o.fit.emission), emission);
        QCOMPARE(o.fit.dt, 0.001);  // the files' own 1 ms
        const bool counts = emission == int(kinetics::Emission::Counts);
        // The photons travel with the traces only when they are fitted as counts: 300 entries for
        // the first trace, one per frame, and none for a Gaussian fit.
        QCOMPARE(h.captured.traces[0][0].photons.size(), counts ? std::size_t(300) : std::size_t(0));
        if (choice == "Auto") {
            // The command's words for the same traces.
            prepare::TraceLoad load;
            // Puts the held traces into the form the command's own chooser takes. Comparing its
            // sentence with the one in the options shows that both follow the same rule, not only
            // that they reach the same answer.
            for (const auto& t : held.traces) {
                load.traces.push_back(t->trace);
                load.intensities.push_back(t->intensities);
                load.files.push_back(t->file);
            }
            QCOMPARE(QString::fromStdString(o.emission_source),
                     QString::fromStdString(prepare::choose_emission(load, "auto", {}).source));
        }
        const QString shown = h.get<QLabel>("emissionSource")->text();
        QVERIFY2(shown.contains(counts ? "photon counts" : "a Gaussian"), qPrintable(shown));
    }

    // A fit that did not converge shows no intervals (they would not hold its own values), and
    // its warning stays after Save.
    void a_fit_that_did_not_converge_keeps_its_warning_and_shows_no_intervals() {
        PanelHarness h([](const std::vector<kinetics::Trace>& traces, const kinetics::AnalysisOptions& o,
                          const kinetics::AnalysisHooks&) {
            kinetics::Analysis a = two_state_analysis(traces, o);
            a.fit.converged = false;
            a.fit.message = "iteration limit";
            // The rate 2 -> 1 becomes 5.0, while the fakes' limits for it stay at 1.7 to 2.4.
            // Shown together they would contradict each other, so the dash is the only sensible
            // cell.
            a.fit.model.rates << -1.0, 1.0, 5.0, -5.0;  // outside the intervals the analysis kept
            return a;
        });
        h.panel->set_traces(some_traces());
        QVERIFY(h.fit("0.1", 2, 20));
        for (int column : {2, 3}) QCOMPARE(h.cell("rateTable", 1, column), QString("–"));
        QCOMPARE(h.cell("levelTable", 0, 2), QString("–"));
        QVERIFY2(h.get<QLabel>("rateHeading")->text().contains("did not converge"),
                 qPrintable(h.get<QLabel>("rateHeading")->text()));
        h.folder = dir_.path() + "/unconverged";
        QVERIFY(QDir().mkpath(h.folder));
        QTest::mouseClick(h.get<QPushButton>("saveButton"), Qt::LeftButton);
        QVERIFY(QFile::exists(h.folder + "/kinetics.txt"));
        const QString status = h.get<QLabel>("statusLabel")->text();
        QVERIFY2(status.contains("do not trust these rates"), qPrintable(status));
        // The colour is checked as well as the words: Save writes its own note to the status line,
        // and that must not turn the warning back into ordinary text.
        QVERIFY(h.get<QLabel>("statusLabel")->styleSheet().contains("#b00000"));
    }

    // Save into a folder that holds the reports of an earlier fit keeps them under their time.
    void save_keeps_the_earlier_reports() {
        PanelHarness h;
        h.panel->set_traces(some_traces());
        QVERIFY(h.fit("0.1", 2, 20));
        h.folder = dir_.path() + "/twice";
        QVERIFY(QDir().mkpath(h.folder));
        // A stand-alone file put there by hand plays the earlier report, with a content that can
        // be recognised afterwards.
        QFile earlier(h.folder + "/kinetics.txt");
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier fit\n");
        earlier.close();
        QTest::mouseClick(h.get<QPushButton>("saveButton"), Qt::LeftButton);
        // The kept copy has a time after the dash, and the pattern relies on its year beginning
        // with 2. The new kinetics.txt has no dash and so does not match.
        const QStringList kept = QDir(h.folder).entryList({"kinetics-2*.txt"});
        QCOMPARE(kept.size(), 1);
        QFile old(h.folder + "/" + kept[0]);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("an earlier fit\n"));
        // The planted text is only 15 bytes long, so more than 100 means the new report has taken
        // the plain name.
        QVERIFY(QFileInfo(h.folder + "/kinetics.txt").size() > 100);
        QVERIFY2(h.get<QLabel>("statusLabel")->text().contains("kept"), qPrintable(h.get<QLabel>("statusLabel")->text()));
        QVERIFY(!QFile::exists(h.folder + "/.sorvan.lock"));
    }

    // Keeping a trace longer than the classic fit shows keeps every frame of it: the selection's
    // frames are the trace's, and the panel fits them all.
    void a_long_trace_kept_by_hand_keeps_every_frame() {
        // The signals are set so that curation leaves the trace out. Keeping it must therefore
        // come from the user's own step below.
        WindowHarness w(dir_.path() + "/long");
        testing::RecordedTrace long_trace;
        long_trace.frames = 60000;
        long_trace.acceptor_bleach = 0;  // no acceptor signal: curation does not keep it
        long_trace.donor_bleach = 60000;
        long_trace.blinks.clear();
        const QString file = w.folder + "/long.dat";
        testing::write_recorded_trace(file, long_trace);
        QVERIFY(w.load({file}));
        QVERIFY(w.window->trace_list()->record(0).selection);
        w.window->keep_current_trace(true);
        const curation::SelectionRow& row = *w.window->trace_list()->record(0).selection;
        QVERIFY(row.kept);
        QCOMPARE(row.first, 0);
        QCOMPARE(row.last, 59999);
        // Read back from the file next to the trace, so the test covers what was saved and not
        // only what the window holds in memory.
        const curation::SelectionRead table = curation::read_selection((w.folder + "/selection.tsv").toStdString());
        QVERIFY(table.ok());
        QCOMPARE(table.rows.size(), std::size_t(1));
        QCOMPARE(table.rows[0].last, 59999);
        w.window->cut_current_trace(10, 59990);
        QCOMPARE(w.window->trace_list()->record(0).selection->last, 59990);
        QVERIFY(w.open_panel_and_fit("0.1"));
        QCOMPARE(w.captured.traces.back().size(), std::size_t(1));
        // Both ends of the cut are counted in: 59990 - 10 + 1 = 59981 frames.
        QCOMPARE(w.captured.traces.back()[0].fret.size(), std::size_t(59981));
    }

    // A time unit remembered from other files that reads these otherwise is asked about before
    // the fit; No fits nothing.
    void a_time_unit_that_reads_the_column_otherwise_is_asked_about() {
        WindowHarness w(dir_.path() + "/units");
        QStringList files;
        for (int k = 0; k < 2; ++k) {
            files << w.folder + QStringLiteral("/rec%1.dat").arg(k);
            testing::RecordedTrace trace;
            trace.seed = unsigned(k + 3);
            testing::write_recorded_trace(files.last(), trace);
        }
        auto* unit = w.window->findChild<QComboBox*>("timeUnitCombo");
        // Set before the files are loaded, as a unit remembered from other files would be.
        unit->setCurrentIndex(unit->findText("Time: ms"));
        QVERIFY(w.load(files));
        w.answer = false;
        QVERIFY(!w.open_panel_and_fit(""));
        QVERIFY(w.captured.options.empty());
        QCOMPARE(w.questions.size(), 1);
        // The question must show both readings: the same step in the time column is 0.1 s as the
        // files mean it and, taken as milliseconds, a thousandth of that, 0.0001 s.
        QVERIFY2(w.questions[0].contains("0.0001 s") && w.questions[0].contains("0.1 s"), qPrintable(w.questions[0]));
        w.answer = true;
        QVERIFY(w.open_panel_and_fit(""));
        // Yes means that the chosen unit stands, so the fit runs with the small value and does not
        // go back to the 0.1 s of the files.
        QCOMPARE(w.captured.options.back().fit.dt, 0.0001);
    }

    // Analysing fitted traces again with another number of states asks before their result files
    // are replaced.
    void analysing_again_with_other_states_asks_first() {
        WindowHarness w(dir_.path() + "/again");
        const QString file = w.folder + "/t.dat";
        testing::write_two_state_trace(file, 300, 30, 4);
        QVERIFY(w.load({file}));
        // Keeps the report as it was after the first batch. The function is called on the spot, so
        // its file is closed again before the window goes on to work with the same path.
        const QByteArray report = [&] {
            QFile f(testing::result_names(file).report);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        w.window->findChild<QLineEdit*>("numStatesEdit")->setText("3");
        w.answer = false;
        QVERIFY(!w.load({file}));
        QCOMPARE(w.questions.size(), 1);
        QVERIFY2(w.questions[0].contains("t.dat (2 states)"), qPrintable(w.questions[0]));
        QFile f(testing::result_names(file).report);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte for byte: after a no, the old result must not have been touched, not even
        // rewritten with the same numbers under a new header.
        QCOMPARE(f.readAll(), report);
        w.answer = true;
        QVERIFY(w.load({file}));
        // The header of the new report shows that the yes really led to a fit with 3 states.
        QCOMPARE(testing::read_report_header(testing::result_names(file).report).num_states, 3);
    }

    // The panel fits every trace the window holds when asked, names the traces left out with
    // their reasons in kinetics.txt, and writes the figures of frames and traces.
    void every_trace_held_is_fitted_and_the_left_out_named() {
        // Uses the real analysis, because the report and the figures are to be made from an actual
        // fit. The 0 resamples set by fit_in_panel keep the time down.
        WindowHarness w(dir_.path() + "/every", /*real_analysis=*/true);
        QStringList first, second;
        for (int k = 0; k < 3; ++k) {
            first << w.folder + QStringLiteral("/2026-12-17_slide3_field12_cy3cy5_molecule_a%1.dat").arg(k);
            testing::RecordedTrace trace;
            trace.seed = unsigned(20 + k);
            testing::write_recorded_trace(first.last(), trace);
        }
        second << w.folder + "/b0.dat" << w.folder + "/dark.dat";
        // One description serves both files, so the dark trace differs from the good one only in
        // its acceptor signal.
        testing::RecordedTrace trace;
        trace.seed = 30;
        testing::write_recorded_trace(second[0], trace);
        trace.acceptor_bleach = 0;  // never any acceptor signal: left out
        testing::write_recorded_trace(second[1], trace);
        QVERIFY(w.load(first));
        QVERIFY(w.load(second));
        w.open_panel();
        auto* scope = w.panel()->findChild<QComboBox*>("scopeCombo");
        QVERIFY(scope->itemText(0).contains("(2)"));
        // Widens the choice from the last batch to everything held: 3 traces of the first batch
        // and 2 of the second make 5, and without the dark one 4 are fitted.
        scope->setCurrentIndex(1);
        QVERIFY2(w.panel()->findChild<QLabel*>("tracesLabel")->text().startsWith("4 of 5 traces"),
                 qPrintable(w.panel()->findChild<QLabel*>("tracesLabel")->text()));
        QVERIFY(w.fit_in_panel(""));
        QVERIFY2(w.panel()->analysis(), qPrintable(w.panel()->findChild<QLabel*>("statusLabel")->text()));
        QCOMPARE(w.panel()->analysis()->trace_ids.size(), std::size_t(4));
        w.folder_for_save = w.folder + "/reports";
        QVERIFY(QDir().mkpath(w.folder_for_save));
        w.panel()->save();
        QFile text(w.folder_for_save + "/kinetics.txt");
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QString report = QString::fromUtf8(text.readAll());
        QVERIFY2(report.contains("dark.dat"), qPrintable(report));
        // The trace left out has to be counted as well as named, so a report that claims nothing
        // was skipped is wrong.
        QVERIFY2(!report.contains("0 skipped"), qPrintable(report));
        for (const char* figure : {"kinetics-histogram.png", "kinetics-traces.png"})
            QVERIFY2(QFile::exists(w.folder_for_save + "/" + figure), figure);
        // As a person sees them on a 1366 x 768 screen (at 150 % with QT_SCALE_FACTOR=1.5).
        const double scale = w.window->devicePixelRatioF();
        // Widgets are sized in logical pixels, so the screen is divided by the scale: at 1.5 this
        // gives 910 x 512, the size used in the small screen test above.
        const QSize screen(int(1366 / scale), int(768 / scale));
        w.panel()->resize(screen);
        save_screenshot(*w.panel(), "kinetics-panel-every.png");
        w.window->resize(screen);
        w.window->show();
        save_screenshot(*w.window, "window-long-names.png");
    }
};

// Creates the application object the widgets need and runs the slots. The generated file included
// next is required because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(KineticsPanelTest)
#include "kinetics_panel_test.moc"
