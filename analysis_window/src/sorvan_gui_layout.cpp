// The main window's controls, their layout, tab order and wiring, and its menus.
#include "analysis_window/sorvan_gui_dialog.h"

#include "dialog_platform/recent_selections.h"
#include "sorvan_gui_texts.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

namespace analysis_window {

using namespace window_texts;

// Creates the window's widgets and menus and connects their signals to the window's methods.
// build_controls has to run before build_menus, which hangs actions on the trace list, and before
// the fields are bound, since binding needs the edits to exist. Buttons and menu entries for the
// same job lead to the same method, so both take one path. The graph reports its range through
// view_changed, and the list reports a chosen trace through trace_chosen. Widgets get a Qt parent
// that deletes them, while the message sink is owned by the window through a unique_ptr.
void SorvanGuiWindow::build_controls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(6, 6, 6, 2);

    // The trace list beside the graph; the graph takes the room the window gains.
    splitter_ = new QSplitter(Qt::Horizontal, central);
    splitter_->setObjectName(QStringLiteral("traceSplitter"));
    trace_list_ = new TraceBrowser(splitter_);
    trace_list_->setObjectName(QStringLiteral("traceList"));
    // With collapsing switched off below, this is also the narrowest the user can drag the list.
    trace_list_->setMinimumWidth(120);
    auto* graph_pane = new QWidget(splitter_);
    auto* graph_column = new QVBoxLayout(graph_pane);
    graph_column->setContentsMargins(0, 0, 0, 0);
    graph_column->setSpacing(2);
    m_graph = new TraceGraph(graph_pane);
    m_graph->setObjectName(QStringLiteral("graph"));
    m_graph->setMinimumSize(300, 160);
    m_graph->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The stretch of 1 gives spare height to the graph, and the selection bar beneath it keeps its
    // own height.
    graph_column->addWidget(m_graph, 1);

    // Under the graph, for a curated trace: whether the kinetics panel uses it, and its frames.
    selection_bar_ = new QWidget(graph_pane);
    selection_bar_->setObjectName(QStringLiteral("selectionBar"));
    auto* bar = new QHBoxLayout(selection_bar_);
    bar->setContentsMargins(4, 0, 4, 0);
    keep_check_ = new QCheckBox(QStringLiteral("&Keep for Kinetics"), selection_bar_);
    keep_check_->setObjectName(QStringLiteral("keepCheck"));
    keep_check_->setToolTip(QStringLiteral("Use this trace in the kinetics panel (Ctrl+K keeps, Ctrl+D drops); "
                                           "written to selection.tsv beside the trace"));
    // Builds one frame box. No range is set here, and QSpinBox starts with 0 to 99, so a larger
    // maximum must be set before a later frame can be shown; a value beyond the range is clamped
    // to it.
    auto frame_spin = [&](const char* name, const QString& tip) {
        auto* spin = new QSpinBox(selection_bar_);
        spin->setObjectName(QString::fromLatin1(name));
        spin->setKeyboardTracking(false);  // a typed number counts once, on Enter or leaving the box
        spin->setToolTip(tip);
        // Wide enough for any frame of the longest trace the classic fit reads (50,000 points).
        spin->setMinimumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 28);
        return spin;
    };
    first_frame_spin_ = frame_spin("firstFrameSpin", QStringLiteral("First frame used (from 0)"));
    last_frame_spin_ = frame_spin("lastFrameSpin", QStringLiteral("Last frame used: the cut, before the first bleaching"));
    auto* frames_label = new QLabel(QStringLiteral("Frames"), selection_bar_);
    frames_label->setBuddy(first_frame_spin_);
    selection_reason_ = new QLabel(selection_bar_);
    selection_reason_->setObjectName(QStringLiteral("selectionReason"));
    // The Ignored policy leaves the text's width out of the layout, so a long reason is cut off
    // instead of widening the window.
    selection_reason_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(keep_check_);
    bar->addSpacing(8);
    bar->addWidget(frames_label);
    bar->addWidget(first_frame_spin_);
    bar->addWidget(new QLabel(QStringLiteral("to"), selection_bar_));
    bar->addWidget(last_frame_spin_);
    bar->addSpacing(8);
    bar->addWidget(selection_reason_, 1);
    selection_bar_->hide();  // until a curated trace is on show
    graph_column->addWidget(selection_bar_);
    // Both panes already have the splitter as parent; adding them here fixes their order. The list
    // is index 0 and the graph pane index 1, which the stretch factors and sizes below rely on.
    splitter_->addWidget(trace_list_);
    splitter_->addWidget(graph_pane);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setChildrenCollapsible(false);
    // The sizes act as proportions when the splitter is not 1100 pixels wide: at about 2200 the
    // list starts near 720 and the graph near 1480. The minimum widths still hold.
    splitter_->setSizes({360, 740});
    // Spare height goes to the splitter, so the rows of controls and messages below do not grow
    // with the window.
    outer->addWidget(splitter_, 1);

    auto* controls = new QHBoxLayout;
    outer->addLayout(controls);
    // Makes a line edit wide enough for the given number of zeros plus 12 pixels for frame and
    // margins. With zeros 7 pixels wide, 3 characters give 3 * 7 + 12 = 33 pixels. This sets only
    // the minimum width and does not limit the length of the text.
    auto edit = [](QWidget* parent, const char* name, int characters) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QString::fromLatin1(name));
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters + 12);
        return e;
    };

    // Number of states and method (kept narrow: the window must fit a laptop at 150 %).
    auto* fit_group = new QGroupBox(QStringLiteral("Fit"), central);
    fit_group->setObjectName(QStringLiteral("fitGroup"));
    auto* fit_grid = new QGridLayout(fit_group);
    auto* states_label = new QLabel(QStringLiteral("Number of States to Fit:"), fit_group);
    states_label->setObjectName(QStringLiteral("numStatesLabel"));
    num_states_edit_ = edit(fit_group, "numStatesEdit", 3);
    // Maximum equals minimum, so the field keeps this width and the method list beside it takes
    // the spare room.
    num_states_edit_->setMaximumWidth(num_states_edit_->minimumWidth());
    states_label->setBuddy(num_states_edit_);
    // Left empty here: the constructor inserts the two methods after the signals are connected,
    // and blocks the box's signals while it does so.
    m_methodCombo = new QComboBox(fit_group);
    m_methodCombo->setObjectName(QStringLiteral("methodCombo"));
    // A list to pick from: typed text would be refused only when a batch starts.
    m_methodCombo->setEditable(false);
    m_methodCombo->setToolTip(QStringLiteral("Fitting method"));
    // How the files are read; each item says what it is, so no labels are needed beside them.
    layout_combo = new QComboBox(fit_group);
    layout_combo->setObjectName(QStringLiteral("layoutCombo"));
    // Each item carries its format's enum value as item data, so the choice can be read without
    // relying on the item's position or its text. Reordering this list changes the display and the
    // default first item, not what an item means.
    for (trace_io::Format f : {trace_io::Format::Auto, trace_io::Format::Plain, trace_io::Format::Columns,
                               trace_io::Format::Pairs, trace_io::Format::Stacked, trace_io::Format::Traces,
                               trace_io::Format::Smd})
        layout_combo->addItem(QStringLiteral("Layout: %1").arg(QString::fromLatin1(trace_io::format_name(f))), int(f));
    layout_combo->setToolTip(QStringLiteral("How the picked files are laid out; auto: found from each file's content"));
    time_unit_combo = new QComboBox(fit_group);
    time_unit_combo->setObjectName(QStringLiteral("timeUnitCombo"));
    // Auto is stored as Unknown, so no unit is claimed for the file. It comes first because a
    // combo box selects the first item added to it when empty.
    time_unit_combo->addItem(QStringLiteral("Time: auto"), int(trace_io::TimeUnit::Unknown));
    time_unit_combo->addItem(QStringLiteral("Time: s"), int(trace_io::TimeUnit::Seconds));
    time_unit_combo->addItem(QStringLiteral("Time: ms"), int(trace_io::TimeUnit::Milliseconds));
    time_unit_combo->addItem(QStringLiteral("Time: frame"), int(trace_io::TimeUnit::Frames));
    time_unit_combo->setToolTip(QStringLiteral(
        "What the time column holds; auto: from its header, else from its step (whole numbers rising by 1 are "
        "taken as frame numbers)"));
    fit_grid->addWidget(states_label, 0, 0, 1, 2);
    fit_grid->addWidget(num_states_edit_, 1, 0);
    fit_grid->addWidget(m_methodCombo, 1, 1);
    fit_grid->addWidget(layout_combo, 2, 0, 1, 2);
    // The item data is a bool: false for whole traces, true for the part kept. Whole traces come
    // first and are therefore the choice at start-up unless something selects the other.
    part_combo_ = new QComboBox(fit_group);
    part_combo_->setObjectName(QStringLiteral("fitPartCombo"));
    part_combo_->addItem(QStringLiteral("Fit: whole traces"), false);
    part_combo_->addItem(QStringLiteral("Fit: the part kept"), true);
    part_combo_->setToolTip(QStringLiteral(
        "The part kept: each trace is fitted from the first to the last frame its selection keeps (selection.tsv "
        "beside the traces, else curation), its blinks as unobserved frames (the state goes on through them), and a "
        "trace not kept is not fitted, as `sorvan fit --select beside`; whole traces: every frame, the classic fit"));
    fit_grid->addWidget(time_unit_combo, 3, 0, 1, 2);
    fit_grid->addWidget(part_combo_, 4, 0, 1, 2);
    // The second column takes the spare width, which keeps the states field in the first one
    // narrow.
    fit_grid->setColumnStretch(1, 1);
    controls->addWidget(fit_group);

    // Starting guesses.
    auto* guesses_group = new QGroupBox(QStringLiteral("Guesses"), central);
    guesses_group->setObjectName(QStringLiteral("guessesGroup"));
    auto* guesses_grid = new QGridLayout(guesses_group);
    use_guesses_check_ = new QCheckBox(QStringLiteral("Use provided guesses"), guesses_group);
    use_guesses_check_->setObjectName(QStringLiteral("useGuessesCheck"));
    m_guessStateCombo = new QComboBox(guesses_group);
    m_guessStateCombo->setObjectName(QStringLiteral("guessStateCombo"));
    // The box follows its contents, so it resizes when the list of states is rebuilt for another
    // number of states.
    m_guessStateCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    guess_value_edit_ = edit(guesses_group, "guessValueEdit", 16);  // 1/3 in full
    guesses_grid->addWidget(use_guesses_check_, 0, 0, 1, 2);
    guesses_grid->addWidget(m_guessStateCombo, 1, 0);
    guesses_grid->addWidget(guess_value_edit_, 1, 1);
    controls->addWidget(guesses_group);

    // Graph scaling: the range of frames on the graph.
    auto* scaling_group = new QGroupBox(QStringLiteral("Graph Scaling (frames)"), central);
    scaling_group->setObjectName(QStringLiteral("graphScalingGroup"));
    auto* scaling_grid = new QGridLayout(scaling_group);
    zoom_from_edit_ = edit(scaling_group, "zoomFromEdit", 5);
    zoom_to_edit_ = edit(scaling_group, "zoomToEdit", 5);
    zoom_button_ = new QPushButton(QStringLiteral("Zoom"), scaling_group);
    zoom_button_->setObjectName(QStringLiteral("zoomButton"));
    fullscreen_button_ = new QPushButton(QStringLiteral("Fullscreen"), scaling_group);
    fullscreen_button_->setObjectName(QStringLiteral("fullscreenButton"));
    fullscreen_button_->setToolTip(QStringLiteral("Show the whole trace (or double-click the graph)"));
    scaling_grid->addWidget(new QLabel(QStringLiteral("from"), scaling_group), 0, 0);
    scaling_grid->addWidget(zoom_from_edit_, 0, 1);
    scaling_grid->addWidget(new QLabel(QStringLiteral("to"), scaling_group), 0, 2);
    scaling_grid->addWidget(zoom_to_edit_, 0, 3);
    auto* scaling_buttons = new QHBoxLayout;
    scaling_buttons->addWidget(zoom_button_);
    scaling_buttons->addWidget(fullscreen_button_);
    // The buttons have their own row layout across all four columns, so their widths do not
    // stretch the columns of the from and to fields.
    scaling_grid->addLayout(scaling_buttons, 1, 0, 1, 4);
    controls->addWidget(scaling_group);

    // Commands and the result of the trace on show. The command row has room for a second command
    // beside "Load and Analyze Data".
    auto* command_column = new QVBoxLayout;
    auto* command_row = new QHBoxLayout;
    command_row->setObjectName(QStringLiteral("commandRow"));
    load_button_ = new QPushButton(QStringLiteral("Load and Analyze Data"), central);
    load_button_->setObjectName(QStringLiteral("loadAnalyzeButton"));
    load_button_->setToolTip(QStringLiteral("Pick trace files and fit each (Ctrl+O)"));
    // Half as high again as the style suggests. The multiplication comes first because this is
    // integer arithmetic: a hint of 25 gives 75 / 2 = 37, whereas 3 / 2 on its own would be 1 and
    // add nothing.
    load_button_->setMinimumHeight(load_button_->sizeHint().height() * 3 / 2);
    command_row->addWidget(load_button_);
    kinetics_button_ = new QPushButton(QStringLiteral("Kinetics..."), central);
    kinetics_button_->setObjectName(QStringLiteral("kineticsButton"));
    kinetics_button_->setToolTip(QStringLiteral("Fit one kinetic model to the traces of the last batch, with 95 % intervals"));
    // Copies the load button's minimum, so that one has to be set first for the two to match.
    kinetics_button_->setMinimumHeight(load_button_->minimumHeight());
    command_row->addWidget(kinetics_button_);
    command_column->addLayout(command_row);
    auto* probability_label = new QLabel(QStringLiteral("Maximum Probability Found:"), central);
    probability_label->setObjectName(QStringLiteral("maxProbabilityLabel"));
    max_probability_edit_ = edit(central, "maxProbabilityEdit", 10);
    // Read-only, not disabled: the value stays readable and can be selected and copied.
    max_probability_edit_->setReadOnly(true);
    // Tab passes over the field although it stands in the tab order below; a click still focuses
    // it, which selecting and copying need.
    max_probability_edit_->setFocusPolicy(Qt::ClickFocus);
    probability_label->setBuddy(max_probability_edit_);
    command_column->addWidget(probability_label);
    command_column->addWidget(max_probability_edit_);
    command_column->addStretch();
    // This column takes the width the groups on its left do not need.
    controls->addLayout(command_column, 1);

    // Inline validation messages, under the controls they are about.
    message_line_ = new QLabel(central);
    message_line_->setObjectName(QStringLiteral("messageLine"));
    message_line_->setStyleSheet(QStringLiteral("color: #b00000;"));
    // One line of text is reserved even while there is no message, so the controls do not shift
    // when one appears or is cleared.
    message_line_->setMinimumHeight(message_line_->fontMetrics().height());
    message_line_->setWordWrap(false);
    outer->addWidget(message_line_);
    // The sink writes to the label, so the label has to exist first. read_controls and the zoom
    // methods use this sink without a null check, so it must be in place before any of them can
    // run.
    inline_sink_ = std::make_unique<dialog_platform::InlineMessageSink>(message_line_);

    // Status bar: the start-up hint, batch progress and Cancel.
    progress_label_ = new QLabel(kReadyText, this);
    progress_label_->setObjectName(QStringLiteral("progressLabel"));
    progress_label_->setMinimumWidth(0);
    // As with the selection reason, a long progress text or file path must not force the window
    // wider.
    progress_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    progress_bar_ = new QProgressBar(this);
    progress_bar_->setObjectName(QStringLiteral("progressBar"));
    progress_bar_->setTextVisible(false);
    progress_bar_->setMaximumWidth(160);
    progress_bar_->hide();
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_button_->setObjectName(QStringLiteral("cancelButton"));
    cancel_button_->hide();
    // The label takes the free width on the left. The bar and the button are added as permanent
    // widgets, which stay at the right end and are not covered by temporary status messages.
    statusBar()->addWidget(progress_label_, 1);
    statusBar()->addPermanentWidget(progress_bar_);
    statusBar()->addPermanentWidget(cancel_button_);
    statusBar()->setSizeGripEnabled(true);

    // Enter on a focused button presses it.
    for (QPushButton* b : {load_button_, kinetics_button_, zoom_button_, fullscreen_button_, cancel_button_})
        b->setAutoDefault(true);

    // Reading order for Tab.
    QWidget* order[] = {trace_list_, keep_check_, first_frame_spin_, last_frame_spin_, num_states_edit_, m_methodCombo, layout_combo, time_unit_combo, use_guesses_check_, m_guessStateCombo,
                        guess_value_edit_, zoom_from_edit_, zoom_to_edit_, zoom_button_, fullscreen_button_,
                        load_button_, max_probability_edit_};
    // Each call links one neighbouring pair, so the calls have to run from front to back: first
    // the trace list to the keep box, then the keep box to the first frame box, and so on. A new
    // control goes into the array at its place in the order, after it has been created.
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    // Message routing.
    connect(load_button_, &QPushButton::clicked, this, &SorvanGuiWindow::load_and_analyze);
    // currentIndexChanged also fires when code changes the selection, including when the first
    // item enters an empty box. Code that fills or resets the list must block signals if
    // method_chosen is not to run.
    connect(m_methodCombo, &QComboBox::currentIndexChanged, this, &SorvanGuiWindow::method_chosen);
    // clicked fires for the user's action but not for setChecked, so filling the box from
    // m_useGuesses does not reach the slot. This is why the constructor calls use_guesses_clicked
    // itself.
    connect(use_guesses_check_, &QCheckBox::clicked, this, &SorvanGuiWindow::use_guesses_clicked);
    // textChanged fires for setText as well as for typing, so writing this field from code reaches
    // the slot too unless its signals are blocked. The same holds for the guess value below.
    connect(num_states_edit_, &QLineEdit::textChanged, this, &SorvanGuiWindow::num_states_edited);
    connect(m_guessStateCombo, &QComboBox::currentIndexChanged, this, &SorvanGuiWindow::guess_state_chosen);
    connect(guess_value_edit_, &QLineEdit::textChanged, this, &SorvanGuiWindow::guess_value_edited);
    connect(fullscreen_button_, &QPushButton::clicked, this, &SorvanGuiWindow::show_whole_trace);
    connect(zoom_button_, &QPushButton::clicked, this, &SorvanGuiWindow::zoom_to_fields);
    connect(cancel_button_, &QPushButton::clicked, this, &SorvanGuiWindow::cancel_batch);
    // Closes the loop with the range fields: whatever moves the view, the fields are rewritten
    // from the range the graph reports.
    connect(m_graph, &TraceGraph::view_changed, this, &SorvanGuiWindow::view_changed);
    connect(trace_list_, &TraceBrowser::trace_chosen, this, &SorvanGuiWindow::show_row);
    connect(keep_check_, &QCheckBox::clicked, this, &SorvanGuiWindow::keep_current_trace);
    connect(m_graph, &TraceGraph::menu_requested, this, &SorvanGuiWindow::graph_menu);
    // Either box sends both values, because a cut is defined by its first and last frame together.
    // valueChanged also fires for setValue, so loading a trace's frames into the boxes without
    // blocking signals would count as a cut, possibly with one box still holding the previous
    // trace's frame.
    for (QSpinBox* spin : {first_frame_spin_, last_frame_spin_})
        connect(spin, &QSpinBox::valueChanged, this,
                [this] { cut_current_trace(first_frame_spin_->value(), last_frame_spin_->value()); });

    // Enter in a field applies that field: the range fields zoom, the others are read and checked.
    connect(zoom_from_edit_, &QLineEdit::returnPressed, this, &SorvanGuiWindow::zoom_to_fields);
    connect(zoom_to_edit_, &QLineEdit::returnPressed, this, &SorvanGuiWindow::zoom_to_fields);
    // The returned failure can be dropped here because read_controls hands the message line's sink
    // to the exchange and clears the line on success.
    for (QLineEdit* e : {num_states_edit_, guess_value_edit_})
        connect(e, &QLineEdit::returnPressed, this, [this] { read_controls(); });
    connect(kinetics_button_, &QPushButton::clicked, this, &SorvanGuiWindow::open_kinetics_panel);
}

// Uses trace_list_, so build_controls has to come first. update_kinetics_entry in turn needs
// kinetics_action_ from here as well as the button, so it can run only after both.
void SorvanGuiWindow::build_menus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    load_action_ = file->addAction(QStringLiteral("&Load and Analyze Data..."), this, &SorvanGuiWindow::load_and_analyze);
    load_action_->setObjectName(QStringLiteral("loadAction"));
    load_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    recent_menu_ = file->addMenu(QStringLiteral("Open &Recent"));
    recent_menu_->setObjectName(QStringLiteral("recentMenu"));
    // Works on recent_menu_, so the menu is created first. A chosen entry goes to
    // rerun_recent_selection, not through the file picker of the load command.
    recent_ = new dialog_platform::RecentSelections(recent_menu_, QStringLiteral("recent"), 8, this);
    connect(recent_, &dialog_platform::RecentSelections::chosen, this, &SorvanGuiWindow::rerun_recent_selection);
    file->addSeparator();
    export_action_ = file->addAction(QStringLiteral("&Export Graph..."), this, &SorvanGuiWindow::export_graph_as);
    export_action_->setObjectName(QStringLiteral("exportAction"));
    export_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    file->addSeparator();
    // Goes through close and so through closeEvent, which asks about work that would be lost,
    // waits for a running batch and saves the settings. Quitting the application directly could
    // skip these steps.
    QAction* quit = file->addAction(QStringLiteral("&Quit"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // The kinetics panel works on the traces of the last batch.
    QMenu* analysis = menuBar()->addMenu(QStringLiteral("&Analysis"));
    analysis->setObjectName(QStringLiteral("analysisMenu"));
    // update_kinetics_entry enables this entry and the button together, and open_kinetics_panel
    // repeats the same test before it opens anything.
    kinetics_action_ = analysis->addAction(QStringLiteral("&Kinetics..."), this, &SorvanGuiWindow::open_kinetics_panel);
    kinetics_action_->setObjectName(QStringLiteral("kineticsAction"));
    // Keep or drop the trace on show; also the trace list's context menu.
    analysis->addSeparator();
    // Keep and Drop share one method and differ only in the flag. They act on the selected traces,
    // whereas the check box under the graph goes through keep_current_trace.
    keep_action_ = analysis->addAction(QStringLiteral("K&eep Trace for Kinetics"), this, [this] { keep_selected_traces(true); });
    keep_action_->setObjectName(QStringLiteral("keepAction"));
    keep_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    drop_action_ = analysis->addAction(QStringLiteral("&Drop Trace from Kinetics"), this, [this] { keep_selected_traces(false); });
    drop_action_->setObjectName(QStringLiteral("dropAction"));
    drop_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // Both start disabled since no trace is loaded yet. A disabled action ignores its shortcut
    // too, so Ctrl+K and Ctrl+D do nothing until the actions are enabled.
    keep_action_->setEnabled(false);
    drop_action_->setEnabled(false);
    // The list gets the same action objects as the menu, not copies, so one setEnabled call
    // changes both places and each shortcut is registered once. ActionsContextMenu makes Qt build
    // the context menu from the actions added here.
    trace_list_->addAction(keep_action_);
    trace_list_->addAction(drop_action_);
    trace_list_->setContextMenuPolicy(Qt::ActionsContextMenu);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* guide = help->addAction(QStringLiteral("sorvan-gui &Guide"), this, &SorvanGuiWindow::open_guide);
    guide->setObjectName(QStringLiteral("guideAction"));
    // The platform's standard help key, F1 on Windows, in place of a fixed combination.
    guide->setShortcut(QKeySequence::HelpContents);
    QAction* about = help->addAction(QStringLiteral("&About Sorvan GUI..."), this, &SorvanGuiWindow::show_about);
    about->setObjectName(QStringLiteral("aboutAction"));
}
}  // namespace analysis_window
