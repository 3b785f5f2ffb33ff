// Which traces the kinetics panel uses, as the window shows and changes it: curated recorded traces
// (bleaching, a blink, a trace without acceptor) fitted by a real batch; the list's verdict, the
// graph's shading, keep / drop / cut written to selection.tsv beside the traces, a table already
// there used instead of fresh curation, and the panel's traces following the selection.
#include "analysis_window/selection_view.h"
#include "analysis_window/sorvan_gui_dialog.h"
#include "curation/trace_selection.h"
#include "trace_fixtures.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

using namespace analysis_window;
using analysis_window::testing::RecordedTrace;
using analysis_window::testing::save_screenshot;
using analysis_window::testing::write_recorded_trace;
using dialog_platform::RecordingMessageSink;
using dialog_platform::ScriptedFilePicker;

namespace {

struct Harness {
    ScriptedFilePicker picker;
    RecordingMessageSink box;
    std::vector<std::vector<kinetics::Trace>> fitted;  // what each kinetics fit was given
    std::unique_ptr<SorvanGuiWindow> window;

    explicit Harness(const QString& settings_file) {
        SorvanGuiOptions options;
        options.file_picker = &picker;
        options.message_box = &box;
        options.parallel_fits = 2;
        options.settings_file = settings_file;
        options.confirm = [](QWidget*, const QString&) { return true; };
        options.kinetics.message_box = &box;
        options.kinetics.analyse = [this](const std::vector<kinetics::Trace>& traces,
                                          const kinetics::AnalysisOptions& given,
                                          const kinetics::AnalysisHooks& hooks) -> kinetics::Analysis {
            fitted.push_back(traces);
            kinetics::AnalysisOptions quick = given;  // one state and no intervals: enough to show a result
            quick.states = 1;
            quick.bootstrap = 0;
            return kinetics::analyse(traces, quick, hooks);
        };
        window = std::make_unique<SorvanGuiWindow>(options);
        window->resize(1200, 700);
        window->show();
    }
    template <class T> T* get(const char* name) {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QTreeWidget* list() { return get<QTreeWidget>("traceList"); }
    QString selection_cell(int row) { return list()->topLevelItem(row)->text(TraceBrowser::kSelection); }
    bool run_batch(const QStringList& files) {
        picker.answers.push_back(files);
        QSignalSpy ended(window.get(), &SorvanGuiWindow::batch_finished);
        get<QAbstractButton>("loadAnalyzeButton")->click();
        return ended.wait(60000);
    }
    void show_row(int row) { list()->setCurrentItem(list()->topLevelItem(row)); }
    QString traces_label() { return window->kinetics_panel()->findChild<QLabel*>("tracesLabel")->text(); }
    QString notes() {
        QString all;
        for (const auto& m : box.messages) all += m.text + '\n';
        return all;
    }
};

// The rows of a table by file name.
std::map<QString, curation::SelectionRow> table_rows(const QString& path) {
    const curation::SelectionRead read = curation::read_selection(path.toStdString());
    if (!read.ok()) qFatal("%s", read.error.c_str());
    std::map<QString, curation::SelectionRow> rows;
    for (const curation::SelectionRow& r : read.rows) rows[QFileInfo(QString::fromStdString(r.id)).fileName()] = r;
    return rows;
}

}  // namespace

class TraceSelectionWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir settings_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString bleached_, dark_, table_;
    int settings_count_ = 0;

    QString settings_file() { return settings_.filePath(QString("settings%1.ini").arg(settings_count_++)); }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The details of a curated row say its detection ratio (measured, or taken as 1) and curation's
    // note; a row of FRET values alone has no ratio to speak of.
    void details_say_the_detection_ratio_and_the_note() {
        curation::SelectionRow row;
        row.last = 99;
        row.signal_to_noise = 8.0;
        row.gamma = 0.62;
        row.note = "decided on sums of 10 frames (photon counts)";
        QString details = selection_details(row);
        QVERIFY2(details.contains("gamma 0.62") && details.contains(row.note.c_str()), qPrintable(details));
        row.gamma = std::nan("");
        QVERIFY2(selection_details(row).contains("gamma taken as 1"), qPrintable(selection_details(row)));
        row.signal_to_noise = std::nan("");
        QVERIFY2(!selection_details(row).contains("gamma"), qPrintable(selection_details(row)));
    }

    // Each test gets a fresh folder (no dot: result names are cut at the first one): a trace that
    // bleaches (acceptor at 250, donor at 330) with a blink at 125..134, and one without acceptor.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/selection_window_XXXXXX");
        bleached_ = dir_->filePath("bleached.dat");
        dark_ = dir_->filePath("dark.dat");
        table_ = dir_->filePath("selection.tsv");
        write_recorded_trace(bleached_, RecordedTrace{});
        RecordedTrace dark;
        dark.acceptor_bleach = 0;
        dark.seed = 2;
        write_recorded_trace(dark_, dark);
    }

    void the_list_and_the_graph_show_the_curation() {
        Harness h(settings_file());
        QVERIFY(h.run_batch({bleached_, dark_}));
        QCOMPARE(h.selection_cell(0), QString("kept"));
        QCOMPARE(h.selection_cell(1), QString("dropped: no acceptor signal from the start"));

        h.show_row(0);
        const TraceRecord& record = h.window->trace_list()->record(0);
        QVERIFY(record.selection);
        const curation::SelectionRow& row = *record.selection;
        // The curation found the bleaching and the blink where they are.
        QVERIFY2(row.acceptor_bleach && std::abs(*row.acceptor_bleach - 250) <= 2, qPrintable(h.selection_cell(0)));
        QVERIFY(row.last >= 245 && row.last < 250);
        QVERIFY(row.blinks.size() == 1 && row.blinks[0].first <= 125 && row.blinks[0].last >= 134 &&
                row.blinks[0].last - row.blinks[0].first <= 13);
        // The graph is given exactly that: frames after the cut left out, the blink marked.
        const std::vector<ShadedFrames> expected{{row.blinks[0].first, row.blinks[0].last, ShadedFrames::Kind::Blink},
                                                 {row.last + 1, 399, ShadedFrames::Kind::Unused}};
        QCOMPARE(h.window->m_graph->shaded_frames(), expected);
        QVERIFY(h.get<QWidget>("selectionBar")->isVisible());
        QVERIFY(h.get<QCheckBox>("keepCheck")->isChecked());
        QCOMPARE(h.get<QSpinBox>("lastFrameSpin")->value(), row.last);
        save_screenshot(*h.window, "sorvan-gui-bleached-trace.png");

        // The dropped trace: no part used, the whole trace shaded.
        h.show_row(1);
        QCOMPARE(h.window->m_graph->shaded_frames(), (std::vector<ShadedFrames>{{0, 399, ShadedFrames::Kind::Unused}}));
        QVERIFY(!h.get<QCheckBox>("keepCheck")->isChecked());

        // The batch wrote the folder's table, as `sorvan select` would.
        auto rows = table_rows(table_);
        QCOMPARE(rows.size(), std::size_t(2));
        QVERIFY(rows["bleached.dat"].kept);
        QCOMPARE(rows["bleached.dat"].last, row.last);
        QCOMPARE(rows["dark.dat"].reason, std::string("no-acceptor"));
        QVERIFY(h.box.messages.empty());

        // The same traces again: the table the first run wrote agrees with curation, nothing to say.
        QVERIFY(h.run_batch({bleached_, dark_}));
        QCOMPARE(h.selection_cell(0), QString("kept"));
        QVERIFY2(h.box.messages.empty(), qPrintable(h.notes()));
    }

    void keep_drop_and_cut_are_written_and_reach_the_kinetics_panel() {
        Harness h(settings_file());
        QVERIFY(h.run_batch({bleached_, dark_}));
        h.window->open_kinetics_panel();
        QCOMPARE(h.traces_label(), QString("1 of 2 traces of batch 1 kept."));

        h.show_row(0);
        h.list()->setFocus();
        QTest::keyClick(h.list(), Qt::Key_D, Qt::ControlModifier);  // Analysis > Drop Trace
        QCOMPARE(h.selection_cell(0), QString("dropped by hand"));
        auto rows = table_rows(table_);
        QVERIFY(!rows["bleached.dat"].kept);
        QCOMPARE(rows["bleached.dat"].reason, std::string(curation::kDroppedByHand));
        QCOMPARE(h.traces_label(), QString("0 of 2 traces of batch 1 kept."));

        // Keeping the trace that curation dropped keeps all of it.
        h.show_row(1);
        h.get<QCheckBox>("keepCheck")->click();
        rows = table_rows(table_);
        QVERIFY(rows["dark.dat"].kept);
        QCOMPARE(rows["dark.dat"].reason, std::string(curation::kKeptByHand));
        QCOMPARE(rows["dark.dat"].first, 0);
        QCOMPARE(rows["dark.dat"].last, 399);
        QCOMPARE(h.traces_label(), QString("1 of 2 traces of batch 1 kept."));

        // Back to the bleached trace: keep it, and move its cut to frame 150.
        h.show_row(0);
        h.window->findChild<QAction*>("keepAction")->trigger();
        h.get<QSpinBox>("lastFrameSpin")->setValue(150);
        rows = table_rows(table_);
        QVERIFY(rows["bleached.dat"].kept);
        QCOMPARE(rows["bleached.dat"].reason, std::string(curation::kCutByHand));
        QCOMPARE(rows["bleached.dat"].last, 150);
        QCOMPARE(h.selection_cell(0), QString("kept: cut by hand"));
        QCOMPARE(h.window->m_graph->shaded_frames().back(), (ShadedFrames{151, 399, ShadedFrames::Kind::Unused}));

        // The panel fits the kept traces cut to their part used, the blink frames unobserved.
        QSignalSpy done(h.window->kinetics_panel(), &KineticsPanel::fit_finished);
        h.window->kinetics_panel()->fit();
        QVERIFY(done.wait(10000));
        QCOMPARE(h.fitted.size(), std::size_t(1));
        const std::vector<kinetics::Trace>& given = h.fitted[0];
        QCOMPARE(given.size(), std::size_t(2));
        QCOMPARE(given[0].id, bleached_.toStdString());
        QCOMPARE(given[0].fret.size(), std::size_t(151));
        const curation::FrameSpan blink = rows["bleached.dat"].blinks.at(0);
        QCOMPARE(given[0].unobserved.size(), std::size_t(151));
        for (int t = 0; t < 151; ++t) QCOMPARE(bool(given[0].unobserved[t]), t >= blink.first && t <= blink.last);
        QCOMPARE(given[1].fret.size(), std::size_t(400));
        // The saved reports say how the traces were chosen, as the command's do.
        const auto& shown = h.window->kinetics_panel()->analysis();
        QVERIFY(shown);
        QCOMPARE(shown->selection.traces, 2);
        QCOMPARE(shown->selection.kept, 2);
        QVERIFY(QString::fromStdString(shown->selection.method).contains("selection.tsv"));
    }

    // "Fit: the part kept" fits each trace from its first to its last kept frame, as
    // `sorvan fit --select beside`: no bleached noise in the path or the report; a trace not kept is
    // not fitted (nothing written) but stays in the list to be kept by hand.
    void the_part_kept_is_fitted_when_asked() {
        Harness h(settings_file());
        auto* part = h.get<QComboBox>("fitPartCombo");
        part->setCurrentIndex(part->findData(true));
        QVERIFY(h.run_batch({bleached_, dark_}));
        const TraceRecord& bleached = h.window->trace_list()->record(0);
        QVERIFY(bleached.selection && bleached.has_model());
        QCOMPARE(bleached.first_frame, bleached.selection->first);
        QCOMPARE(bleached.num_points, bleached.selection->last - bleached.selection->first + 1);
        for (double level : bleached.levels) QVERIFY2(level > 0.15 && level < 0.85, qPrintable(QString::number(level)));
        const testing::ReportHeader header = testing::read_report_header(testing::result_names(bleached_).report);
        QVERIFY(header.ok);
        const TraceRecord& dark = h.window->trace_list()->record(1);
        QVERIFY(!dark.has_model());
        QCOMPARE(h.selection_cell(1), QString("dropped: no acceptor signal from the start"));
        QVERIFY(!QFile::exists(testing::result_names(dark_).report));
        QVERIFY2(h.get<QLabel>("progressLabel")->text().contains("1 trace(s) not fitted"),
                 qPrintable(h.get<QLabel>("progressLabel")->text()));
        QVERIFY2(!h.notes().contains("could not be analysed"), qPrintable(h.notes()));
        // The dark trace is shown whole, without a path, and can still be kept by hand; the graph of
        // the bleached one shades its part's blink.
        h.show_row(1);
        QCOMPARE(h.window->m_graph->trace().size(), std::size_t(RecordedTrace{}.frames));
        QVERIFY(h.window->m_graph->path().empty());
        QVERIFY2(h.window->m_graph->title().count("not fitted") == 1, qPrintable(h.window->m_graph->title()));
        QVERIFY(h.get<QWidget>("selectionBar")->isVisible());
        h.get<QCheckBox>("keepCheck")->click();
        QVERIFY(table_rows(table_)["dark.dat"].kept);
        h.show_row(0);
        const curation::FrameSpan blink = bleached.selection->blinks.at(0);
        QCOMPARE(h.window->m_graph->shaded_frames().front(),
                 (ShadedFrames{blink.first - bleached.first_frame, blink.last - bleached.first_frame,
                               ShadedFrames::Kind::Blink}));
    }

    // A batch is curated as the command curates the traces it is given: together, each trace taking
    // the dark level the recording shows. A low state at FRET 0.02 in traces that never show their
    // acceptor dark cannot be told from a blink: nothing is marked (a trace's curation that takes
    // 0 as dark marks its low dwells as blinks).
    void a_batch_is_curated_together_as_the_command_curates() {
        QStringList files;
        for (unsigned seed = 1; seed <= 3; ++seed) {
            RecordedTrace low;
            low.low = 0.02;
            low.dwell = 23;
            low.acceptor_bleach = low.donor_bleach = low.frames = 552;  // neither dye bleaches; ends high
            low.blinks.clear();
            low.seed = seed;
            files << dir_->filePath(QString("low%1.dat").arg(seed));
            write_recorded_trace(files.back(), low);
        }
        Harness h(settings_file());
        QVERIFY(h.run_batch(files));
        const TraceRecord& first = h.window->trace_list()->record(0);
        QVERIFY(first.held);
        QVERIFY(!curation::trace_row("alone", first.held->intensities, 552).blinks.empty());  // alone: blinks
        for (int row = 0; row < 3; ++row) {
            const TraceRecord& record = h.window->trace_list()->record(row);
            QVERIFY(record.selection);
            QVERIFY2(record.selection->kept, qPrintable(h.selection_cell(row)));
            QVERIFY2(record.selection->blinks.empty(), qPrintable(record.file));
        }
        QVERIFY(table_rows(table_).at("low1.dat").blinks.empty());  // and so is the table written
    }

    // Several traces picked in the list are kept or dropped at once, each written to the table.
    void several_picked_traces_are_kept_or_dropped_at_once() {
        Harness h(settings_file());
        QVERIFY(h.run_batch({bleached_, dark_}));
        h.window->open_kinetics_panel();
        h.show_row(0);
        h.list()->topLevelItem(0)->setSelected(true);
        h.list()->topLevelItem(1)->setSelected(true);
        h.window->findChild<QAction*>("keepAction")->trigger();
        auto rows = table_rows(table_);
        QVERIFY(rows["bleached.dat"].kept && rows["dark.dat"].kept);
        QCOMPARE(rows["dark.dat"].reason, std::string(curation::kKeptByHand));
        QCOMPARE(h.traces_label(), QString("2 of 2 traces of batch 1 kept."));
        h.window->findChild<QAction*>("dropAction")->trigger();
        rows = table_rows(table_);
        QVERIFY(!rows["bleached.dat"].kept && !rows["dark.dat"].kept);
        QCOMPARE(h.selection_cell(0), QString("dropped by hand"));
        QCOMPARE(h.selection_cell(1), QString("dropped by hand"));
        QCOMPARE(h.traces_label(), QString("0 of 2 traces of batch 1 kept."));
    }

    // A table already beside the traces when a batch runs: its rows win over fresh curation and
    // rows of other traces stay; a table that does not read is reported and left untouched.
    void an_existing_table_is_used_not_overwritten_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("bleached_cell");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("left_as_it_was");
        const QString header = "id\tkept\treason\tfirst\tlast\tacceptor_bleach\tdonor_bleach\tblinks\tsignal_to_noise\n";
        QTest::newRow("rows used") << header + "bleached.dat\tno\ttoo blurry\t0\t100\t-\t-\t-\t-\n"
                                              "other.dat\tyes\tkept\t0\t10\t-\t-\t-\t-\n"
                                   << "dropped: too blurry" << "1 trace(s) kept their row of this table" << false;
        QTest::newRow("malformed") << header + "bleached.dat\tmaybe\tkept\t0\t100\t-\t-\t-\t-\n"
                                   << "kept" << "selection.tsv: line 2" << true;
    }
    void an_existing_table_is_used_not_overwritten() {
        QFETCH(QString, table);
        QFETCH(QString, bleached_cell);
        QFETCH(QString, note);
        QFETCH(bool, left_as_it_was);
        // Ids as a user writes them: names relative to the table's folder are not the traces'
        // paths, so the table gets them as full paths here.
        table.replace("bleached.dat\t", bleached_ + "\t").replace("other.dat\t", dir_->filePath("other.dat") + "\t");
        {
            QFile file(table_);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(table.toUtf8());
        }
        Harness h(settings_file());
        QVERIFY(h.run_batch({bleached_, dark_}));
        QCOMPARE(h.selection_cell(0), bleached_cell);
        QVERIFY2(h.notes().contains(note), qPrintable(h.notes()));
        QFile file(table_);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString after = QString::fromUtf8(file.readAll());
        if (left_as_it_was) {
            QCOMPARE(after, table);
            return;
        }
        auto rows = table_rows(table_);
        QCOMPARE(rows.size(), std::size_t(3));  // the other trace's row kept, the new trace's added
        QCOMPARE(rows["bleached.dat"].reason, std::string("too blurry"));
        QCOMPARE(rows["bleached.dat"].last, 100);
        QCOMPARE(rows["other.dat"].last, 10);
        QCOMPARE(rows["dark.dat"].reason, std::string("no-acceptor"));
    }

    void a_table_that_cannot_be_written_is_reported_and_the_change_kept() {
        Harness h(settings_file());
        QVERIFY(h.run_batch({bleached_, dark_}));
        h.window->open_kinetics_panel();
        // Something that is not a file stands where the table goes.
        QVERIFY(QFile::remove(table_));
        QVERIFY(QDir().mkdir(table_));
        h.show_row(0);
        h.window->keep_current_trace(false);
        QCOMPARE(h.box.messages.size(), std::size_t(1));
        QVERIFY2(h.box.messages[0].text.contains(table_), qPrintable(h.box.messages[0].text));
        QCOMPARE(h.selection_cell(0), QString("dropped by hand"));
        QCOMPARE(h.traces_label(), QString("0 of 2 traces of batch 1 kept."));
    }
};

QTEST_MAIN(TraceSelectionWindowTest)
#include "trace_selection_window_test.moc"
