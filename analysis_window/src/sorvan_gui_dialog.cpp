#include "analysis_window/sorvan_gui_dialog.h"

#include "analysis_window/app_icon.h"
#include "dialog_platform/dialog_units.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace analysis_window {

using dialog_platform::DialogUnits;
using dialog_platform::Message;
using dialog_platform::MessageKind;

namespace {

const QString kCaption = QStringLiteral("Sorvan GUI");

QString default_reason(engine::FitStatus status) {
    switch (status) {
    case engine::FitStatus::Fitted: return QString();
    case engine::FitStatus::EmptyTrace: return QStringLiteral("no trace point could be read");
    case engine::FitStatus::NotConverged: return QStringLiteral("the fit did not converge");
    case engine::FitStatus::WriteFailed: return QStringLiteral("a result file could not be written");
    }
    return QString();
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
    : QDialog(parent), options_(std::move(options)), modal_sink_(this) {
    m_icon = sorvan_gui_icon();
    setWindowTitle(kCaption);
    setWindowIcon(m_icon);
    build_controls();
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
}

CSorvanGUIDlg::~CSorvanGUIDlg() {
    // Waits for fits still running; they hold no reference to the window.
    batch_.reset();
}

void CSorvanGUIDlg::build_controls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    const dialog_platform::AboutMenu about =
        dialog_platform::add_about_menu(this, QStringLiteral("&About Sorvan GUI..."), [this] { OnAbout(); });
    about.action->setShortcut(QKeySequence::HelpContents);
    about.action->setObjectName(QStringLiteral("aboutAction"));
    addAction(about.action);
    auto* analysis_menu = new QMenu(QStringLiteral("&Analysis"), about.bar);
    about.bar->insertMenu(about.bar->actions().value(0), analysis_menu);
    kinetics_action_ = analysis_menu->addAction(QStringLiteral("&Kinetics..."), this, &CSorvanGUIDlg::OnKinetics);
    kinetics_action_->setObjectName(QStringLiteral("kineticsAction"));

    auto* body = new QWidget(this);
    layout->addWidget(body);
    const DialogUnits du(font());
    body->setFixedSize(du.size(622, 270));

    auto place = [&](QWidget* w, const char* name, int x, int y, int width, int height) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(du.rect(x, y, width, height));
        return w;
    };
    auto edit = [&](const char* name, int x, int y, int width, int height) {
        auto* e = new QLineEdit(body);
        place(e, name, x, y, width, height);
        return e;
    };

    // In creation (and tab) order.
    m_graph = new TraceGraph(body);
    place(m_graph, "graph", 7, 7, 608, 201);
    load_button_ = new QPushButton(QStringLiteral("Load and Analyze Data"), body);
    place(load_button_, "loadAnalyzeButton", 440, 209, 118, 29);
    kinetics_button_ = new QPushButton(QStringLiteral("Kinetics..."), body);
    place(kinetics_button_, "kineticsButton", 561, 209, 52, 29);
    m_methodCombo = new QComboBox(body);
    m_methodCombo->setEditable(true);
    m_methodCombo->setInsertPolicy(QComboBox::NoInsert);
    place(m_methodCombo, "methodCombo", 11, 235, 113, 14);
    use_guesses_check_ = new QCheckBox(QStringLiteral("Use provided guesses"), body);
    place(use_guesses_check_, "useGuessesCheck", 139, 217, 84, 13);
    auto* guesses_group = new QGroupBox(QStringLiteral("Guesses"), body);
    place(guesses_group, "guessesGroup", 131, 209, 134, 41);
    m_guessStateCombo = new QComboBox(body);
    place(m_guessStateCombo, "guessStateCombo", 137, 234, 31, 14);
    guess_value_edit_ = edit("guessValueEdit", 180, 234, 77, 12);
    num_states_edit_ = edit("numStatesEdit", 92, 216, 34, 12);
    auto* states_label = new QLabel(QStringLiteral("Number of States to Fit:"), body);
    place(states_label, "numStatesLabel", 7, 217, 84, 12);
    max_probability_edit_ = edit("maxProbabilityEdit", 533, 241, 82, 12);
    max_probability_edit_->setEnabled(false);
    zoom_from_edit_ = edit("zoomFromEdit", 280, 226, 36, 13);
    zoom_to_edit_ = edit("zoomToEdit", 372, 226, 36, 13);
    zoom_button_ = new QPushButton(QStringLiteral("Zoom"), body);
    place(zoom_button_, "zoomButton", 320, 223, 49, 11);
    fullscreen_button_ = new QPushButton(QStringLiteral("Fullscreen"), body);
    place(fullscreen_button_, "fullscreenButton", 320, 234, 49, 11);
    auto* probability_label = new QLabel(QStringLiteral("Maximum Probability Found:"), body);
    place(probability_label, "maxProbabilityLabel", 437, 242, 95, 10);
    auto* scaling_group = new QGroupBox(QStringLiteral("Graph Scaling"), body);
    place(scaling_group, "graphScalingGroup", 277, 209, 134, 41);
    // Frames go behind the controls they surround, so they never take their clicks.
    guesses_group->lower();
    scaling_group->lower();

    // Status strip: inline validation messages, batch progress and Cancel.
    message_line_ = new QLabel(body);
    place(message_line_, "messageLine", 7, 254, 265, 12);
    message_line_->setStyleSheet(QStringLiteral("color: #b00000;"));
    progress_label_ = new QLabel(body);
    place(progress_label_, "progressLabel", 277, 254, 215, 12);
    progress_bar_ = new QProgressBar(body);
    place(progress_bar_, "progressBar", 495, 255, 70, 10);
    progress_bar_->setTextVisible(false);
    progress_bar_->hide();
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), body);
    place(cancel_button_, "cancelButton", 570, 253, 45, 14);
    cancel_button_->hide();
    inline_sink_ = std::make_unique<dialog_platform::InlineMessageSink>(message_line_);

    // Enter on a focused button presses it (auto-default); on any other control it acts as OK.
    for (QPushButton* b : {load_button_, kinetics_button_, zoom_button_, fullscreen_button_, cancel_button_})
        b->setAutoDefault(true);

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
    connect(kinetics_button_, &QPushButton::clicked, this, &CSorvanGUIDlg::OnKinetics);
    update_kinetics_entry();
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

QString CSorvanGUIDlg::field_name(const QWidget* control) const {
    if (control == num_states_edit_) return QStringLiteral("Number of States to Fit");
    if (control == guess_value_edit_) return QStringLiteral("Guess of state %1").arg(m_guessStateCombo->currentText());
    if (control == zoom_from_edit_) return QStringLiteral("Graph Scaling, from");
    if (control == zoom_to_edit_) return QStringLiteral("Graph Scaling, to");
    if (control == max_probability_edit_) return QStringLiteral("Maximum Probability Found");
    return QStringLiteral("A setting");
}

bool CSorvanGUIDlg::num_states_usable() const {
    return m_numStates >= engine::kMinStates && m_numStates <= engine::kMaxStates;
}

void CSorvanGUIDlg::OnBnClickedUseGuesses() {
    ReadControls();
    // An N outside 2..10 never reaches the list or the guesses; the message is already shown.
    if (!num_states_usable()) return;
    if (m_useGuesses == 0 || double(m_numStates) == m_lastGuessStates) return;

    m_lastGuessStates = m_numStates;
    {
        const QSignalBlocker blocker(m_guessStateCombo);  // rebuilding is not a user's selection
        m_guessStateCombo->clear();
        for (int i = 0; i < m_numStates; ++i) m_guessStateCombo->insertItem(i, QString::number(i + 1));
        m_guessStateCombo->setCurrentIndex(0);
    }
    for (int i = 0; i < m_numStates; ++i) fret_guesses[std::size_t(i)] = (i + 1.0) / (m_numStates + 1.0);
    ShowFields();
    OnCbnSelchangeGuessState();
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
    ReadControls();
    set_x_range(double(m_zoomFrom), double(m_zoomTo));
    ShowFields();
}

void CSorvanGUIDlg::OnBnClickedFullscreen() {
    ReadControls();
    m_zoomFrom = 0;
    m_zoomTo = num_points;
    set_x_range(0.0, double(num_points));
    ShowFields();
}

dialog_platform::AboutInfo CSorvanGUIDlg::about_info() const {
    return {QStringLiteral("About Sorvan GUI"), QStringLiteral("Sorvan GUI Version 1.0"), m_icon};
}

void CSorvanGUIDlg::OnAbout() { dialog_platform::show_about_box(this, about_info()); }

void CSorvanGUIDlg::OnBnClickedLoadAnalyze() {
    if (batch_running()) return;
    dialog_platform::MessageSink& box = options_.message_box ? *options_.message_box : modal_sink_;

    const auto failure = exchange_.read_controls(inline_sink_.get());
    if (failure) {
        // The settings on screen are not what a fit would use: start nothing.
        box.show({MessageKind::Warning, kCaption,
                  field_name(failure->control) + QStringLiteral(": ") + failure->message +
                      QStringLiteral("\n\nNo file was analysed."),
                  failure->control});
        return;
    }
    inline_sink_->clear();

    engine::FitSettings settings;  // frozen now, used for every file of the batch
    settings.num_states = m_numStates;
    settings.use_guesses = m_useGuesses != 0;
    settings.fret_guesses = fret_guesses;
    settings.trace_objective = false;
    const int method = m_methodCombo->findText(m_methodCombo->currentText());  // the list can be typed into
    if (method < 0) {
        box.show({MessageKind::Warning, kCaption,
                  QStringLiteral("Method: \"%1\" is not a fitting method; pick Traditional or Baum-Welch.\n\n"
                                 "No file was analysed.")
                      .arg(m_methodCombo->currentText()),
                  m_methodCombo});
        return;
    }
    settings.method = method == 1 ? engine::FitMethod::BaumWelch : engine::FitMethod::Traditional;

    dialog_platform::FilePicker& picker = options_.file_picker ? *options_.file_picker : dialog_picker_;
    const QStringList files =
        picker.pick_open_files(this, {QStringLiteral("Load and Analyze Data"), QStringLiteral("DAT Files (*.dat)"), QString()});
    if (files.isEmpty()) return;  // Cancel: nothing changes

    batch_failures_.clear();
    batch_notes_.clear();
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
    // A fitted trace is shown even when a result file could not be written.
    if (result.status == engine::FitStatus::Fitted || result.status == engine::FitStatus::WriteFailed) {
        engine::replay_on(*this, result);
        batch_traces_->push_back({result.file, result.ratio});
    }
    if (!result.ok()) {
        ++batch_failed_;
        batch_failures_ << describe_failure(result);
    } else {
        for (const std::string& m : result.messages) batch_notes_ << QString::fromStdString(m);
    }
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

    OnBnClickedFullscreen();  // the last trace, whole
    update_kinetics_entry();
    if (kinetics_panel_) kinetics_panel_->set_traces(batch_traces_);

    if (close_after_batch_) {  // the window was closed while the batch ran
        const int result = *close_after_batch_;
        close_after_batch_.reset();
        emit batch_finished();
        QDialog::done(result);
        return;
    }
    emit batch_finished();

    if (batch_failures_.isEmpty() && batch_notes_.isEmpty()) return;
    QString text;
    if (!batch_failures_.isEmpty())
        text += QStringLiteral("%1 of %2 files could not be analysed:\n\n").arg(batch_failed_).arg(done) +
                batch_failures_.join(QLatin1Char('\n'));
    if (!batch_notes_.isEmpty()) {
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        text += QStringLiteral("Notes:\n\n") + batch_notes_.join(QLatin1Char('\n'));
    }
    dialog_platform::MessageSink& box = options_.message_box ? *options_.message_box : modal_sink_;
    box.show({batch_failures_.isEmpty() ? MessageKind::Information : MessageKind::Warning, kCaption, text, nullptr});
}

void CSorvanGUIDlg::set_settings_enabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{load_button_, m_methodCombo, use_guesses_check_,
                                                      m_guessStateCombo, guess_value_edit_, num_states_edit_,
                                                      zoom_from_edit_, zoom_to_edit_, zoom_button_,
                                                      fullscreen_button_})
        w->setEnabled(enabled);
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

void CSorvanGUIDlg::done(int result) {
    if (batch_running()) {
        // Stop handing out files; close once the fits in flight have finished and been shown.
        close_after_batch_ = result;
        cancel_batch();
        return;
    }
    QDialog::done(result);
}

void CSorvanGUIDlg::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier)) {
        // Enter acts as OK: close when every control reads back, otherwise show why and stay.
        event->accept();
        if (batch_running()) return;
        if (!ReadControls()) accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace analysis_window
