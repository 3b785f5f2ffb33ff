// The batch: picking trace files, handing them to the BatchRunner, showing each result as it
// arrives, and the summary at the end.
#include "analysis_window/sorvan_gui_dialog.h"

#include "analysis_window/selection_file.h"
#include "analysis_window/trace_file_dialog.h"
#include "engine/result_files.h"
#include "dialog_platform/recent_selections.h"
#include "sorvan_gui_texts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

namespace analysis_window {

using dialog_platform::MessageKind;
using namespace window_texts;

namespace {

QString default_reason(engine::FitStatus status) {
    switch (status) {
    case engine::FitStatus::Fitted: return QString();
    case engine::FitStatus::EmptyTrace: return QStringLiteral("no trace point could be read");
    case engine::FitStatus::NotConverged: return QStringLiteral("the fit did not converge");
    case engine::FitStatus::WriteFailed: return QStringLiteral("a result file could not be written");
    }
    return QString();
}

// The reason of a failure without the file name the engine puts first, for the trace list.
QString failure_reason(const engine::FitResult& result) {
    if (result.messages.empty()) return default_reason(result.status);
    const QString prefix = QString::fromStdString(result.file) + QStringLiteral(": ");
    QStringList lines;
    for (const std::string& m : result.messages) {
        QString line = QString::fromStdString(m);
        if (line.startsWith(prefix)) line.remove(0, prefix.size());
        lines << line;
    }
    return lines.join(QStringLiteral("; "));
}

// One summary line per file: the engine's own messages (they name the file) or a plain reason.
QString describe_failure(const engine::FitResult& result) {
    if (result.messages.empty())
        return QString::fromStdString(result.file) + QStringLiteral(": ") + default_reason(result.status);
    QStringList lines;
    for (const std::string& m : result.messages) lines << QString::fromStdString(m);
    return lines.join(QLatin1Char('\n'));
}

// What the graph's title adds when the unit of the times was taken from their step alone.
QString time_assumption(const QString& note) {
    if (note.contains(QStringLiteral("taken as frame numbers")))
        return QStringLiteral("  (first column taken as frame numbers)");
    if (note.contains(QStringLiteral("taken as milliseconds"))) return QStringLiteral("  (times taken as ms)");
    if (note.contains(QStringLiteral("taken as seconds"))) return QStringLiteral("  (times taken as s)");
    return QString();
}

// The number of states an earlier report beside a trace was fitted with; 0 when none can be read.
int reported_states(const std::string& report) {
    QFile file(QString::fromStdString(report));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QString first = QString::fromUtf8(file.readLine());
    static const QRegularExpression states(QStringLiteral("^Number of states:\\s*(\\d+)"));
    const QRegularExpressionMatch match = states.match(first);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The status line names a method other than the default.
QString method_note(engine::FitMethod method) {
    return method == engine::FitMethod::Traditional ? QString()
                                                    : QStringLiteral(" with %1").arg(engine::method_name(method));
}

}  // namespace

void SorvanGuiWindow::rerun_recent_selection(const QStringList& files) {
    if (batch_running() || !settings_ready_for_batch()) return;
    // The settings on screen may not be the ones the selection was fitted with: say what runs and
    // what it replaces before anything is overwritten.
    int existing = 0;
    for (const QString& f : files) {
        const engine::ResultFileNames names = engine::output_names(f.toStdString());
        for (const std::string& r : {names.path_file, names.dwell_file, names.report_file})
            if (QFileInfo::exists(QString::fromStdString(r))) ++existing;
    }
    QString question = QStringLiteral("Analyse %1 file(s) again (%2, ...) with the settings on screen: %3?")
                           .arg(files.size())
                           .arg(QFileInfo(files.value(0)).fileName(), settings_summary());
    if (existing > 0)
        question += QStringLiteral("\n\nThis overwrites %1 result file(s) of the earlier fit (path, dwell and report "
                                   "files beside the traces).")
                        .arg(existing);
    if (!confirm(question)) return;
    start_batch(files);
}

void SorvanGuiWindow::load_and_analyze() {
    if (batch_running() || !settings_ready_for_batch()) return;

    dialog_platform::FilePicker& picker = options_.file_picker ? *options_.file_picker : dialog_picker_;
    dialog_platform::OpenFilesRequest request = trace_files_request(QStringLiteral("Load and Analyze Data"));
    request.directory = trace_folder_;
    const QStringList files = picker.pick_open_files(this, request);
    if (files.isEmpty()) return;  // Cancel: nothing changes
    // Result files of a fit with another number of states are replaced only when the user says so.
    QStringList others;
    for (const QString& f : files) {
        const engine::ResultFileNames names = engine::output_names(f.toStdString());
        const int earlier = reported_states(names.report_file);
        if (earlier > 0 && earlier != m_numStates)
            others << QStringLiteral("%1 (%2 states)").arg(QFileInfo(f).fileName()).arg(earlier);
    }
    if (!others.isEmpty()) {
        const int shown = 5;
        QString names = others.mid(0, shown).join(QStringLiteral(", "));
        if (others.size() > shown) names += QStringLiteral(" and %1 more").arg(others.size() - shown);
        if (!confirm(QStringLiteral("%1 trace(s) were fitted before with another number of states: %2.\n\nAnalysing "
                                    "them with %3 replaces their path, dwell and report files beside the traces. Go "
                                    "on?")
                         .arg(others.size())
                         .arg(names, settings_summary())))
            return;
    }
    start_batch(files);
}

void SorvanGuiWindow::start_batch(const QStringList& picked) {
    engine::FitSettings settings;  // frozen now, used for every file of the batch
    settings.num_states = m_numStates;
    settings.use_guesses = m_useGuesses != 0;
    settings.fret_guesses = fret_guesses;
    settings.trace_objective = false;
    settings.method = m_methodCombo->findText(m_methodCombo->currentText()) == 1 ? engine::FitMethod::BaumWelch
                                                                              : engine::FitMethod::Traditional;

    trace_folder_ = QFileInfo(picked.first()).absolutePath();
    recent_->add(picked);
    save_settings();  // a batch is a good moment: the settings in use are known to be valid

    // Files our programs wrote are never fitted as traces (3dgrid.dat would pass for a trace of
    // thousands of frames), and two files never write one set of result files.
    const PickedTraces split = set_aside_results(picked);
    const ListedFiles skipped = describe_skipped(split);
    QStringList clashes;
    for (const PickedTraces::Clash& c : split.clashes)
        clashes << QStringLiteral("%1: not analysed: it would write the same result files as %2, picked before it "
                                  "(the names are cut at the first dot); rename one of them")
                       .arg(c.file, c.earlier);
    const QStringList& files = split.traces;
    if (files.isEmpty()) {
        QStringList lines = clashes;
        if (!skipped.summary.isEmpty()) lines << skipped.summary;
        box().show({MessageKind::Information, kCaption,
                    lines.join(QLatin1Char('\n')) + QStringLiteral("\n\nNo file was analysed."), nullptr,
                    skipped.details});
        return;
    }

    batch_failures_ = clashes;
    batch_notes_.clear();
    batch_skipped_ = skipped;
    batch_failed_ = int(clashes.size());
    batch_left_out_ = 0;
    batch_method_ = settings.method;
    batch_rows_.clear();
    batch_tables_.clear();
    batch_number_ = ++batches_started_;
    set_settings_enabled(false);
    progress_bar_->setRange(0, int(files.size()));
    progress_bar_->setValue(0);
    progress_bar_->show();
    cancel_button_->setEnabled(true);
    cancel_button_->show();
    for (const PickedTraces::Clash& c : split.clashes) {
        engine::FitResult refused;
        refused.file = c.file.toStdString();
        trace_list_->add(make_trace_record(
            refused, QStringLiteral("not analysed: writes the same result files as %1").arg(QFileInfo(c.earlier).fileName())));
    }
    if (!options_.fit_job) {  // tests inject their own fit
        const trace_io::ReadOptions read = read_options();
        const bool part_kept = part_combo_->currentData().toBool();
        batch_part_kept_ = part_kept;
        batch_->set_file_job([read, part_kept](const std::string& file, const engine::FitSettings& s,
                                               const std::function<bool()>& stop) {
            return fit_and_curate(file, read, s, stop, part_kept);
        });
    }
    batch_->start(files, settings);
    update_kinetics_entry();
}

bool SorvanGuiWindow::batch_running() const { return batch_ && batch_->running(); }

void SorvanGuiWindow::cancel_batch() {
    if (!batch_running()) return;
    batch_->cancel();
    cancel_button_->setEnabled(false);
    const int in_flight = batch_->fits_in_flight();
    if (in_flight > 0)
        progress_label_->setText(QStringLiteral("Cancelling: finishing %1 trace(s) in progress...").arg(in_flight));
}

void SorvanGuiWindow::batch_waiting_for(int index, int total) {
    if (batch_->cancelled()) return;  // keep the cancelling notice
    progress_label_->setText(QStringLiteral("Analysing %1 of %2%3: %4")
                                 .arg(index + 1)
                                 .arg(total)
                                 .arg(method_note(batch_method_))
                                 .arg(QFileInfo(batch_->file_at(index)).fileName()));
}

void SorvanGuiWindow::batch_result(int index, const TraceOutcome& outcome) {
    const engine::FitResult& result = outcome.fit;
    progress_bar_->setValue(index + 1);
    if (outcome.left_out) {
        ++batch_left_out_;  // a choice, not a failure
    } else if (!result.ok()) {
        ++batch_failed_;
        batch_failures_ << describe_failure(result);
    } else {
        for (const std::string& m : result.messages) batch_notes_ << QString::fromStdString(m);
    }
    // The list follows the batch while the user stays on its newest row; a row picked by hand
    // stays on the graph.
    const int current = trace_list_->current_row();
    const bool following = current < 0 || current == trace_list_->count() - 1;
    const QString problem = result.ok() && result.messages.empty() ? QString() : failure_reason(result);
    TraceRecord record = make_trace_record(result, problem);
    record.batch = batch_number_;
    record.held = outcome.held;
    record.first_frame = outcome.first_frame;
    if (!record.held && record.has_model()) {  // a fit the batch was given: its ratio is the trace
        auto held = std::make_shared<HeldTrace>();
        held->trace = {result.file, result.ratio, {}, {}};
        held->frame_time = {result.file, result.frame_time, result.frame_time > 0.0, result.time_note, 0.0};
        held->file = trace_file_of(record.file).toStdString();
        record.held = std::move(held);
    }
    // A row of the folder's selection.tsv wins over fresh curation: it may hold the user's choice.
    // Only a plotted trace takes part: a failed fit must not replace its row in the table.
    if (outcome.selection && (record.has_model() || outcome.left_out)) {
        std::optional<curation::SelectionRow> taken =
            table_row_for(record.file, int(record.held->trace.fret.size()), *outcome.selection);
        record.curated_alone = !taken;
        record.selection = taken ? std::move(taken) : outcome.selection;
    }
    const int row = trace_list_->add(std::move(record));
    if (result.status == engine::FitStatus::Fitted || result.status == engine::FitStatus::WriteFailed ||
        outcome.left_out) {
        batch_rows_.push_back(row);  // what the kinetics panel fits
    }
    if (row == trace_list_->current_row()) show_row(row);  // the row on show was refitted
    else if (following) trace_list_->set_current_row(row);
}

void SorvanGuiWindow::show_row(int row) {
    if (row < 0 || row >= trace_list_->count()) return;
    const TraceRecord& record = trace_list_->record(row);
    const QString name = trace_display_name(record.file);
    m_graph->set_time_axis(record.time_axis);
    if (!record.has_model()) {
        const QString why = record.problem.startsWith(QStringLiteral("not fitted")) ? record.problem
                                                                                    : QStringLiteral("not fitted: ") + record.problem;
        m_graph->set_title(name + QStringLiteral(": ") + why);
        m_graph->plot_path({});
        if (record.held && !record.held->trace.fret.empty()) {
            // A trace left out of a fit of the part kept is shown whole, without a path, so that
            // whether to keep it by hand can be judged from the trace itself.
            plot_trace(record.held->trace.fret);
            set_x_range(0.0, double(num_points));
            autoscale_y();
        } else {
            num_points = 0;
            m_graph->plot_trace({});
            m_graph->set_x_range(0.0, 0.0);
        }
        m_maxProbability = 0.0;
        const QSignalBlocker blocker(max_probability_edit_);
        max_probability_edit_->clear();
        show_selection(row);
        return;
    }
    QString part;
    if (record.held && (record.first_frame > 0 || record.num_points < int(record.held->trace.fret.size())))
        part = QStringLiteral("  (frames %1 to %2 of %3 fitted: the part kept)")
                   .arg(record.first_frame)
                   .arg(record.first_frame + record.num_points - 1)
                   .arg(record.held->trace.fret.size());
    m_graph->set_title(name + time_assumption(record.time_note) + part);
    plot_trace(record.ratio_values());
    set_x_range(0.0, double(record.num_points));
    autoscale_y();
    plot_path(record.path_values());
    show_max_probability(record.max_probability);
    show_selection(row);
}

void SorvanGuiWindow::batch_ended() {
    set_settings_enabled(true);
    progress_bar_->hide();
    cancel_button_->hide();
    const int done = batch_->handed_back();
    const int total = batch_->total();
    QString outcome = batch_->cancelled()
                          ? QStringLiteral("Cancelled: %1 of %2 files analysed; their result files are kept.")
                                .arg(done)
                                .arg(total)
                          : QStringLiteral("Analysed %1 of %2 files%3.").arg(done).arg(total).arg(method_note(batch_method_));
    if (batch_failed_ > 0) outcome += QStringLiteral(" %1 failed.").arg(batch_failed_);
    if (batch_left_out_ > 0)
        outcome += QStringLiteral(" %1 trace(s) not fitted: not kept for Kinetics (the part kept of each is fitted).")
                       .arg(batch_left_out_);
    if (const int recurated = curate_batch_together(); recurated > 0 && batch_part_kept_)
        outcome += QStringLiteral(" %1 trace(s) took the dark level the batch shows; Analyze again to fit their part "
                                  "kept as it is now.")
                       .arg(recurated);
    progress_label_->setText(outcome);

    show_whole_trace();  // the trace on show, whole
    save_batch_selection();
    refresh_kinetics_traces();
    update_kinetics_entry();

    if (close_after_batch_) {  // the window was closed while the batch ran
        close_after_batch_ = false;
        emit batch_finished();
        close();
        return;
    }
    emit batch_finished();

    if (batch_failures_.isEmpty() && batch_notes_.isEmpty() && batch_skipped_.summary.isEmpty()) return;
    // The box shows the first lines of each list and the counts; every line is under the details,
    // so a batch of hundreds of files never gives a box taller than the screen.
    constexpr int kShownLines = 8;
    auto capped = [](const QStringList& lines) {
        if (lines.size() <= kShownLines + 2) return lines.join(QLatin1Char('\n'));
        return lines.mid(0, kShownLines).join(QLatin1Char('\n')) +
               QStringLiteral("\n... and %1 more (Show Details...)").arg(lines.size() - kShownLines);
    };
    QString text, details;
    if (!batch_failures_.isEmpty()) {
        const QString heading =
            QStringLiteral("%1 trace(s) in %2 file(s) could not be analysed:\n\n").arg(batch_failed_).arg(done);
        text += heading + capped(batch_failures_);
        details += heading + batch_failures_.join(QLatin1Char('\n'));
    }
    QStringList notes = batch_notes_;
    if (!batch_skipped_.summary.isEmpty()) notes.prepend(batch_skipped_.summary);
    if (!notes.isEmpty()) {
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        if (!details.isEmpty()) details += QStringLiteral("\n\n");
        text += QStringLiteral("Notes:\n\n") + capped(notes);
        details += QStringLiteral("Notes:\n\n") + batch_notes_.join(QLatin1Char('\n'));
        if (!batch_skipped_.details.isEmpty()) {
            if (!batch_notes_.isEmpty()) details += QLatin1Char('\n');
            details += QStringLiteral("Skipped, written by our programs:\n") + batch_skipped_.details;
        }
    }
    const bool shortened = details != text;
    box().show({batch_failures_.isEmpty() ? MessageKind::Information : MessageKind::Warning, kCaption, text, nullptr,
                shortened ? details : QString()});
}

void SorvanGuiWindow::set_settings_enabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{load_button_, m_methodCombo, layout_combo, time_unit_combo, part_combo_,
                                                      use_guesses_check_,
                                                      m_guessStateCombo, guess_value_edit_, num_states_edit_,
                                                      zoom_from_edit_, zoom_to_edit_, zoom_button_,
                                                      fullscreen_button_})
        w->setEnabled(enabled);
    load_action_->setEnabled(enabled);
    recent_menu_->setEnabled(enabled);
}
}  // namespace analysis_window
