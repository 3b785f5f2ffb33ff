// The controls of the Orvik window, in layouts: the map on the left grows with the window; the
// commands in the middle column keep their size; the histogram and the fit on the right grow too.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

#include "histogram_view.h"
#include "map_view.h"
#include "orvik_dlg.h"

namespace {

// Builds the controls and menus of the window and arranges them. The small helpers make a widget,
// give it its object name and set size rules shared by its kind; BuildControls places the results
// in nested layouts and stores the ones used later in ui_, and BuildMenus adds the actions to the
// same struct. Both have to run before any code that reads those pointers, which are null until
// then. Menu actions are tied to their commands on creation, while the buttons made here get no
// click handler yet and the fields start empty.
template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QPushButton* button(const char* name, const char* text) {
    auto* b = named(new QPushButton(QString::fromUtf8(text)), name);
    b->setAutoDefault(false);  // Enter never clicks a button the user did not mean
    return b;
}

// The small arrow buttons: as narrow as their caption allows.
QPushButton* arrow(const char* name, const char* text) {
    QPushButton* b = button(name, text);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The 16 extra pixels leave room for the button's frame, and 28 is the floor: a caption 10
    // pixels wide would need 26 and gets 28, one of 24 pixels gets 40.
    b->setFixedWidth(std::max(28, b->fontMetrics().horizontalAdvance(b->text()) + 16));
    return b;
}

QLineEdit* edit(const char* name, bool read_only = false) {
    auto* e = named(new QLineEdit, name);
    // Numbers of a few digits: room for them, not for a line of text.
    e->setMinimumWidth(56);
    // The upper limit also stops a layout from stretching a field across a wide column; callers
    // that need other limits set them afterwards, as the pair fields do.
    e->setMaximumWidth(110);
    if (read_only) {
        // Read-only, not disabled: shaded, but as readable and selectable as any other text.
        e->setReadOnly(true);
        // Tab passes over the field, so keyboard entry moves between editable fields only, while a
        // click still gives it focus for selecting and copying.
        e->setFocusPolicy(Qt::ClickFocus);
        QPalette shaded = e->palette();
        // The background takes the window's colour through a copy of the palette, so the text
        // colour and the selection colours stay as they were.
        shaded.setColor(QPalette::Base, shaded.color(QPalette::Window));
        e->setPalette(shaded);
    }
    return e;
}

QLabel* text(const char* content) { return new QLabel(QString::fromUtf8(content)); }

// A check box only as wide as its box and caption, so a click beside it does not land on it.
QCheckBox* check_box(const char* name, const char* caption) {
    auto* box = named(new QCheckBox(QString::fromUtf8(caption)), name);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

}  // namespace

// Widgets and inner layouts are created without a parent and receive one when their layout is
// attached to a widget, directly or through an outer layout. The grid called inputs, for example,
// is filled first, and its fields become children of the middle column at addLayout. A layout or
// widget left unattached would neither appear nor be deleted with the window.
void OrvikWindow::BuildControls() {
    QWidget* c = ui_.client = named(new QWidget(this), "client");
    setCentralWidget(c);
    auto* columns = new QHBoxLayout(c);
    columns->setContentsMargins(6, 6, 6, 2);
    columns->setSpacing(8);

    // Left: the map with its axes and colour bar.
    ui_.map = named(new MapView, "map");
    // The stretch factors 3 here, 0 for the commands and 2 for the right column share out the
    // width: with 1000 pixels left beside the commands, the map gets about 600 and the histogram
    // side about 400, as far as their minimum sizes allow.
    columns->addWidget(ui_.map, 3);

    // Middle: loading, cutoffs, picking; as wide as its controls need, the rest goes to the plots.
    auto* middle_column = named(new QWidget, "commands");
    // Maximum makes the size hint the upper limit for the width, so widening the window never
    // spreads the commands.
    middle_column->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* middle = new QVBoxLayout(middle_column);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(4);
    auto* inputs = new QGridLayout;
    inputs->setVerticalSpacing(3);
    ui_.exposure_time = edit("exposure_time");
    ui_.peaks_in_report = edit("peaks_in_report");
    inputs->addWidget(text("Exposure time (s):"), 0, 0);
    inputs->addWidget(ui_.exposure_time, 0, 1);
    inputs->addWidget(text("Peaks in report:"), 1, 0);
    inputs->addWidget(ui_.peaks_in_report, 1, 1);
    ui_.weight_by_count = check_box("weight_by_count", "Weight by # transitions");
    inputs->addWidget(ui_.weight_by_count, 2, 0, 1, 3);
    // The empty third column takes the spare width, which keeps the fields next to their labels.
    // The check box spans all three columns so that its long caption does not widen the label
    // column.
    inputs->setColumnStretch(2, 1);
    middle->addLayout(inputs);
    ui_.load_files = button("load_files", "Load Files");
    middle->addWidget(ui_.load_files);

    auto* cutoffs_group = named(new QGroupBox(QStringLiteral("Pick Cutoffs")), "pick_cutoffs_group");
    auto* cutoffs = new QGridLayout(cutoffs_group);
    cutoffs->setVerticalSpacing(3);
    ui_.state_count = edit("state_count");
    cutoffs->addWidget(text("Number of states:"), 0, 0, 1, 2);
    cutoffs->addWidget(ui_.state_count, 0, 2);
    // Two members point at this one combo box: the public cutoff_combo and the entry in ui_. They
    // have to be set together, or code using one would act on a different list than code using the
    // other.
    ui_.cutoff_list = cutoff_combo = named(new QComboBox, "cutoff_list");
    cutoffs->addWidget(ui_.cutoff_list, 1, 0, 1, 3);
    ui_.lower_cutoff = arrow("lower_cutoff", "<==");
    ui_.cutoff_value = edit("cutoff_value");
    ui_.raise_cutoff = arrow("raise_cutoff", "==>");
    cutoffs->addWidget(ui_.lower_cutoff, 2, 0);
    cutoffs->addWidget(ui_.cutoff_value, 2, 1);
    cutoffs->addWidget(ui_.raise_cutoff, 2, 2);
    ui_.refresh_cutoffs = button("refresh_cutoffs", "Refresh Cutoffs");
    cutoffs->addWidget(ui_.refresh_cutoffs, 3, 0, 1, 3);
    middle->addWidget(cutoffs_group);
    ui_.lock_cutoffs = button("lock_cutoffs", "Lock cutoffs");
    middle->addWidget(ui_.lock_cutoffs);

    auto* pick_group = named(new QGroupBox(QStringLiteral("Pick Transition")), "pick_transition_group");
    auto* pick = new QGridLayout(pick_group);
    pick->setVerticalSpacing(3);
    ui_.pick_from = edit("pick_from", true);
    ui_.pick_to = edit("pick_to", true);
    // Both limits from edit() are replaced, since a maximum of 48 alone would lie below the
    // minimum of 56 set there. Inside the loop, pick is the field and hides the grid of the same
    // name.
    for (QLineEdit* pick : {ui_.pick_from, ui_.pick_to}) {
        pick->setMinimumWidth(32);
        pick->setMaximumWidth(48);
    }
    auto* pair_row = new QHBoxLayout;
    ui_.step_backward = arrow("step_backward", "<==");
    ui_.step_forward = arrow("step_forward", "==>");
    pair_row->addWidget(ui_.step_backward);
    pair_row->addWidget(ui_.pick_from);
    pair_row->addWidget(text("->"));
    pair_row->addWidget(ui_.pick_to);
    pair_row->addWidget(ui_.step_forward);
    // The stretch at the end collects the spare width, so the arrows and fields stay together at
    // the left.
    pair_row->addStretch();
    pick->addLayout(pair_row, 0, 0, 1, 2);
    ui_.use_circles = check_box("use_circles", "Use Circles?");
    pick->addWidget(ui_.use_circles, 1, 0);
    ui_.set_circle = button("set_circle", "Set Circle");
    pick->addWidget(ui_.set_circle, 1, 1);
    auto* radius_row = new QHBoxLayout;
    ui_.radius_down = arrow("radius_down", "<");
    ui_.radius_up = arrow("radius_up", ">");
    radius_row->addWidget(text("Radius:"));
    radius_row->addWidget(ui_.radius_down);
    radius_row->addWidget(ui_.radius_up);
    radius_row->addStretch();
    pick->addLayout(radius_row, 2, 0);
    // A 3 x 3 grid with only the middle of each side filled, so each arrow sits in the direction
    // it shows; the centre and the corners stay empty.
    auto* move = new QGridLayout;
    move->setSpacing(1);
    ui_.circle_up = arrow("circle_up", "/\\");
    ui_.circle_left = arrow("circle_left", "<");
    ui_.circle_right = arrow("circle_right", ">");
    ui_.circle_down = arrow("circle_down", "\\/");
    move->addWidget(ui_.circle_up, 0, 1);
    move->addWidget(ui_.circle_left, 1, 0);
    move->addWidget(ui_.circle_right, 1, 2);
    move->addWidget(ui_.circle_down, 2, 1);
    pick->addLayout(move, 2, 1);
    ui_.circle_info = named(new QLabel, "circle_info");
    // Lets the user select the circle's numbers and copy them, which a plain label does not allow.
    ui_.circle_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines: the values, then the cells; neither is ever cut.
    ui_.circle_info->setMinimumHeight(2 * ui_.circle_info->fontMetrics().lineSpacing() + 2);
    pick->addWidget(ui_.circle_info, 3, 0, 1, 2);
    middle->addWidget(pick_group);
    // Takes the spare height below the last group; without it the groups would be pulled apart in
    // a tall window.
    middle->addStretch(1);
    columns->addWidget(middle_column, 0);

    // Right: the histogram of the pair on show, the fit and the outputs.
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    // As with the cutoff list, the public panel_picture and the entry in ui_ are the same widget.
    ui_.panel = panel_picture = named(new HistogramView, "panel");
    // The only stretch factor in this column, so added height goes to the histogram and the rows
    // below keep theirs.
    right->addWidget(ui_.panel, 1);
    auto* peak_row = new QHBoxLayout;
    ui_.histogram_peak = edit("histogram_peak", true);
    peak_row->addWidget(text("Highest bin (count):"));
    peak_row->addWidget(ui_.histogram_peak);
    peak_row->addStretch();
    right->addLayout(peak_row);
    ui_.fit_gaussian = button("fit_gaussian", "Fit Gaussian");
    right->addWidget(ui_.fit_gaussian);
    auto* fit_group = named(new QGroupBox(QStringLiteral("Fit Parameters")), "fit_parameters_group");
    auto* fit = new QGridLayout(fit_group);
    fit->setVerticalSpacing(3);
    ui_.kinetic_rate = edit("kinetic_rate", true);
    ui_.rate_stdev = edit("rate_stdev", true);
    ui_.gauss_amplitude = edit("gauss_amplitude", true);
    fit->addWidget(text("Kinetic Rate (s^-1):"), 0, 0);
    fit->addWidget(ui_.kinetic_rate, 0, 1);
    fit->addWidget(text("Stdev (s^-1):"), 1, 0);
    fit->addWidget(ui_.rate_stdev, 1, 1);
    fit->addWidget(text("Amplitude of Gauss:"), 2, 0);
    fit->addWidget(ui_.gauss_amplitude, 2, 1);
    fit->setColumnStretch(2, 1);  // fields beside their labels, the room after them
    right->addWidget(fit_group);
    ui_.dump_log = button("dump_log", "Dump Log");
    right->addWidget(ui_.dump_log);
    auto* exports = new QHBoxLayout;
    ui_.export_map = button("export_map", "Export Map...");
    ui_.export_panel = button("export_panel", "Export Panel...");
    ui_.export_map->setToolTip(QStringLiteral("Save the map as shown, with its axes, as a PNG or SVG file"));
    ui_.export_panel->setToolTip(QStringLiteral("Save the histogram as shown, with its axes, as a PNG or SVG file"));
    exports->addWidget(ui_.export_map);
    exports->addWidget(ui_.export_panel);
    right->addLayout(exports);
    columns->addLayout(right, 2);

    // Status bar: messages, the values under the mouse, background work. It is part of the
    // window's frame, so it stays in view at any size.
    ui_.status = named(new QLabel, "status");
    ui_.status->setWordWrap(false);
    // The size policy set next ignores the width of the text, so this minimum is what keeps the
    // label from shrinking to nothing.
    ui_.status->setMinimumWidth(80);
    // Long messages are cut, never widen the window; the whole text is in the tooltip.
    ui_.status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui_.hover = named(new QLabel, "hover");
    // Reserves the width of a long sample text with two-digit states, so that the label does not
    // change size and push its neighbours about as the mouse moves. It is a minimum: a longer text
    // still widens the label.
    ui_.hover->setMinimumWidth(ui_.hover->fontMetrics().horizontalAdvance(
        QStringLiteral("Before 0.000 -> after 0.000  (states 10 -> 10)")));
    ui_.progress = named(new QProgressBar, "progress");
    ui_.progress->setFixedWidth(120);
    // A widget hidden explicitly stays hidden when its parent is shown, so the bar and the Cancel
    // button do not appear with the window but wait for a later setVisible(true).
    ui_.progress->setVisible(false);
    ui_.cancel = button("cancel", "Cancel");
    ui_.cancel->setVisible(false);
    // The message label takes the free width on the left; the permanent widgets follow at the
    // right end in the order they are added.
    statusBar()->addWidget(ui_.status, 1);
    statusBar()->addPermanentWidget(ui_.hover);
    statusBar()->addPermanentWidget(ui_.progress);
    statusBar()->addPermanentWidget(ui_.cancel);
    statusBar()->setSizeGripEnabled(true);
}

// Each entry calls the same method as its button where there is one, so checks made inside a
// command hold for both routes. The recent files menu is created empty here.
void OrvikWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    ui_.load_action = file->addAction(QStringLiteral("&Load Files..."), this, [this] { LoadFiles(); });
    ui_.load_action->setShortcut(QKeySequence::Open);
    ui_.recent_menu = file->addMenu(QStringLiteral("&Recent Files"));
    ui_.recent_menu->setObjectName(QStringLiteral("recentMenu"));
    file->addSeparator();
    ui_.export_map_action = file->addAction(QStringLiteral("&Export Map..."), this, [this] { ExportMap(); });
    ui_.export_map_action->setShortcut(QKeySequence::Save);
    ui_.export_panel_action = file->addAction(QStringLiteral("Export &Panel..."), this, [this] { ExportPanel(); });
    ui_.export_panel_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    ui_.dump_log_action = file->addAction(QStringLiteral("&Dump Log"), this, [this] { DumpLog(); });
    file->addSeparator();
    // Goes through close(), so quitting from the menu reaches the window's closeEvent just as its
    // close button does, instead of ending the application directly.
    ui_.quit_action = file->addAction(QStringLiteral("&Quit"), this, [this] { close(); });
    ui_.quit_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    ui_.guide_action = help->addAction(QStringLiteral("Orvik &Guide"), this, [this] { ShowGuide(); });
    ui_.guide_action->setShortcut(QKeySequence::HelpContents);
    ui_.about_action = help->addAction(QStringLiteral("&About Orvik..."), this, [this] { ShowAboutBox(); });
    // These five are the actions with a shortcut. The keys work wherever the focus is inside this
    // window, and not while another window is active.
    for (QAction* action : {ui_.load_action, ui_.export_map_action, ui_.export_panel_action, ui_.quit_action,
                            ui_.guide_action})
        action->setShortcutContext(Qt::WindowShortcut);
}
