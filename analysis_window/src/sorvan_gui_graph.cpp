// The graph's range fields (Zoom, Fullscreen, following the view) and File > Export Graph.
#include "analysis_window/sorvan_gui_dialog.h"

#include "analysis_window/graph_export.h"
#include "analysis_window/zoom_request.h"
#include "sorvan_gui_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <cmath>

namespace analysis_window {

using dialog_platform::MessageKind;
using namespace window_texts;

// Applies a typed frame range to the graph, keeps the range fields in step with the view, and
// writes the graph to a picture file. A typed range passes through resolve_zoom, which checks it
// against num_points, and then set_x_range. The graph's view_changed signal brings the resulting
// range back into m_zoomFrom, m_zoomTo and the two fields, so the graph has the last word on what
// they show. Export reads the graph and the chosen row and changes neither.
void SorvanGuiWindow::zoom_to_fields() {
    // Only the two range fields count: a refused text stays as typed, and nothing else changes.
    const ZoomRequest zoom = resolve_zoom(zoom_from_edit_->text(), zoom_to_edit_->text(), num_points);
    if (!zoom.ok) {
        QLineEdit* at_fault = zoom.field == ZoomRequest::Field::From ? zoom_from_edit_
                              : zoom.field == ZoomRequest::Field::To ? zoom_to_edit_
                                                                     : nullptr;
        inline_sink_->show({MessageKind::Warning, QString(), zoom.message, at_fault});
        if (at_fault) at_fault->setFocus(Qt::OtherFocusReason);
        return;
    }
    inline_sink_->clear();
    set_x_range(double(zoom.from), double(zoom.to));  // the fields follow the view
}

// The range ends at the point count, so 500 points give 0 to 500. A message about another field
// stays, because the new range does not answer it.
void SorvanGuiWindow::show_whole_trace() {
    m_zoomFrom = 0;
    m_zoomTo = num_points;
    if (inline_sink_->marked() == zoom_from_edit_ || inline_sink_->marked() == zoom_to_edit_) inline_sink_->clear();
    set_x_range(0.0, double(num_points));
}

void SorvanGuiWindow::view_changed(double from, double to) {
    // The range fields always show the frames on the graph; other fields keep what is typed.
    m_zoomFrom = int(std::lround(from));
    m_zoomTo = int(std::lround(to));
    for (auto [edit, value] : {std::pair{zoom_from_edit_, m_zoomFrom}, std::pair{zoom_to_edit_, m_zoomTo}}) {
        // Filling the field emits no textChanged, so listeners do not take it for typing.
        const QSignalBlocker blocker(edit);
        edit->setText(QString::number(value));
    }
}

void SorvanGuiWindow::export_graph_as() {
    if (m_graph->trace().empty()) {
        box().show({MessageKind::Information, kCaption, QStringLiteral("There is no trace on the graph to export yet."),
                    nullptr});
        return;
    }
    const int row = trace_list_->current_row();
    // With no row chosen the suggestion is graph.png; a trace named a.b.dat gives a.b.png.
    const QFileInfo trace(row >= 0 ? trace_list_->record(row).file : QStringLiteral("graph"));
    const QString folder = !export_folder_.isEmpty() ? export_folder_ : trace.absolutePath();
    dialog_platform::SaveFilePicker& picker = options_.save_picker ? *options_.save_picker : dialog_save_picker_;
    QString path = picker.pick_save_file(
        this, {QStringLiteral("Export Graph"), QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"),
               QDir(folder).filePath(trace.completeBaseName() + QStringLiteral(".png"))});
    if (path.isEmpty()) return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The suffix was lowered, so plot.SVG passes, while plot.pdf becomes plot.pdf.png.
    if (suffix != QStringLiteral("png") && suffix != QStringLiteral("svg")) path += QStringLiteral(".png");
    QString error;
    if (!export_graph(*m_graph, path, &error)) {
        box().show({MessageKind::Error, kCaption, error, nullptr});
        return;
    }
    // Remembered only after a successful export, so a failed one leaves the next suggestion
    // unchanged.
    export_folder_ = QFileInfo(path).absolutePath();
    progress_label_->setText(QStringLiteral("Graph saved to %1").arg(QDir::toNativeSeparators(path)));
}
}  // namespace analysis_window
