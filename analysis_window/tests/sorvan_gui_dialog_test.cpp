/*
 * Drives the analysis window through its own widgets and checks what it shows, asks, writes and
 * remembers. Most tests build a Harness, which hands the window scripted file pickers, a recording
 * message sink, a confirm callback and a settings file of its own, then click or type and compare
 * the widgets, the recorded calls and the files on disk. Fits run either in the engine, on trace
 * files written to a temporary folder, or in fake_fit, which makes up a result from the file name
 * alone. A batch runs asynchronously, so a test sets up its signal spy before the click that
 * starts the batch and then waits for batch_finished.
 */
#include "analysis_window/sorvan_gui_dialog.h"
#include "trace_fixtures.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QWheelEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <memory>
#include <mutex>

using namespace analysis_window;
using analysis_window::testing::read_report_header;
using analysis_window::testing::result_names;
using analysis_window::testing::save_screenshot;
using analysis_window::testing::write_two_state_trace;
using dialog_platform::RecordingMessageSink;
using dialog_platform::ScriptedFilePicker;
using dialog_platform::ScriptedSaveFilePicker;

namespace {

// Records the traces the window is shown, in order.
class RecordingDialog : public SorvanGuiWindow {
public:
    using SorvanGuiWindow::SorvanGuiWindow;
    // Notes the length first and then lets the real window draw, so the graph and the fields
    // behave as they do without the recording. A file that could not be fitted adds no entry,
    // which lets tests prove by the list alone that it was not plotted.
    void plot_trace(const std::vector<double>& ratio) override {
        shown_lengths.push_back(int(ratio.size()));
        SorvanGuiWindow::plot_trace(ratio);
    }
    // One entry per plotted trace, in points. Nothing clears it, so a second batch in the same
    // harness would append to the entries of the first.
    std::vector<int> shown_lengths;
};

// A fit without the engine, for tests of what the window does with results: the file name
// "fake_<points>_<dwell>[_times].dat" gives a two-state trace of that length that switches state
// every <dwell> points (with a time column of 0.1 s frames when it ends in "_times"); a name
// starting "bad" fails as an unreadable trace.
engine::FitResult fake_fit(const std::string& file, const engine::FitSettings& settings) {
    // The result depends only on the file name and the settings and no file is opened, so paths
    // such as /fake/fake_1000_50.dat need not exist. Nothing is written either: a test that needs
    // result files beside a fake trace has to create them itself.
    engine::FitResult r;
    r.file = file;
    // completeBaseName() drops the folder and the last suffix only: /fake/fake_500_50_times.dat
    // becomes fake_500_50_times, which splits into fake, 500, 50 and times.
    const QString base = QFileInfo(QString::fromStdString(file)).completeBaseName();
    if (base.startsWith("bad")) {
        // The status stays as FitResult sets it up; the message is the text that the trace list
        // and the graph title later give as the reason.
        r.messages.push_back(file + ": no trace points (the file is empty)");
        return r;
    }
    // value() returns an empty string for a part that is not there, so the test for "times" below
    // works on short names too. The dwell has to be in the name and be at least 1, because an
    // empty part turns into 0 and t / dwell would then divide by zero.
    const QStringList parts = base.split('_');
    const int points = parts.value(1).toInt();
    const int dwell = parts.value(2).toInt();
    r.status = engine::FitStatus::Fitted;
    r.num_points = points;
    r.num_states = settings.num_states;
    // There are two levels whatever number of states is asked for, while num_states repeats the
    // request. That is why a list row can say 4 states although the path visits two.
    r.frets = {0.25, 0.75};
    // The objective is the negative of what the window displays: 300 points give -400 here, and
    // the list and the probability field then show 400.
    r.fret = -100.0 - points;  // max log probability 100 + points
    for (int t = 0; t < points; ++t) {
        // Integer division numbers the dwells and the remainder alternates the state. With dwell
        // 100, points 0 to 99 are state 0, 100 to 199 state 1 and 200 to 299 state 0, so 300
        // points hold two transitions.
        const int state = (t / dwell) % 2;
        r.state_path.push_back(state);
        r.ratio.push_back(state == 0 ? 0.2 : 0.8);
        // The path carries the fitted level, 0.25 or 0.75, while the ratio above it uses 0.2 or
        // 0.8. The two differ on purpose in value, so a test can tell the plotted path from the
        // plotted trace.
        r.path_values.push_back(r.frets[std::size_t(state)]);
        if (parts.value(3) == "times") r.times.push_back(5.0 + 0.1 * t);
    }
    return r;
}

// A window together with everything it would otherwise ask of the user or the desktop. The
// pickers, the message sink and the recorded lists are declared before the dialog and therefore
// destroyed after it, so the pointers and callbacks given to the window stay valid while it shuts
// down. The callbacks capture this, so a harness must stay where it was built.
struct Harness {
    ScriptedFilePicker picker;
    ScriptedSaveFilePicker save_picker;
    RecordingMessageSink box;
    std::vector<QUrl> opened_urls;
    QStringList questions;  // what the window asked, in order
    bool answer = true;     // the answer to every question
    std::unique_ptr<RecordingDialog> dialog;
    SorvanGuiOptions options;

    // Every harness of a test shares that test's settings file, so a second window sees what
    // the first remembered.
    explicit Harness(int parallel_fits = 0, bool fake = false, const QString& settings_file = QString()) {
        // The options have to be complete before the window is made at the end of the constructor,
        // since remembered settings already show in its fields right after construction.
        options.file_picker = &picker;
        options.save_picker = &save_picker;
        options.message_box = &box;
        options.parallel_fits = parallel_fits;
        // Without a fit job in the options the engine does the fitting, and the picked files must
        // then really exist.
        if (fake) options.fit_job = fake_fit;
        // Both statics live until the program ends. The counter gives settings0.ini, settings1.ini
        // and so on, so what one window remembers does not leak into the next test's start-up
        // values.
        static QTemporaryDir fresh;  // one empty settings file per harness unless a test shares one
        static int count = 0;
        options.settings_file = settings_file.isEmpty() ? fresh.filePath(QString("settings%1.ini").arg(count++)) : settings_file;
        // Keeps the address instead of starting a browser, and returns true to report that it was
        // opened.
        options.open_url = [this](const QUrl& url) {
            opened_urls.push_back(url);
            return true;
        };
        // The question is recorded before the answer is given, and the answer is read at the
        // moment of the call. A test can therefore say No first and Yes later with the same
        // window.
        options.confirm = [this](QWidget*, const QString& question) {
            questions << question;
            return answer;
        };
        dialog = std::make_unique<RecordingDialog>(options);
    }
    // Looks a control up by object name and type together. A name that is not found stops the
    // whole run with qFatal, because going on would dereference a null pointer.
    template <class T> T* get(const char* name) {
        T* w = dialog->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QLineEdit* edit(const char* name) { return get<QLineEdit>(name); }
    QAction* action(const char* name) { return get<QAction>(name); }
    QTreeWidget* list() { return get<QTreeWidget>("traceList"); }
    // Needed by tests that rely on focus or shortcuts. A QVERIFY that fails in here records the
    // failure and leaves this function, not the test that called it.
    void show() {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->activateWindow();  // shortcuts reach the active window only
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    }
    // Only fills in the two texts. The graph follows when Zoom is clicked or Enter is pressed in a
    // range field.
    void set_range(const QString& from, const QString& to) {
        edit("zoomFromEdit")->setText(from);
        edit("zoomToEdit")->setText(to);
    }
    QComboBox* states_combo() { return get<QComboBox>("guessStateCombo"); }
    QString message_line() { return get<QLabel>("messageLine")->text(); }
    QStringList state_items() {
        QStringList items;
        for (int i = 0; i < states_combo()->count(); ++i) items << states_combo()->itemText(i);
        return items;
    }
    // Works for push buttons and check boxes alike, as both are QAbstractButton. The event goes
    // straight to the widget, so the window need not be on screen, but a disabled button ignores
    // it.
    void click(const char* name) { QTest::mouseClick(get<QAbstractButton>(name), Qt::LeftButton); }
    // Replaces the text as a user would. Each key changes the text once, so typing 0.35 makes the
    // window see 0, 0., 0.3 and 0.35 in turn. An empty text needs a Backspace, because typing an
    // empty string would send no key and leave the old text in place.
    void type_guess(const QString& text) {
        QLineEdit* e = edit("guessValueEdit");
        e->selectAll();
        if (text.isEmpty()) QTest::keyClick(e, Qt::Key_Backspace);
        else QTest::keyClicks(e, text);
    }
    // Runs one batch and waits for its end.
    bool run_batch(const QStringList& files) {
        // The scripted answer must be queued before the click, because the window asks the picker
        // while it handles the click and an empty queue means Cancel.
        picker.answers.push_back(files);
        // wait() runs the event loop and returns true only if the signal arrives while it runs;
        // after 60 seconds it returns false. Use this helper only for a selection that really
        // starts a batch, since a refused or cancelled load emits nothing to wait for.
        QSignalSpy ended(dialog.get(), &SorvanGuiWindow::batch_finished);
        click("loadAnalyzeButton");
        return ended.wait(60000);
    }
};

// The window's guess array is longer than the current number of states and keeps old values past
// it, so callers say how many leading entries matter.
QList<double> first_guesses(const SorvanGuiWindow& d, int n) {
    QList<double> out;
    for (int i = 0; i < n; ++i) out << d.fret_guesses[std::size_t(i)];
    return out;
}

// An absolute tolerance that suits values near 1. A field shows 1/3 with 15 digits as
// 0.333333333333333, which differs from the exact quotient by about 3e-16 and still passes, while
// a guess changed in any digit a user would type does not.
bool close_to(double a, double b) { return std::abs(a - b) < 1e-12; }

}  // namespace

// Qt runs each private slot as a test, and a slot ending in _data fills the table for the slot
// without that ending, which then runs once per row. All tests share the folder below, so a new
// test needs trace names of its own: several tests check that a result file does not exist, and a
// leftover from another test would make them fail.
class SorvanGuiDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_{QDir::tempPath() + "/sorvan_gui_test_XXXXXX"};  // no dot: result names cut at the first one
    // Writes a real trace file into the shared folder and returns its full path, ready to be
    // handed to the scripted picker. The name must not contain a dot, for the reason given at the
    // folder.
    QString trace(const QString& name, int points, unsigned seed = 1) {
        const QString path = dir_.path() + "/" + name + ".dat";
        write_two_state_trace(path, points, 50, seed);
        return path;
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);  // nothing here may reach the user's own settings
    }

    void start_up_defaults() {
        Harness h;
        SorvanGuiWindow& d = *h.dialog;
        QCOMPARE(d.windowTitle(), QString("Sorvan GUI"));
        QCOMPARE(d.m_methodCombo->currentText(), QString("Traditional"));
        QCOMPARE(d.m_methodCombo->itemText(1), QString("Baum-Welch"));
        QCOMPARE(h.edit("numStatesEdit")->text(), QString("2"));
        QCOMPARE(h.state_items(), QStringList({"1", "2"}));
        QCOMPARE(h.states_combo()->currentIndex(), 0);
        // The field shows 15 significant digits, so 1/3 has exactly fifteen threes after the
        // point.
        QCOMPARE(h.edit("guessValueEdit")->text(), QString("0.333333333333333"));
        QVERIFY(!h.get<QCheckBox>("useGuessesCheck")->isChecked());
        QCOMPARE(d.m_useGuesses, 0);
        QCOMPARE(h.edit("maxProbabilityEdit")->text(), QString("0"));
        QCOMPARE(h.edit("zoomFromEdit")->text(), QString("0"));
        QCOMPARE(h.edit("zoomToEdit")->text(), QString("0"));
        // Start guesses are spaced evenly at k / (N + 1). For the default N = 2 that is 1/3 and
        // 2/3, and the entry after them is still 0.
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
        // Reads the contents of the box without opening it, so no box waits for someone to close
        // it.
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
        // The columns after the script are the state expected once all its steps have run. The
        // guesses column may hold more entries than there are states, because the test compares
        // exactly as many entries as the row lists.
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<double>>("guesses");
        QTest::addColumn<QString>("message");

        // Ticking the box rebuilds the list for N = 4 with guesses at k / 5, which gives 0.2, 0.4,
        // 0.6 and 0.8.
        QTest::newRow("tick with N = 4")
            << QStringList{"states:4", "click"} << QStringList{"1", "2", "3", "4"} << 0 << "0.2"
            << QList<double>{0.2, 0.4, 0.6, 0.8} << "";
        // Going to state 3 and back proves that 0.35 was stored under state 2 and not merely left
        // standing in the edit.
        QTest::newRow("typed guess survives switching states")
            << QStringList{"states:4", "click", "select:2", "type:0.35", "select:3", "select:2"}
            << QStringList{"1", "2", "3", "4"} << 1 << "0.35" << QList<double>{0.2, 0.35, 0.6, 0.8} << "";
        // N changed between the ticks, so the second tick starts over at k / 4: 0.25, 0.5 and
        // 0.75. The typed 0.35 is overwritten by 0.5, and the fourth entry still holds the 0.8
        // from the time when N was 4.
        QTest::newRow("clear, change N, tick: new list, typed values lost")
            << QStringList{"states:4", "click", "select:2", "type:0.35", "click", "states:3", "click"}
            << QStringList{"1", "2", "3"} << 0 << "0.25" << QList<double>{0.25, 0.5, 0.75, 0.8} << "";  // entry 4 kept
        // The counterpart of the row above. With N unchanged the second tick rebuilds nothing, so
        // the typed value and even the selected state 2 survive.
        QTest::newRow("tick, clear, tick with the same N keeps typed values")
            << QStringList{"states:4", "click", "select:2", "type:0.35", "click", "click"}
            << QStringList{"1", "2", "3", "4"} << 1 << "0.35" << QList<double>{0.2, 0.35, 0.6, 0.8} << "";
        // Sorted as text, 10 would come directly after 1. The guesses are k / 11, and the first
        // one fills the edit with 15 significant digits after the leading zeros.
        QTest::newRow("N = 10 lists states in numeric order")
            << QStringList{"states:10", "click"}
            << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"} << 0 << "0.0909090909090909"
            << QList<double>{1 / 11.0, 2 / 11.0, 3 / 11.0, 4 / 11.0, 5 / 11.0, 6 / 11.0, 7 / 11.0, 8 / 11.0,
                             9 / 11.0, 10 / 11.0}
            << "";
        // The list belongs to the last tick and not to the text in the states field, so it stays
        // at two states until the box is ticked.
        QTest::newRow("changing N alone does nothing")
            << QStringList{"states:5"} << QStringList{"1", "2"} << 0 << "0.333333333333333"
            << QList<double>{1 / 3.0, 2 / 3.0} << "";
        QTest::newRow("method selector changes nothing")
            << QStringList{"method:1", "states:3"} << QStringList{"1", "2"} << 0 << "0.333333333333333"
            << QList<double>{1 / 3.0, 2 / 3.0} << "";
        // The number is checked at the tick, and a refusal touches neither the list nor a guess;
        // it only puts the message under the fields.
        QTest::newRow("N above 10 leaves list and guesses alone")
            << QStringList{"states:11", "click"} << QStringList{"1", "2"} << 0 << "0.333333333333333"
            << QList<double>{1 / 3.0, 2 / 3.0} << "Please enter an integer between 2 and 10.";
        // The number of states is checked while a guess is typed as well. The edit keeps the typed
        // 0.9, but the stored guess of state 2 remains 2/3, so text and stored value differ until
        // the number is valid again.
        QTest::newRow("N below 2 while typing a guess stores nothing")
            << QStringList{"states:1", "select:2", "type:0.9"} << QStringList{"1", "2"} << 1 << "0.9"
            << QList<double>{1 / 3.0, 2 / 3.0} << "Please enter an integer between 2 and 10.";
        // A lone minus sign is what a user types on the way to a negative number. The text must
        // stay as it is, or the number could never be finished; only the storing is held back.
        QTest::newRow("a text that is not a number keeps the guess")
            << QStringList{"select:2", "type:-"} << QStringList{"1", "2"} << 1 << "-"
            << QList<double>{1 / 3.0, 2 / 3.0} << "Please enter a number.";
        // Starts with the same minus sign as the row before. The message it caused has to
        // disappear again once the text reads as a number, and the final -0.5 is stored although
        // it is negative.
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
            // The verb ends at the first colon and the rest is the argument. A step without a
            // colon, such as click, gets an empty argument.
            const QString verb = step.section(':', 0, 0), arg = step.section(':', 1);
            // setText() changes the field in one go, so states:10 never passes through the invalid
            // intermediate text 1, unlike the key-by-key typing of a guess.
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
        // Compared one by one with a tolerance, so a failure names the entry and its actual value.
        for (int i = 0; i < guesses.size(); ++i)
            QVERIFY2(close_to(actual[i], guesses[i]), qPrintable(QString("guess %1: %2").arg(i).arg(actual[i])));
        QCOMPARE(h.message_line(), message);
    }

    // setText() emits textChanged also when the program itself calls it. Without a guard around
    // the exchange, showing 0.9 would be taken for typing and would replace the guess of the
    // selected state.
    void showing_the_fields_does_not_store_a_guess() {
        Harness h;
        h.dialog->m_guessValue = 0.9;  // differs from the guess of the selected state
        h.dialog->show_fields();
        QCOMPARE(h.edit("guessValueEdit")->text(), QString("0.9"));
        QVERIFY(close_to(h.dialog->fret_guesses[0], 1.0 / 3.0));
        h.edit("guessValueEdit")->setText("0.8");  // a change outside the exchange is stored
        QVERIFY(close_to(h.dialog->fret_guesses[0], 0.8));
    }

    // What "Zoom" (or Enter in a range field) does with the typed range, on a trace of 1000 frames
    // shown whole. A refused range changes neither the graph nor either field's text.
    void zoom_inputs_data() {
        // A range that overlaps the trace is cut to it and the fields are rewritten with the cut
        // numbers. A range that is unreadable, empty or wholly outside is refused, the view stays
        // at 0 to 1000, and exactly one field is marked.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<double>("view_from");
        QTest::addColumn<double>("view_to");
        QTest::addColumn<QString>("from_text");
        QTest::addColumn<QString>("to_text");
        QTest::addColumn<QString>("marked");  // control tinted red; "" for none
        QTest::addColumn<QString>("message");
        QTest::newRow("inside the trace") << "100" << "200" << 100.0 << 200.0 << "100" << "200" << "" << "";
        // The end moves from 100000 to 1000, the last valid limit, and the field is changed to
        // match, so that the text tells what the graph shows.
        QTest::newRow("past the end is cut to the trace")
            << "900" << "100000" << 900.0 << 1000.0 << "900" << "1000" << "" << "";
        QTest::newRow("before the start is cut to the trace")
            << "-50" << "20" << 0.0 << 20.0 << "0" << "20" << "" << "";
        QTest::newRow("from larger than to") << "500" << "200" << 0.0 << 1000.0 << "500" << "200" << "zoomFromEdit"
                                             << "Graph Scaling: \"from\" (500) must be less than \"to\" (200).";
        // Equal limits are refused like reversed ones, because the view would have no width.
        QTest::newRow("from equal to to") << "300" << "300" << 0.0 << 1000.0 << "300" << "300" << "zoomFromEdit"
                                          << "Graph Scaling: \"from\" (300) must be less than \"to\" (300).";
        QTest::newRow("text in to keeps both texts and marks only to")
            << "100" << "abc" << 0.0 << 1000.0 << "100" << "abc" << "zoomToEdit"
            << "Graph Scaling: \"to\" must be a whole number of frames.";
        // 1e2 would be 100 when read as a floating-point number. It is refused because the field
        // takes whole numbers written in digits.
        QTest::newRow("text in from") << "1e2" << "200" << 0.0 << 1000.0 << "1e2" << "200" << "zoomFromEdit"
                                      << "Graph Scaling: \"from\" must be a whole number of frames.";
        QTest::newRow("empty from") << "" << "200" << 0.0 << 1000.0 << "" << "200" << "zoomFromEdit"
                                    << "Graph Scaling: \"from\" must be a whole number of frames.";
        // All digits, but far above 2147483647, the largest 32-bit integer. It gets a message of
        // its own, since calling it no whole number would be wrong.
        QTest::newRow("to beyond any frame number")
            << "0" << "99999999999" << 0.0 << 1000.0 << "0" << "99999999999" << "zoomToEdit"
            << "Graph Scaling: \"to\" (99999999999) is too large for a frame number.";
        // Cutting this range to the trace would leave nothing, so it is refused. The field blamed
        // is the limit that lies on the wrong side: from when the range is after the end, and to
        // in the next row, where the range is before the start.
        QTest::newRow("entirely after the trace")
            << "5000" << "6000" << 0.0 << 1000.0 << "5000" << "6000" << "zoomFromEdit"
            << "Graph Scaling: \"from\" (5000) is past the end of the trace (frames 0 to 1000).";
        QTest::newRow("entirely before the trace")
            << "-600" << "-500" << 0.0 << 1000.0 << "-600" << "-500" << "zoomToEdit"
            << "Graph Scaling: \"to\" (-500) is before the start of the trace (frames 0 to 1000).";
    }
    void zoom_inputs() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(double, view_from);
        QFETCH(double, view_to);
        QFETCH(QString, from_text);
        QFETCH(QString, to_text);
        QFETCH(QString, marked);
        QFETCH(QString, message);
        // The button and the Enter key have to give the same outcome. Each pass builds a new
        // window, so the second one starts again from the whole trace and from untinted fields.
        for (bool by_enter : {false, true}) {
            Harness h(1, true);
            h.show();
            QVERIFY(h.run_batch({"/fake/fake_1000_50.dat"}));
            // Taken before the zoom, as the yardstick for the check further down that the Y range
            // stayed the same.
            const double y_min = h.dialog->m_graph->y_minimum(), y_max = h.dialog->m_graph->y_maximum();
            h.set_range(from, to);
            // Enter is pressed in the to field only, yet the rows expect both limits to be applied
            // or refused together.
            if (by_enter) QTest::keyClick(h.edit("zoomToEdit"), Qt::Key_Return);
            else h.click("zoomButton");
            QCOMPARE(h.dialog->m_graph->x_minimum(), view_from);
            QCOMPARE(h.dialog->m_graph->x_maximum(), view_to);
            QCOMPARE(h.edit("zoomFromEdit")->text(), from_text);
            QCOMPARE(h.edit("zoomToEdit")->text(), to_text);
            QCOMPARE(h.message_line(), message);
            for (const char* name : {"zoomFromEdit", "zoomToEdit"}) {
                // A marked field is recognised by a background rule in its own style sheet. Both
                // fields are checked, so a mark on the wrong one fails as surely as a mark that
                // was not set.
                const bool tinted = h.edit(name)->styleSheet().contains("background");
                QVERIFY2(tinted == (marked == name), name);
            }
            QCOMPARE(h.dialog->m_graph->y_minimum(), y_min);  // zoom never rescales Y
            QCOMPARE(h.dialog->m_graph->y_maximum(), y_max);
            QVERIFY(h.dialog->isVisible());                    // Enter applied the field, nothing closed
            QVERIFY(h.box.messages.empty());                   // said inline, never as a box
            // One picture is enough, so it is taken for a single row and only in the pass that
            // uses the button.
            if (!by_enter && QByteArray(QTest::currentDataTag()) == "from larger than to")
                save_screenshot(*h.dialog, "sorvan-gui-zoom-refused.png");
        }
    }

    // Without a trace there is nothing to cut the range to. The typed numbers stay in the fields,
    // so they can be used once a trace is loaded.
    void zoom_without_a_trace_says_so() {
        Harness h;
        h.set_range("100", "200");
        h.click("zoomButton");
        QCOMPARE(h.message_line(), QString("Graph Scaling: there is no trace on the graph yet."));
        QCOMPARE(h.edit("zoomToEdit")->text(), QString("200"));
    }

    // The range fields follow every change of the view: wheel, drag, double-click.
    void range_fields_follow_the_view() {
        Harness h(1, true);
        h.show();
        QVERIFY(h.run_batch({"/fake/fake_1000_50.dat"}));
        TraceGraph* graph = h.dialog->m_graph;
        const QRectF area = graph->plot_area();
        const QPoint centre = area.center().toPoint();
        // Sends a wheel step with the pointer at the middle of the plot, which keeps frame 500 in
        // place. A delta of 120 is one notch of an ordinary wheel, and its sign chooses between
        // zooming in and out.
        auto wheel = [&](int delta) {
            QWheelEvent event(centre, graph->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(graph, &event);
        };
        wheel(120);  // 80 % of 1000 frames about the middle
        QCOMPARE(h.edit("zoomFromEdit")->text(), QString("100"));
        QCOMPARE(h.edit("zoomToEdit")->text(), QString("900"));
        // One notch out already brings 800 frames back to 1000. The other nineteen must change
        // nothing, since a view wider than the trace would put numbers in the fields that the
        // trace does not have.
        for (int i = 0; i < 20; ++i) wheel(-120);  // zooming out stops at the whole trace
        QCOMPARE(graph->x_minimum(), 0.0);
        QCOMPARE(graph->x_maximum(), 1000.0);
        QCOMPARE(h.edit("zoomToEdit")->text(), QString("1000"));

        h.set_range("100", "200");
        h.click("zoomButton");
        // Drag a quarter of the plot to the left: the view moves a quarter of its span to the right.
        QTest::mousePress(graph, Qt::LeftButton, Qt::NoModifier, centre);
        // Before the drag the view is 100 to 200. A quarter of its span of 100 is 25 frames, so
        // the view should end at about 125 to 225.
        QTest::mouseMove(graph, centre - QPoint(int(area.width() / 4), 0));
        QTest::mouseRelease(graph, Qt::LeftButton, Qt::NoModifier, centre - QPoint(int(area.width() / 4), 0));
        // The distance is cut to whole pixels, so the view can miss 125 by a fraction of a frame.
        // Hence the tolerance here, and hence the fields are compared with the rounded limits of
        // the view and not with fixed numbers.
        QVERIFY(std::abs(graph->x_minimum() - 125.0) < 0.5);
        QCOMPARE(h.edit("zoomFromEdit")->text(), QString::number(std::lround(graph->x_minimum())));
        QCOMPARE(h.edit("zoomToEdit")->text(), QString::number(std::lround(graph->x_maximum())));
        // A double-click returns to the whole trace, and the fields have to follow although nobody
        // typed in them.
        QTest::mouseDClick(graph, Qt::LeftButton, Qt::NoModifier, centre);
        QCOMPARE(h.edit("zoomFromEdit")->text(), QString("0"));
        QCOMPARE(h.edit("zoomToEdit")->text(), QString("1000"));
    }

    // The whole of an empty graph is the range 0 to 0. The typed 5 and 50 are replaced by it, in
    // contrast to Zoom, which leaves the texts alone when there is no trace.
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


    // Escape and Enter never close the window; each row: the control with the focus, the key,
    // the number of states typed first, and the message shown afterwards.
    void keys_never_close_the_window_data() {
        // The key travels through the table as an int and is turned back into a Qt key when it is
        // sent.
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("states");
        QTest::addColumn<QString>("message");
        QTest::newRow("Escape in a field") << "numStatesEdit" << int(Qt::Key_Escape) << "3" << "";
        QTest::newRow("Escape in the trace list") << "traceList" << int(Qt::Key_Escape) << "3" << "";
        QTest::newRow("Escape on a button") << "zoomButton" << int(Qt::Key_Escape) << "3" << "";
        QTest::newRow("Enter in the states field") << "numStatesEdit" << int(Qt::Key_Return) << "3" << "";
        // Qt has two codes for this key: Key_Return is the one on the main block and Key_Enter the
        // one on the keypad. Both must leave the window open.
        QTest::newRow("keypad Enter in the guess field") << "guessValueEdit" << int(Qt::Key_Enter) << "3" << "";
        // Enter applies the field, so it also brings out the complaint about an invalid number.
        // Eleven is just above the upper limit.
        QTest::newRow("Enter with a bad number of states")
            << "numStatesEdit" << int(Qt::Key_Return) << "11" << "Please enter an integer between 2 and 10.";
    }
    void keys_never_close_the_window() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, states);
        QFETCH(QString, message);
        Harness h;
        h.show();
        h.edit("numStatesEdit")->setText(states);
        QWidget* target = h.get<QWidget>(qPrintable(control));
        target->setFocus();
        // The key goes to the control named by the row. If the control does not use it, it passes
        // on to its parents, where a dialog might take Escape for a request to close.
        QTest::keyClick(target, Qt::Key(key));
        QVERIFY(h.dialog->isVisible());
        QCOMPARE(h.message_line(), message);
        if (message.isEmpty() && control == "numStatesEdit" && key == Qt::Key_Return)
            QCOMPARE(h.dialog->m_numStates, states.toInt());  // Enter applied the field
    }

    // The batch leaves the view at 0 to 1000, so a right limit of 20 can only come from the Zoom
    // button having acted on Enter.
    void enter_on_a_button_presses_it() {
        Harness h(1, true);
        h.show();
        QVERIFY(h.run_batch({"/fake/fake_1000_50.dat"}));
        h.set_range("10", "20");
        h.get<QPushButton>("zoomButton")->setFocus();
        QTest::keyClick(h.get<QPushButton>("zoomButton"), Qt::Key_Return);
        QVERIFY(h.dialog->isVisible());
        QCOMPARE(h.dialog->m_graph->x_maximum(), 20.0);
    }

    void quit_closes_data() {
        QTest::addColumn<bool>("by_key");
        QTest::newRow("File > Quit") << false;
        QTest::newRow("Ctrl+Q") << true;
    }
    void quit_closes() {
        QFETCH(bool, by_key);
        Harness h;
        h.show();
        QCOMPARE(h.action("quitAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        // The shortcut is sent to a text field and must still reach the window. With no batch
        // under way the window closes at once.
        if (by_key) QTest::keyClick(h.edit("numStatesEdit"), Qt::Key_Q, Qt::ControlModifier);
        else h.action("quitAction")->trigger();
        QVERIFY(!h.dialog->isVisible());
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
        // An answer is queued although none should be used. If the window asked for files before
        // checking the number, the picker would record the request and a batch would start, and
        // the checks below would notice both.
        h.picker.answers.push_back({trace("never", 100)});
        h.click("loadAnalyzeButton");
        QVERIFY(h.picker.requests.empty());  // no file dialog
        QVERIFY(!h.dialog->batch_running());
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY(h.box.messages[0].text.startsWith("Number of States to Fit: Please enter an integer"));
        QVERIFY(h.box.messages[0].text.contains("No file was analysed."));
        // The message carries the control it is about, here the states field, so the user can be
        // led to the entry that has to change.
        QCOMPARE(h.box.messages[0].control.data(), static_cast<QWidget*>(h.edit("numStatesEdit")));
        QVERIFY(close_to(h.dialog->fret_guesses[0], 1.0 / 3.0));
        QVERIFY(!QFile::exists(result_names(dir_.path() + "/never.dat").report));
    }

    // Guesses built for 3 states are not used silently after N becomes 2.
    void guesses_of_another_number_of_states_are_refused() {
        Harness h;
        h.edit("numStatesEdit")->setText("3");
        h.click("useGuessesCheck");  // the list and the guesses for 3 states
        QCOMPARE(h.state_items(), QStringList({"1", "2", "3"}));
        // Changing the number does not rebuild the list, as the guess rules show, so the box stays
        // ticked with guesses for three states. Starting a fit for two states from them has to be
        // refused before any file is asked for.
        h.edit("numStatesEdit")->setText("2");
        h.picker.answers.push_back({trace("never_guessed", 100)});
        h.click("loadAnalyzeButton");
        QVERIFY(h.picker.requests.empty());
        QVERIFY(!h.dialog->batch_running());
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY2(h.box.messages[0].text.contains("the guesses are for 3 states, not 2"), qPrintable(h.box.messages[0].text));
        QCOMPARE(h.box.messages[0].control.data(), static_cast<QWidget*>(h.get<QCheckBox>("useGuessesCheck")));
    }

    void cancelling_the_file_dialog_changes_nothing() {
        Harness h;
        h.click("loadAnalyzeButton");  // the scripted picker has no answer: Cancel
        QCOMPARE(h.picker.requests.size(), std::size_t(1));
        // Qt joins the filters of a file dialog with two semicolons, and the first one is what the
        // user sees on opening.
        const QStringList filters = h.picker.requests[0].filter.split(";;");
        QVERIFY2(filters.size() >= 7, qPrintable(h.picker.requests[0].filter));
        QVERIFY(filters[0].startsWith("Traces ("));  // the one that leaves out result files
        // Hiding result files applies to the first filter only, so a user who picks another filter
        // can still see everything that matches it.
        QCOMPARE(h.picker.requests[0].hide_in_filter, filters[0]);
        QVERIFY(filters.contains("All trace files (*.dat *.txt *.csv *.tsv *.traces *.h5 *.hdf5)"));
        QVERIFY(filters.contains("Binary .traces files (*.traces)"));
        QVERIFY(filters.contains("SMD in HDF5 (*.h5 *.hdf5)"));
        QVERIFY(!h.dialog->batch_running());
        QCOMPARE(h.edit("maxProbabilityEdit")->text(), QString("0"));
        QCOMPARE(h.dialog->m_graph->trace().size(), std::size_t(0));
    }

    void batch_analyses_in_picked_order_and_ends_fullscreen() {
        // The order is neither alphabetical nor by length. Whichever fit ends first, the traces
        // must be shown as picked, 500, 300 and 400 points long.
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
        // Six significant digits mean an error of at most half a unit in the sixth digit, which is
        // never more than 5e-6 of the value. For example, 123.4565 is written with three decimals
        // and can be off by 0.0005, about 4e-6 of it.
        QVERIFY2(std::abs(shown - header.max_probability) <= 5e-6 * std::abs(header.max_probability),
                 qPrintable(QString("%1 vs %2").arg(shown).arg(header.max_probability)));
        QCOMPARE(h.edit("maxProbabilityEdit")->text(), dialog_platform::DataExchange::format_double(shown));
        // The plotted path holds the fitted state values: a handful of distinct levels.
        std::vector<double> levels = h.dialog->m_graph->path();
        // Each path point holds one of the fitted values exactly, so sorting and removing equal
        // neighbours counts the levels without a tolerance. Three states were asked for on a
        // two-state trace, so two or three levels may be in use.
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
        // The guesses are handed over even when the box is clear; the flag alone tells the fit to
        // leave them aside.
        QTest::newRow("box clear") << false << "2" << false << QList<double>{1 / 3.0, 2 / 3.0};
        QTest::newRow("box ticked, typed guesses") << true << "2" << true << QList<double>{0.15, 2 / 3.0};
        // Ticking with N = 3 sets 0.25, 0.5 and 0.75, and the typed 0.15 then replaces the first
        // of them.
        QTest::newRow("box ticked for N = 3") << true << "3" << true << QList<double>{0.15, 0.5, 0.75};
    }
    void settings_reaching_the_fit() {
        QFETCH(bool, tick);
        QFETCH(QString, states);
        QFETCH(bool, use_guesses);
        QFETCH(QList<double>, guesses);

        // Built by hand instead of with a Harness, because the fit job has to write into these
        // locals. They are declared before the window and so outlive it, and the mutex guards the
        // list because two fits may call the job at the same time.
        std::vector<engine::FitSettings> seen;
        std::mutex seen_mutex;
        ScriptedFilePicker picker;
        RecordingMessageSink box;
        SorvanGuiOptions options;
        options.file_picker = &picker;
        options.message_box = &box;
        QTemporaryDir settings_dir;
        options.settings_file = settings_dir.filePath("settings.ini");
        options.fit_job = [&](const std::string& file, const engine::FitSettings& settings) {
            std::lock_guard lock(seen_mutex);
            seen.push_back(settings);
            engine::FitResult r;
            r.file = file;
            // Reporting an empty trace ends each fit at once, so neither a.dat nor b.dat has to
            // exist and nothing needs plotting. Only the recorded settings matter here.
            r.status = engine::FitStatus::EmptyTrace;
            return r;
        };
        SorvanGuiWindow dialog(options);
        auto* states_edit = dialog.findChild<QLineEdit*>("numStatesEdit");
        auto* guess_edit = dialog.findChild<QLineEdit*>("guessValueEdit");
        states_edit->setText(states);
        if (tick) {
            QTest::mouseClick(dialog.findChild<QCheckBox*>("useGuessesCheck"), Qt::LeftButton);
            guess_edit->selectAll();
            QTest::keyClicks(guess_edit, "0.15");  // state 1
        }
        picker.answers.push_back({"a.dat", "b.dat"});
        QSignalSpy ended(&dialog, &SorvanGuiWindow::batch_finished);
        QTest::mouseClick(dialog.findChild<QPushButton*>("loadAnalyzeButton"), Qt::LeftButton);
        guess_edit->setText("0.99");  // changes after the click reach no fit of this batch
        QVERIFY(ended.wait(10000));
        QCOMPARE(seen.size(), std::size_t(2));
        // The two calls may arrive in either order, but both files belong to one batch and must
        // have been given the same settings.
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
            // The file object lives only inside these braces, so the text is flushed and the file
            // closed before the batch reads it.
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("time donor acceptor\nno numbers here\n");
        }
        const QString good2 = trace("goodtwo", 350, 2);
        Harness h;
        QVERIFY(h.run_batch({good1, bad, good2}));
        // The batch goes on past the failure: the plotted lengths skip the bad file, while the
        // progress line counts it as done and as failed. One message at the end covers the whole
        // batch, however many files were picked.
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

    // Read up to the NaN, the file was shown and fitted as a trace of its first 9 frames.
    void a_plain_file_with_a_bad_line_is_named_with_the_line_and_not_shown_in_part() {
        const QString good = trace("good", 300, 1);
        const QString bad = trace("nanline", 292, 2);
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QList<QByteArray> lines = f.readAll().split('\n');
            // The file must be closed before it can be opened again for writing, and Truncate
            // drops the old content, so no tail of it remains if the new text is shorter.
            f.close();
            lines[9] = "0.9 NaN 900";
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(lines.join('\n'));
        }
        Harness h;
        QVERIFY(h.run_batch({bad, good}));
        QCOMPARE(h.dialog->shown_lengths, (std::vector<int>{300}));
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        const QString summary = h.box.messages[0].text;
        QVERIFY2(summary.contains("nanline.dat: line 10, column 2: \"NaN\" is not a finite number"), qPrintable(summary));
        QCOMPARE(h.get<QLabel>("progressLabel")->text(), QString("Analysed 2 of 2 files. 1 failed."));
        QVERIFY(!QFile::exists(result_names(bad).report));
    }

    void every_trace_of_a_multi_trace_file_is_fitted_and_result_files_are_skipped() {
        const QString one = trace("one", 300, 1);
        const QString result = dir_.path() + "/onepath.dat";
        // The copy holds the same numbers as the trace itself, so its content cannot give it away.
        // Only its name, next to one.dat, marks it as a result.
        QVERIFY(QFile::copy(one, result));  // stands for the path file of one.dat
        const QString run = dir_.path() + "/run.txt";
        {
            // frame D1 A1 D2 A2: two molecules of 200 frames, the second a mirror of the first.
            QFile f(run);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("frame D1 A1 D2 A2\n");
            for (int t = 0; t < 200; ++t) {
                // The level changes every 25 frames. At frame 0 it is 0.2, which gives 800 and 200
                // for the first molecule and 200 and 800 for the second. The small remainder terms
                // keep the levels from being perfectly flat.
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
        // Files are counted here, not traces, and a skipped file is not part of the total: three
        // were picked, two analysed, and three traces shown.
        QCOMPARE(h.get<QLabel>("progressLabel")->text(), QString("Analysed 2 of 2 files."));
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY2(h.box.messages[0].text.contains("Skipped 1 file(s) our programs wrote, not traces: onepath.dat"),
                 qPrintable(h.box.messages[0].text));
        // Had the skipped file been fitted, its results would carry its own name with a second
        // path added. Their absence shows that it was not.
        QVERIFY(!QFile::exists(dir_.path() + "/onepathpath.dat"));
        QVERIFY(QFile::exists(dir_.path() + "/run_tr1report.dat"));
        QVERIFY(QFile::exists(dir_.path() + "/run_tr2report.dat"));
    }

    // Every file our programs write is left out of the "Traces" filter and of a batch, by its name
    // or, renamed, by its content; traces beside them are offered and fitted.
    void files_our_programs_write_are_neither_offered_nor_fitted() {
        const QString folder = dir_.path() + "/outputs";
        QVERIFY(QDir().mkpath(folder));
        // Creates a file in the test's own folder and returns its path. Returning destroys the
        // file object, which writes the content out before anyone reads it.
        auto write = [&](const QString& name, const QByteArray& content) {
            QFile f(folder + "/" + name);
            if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(name));
            f.write(content);
            return f.fileName();
        };
        QByteArray numbers;  // three numbers a line: a plain reader takes it for a trace
        for (int t = 0; t < 50; ++t) numbers += QByteArray::number(t) + " 400 600\n";
        QByteArray grid_row;  // the last row of a density grid: 201 cells of 15 characters
        // Fourteen spaces and a zero make one cell of 15 characters, so the row is 201 * 15 = 3015
        // characters long.
        for (int c = 0; c < 201; ++c) grid_row += QByteArray(14, ' ') + "0";
        const QStringList outputs{
            write("3dgrid.dat", numbers),
            write("1,2rates.dat", numbers),
            write("log.dat", "Assumed there were 2 real states\n1 2 0.5 0.1 3\n"),
            write("kinetics.txt", "# sorvan 1.2 kinetics: 2 states\n"),
            write("kinetics.json", "{\"program\": \"sorvan 1.2\"}\n"),
            write("selection.tsv", "trace\tkeep\n"),
            write("truth.json", "{\"generator\": \"sorvan simulate\"}\n"),
            write("renamed_grid.dat", numbers + grid_row + "\n"),  // known by content only
        };
        // The same fifty lines that several outputs hold, but under a trace's name. The plotted
        // length is 300 all the same, because the fake fit goes by the name and does not read the
        // file.
        const QString trace_file = write("fake_300_30.dat", numbers);
        write("fake_300_30path.dat", numbers);  // a result of the trace beside it

        Harness h(0, true);
        h.click("loadAnalyzeButton");  // Cancel: only the request is wanted
        QCOMPARE(h.picker.requests.size(), std::size_t(1));
        // The window passes the picker a function that tells whether to hide a path. Calling it
        // directly tests the rule without a real file dialog.
        const auto& hide = h.picker.requests[0].hide;
        QVERIFY(hide);
        QVERIFY(!hide(trace_file));
        for (const QString& f : outputs) QVERIFY2(hide(f), qPrintable(f));

        // The list is copied first because the stream operator appends to the list it is used on,
        // and outputs is constant.
        QVERIFY(h.run_batch(QStringList(outputs) << trace_file));
        QCOMPARE(h.dialog->shown_lengths, (std::vector<int>{300}));
        QCOMPARE(h.list()->topLevelItemCount(), 1);
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        const dialog_platform::Message& m = h.box.messages[0];
        QVERIFY2(m.text.contains("Skipped 8 file(s) our programs wrote"), qPrintable(m.text));
        // A short list stands in the message itself and the details stay empty; a long one moves
        // to the details. Either way each full path must be found.
        const QString all = m.details.isEmpty() ? m.text : m.details;
        for (const QString& f : outputs) QVERIFY2(all.contains(QDir::toNativeSeparators(f)), qPrintable(f));
        QVERIFY2(all.contains("3dgrid.dat (a transition density grid)"), qPrintable(all));
    }

    // A batch that leaves out hundreds of files says so in a box of a few lines; every name is
    // under the details.
    void a_long_list_of_skipped_files_is_capped_with_details() {
        QStringList picked;
        for (int k = 1; k <= 120; ++k) {
            // Each file gets a folder of its own because the name 3dgrid.dat is what marks it as
            // an output and must be the same 120 times. The files are empty, so the content plays
            // no part.
            const QString folder = dir_.path() + QString("/many/f%1").arg(k);
            QVERIFY(QDir().mkpath(folder));
            QFile f(folder + "/3dgrid.dat");
            QVERIFY(f.open(QIODevice::WriteOnly));
            picked << f.fileName();
        }
        picked << dir_.path() + "/many/fake_200_20.dat";
        Harness h(0, true);
        QVERIFY(h.run_batch(picked));
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        const dialog_platform::Message& m = h.box.messages[0];
        const QStringList lines = m.text.split('\n');
        // Bounds on lines and on characters per line keep the box a readable size, even with 120
        // names to report and long folder paths.
        QVERIFY2(lines.size() <= 15, qPrintable(m.text));
        for (const QString& line : lines) QVERIFY2(line.size() <= 160, qPrintable(line));
        QVERIFY(m.text.contains("Skipped 120 file(s)"));
        // The first, the middle and the last file stand for the full list, which must not be cut
        // short in the details.
        for (int k : {1, 60, 120})
            QVERIFY2(m.details.contains(QDir::toNativeSeparators(dir_.path() + QString("/many/f%1/3dgrid.dat").arg(k))),
                     qPrintable(m.details));
    }

    // l1.traces and l1.hdf5 both write l1_trNN*.dat: the later pick is refused, naming both, and
    // the earlier one's results stay.
    void two_files_that_would_write_the_same_results_are_refused_naming_both() {
        // These two differ only in their suffix, and result names are built without it, so both
        // would write to the same files.
        const QString first = dir_.path() + "/fake_200_20.dat";
        const QString second = dir_.path() + "/fake_200_20.txt";
        const QString other = dir_.path() + "/fake_100_10.dat";
        Harness h(0, true);
        QVERIFY(h.run_batch({first, second, other}));
        QCOMPARE(h.dialog->shown_lengths, (std::vector<int>{200, 100}));
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        const QString& text = h.box.messages[0].text;
        QVERIFY2(text.contains(second + ": not analysed: it would write the same result files as " + first), qPrintable(text));
        // The refused file still gets a row in the list, so three rows stand against two plotted
        // traces.
        QCOMPARE(h.list()->topLevelItemCount(), 3);
        QVERIFY(h.get<QLabel>("progressLabel")->text().contains("1 failed"));
        // The same file picked twice is no clash: it writes the same files twice.
        Harness again(0, true);
        QVERIFY(again.run_batch({first, first}));
        QVERIFY(again.box.messages.empty());
    }

    // A two-state trace whose first column starts at `start` and rises by `step` (as written).
    QString timed_trace(const QString& name, double start, double step, int points = 200) {
        const QString path = dir_.path() + "/" + name + ".dat";
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        for (int t = 0; t < points; ++t) {
            const double fret = (t / 20) % 2 == 0 ? 0.25 : 0.75;
            // Twelve significant digits write 5, 5.1, 5.2 and so on without the rounding noise of
            // t * step, and keep 13000 and its successors as plain whole numbers.
            f.write(QString("%1 %2 %3\n").arg(start + t * step, 0, 'g', 12).arg(1000 * (1 - fret) + t % 7).arg(1000 * fret - t % 5).toLatin1());
        }
        return path;
    }

    // The graph's time axis says the unit the window took the times for, from their step or as
    // set; whole numbers rising by 1 stay frame numbers unless the user says they are ms.
    void time_labels_say_the_unit_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("unit_index");  // of the Time box: 0 auto, 1 s, 2 ms, 3 frame
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title_note");
        // Steps of 0.1 are taken for seconds and steps of 10 for milliseconds. Steps of 1 could
        // just as well count frames, so they stay frame numbers. Each guess is admitted in the
        // title, whereas a unit the user has chosen leaves no such note.
        QTest::newRow("seconds by step") << 5.0 << 0.1 << 0 << "time (s)" << "(times taken as s)";
        QTest::newRow("milliseconds by step") << 13000.0 << 10.0 << 0 << "time (ms)" << "(times taken as ms)";
        QTest::newRow("whole numbers by 1") << 13000.0 << 1.0 << 0 << "frame" << "(first column taken as frame numbers)";
        QTest::newRow("whole numbers set as ms") << 13000.0 << 1.0 << 2 << "time (ms)" << "";
        QTest::newRow("ms steps set as frames") << 13000.0 << 10.0 << 3 << "frame" << "";
    }
    void time_labels_say_the_unit() {
        QFETCH(double, start);
        QFETCH(double, step);
        QFETCH(int, unit_index);
        QFETCH(QString, label);
        QFETCH(QString, title_note);
        // The row's name becomes part of the file name, with spaces replaced, so each row reads
        // and fits a file of its own.
        const QString file = timed_trace(QString("timed_%1").arg(QTest::currentDataTag()).replace(' ', '_'), start, step);
        Harness h;
        // The unit has to be chosen before the batch, because the times are interpreted with it
        // when the file is read.
        h.get<QComboBox>("timeUnitCombo")->setCurrentIndex(unit_index);
        QVERIFY(h.run_batch({file}));
        QCOMPARE(h.dialog->m_graph->x_axis_label(), label);
        if (title_note.isEmpty()) QVERIFY2(!h.dialog->m_graph->title().contains("taken as"), qPrintable(h.dialog->m_graph->title()));
        else QVERIFY2(h.dialog->m_graph->title().endsWith(title_note), qPrintable(h.dialog->m_graph->title()));
    }

    // A stacked [id donor acceptor] file without a header reads as one long plain trace, as it
    // always has, but the window says it may be many molecules; the layout box reads them so.
    void stacked_ids_are_named_and_the_layout_box_reads_them() {
        const QString path = dir_.path() + "/stacked.dat";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (int id = 1; id <= 3; ++id)
                for (int t = 0; t < 120; ++t) {
                    // Adding 10 * id shifts the switching points, so the molecules differ: at
                    // frame 0 the first starts at 0.3, the second at 0.7 and the third at 0.3
                    // again.
                    const double fret = ((t + 10 * id) / 15) % 2 == 0 ? 0.3 : 0.7;
                    f.write(QString("%1 %2 %3\n").arg(id).arg(1000 * (1 - fret) + t % 7).arg(1000 * fret - t % 3).toLatin1());
                }
        }
        Harness h;
        QVERIFY(h.run_batch({path}));
        // Read as a plain trace, the 3 * 120 lines join into one of 360 points. It is fitted, and
        // both the message and the row's note raise the doubt.
        QCOMPARE(h.dialog->shown_lengths, (std::vector<int>{360}));
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY2(h.box.messages[0].text.contains("it may be many molecules stacked as [id donor acceptor]"),
                 qPrintable(h.box.messages[0].text));
        QVERIFY(h.list()->topLevelItem(0)->text(TraceBrowser::kNote).contains("stacked"));

        Harness stacked;
        QComboBox* layout = stacked.get<QComboBox>("layoutCombo");
        // Looked up by its text, so the test does not depend on the position of the entry in the
        // box.
        layout->setCurrentIndex(layout->findText("Layout: stacked"));
        QVERIFY(stacked.run_batch({path}));
        QCOMPARE(stacked.dialog->shown_lengths, (std::vector<int>{120, 120, 120}));
        // Row 2 is the third molecule. Once the layout has been stated by the user, there is
        // nothing left to warn about.
        QCOMPARE(stacked.list()->topLevelItem(2)->text(TraceBrowser::kName), QString("stacked.dat#3"));
        QVERIFY(stacked.box.messages.empty());
    }

    void traces_of_multi_trace_files_are_named_as_the_command_line_names_them_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("shown");
        QTest::newRow("single trace") << "/data/a/t1.dat" << "t1.dat";
        QTest::newRow("numbered") << "/data/a/run.txt#2" << "run.txt#2";
        // A group path may contain slashes after the hash, so cutting at the last slash of the
        // whole id would wrongly leave just 17.
        QTest::newRow("SMD group") << "/data/a/set.hdf5#molecules/17" << "set.hdf5#molecules/17";
        // The opposite trap: this hash belongs to a folder, so cutting at the first one would lose
        // the file name. Only a hash after the file name separates a trace.
        QTest::newRow("hash in a folder") << "/data/#3/t1.dat" << "t1.dat";
    }
    void traces_of_multi_trace_files_are_named_as_the_command_line_names_them() {
        QFETCH(QString, id);
        QFETCH(QString, shown);
        QCOMPARE(trace_display_name(id), shown);
    }

    void only_result_files_picked_fits_nothing_and_says_why() {
        const QString one = trace("alone", 100, 1);
        const QString result = dir_.path() + "/alonereport.dat";
        QVERIFY(QFile::copy(one, result));
        Harness h;
        // Asks for the result file alone and clicks directly instead of using run_batch, because
        // no batch starts and its wait would run to the time limit.
        h.picker.answers.push_back({result});
        h.click("loadAnalyzeButton");
        QVERIFY(!h.dialog->batch_running());
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY(h.box.messages[0].text.contains("alonereport.dat"));
        QVERIFY(h.box.messages[0].text.contains("No file was analysed."));
    }

    void an_unwritable_result_file_is_summarised_and_the_trace_still_shown() {
        const QString file = trace("blocked", 320, 4);
        // A folder with the report's name makes opening that path for writing fail on any
        // platform, whatever rights the user running the test has.
        QVERIFY(QDir().mkpath(result_names(file).report));  // a folder where the report should go
        Harness h;
        QVERIFY(h.run_batch({file}));
        QCOMPARE(h.dialog->shown_lengths, (std::vector<int>{320}));
        QVERIFY(h.dialog->m_maxProbability != 0.0);
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY2(h.box.messages[0].text.contains("blockedreport.dat"), qPrintable(h.box.messages[0].text));
        // The fit itself worked, so the trace is drawn and has a probability. The file counts as
        // analysed and, because of its report, also as failed.
        QCOMPARE(h.get<QLabel>("progressLabel")->text(), QString("Analysed 1 of 1 files. 1 failed."));
    }

    void cancel_stops_after_the_traces_in_flight() {
        QStringList files;
        for (int i = 0; i < 6; ++i) files << trace(QString("cancel%1").arg(i), 2000, 10 + unsigned(i));
        // Two fits at a time, so exactly the first two files are under way when Cancel is clicked.
        Harness h(2);
        h.picker.answers.push_back(files);
        QSignalSpy ended(h.dialog.get(), &SorvanGuiWindow::batch_finished);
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
        // The fits in progress are finished and their reports written; files 3 to 6 are never
        // started and leave nothing behind.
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
        QSignalSpy ended(h.dialog.get(), &SorvanGuiWindow::batch_finished);
        h.click("loadAnalyzeButton");
        QVERIFY(h.dialog->batch_running());
        // The harness answers Yes to the question. The window then cancels the batch but stays
        // visible until the running fits have ended, and hides itself after that.
        h.dialog->close();
        QVERIFY(h.dialog->isVisible());  // waits for the fits in flight
        QVERIFY(ended.wait(60000));
        QVERIFY(!h.dialog->isVisible());
        QCOMPARE(h.dialog->batch().fits_in_flight(), 0);
        for (const QString& f : files) {  // each trace has all three result files or none
            const auto n = result_names(f);
            // Counts the three result files of each trace. One or two of them would mean that a
            // fit was cut off while writing.
            const int present = int(QFile::exists(n.path)) + int(QFile::exists(n.dwell)) + int(QFile::exists(n.report));
            QVERIFY(present == 0 || present == 3);
        }
        QVERIFY(h.box.messages.empty());  // no summary over a closing window
    }

    // Closing with work under way asks first; No keeps the window and the work going.
    void closing_during_a_batch_asks_first() {
        QStringList files;
        for (int i = 0; i < 4; ++i) files << trace(QString("asking%1").arg(i), 2000, 40 + unsigned(i));
        Harness h(1);
        h.show();
        // close() returns true when the window accepts. The window is then shown again, because
        // the rest of the test needs it open.
        QVERIFY(h.dialog->close());  // nothing under way: no question
        QVERIFY(h.questions.isEmpty());
        h.show();
        h.picker.answers.push_back(files);
        QSignalSpy ended(h.dialog.get(), &SorvanGuiWindow::batch_finished);
        h.click("loadAnalyzeButton");
        QVERIFY(h.dialog->batch_running());
        // With the answer set to No the shortcut must have no effect beyond the question: the
        // window stays, the batch runs on and is not even marked as cancelled.
        h.answer = false;
        QTest::keyClick(h.dialog.get(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(h.questions.size(), 1);
        QVERIFY2(h.questions[0].contains("The batch is running"), qPrintable(h.questions[0]));
        QVERIFY(h.dialog->isVisible());
        QVERIFY(h.dialog->batch_running());
        QVERIFY(!h.dialog->batch().cancelled());
        h.answer = true;
        h.dialog->close();
        QVERIFY(ended.wait(60000));
        QVERIFY(!h.dialog->isVisible());
        QCOMPARE(h.questions.size(), 2);  // asked once more, not again when the batch ended
    }

    // File > Open Recent says what runs with which settings and what it overwrites, and runs
    // nothing when told No.
    void open_recent_asks_before_overwriting() {
        const QString one = dir_.path() + "/fake_120_10.dat";
        const QString two = dir_.path() + "/fake_130_10.dat";
        Harness h(0, true);
        QVERIFY(h.run_batch({one, two}));
        for (const QString& f : {one, two}) {  // the fake fit writes nothing: stand-ins for its files
            const auto n = result_names(f);
            // Three files for each of the two traces, which is the six that the question must
            // announce.
            for (const QString& r : {n.path, n.dwell, n.report}) {
                QFile file(r);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("earlier result\n");
            }
        }
        h.edit("numStatesEdit")->setText("4");
        h.answer = false;
        // value(0) yields a null pointer for an empty menu, where at(0) would stop the program.
        // The entry is the selection that was just run.
        QAction* entry = h.get<QMenu>("recentMenu")->actions().value(0);
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(h.questions.size(), 1);
        const QString& q = h.questions[0];
        QVERIFY2(q.contains("4 states, Traditional"), qPrintable(q));
        QVERIFY2(q.contains("overwrites 6 result file(s)"), qPrintable(q));
        QVERIFY(!h.dialog->batch_running());
        // The field already says 4, but the row still shows the 2 states of the first run, which
        // proves that nothing was fitted after No. The same row changes to 4 once the answer is
        // Yes.
        QCOMPARE(h.list()->topLevelItem(0)->text(TraceBrowser::kStates), QString("2"));

        h.answer = true;
        QSignalSpy ended(h.dialog.get(), &SorvanGuiWindow::batch_finished);
        entry->trigger();
        QVERIFY(ended.wait(10000));
        QCOMPARE(h.list()->topLevelItem(0)->text(TraceBrowser::kStates), QString("4"));
    }

    void destroying_the_window_during_a_batch_waits_for_the_fits() {
        QStringList files;
        for (int i = 0; i < 4; ++i) files << trace(QString("destroy%1").arg(i), 2000, 30 + unsigned(i));
        Harness h(2);
        h.picker.answers.push_back(files);
        h.click("loadAnalyzeButton");
        QVERIFY(h.dialog->batch_running());
        // The destructor has to block until the running fits are done. If it returned sooner, the
        // count below could catch a trace with only some of its files written.
        h.dialog.reset();  // must not crash nor leave a fit running
        for (const QString& f : files) {
            const auto n = result_names(f);
            const int present = int(QFile::exists(n.path)) + int(QFile::exists(n.dwell)) + int(QFile::exists(n.report));
            QVERIFY(present == 0 || present == 3);
        }
    }
    // The trace list, driven by keys: every trace of the batch with its values and the failed one
    // marked; Up and Down put any of them on the graph with its path and name.
    void trace_list_by_keys() {
        Harness h(2, true);
        h.show();
        // A good trace, one that fails and one with a time column, in this order, so that moving
        // through the list passes from a plot to an empty graph and back.
        QVERIFY(h.run_batch({"/fake/fake_300_100.dat", "/fake/bad_words.dat", "/fake/fake_500_50_times.dat"}));
        QTreeWidget* list = h.list();
        QCOMPARE(list->topLevelItemCount(), 3);
        auto cell = [&](int row, int column) { return list->topLevelItem(row)->text(column); };
        QCOMPARE(cell(0, TraceBrowser::kName), QString("fake_300_100.dat"));
        QCOMPARE(cell(0, TraceBrowser::kStates), QString("2"));
        QCOMPARE(cell(0, TraceBrowser::kLogProbability), QString("400"));
        QCOMPARE(cell(0, TraceBrowser::kTransitions), QString("2"));  // 0..99, 100..199, 200..299
        QCOMPARE(cell(0, TraceBrowser::kNote), QString());
        QCOMPARE(cell(1, TraceBrowser::kName), QString("bad_words.dat"));
        QVERIFY2(cell(1, TraceBrowser::kNote).startsWith(QString::fromUtf8("\u2717 ")), qPrintable(cell(1, 4)));
        QVERIFY(cell(1, TraceBrowser::kNote).contains("no trace points"));
        QVERIFY(cell(1, TraceBrowser::kStates).isEmpty());
        // 500 points with a dwell of 50 are ten stretches, and ten stretches have nine changes
        // between them.
        QCOMPARE(cell(2, TraceBrowser::kTransitions), QString("9"));
        QCOMPARE(cell(2, TraceBrowser::kLogProbability), QString("600"));

        // The list followed the batch: the last trace is on show, whole, with its time axis.
        QCOMPARE(list->currentItem(), list->topLevelItem(2));
        QCOMPARE(h.dialog->m_graph->title(), QString("fake_500_50_times.dat"));
        QCOMPARE(h.dialog->m_graph->x_axis_label(), QString("time (s)"));
        QCOMPARE(h.dialog->m_graph->y_axis_label(), QString("FRET"));

        list->setFocus();
        QTest::keyClick(list, Qt::Key_Up);  // the failed trace: an empty graph that says why
        QCOMPARE(h.dialog->m_graph->trace().size(), std::size_t(0));
        QVERIFY(h.dialog->m_graph->title().startsWith("bad_words.dat: not fitted: "));
        // The field is emptied for a failed trace, so the value of the trace looked at before
        // cannot be mistaken for its own.
        QVERIFY(h.edit("maxProbabilityEdit")->text().isEmpty());
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(h.dialog->m_graph->title(), QString("fake_300_100.dat"));
        QCOMPARE(h.dialog->m_graph->trace().size(), std::size_t(300));
        QCOMPARE(h.dialog->m_graph->path().size(), std::size_t(300));
        // Point 150 lies in the second stretch of 100, which is state 1 with the level 0.75.
        QCOMPARE(h.dialog->m_graph->path()[150], 0.75);
        QCOMPARE(h.dialog->m_graph->x_maximum(), 300.0);
        QCOMPARE(h.dialog->m_graph->x_axis_label(), QString("frame"));  // no time values
        QCOMPARE(h.edit("maxProbabilityEdit")->text(), QString("400"));
        QCOMPARE(h.edit("zoomToEdit")->text(), QString("300"));
        QCOMPARE(h.dialog->num_points, 300);
        save_screenshot(*h.dialog, "sorvan-gui-trace-list.png");
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(h.dialog->m_graph->trace().size(), std::size_t(500));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->topLevelItem(0)).center());  // a click does the same
        QCOMPARE(h.dialog->m_graph->title(), QString("fake_300_100.dat"));
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(h.dialog->m_graph->trace().size(), std::size_t(500));

        // Loading more adds to the list and leaves the user's row on show; a trace fitted again
        // replaces its own row.
        QTest::keyClick(list, Qt::Key_Home);
        // One new trace and one that is already listed: three rows become four, and the repeated
        // one keeps its place. The user had moved to the first row, so this batch must not pull
        // the selection away as the first batch did.
        QVERIFY(h.run_batch({"/fake/fake_200_20.dat", "/fake/fake_500_50_times.dat"}));
        QCOMPARE(list->topLevelItemCount(), 4);
        QCOMPARE(cell(3, TraceBrowser::kName), QString("fake_200_20.dat"));
        QCOMPARE(h.dialog->m_graph->title(), QString("fake_300_100.dat"));
    }

    void the_graph_exports_as_png_and_svg() {
        Harness h(1, true);
        h.show();
        QVERIFY(h.run_batch({"/fake/fake_400_40_times.dat"}));
        QTemporaryDir out;
        h.save_picker.answers.push_back(out.filePath("graph.png"));
        QTest::keyClick(h.list(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(h.save_picker.requests.size(), std::size_t(1));
        QVERIFY(h.save_picker.requests[0].filter.contains("*.svg"));
        // The suggestion is the trace's own path with the suffix changed to png.
        QVERIFY(h.save_picker.requests[0].suggested_path.endsWith("/fake/fake_400_40_times.png"));
        QImage png(out.filePath("graph.png"));
        // The image is measured in device pixels, so on a screen with a ratio of 2 it is twice as
        // wide and high as the widget's size says.
        QCOMPARE(png.size(), h.dialog->m_graph->size() * h.dialog->m_graph->devicePixelRatio());
        // Images of different pixel formats compare as unequal even when they look the same, so
        // the grabbed one is converted to the format read from the file.
        QCOMPARE(png, h.dialog->m_graph->grab().toImage().convertToFormat(png.format()));  // as on screen

        h.save_picker.answers.push_back(out.filePath("graph"));  // no suffix: a PNG
        h.action("exportAction")->trigger();
        QVERIFY(QFile::exists(out.filePath("graph.png")));
        h.save_picker.answers.push_back(out.filePath("graph.svg"));
        h.action("exportAction")->trigger();
        QFile svg(out.filePath("graph.svg"));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(svg.readAll());
        QVERIFY(text.contains("<svg"));
        QVERIFY(text.contains("fake_400_40_times.dat"));
        QVERIFY(h.box.messages.empty());
        // The next export starts in the folder of the last one.
        h.action("exportAction")->trigger();  // Cancel
        QVERIFY(h.save_picker.requests.back().suggested_path.startsWith(out.path()));
        // graph.png was written twice and graph.svg once. A third file would mean that the name
        // without a suffix was used as it stood or that the cancelled export wrote something.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 2);
    }

    void exporting_without_a_trace_says_so() {
        Harness h;
        h.action("exportAction")->trigger();
        // The missing trace is noticed before a file name is asked for, so the user does not
        // choose one in vain.
        QVERIFY(h.save_picker.requests.empty());
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY(h.box.messages[0].text.contains("no trace"));
    }

    void an_export_that_cannot_be_written_names_the_file() {
        Harness h(1, true);
        QVERIFY(h.run_batch({"/fake/fake_100_10.dat"}));
        h.save_picker.answers.push_back("/nonexistent-folder/graph.png");
        h.action("exportAction")->trigger();
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        // The message begins with the full path, so the user sees which place could not be
        // written.
        QVERIFY2(h.box.messages[0].text.startsWith("/nonexistent-folder/graph.png: "), qPrintable(h.box.messages[0].text));
    }

    // Every setting, the last folder, the recent selections and the size come back next time.
    void a_second_run_remembers_the_first() {
        QTemporaryDir dir;
        const QString settings = dir.filePath("sorvan-gui.ini");
        const QString traces = dir.filePath("traces");
        QVERIFY(QDir().mkpath(traces));
        const QStringList files{traces + "/fake_100_10.dat", traces + "/fake_200_10.dat"};
        QSize remembered;
        {
            // This window exists only inside the braces. It has to be closed and destroyed before
            // the second one opens the same settings file.
            Harness h(1, true, settings);
            h.show();
            h.edit("numStatesEdit")->setText("4");
            h.click("useGuessesCheck");
            h.states_combo()->setCurrentIndex(1);
            h.type_guess("0.35");
            h.dialog->m_methodCombo->setCurrentIndex(1);
            QVERIFY(h.run_batch(files));
            // At least as large as the layout allows, or resize() would be corrected and another
            // size remembered. The uneven 9 and 7 make it unlikely that the default size matches
            // by chance.
            remembered = h.dialog->minimumSizeHint().expandedTo(QSize(600, 400)) + QSize(9, 7);
            h.dialog->resize(remembered);
            h.dialog->close();
        }
        Harness h(1, true, settings);
        h.show();
        QCOMPARE(h.edit("numStatesEdit")->text(), QString("4"));
        QVERIFY(h.get<QCheckBox>("useGuessesCheck")->isChecked());
        QCOMPARE(h.state_items(), QStringList({"1", "2", "3", "4"}));
        QCOMPARE(h.states_combo()->currentIndex(), 1);
        QCOMPARE(h.edit("guessValueEdit")->text(), QString("0.35"));
        QCOMPARE(first_guesses(*h.dialog, 4), (QList<double>{0.2, 0.35, 0.6, 0.8}));
        QCOMPARE(h.dialog->m_methodCombo->currentIndex(), 1);
        QCOMPARE(h.dialog->size(), remembered);

        // No answer is queued, so the picker cancels, but it still records the folder it was asked
        // to start in.
        h.click("loadAnalyzeButton");  // Cancel, but the dialog starts in the last folder
        QCOMPARE(h.picker.requests.back().directory, traces);

        // File > Open Recent runs the same selection again, with the settings now on screen.
        auto* recent = h.get<QMenu>("recentMenu");
        QAction* entry = recent->actions().value(0);
        QVERIFY(entry);
        QVERIFY2(entry->text().contains("fake_100_10.dat and 1 more"), qPrintable(entry->text()));
        QSignalSpy ended(h.dialog.get(), &SorvanGuiWindow::batch_finished);
        entry->trigger();
        QVERIFY(ended.wait(10000));
        QCOMPARE(h.list()->topLevelItemCount(), 2);
        // The rerun uses the 4 states restored from the settings, so the second row shows them
        // without anything having been typed in this window.
        QCOMPARE(h.list()->topLevelItem(1)->text(TraceBrowser::kStates), QString("4"));
    }

    void unusable_remembered_values_are_ignored() {
        QTemporaryDir dir;
        const QString file = dir.filePath("sorvan-gui.ini");
        {
            // The braces matter here as well: the values are certain to be on disk once the
            // QSettings object is destroyed, and the window reads them right after.
            QSettings settings(file, QSettings::IniFormat);
            // Forty is above the limit of ten, the guesses are two where three are announced, one
            // of them is no number, and the method index does not exist. Each has to fall back to
            // its start-up value.
            settings.setValue("fit/numStates", 40);
            settings.setValue("fit/guessStates", 3);
            settings.setValue("fit/guesses", QStringList{"0.1", "x"});
            settings.setValue("fit/method", 7);
        }
        Harness h(0, false, file);
        QCOMPARE(h.edit("numStatesEdit")->text(), QString("2"));
        QCOMPARE(h.state_items(), QStringList({"1", "2"}));
        QVERIFY(close_to(h.dialog->fret_guesses[1], 2.0 / 3.0));
        QCOMPARE(h.dialog->m_methodCombo->currentIndex(), 0);
    }

    void ctrl_o_loads_and_help_opens_the_guide() {
        Harness h(1, true);
        h.show();
        QCOMPARE(h.action("loadAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        h.picker.answers.push_back({"/fake/fake_100_10.dat"});
        QSignalSpy ended(h.dialog.get(), &SorvanGuiWindow::batch_finished);
        QTest::keyClick(h.edit("numStatesEdit"), Qt::Key_O, Qt::ControlModifier);
        QVERIFY(ended.wait(10000));
        QCOMPARE(h.list()->topLevelItemCount(), 1);

        h.action("guideAction")->trigger();
        QCOMPARE(h.opened_urls.size(), std::size_t(1));
        const QUrl url = h.opened_urls[0];
        // The fragment is the heading checked below in lower case, with its punctuation dropped
        // and its spaces turned into hyphens. If the heading in the guide is reworded, the
        // window's link has to change with it.
        QCOMPARE(url.fragment(), QString("2-fit-every-trace-sorvan-gui"));
        QVERIFY(url.isLocalFile());
        // toLocalFile() leaves the fragment out, so the result is a path that can be opened.
        QFile guide(url.toLocalFile());
        QVERIFY(guide.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(guide.readAll()).contains("## 2. Fit every trace: `sorvan-gui`"));
    }

    void maximum_probability_is_read_only_but_not_greyed() {
        Harness h;
        h.show();
        QLineEdit* field = h.edit("maxProbabilityEdit");
        QVERIFY(field->isEnabled());
        QVERIFY(field->isReadOnly());
        QTest::keyClicks(field, "123");
        QCOMPARE(field->text(), QString("0"));
        // Read-only must not look disabled. The text colour is compared with that of an ordinary
        // field for the same active state, so the check does not depend on the theme.
        QCOMPARE(field->palette().color(QPalette::Active, QPalette::Text),
                 h.edit("numStatesEdit")->palette().color(QPalette::Active, QPalette::Text));
    }

    void the_start_up_status_line_is_not_clipped() {
        Harness h;
        h.show();
        auto* status = h.get<QLabel>("progressLabel");
        QVERIFY(status->text().startsWith("Ready"));
        // Compares the label's width with the space its text needs in its own font. A label does
        // not shorten its text, so anything wider would simply be cut off at the edge.
        QVERIFY2(status->width() >= status->fontMetrics().horizontalAdvance(status->text()),
                 qPrintable(QString("%1 px for %2 px of text").arg(status->width()).arg(status->fontMetrics().horizontalAdvance(status->text()))));
    }

    void the_window_resizes_and_the_graph_grows() {
        Harness h;
        h.show();
        const QSize graph_before = h.dialog->m_graph->size();
        h.dialog->resize(h.dialog->width() + 200, h.dialog->height() + 100);
        // A resize reaches the child widgets through the event loop, so pending events have to be
        // handled before the graph is measured.
        QTest::qWait(0);
        QApplication::processEvents();
        // The graph takes up the whole increase in both directions, so no other part of the window
        // may stretch with it.
        QCOMPARE(h.dialog->m_graph->width(), graph_before.width() + 200);
        QCOMPARE(h.dialog->m_graph->height(), graph_before.height() + 100);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(SorvanGuiDialogTest)
#include "sorvan_gui_dialog_test.moc"
