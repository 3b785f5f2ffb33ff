#include "analysis_window/kinetics_panel.h"

#include "dialog_platform/data_exchange.h"
#include "kinetics/report.h"

#include <QComboBox>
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
#include <cmath>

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
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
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

}  // namespace

KineticsPanel::KineticsPanel(KineticsPanelOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)), modal_sink_(this), run_(options_.analyse, kFigureSize) {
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
void KineticsPanel::remember_frame_time() {
    if (used_frame_time_.isEmpty()) return;
    QSettings().setValue(QString::fromLatin1(kFrameTimeKey), used_frame_time_);
    used_frame_time_.clear();
}

void KineticsPanel::hideEvent(QHideEvent* event) {
    remember_frame_time();
    QDialog::hideEvent(event);
}

void KineticsPanel::build_controls() {
    auto* layout = new QVBoxLayout(this);

    traces_label_ = new QLabel(this);
    traces_label_->setObjectName(QStringLiteral("tracesLabel"));
    layout->addWidget(traces_label_);

    auto* form = new QFormLayout;
    frame_time_edit_ = new QLineEdit(this);
    frame_time_edit_->setObjectName(QStringLiteral("frameTimeEdit"));
    frame_time_edit_->setText(QSettings().value(QString::fromLatin1(kFrameTimeKey)).toString());
    frame_time_edit_->setPlaceholderText(QStringLiteral("exposure of one frame, e.g. 0.1"));
    form->addRow(QStringLiteral("Frame time (s):"), frame_time_edit_);
    states_combo_ = new QComboBox(this);
    states_combo_->setObjectName(QStringLiteral("statesCombo"));
    states_combo_->addItem(QStringLiteral("Choose by BIC (1 to %1)").arg(kBicMaxStates), 0);
    for (int n = 1; n <= kMaxStates; ++n) states_combo_->addItem(QString::number(n), n);
    form->addRow(QStringLiteral("Number of states:"), states_combo_);
    bootstrap_spin_ = new QSpinBox(this);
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
    fit_button_ = new QPushButton(QStringLiteral("Fit"), this);
    fit_button_->setObjectName(QStringLiteral("fitButton"));
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_button_->setObjectName(QStringLiteral("cancelButton"));
    progress_bar_ = new QProgressBar(this);
    progress_bar_->setObjectName(QStringLiteral("progressBar"));
    progress_bar_->setTextVisible(false);
    status_label_ = new QLabel(this);
    status_label_->setObjectName(QStringLiteral("statusLabel"));
    status_label_->setWordWrap(true);
    // Two lines whatever the text, so progress reports never change the layout.
    status_label_->setFixedHeight(2 * status_label_->fontMetrics().lineSpacing() + 4);
    run_row->addWidget(fit_button_);
    run_row->addWidget(cancel_button_);
    run_row->addWidget(progress_bar_);
    layout->addLayout(run_row);
    layout->addWidget(status_label_);

    auto* results = new QHBoxLayout;
    auto* tables = new QVBoxLayout;
    tables->addWidget(new QLabel(QStringLiteral("Rates (95 % intervals from the bootstrap over molecules)"), this));
    rate_table_ = make_table(this, "rateTable",
                             {QStringLiteral("Transition"), QStringLiteral("Rate (s⁻¹)"), QStringLiteral("95 % low"),
                              QStringLiteral("95 % high"), QStringLiteral("Expected jumps")});
    tables->addWidget(rate_table_, 2);
    tables->addWidget(new QLabel(QStringLiteral("Levels"), this));
    level_table_ = make_table(this, "levelTable",
                              {QStringLiteral("State"), QStringLiteral("FRET"), QStringLiteral("95 % low"),
                               QStringLiteral("95 % high")});
    tables->addWidget(level_table_, 2);
    tables->addWidget(new QLabel(QStringLiteral("Number of states"), this));
    state_count_table_ = make_table(this, "stateCountTable",
                                    {QStringLiteral("N"), QStringLiteral("log L"), QStringLiteral("Parameters"),
                                     QStringLiteral("BIC"), QStringLiteral("Converged"), QStringLiteral("Chosen")});
    tables->addWidget(state_count_table_, 2);
    results->addLayout(tables, 1);
    figure_label_ = new QLabel(this);
    figure_label_->setObjectName(QStringLiteral("figureLabel"));
    figure_label_->setFixedSize(kFigureSize);  // a new figure never changes the layout
    figure_label_->setAlignment(Qt::AlignCenter);
    results->addWidget(figure_label_);
    layout->addLayout(results, 1);

    auto* save_row = new QHBoxLayout;
    save_row->addStretch(1);
    save_button_ = new QPushButton(QStringLiteral("Save..."), this);
    save_button_->setObjectName(QStringLiteral("saveButton"));
    save_row->addWidget(save_button_);
    layout->addLayout(save_row);

    connect(fit_button_, &QPushButton::clicked, this, &KineticsPanel::fit);
    connect(cancel_button_, &QPushButton::clicked, this, &KineticsPanel::cancel);
    connect(save_button_, &QPushButton::clicked, this, &KineticsPanel::save);
}

void KineticsPanel::set_traces(std::shared_ptr<const std::vector<kinetics::Trace>> traces) {
    traces_ = traces ? std::move(traces) : std::make_shared<const std::vector<kinetics::Trace>>();
    traces_label_->setText(traces_->empty()
                               ? QStringLiteral("No traces: analyse a batch first.")
                               : QStringLiteral("%1 traces of the last batch.").arg(traces_->size()));
    if (!running()) fit_button_->setEnabled(!traces_->empty());
}

void KineticsPanel::tell(MessageKind kind, const QString& text, QWidget* control) {
    dialog_platform::MessageSink& box = options_.message_box ? *options_.message_box : modal_sink_;
    box.show({kind, kCaption, text, control});
}

void KineticsPanel::fit() {
    if (running() || traces_->empty()) return;
    const auto dt = dialog_platform::DataExchange::parse_double(frame_time_edit_->text());
    if (!dt || !(*dt > 0.0)) {
        tell(MessageKind::Warning,
             QStringLiteral("Frame time: enter the exposure of one frame in seconds, a number above 0 (e.g. 0.1)."),
             frame_time_edit_);
        frame_time_edit_->setFocus();
        return;
    }
    used_frame_time_ = frame_time_edit_->text().trimmed();  // stored when the panel closes

    kinetics::AnalysisOptions options;
    options.fit.dt = *dt;
    options.states = states_combo_->currentData().toInt();
    options.max_states = kBicMaxStates;
    options.bootstrap = bootstrap_spin_->value();
    options.jobs = options_.jobs > 0 ? options_.jobs : std::max(1, QThread::idealThreadCount());

    clear_results();
    set_idle(false);
    progress_bar_->setRange(0, 1);  // empty until the first report (a busy bar would repaint all the time)
    progress_bar_->setValue(0);
    status_label_->setText(QStringLiteral("Fitting %1 traces...").arg(traces_->size()));
    run_.start(traces_, options);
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
    if (outcome.cancelled) {
        status_label_->setText(QStringLiteral("Cancelled: nothing was fitted."));
    } else if (!outcome.analysis) {
        status_label_->setText(QStringLiteral("The fit failed: %1").arg(outcome.error));
        tell(MessageKind::Warning, QStringLiteral("The kinetic model could not be fitted:\n\n%1").arg(outcome.error));
    } else {
        show_analysis(*outcome.analysis, outcome.figure);
        if (!outcome.figure_error.isEmpty())
            status_label_->setText(status_label_->text() +
                                   QStringLiteral(" The figure could not be drawn: %1").arg(outcome.figure_error));
    }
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
                 row.num_states == a.chosen_states ? QStringLiteral("◀") : QString()});

    if (!figure.isNull()) figure_label_->setPixmap(QPixmap::fromImage(figure));

    QString status = QStringLiteral("Fitted %1 state(s) to %2 traces (%3 frames)")
                         .arg(a.chosen_states)
                         .arg(a.trace_ids.size())
                         .arg(a.frames);
    status += a.options.states > 0 ? QStringLiteral(".") : QStringLiteral(", the lowest BIC.");
    if (a.bootstrap.requested > 0)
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
    for (QWidget* w : std::initializer_list<QWidget*>{frame_time_edit_, states_combo_, bootstrap_spin_})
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
