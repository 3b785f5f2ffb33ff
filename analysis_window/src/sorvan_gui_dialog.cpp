#include "analysis_window/sorvan_gui_dialog.h"

#include "analysis_window/app_icon.h"
#include "analysis_window/graph_export.h"
#include "analysis_window/trace_file_dialog.h"
#include "analysis_window/zoom_request.h"
#include "dialog_platform/recent_selections.h"
#include "dialog_platform/screen_fit.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cmath>

namespace analysis_window {

using dialog_platform::Message;
using dialog_platform::MessageKind;

namespace {

const QString kCaption = QStringLiteral("Sorvan GUI");
const QString kReadyText =
    QStringLiteral("Ready: set the number of states, then Load and Analyze Data (Ctrl+O) and pick trace files.");
// The README's section about this window (its heading "2. Fit every trace: sorvan-gui").
const QString kGuideSection = QStringLiteral("2-fit-every-trace-sorvan-gui");
const QSize kPreferredSize(1120, 660);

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

// The status line names a method other than the default.
QString method_note(engine::FitMethod method) {
    return method == engine::FitMethod::Traditional ? QString()
                                                    : QStringLiteral(" with %1").arg(engine::method_name(method));
}

}  // namespace

CSorvanGUIDlg::CSorvanGUIDlg(SorvanGuiOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), modal_sink_(this) {
    m_icon = sorvan_gui_icon();
    setWindowTitle(kCaption);
    setWindowIcon(m_icon);
    build_controls();
    build_menus();
    update_kinetics_entry();  // nothing to fit until a batch has run
    bind_fields();

    batch_ = std::make_unique<BatchRunner>(options_.fit_job, options_.parallel_fits);
    batch_->set_result_handler([this](int index, const engine::FitResult& r) { batch_result(index, r); });
    connect(batch_.get(), &BatchRunner::waiting_for, this, &CSorvanGUIDlg::batch_waiting_for);
    connect(batch_.get(), &BatchRunner::finished, this, &CSorvanGUIDlg::batch_ended);

    // Start-up values.
    m_useGuesses = 1;
    {
        const QSignalBlocker blocker(m_methodCombo);
        m_methodCombo->insertItem(0, QStringLiteral("Traditional"));
        m_methodCombo->insertItem(1, QStringLiteral("Baum-Welch"));
        m_methodCombo->setCurrentIndex(0);
    }
    m_numStates = 2;
    m_lastGuessStates = 0.0;
    ShowFields();
    OnBnClickedUseGuesses();  // ticked and N differs from 0: builds the list for two states
    m_useGuesses = 0;
    ShowFields();
    restore_settings();  // the user's last values, where they are usable
}

CSorvanGUIDlg::~CSorvanGUIDlg() {
    // Waits for fits still running; they hold no reference to the window.
    batch_.reset();
}

void CSorvanGUIDlg::build_controls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(6, 6, 6, 2);

    // The trace list beside the graph; the graph takes the room the window gains.
    splitter_ = new QSplitter(Qt::Horizontal, central);
    splitter_->setObjectName(QStringLiteral("traceSplitter"));
    trace_list_ = new TraceBrowser(splitter_);
    trace_list_->setObjectName(QStringLiteral("traceList"));
    trace_list_->setMinimumWidth(120);
    m_graph = new TraceGraph(splitter_);
    m_graph->setObjectName(QStringLiteral("graph"));
    m_graph->setMinimumSize(300, 160);
    m_graph->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    splitter_->addWidget(trace_list_);
    splitter_->addWidget(m_graph);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setChildrenCollapsible(false);
    splitter_->setSizes({360, 740});
    outer->addWidget(splitter_, 1);

    auto* controls = new QHBoxLayout;
    outer->addLayout(controls);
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
    num_states_edit_->setMaximumWidth(num_states_edit_->minimumWidth());
    states_label->setBuddy(num_states_edit_);
    m_methodCombo = new QComboBox(fit_group);
    m_methodCombo->setObjectName(QStringLiteral("methodCombo"));
    m_methodCombo->setEditable(true);
    m_methodCombo->setInsertPolicy(QComboBox::NoInsert);
    m_methodCombo->setToolTip(QStringLiteral("Fitting method"));
    fit_grid->addWidget(states_label, 0, 0, 1, 2);
    fit_grid->addWidget(num_states_edit_, 1, 0);
    fit_grid->addWidget(m_methodCombo, 1, 1);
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
    load_button_->setMinimumHeight(load_button_->sizeHint().height() * 3 / 2);
    command_row->addWidget(load_button_);
    kinetics_button_ = new QPushButton(QStringLiteral("Kinetics..."), central);
    kinetics_button_->setObjectName(QStringLiteral("kineticsButton"));
    kinetics_button_->setToolTip(QStringLiteral("Fit one kinetic model to the traces of the last batch, with 95 % intervals"));
    kinetics_button_->setMinimumHeight(load_button_->minimumHeight());
    command_row->addWidget(kinetics_button_);
    command_column->addLayout(command_row);
    auto* probability_label = new QLabel(QStringLiteral("Maximum Probability Found:"), central);
    probability_label->setObjectName(QStringLiteral("maxProbabilityLabel"));
    max_probability_edit_ = edit(central, "maxProbabilityEdit", 10);
    // Read-only, not disabled: the value stays readable and can be selected and copied.
    max_probability_edit_->setReadOnly(true);
    max_probability_edit_->setFocusPolicy(Qt::ClickFocus);
    probability_label->setBuddy(max_probability_edit_);
    command_column->addWidget(probability_label);
    command_column->addWidget(max_probability_edit_);
    command_column->addStretch();
    controls->addLayout(command_column, 1);

    // Inline validation messages, under the controls they are about.
    message_line_ = new QLabel(central);
    message_line_->setObjectName(QStringLiteral("messageLine"));
    message_line_->setStyleSheet(QStringLiteral("color: #b00000;"));
    message_line_->setMinimumHeight(message_line_->fontMetrics().height());
    message_line_->setWordWrap(false);
    outer->addWidget(message_line_);
    inline_sink_ = std::make_unique<dialog_platform::InlineMessageSink>(message_line_);

    // Status bar: the start-up hint, batch progress and Cancel.
    progress_label_ = new QLabel(kReadyText, this);
    progress_label_->setObjectName(QStringLiteral("progressLabel"));
    progress_label_->setMinimumWidth(0);
    progress_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    progress_bar_ = new QProgressBar(this);
    progress_bar_->setObjectName(QStringLiteral("progressBar"));
    progress_bar_->setTextVisible(false);
    progress_bar_->setMaximumWidth(160);
    progress_bar_->hide();
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_button_->setObjectName(QStringLiteral("cancelButton"));
    cancel_button_->hide();
    statusBar()->addWidget(progress_label_, 1);
    statusBar()->addPermanentWidget(progress_bar_);
    statusBar()->addPermanentWidget(cancel_button_);
    statusBar()->setSizeGripEnabled(true);

    // Enter on a focused button presses it.
    for (QPushButton* b : {load_button_, kinetics_button_, zoom_button_, fullscreen_button_, cancel_button_})
        b->setAutoDefault(true);

    // Reading order for Tab.
    QWidget* order[] = {trace_list_, num_states_edit_, m_methodCombo, use_guesses_check_, m_guessStateCombo,
                        guess_value_edit_, zoom_from_edit_, zoom_to_edit_, zoom_button_, fullscreen_button_,
                        load_button_, max_probability_edit_};
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    // Message routing.
    connect(load_button_, &QPushButton::clicked, this, &CSorvanGUIDlg::OnBnClickedLoadAnalyze);
    connect(m_methodCombo, &QComboBox::currentIndexChanged, this, &CSorvanGUIDlg::OnCbnSelchangeMethod);
    connect(use_guesses_check_, &QCheckBox::clicked, this, &CSorvanGUIDlg::OnBnClickedUseGuesses);
    connect(num_states_edit_, &QLineEdit::textChanged, this, &CSorvanGUIDlg::OnEnChangeNumStates);
    connect(m_guessStateCombo, &QComboBox::currentIndexChanged, this, &CSorvanGUIDlg::OnCbnSelchangeGuessState);
    connect(guess_value_edit_, &QLineEdit::textChanged, this, &CSorvanGUIDlg::OnEnChangeGuessValue);
    connect(fullscreen_button_, &QPushButton::clicked, this, &CSorvanGUIDlg::OnBnClickedFullscreen);
    connect(zoom_button_, &QPushButton::clicked, this, &CSorvanGUIDlg::OnBnClickedZoom);
    connect(cancel_button_, &QPushButton::clicked, this, &CSorvanGUIDlg::cancel_batch);
    connect(m_graph, &TraceGraph::view_changed, this, &CSorvanGUIDlg::view_changed);
    connect(trace_list_, &TraceBrowser::trace_chosen, this, &CSorvanGUIDlg::show_row);

    // Enter in a field applies that field: the range fields zoom, the others are read and checked.
    connect(zoom_from_edit_, &QLineEdit::returnPressed, this, &CSorvanGUIDlg::OnBnClickedZoom);
    connect(zoom_to_edit_, &QLineEdit::returnPressed, this, &CSorvanGUIDlg::OnBnClickedZoom);
    for (QLineEdit* e : {num_states_edit_, guess_value_edit_, m_methodCombo->lineEdit()})
        connect(e, &QLineEdit::returnPressed, this, [this] { ReadControls(); });
    connect(kinetics_button_, &QPushButton::clicked, this, &CSorvanGUIDlg::OnKinetics);
}

void CSorvanGUIDlg::build_menus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    load_action_ = file->addAction(QStringLiteral("&Load and Analyze Data..."), this, &CSorvanGUIDlg::OnBnClickedLoadAnalyze);
    load_action_->setObjectName(QStringLiteral("loadAction"));
    load_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    recent_menu_ = file->addMenu(QStringLiteral("Open &Recent"));
    recent_menu_->setObjectName(QStringLiteral("recentMenu"));
    recent_ = new dialog_platform::RecentSelections(recent_menu_, QStringLiteral("recent"), 8, this);
    connect(recent_, &dialog_platform::RecentSelections::chosen, this, &CSorvanGUIDlg::OnRecentSelection);
    file->addSeparator();
    export_action_ = file->addAction(QStringLiteral("&Export Graph..."), this, &CSorvanGUIDlg::OnFileExportGraph);
    export_action_->setObjectName(QStringLiteral("exportAction"));
    export_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Quit"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // The kinetics panel works on the traces of the last batch.
    QMenu* analysis = menuBar()->addMenu(QStringLiteral("&Analysis"));
    analysis->setObjectName(QStringLiteral("analysisMenu"));
    kinetics_action_ = analysis->addAction(QStringLiteral("&Kinetics..."), this, &CSorvanGUIDlg::OnKinetics);
    kinetics_action_->setObjectName(QStringLiteral("kineticsAction"));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* guide = help->addAction(QStringLiteral("sorvan-gui &Guide"), this, &CSorvanGUIDlg::OnHelpGuide);
    guide->setObjectName(QStringLiteral("guideAction"));
    guide->setShortcut(QKeySequence::HelpContents);
    QAction* about = help->addAction(QStringLiteral("&About Sorvan GUI..."), this, &CSorvanGUIDlg::OnAbout);
    about->setObjectName(QStringLiteral("aboutAction"));
}

void CSorvanGUIDlg::bind_fields() {
    exchange_.bind_check(use_guesses_check_, &m_useGuesses)
        .bind_double(guess_value_edit_, &m_guessValue)
        .bind_int(num_states_edit_, &m_numStates, engine::kMinStates, engine::kMaxStates)
        .bind_double(max_probability_edit_, &m_maxProbability)
        .bind_int(zoom_from_edit_, &m_zoomFrom)
        .bind_int(zoom_to_edit_, &m_zoomTo);
}

std::optional<dialog_platform::ExchangeFailure> CSorvanGUIDlg::ReadControls(dialog_platform::ReadOptions options) {
    auto failure = exchange_.read_controls(inline_sink_.get(), options);
    if (!failure) inline_sink_->clear();
    return failure;
}

void CSorvanGUIDlg::ShowFields() { exchange_.show_fields(); }

dialog_platform::MessageSink& CSorvanGUIDlg::box() {
    return options_.message_box ? *options_.message_box : modal_sink_;
}

QString CSorvanGUIDlg::field_name(const QWidget* control) const {
    if (control == num_states_edit_) return QStringLiteral("Number of States to Fit");
    if (control == guess_value_edit_) return QStringLiteral("Guess of state %1").arg(m_guessStateCombo->currentText());
    if (control == zoom_from_edit_) return QStringLiteral("Graph Scaling, from");
    if (control == zoom_to_edit_) return QStringLiteral("Graph Scaling, to");
    if (control == max_probability_edit_) return QStringLiteral("Maximum Probability Found");
    return QStringLiteral("A setting");
}

std::unique_ptr<QSettings> CSorvanGUIDlg::open_settings() const {
    if (!options_.settings_file.isEmpty())
        return std::make_unique<QSettings>(options_.settings_file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("Sorvan"), QStringLiteral("sorvan-gui"));
}

void CSorvanGUIDlg::restore_settings() {
    const std::unique_ptr<QSettings> settings = open_settings();
    auto int_value = [&](const char* key, int min, int max) -> std::optional<int> {
        bool ok = false;
        const int value = settings->value(QString::fromLatin1(key)).toInt(&ok);
        if (!ok || value < min || value > max) return std::nullopt;
        return value;
    };
    if (const auto n = int_value("fit/numStates", engine::kMinStates, engine::kMaxStates)) m_numStates = *n;
    if (const auto method = int_value("fit/method", 0, m_methodCombo->count() - 1)) {
        const QSignalBlocker blocker(m_methodCombo);
        m_methodCombo->setCurrentIndex(*method);
    }
    if (const auto use = int_value("fit/useGuesses", 0, 1)) m_useGuesses = *use;
    // The guesses count only as a whole: the list they were typed for and all ten values.
    const QStringList guesses = settings->value(QStringLiteral("fit/guesses")).toStringList();
    const auto list_states = int_value("fit/guessStates", engine::kMinStates, engine::kMaxStates);
    std::array<double, engine::kMaxStates> values{};
    bool guesses_ok = list_states && guesses.size() == engine::kMaxStates;
    for (int i = 0; guesses_ok && i < engine::kMaxStates; ++i) {
        const auto v = dialog_platform::DataExchange::parse_double(guesses[i]);
        guesses_ok = v.has_value();
        if (v) values[std::size_t(i)] = *v;
    }
    if (guesses_ok) {
        fret_guesses = values;
        const int selected = int_value("fit/guessState", 0, *list_states - 1).value_or(0);
        rebuild_guess_list(*list_states, selected);
        m_guessValue = fret_guesses[std::size_t(selected)];
    }
    ShowFields();

    trace_folder_ = settings->value(QStringLiteral("folders/traces")).toString();
    export_folder_ = settings->value(QStringLiteral("folders/export")).toString();
    recent_->load(*settings);
    dialog_platform::place_window(this, kPreferredSize, settings->value(QStringLiteral("window/geometry")).toByteArray());
    splitter_->restoreState(settings->value(QStringLiteral("window/splitter")).toByteArray());
}

void CSorvanGUIDlg::save_settings() {
    // The fields as the controls show them, without messages: only usable values are kept.
    dialog_platform::ReadOptions quiet;
    quiet.focus_on_failure = false;
    quiet.select_text_on_failure = false;
    exchange_.read_controls(nullptr, quiet);
    const std::unique_ptr<QSettings> settings = open_settings();
    if (num_states_usable()) settings->setValue(QStringLiteral("fit/numStates"), m_numStates);
    settings->setValue(QStringLiteral("fit/method"), m_methodCombo->currentIndex());
    settings->setValue(QStringLiteral("fit/useGuesses"), m_useGuesses != 0 ? 1 : 0);
    if (m_lastGuessStates >= engine::kMinStates && m_lastGuessStates <= engine::kMaxStates) {
        QStringList guesses;
        for (double g : fret_guesses) guesses << QString::number(g, 'g', 17);
        settings->setValue(QStringLiteral("fit/guesses"), guesses);
        settings->setValue(QStringLiteral("fit/guessStates"), int(m_lastGuessStates));
        settings->setValue(QStringLiteral("fit/guessState"), std::max(0, m_guessStateCombo->currentIndex()));
    }
    settings->setValue(QStringLiteral("folders/traces"), trace_folder_);
    settings->setValue(QStringLiteral("folders/export"), export_folder_);
    recent_->save(*settings);
    settings->setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings->setValue(QStringLiteral("window/splitter"), splitter_->saveState());
}

bool CSorvanGUIDlg::num_states_usable() const {
    return m_numStates >= engine::kMinStates && m_numStates <= engine::kMaxStates;
}

void CSorvanGUIDlg::OnBnClickedUseGuesses() {
    ReadControls();
    // An N outside 2..10 never reaches the list or the guesses; the message is already shown.
    if (!num_states_usable()) return;
    if (m_useGuesses == 0 || double(m_numStates) == m_lastGuessStates) return;

    rebuild_guess_list(m_numStates, 0);
    for (int i = 0; i < m_numStates; ++i) fret_guesses[std::size_t(i)] = (i + 1.0) / (m_numStates + 1.0);
    ShowFields();
    OnCbnSelchangeGuessState();
}

void CSorvanGUIDlg::rebuild_guess_list(int n, int selected) {
    m_lastGuessStates = n;
    const QSignalBlocker blocker(m_guessStateCombo);  // rebuilding is not a user's selection
    m_guessStateCombo->clear();
    for (int i = 0; i < n; ++i) m_guessStateCombo->insertItem(i, QString::number(i + 1));
    m_guessStateCombo->setCurrentIndex(selected);
}

void CSorvanGUIDlg::OnEnChangeNumStates() {
    // Fields and guesses stay as they are; only a range message about the old text is withdrawn
    // once the edit holds a usable number again.
    if (inline_sink_->marked() != num_states_edit_) return;
    const auto n = dialog_platform::DataExchange::parse_int(num_states_edit_->text());
    if (n && *n >= engine::kMinStates && *n <= engine::kMaxStates) inline_sink_->clear();
}

void CSorvanGUIDlg::OnCbnSelchangeGuessState() {
    ReadControls();
    const int sel = m_guessStateCombo->currentIndex();
    if (sel < 0 || sel >= engine::kMaxStates) return;
    m_guessValue = fret_guesses[std::size_t(sel)];
    ShowFields();
}

void CSorvanGUIDlg::OnEnChangeGuessValue() {
    // Runs at every keystroke: no text selection, so typing "-" or "." can go on.
    dialog_platform::ReadOptions options;
    options.select_text_on_failure = false;
    ReadControls(options);
    if (!num_states_usable()) return;
    const int sel = m_guessStateCombo->currentIndex();
    if (sel < 0 || sel >= engine::kMaxStates) return;
    // After a refused text m_guessValue still holds the last number, so the guess stays as it was.
    fret_guesses[std::size_t(sel)] = m_guessValue;
}

void CSorvanGUIDlg::OnBnClickedZoom() {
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

void CSorvanGUIDlg::OnBnClickedFullscreen() {
    m_zoomFrom = 0;
    m_zoomTo = num_points;
    if (inline_sink_->marked() == zoom_from_edit_ || inline_sink_->marked() == zoom_to_edit_) inline_sink_->clear();
    set_x_range(0.0, double(num_points));
}

void CSorvanGUIDlg::view_changed(double from, double to) {
    // The range fields always show the frames on the graph; other fields keep what is typed.
    m_zoomFrom = int(std::lround(from));
    m_zoomTo = int(std::lround(to));
    for (auto [edit, value] : {std::pair{zoom_from_edit_, m_zoomFrom}, std::pair{zoom_to_edit_, m_zoomTo}}) {
        const QSignalBlocker blocker(edit);
        edit->setText(QString::number(value));
    }
}

dialog_platform::AboutInfo CSorvanGUIDlg::about_info() const {
    return {QStringLiteral("About Sorvan GUI"), QStringLiteral("Sorvan GUI Version 1.0"), m_icon};
}

void CSorvanGUIDlg::OnAbout() { dialog_platform::show_about_box(this, about_info()); }

QUrl CSorvanGUIDlg::guide_url() const {
    const QDir program(QCoreApplication::applicationDirPath());
    const QStringList candidates{program.filePath(QStringLiteral("../share/doc/sorvan/README.md")),
#ifdef SORVAN_SOURCE_README
                                 QStringLiteral(SORVAN_SOURCE_README)
#endif
    };
    for (const QString& candidate : candidates) {
        if (!QFileInfo::exists(candidate)) continue;
        QUrl url = QUrl::fromLocalFile(QFileInfo(candidate).canonicalFilePath());
        url.setFragment(kGuideSection);
        return url;
    }
    return {};
}

void CSorvanGUIDlg::OnHelpGuide() {
    const QUrl url = guide_url();
    const bool opened = !url.isEmpty() && (options_.open_url ? options_.open_url(url) : QDesktopServices::openUrl(url));
    if (opened) return;
    box().show({MessageKind::Warning, kCaption,
                url.isEmpty() ? QStringLiteral("The guide (README.md, section \"2. Fit every trace: sorvan-gui\") was "
                                               "not found beside the program.")
                              : QStringLiteral("Cannot open the guide %1: no program to show it was found.")
                                    .arg(url.toString()),
                nullptr});
}

void CSorvanGUIDlg::OnFileExportGraph() {
    if (m_graph->trace().empty()) {
        box().show({MessageKind::Information, kCaption, QStringLiteral("There is no trace on the graph to export yet."),
                    nullptr});
        return;
    }
    const int row = trace_list_->current_row();
    const QFileInfo trace(row >= 0 ? trace_list_->record(row).file : QStringLiteral("graph"));
    const QString folder = !export_folder_.isEmpty() ? export_folder_ : trace.absolutePath();
    dialog_platform::SaveFilePicker& picker = options_.save_picker ? *options_.save_picker : dialog_save_picker_;
    QString path = picker.pick_save_file(
        this, {QStringLiteral("Export Graph"), QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"),
               QDir(folder).filePath(trace.completeBaseName() + QStringLiteral(".png"))});
    if (path.isEmpty()) return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QStringLiteral("png") && suffix != QStringLiteral("svg")) path += QStringLiteral(".png");
    QString error;
    if (!export_graph(*m_graph, path, &error)) {
        box().show({MessageKind::Error, kCaption, error, nullptr});
        return;
    }
    export_folder_ = QFileInfo(path).absolutePath();
    progress_label_->setText(QStringLiteral("Graph saved to %1").arg(QDir::toNativeSeparators(path)));
}

void CSorvanGUIDlg::OnRecentSelection(const QStringList& files) {
    if (batch_running() || !settings_ready_for_batch()) return;
    start_batch(files);
}

bool CSorvanGUIDlg::settings_ready_for_batch() {
    const auto failure = exchange_.read_controls(inline_sink_.get());
    if (failure) {
        // The settings on screen are not what a fit would use: start nothing.
        box().show({MessageKind::Warning, kCaption,
                    field_name(failure->control) + QStringLiteral(": ") + failure->message +
                        QStringLiteral("\n\nNo file was analysed."),
                    failure->control});
        return false;
    }
    inline_sink_->clear();
    if (m_methodCombo->findText(m_methodCombo->currentText()) < 0) {  // the list can be typed into
        box().show({MessageKind::Warning, kCaption,
                    QStringLiteral("Method: \"%1\" is not a fitting method; pick Traditional or Baum-Welch.\n\n"
                                   "No file was analysed.")
                        .arg(m_methodCombo->currentText()),
                    m_methodCombo});
        return false;
    }
    return true;
}

void CSorvanGUIDlg::OnBnClickedLoadAnalyze() {
    if (batch_running() || !settings_ready_for_batch()) return;

    dialog_platform::FilePicker& picker = options_.file_picker ? *options_.file_picker : dialog_picker_;
    dialog_platform::OpenFilesRequest request = trace_files_request(QStringLiteral("Load and Analyze Data"));
    request.directory = trace_folder_;
    const QStringList files = picker.pick_open_files(this, request);
    if (files.isEmpty()) return;  // Cancel: nothing changes
    start_batch(files);
}

void CSorvanGUIDlg::start_batch(const QStringList& picked) {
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

    // Our own result files are never fitted as traces (they would give XYpathpath.dat and the like).
    const PickedTraces split = set_aside_results(picked);
    const QString skipped = split.results.isEmpty()
                                ? QString()
                                : QStringLiteral("Skipped %1 result file(s) of traces beside them: %2")
                                      .arg(split.results.size())
                                      .arg(split.results.join(QStringLiteral(", ")));
    const QStringList& files = split.traces;
    if (files.isEmpty()) {
        box().show({MessageKind::Information, kCaption, skipped + QStringLiteral("\n\nNo file was analysed."), nullptr});
        return;
    }

    batch_failures_.clear();
    batch_notes_.clear();
    if (!skipped.isEmpty()) batch_notes_ << skipped;
    batch_failed_ = 0;
    batch_method_ = settings.method;
    batch_traces_ = std::make_shared<std::vector<kinetics::Trace>>();
    set_settings_enabled(false);
    progress_bar_->setRange(0, int(files.size()));
    progress_bar_->setValue(0);
    progress_bar_->show();
    cancel_button_->setEnabled(true);
    cancel_button_->show();
    batch_->start(files, settings);
    update_kinetics_entry();
}

bool CSorvanGUIDlg::batch_running() const { return batch_ && batch_->running(); }

void CSorvanGUIDlg::cancel_batch() {
    if (!batch_running()) return;
    batch_->cancel();
    cancel_button_->setEnabled(false);
    const int in_flight = batch_->fits_in_flight();
    if (in_flight > 0)
        progress_label_->setText(QStringLiteral("Cancelling: finishing %1 trace(s) in progress...").arg(in_flight));
}

void CSorvanGUIDlg::batch_waiting_for(int index, int total) {
    if (batch_->cancelled()) return;  // keep the cancelling notice
    progress_label_->setText(QStringLiteral("Analysing %1 of %2%3: %4")
                                 .arg(index + 1)
                                 .arg(total)
                                 .arg(method_note(batch_method_))
                                 .arg(QFileInfo(batch_->file_at(index)).fileName()));
}

void CSorvanGUIDlg::batch_result(int index, const engine::FitResult& result) {
    progress_bar_->setValue(index + 1);
    if (result.status == engine::FitStatus::Fitted || result.status == engine::FitStatus::WriteFailed)
        batch_traces_->push_back({result.file, result.ratio});  // what the kinetics panel fits
    if (!result.ok()) {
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
    const int row = trace_list_->add(make_trace_record(result, problem));
    if (row == trace_list_->current_row()) show_row(row);  // the row on show was refitted
    else if (following) trace_list_->set_current_row(row);
}

void CSorvanGUIDlg::show_row(int row) {
    if (row < 0 || row >= trace_list_->count()) return;
    const TraceRecord& record = trace_list_->record(row);
    const QString name = QFileInfo(record.file).fileName();
    m_graph->set_time_axis(record.time_axis);
    if (!record.has_model()) {
        // Nothing to plot: an empty graph that says why.
        m_graph->set_title(name + QStringLiteral(": not fitted: ") + record.problem);
        num_points = 0;
        m_graph->plot_trace({});
        m_graph->plot_path({});
        m_graph->set_x_range(0.0, 0.0);
        m_maxProbability = 0.0;
        const QSignalBlocker blocker(max_probability_edit_);
        max_probability_edit_->clear();
        return;
    }
    m_graph->set_title(name);
    plot_trace(record.ratio_values());
    set_x_range(0.0, double(record.num_points));
    autoscale_y();
    plot_path(record.path_values());
    show_max_probability(record.max_probability);
}

void CSorvanGUIDlg::batch_ended() {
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
    progress_label_->setText(outcome);

    OnBnClickedFullscreen();  // the trace on show, whole
    update_kinetics_entry();
    if (kinetics_panel_) kinetics_panel_->set_traces(batch_traces_);

    if (close_after_batch_) {  // the window was closed while the batch ran
        close_after_batch_ = false;
        emit batch_finished();
        close();
        return;
    }
    emit batch_finished();

    if (batch_failures_.isEmpty() && batch_notes_.isEmpty()) return;
    QString text;
    if (!batch_failures_.isEmpty())
        text += QStringLiteral("%1 trace(s) in %2 file(s) could not be analysed:\n\n").arg(batch_failed_).arg(done) +
                batch_failures_.join(QLatin1Char('\n'));
    if (!batch_notes_.isEmpty()) {
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        text += QStringLiteral("Notes:\n\n") + batch_notes_.join(QLatin1Char('\n'));
    }
    box().show({batch_failures_.isEmpty() ? MessageKind::Information : MessageKind::Warning, kCaption, text, nullptr});
}

void CSorvanGUIDlg::set_settings_enabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{load_button_, m_methodCombo, use_guesses_check_,
                                                      m_guessStateCombo, guess_value_edit_, num_states_edit_,
                                                      zoom_from_edit_, zoom_to_edit_, zoom_button_,
                                                      fullscreen_button_})
        w->setEnabled(enabled);
    load_action_->setEnabled(enabled);
    recent_menu_->setEnabled(enabled);
}

void CSorvanGUIDlg::OnKinetics() {
    if (batch_running() || batch_traces_->empty()) return;
    if (!kinetics_panel_) {
        kinetics_panel_ = new KineticsPanel(options_.kinetics, this);
        kinetics_panel_->setWindowFlag(Qt::Window);
        kinetics_panel_->set_traces(batch_traces_);
    }
    kinetics_panel_->show();
    kinetics_panel_->raise();
    kinetics_panel_->activateWindow();
}

void CSorvanGUIDlg::update_kinetics_entry() {
    const bool usable = !batch_running() && !batch_traces_->empty();
    kinetics_button_->setEnabled(usable);
    kinetics_action_->setEnabled(usable);
}

void CSorvanGUIDlg::plot_trace(const std::vector<double>& ratio) {
    num_points = int(ratio.size());
    m_graph->plot_trace(ratio);
}

void CSorvanGUIDlg::set_x_range(double from, double to) { m_graph->set_x_range(from, to); }

void CSorvanGUIDlg::autoscale_y() { m_graph->autoscale_y(); }

void CSorvanGUIDlg::plot_path(const std::vector<double>& path_values) { m_graph->plot_path(path_values); }

void CSorvanGUIDlg::show_max_probability(double value) {
    m_maxProbability = value;
    ShowFields();
}

void CSorvanGUIDlg::closeEvent(QCloseEvent* event) {
    if (batch_running()) {
        // Stop handing out files; close once the fits in flight have finished and been shown.
        close_after_batch_ = true;
        cancel_batch();
        event->ignore();
        return;
    }
    save_settings();
    event->accept();
}

}  // namespace analysis_window
