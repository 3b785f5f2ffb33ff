#include "analysis_window/kinetics_panel.h"

#include "dialog_platform/data_exchange.h"
#include "kinetics/report.h"
#include "trace_io/frame_time_check.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

namespace analysis_window {

using dialog_platform::MessageKind;

namespace {

const QString kCaption = QStringLiteral("Kinetics");
constexpr int kMaxStates = 10;        // as `sorvan kinetics --states`
constexpr int kBicMaxStates = 4;      // N tried when choosing by BIC, as the command's default
constexpr int kDefaultBootstrap = 200;
const QSize kFigureSize(620, 330);    // pixels the figure is fitted into

QString number(double value) {
    return std::isnan(value) ? QStringLiteral("–") : QString::number(value, 'g', 4);
}

QTableWidget* make_table(QWidget* parent, const char* name, const QStringList& headers) {
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Every column as wide as its widest cell or header: numbers are never cut, and a table wider
    // than its room scrolls sideways.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(false);
    table->setTextElideMode(Qt::ElideNone);
    table->setWordWrap(false);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    return table;
}

void add_row(QTableWidget* table, const QStringList& cells) {
    const int row = table->rowCount();
    table->insertRow(row);
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, c, item);
    }
}

bool forbidden(const kinetics::Analysis& a, int i, int j) {
    for (const auto& pair : a.options.fit.forbidden)
        if (pair == std::pair{i, j}) return true;
    return false;
}

kinetics::Interval rate_interval(const kinetics::Analysis& a, int i, int j) {
    const kinetics::BootstrapResult& b = a.bootstrap;
    if (b.completed <= 0 || b.rate_low.rows() <= i || b.rate_low.cols() <= j || b.rate_high.rows() <= i ||
        b.rate_high.cols() <= j)
        return {};
    return {b.rate_low(i, j), b.rate_high(i, j)};
}

QString seconds(double value) { return QString::number(value, 'g', 6) + QStringLiteral(" s"); }

QString trace_name(const kinetics::Trace& t) { return QFileInfo(QString::fromStdString(t.id)).fileName(); }

// Why the analysis took the N it shows when it chose by BIC: the lowest BIC, or the lowest among
// the N without a rate at the bound, naming the N passed over.
QString bic_choice(const kinetics::Analysis& a) {
    const kinetics::StateCountRow* lowest = nullptr;
    for (const kinetics::StateCountRow& row : a.state_counts)
        if (!lowest || row.bic < lowest->bic) lowest = &row;
    if (!lowest || lowest->num_states == a.chosen_states) {
        const bool all_bound = std::all_of(a.state_counts.begin(), a.state_counts.end(),
                                           [](const kinetics::StateCountRow& r) { return r.rate_at_bound; });
        const bool all_passed = std::all_of(a.state_counts.begin(), a.state_counts.end(),
                                            [](const kinetics::StateCountRow& r) { return r.rate_at_bound || !r.converged; });
        return all_bound ? QStringLiteral("the lowest BIC, although every N tried has a rate at the bound (faster "
                                          "than one jump per frame): do not trust these rates")
               : all_passed ? QStringLiteral("the lowest BIC, although no N tried converged with its rates below the "
                                             "bound: do not trust these rates")
                            : QStringLiteral("the lowest BIC");
    }
    double chosen_bic = 0.0;
    for (const kinetics::StateCountRow& row : a.state_counts)
        if (row.num_states == a.chosen_states) chosen_bic = row.bic;
    QStringList at_bound, unconverged;
    for (const kinetics::StateCountRow& row : a.state_counts) {
        if (row.bic >= chosen_bic) continue;
        if (row.rate_at_bound) at_bound << QString::number(row.num_states);
        else if (!row.converged) unconverged << QString::number(row.num_states);
    }
    QStringList reasons;
    if (!at_bound.isEmpty())
        reasons << QStringLiteral("N = %1: a rate sits at the bound (faster than one jump per frame, which the frame "
                                  "model cannot describe)")
                       .arg(at_bound.join(QStringLiteral(", ")));
    if (!unconverged.isEmpty())
        reasons << QStringLiteral("N = %1: the fit did not converge").arg(unconverged.join(QStringLiteral(", ")));
    return QStringLiteral("the lowest BIC among the N that converged without a rate at the bound; a lower BIC was "
                          "passed over for %1")
        .arg(reasons.join(QStringLiteral("; ")));
}

}  // namespace

FrameTimeChoice choose_frame_time(const std::vector<kinetics::Trace>& traces, const KineticsBatch& batch,
                                  std::optional<double> given, bool force) {
    FrameTimeChoice choice;
    // The rule is the command line's too (trace_io); only its wording for the panel's field is ours.
    std::vector<double> steps(traces.size(), 0.0);
    for (std::size_t k = 0; k < traces.size() && k < batch.frame_times.size(); ++k) steps[k] = batch.frame_times[k];
    const trace_io::FrameTimeCheck check = trace_io::check_frame_times(steps, given ? *given : 0.0);
    const int first = check.first_timed;
    const std::size_t untimed = check.untimed;
    if (check.disagreeing >= 0) {
        const std::size_t k = std::size_t(check.disagreeing);
        choice.refusal = QStringLiteral("The traces' own times give different frame times: %1 has frames of %2 and "
                                        "%3 of %4. One kinetic model needs one frame time: fit them in separate "
                                        "batches.")
                             .arg(trace_name(traces[std::size_t(first)]), seconds(steps[std::size_t(first)]),
                                  trace_name(traces[k]), seconds(steps[k]));
        return choice;
    }
    if (first < 0) {
        if (!given || !(*given > 0.0)) {
            choice.refusal = QStringLiteral("Frame time: the traces carry no times of their own; enter the exposure of "
                                            "one frame in seconds, a number above 0 (e.g. 0.1).");
            return choice;
        }
        choice.dt = *given;
        choice.source = QStringLiteral("as entered (the traces carry no times of their own)");
        return choice;
    }
    const double file_dt = batch.frame_times[std::size_t(first)];
    const QString file = trace_name(traces[std::size_t(first)]);
    if (check.given_disagrees) {
        if (!force) {
            choice.refusal = QStringLiteral("Frame time: %1 disagrees with the frame time of the traces' own times, %2 "
                                            "(%3) by more than 1 %. Empty the field to use %2, or tick \"Force\" to "
                                            "fit with %1.")
                                 .arg(seconds(*given), seconds(file_dt), file);
            return choice;
        }
        choice.dt = *given;
        choice.source = QStringLiteral("as entered, forced over the traces' %1").arg(seconds(file_dt));
        choice.warning = QStringLiteral("Fitted with %1 although %2 has frames of %3.").arg(seconds(*given), file, seconds(file_dt));
    } else {
        choice.dt = given && *given > 0.0 ? *given : file_dt;
        choice.source = QStringLiteral("from the traces' times (%1)").arg(file);
    }
    if (untimed > 0)
        choice.warning += (choice.warning.isEmpty() ? QString() : QStringLiteral(" ")) +
                          QStringLiteral("%1 trace(s) carry no times and are taken to have frames of %2 too.")
                              .arg(untimed)
                              .arg(seconds(choice.dt));
    return choice;
}

KineticsPanel::KineticsPanel(KineticsPanelOptions options, QWidget* parent)
    : QDialog(parent),
      options_(std::move(options)),
      modal_sink_(this),
      run_(options_.analyse, kFigureSize, nullptr, options_.bootstrap) {
    setWindowTitle(kCaption);
    build_controls();
    connect(&run_, &KineticsRun::progress, this, &KineticsPanel::show_progress);
    connect(&run_, &KineticsRun::finished, this, &KineticsPanel::run_finished);
    set_traces(std::make_shared<const std::vector<kinetics::Trace>>());
    set_idle(true);
}

KineticsPanel::~KineticsPanel() {
    remember_frame_time();
}  // the run then cancels and waits for its worker

// Storing a setting writes and flushes a file, which can take longer than a user notices: done
// when the panel is hidden or destroyed, never while it fits.
std::unique_ptr<QSettings> KineticsPanel::open_settings() const {
    return options_.open_settings ? options_.open_settings() : std::make_unique<QSettings>();
}

void KineticsPanel::remember_frame_time() {
    if (used_frame_time_.isEmpty()) return;
    open_settings()->setValue(QString::fromLatin1(kFrameTimeKey), used_frame_time_);
    used_frame_time_.clear();
}

void KineticsPanel::hideEvent(QHideEvent* event) {
    remember_frame_time();
    QDialog::hideEvent(event);
}

void KineticsPanel::build_controls() {
    // Everything but the Save row scrolls, so the panel fits a small or scaled screen and Save
    // stays in reach.
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("panelScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* const self = content;  // parent of the scrolled controls

    traces_label_ = new QLabel(self);
    traces_label_->setObjectName(QStringLiteral("tracesLabel"));
    layout->addWidget(traces_label_);

    auto* form = new QFormLayout;
    frame_time_edit_ = new QLineEdit(self);
    frame_time_edit_->setObjectName(QStringLiteral("frameTimeEdit"));
    remembered_frame_time_ = open_settings()->value(QString::fromLatin1(kFrameTimeKey)).toString();
    frame_time_edit_->setText(remembered_frame_time_);
    frame_time_edit_->setPlaceholderText(QStringLiteral("exposure of one frame, e.g. 0.1"));
    force_frame_time_ = new QCheckBox(QStringLiteral("Force"), self);
    force_frame_time_->setObjectName(QStringLiteral("forceFrameTimeCheck"));
    force_frame_time_->setToolTip(QStringLiteral("Fit with the frame time entered even when the traces' own times give another"));
    frame_time_source_ = new QLabel(self);
    frame_time_source_->setObjectName(QStringLiteral("frameTimeSource"));
    frame_time_source_->setWordWrap(true);
    auto* frame_time_row = new QHBoxLayout;
    frame_time_row->addWidget(frame_time_edit_);
    frame_time_row->addWidget(force_frame_time_);
    form->addRow(QStringLiteral("Frame time (s):"), frame_time_row);
    form->addRow(QString(), frame_time_source_);
    states_combo_ = new QComboBox(self);
    states_combo_->setObjectName(QStringLiteral("statesCombo"));
    states_combo_->addItem(QStringLiteral("Choose by BIC (1 to %1)").arg(kBicMaxStates), 0);
    for (int n = 1; n <= kMaxStates; ++n) states_combo_->addItem(QString::number(n), n);
    form->addRow(QStringLiteral("Number of states:"), states_combo_);
    bootstrap_spin_ = new QSpinBox(self);
    bootstrap_spin_->setObjectName(QStringLiteral("bootstrapSpin"));
    bootstrap_spin_->setRange(0, 100000);
    bootstrap_spin_->setValue(kDefaultBootstrap);
    bootstrap_spin_->setToolTip(QStringLiteral("Resamples over molecules for the 95 % intervals; 0: no intervals"));
    form->addRow(QStringLiteral("Bootstrap resamples:"), bootstrap_spin_);
    auto* settings_row = new QHBoxLayout;
    settings_row->addLayout(form);
    settings_row->addStretch(1);
    layout->addLayout(settings_row);

    auto* run_row = new QHBoxLayout;
    fit_button_ = new QPushButton(QStringLiteral("Fit"), self);
    fit_button_->setObjectName(QStringLiteral("fitButton"));
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), self);
    cancel_button_->setObjectName(QStringLiteral("cancelButton"));
    progress_bar_ = new QProgressBar(self);
    progress_bar_->setObjectName(QStringLiteral("progressBar"));
    progress_bar_->setTextVisible(false);
    status_label_ = new QLabel(self);
    status_label_->setObjectName(QStringLiteral("statusLabel"));
    status_label_->setWordWrap(true);
    // Two lines whatever the text, so progress reports never change the layout.
    status_label_->setFixedHeight(2 * status_label_->fontMetrics().lineSpacing() + 4);
    run_row->addWidget(fit_button_);
    run_row->addWidget(cancel_button_);
    run_row->addWidget(progress_bar_);
    layout->addLayout(run_row);
    layout->addWidget(status_label_);

    result_heading_ = new QLabel(self);
    result_heading_->setObjectName(QStringLiteral("resultHeading"));
    result_heading_->setWordWrap(true);
    layout->addWidget(result_heading_);
    // The tables above the figure: the panel then fits a narrow or scaled screen and scrolls down.
    results_ = new QBoxLayout(QBoxLayout::TopToBottom);
    auto* results = results_;
    auto* tables = new QVBoxLayout;
    tables->addWidget(new QLabel(QStringLiteral("Rates (95 % intervals from the bootstrap over molecules)"), self));
    rate_table_ = make_table(self, "rateTable",
                             {QStringLiteral("Transition"), QStringLiteral("Rate (s⁻¹)"), QStringLiteral("95 % low"),
                              QStringLiteral("95 % high"), QStringLiteral("Expected jumps")});
    tables->addWidget(rate_table_, 2);
    tables->addWidget(new QLabel(QStringLiteral("Levels"), self));
    level_table_ = make_table(self, "levelTable",
                              {QStringLiteral("State"), QStringLiteral("FRET"), QStringLiteral("95 % low"),
                               QStringLiteral("95 % high")});
    tables->addWidget(level_table_, 2);
    tables->addWidget(new QLabel(QStringLiteral("Number of states"), self));
    state_count_table_ = make_table(self, "stateCountTable",
                                    {QStringLiteral("N"), QStringLiteral("log L"), QStringLiteral("Parameters"),
                                     QStringLiteral("BIC"), QStringLiteral("Converged"), QStringLiteral("Rate at bound"),
                                     QStringLiteral("Chosen")});
    state_count_table_->horizontalHeaderItem(5)->setToolTip(
        QStringLiteral("A rate sits at the fastest the frame model describes (one jump per frame): such an N is not "
                       "chosen by BIC"));
    tables->addWidget(state_count_table_, 2);
    results->addLayout(tables, 1);
    figure_label_ = new QLabel(self);
    figure_label_->setObjectName(QStringLiteral("figureLabel"));
    figure_label_->setFixedSize(kFigureSize);  // a new figure never changes the layout
    figure_label_->setAlignment(Qt::AlignCenter);
    results->addWidget(figure_label_);
    layout->addLayout(results, 1);
    for (QTableWidget* t : {rate_table_, level_table_, state_count_table_})
        t->setMinimumHeight(t->horizontalHeader()->sizeHint().height() + 4 * t->verticalHeader()->defaultSectionSize() + 4);

    auto* save_row = new QHBoxLayout;
    save_row->addStretch(1);
    save_button_ = new QPushButton(QStringLiteral("Save..."), this);
    save_button_->setObjectName(QStringLiteral("saveButton"));
    save_row->addWidget(save_button_);
    outer->addLayout(save_row);

    connect(fit_button_, &QPushButton::clicked, this, &KineticsPanel::fit);
    connect(cancel_button_, &QPushButton::clicked, this, &KineticsPanel::cancel);
    connect(save_button_, &QPushButton::clicked, this, &KineticsPanel::save);
}

void KineticsPanel::set_traces(std::shared_ptr<const std::vector<kinetics::Trace>> traces, KineticsBatch batch) {
    traces_ = traces ? std::move(traces) : std::make_shared<const std::vector<kinetics::Trace>>();
    batch_ = std::move(batch);
    const QString which = batch_.number > 0 ? QStringLiteral("batch %1").arg(batch_.number) : QStringLiteral("the last batch");
    if (batch_.traces_in_batch > 0)
        traces_label_->setText(QStringLiteral("%1 of %2 traces of %3 kept.").arg(traces_->size()).arg(batch_.traces_in_batch).arg(which));
    else
        traces_label_->setText(traces_->empty() ? QStringLiteral("No traces: analyse a batch first.")
                                                : QStringLiteral("%1 traces of %2.").arg(traces_->size()).arg(which));
    // The traces' own times give the frame time; the field then shows it (a value typed by hand
    // is kept for traces without times).
    const FrameTimeChoice own = choose_frame_time(*traces_, batch_, std::nullopt, false);
    if (own.dt > 0.0) {
        frame_time_edit_->setText(QString::number(own.dt, 'g', 6));
        frame_time_source_->setText(QStringLiteral("From the traces' times: %1.").arg(own.source.mid(own.source.indexOf('(') + 1).chopped(1)) +
                                    (own.warning.isEmpty() ? QString() : QStringLiteral(" ") + own.warning));
    } else if (!own.refusal.isEmpty() && own.refusal.startsWith(QStringLiteral("The traces' own times"))) {
        frame_time_source_->setText(own.refusal);
    } else {
        if (frame_time_edit_->text().isEmpty() || frame_time_source_->text().startsWith(QStringLiteral("From the traces")))
            frame_time_edit_->setText(remembered_frame_time_);
        frame_time_source_->setText(traces_->empty() ? QString()
                                                     : QStringLiteral("The traces carry no times: enter the frame time."));
    }
    if (!running()) fit_button_->setEnabled(!traces_->empty());
    update_result_heading();
}

void KineticsPanel::update_result_heading() {
    if (!analysis_) {
        result_heading_->clear();
        return;
    }
    QString heading = shown_batch_ > 0 ? QStringLiteral("Result of batch %1 (%2 traces).").arg(shown_batch_).arg(analysis_->trace_ids.size())
                                       : QStringLiteral("Result of %1 traces.").arg(analysis_->trace_ids.size());
    if (batch_.number != shown_batch_)
        heading += QStringLiteral(" The traces now loaded are those of batch %1: press Fit for them.").arg(batch_.number);
    result_heading_->setText(heading);
    result_heading_->setStyleSheet(batch_.number != shown_batch_ ? QStringLiteral("color: #b00000;") : QString());
}

void KineticsPanel::tell(MessageKind kind, const QString& text, QWidget* control) {
    dialog_platform::MessageSink& box = options_.message_box ? *options_.message_box : modal_sink_;
    box.show({kind, kCaption, text, control});
}

void KineticsPanel::fit() {
    if (running() || traces_->empty()) return;
    const QString typed = frame_time_edit_->text().trimmed();
    const auto given = dialog_platform::DataExchange::parse_double(typed);
    if (!typed.isEmpty() && (!given || !(*given > 0.0))) {
        tell(MessageKind::Warning,
             QStringLiteral("Frame time: enter the exposure of one frame in seconds, a number above 0 (e.g. 0.1)."),
             frame_time_edit_);
        frame_time_edit_->setFocus();
        return;
    }
    const FrameTimeChoice choice =
        choose_frame_time(*traces_, batch_, typed.isEmpty() ? std::nullopt : given, force_frame_time_->isChecked());
    if (choice.dt <= 0.0) {
        tell(MessageKind::Warning, choice.refusal, frame_time_edit_);
        frame_time_edit_->setFocus();
        return;
    }
    // Only a frame time typed for traces without times of their own is worth remembering.
    if (choice.source.startsWith(QStringLiteral("as entered"))) {
        used_frame_time_ = typed;  // stored when the panel closes
        remembered_frame_time_ = typed;
    }

    kinetics::AnalysisOptions options;
    options.fit.dt = choice.dt;
    options.states = states_combo_->currentData().toInt();
    options.max_states = kBicMaxStates;
    options.bootstrap = bootstrap_spin_->value();
    options.jobs = options_.jobs > 0 ? options_.jobs : std::max(1, QThread::idealThreadCount());

    // The result on show stays until the new one replaces it (or the fit fails or is cancelled).
    set_idle(false);
    running_batch_ = batch_.number;
    frame_time_note_ = QStringLiteral("Frame time %1 %2.").arg(seconds(choice.dt), choice.source) +
                       (choice.warning.isEmpty() ? QString() : QStringLiteral(" ") + choice.warning);
    progress_bar_->setRange(0, 1);  // empty until the first report (a busy bar would repaint all the time)
    progress_bar_->setValue(0);
    status_label_->setText(QStringLiteral("Fitting %1 traces...").arg(traces_->size()) +
                           (analysis_ ? QStringLiteral(" The result below is the earlier one until this fit ends.")
                                      : QString()));
    run_.start(traces_, options, devicePixelRatioF());
}

void KineticsPanel::cancel() {
    if (!running()) return;
    run_.cancel();
    cancel_button_->setEnabled(false);
    status_label_->setText(QStringLiteral("Cancelling..."));
}

void KineticsPanel::show_progress(const QString& stage, int done, int total) {
    if (!cancel_button_->isEnabled()) return;  // keep the cancelling notice
    if (total > 0) {
        progress_bar_->setRange(0, total);
        progress_bar_->setValue(done);
    }
    status_label_->setText(QStringLiteral("%1: %2 of %3").arg(stage).arg(done).arg(total));
}

void KineticsPanel::run_finished() {
    set_idle(true);
    const KineticsOutcome& outcome = run_.outcome();
    const QString earlier = analysis_ ? QStringLiteral(" The result below is still the earlier one.") : QString();
    if (outcome.cancelled) {
        status_label_->setText(QStringLiteral("Cancelled: nothing was fitted.") + earlier);
    } else if (!outcome.analysis) {
        status_label_->setText(QStringLiteral("The fit failed: %1").arg(outcome.error) + earlier);
        tell(MessageKind::Warning, QStringLiteral("The kinetic model could not be fitted:\n\n%1").arg(outcome.error));
    } else {
        clear_results();
        shown_batch_ = running_batch_;
        show_analysis(*outcome.analysis, outcome.figure);
        QString status = status_label_->text();
        if (outcome.intervals_cancelled)
            status = QStringLiteral("Cancelled during the bootstrap: the model is fitted, but the 95 % intervals are "
                                    "missing. ") + status;
        if (!outcome.figure_error.isEmpty()) status += QStringLiteral(" The figure could not be drawn: %1").arg(outcome.figure_error);
        status_label_->setText(status);
    }
    update_result_heading();
    emit fit_finished();
}

void KineticsPanel::show_analysis(const kinetics::Analysis& a, const QImage& figure) {
    analysis_ = a;
    saved_ = false;
    const kinetics::Model& m = a.fit.model;
    const int n = m.num_states();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j || forbidden(a, i, j)) continue;
            const kinetics::Interval interval = rate_interval(a, i, j);
            const auto& expected = a.fit.expected_transitions;
            add_row(rate_table_, {QStringLiteral("%1 → %2").arg(i + 1).arg(j + 1), number(m.rates(i, j)),
                                  number(interval.low), number(interval.high),
                                  number(expected.rows() > i && expected.cols() > j ? expected(i, j) : NAN)});
        }
    const bool intervals = a.bootstrap.completed > 0;
    for (int i = 0; i < n; ++i) {
        const kinetics::Interval interval =
            intervals && int(a.bootstrap.levels.size()) > i ? a.bootstrap.levels[std::size_t(i)] : kinetics::Interval{};
        add_row(level_table_, {QString::number(i + 1), number(m.levels[std::size_t(i)]), number(interval.low),
                               number(interval.high)});
    }
    const kinetics::Interval sigma = intervals ? a.bootstrap.sigma : kinetics::Interval{};
    add_row(level_table_, {QStringLiteral("width σ"), number(m.sigma), number(sigma.low), number(sigma.high)});
    for (const kinetics::StateCountRow& row : a.state_counts)
        add_row(state_count_table_,
                {QString::number(row.num_states), QString::number(row.log_likelihood, 'f', 2),
                 QString::number(row.num_parameters), QString::number(row.bic, 'f', 2),
                 row.converged ? QStringLiteral("yes") : QStringLiteral("no"),
                 row.rate_at_bound ? QStringLiteral("yes") : QString(),
                 row.num_states == a.chosen_states ? QStringLiteral("◀") : QString()});

    if (!figure.isNull()) figure_label_->setPixmap(QPixmap::fromImage(figure));

    QString status = QStringLiteral("Fitted %1 state(s) to %2 traces (%3 frames)")
                         .arg(a.chosen_states)
                         .arg(a.trace_ids.size())
                         .arg(a.frames);
    status += a.options.states > 0 ? QStringLiteral(".") : QStringLiteral(", ") + bic_choice(a) + QStringLiteral(".");
    status += QStringLiteral(" ") + frame_time_note_;
    if (a.bootstrap.requested > 0 && a.bootstrap.completed == 0)
        status += QStringLiteral(" No bootstrap resample finished: the 95 % intervals are missing.");
    else if (a.bootstrap.requested > 0)
        status += QStringLiteral(" %1 of %2 bootstrap resamples used.").arg(a.bootstrap.completed).arg(a.bootstrap.requested);
    if (!a.skipped.empty()) {
        status += QStringLiteral(" %1 trace(s) left out (see the tooltip).").arg(a.skipped.size());
        QStringList lines;
        for (const kinetics::SkippedTrace& s : a.skipped)
            lines << QString::fromStdString(s.id) + QStringLiteral(": ") + QString::fromStdString(s.reason);
        status_label_->setToolTip(lines.join(QLatin1Char('\n')));
    }
    if (!a.fit.converged) {
        status += QStringLiteral(" The fit did not converge (%1): do not trust these rates.")
                      .arg(QString::fromStdString(a.fit.message));
        status_label_->setStyleSheet(QStringLiteral("color: #b00000;"));
    }
    status_label_->setText(status);
    save_button_->setEnabled(true);
}

void KineticsPanel::clear_results() {
    analysis_.reset();
    for (QTableWidget* t : {rate_table_, level_table_, state_count_table_}) t->setRowCount(0);
    figure_label_->clear();
    status_label_->setToolTip(QString());
    status_label_->setStyleSheet(QString());
}

void KineticsPanel::save() {
    if (!analysis_ || running()) return;
    QString start = QDir::homePath();
    if (!analysis_->trace_ids.empty())
        start = QFileInfo(QString::fromStdString(analysis_->trace_ids.front())).absolutePath();
    const QString folder = options_.choose_folder
                               ? options_.choose_folder(this, start)
                               : QFileDialog::getExistingDirectory(this, QStringLiteral("Save the kinetics reports into"),
                                                                   start);
    if (folder.isEmpty()) return;
    std::string error;
    if (!kinetics::write_reports(*analysis_, folder.toStdString(), std::string("sorvan-gui ") + SORVAN_VERSION, error)) {
        tell(MessageKind::Warning, QStringLiteral("The reports were not saved:\n\n%1").arg(QString::fromStdString(error)));
        return;
    }
    saved_ = true;
    status_label_->setText(
        QStringLiteral("Wrote kinetics.txt, kinetics.json and kinetics.png to %1.").arg(QDir::toNativeSeparators(folder)));
}

void KineticsPanel::set_idle(bool idle) {
    fit_button_->setEnabled(idle && !traces_->empty());
    for (QWidget* w : std::initializer_list<QWidget*>{frame_time_edit_, force_frame_time_, states_combo_, bootstrap_spin_})
        w->setEnabled(idle);
    save_button_->setEnabled(idle && analysis_.has_value());
    cancel_button_->setEnabled(!idle);
    // Shown all the time (only enabled or reset), so starting and ending a fit never changes the layout.
    if (idle) {
        progress_bar_->setRange(0, 1);
        progress_bar_->reset();
    }
}

}  // namespace analysis_window
