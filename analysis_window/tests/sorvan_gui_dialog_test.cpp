#include "analysis_window/sorvan_gui_dialog.h"
#include "trace_fixtures.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>
#include <mutex>

using namespace analysis_window;
using analysis_window::testing::read_report_header;
using analysis_window::testing::result_names;
using analysis_window::testing::write_two_state_trace;
using dialog_platform::RecordingMessageSink;
using dialog_platform::ScriptedFilePicker;

namespace {

// Records the traces the window is shown, in order.
class RecordingDialog : public CSorvanGUIDlg {
public:
    using CSorvanGUIDlg::CSorvanGUIDlg;
    void plot_trace(const std::vector<double>& ratio) override {
        shown_lengths.push_back(int(ratio.size()));
        CSorvanGUIDlg::plot_trace(ratio);
    }
    std::vector<int> shown_lengths;
};

struct Harness {
    ScriptedFilePicker picker;
    RecordingMessageSink box;
    std::unique_ptr<RecordingDialog> dialog;

    explicit Harness(int parallel_fits = 0) {
        SorvanGuiOptions options;
        options.file_picker = &picker;
        options.message_box = &box;
        options.parallel_fits = parallel_fits;
        dialog = std::make_unique<RecordingDialog>(options);
    }
    template <class T> T* get(const char* name) {
        T* w = dialog->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QLineEdit* edit(const char* name) { return get<QLineEdit>(name); }
    QComboBox* states_combo() { return get<QComboBox>("guessStateCombo"); }
    QString message_line() { return get<QLabel>("messageLine")->text(); }
    QStringList state_items() {
        QStringList items;
        for (int i = 0; i < states_combo()->count(); ++i) items << states_combo()->itemText(i);
        return items;
    }
    void click(const char* name) { QTest::mouseClick(get<QAbstractButton>(name), Qt::LeftButton); }
    void type_guess(const QString& text) {
        QLineEdit* e = edit("guessValueEdit");
        e->selectAll();
        if (text.isEmpty()) QTest::keyClick(e, Qt::Key_Backspace);
        else QTest::keyClicks(e, text);
    }
    // Runs one batch and waits for its end.
    bool run_batch(const QStringList& files) {
        picker.answers.push_back(files);
        QSignalSpy ended(dialog.get(), &CSorvanGUIDlg::batch_finished);
        click("loadAnalyzeButton");
        return ended.wait(60000);
    }
};

QList<double> first_guesses(const CSorvanGUIDlg& d, int n) {
    QList<double> out;
    for (int i = 0; i < n; ++i) out << d.fret_guesses[std::size_t(i)];
    return out;
}

bool close_to(double a, double b) { return std::abs(a - b) < 1e-12; }

// Saves what the window looks like for a person to check; no-op outside ctest.
void save_screenshot(QWidget& window, const QString& name) {
    const QString dir = qEnvironmentVariable("SORVAN_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QVERIFY(window.grab().save(dir + "/" + name));
}

}  // namespace

class SorvanGuiDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_{QDir::tempPath() + "/sorvan_gui_test_XXXXXX"};  // no dot: result names cut at the first one
    QString trace(const QString& name, int points, unsigned seed = 1) {
        const QString path = dir_.path() + "/" + name + ".dat";
        write_two_state_trace(path, points, 50, seed);
        return path;
    }

private slots:
    void start_up_defaults() {
        Harness h;
        CSorvanGUIDlg& d = *h.dialog;
        QCOMPARE(d.windowTitle(), QString("Sorvan GUI"));
        QCOMPARE(d.m_methodCombo->currentText(), QString("Traditional"));
        QCOMPARE(d.m_methodCombo->itemText(1), QString("Baum-Welch"));
        QCOMPARE(h.edit("numStatesEdit")->text(), QString("2"));
        QCOMPARE(h.state_items(), QStringList({"1", "2"}));
        QCOMPARE(h.states_combo()->currentIndex(), 0);
        QCOMPARE(h.edit("guessValueEdit")->text(), QString("0.333333333333333"));
        QVERIFY(!h.get<QCheckBox>("useGuessesCheck")->isChecked());
        QCOMPARE(d.m_useGuesses, 0);
        QCOMPARE(h.edit("maxProbabilityEdit")->text(), QString("0"));
        QVERIFY(!h.edit("maxProbabilityEdit")->isEnabled());
        QCOMPARE(h.edit("zoomFromEdit")->text(), QString("0"));
        QCOMPARE(h.edit("zoomToEdit")->text(), QString("0"));
        QVERIFY(close_to(d.fret_guesses[0], 1.0 / 3.0));
        QVERIFY(close_to(d.fret_guesses[1], 2.0 / 3.0));
        QCOMPARE(d.fret_guesses[2], 0.0);
        QCOMPARE(d.m_lastGuessStates, 2.0);
        QCOMPARE(h.get<QPushButton>("loadAnalyzeButton")->text(), QString("Load and Analyze Data"));
        QVERIFY(h.message_line().isEmpty());
    }

    void about_entry_and_box() {
        Harness h;
        auto* action = h.dialog->findChild<QAction*>("aboutAction");
        QVERIFY(action);
        QCOMPARE(action->text(), QString("&About Sorvan GUI..."));
        const dialog_platform::AboutInfo info = h.dialog->about_info();
        QCOMPARE(info.caption, QString("About Sorvan GUI"));
        QCOMPARE(info.text, QString("Sorvan GUI Version 1.0"));
    }

    // Each row is a script of user actions:
    //   states:N   type N into "Number of States to Fit"
    //   click      click "Use provided guesses"
    //   select:K   pick state K in the guess list
    //   type:T     type T into the guess edit, one key at a time, replacing its text
    //   method:I   pick entry I of the method selector
    void guess_rules_data() {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<double>>("guesses");
        QTest::addColumn<QString>("message");

        QTest::newRow("tick with N = 4")
            << QStringList{"states:4", "click"} << QStringList{"1", "2", "3", "4"} << 0 << "0.2"
            << QList<double>{0.2, 0.4, 0.6, 0.8} << "";
        QTest::newRow("typed guess survives switching states")
            << QStringList{"states:4", "click", "select:2", "type:0.35", "select:3", "select:2"}
            << QStringList{"1", "2", "3", "4"} << 1 << "0.35" << QList<double>{0.2, 0.35, 0.6, 0.8} << "";
        QTest::newRow("clear, change N, tick: new list, typed values lost")
            << QStringList{"states:4", "click", "select:2", "type:0.35", "click", "states:3", "click"}
            << QStringList{"1", "2", "3"} << 0 << "0.25" << QList<double>{0.25, 0.5, 0.75, 0.8} << "";  // entry 4 kept
        QTest::newRow("tick, clear, tick with the same N keeps typed values")
            << QStringList{"states:4", "click", "select:2", "type:0.35", "click", "click"}
            << QStringList{"1", "2", "3", "4"} << 1 << "0.35" << QList<double>{0.2, 0.35, 0.6, 0.8} << "";
        QTest::newRow("N = 10 lists states in numeric order")
            << QStringList{"states:10", "click"}
            << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"} << 0 << "0.0909090909090909"
            << QList<double>{1 / 11.0, 2 / 11.0, 3 / 11.0, 4 / 11.0, 5 / 11.0, 6 / 11.0, 7 / 11.0, 8 / 11.0,
                             9 / 11.0, 10 / 11.0}
            << "";
        QTest::newRow("changing N alone does nothing")
            << QStringList{"states:5"} << QStringList{"1", "2"} << 0 << "0.333333333333333"
            << QList<double>{1 / 3.0, 2 / 3.0} << "";
        QTest::newRow("method selector changes nothing")
            << QStringList{"method:1", "states:3"} << QStringList{"1", "2"} << 0 << "0.333333333333333"
            << QList<double>{1 / 3.0, 2 / 3.0} << "";
        QTest::newRow("N above 10 leaves list and guesses alone")
            << QStringList{"states:11", "click"} << QStringList{"1", "2"} << 0 << "0.333333333333333"
            << QList<double>{1 / 3.0, 2 / 3.0} << "Please enter an integer between 2 and 10.";
        QTest::newRow("N below 2 while typing a guess stores nothing")
            << QStringList{"states:1", "select:2", "type:0.9"} << QStringList{"1", "2"} << 1 << "0.9"
            << QList<double>{1 / 3.0, 2 / 3.0} << "Please enter an integer between 2 and 10.";
        QTest::newRow("a text that is not a number keeps the guess")
            << QStringList{"select:2", "type:-"} << QStringList{"1", "2"} << 1 << "-"
            << QList<double>{1 / 3.0, 2 / 3.0} << "Please enter a number.";
        QTest::newRow("typing on after an intermediate text stores the number")
            << QStringList{"select:2", "type:-0.5"} << QStringList{"1", "2"} << 1 << "-0.5"
            << QList<double>{1 / 3.0, -0.5} << "";
    }

    void guess_rules() {
        QFETCH(QStringList, script);
        QFETCH(QStringList, items);
        QFETCH(int, selected);
        QFETCH(QString, shown);
        QFETCH(QList<double>, guesses);
        QFETCH(QString, message);

        Harness h;
        h.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.dialog.get()));
        for (const QString& step : script) {
            const QString verb = step.section(':', 0, 0), arg = step.section(':', 1);
            if (verb == "states") h.edit("numStatesEdit")->setText(arg);
            else if (verb == "click") h.click("useGuessesCheck");
            else if (verb == "select") h.states_combo()->setCurrentIndex(arg.toInt() - 1);
            else if (verb == "type") h.type_guess(arg);
            else if (verb == "method") h.dialog->m_methodCombo->setCurrentIndex(arg.toInt());
            else QFAIL(qPrintable("unknown step " + step));
        }
        QCOMPARE(h.state_items(), items);
        QCOMPARE(h.states_combo()->currentIndex(), selected);
        QCOMPARE(h.edit("guessValueEdit")->text(), shown);
        const QList<double> actual = first_guesses(*h.dialog, int(guesses.size()));
        for (int i = 0; i < guesses.size(); ++i)
            QVERIFY2(close_to(actual[i], guesses[i]), qPrintable(QString("guess %1: %2").arg(i).arg(actual[i])));
        QCOMPARE(h.message_line(), message);
    }

    void showing_the_fields_does_not_store_a_guess() {
        Harness h;
        h.dialog->m_guessValue = 0.9;  // differs from the guess of the selected state
        h.dialog->ShowFields();
        QCOMPARE(h.edit("guessValueEdit")->text(), QString("0.9"));
        QVERIFY(close_to(h.dialog->fret_guesses[0], 1.0 / 3.0));
        h.edit("guessValueEdit")->setText("0.8");  // a change outside the exchange is stored
        QVERIFY(close_to(h.dialog->fret_guesses[0], 0.8));
    }

    // Zoom reads every control in order; what each field holds afterwards.
    void zoom_reads_in_order_data() {
        QTest::addColumn<QString>("guess");
        QTest::addColumn<QString>("states");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<double>("guess_field");
        QTest::addColumn<int>("states_field");
        QTest::addColumn<int>("from_field");
        QTest::addColumn<int>("to_field");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("message");
        // Fields before: guess 1/3, N 2, zoom 0 and 0.
        QTest::newRow("valid") << "0.5" << "3" << "100" << "200" << 0.5 << 3 << 100 << 200 << "" << "";
        QTest::newRow("zoom beyond the trace passes unchanged")
            << "0.5" << "3" << "0" << "100000" << 0.5 << 3 << 0 << 100000 << "" << "";
        QTest::newRow("guess not a number stops first")
            << "x" << "3" << "100" << "200" << 1 / 3.0 << 2 << 0 << 0 << "guessValueEdit" << "Please enter a number.";
        QTest::newRow("N out of range is stored, zoom keeps old values")
            << "0.5" << "11" << "100" << "200" << 0.5 << 11 << 0 << 0 << "numStatesEdit"
            << "Please enter an integer between 2 and 10.";
        QTest::newRow("upper zoom end not an integer")
            << "0.5" << "3" << "100" << "2e2" << 0.5 << 3 << 100 << 0 << "zoomToEdit" << "Please enter an integer.";
    }

    void zoom_reads_in_order() {
        QFETCH(QString, guess);
        QFETCH(QString, states);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(double, guess_field);
        QFETCH(int, states_field);
        QFETCH(int, from_field);
        QFETCH(int, to_field);
        QFETCH(QString, focus);
        QFETCH(QString, message);

        Harness h;
        h.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.dialog.get()));
        const double y_min = h.dialog->m_graph->y_minimum(), y_max = h.dialog->m_graph->y_maximum();
        // Set the texts without running the guess handler, as if pasted before the click.
        for (auto [name, text] : {std::pair{"guessValueEdit", guess}, {"numStatesEdit", states},
                                  {"zoomFromEdit", from}, {"zoomToEdit", to}}) {
            const QSignalBlocker blocker(h.edit(name));
            h.edit(name)->setText(text);
        }
        h.click("zoomButton");
        QVERIFY(close_to(h.dialog->m_guessValue, guess_field));
        QCOMPARE(h.dialog->m_numStates, states_field);
        QCOMPARE(h.dialog->m_zoomFrom, from_field);
        QCOMPARE(h.dialog->m_zoomTo, to_field);
        QCOMPARE(h.dialog->m_graph->x_minimum(), double(from_field));
        QCOMPARE(h.dialog->m_graph->x_maximum(), double(to_field));
        QCOMPARE(h.dialog->m_graph->y_minimum(), y_min);  // zoom never rescales Y
        QCOMPARE(h.dialog->m_graph->y_maximum(), y_max);
        QCOMPARE(h.message_line(), message);
        if (!focus.isEmpty()) QCOMPARE(h.dialog->focusWidget(), h.edit(qPrintable(focus)));
        QVERIFY(h.box.messages.empty());  // validation is shown inline, never as a box
    }

    void fullscreen_before_any_trace_shows_zero_to_zero() {
        Harness h;
        h.edit("zoomFromEdit")->setText("5");
        h.edit("zoomToEdit")->setText("50");
        h.click("fullscreenButton");
        QCOMPARE(h.dialog->m_graph->x_minimum(), 0.0);
        QCOMPARE(h.dialog->m_graph->x_maximum(), 0.0);
        QCOMPARE(h.edit("zoomFromEdit")->text(), QString("0"));
        QCOMPARE(h.edit("zoomToEdit")->text(), QString("0"));
    }

    void enter_closes_only_when_every_control_reads_back() {
        Harness h;
        h.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.dialog.get()));
        h.edit("numStatesEdit")->setText("11");
        QTest::keyClick(h.edit("zoomFromEdit"), Qt::Key_Return);
        QVERIFY(h.dialog->isVisible());
        QCOMPARE(h.message_line(), QString("Please enter an integer between 2 and 10."));
        QCOMPARE(h.dialog->focusWidget(), h.edit("numStatesEdit"));
        save_screenshot(*h.dialog, "sorvan-gui-validation.png");
        h.edit("numStatesEdit")->setText("10");
        QVERIFY(h.message_line().isEmpty());  // the message about "11" is withdrawn
        QCOMPARE(h.dialog->m_numStates, 11);  // but nothing is read until a handler runs
        h.edit("zoomFromEdit")->setText("10");
        h.edit("zoomToEdit")->setText("20");
        h.get<QPushButton>("zoomButton")->setFocus();
        QTest::keyClick(h.get<QPushButton>("zoomButton"), Qt::Key_Return);  // presses Zoom, does not close
        QVERIFY(h.dialog->isVisible());
        QCOMPARE(h.dialog->m_graph->x_maximum(), 20.0);
        QTest::keyClick(h.edit("zoomFromEdit"), Qt::Key_Return);
        QVERIFY(!h.dialog->isVisible());
        QCOMPARE(h.dialog->result(), int(QDialog::Accepted));
    }

    void batch_refused_for_a_number_of_states_outside_two_to_ten_data() {
        QTest::addColumn<QString>("states");
        QTest::newRow("1") << "1";
        QTest::newRow("11") << "11";
        QTest::newRow("empty") << "";
    }
    void batch_refused_for_a_number_of_states_outside_two_to_ten() {
        QFETCH(QString, states);
        Harness h;
        h.edit("numStatesEdit")->setText(states);
        h.picker.answers.push_back({trace("never", 100)});
        h.click("loadAnalyzeButton");
        QVERIFY(h.picker.requests.empty());  // no file dialog
        QVERIFY(!h.dialog->batch_running());
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY(h.box.messages[0].text.startsWith("Number of States to Fit: Please enter an integer"));
        QVERIFY(h.box.messages[0].text.contains("No file was analysed."));
        QCOMPARE(h.box.messages[0].control.data(), static_cast<QWidget*>(h.edit("numStatesEdit")));
        QVERIFY(close_to(h.dialog->fret_guesses[0], 1.0 / 3.0));
        QVERIFY(!QFile::exists(result_names(dir_.path() + "/never.dat").report));
    }

    void cancelling_the_file_dialog_changes_nothing() {
        Harness h;
        h.click("loadAnalyzeButton");  // the scripted picker has no answer: Cancel
        QCOMPARE(h.picker.requests.size(), std::size_t(1));
        const QStringList filters = h.picker.requests[0].filter.split(";;");
        QVERIFY2(filters.size() >= 7, qPrintable(h.picker.requests[0].filter));
        QVERIFY(filters[0].startsWith("Traces ("));  // the one that leaves out result files
        QCOMPARE(h.picker.requests[0].hide_in_filter, filters[0]);
        QVERIFY(filters.contains("All trace files (*.dat *.txt *.csv *.tsv *.traces *.h5 *.hdf5)"));
        QVERIFY(filters.contains("Binary .traces files (*.traces)"));
        QVERIFY(filters.contains("SMD in HDF5 (*.h5 *.hdf5)"));
        QVERIFY(!h.dialog->batch_running());
        QCOMPARE(h.edit("maxProbabilityEdit")->text(), QString("0"));
        QCOMPARE(h.dialog->m_graph->trace().size(), std::size_t(0));
    }

    void batch_analyses_in_picked_order_and_ends_fullscreen() {
        const QStringList files{trace("third", 500, 3), trace("first", 300, 1), trace("second", 400, 2)};
        Harness h;
        h.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.dialog.get()));
        h.edit("numStatesEdit")->setText("3");
        QVERIFY(h.run_batch(files));

        QCOMPARE(h.dialog->shown_lengths, (std::vector<int>{500, 300, 400}));
        QVERIFY(h.box.messages.empty());  // all succeeded: no message
        // Fullscreen at the end: the last trace, whole.
        QCOMPARE(h.dialog->num_points, 400);
        QCOMPARE(h.dialog->m_graph->trace().size(), std::size_t(400));
        QCOMPARE(h.dialog->m_graph->path().size(), std::size_t(400));
        QCOMPARE(h.dialog->m_graph->x_minimum(), 0.0);
        QCOMPARE(h.dialog->m_graph->x_maximum(), 400.0);
        QCOMPARE(h.edit("zoomFromEdit")->text(), QString("0"));
        QCOMPARE(h.edit("zoomToEdit")->text(), QString("400"));
        QCOMPARE(h.get<QLabel>("progressLabel")->text(), QString("Analysed 3 of 3 files."));
        QVERIFY(h.get<QPushButton>("loadAnalyzeButton")->isEnabled());

        for (const QString& f : files) {
            const auto names = result_names(f);
            QVERIFY2(QFile::exists(names.path) && QFile::exists(names.dwell) && QFile::exists(names.report),
                     qPrintable(f));
            QCOMPARE(read_report_header(names.report).num_states, 3);  // N as read at the click
        }
        // The window's maximum probability is minus the objective at the fit of the last file:
        // the report states it to six significant digits.
        const auto header = read_report_header(result_names(files.last()).report);
        QVERIFY(header.ok);
        const double shown = h.dialog->m_maxProbability;
        QVERIFY2(std::abs(shown - header.max_probability) <= 5e-6 * std::abs(header.max_probability),
                 qPrintable(QString("%1 vs %2").arg(shown).arg(header.max_probability)));
        QCOMPARE(h.edit("maxProbabilityEdit")->text(), dialog_platform::DataExchange::format_double(shown));
        // The plotted path holds the fitted state values: a handful of distinct levels.
        std::vector<double> levels = h.dialog->m_graph->path();
        std::sort(levels.begin(), levels.end());
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        QVERIFY(levels.size() >= 2 && levels.size() <= 3);

        save_screenshot(*h.dialog, "sorvan-gui-after-batch.png");
    }

    // What the fit is given, captured by an injected fit job.
    void settings_reaching_the_fit_data() {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("states");
        QTest::addColumn<bool>("use_guesses");
        QTest::addColumn<QList<double>>("guesses");
        QTest::newRow("box clear") << false << "2" << false << QList<double>{1 / 3.0, 2 / 3.0};
        QTest::newRow("box ticked, typed guesses") << true << "2" << true << QList<double>{0.15, 2 / 3.0};
        QTest::newRow("box ticked for N = 3") << true << "3" << true << QList<double>{0.15, 0.5, 0.75};
    }
    void settings_reaching_the_fit() {
        QFETCH(bool, tick);
        QFETCH(QString, states);
        QFETCH(bool, use_guesses);
        QFETCH(QList<double>, guesses);

        std::vector<engine::FitSettings> seen;
        std::mutex seen_mutex;
        ScriptedFilePicker picker;
        RecordingMessageSink box;
        SorvanGuiOptions options;
        options.file_picker = &picker;
        options.message_box = &box;
        options.fit_job = [&](const std::string& file, const engine::FitSettings& settings) {
            std::lock_guard lock(seen_mutex);
            seen.push_back(settings);
            engine::FitResult r;
            r.file = file;
            r.status = engine::FitStatus::EmptyTrace;
            return r;
        };
        CSorvanGUIDlg dialog(options);
        auto* states_edit = dialog.findChild<QLineEdit*>("numStatesEdit");
        auto* guess_edit = dialog.findChild<QLineEdit*>("guessValueEdit");
        states_edit->setText(states);
        if (tick) {
            QTest::mouseClick(dialog.findChild<QCheckBox*>("useGuessesCheck"), Qt::LeftButton);
            guess_edit->selectAll();
            QTest::keyClicks(guess_edit, "0.15");  // state 1
        }
        picker.answers.push_back({"a.dat", "b.dat"});
        QSignalSpy ended(&dialog, &CSorvanGUIDlg::batch_finished);
        QTest::mouseClick(dialog.findChild<QPushButton*>("loadAnalyzeButton"), Qt::LeftButton);
        guess_edit->setText("0.99");  // changes after the click reach no fit of this batch
        QVERIFY(ended.wait(10000));
        QCOMPARE(seen.size(), std::size_t(2));
        for (const engine::FitSettings& s : seen) {
            QCOMPARE(s.num_states, states.toInt());
            QCOMPARE(s.use_guesses, use_guesses);
            QVERIFY(!s.trace_objective);
            for (int i = 0; i < guesses.size(); ++i) QVERIFY(close_to(s.fret_guesses[std::size_t(i)], guesses[i]));
        }
    }

    void a_failing_file_in_the_middle_is_summarised_once() {
        const QString good1 = trace("goodone", 300, 1);
        const QString bad = dir_.path() + "/words.dat";
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("time donor acceptor\nno numbers here\n");
        }
        const QString good2 = trace("goodtwo", 350, 2);
        Harness h;
        QVERIFY(h.run_batch({good1, bad, good2}));
        QCOMPARE(h.dialog->shown_lengths, (std::vector<int>{300, 350}));
        QCOMPARE(h.dialog->num_points, 350);
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        const QString summary = h.box.messages[0].text;
        QVERIFY2(summary.contains("words.dat"), qPrintable(summary));
        QVERIFY(!summary.contains("goodone") && !summary.contains("goodtwo"));
        QCOMPARE(h.get<QLabel>("progressLabel")->text(), QString("Analysed 3 of 3 files. 1 failed."));
        QVERIFY(QFile::exists(result_names(good2).report));
        QVERIFY(!QFile::exists(result_names(bad).report));
    }

    void every_trace_of_a_multi_trace_file_is_fitted_and_result_files_are_skipped() {
        const QString one = trace("one", 300, 1);
        const QString result = dir_.path() + "/onepath.dat";
        QVERIFY(QFile::copy(one, result));  // stands for the path file of one.dat
        const QString run = dir_.path() + "/run.txt";
        {
            // frame D1 A1 D2 A2: two molecules of 200 frames, the second a mirror of the first.
            QFile f(run);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("frame D1 A1 D2 A2\n");
            for (int t = 0; t < 200; ++t) {
                const double fret = (t / 25) % 2 == 0 ? 0.2 : 0.8;
                f.write(QString("%1 %2 %3 %4 %5\n")
                            .arg(t + 1)
                            .arg(1000 * (1 - fret) + (t % 7) * 9)
                            .arg(1000 * fret - (t % 5) * 11)
                            .arg(1000 * fret + (t % 3) * 13)
                            .arg(1000 * (1 - fret) - (t % 4) * 8)
                            .toLatin1());
            }
        }
        Harness h;
        QVERIFY(h.run_batch({one, result, run}));
        QCOMPARE(h.dialog->shown_lengths, (std::vector<int>{300, 200, 200}));
        QCOMPARE(h.get<QLabel>("progressLabel")->text(), QString("Analysed 2 of 2 files."));
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY2(h.box.messages[0].text.contains("Skipped 1 result file(s) of traces beside them: " + result),
                 qPrintable(h.box.messages[0].text));
        QVERIFY(!QFile::exists(dir_.path() + "/onepathpath.dat"));
        QVERIFY(QFile::exists(dir_.path() + "/run_tr1report.dat"));
        QVERIFY(QFile::exists(dir_.path() + "/run_tr2report.dat"));
    }

    void only_result_files_picked_fits_nothing_and_says_why() {
        const QString one = trace("alone", 100, 1);
        const QString result = dir_.path() + "/alonereport.dat";
        QVERIFY(QFile::copy(one, result));
        Harness h;
        h.picker.answers.push_back({result});
        h.click("loadAnalyzeButton");
        QVERIFY(!h.dialog->batch_running());
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY(h.box.messages[0].text.contains("alonereport.dat"));
        QVERIFY(h.box.messages[0].text.contains("No file was analysed."));
    }

    void an_unwritable_result_file_is_summarised_and_the_trace_still_shown() {
        const QString file = trace("blocked", 320, 4);
        QVERIFY(QDir().mkpath(result_names(file).report));  // a folder where the report should go
        Harness h;
        QVERIFY(h.run_batch({file}));
        QCOMPARE(h.dialog->shown_lengths, (std::vector<int>{320}));
        QVERIFY(h.dialog->m_maxProbability != 0.0);
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY2(h.box.messages[0].text.contains("blockedreport.dat"), qPrintable(h.box.messages[0].text));
        QCOMPARE(h.get<QLabel>("progressLabel")->text(), QString("Analysed 1 of 1 files. 1 failed."));
    }

    void cancel_stops_after_the_traces_in_flight() {
        QStringList files;
        for (int i = 0; i < 6; ++i) files << trace(QString("cancel%1").arg(i), 2000, 10 + unsigned(i));
        Harness h(2);
        h.picker.answers.push_back(files);
        QSignalSpy ended(h.dialog.get(), &CSorvanGUIDlg::batch_finished);
        h.click("loadAnalyzeButton");
        QVERIFY(h.dialog->batch_running());
        QVERIFY(!h.get<QPushButton>("loadAnalyzeButton")->isEnabled());
        QVERIFY(!h.edit("numStatesEdit")->isEnabled());
        QVERIFY(!h.get<QCheckBox>("useGuessesCheck")->isEnabled());
        QCOMPARE(h.get<QLabel>("progressLabel")->text(), QString("Analysing 1 of 6: cancel0.dat"));
        save_screenshot(*h.dialog, "sorvan-gui-during-batch.png");
        h.click("cancelButton");  // both workers are busy with files 1 and 2
        QVERIFY(ended.wait(60000));

        QCOMPARE(h.get<QLabel>("progressLabel")->text(),
                 QString("Cancelled: 2 of 6 files analysed; their result files are kept."));
        QCOMPARE(h.dialog->shown_lengths.size(), std::size_t(2));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(QFile::exists(result_names(files[i]).report), i < 2);
        QVERIFY(h.get<QPushButton>("loadAnalyzeButton")->isEnabled());
        QCOMPARE(h.edit("zoomToEdit")->text(), QString("2000"));
    }

    void closing_during_a_batch_stops_cleanly() {
        QStringList files;
        for (int i = 0; i < 5; ++i) files << trace(QString("closing%1").arg(i), 2000, 20 + unsigned(i));
        Harness h(2);
        h.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.dialog.get()));
        h.picker.answers.push_back(files);
        QSignalSpy ended(h.dialog.get(), &CSorvanGUIDlg::batch_finished);
        h.click("loadAnalyzeButton");
        QVERIFY(h.dialog->batch_running());
        h.dialog->close();
        QVERIFY(h.dialog->isVisible());  // waits for the fits in flight
        QVERIFY(ended.wait(60000));
        QVERIFY(!h.dialog->isVisible());
        QCOMPARE(h.dialog->batch().fits_in_flight(), 0);
        for (const QString& f : files) {  // each trace has all three result files or none
            const auto n = result_names(f);
            const int present = int(QFile::exists(n.path)) + int(QFile::exists(n.dwell)) + int(QFile::exists(n.report));
            QVERIFY(present == 0 || present == 3);
        }
        QVERIFY(h.box.messages.empty());  // no summary over a closing window
    }

    void destroying_the_window_during_a_batch_waits_for_the_fits() {
        QStringList files;
        for (int i = 0; i < 4; ++i) files << trace(QString("destroy%1").arg(i), 2000, 30 + unsigned(i));
        Harness h(2);
        h.picker.answers.push_back(files);
        h.click("loadAnalyzeButton");
        QVERIFY(h.dialog->batch_running());
        h.dialog.reset();  // must not crash nor leave a fit running
        for (const QString& f : files) {
            const auto n = result_names(f);
            const int present = int(QFile::exists(n.path)) + int(QFile::exists(n.dwell)) + int(QFile::exists(n.report));
            QVERIFY(present == 0 || present == 3);
        }
    }
};

QTEST_MAIN(SorvanGuiDialogTest)
#include "sorvan_gui_dialog_test.moc"
