// The method list of the main window: "Baum-Welch" fits a batch by maximum likelihood and the
// status line says so; a typed name that is no method starts nothing.
#include "analysis_window/sorvan_gui_dialog.h"
#include "trace_fixtures.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace analysis_window;
using analysis_window::testing::read_report_header;
using analysis_window::testing::result_names;
using analysis_window::testing::write_two_state_trace;
using dialog_platform::RecordingMessageSink;
using dialog_platform::ScriptedFilePicker;

namespace {

// One main window with its file picker and message box replaced by scripted ones, so a batch runs
// without a user. The window is given pointers to picker and box; they are declared before dialog
// and so are destroyed after it.
struct Window {
    QTemporaryDir settings_dir;  // each window its own settings: a method is remembered between runs
    ScriptedFilePicker picker;
    RecordingMessageSink box;
    std::unique_ptr<SorvanGuiWindow> dialog;
    Window() {
        SorvanGuiOptions options;
        options.file_picker = &picker;
        options.message_box = &box;
        options.settings_file = settings_dir.filePath("sorvan-gui.ini");
        dialog = std::make_unique<SorvanGuiWindow>(options);
    }
    // Queues the picker's answer before the click, since the click is what asks for files, and
    // sets up the spy first so the end of the batch is not missed. Returns false if the batch has
    // not ended within 60 seconds.
    bool run_batch(const QStringList& files) {
        picker.answers.push_back(files);
        QSignalSpy ended(dialog.get(), &SorvanGuiWindow::batch_finished);
        QTest::mouseClick(dialog->findChild<QPushButton*>("loadAnalyzeButton"), Qt::LeftButton);
        return ended.wait(60000);
    }
    QString status() const { return dialog->findChild<QLabel*>("progressLabel")->text(); }
};

}  // namespace

class FitMethodWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_{QDir::tempPath() + "/sorvan_method_test_XXXXXX"};

    // The same traces in two folders, one per method.
    QStringList traces(const QString& folder) {
        QDir().mkpath(dir_.path() + "/" + folder);
        QStringList files;
        for (int k = 0; k < 3; ++k) {
            files << dir_.path() + "/" + folder + QStringLiteral("/t%1.dat").arg(k);
            // The arguments depend on k alone, so t1.dat is written with 450, 40 and 2 in either
            // folder. That makes the two methods comparable file by file, while separate folders
            // keep their result files apart.
            write_two_state_trace(files.last(), 400 + 50 * k, 40, unsigned(k + 1));
        }
        return files;
    }

private slots:
    void baum_welch_runs_through_a_batch() {
        const QStringList viterbi_files = traces("traditional");
        const QStringList em_files = traces("baumwelch");
        // The method is left untouched here, and the status line then names none. The fresh
        // settings folder matters: a remembered choice from another window would change what this
        // one fits.
        Window traditional;
        QVERIFY(traditional.run_batch(viterbi_files));
        QCOMPARE(traditional.status(), QString("Analysed 3 of 3 files."));

        Window em;
        em.dialog->m_methodCombo->setCurrentIndex(1);
        QCOMPARE(em.dialog->m_methodCombo->currentText(), QString("Baum-Welch"));
        QVERIFY(em.run_batch(em_files));
        QCOMPARE(em.status(), QString("Analysed 3 of 3 files with Baum-Welch."));
        // The batch must also end without any message box, since the status line alone could hide
        // a warning.
        QVERIFY(em.box.messages.empty());

        for (int k = 0; k < 3; ++k) {
            const auto names = result_names(em_files[k]);
            QVERIFY(QFile::exists(names.path) && QFile::exists(names.dwell) && QFile::exists(names.report));
            const auto em_header = read_report_header(names.report);
            const auto viterbi_header = read_report_header(result_names(viterbi_files[k]).report);
            QVERIFY(em_header.ok && viterbi_header.ok);
            // The likelihood sums over every path: at least the best path's probability, and for
            // these well-separated states not far above it.
            QVERIFY2(em_header.max_probability >= viterbi_header.max_probability - 1e-3,
                     qPrintable(QString("%1 < %2").arg(em_header.max_probability).arg(viterbi_header.max_probability)));
            // Together with the check above this brackets the value: for a best path of -1200 the
            // likelihood must lie between -1200.001 and -1150.
            QVERIFY(em_header.max_probability < viterbi_header.max_probability + 50.0);
        }
        // The window shows the last trace's likelihood.
        const double last = read_report_header(result_names(em_files.last()).report).max_probability;
        // The tolerance is relative to the value read back from the report: for -1200 the two may
        // differ by 0.006.
        QVERIFY(std::abs(em.dialog->m_maxProbability - last) <= 5e-6 * std::abs(last));
    }

    void a_typed_name_that_is_no_method_starts_nothing() {
        Window w;
        // Sets only the text of the editable combo box, as typing would, to something that is not
        // in its list.
        w.dialog->m_methodCombo->setEditText("Maximum entropy");
        // An answer is queued although none should be used: if the window did open the picker, it
        // would get a path and the request would be recorded, failing the check below. The file
        // itself is never written.
        w.picker.answers.push_back({dir_.path() + "/never.dat"});
        QTest::mouseClick(w.dialog->findChild<QPushButton*>("loadAnalyzeButton"), Qt::LeftButton);
        // Exactly one message is expected, and it must quote the typed text so the user sees what
        // was rejected.
        QCOMPARE(w.box.messages.size(), std::size_t(1));
        QVERIFY(w.box.messages[0].text.startsWith("Method: \"Maximum entropy\" is not a fitting method"));
        QVERIFY(w.picker.requests.empty());  // no file dialog
        QVERIFY(!w.dialog->batch_running());
    }
};

// The tests create real widgets, which need a full application object, unlike tests that only need
// an event loop.
QTEST_MAIN(FitMethodWindowTest)
#include "fit_method_window_test.moc"
