// The map side of the Orvik window: drawing the map and the histogram panel, the state count and
// the cutoffs, the pair on show and its circle.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <span>

#include "orvik_dlg.h"
#include "dialog_platform/packed_image.h"
#include "histogram_view.h"
#include "map_view.h"
#include "orvik_dlg_internal.h"

using namespace orvik_internal;

void COrvikDlg::ShowImages() {
    map_bitmap = dialog_platform::image_from_packed_rgb(
        std::span<const density::PackedPixel>(display_image.data(), density::kMapCells), density::kMapSize,
        density::kMapSize);
    MapPlot map;
    map.map = map_bitmap;
    map.colour_table = colour_table;
    if (highlight_selection && pick_from >= 1 && pick_to >= 1) {
        map.pair_rows = density::state_band(pick_from, cutoffs, state_count);
        map.pair_cols = density::state_band(pick_to, cutoffs, state_count);
    }
    ui_.map->set_plot(std::move(map));

    HistogramPlot histogram;
    if (histogram_on_show_ && selected_from >= 0 && selected_from < density::kMaxStates && selected_to >= 0 &&
        selected_to < density::kMaxStates) {
        const auto f = static_cast<std::size_t>(selected_from);
        const auto t = static_cast<std::size_t>(selected_to);
        histogram.has_data = true;
        histogram.centres = hist_centres[f][t];
        histogram.counts = hist_counts[f][t];
        histogram.pair = QStringLiteral("%1->%2").arg(selected_from + 1).arg(selected_to + 1);
        if (const auto fit = FitOnShow()) histogram.curve = fit->curve;
    }
    panel_picture->set_plot(std::move(histogram));
}

void COrvikDlg::ShowCutoffList() {
    const QSignalBlocker block(cutoff_combo);
    cutoff_combo->clear();
    for (const std::string& label : CutoffLabels()) cutoff_combo->addItem(qs(label));
    cutoff_combo->setCurrentIndex(selected_cutoff);
}

void COrvikDlg::ShowCutoffValue() {
    const QSignalBlocker block(ui_.cutoff_value);
    ui_.cutoff_value->setText(DataExchange::format_double(cutoff_value));
}

void COrvikDlg::RedrawMap() {
    DensityToolState::RedrawMap();
    ShowImages();
}

void COrvikDlg::DrawHistogramPanel() {
    DensityToolState::DrawHistogramPanel();
    histogram_on_show_ = true;
    ShowImages();
    ShowOutputs();
}

void COrvikDlg::ShowHover(int row, int col) {
    const double before = row * density::kGridStep;
    const double after = col * density::kGridStep;
    QString text = QStringLiteral("Before %1 -> after %2").arg(before, 0, 'f', 3).arg(after, 0, 'f', 3);
    if (density::is_valid_state_count(state_count)) {
        auto state = [this](double v) {
            const int s = StateOfValue(v);
            return s < 0 ? QStringLiteral("none") : QString::number(s + 1);
        };
        text += QStringLiteral("  (states %1 -> %2)").arg(state(before), state(after));
    }
    ui_.hover->setText(text);
}

bool COrvikDlg::ReadCutoffValue() {
    return ReadNumber(ui_.cutoff_value, QStringLiteral("Refresh Cutoffs"),
                      QStringLiteral("The cutoff \"%1\" is not a number."), cutoff_value);
}

bool COrvikDlg::ReadStateCountForCommand() {
    const auto value = DataExchange::parse_int(ui_.state_count->text());
    if (!value || !density::is_valid_state_count(*value)) {
        Tell(MessageKind::Warning, QStringLiteral("Number of states"),
             qs(density::state_count_range_message()), ui_.state_count);
        return false;
    }
    if (*value != state_count) SetStateCount();
    return true;
}

void COrvikDlg::SetStateCount() {
    const density::CommandResult result = SetStateCountText(ui_.state_count->text().toStdString());
    if (!result.ok) {
        // Told while typing, without a box: an empty or half-typed edit is normal for a moment.
        dialog_platform::Message message;
        message.kind = MessageKind::Warning;
        message.title = QStringLiteral("Number of states");
        message.text = qs(result.message);
        message.control = ui_.state_count;
        typing_sink_->show(message);
        return;
    }
    typing_sink_->clear();
    ShowCutoffList();
    ShowCutoffValue();
    RedrawMap();
}

void COrvikDlg::SelectCutoff() {
    DensityToolState::SelectCutoff(cutoff_combo->currentIndex());
    ShowCutoffValue();
    RedrawMap();
}

void COrvikDlg::RaiseCutoff() {
    DensityToolState::RaiseCutoff();
    ShowCutoffValue();
    RedrawMap();
}

void COrvikDlg::LowerCutoff() {
    DensityToolState::LowerCutoff();
    ShowCutoffValue();
    RedrawMap();
}

void COrvikDlg::RefreshCutoff() {
    if (!ReadCutoffValue()) return;
    DensityToolState::RefreshCutoff();
    RedrawMap();
}

void COrvikDlg::LockCutoffs() {
    if (busy() || !ReadStateCountForCommand()) return;
    const density::CommandResult result = DensityToolState::LockCutoffs();
    if (result.ok) {
        // New lists: fits made before belong to other lists and are no longer shown (the log keeps them).
        for (auto& row : shown_fits_) row.fill(std::nullopt);
        histogram_on_show_ = true;
    }
    Report(result, QStringLiteral("Lock cutoffs"));
    ShowImages();
    ShowOutputs();
}

void COrvikDlg::StepSelection(bool forward) {
    DensityToolState::StepSelection(forward);
    histogram_on_show_ = true;
    ShowImages();
    ShowOutputs();
}

void COrvikDlg::ReadUseCircles() {
    use_circles = ui_.use_circles->isChecked();
    RedrawMap();
}

void COrvikDlg::MoveCircle(int d_row, int d_col) {
    use_circles = ui_.use_circles->isChecked();
    const density::CommandResult result = DensityToolState::MoveCircle(d_row, d_col);
    if (!result.ok) ui_.status->setText(qs(result.message));
    ShowImages();
}

void COrvikDlg::ResizeCircle(int d_radius) {
    use_circles = ui_.use_circles->isChecked();
    const density::CommandResult result = DensityToolState::ResizeCircle(d_radius);
    if (!result.ok) ui_.status->setText(qs(result.message));
    ShowImages();
}

void COrvikDlg::SetCircle() {
    use_circles = ui_.use_circles->isChecked();
    const density::CommandResult result = DensityToolState::SetCircle();
    if (result.ok) histogram_on_show_ = true;
    Report(result, QStringLiteral("Set Circle"));
    ShowImages();
    ShowOutputs();
}
