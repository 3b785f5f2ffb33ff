// The controls of the Orvik dialog, placed on the dialog's grid of dialog units.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "map_view.h"
#include "orvik_dlg.h"

namespace {

// One dialog unit in pixels for the dialog's 8-point font at 96 dpi (a quarter of a 6-pixel average
// character, an eighth of a 13-pixel line). Fixed rather than measured from the font: the map is
// shown at exactly 402 x 402 pixels and its axis labels must sit at its ends.
constexpr double kUnitX = 1.5;
constexpr double kUnitY = 1.625;

int px_x(int units) { return static_cast<int>(units * kUnitX + 0.5); }
int px_y(int units) { return static_cast<int>(units * kUnitY + 0.5); }
QRect du(int x, int y, int width, int height) {
    return QRect(px_x(x), px_y(y), px_x(width), px_y(height));
}

// Fonts differ in width from the one the grid was drawn for: a caption that does not fit its box
// is set in a smaller size of the same font rather than cut or spilled over its neighbour.
void fit_caption(QWidget* widget, const QString& caption, int padding) {
    QFont font = widget->font();
    for (int size = font.pixelSize(); size > 8; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(caption) + padding <= widget->width()) break;
    }
    widget->setFont(font);
}

constexpr int kDialogWidth = 481;   // dialog units
constexpr int kDialogHeight = 390;

template <typename W>
W* place(W* widget, const char* name, QRect where) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(where);
    return widget;
}

QPushButton* button(QWidget* parent, const char* name, const char* text, QRect where) {
    auto* b = place(new QPushButton(QString::fromUtf8(text), parent), name, where);
    b->setAutoDefault(false);  // Enter never clicks a button the user did not mean
    fit_caption(b, b->text(), 6);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* name, QRect where, bool read_only = false) {
    auto* e = place(new QLineEdit(parent), name, where);
    if (read_only) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        QPalette shaded = e->palette();
        shaded.setColor(QPalette::Base, shaded.color(QPalette::Window));
        e->setPalette(shaded);
    }
    return e;
}

QCheckBox* check_box(QWidget* parent, const char* name, const char* text, QRect where) {
    auto* box = place(new QCheckBox(QString::fromUtf8(text), parent), name, where);
    const int indicator = box->sizeHint().width() - box->fontMetrics().horizontalAdvance(box->text());
    fit_caption(box, box->text(), indicator);
    return box;
}

QLabel* text(QWidget* parent, const char* content, QRect where) {
    auto* l = new QLabel(QString::fromUtf8(content), parent);
    l->setGeometry(where);
    fit_caption(l, l->text(), 1);
    return l;
}

}  // namespace

void COrvikDlg::BuildControls() {
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    QWidget* c = ui_.client = new QWidget(this);
    c->setObjectName(QStringLiteral("client"));
    c->setFixedSize(px_x(kDialogWidth), px_y(kDialogHeight));
    outer->addWidget(c);

    // Group boxes first, so the controls inside them lie on top.
    place(new QGroupBox(QStringLiteral("Pick Cutoffs"), c), "pick_cutoffs_group", du(289, 65, 164, 66));
    place(new QGroupBox(QStringLiteral("Pick Transition"), c), "pick_transition_group", du(292, 168, 182, 54));
    place(new QGroupBox(QStringLiteral("Fit Parameters"), c), "fit_parameters_group", du(315, 266, 153, 66));

    // The map: 201 x 201 cells at client pixel (1, 1), every cell a 2 x 2 block.
    ui_.map = place(new MapView(c), "map", QRect(1, 1, 2 * density::kMapSize, 2 * density::kMapSize));

    ui_.load_files = button(c, "load_files", "Load Files", du(299, 38, 139, 25));
    ui_.lock_cutoffs = button(c, "lock_cutoffs", "Lock cutoffs", du(301, 137, 136, 24));
    ui_.fit_gaussian = button(c, "fit_gaussian", "Fit Gaussian", du(301, 229, 141, 25));
    text(c, "Exposure time (s):", du(378, 9, 59, 9));
    ui_.exposure_time = edit(c, "exposure_time", du(438, 7, 36, 14));
    ui_.kinetic_rate = edit(c, "kinetic_rate", du(399, 279, 54, 14), true);
    ui_.rate_stdev = edit(c, "rate_stdev", du(399, 295, 53, 14), true);
    ui_.gauss_amplitude = edit(c, "gauss_amplitude", du(399, 310, 53, 14), true);
    text(c, "Number of states:", du(323, 76, 58, 10));
    // A drop-down list is as high as one line; its open list is the platform's business.
    ui_.cutoff_list = cutoff_combo = place(new QComboBox(c), "cutoff_list", du(295, 94, 83, 13));
    ui_.cutoff_value = edit(c, "cutoff_value", du(315, 107, 31, 15));
    ui_.raise_cutoff = button(c, "raise_cutoff", "==>", du(347, 109, 20, 11));
    ui_.lower_cutoff = button(c, "lower_cutoff", "<==", du(295, 109, 20, 11));
    ui_.state_count = edit(c, "state_count", du(382, 74, 33, 12));
    ui_.refresh_cutoffs = button(c, "refresh_cutoffs", "Refresh Cutoffs", du(385, 98, 56, 17));
    ui_.panel = panel_picture = place(new dialog_platform::PackedImageView(c), "panel",
                                      QRect(px_x(2), px_y(260), density::kPanelWidth, density::kPanelHeight));
    ui_.step_forward = button(c, "step_forward", "==>", du(335, 194, 25, 14));
    ui_.step_backward = button(c, "step_backward", "<==", du(303, 194, 24, 14));
    ui_.histogram_peak = edit(c, "histogram_peak", du(272, 294, 38, 14), true);
    ui_.pick_from = edit(c, "pick_from", du(299, 180, 28, 12), true);
    ui_.pick_to = edit(c, "pick_to", du(335, 180, 28, 12), true);
    text(c, "->", du(328, 180, 8, 8));
    text(c, "Kinetic Rate (s^-1):", du(327, 282, 63, 11));
    text(c, "Stdev (s^-1):", du(327, 298, 63, 11));
    ui_.dump_log = button(c, "dump_log", "Dump Log", du(306, 346, 139, 26));
    text(c, "Amplitude of Gauss:", du(328, 311, 63, 11));
    ui_.peaks_in_report = edit(c, "peaks_in_report", du(438, 22, 36, 12));
    text(c, "Peaks in report:", du(384, 23, 54, 11));
    text(c, "0.0", du(269, 0, 15, 8))->setObjectName(QStringLiteral("before_axis_top"));
    text(c, "1.0", du(270, 241, 13, 8))->setObjectName(QStringLiteral("before_axis_bottom"));
    text(c, "0.0", du(0, 250, 13, 8))->setObjectName(QStringLiteral("after_axis_left"));
    text(c, "1.0", du(261, 249, 15, 8))->setObjectName(QStringLiteral("after_axis_right"));
    ui_.use_circles = check_box(c, "use_circles", "Use Circles?", du(373, 175, 53, 9));
    ui_.radius_down = button(c, "radius_down", "<", du(371, 206, 13, 8));
    ui_.radius_up = button(c, "radius_up", ">", du(390, 206, 13, 8));
    text(c, "Radius:", du(374, 196, 31, 8));
    ui_.circle_up = button(c, "circle_up", "/\\", du(445, 174, 12, 8));
    ui_.circle_right = button(c, "circle_right", ">", du(454, 183, 12, 8));
    ui_.circle_left = button(c, "circle_left", "<", du(438, 183, 12, 8));
    ui_.circle_down = button(c, "circle_down", "\\/", du(445, 192, 12, 8));
    ui_.set_circle = button(c, "set_circle", "Set Circle", du(417, 208, 51, 11));
    ui_.weight_by_count = check_box(c, "weight_by_count", "Weight by # transitions", du(288, 14, 89, 15));

    // Exports, in the free strip under "Dump Log".
    ui_.export_map = button(c, "export_map", "Export Map...", du(300, 375, 74, 13));
    ui_.export_panel = button(c, "export_panel", "Export Panel...", du(380, 375, 74, 13));
    ui_.export_map->setToolTip(QStringLiteral("Save the map as shown (402 x 402) as a PNG file"));
    ui_.export_panel->setToolTip(QStringLiteral("Save the histogram panel (400 x 200) as a PNG file"));

    // Status line under the client area: messages, the values under the mouse, background work.
    auto* status_row = new QHBoxLayout;
    status_row->setContentsMargins(4, 2, 4, 2);
    ui_.status = new QLabel(this);
    ui_.status->setObjectName(QStringLiteral("status"));
    ui_.status->setWordWrap(false);
    // Long messages are cut, never widen the fixed-size window.
    ui_.status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui_.hover = new QLabel(this);
    ui_.hover->setObjectName(QStringLiteral("hover"));
    ui_.hover->setFixedWidth(290);
    ui_.progress = new QProgressBar(this);
    ui_.progress->setObjectName(QStringLiteral("progress"));
    ui_.progress->setFixedWidth(120);
    ui_.progress->setVisible(false);
    ui_.cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui_.cancel->setObjectName(QStringLiteral("cancel"));
    ui_.cancel->setAutoDefault(false);
    ui_.cancel->setVisible(false);
    status_row->addWidget(ui_.status, 1);
    status_row->addWidget(ui_.hover);
    status_row->addWidget(ui_.progress);
    status_row->addWidget(ui_.cancel);
    outer->addLayout(status_row);
}
