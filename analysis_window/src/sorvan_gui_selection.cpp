// Which traces the kinetics panel uses: the selection bar under the graph, the shading of the
// frames left out, keeping, dropping and cutting a trace by hand, the folder's selection.tsv, and
// the panel's traces following it.
#include "analysis_window/sorvan_gui_dialog.h"

#include "analysis_window/selection_file.h"
#include "analysis_window/selection_view.h"
#include "curation/trace_selection.h"
#include "sorvan_gui_texts.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <set>
#include <cmath>

namespace analysis_window {

using dialog_platform::MessageKind;
using namespace window_texts;

namespace {

// Frames of a listed trace that a selection can use: those plotted.
// Every frame of the trace, never the classic fit's display limit.
int selection_frames(const TraceRecord& record) {
    if (record.held) return int(record.held->trace.fret.size());  // also a trace left unfitted, not being kept
    return record.has_model() ? int(record.ratio.size()) : 0;
}

// The shading of a fit of the part kept: its points count from the part's first frame.
std::vector<ShadedFrames> shifted(std::vector<ShadedFrames> spans, int first_frame, int points) {
    std::vector<ShadedFrames> shown;
    for (ShadedFrames s : spans) {
        s.first = std::max(0, s.first - first_frame);
        s.last = std::min(points - 1, s.last - first_frame);
        if (s.last >= s.first) shown.push_back(s);
    }
    return shown;
}

// The same decision about a trace; rows without a part used agree whatever their last (the table
// writes "none" as -, read back as -1).
bool same_choice(const curation::SelectionRow& a, const curation::SelectionRow& b) {
    const bool a_none = a.last < a.first, b_none = b.last < b.first;
    return a.kept == b.kept && a.reason == b.reason && a_none == b_none &&
           (a_none || (a.first == b.first && a.last == b.last));
}

}  // namespace

void SorvanGuiWindow::show_selection(int row) {
    const TraceRecord* record = row >= 0 && row < trace_list_->count() ? &trace_list_->record(row) : nullptr;
    const int frames = record ? selection_frames(*record) : 0;
    const bool editable = record && record->selection && frames > 0;
    selection_bar_->setVisible(editable);
    keep_action_->setEnabled(editable);
    drop_action_->setEnabled(editable);
    m_graph->set_shaded_frames(editable && record->has_model()
                                   ? shifted(selection_shading(*record->selection, frames), record->first_frame,
                                             int(record->ratio.size()))
                                   : std::vector<ShadedFrames>{});
    if (!editable) return;
    const curation::SelectionRow& selection = *record->selection;
    const QSignalBlocker keep_blocker(keep_check_), first_blocker(first_frame_spin_), last_blocker(last_frame_spin_);
    keep_check_->setChecked(selection.kept);
    first_frame_spin_->setRange(0, frames - 1);
    last_frame_spin_->setRange(0, frames - 1);
    // A row without a part used shows the whole trace as the part to start from.
    const bool has_part = selection.last >= selection.first;
    first_frame_spin_->setValue(has_part ? selection.first : 0);
    last_frame_spin_->setValue(has_part ? selection.last : frames - 1);
    selection_reason_->setText(selection_label(selection));
    selection_reason_->setToolTip(selection_details(selection));
}

void SorvanGuiWindow::graph_menu(double x, const QPoint& where) {
    // Cut at a frame picked on the graph: the part used then ends (or begins) there.
    const int row = trace_list_->current_row();
    if (row < 0 || !selection_bar_->isVisible()) return;
    const TraceRecord& record = trace_list_->record(row);
    const int frame = std::clamp(int(std::lround(x)) + record.first_frame, 0, selection_frames(record) - 1);
    QMenu menu(this);
    menu.addAction(QStringLiteral("Use Frames up to %1").arg(frame), this,
                   [this, frame] { cut_current_trace(first_frame_spin_->value(), frame); });
    menu.addAction(QStringLiteral("Use Frames from %1").arg(frame), this,
                   [this, frame] { cut_current_trace(frame, last_frame_spin_->value()); });
    menu.exec(where);
}

void SorvanGuiWindow::keep_current_trace(bool keep) {
    const int row = trace_list_->current_row();
    if (row < 0) return;
    const TraceRecord& record = trace_list_->record(row);
    const int frames = selection_frames(record);
    if (!record.selection || frames <= 0) return;
    change_selection(row, keep ? curation::kept_by_hand(*record.selection, frames)
                               : curation::dropped_by_hand(*record.selection));
}

void SorvanGuiWindow::keep_selected_traces(bool keep) {
    const std::vector<int> rows = trace_list_->selected_rows();
    if (rows.size() <= 1) {
        keep_current_trace(keep);
        return;
    }
    // Each table is written once, with every change in its folder.
    std::set<QString> tables;
    int changed = 0;
    for (int row : rows) {
        const TraceRecord& record = trace_list_->record(row);
        const int frames = selection_frames(record);
        if (!record.selection || frames <= 0) continue;
        const curation::SelectionRow selection =
            keep ? curation::kept_by_hand(*record.selection, frames) : curation::dropped_by_hand(*record.selection);
        if (same_choice(*record.selection, selection)) continue;
        trace_list_->set_selection(row, selection);
        tables.insert(selection_table_path(record.file));
        ++changed;
    }
    QStringList errors;
    for (const QString& path : tables)
        if (const QString error = write_selection_table(path); !error.isEmpty()) errors << error;
    show_selection(trace_list_->current_row());
    if (!batch_running()) refresh_kinetics_traces();
    progress_label_->setText(QStringLiteral("%1 of %2 traces picked %3 by hand").arg(changed).arg(rows.size())
                                 .arg(keep ? QStringLiteral("kept") : QStringLiteral("dropped")));
    if (!errors.isEmpty()) box().show({MessageKind::Warning, kCaption, errors.join(QLatin1Char('\n')), nullptr});
}

// A trace curated alone takes 0 as its dark level when it shows none of its own; curated with the
// rest of its batch it takes the one the others show, or marks no blinks where none does.
int SorvanGuiWindow::curate_batch_together() {
    std::vector<int> rows;
    std::vector<std::string> ids;
    std::vector<curation::Channels> intensities;
    std::vector<int> frames;
    for (int row : batch_rows_) {
        const TraceRecord& record = trace_list_->record(row);
        if (!record.curated_alone || !record.selection || !record.held) continue;
        rows.push_back(row);
        ids.push_back(record.selection->id);
        intensities.push_back(record.held->intensities);
        frames.push_back(int(record.held->trace.fret.size()));
    }
    if (rows.size() < 2) return 0;
    const std::vector<curation::SelectionRow> together = curation::recording_rows(ids, intensities, frames);
    int changed = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const curation::SelectionRow& was = *trace_list_->record(rows[k]).selection;
        if (curation::selection_text({was}) == curation::selection_text({together[k]})) continue;
        trace_list_->set_selection(rows[k], together[k]);
        ++changed;
    }
    return changed;
}

void SorvanGuiWindow::cut_current_trace(int first, int last) {
    const int row = trace_list_->current_row();
    if (row < 0) return;
    const TraceRecord& record = trace_list_->record(row);
    const int frames = selection_frames(record);
    if (!record.selection || frames <= 0) return;
    change_selection(row, curation::cut_by_hand(*record.selection, first, last, frames));
}

void SorvanGuiWindow::change_selection(int row, const curation::SelectionRow& selection) {
    const TraceRecord& record = trace_list_->record(row);
    if (record.selection && same_choice(*record.selection, selection)) {
        show_selection(row);  // a clamped cut shows what it became
        return;
    }
    trace_list_->set_selection(row, selection);
    const QString path = selection_table_path(record.file);
    const QString error = write_selection_table(path);
    if (row == trace_list_->current_row()) show_selection(row);
    if (!batch_running()) refresh_kinetics_traces();  // a running batch hands its traces over at its end
    if (!error.isEmpty()) {
        box().show({MessageKind::Warning, kCaption, error, nullptr});
        return;
    }
    progress_label_->setText(QStringLiteral("%1: %2 (written to %3)")
                                 .arg(trace_display_name(record.file), selection_label(selection),
                                      QDir::toNativeSeparators(path)));
}

QString SorvanGuiWindow::write_selection_table(const QString& path) {
    std::vector<curation::SelectionRow> rows;
    for (int r = 0; r < trace_list_->count(); ++r) {
        const TraceRecord& record = trace_list_->record(r);
        if (!record.selection || selection_table_path(record.file) != path) continue;
        rows.push_back(*record.selection);
        rows.back().id = record.file.toStdString();
    }
    return write_selection_rows(path, rows);
}

std::optional<curation::SelectionRow> SorvanGuiWindow::table_row_for(const QString& trace, int frames,
                                                                     const curation::SelectionRow& fresh) {
    const QString path = selection_table_path(trace);
    auto met = batch_tables_.find(path);
    if (met == batch_tables_.end()) {
        // Read once per batch: later rows of this folder come from the same reading.
        FolderTable table;
        if (QFileInfo::exists(path)) {
            const curation::SelectionRead read = curation::read_selection(path.toStdString());
            if (!read.ok())
                table.problem = QString::fromStdString(read.error) +
                                QStringLiteral(": fresh curation used; the table is left as it is until it reads");
            for (const curation::SelectionRow& row : read.rows) table.rows[curation::canonical_trace_id(row.id)] = row;
        }
        met = batch_tables_.emplace(path, std::move(table)).first;
    }
    FolderTable& table = met->second;
    if (!table.problem.isEmpty()) return std::nullopt;
    auto found = table.rows.find(curation::canonical_trace_id(trace.toStdString()));
    if (found == table.rows.end()) return std::nullopt;
    const curation::SelectionRow& row = found->second;
    if (row.kept && row.last >= frames) {
        batch_notes_ << QStringLiteral("%1: line %2: the part used ends at frame %3, beyond the end of %4 (%5 frames): "
                                       "fresh curation used for it")
                            .arg(path)
                            .arg(row.line)
                            .arg(row.last)
                            .arg(trace_display_name(trace))
                            .arg(frames);
        return std::nullopt;
    }
    if (!same_choice(row, fresh)) ++table.used;  // only a different choice is worth a note
    curation::SelectionRow taken = row;
    taken.id = trace.toStdString();
    return taken;
}

void SorvanGuiWindow::save_batch_selection() {
    // Every folder the batch met gets its table (fresh curation for traces it did not name), apart
    // from a table that could not be read: it stays for the user to mend.
    for (const auto& [path, table] : batch_tables_) {
        const QString shown = QDir::toNativeSeparators(path);
        if (!table.problem.isEmpty()) {
            batch_notes_ << table.problem;
            continue;
        }
        if (table.used > 0)
            batch_notes_ << QStringLiteral("%1: %2 trace(s) kept their row of this table (choices made by hand or in an "
                                           "earlier run), which differs from fresh curation; remove the file to curate "
                                           "afresh")
                                .arg(shown)
                                .arg(table.used);
        if (const QString error = write_selection_table(path); !error.isEmpty()) batch_notes_ << error;
    }
}

HeldTraces SorvanGuiWindow::held_of(const std::vector<int>& rows) const {
    HeldTraces held;
    held.read = read_options();
    held.method = "curated in sorvan-gui (bleaching and blinking found from the intensities, with the user's changes; "
                  "see selection.tsv)";
    for (int r : rows) {
        const TraceRecord& record = trace_list_->record(r);
        if (!record.held) continue;
        held.traces.push_back(record.held);
        if (record.selection) {
            held.rows.push_back(*record.selection);
            continue;
        }
        curation::SelectionRow whole;  // not curated (a fit the batch was given): every frame
        whole.id = record.held->trace.id;
        whole.last = int(record.held->trace.fret.size()) - 1;
        held.rows.push_back(whole);
    }
    return held;
}

void SorvanGuiWindow::refresh_kinetics_traces() {
    if (!kinetics_panel_) return;
    std::vector<int> every;
    for (int r = 0; r < trace_list_->count(); ++r) {
        const TraceRecord& record = trace_list_->record(r);
        const bool left_out = !record.has_model() && record.selection && !record.selection->kept;
        if (record.status == engine::FitStatus::Fitted || record.status == engine::FitStatus::WriteFailed || left_out)
            every.push_back(r);
    }
    kinetics_panel_->set_held(batch_number_, held_of(batch_rows_), held_of(every));
}

}  // namespace analysis_window
