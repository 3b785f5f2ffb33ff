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

// Hands the current state to the two picture widgets. It does not draw the map itself:
// display_image must be up to date, so after a change to cutoffs or circles RedrawMap has to run
// first.
void OrvikWindow::ShowImages() {
    map_bitmap = dialog_platform::image_from_packed_rgb(
        std::span<const density::PackedPixel>(display_image.data(), density::kMapCells), density::kMapSize,
        density::kMapSize);
    MapPlot map;
    map.map = map_bitmap;
    map.colour_table = colour_table;
    if (row_total == 0 && output_dir.empty())
        map.empty_text = QStringLiteral("No reports loaded");
    // pick_from and pick_to count states from 1, whereas selected_from and selected_to below count
    // from 0. Rows of the map are the value before a transition, columns the value after it.
    if (highlight_selection && pick_from >= 1 && pick_to >= 1) {
        map.pair_rows = density::state_band(pick_from, cutoffs, state_count);
        map.pair_cols = density::state_band(pick_to, cutoffs, state_count);
    }
    ui_.map->set_plot(std::move(map));

    HistogramPlot histogram;
    // The range test must come before the indexing below, because the selection may be outside the
    // fixed-size tables.
    if (histogram_on_show_ && selected_from >= 0 && selected_from < density::kMaxStates && selected_to >= 0 &&
        selected_to < density::kMaxStates) {
        const auto f = static_cast<std::size_t>(selected_from);
        const auto t = static_cast<std::size_t>(selected_to);
        histogram.has_data = true;
        histogram.centres = hist_centres[f][t];
        histogram.counts = hist_counts[f][t];
        histogram.pair = QStringLiteral("%1->%2").arg(selected_from + 1).arg(selected_to + 1);
        // A stale fit loses its curve here, but the histogram itself stays on show.
        if (const auto fit = FitOnShow(); fit && StaleReason(selected_from, selected_to).isEmpty())
            histogram.curve = fit->curve;
    }
    panel_picture->set_plot(std::move(histogram));
}

void OrvikWindow::ShowCutoffList() {
    // Clearing and refilling the box changes its current index; with signals on, that would look
    // like the user choosing a cutoff.
    const QSignalBlocker block(cutoff_combo);
    cutoff_combo->clear();
    // Before a state count the list holds one placeholder entry; it says what is missing.
    const std::vector<std::string> labels = CutoffLabels();
    const bool none = !density::is_valid_state_count(state_count);
    for (const std::string& label : labels)
        cutoff_combo->addItem(none ? QStringLiteral("(no states yet)") : qs(label));
    // An index of -1 leaves the box with no entry chosen.
    cutoff_combo->setCurrentIndex(selected_cutoff);
}

void OrvikWindow::ShowCutoffValue() {
    const QSignalBlocker block(ui_.cutoff_value);
    // Six significant digits fit the field; Refresh Cutoffs keeps the exact value while the text is
    // left as shown.
    ui_.cutoff_value->setText(QString::number(cutoff_value, 'g', 6));
}

void OrvikWindow::RedrawMap() {
    // Before any load the map shows no density, in the colour of none, and says so (ShowImages):
    // the start-up picture, a spot in the middle, looks like data.
    if (row_total == 0 && output_dir.empty()) base_image.fill(density::packed_colour(colour_table[0]));
    // The base class draws display_image from base_image and the current cutoffs and circles;
    // ShowImages then brings it to the screen.
    DensityToolState::RedrawMap();
    ShowImages();
}

void OrvikWindow::DrawHistogramPanel() {
    DensityToolState::DrawHistogramPanel();
    histogram_on_show_ = true;
    ShowImages();
    ShowOutputs();
}

// Turns a map cell into values and, once there is a state count, into states. With a step of
// 0.005, row 120 and column 41 read "Before 0.600 -> after 0.205".
void OrvikWindow::ShowHover(int row, int col) {
    const double before = row * density::kGridStep;
    const double after = col * density::kGridStep;
    QString text = QStringLiteral("Before %1 -> after %2").arg(before, 0, 'f', 3).arg(after, 0, 'f', 3);
    if (density::is_valid_state_count(state_count)) {
        auto state = [this](double v) {
            // StateOfValue counts from 0 and is negative for a value in no state, hence the 1
            // added for display.
            const int s = StateOfValue(v);
            return s < 0 ? QStringLiteral("none") : QString::number(s + 1);
        };
        text += QStringLiteral("  (states %1 -> %2)").arg(state(before), state(after));
    }
    ui_.hover->setText(text);
}

// Compares texts, not numbers. A cutoff of 0.123456789 is shown as 0.123457; while the field still
// says that, the full value is used, so a refresh without an edit does not round the cutoff.
bool OrvikWindow::ReadCutoffValue() {
    if (selected_cutoff >= 0 && selected_cutoff < density::kMaxCutoffs &&
        ui_.cutoff_value->text().trimmed() ==
            QString::number(cutoffs[static_cast<std::size_t>(selected_cutoff)], 'g', 6)) {
        cutoff_value = cutoffs[static_cast<std::size_t>(selected_cutoff)];
        return true;
    }
    return ReadNumber(ui_.cutoff_value, QStringLiteral("Refresh Cutoffs"),
                      QStringLiteral("The cutoff \"%1\" is not a number."), cutoff_value);
}

// Makes sure a command works with the count in the field. On failure it tells the user and returns
// false, and the caller must stop before using state_count.
bool OrvikWindow::ReadStateCountForCommand() {
    const auto value = DataExchange::parse_int(ui_.state_count->text());
    if (!value || !density::is_valid_state_count(*value)) {
        Tell(MessageKind::Warning, QStringLiteral("Number of states"),
             qs(density::state_count_range_message()), ui_.state_count);
        return false;
    }
    // An unchanged count skips SetStateCount, which would refill the cutoff list and redraw the
    // map for nothing.
    if (*value != state_count) SetStateCount();
    return true;
}

// Follows the field as it is edited. Text that is not a valid count gives a message and returns
// before any part of the view is refreshed.
void OrvikWindow::SetStateCount() {
    const int before = state_count;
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
    // Retyping the same number, for example "3" to "03", must not take the histogram and the frame
    // off the screen.
    if (state_count != before) {
        // The pair on show, its frame and its fit belong to the lists of the old count.
        histogram_on_show_ = false;
        highlight_selection = false;
    }
    ShowCutoffList();
    ShowCutoffValue();
    RedrawMap();
    ShowOutputs();
}

void OrvikWindow::SelectCutoff() {
    DensityToolState::SelectCutoff(cutoff_combo->currentIndex());
    ShowCutoffValue();
    RedrawMap();
}

void OrvikWindow::RaiseCutoff() {
    DensityToolState::RaiseCutoff();
    ShowCutoffValue();
    RedrawMap();
}

void OrvikWindow::LowerCutoff() {
    DensityToolState::LowerCutoff();
    ShowCutoffValue();
    RedrawMap();
}

void OrvikWindow::RefreshCutoff() {
    // Text that is not a number ends the command here, before the cutoffs are touched.
    if (!ReadCutoffValue()) return;
    DensityToolState::RefreshCutoff();
    RedrawMap();
}

// Sorts the rows into lists for each pair of states by the current cutoffs, then marks everything
// derived from the earlier lists as out of date. If the base class refuses, the lists, fits and
// circles here are left alone and only the report is given.
void OrvikWindow::LockCutoffs() {
    if (busy() || !ReadStateCountForCommand()) return;
    const density::CommandResult result = DensityToolState::LockCutoffs();
    if (result.ok) {
        std::string borders = "cutoffs";
        // N states have N - 1 borders between them, so three states with cutoffs 0.25 and 0.5 give
        // "cutoffs 0.25 0.5".
        for (int k = 0; k + 1 < state_count; ++k)
            borders += " " + QString::number(cutoffs[static_cast<std::size_t>(k)], 'g', 6).toStdString();
        for (int f = 0; f < state_count; ++f)
            for (int t = 0; t < state_count; ++t) RecordLists(f, t, borders);
        // New lists: fits made before belong to other lists and are no longer shown (the log keeps them).
        for (auto& row : shown_fits_) row.fill(std::nullopt);
        histogram_on_show_ = true;
        // Every placed circle is outlined (with "Use Circles?"), not only once moved: where a circle
        // picks shows before it is touched.
        for (int f = 0; f < state_count; ++f)
            for (int t = 0; t < state_count; ++t)
                circles[static_cast<std::size_t>(f)][static_cast<std::size_t>(t)].set = true;
        // Has to follow the loop that sets the circles, or their outlines would be missing from
        // the picture. The base version is enough because ShowImages is called below in either
        // case.
        DensityToolState::RedrawMap();
    }
    Report(result, QStringLiteral("Lock cutoffs"));
    ShowImages();
    ShowOutputs();
}

void OrvikWindow::StepSelection(bool forward) {
    DensityToolState::StepSelection(forward);
    histogram_on_show_ = true;
    ShowImages();
    ShowOutputs();
}

void OrvikWindow::ReadUseCircles() {
    use_circles = ui_.use_circles->isChecked();
    RedrawMap();
}

// The step is in cells. The check box is read first so that the base class sees its current state,
// and a refusal goes to the status line rather than to a message box.
void OrvikWindow::MoveCircle(int d_row, int d_col) {
    use_circles = ui_.use_circles->isChecked();
    const density::CommandResult result = DensityToolState::MoveCircle(d_row, d_col);
    if (!result.ok) ui_.status->setText(qs(result.message));
    ShowImages();
    ShowCircle();
}

void OrvikWindow::PlaceCircle(int row, int col) {
    if (busy() || !ui_.use_circles->isChecked() || pick_from < 1 || pick_from > density::kMaxStates || pick_to < 1 ||
        pick_to > density::kMaxStates)
        return;
    const density::TransitionCircle& c =
        circles[static_cast<std::size_t>(pick_from - 1)][static_cast<std::size_t>(pick_to - 1)];
    // A target cell becomes a step from the present centre, so clicking row 100 with the circle at
    // row 90 moves it by 10. Dragging and stepping thus obey the same rules in MoveCircle.
    MoveCircle(row - c.row, col - c.col);
}

void OrvikWindow::ResizeCircle(int d_radius) {
    use_circles = ui_.use_circles->isChecked();
    const density::CommandResult result = DensityToolState::ResizeCircle(d_radius);
    if (!result.ok) ui_.status->setText(qs(result.message));
    ShowImages();
    ShowCircle();
}

// Refills the lists of the picked pair from the rows inside its circle. Unlike LockCutoffs it
// records new lists for this one pair, so fits of the other pairs keep their standing.
void OrvikWindow::SetCircle() {
    use_circles = ui_.use_circles->isChecked();
    const density::CommandResult result = DensityToolState::SetCircle();
    if (result.ok) {
        histogram_on_show_ = true;
        const density::TransitionCircle& c =
            circles[static_cast<std::size_t>(pick_from - 1)][static_cast<std::size_t>(pick_to - 1)];
        RecordLists(pick_from - 1, pick_to - 1,
                    "circle at row " + std::to_string(c.row) + ", column " + std::to_string(c.col) + ", radius " +
                        std::to_string(c.radius));
    }
    Report(result, QStringLiteral("Set Circle"));
    ShowImages();
    ShowOutputs();
}

// Notes where the lists of a pair came from; from and to count from 0. The version goes up even if
// weighting and source are the same as before, so lists made by locking the same cutoffs twice can
// still be told apart.
void OrvikWindow::RecordLists(int from, int to, const std::string& rows_from) {
    ListSource& list = lists_[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)];
    ++list.version;
    list.weighted = weight_by_count;
    list.rows_from = rows_from;
}

// Describes the circle of the picked pair, or clears the text when no pair is picked. Row 120,
// column 60 and radius 5 read as before 0.600, after 0.300, radius 0.025.
void OrvikWindow::ShowCircle() {
    if (pick_from < 1 || pick_from > density::kMaxStates || pick_to < 1 || pick_to > density::kMaxStates) {
        ui_.circle_info->clear();
        return;
    }
    const density::TransitionCircle& c =
        circles[static_cast<std::size_t>(pick_from - 1)][static_cast<std::size_t>(pick_to - 1)];
    // Cells and the values they stand for: a cell is 0.005 in value.
    ui_.circle_info->setText(QStringLiteral("Circle: before %1, after %2, radius %3\n(cells %4, %5, %6)")
                                 .arg(c.row * density::kGridStep, 0, 'f', 3)
                                 .arg(c.col * density::kGridStep, 0, 'f', 3)
                                 .arg(c.radius * density::kGridStep, 0, 'f', 3)
                                 .arg(c.row)
                                 .arg(c.col)
                                 .arg(c.radius));
}
