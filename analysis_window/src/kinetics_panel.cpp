/*
 * Lets the user fit a kinetic model to the loaded traces, then shows and saves the result. Traces
 * enter through set_traces or set_held, and show_source derives the frame time from them. fit
 * checks the inputs, copies what the result will need into the running_ members and starts run_,
 * whose signals bring progress, the model ahead of its intervals, and the end. show_analysis fills
 * the tables, figure and status for the last two. The result on show, analysis_, can be older than
 * the traces loaded, so its batch, rows and wording are kept apart from theirs.
 */
#include "analysis_window/kinetics_panel.h"

#include "analysis_window/selection_file.h"

#include "dialog_platform/data_exchange.h"
#include "kinetics/profile_bounds.h"
#include "kinetics/report.h"
#include "curation/trace_selection.h"
#include "kinetics/scheme_search.h"
#include "prepare/emission_choice.h"
#include "prepare/prepared_traces.h"
#include "prepare/run_folder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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
constexpr int kMaxLevels = 4;
// The figure is 1500 pixels wide, 640 high, 1200 with the row of dwells per level: shown at 0.6,
// its lettering stays legible, and the box holds either height.
const QSize kFigureSize(900, 720);
const QSize kFigureShown(900, 384);  // the label before the first figure

// The interval choice as remembered and as the command names it.
QString choice_name(kinetics::IntervalChoice choice) {
    // Auto leaves the switch and shares the final return. These names are stored in the settings
    // and matched again in build_controls, so renaming one makes a remembered choice fall back to
    // Auto.
    switch (choice) {
        case kinetics::IntervalChoice::Sandwich: return QStringLiteral("sandwich");
        case kinetics::IntervalChoice::Bootstrap: return QStringLiteral("bootstrap");
        case kinetics::IntervalChoice::Auto: break;
    }
    return QStringLiteral("auto");
}

// The emission choice as remembered and as the command names it, with its entry's text.
const std::pair<const char*, const char*> kEmissions[] = {
    {"auto", "Auto (photon counts for whole numbers below 50 photons a frame)"},
    {"counts", "Photon counts (binomial per frame)"},
    {"gaussian", "Gaussian on the FRET value"},
};

// The library's words for a choice, without the command's option names.
QString window_words(const std::string& text) {
    // The phrases are matched literally. If the library words its reasons differently, the text
    // passes through unchanged and the command's option names show in the panel.
    QString words = QString::fromStdString(text);
    words.replace(QStringLiteral("given (--emission counts)"), QStringLiteral("as chosen (Photon counts)"));
    words.replace(QStringLiteral("given (--emission gaussian)"), QStringLiteral("as chosen (Gaussian)"));
    words.replace(QStringLiteral("--emission counts: "), QString());
    return words;
}

// Names and folders may be longer than the panel is wide: a break may fall after each / and _, so
// a word-wrapped label wraps them instead of widening the panel (the text reads the same).
QString wrappable(QString text) {
    static const QString kBreak(QChar(0x200B));  // zero-width space
    // Goes from the end to the start, so an inserted break does not shift the positions still to
    // be visited.
    for (qsizetype i = text.size(); i-- > 0;)
        if (text[i] == QLatin1Char('/') || text[i] == QLatin1Char('_')) text.insert(i + 1, kBreak);
    return text;
}

QString number(double value) {
    // NaN marks a value that is missing, such as an interval bound, and shows as a dash. Other
    // values get four significant digits: 0.0123456 reads 0.01235.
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
    // A stretched last column would be wider than its contents whenever the table has room to
    // spare.
    table->horizontalHeader()->setStretchLastSection(false);
    table->setTextElideMode(Qt::ElideNone);
    table->setWordWrap(false);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    return table;
}

// Appends below the rows already there, so a table must be emptied before a new result is written.
// The first cell names the row and keeps the default alignment; the others are right-aligned as
// numbers. The table takes ownership of the items.
void add_row(QTableWidget* table, const QStringList& cells) {
    const int row = table->rowCount();
    table->insertRow(row);
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, c, item);
    }
}

// Pairs have a direction: forbidding 0 to 1 says nothing about 1 to 0. Indexes count from 0 here,
// while the tables number states from 1.
bool forbidden(const kinetics::Analysis& a, int i, int j) {
    for (const auto& pair : a.options.fit.forbidden)
        if (pair == std::pair{i, j}) return true;
    return false;
}

// The intervals of the method that gave them (NaN bounds where there are none), as the reports
// take them.
kinetics::Interval rate_interval(const kinetics::Analysis& a, int i, int j) {
    if (!a.fit.converged) return {};  // an interval around a value not fitted says nothing, as in the reports
    auto from = [&](const Eigen::MatrixXd& low, const Eigen::MatrixXd& high) -> kinetics::Interval {
        // Matrices that do not reach state i or j, empty ones included, give an interval without
        // bounds instead of a read outside them.
        if (low.rows() <= i || low.cols() <= j || high.rows() <= i || high.cols() <= j) return {};
        return {low(i, j), high(i, j)};
    };
    // A method can be chosen and still have produced nothing, so the sandwich must be computed and
    // the bootstrap must have at least one finished resample before its bounds are read.
    switch (a.interval_method) {
        case kinetics::IntervalMethod::Sandwich:
            return a.sandwich.computed ? from(a.sandwich.rate_low, a.sandwich.rate_high) : kinetics::Interval{};
        case kinetics::IntervalMethod::Bootstrap:
            return a.bootstrap.completed > 0 ? from(a.bootstrap.rate_low, a.bootstrap.rate_high) : kinetics::Interval{};
        case kinetics::IntervalMethod::None: break;
    }
    return {};
}

// Does rate i -> j show an interval from the profile likelihood?
bool profiled_interval(const kinetics::Analysis& a, int i, int j) {
    // The finite upper bound is tested first, so a rate without an interval is not labelled as
    // profiled even where the library would profile it.
    return std::isfinite(rate_interval(a, i, j).high) && kinetics::profiled_rate(a.fit, a.options.fit, i, j);
}

// Follows the order of rate_interval: convergence, then whether the method gave something, then
// whether it reaches state i. Failing one of these returns an interval without bounds, which
// number shows as dashes.
kinetics::Interval level_interval(const kinetics::Analysis& a, int i) {
    if (!a.fit.converged) return {};
    auto from = [&](const std::vector<kinetics::Interval>& levels) {
        return int(levels.size()) > i ? levels[std::size_t(i)] : kinetics::Interval{};
    };
    switch (a.interval_method) {
        case kinetics::IntervalMethod::Sandwich: return a.sandwich.computed ? from(a.sandwich.levels) : kinetics::Interval{};
        case kinetics::IntervalMethod::Bootstrap: return a.bootstrap.completed > 0 ? from(a.bootstrap.levels) : kinetics::Interval{};
        case kinetics::IntervalMethod::None: break;
    }
    return {};
}

kinetics::Interval sigma_interval(const kinetics::Analysis& a) {
    if (!a.fit.converged) return {};
    switch (a.interval_method) {
        case kinetics::IntervalMethod::Sandwich: return a.sandwich.computed ? a.sandwich.sigma : kinetics::Interval{};
        case kinetics::IntervalMethod::Bootstrap: return a.bootstrap.completed > 0 ? a.bootstrap.sigma : kinetics::Interval{};
        case kinetics::IntervalMethod::None: break;
    }
    return {};
}

// Whatever is not Sandwich is worded as the bootstrap, None included, so callers rule None out
// first.
QString method_words(kinetics::IntervalMethod method) {
    return method == kinetics::IntervalMethod::Sandwich ? QStringLiteral("the sandwich covariance over molecules")
                                                        : QStringLiteral("the bootstrap over molecules");
}

// "1,1,2": the level of each state, numbered from 1, as the reports write it.
QString level_map_text(const std::vector<int>& level_of, int states) {
    // A state beyond the end of level_of counts as having a level of its own: an empty map with
    // three states reads 1,2,3, while {0, 0, 1} reads 1,1,2.
    QStringList levels;
    for (int i = 0; i < states; ++i)
        levels << QString::number((std::size_t(i) < level_of.size() ? level_of[std::size_t(i)] : i) + 1);
    return levels.join(QLatin1Char(','));
}

// "1-2, 2-3": the pairs of states a scheme lets jump both ways.
QString connections_text(const std::vector<std::pair<int, int>>& connections) {
    QStringList pairs;
    for (const auto& [i, j] : connections) pairs << QStringLiteral("%1-%2").arg(i + 1).arg(j + 1);
    return pairs.isEmpty() ? QStringLiteral("none") : pairs.join(QStringLiteral(", "));
}

// Is this ranked scheme the one whose model is on show? (The lowest BIC is passed over when its
// rates sit at the bound, as for a number of states.)
bool chosen_scheme(const kinetics::Analysis& a, const kinetics::SchemeRow& row) {
    // Both the level map and the forbidden pairs must match, since schemes can share one and
    // differ in the other. The pairs are compared as stored, so their order counts too:
    // forbidden_pairs has to list them as the fit options do.
    return row.level_of == a.options.fit.level_of &&
           kinetics::forbidden_pairs({row.level_of, row.connections}) == a.options.fit.forbidden;
}

// Up to six significant digits, with an exponent for very small values: 0.1 reads "0.1 s" and
// 0.00005 reads "5e-05 s".
QString seconds(double value) { return QString::number(value, 'g', 6) + QStringLiteral(" s"); }


// Why the analysis took the N it shows when it chose by BIC: the lowest BIC, or the lowest among
// the N that can be chosen, naming the N passed over and why.
QString bic_choice(const kinetics::Analysis& a) {
    // The BIC of the N on show is the yardstick: a row is named only if its BIC is lower and it
    // carries a reason. With BICs of 1200, 1100 and 1090 for N = 1 to 3 and N = 2 chosen, N = 3 is
    // named with its reason.
    double chosen_bic = 0.0;
    for (const kinetics::StateCountRow& row : a.state_counts)
        if (row.num_states == a.chosen_states) chosen_bic = row.bic;
    QStringList reasons;
    for (const kinetics::StateCountRow& row : a.state_counts)
        if (row.bic < chosen_bic && !row.passed_over.empty())
            reasons << QStringLiteral("N = %1: %2").arg(row.num_states).arg(QString::fromStdString(row.passed_over));
    // The test for an empty list is needed because all_of is true for an empty range. When this
    // holds, the warning returned below replaces the reasons gathered above.
    const bool all_bound = !a.state_counts.empty() &&
                           std::all_of(a.state_counts.begin(), a.state_counts.end(),
                                       [](const kinetics::StateCountRow& r) { return r.rate_at_bound; });
    if (all_bound)
        return QStringLiteral("the lowest BIC, although every N tried has a rate at the bound (faster than one jump "
                              "per frame): do not trust these rates");
    QString text = reasons.isEmpty()
                       ? QStringLiteral("the lowest BIC")
                       : QStringLiteral("the lowest BIC among the N whose levels the data tell apart; a lower BIC was "
                                        "passed over for %1")
                             .arg(reasons.join(QStringLiteral("; ")));
    // The largest N tried may not be the largest the data hold.
    if (a.state_counts.size() > 1 && a.chosen_states == a.state_counts.back().num_states &&
        a.chosen_states < kMaxStates)
        text += QStringLiteral("; %1 is the largest N tried: fit %2 states to see whether more fit better")
                    .arg(a.chosen_states)
                    .arg(a.chosen_states + 1);
    return text;
}

}  // namespace

// The widgets must exist before set_traces and set_idle, which write to them through show_source
// and directly. Passing an empty list puts the "No traces" text in place, and set_idle then gives
// the buttons their resting state.
KineticsPanel::KineticsPanel(KineticsPanelOptions options, QWidget* parent)
    : QDialog(parent),
      options_(std::move(options)),
      modal_sink_(this),
      run_(options_.analyse, kFigureSize, nullptr, options_.bootstrap, options_.sandwich) {
    setWindowTitle(kCaption);
    build_controls();
    connect(&run_, &KineticsRun::progress, this, &KineticsPanel::show_progress);
    connect(&run_, &KineticsRun::model_fitted, this, &KineticsPanel::run_fitted_model);
    connect(&run_, &KineticsRun::finished, this, &KineticsPanel::run_finished);
    set_traces(std::make_shared<const std::vector<kinetics::Trace>>());
    set_idle(true);
}

KineticsPanel::~KineticsPanel() {
    remember_settings();
}  // the run then cancels and waits for its worker

// Storing a setting writes and flushes a file, which can take longer than a user notices: done
// when the panel is hidden or destroyed, never while it fits.
std::unique_ptr<QSettings> KineticsPanel::open_settings() const {
    return options_.open_settings ? options_.open_settings() : std::make_unique<QSettings>();
}

// The used_ members hold what the last fit was started with; an empty string or -1 means there is
// nothing to store. fit sets levels and intervals together, so used_levels_ stands for both. All
// are cleared after storing, so hiding the panel and then destroying it writes the values once.
void KineticsPanel::remember_settings() {
    if (used_frame_time_.isEmpty() && used_levels_ < 0 && used_emission_.isEmpty()) return;
    const std::unique_ptr<QSettings> settings = open_settings();
    if (!used_frame_time_.isEmpty()) settings->setValue(QString::fromLatin1(kFrameTimeKey), used_frame_time_);
    if (used_levels_ >= 0) {
        settings->setValue(QString::fromLatin1(kLevelsKey), used_levels_);
        settings->setValue(QString::fromLatin1(kIntervalsKey), used_intervals_);
    }
    if (!used_emission_.isEmpty()) settings->setValue(QString::fromLatin1(kEmissionKey), used_emission_);
    used_frame_time_.clear();
    used_emission_.clear();
    used_levels_ = -1;
}

void KineticsPanel::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    fit_figure();
}

// On a small or scaled screen the figure shrinks to the panel's width, so the panel never scrolls
// sideways; it scrolls down only.
void KineticsPanel::fit_figure() {
    // The room left when the panel scrolls down: the vertical bar takes its share.
    const int room = std::max(200, scroll_->width() - scroll_->verticalScrollBar()->sizeHint().width() - 12);
    // Until there is a figure, the label keeps the placeholder's height and takes its width or the
    // room, whichever is less.
    if (figure_image_.isNull()) {
        figure_label_->setFixedSize(std::min(room, kFigureShown.width()), kFigureShown.height());
        return;
    }
    // Works in device-independent pixels, and the cap at 1 keeps a figure from being enlarged. A
    // figure of 900 by 384 in a room of 600 gets a scale of 2/3 and is shown at 600 by 256.
    const QSizeF own = figure_image_.deviceIndependentSize();
    const double scale = std::min(1.0, room / own.width());
    const QSize shown = (own * scale).toSize();
    figure_label_->setFixedSize(shown);
    if (scale >= 1.0) {
        figure_label_->setPixmap(QPixmap::fromImage(figure_image_));
        return;
    }
    // Resampled in physical pixels and then marked with the ratio: 600 by 256 at ratio 2 becomes
    // 1200 by 512 real pixels, which keeps the lettering sharp. Starting from figure_image_, not
    // from the pixmap on show, means repeated resizing loses no detail.
    QPixmap pixmap = QPixmap::fromImage(figure_image_.scaled(shown * figure_image_.devicePixelRatio(), Qt::KeepAspectRatio,
                                                             Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(figure_image_.devicePixelRatio());
    figure_label_->setPixmap(pixmap);
}

bool KineticsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
        // Returning true keeps the wheel from the control, while the ignored event lets Qt offer
        // it to the parent widgets.
        event->ignore();  // passed on to the scroll area
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void KineticsPanel::hideEvent(QHideEvent* event) {
    remember_settings();
    QDialog::hideEvent(event);
}

void KineticsPanel::build_controls() {
    // Everything but the Save row scrolls, so the panel fits a small or scaled screen and Save
    // stays in reach.
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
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
    traces_label_->setWordWrap(true);
    scope_combo_ = new QComboBox(self);
    scope_combo_->setObjectName(QStringLiteral("scopeCombo"));
    // Both index and data matter for these two entries: show_source rewrites their texts by index,
    // while source and fit tell them apart by the data, 0 for the batch and 1 for the window.
    scope_combo_->addItem(QStringLiteral("The last batch"), 0);
    scope_combo_->addItem(QStringLiteral("Every trace in the window"), 1);
    scope_combo_->setToolTip(QStringLiteral("Fit the traces of the last batch, or every trace the window holds "
                                            "(each as its selection keeps it)"));
    // Connected after the entries are added, because the first entry changes the current index and
    // show_source would then use widgets that are not built yet.
    connect(scope_combo_, &QComboBox::currentIndexChanged, this, [this] { show_source(); });
    auto* scope_row = new QHBoxLayout;
    scope_row->addWidget(new QLabel(QStringLiteral("Traces:"), self));
    scope_row->addWidget(scope_combo_);
    scope_row->addWidget(traces_label_, 1);
    layout->addLayout(scope_row);

    auto* form = new QFormLayout;
    frame_time_edit_ = new QLineEdit(self);
    frame_time_edit_->setObjectName(QStringLiteral("frameTimeEdit"));
    const std::unique_ptr<QSettings> settings = open_settings();
    // Held apart from the field, which show_source overwrites with the traces' own frame time.
    // When traces without times are loaded later, the typed value can be put back from here.
    remembered_frame_time_ = settings->value(QString::fromLatin1(kFrameTimeKey)).toString();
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
    emission_combo_ = new QComboBox(self);
    emission_combo_->setObjectName(QStringLiteral("emissionCombo"));
    for (const auto& [name, text] : kEmissions) emission_combo_->addItem(QString::fromLatin1(text), QString::fromLatin1(name));
    emission_combo_->setToolTip(QStringLiteral("What a frame shows: photon counts (acceptor photons of each frame's "
                                               "total are binomial) or a Gaussian on the FRET value; Auto chooses as "
                                               "`sorvan kinetics` does"));
    // findData gives -1 for a name it does not know, and max turns that into entry 0, which is
    // Auto.
    emission_combo_->setCurrentIndex(
        std::max(0, emission_combo_->findData(settings->value(QString::fromLatin1(kEmissionKey), QStringLiteral("auto")))));
    form->addRow(QStringLiteral("Frame model:"), emission_combo_);
    emission_source_ = new QLabel(self);
    emission_source_->setObjectName(QStringLiteral("emissionSource"));
    emission_source_->setWordWrap(true);
    form->addRow(QString(), emission_source_);
    states_combo_ = new QComboBox(self);
    states_combo_->setObjectName(QStringLiteral("statesCombo"));
    // The data is the number fit hands over as options.states. 0 stands for the choice by BIC, and
    // the other entries carry their own N.
    states_combo_->addItem(QStringLiteral("Choose by BIC (1 to %1)").arg(kBicMaxStates), 0);
    for (int n = 1; n <= kMaxStates; ++n) states_combo_->addItem(QString::number(n), n);
    form->addRow(QStringLiteral("Number of states:"), states_combo_);
    levels_combo_ = new QComboBox(self);
    levels_combo_->setObjectName(QStringLiteral("levelsCombo"));
    levels_combo_->addItem(QStringLiteral("None (a level per state)"), 0);
    for (int l = 1; l <= kMaxLevels; ++l) levels_combo_->addItem(QString::number(l), l);
    levels_combo_->setToolTip(
        QStringLiteral("Search the kinetic schemes of the states on this many FRET levels: which states share a level "
                       "and which pairs may jump, ranked by BIC"));
    // A stored count with no entry falls back to entry 0, which means no search over schemes.
    levels_combo_->setCurrentIndex(std::max(0, levels_combo_->findData(settings->value(QString::fromLatin1(kLevelsKey), 0).toInt())));
    form->addRow(QStringLiteral("FRET levels:"), levels_combo_);
    intervals_combo_ = new QComboBox(self);
    intervals_combo_->setObjectName(QStringLiteral("intervalsCombo"));
    // The entry shows the library's limit as a power of ten, taken from the constant so that the
    // text follows it: a limit of 1000000 would read 1e6.
    intervals_combo_->addItem(QStringLiteral("Auto (bootstrap while resamples × frames ≤ 1e%1, else sandwich)")
                                  .arg(std::lround(std::log10(kinetics::kCheapBootstrap))),
                              int(kinetics::IntervalChoice::Auto));
    intervals_combo_->addItem(QStringLiteral("Sandwich covariance (one pass over the data)"),
                              int(kinetics::IntervalChoice::Sandwich));
    intervals_combo_->addItem(QStringLiteral("Bootstrap over molecules"), int(kinetics::IntervalChoice::Bootstrap));
    // Choices are remembered by name, not by index or enum value, so reordering the list keeps
    // them valid. An empty or unknown name matches no entry and leaves the first, Auto, selected.
    const QString remembered_choice = settings->value(QString::fromLatin1(kIntervalsKey)).toString();
    for (int k = 0; k < intervals_combo_->count(); ++k)
        if (choice_name(kinetics::IntervalChoice(intervals_combo_->itemData(k).toInt())) == remembered_choice)
            intervals_combo_->setCurrentIndex(k);
    form->addRow(QStringLiteral("95 % intervals:"), intervals_combo_);
    bootstrap_spin_ = new QSpinBox(self);
    bootstrap_spin_->setObjectName(QStringLiteral("bootstrapSpin"));
    bootstrap_spin_->setRange(0, 100000);
    bootstrap_spin_->setValue(kDefaultBootstrap);
    bootstrap_spin_->setToolTip(
        QStringLiteral("Resamples over molecules for the bootstrap intervals; 0: no intervals unless the sandwich is "
                       "chosen"));
    form->addRow(QStringLiteral("Bootstrap resamples:"), bootstrap_spin_);
    // The count matters to the bootstrap alone (and to Auto, which may take it).
    connect(intervals_combo_, &QComboBox::currentIndexChanged, this, [this] {
        // set_idle applies the same rule and runs at the end of the constructor, so a remembered
        // Sandwich choice starts with this field disabled although the signal was connected after
        // the choice was restored.
        bootstrap_spin_->setEnabled(!running() &&
                                    intervals_combo_->currentData().toInt() != int(kinetics::IntervalChoice::Sandwich));
    });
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
    // Two lines at least, so progress reports do not move the layout; a long summary is never cut.
    status_label_->setMinimumHeight(2 * status_label_->fontMetrics().lineSpacing() + 4);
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
    rate_heading_ = new QLabel(QStringLiteral("Rates"), self);
    rate_heading_->setObjectName(QStringLiteral("rateHeading"));
    rate_heading_->setWordWrap(true);
    tables->addWidget(rate_heading_);
    // show_analysis fills these columns by position and puts tooltips on columns 2 and 3, so the
    // headers and the add_row calls have to change together.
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
    // Header indexes count from 0, so 5 is "Rate at bound", and a column inserted before it would
    // shift this tooltip.
    state_count_table_->horizontalHeaderItem(5)->setToolTip(
        QStringLiteral("A rate sits at the fastest the frame model describes (one jump per frame): such an N is not "
                       "chosen by BIC"));
    tables->addWidget(state_count_table_, 2);
    scheme_heading_ = new QLabel(self);
    scheme_heading_->setObjectName(QStringLiteral("schemeHeading"));
    scheme_heading_->setWordWrap(true);
    tables->addWidget(scheme_heading_);
    scheme_table_ = make_table(self, "schemeTable",
                               {QStringLiteral("Rank"), QStringLiteral("N"), QStringLiteral("Level of each state"),
                                QStringLiteral("Connections"), QStringLiteral("log L"), QStringLiteral("Parameters"),
                                QStringLiteral("BIC"), QStringLiteral("ΔBIC"), QStringLiteral("Converged"),
                                QStringLiteral("Chosen"), QStringLiteral("Equivalent")});
    scheme_table_->horizontalHeaderItem(3)->setToolTip(QStringLiteral("The pairs of states that may jump, both ways"));
    scheme_table_->horizontalHeaderItem(10)->setToolTip(
        QStringLiteral("Its log-likelihood equals that of a better-ranked scheme with as many parameters: the data "
                       "cannot tell the two apart"));
    tables->addWidget(scheme_table_, 2);
    scheme_heading_->hide();
    scheme_table_->hide();
    results->addLayout(tables, 1);
    figure_label_ = new QLabel(self);
    figure_label_->setObjectName(QStringLiteral("figureLabel"));
    figure_label_->setFixedSize(kFigureShown);  // a new figure changes the layout only when it grows a row
    figure_label_->setAlignment(Qt::AlignCenter);
    results->addWidget(figure_label_);
    layout->addLayout(results, 1);
    // Leaves room for the header and four rows, so the layout does not squash a table to nothing;
    // longer tables scroll inside themselves.
    for (QTableWidget* t : {rate_table_, level_table_, state_count_table_, scheme_table_})
        t->setMinimumHeight(t->horizontalHeader()->sizeHint().height() + 4 * t->verticalHeader()->defaultSectionSize() + 4);

    auto* save_row = new QHBoxLayout;
    save_row->addStretch(1);
    save_button_ = new QPushButton(QStringLiteral("Save..."), this);
    save_button_->setObjectName(QStringLiteral("saveButton"));
    save_row->addWidget(save_button_);
    outer->addLayout(save_row);

    // The wheel scrolls the panel; it changes a setting only in the control being edited, so a
    // scroll that passes over a list never changes it unseen.
    for (QWidget* control : content->findChildren<QWidget*>())
        if (qobject_cast<QComboBox*>(control) || qobject_cast<QAbstractSpinBox*>(control)) {
            // These controls by default also take focus from the wheel itself. StrongFocus leaves
            // that out; otherwise the wheel would first give the control focus and the event
            // filter would then let it through.
            control->setFocusPolicy(Qt::StrongFocus);
            control->installEventFilter(this);
        }

    connect(fit_button_, &QPushButton::clicked, this, &KineticsPanel::fit);
    connect(cancel_button_, &QPushButton::clicked, this, &KineticsPanel::cancel);
    connect(save_button_, &QPushButton::clicked, this, &KineticsPanel::save);
}

// Wraps bare traces as held ones, so that both ways of loading feed the same code. Frame times and
// notes are matched to traces by index and may be shorter lists: a trace beyond their end gets a
// frame time of 0 and an empty note, and a time of 0 marks it as carrying no times of its own.
void KineticsPanel::set_traces(std::shared_ptr<const std::vector<kinetics::Trace>> traces, KineticsBatch batch) {
    HeldTraces held;
    if (traces)
        for (std::size_t k = 0; k < traces->size(); ++k) {
            auto h = std::make_shared<HeldTrace>();
            h->trace = (*traces)[k];
            const double dt = k < batch.frame_times.size() ? batch.frame_times[k] : 0.0;
            h->frame_time = {h->trace.id, dt, dt > 0.0,
                             k < batch.time_notes.size() ? batch.time_notes[k].toStdString() : std::string(), 0.0};
            h->file = trace_file_of(QString::fromStdString(h->trace.id)).toStdString();
            curation::SelectionRow row;  // given as they are to be fitted: every frame, its unobserved ones as blinks
            row.id = h->trace.id;
            // last is inclusive: 200 frames give 199, and a trace without frames gives -1.
            row.last = int(h->trace.fret.size()) - 1;
            const std::vector<unsigned char>& unobserved = h->trace.unobserved;
            // Neighbouring unobserved frames are joined into one blink, with both ends inclusive:
            // the flags 0 1 1 0 1 give the blinks 1 to 2 and 4 to 4.
            for (int f = 0; f < int(unobserved.size()); ++f) {
                if (!unobserved[std::size_t(f)]) continue;
                if (!row.blinks.empty() && row.blinks.back().last == f - 1) row.blinks.back().last = f;
                else row.blinks.push_back({f, f});
            }
            held.rows.push_back(row);
            held.traces.push_back(std::move(h));
        }
    // Read out here because batch is moved from on the next line.
    const int number = batch.number;
    batch_ = std::move(batch);
    // Traces given this way are all the panel knows of, so both scopes show them. The copy
    // duplicates the rows but shares the traces through their pointers.
    HeldTraces every = held;
    set_held(number, std::move(held), std::move(every));
    // set_held clears the selection and the trace count, so they are set after it, and show_source
    // runs a second time to bring the count into the label.
    given_selection_ = batch_.selection;
    traces_in_batch_ = batch_.traces_in_batch;
    show_source();
}

// Replaces the traces of both scopes. The selection and the trace count describe a batch given
// through set_traces, so they are cleared here and do not get attached to other traces. A fit
// under way goes on undisturbed, since fit gave it its own copies.
void KineticsPanel::set_held(int batch, HeldTraces last_batch, HeldTraces every) {
    batch_.number = batch;
    given_selection_.reset();
    traces_in_batch_ = 0;
    last_batch_ = std::move(last_batch);
    every_ = std::move(every);
    show_source();
}

// Gives a reference to a member that set_held overwrites, so callers fetch it anew instead of
// storing it.
const HeldTraces& KineticsPanel::source() const {
    return scope_combo_->currentData().toInt() == 1 ? every_ : last_batch_;
}

namespace {

// Keeps the order of held.traces, because the indexes in a FrameTimeChoice (timed, disagreeing,
// unit_overrides) are used to look traces up there.
std::vector<prepare::TraceFrameTime> frame_times_of(const HeldTraces& held) {
    std::vector<prepare::TraceFrameTime> times;
    for (const auto& h : held.traces) times.push_back(h->frame_time);
    return times;
}

int kept_count(const HeldTraces& held) {
    return int(std::count_if(held.rows.begin(), held.rows.end(), [](const curation::SelectionRow& r) { return r.kept; }));
}

QString short_name(const std::string& id) { return QFileInfo(QString::fromStdString(id)).fileName(); }

}  // namespace

// Brings whatever depends on the loaded traces and the scope up to date: the counts, the frame
// time and its source, the Fit button and the heading over the result. The tables, figure and
// status of an earlier fit are left alone.
void KineticsPanel::show_source() {
    const HeldTraces& held = source();
    const bool every = scope_combo_->currentData().toInt() == 1;
    const QString which = batch_.number > 0 ? QStringLiteral("batch %1").arg(batch_.number) : QStringLiteral("the last batch");
    // For the last batch, a traces_in_batch_ above 0 replaces total in the label: 12 kept with a
    // batch count of 20 reads "12 of 20".
    const int kept = kept_count(held), total = int(held.traces.size());
    scope_combo_->setItemText(0, QStringLiteral("The last batch (%1)").arg(last_batch_.traces.size()));
    scope_combo_->setItemText(1, QStringLiteral("Every trace in the window (%1)").arg(every_.traces.size()));
    if (total == 0)
        traces_label_->setText(QStringLiteral("No traces: analyse a batch first."));
    else if (every)
        traces_label_->setText(QStringLiteral("%1 of %2 traces in the window kept.").arg(kept).arg(total));
    else if (traces_in_batch_ > 0 || !held.method.empty())
        traces_label_->setText(QStringLiteral("%1 of %2 traces of %3 kept.")
                                   .arg(kept)
                                   .arg(traces_in_batch_ > 0 ? traces_in_batch_ : total)
                                   .arg(which));
    else
        traces_label_->setText(QStringLiteral("%1 traces of %2.").arg(total).arg(which));
    // The traces' own times give the frame time; the field then shows it (a value typed by hand
    // is kept for traces without times).
    const prepare::FrameTimeChoice own = prepare::choose_frame_time(frame_times_of(held), 0.0, false);
    // The choice was asked for with nothing entered and without force, so a frame time above 0
    // comes from the traces themselves.
    if (own.dt > 0.0) {
        // fit reads this text back as if it had been typed. Rounding to six digits does no harm,
        // as a disagreement is refused only above 1 %.
        frame_time_edit_->setText(QString::number(own.dt, 'g', 6));
        QString text = QStringLiteral("From the traces' times: %1.").arg(short_name(held.traces[std::size_t(own.timed)]->frame_time.id));
        if (own.untimed > 0)
            text += QStringLiteral(" %1 trace(s) carry no times and are taken to have frames of %2 too.")
                        .arg(own.untimed)
                        .arg(seconds(own.dt));
        // The index of a trace whose time column by itself gives another frame time than the
        // window's unit does, or below 0 when there is none.
        if (own.unit_overrides >= 0) {
            const prepare::TraceFrameTime& t = held.traces[std::size_t(own.unit_overrides)]->frame_time;
            text += QStringLiteral(" The time unit set in the window reads %1 otherwise than its own column (%2): "
                                   "check it before fitting.")
                        .arg(short_name(t.id), seconds(t.column_dt));
        }
        frame_time_source_->setText(wrappable(text));
    } else if (own.problem == prepare::FrameTimeChoice::Problem::Mixed) {
        frame_time_source_->setText(wrappable(frame_time_refusal(own, held, std::nullopt)));
    } else {
        // The remembered value returns only if the field is empty or still shows what earlier
        // traces gave; a value typed by hand stays. The source label serves as the record of which
        // case holds, so this test must come before the label is rewritten, and the opening words
        // of the message above must stay in step with it.
        if (frame_time_edit_->text().isEmpty() || frame_time_source_->text().startsWith(QStringLiteral("From the traces")))
            frame_time_edit_->setText(remembered_frame_time_);
        frame_time_source_->setText(total == 0 ? QString() : QStringLiteral("The traces carry no times: enter the frame time."));
    }
    // While a fit runs the button stays disabled, and set_idle applies the same rule when the fit
    // ends.
    if (!running()) fit_button_->setEnabled(total > 0);
    update_result_heading();
}

// The library's refusal in the panel's words (its own names the command's options).
QString KineticsPanel::frame_time_refusal(const prepare::FrameTimeChoice& choice, const HeldTraces& held,
                                          std::optional<double> given) const {
    using Problem = prepare::FrameTimeChoice::Problem;
    // Null when no trace carries times. The texts for Mixed and Disagrees use it directly, so
    // those two problems must come with a timed trace; Missing does without it.
    const prepare::TraceFrameTime* timed =
        choice.timed >= 0 ? &held.traces[std::size_t(choice.timed)]->frame_time : nullptr;
    switch (choice.problem) {
        case Problem::Mixed: {
            const prepare::TraceFrameTime& other = held.traces[std::size_t(choice.disagreeing)]->frame_time;
            return QStringLiteral("The traces' own times give different frame times: %1 has frames of %2 and %3 of "
                                  "%4. One kinetic model needs one frame time: fit them in separate batches.")
                .arg(short_name(timed->id), seconds(timed->dt), short_name(other.id), seconds(other.dt));
        }
        case Problem::Missing:
            return QStringLiteral("Frame time: the traces carry no times of their own; enter the exposure of one frame "
                                  "in seconds, a number above 0 (e.g. 0.1).");
        case Problem::Disagrees:
            return QStringLiteral("Frame time: %1 disagrees with the frame time of the traces' own times, %2 (%3) by "
                                  "more than 1 %. Empty the field to use %2, or tick \"Force\" to fit with %1.")
                .arg(seconds(given.value_or(0.0)), seconds(timed->dt), short_name(timed->id));
        case Problem::None: break;
    }
    return QString::fromStdString(choice.error);
}

void KineticsPanel::update_result_heading() {
    if (!analysis_) {
        result_heading_->clear();
        return;
    }
    QString heading = shown_batch_ > 0 ? QStringLiteral("Result of batch %1 (%2 traces).").arg(shown_batch_).arg(analysis_->trace_ids.size())
                                       : QStringLiteral("Result of %1 traces.").arg(analysis_->trace_ids.size());
    // A shown batch of 0 stands for a fit of the whole window or a batch without a number, and is
    // not compared. Otherwise a result of batch 3 with batch 4 loaded turns the heading red and
    // asks for a new fit.
    const bool other = shown_batch_ > 0 && batch_.number != shown_batch_;
    if (other)
        heading += QStringLiteral(" The traces now loaded are those of batch %1: press Fit for them.").arg(batch_.number);
    result_heading_->setText(heading);
    result_heading_->setStyleSheet(other ? QStringLiteral("color: #b00000;") : QString());
}

// Messages go to the caller's sink when the options hold one, and to a modal box otherwise.
// control is the field at fault, passed on so that the sink can refer to it.
void KineticsPanel::tell(MessageKind kind, const QString& text, QWidget* control) {
    dialog_platform::MessageSink& box = options_.message_box ? *options_.message_box : modal_sink_;
    box.show({kind, kCaption, text, control});
}

bool KineticsPanel::confirm(const QString& question) {
    if (options_.confirm) return options_.confirm(this, question);
    // No is the default button, so pressing Enter at once declines.
    return QMessageBox::question(this, kCaption, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

// Checks first and acts afterwards. The typed number, the frame time, the time unit, the levels,
// the frame model and the selection are tested in turn, and a refusal returns before the running_
// members, the remembered settings or the result on show are touched. Only then are the options
// filled, the inputs copied and the worker started.
void KineticsPanel::fit() {
    const HeldTraces& held = source();
    if (running() || held.traces.empty()) return;
    const QString typed = frame_time_edit_->text().trimmed();
    const auto given = dialog_platform::DataExchange::parse_double(typed);
    // An empty field is allowed and means "use the traces' times". Text that is not a number, zero
    // and negative values are refused, and writing the test as !(x > 0) refuses NaN as well.
    if (!typed.isEmpty() && (!given || !(*given > 0.0))) {
        tell(MessageKind::Warning,
             QStringLiteral("Frame time: enter the exposure of one frame in seconds, a number above 0 (e.g. 0.1)."),
             frame_time_edit_);
        frame_time_edit_->setFocus();
        return;
    }
    // The frame time and the frame model are chosen as `sorvan kinetics` chooses them.
    const std::optional<double> entered = typed.isEmpty() ? std::nullopt : given;
    // A value of 0.0 stands for nothing entered, which is why a typed zero had to be refused
    // earlier: it would be taken for an empty field.
    const prepare::FrameTimeChoice choice =
        prepare::choose_frame_time(frame_times_of(held), entered.value_or(0.0), force_frame_time_->isChecked());
    // A frame time that is not above 0 is the sign of a refusal; frame_time_refusal then picks the
    // words from the problem.
    if (choice.dt <= 0.0) {
        tell(MessageKind::Warning, frame_time_refusal(choice, held, entered), frame_time_edit_);
        frame_time_edit_->setFocus();
        return;
    }
    if (choice.unit_overrides >= 0) {
        // A time unit remembered from other files turns 0.1 s frames into 0.1 ms ones without a word.
        const prepare::TraceFrameTime& t = held.traces[std::size_t(choice.unit_overrides)]->frame_time;
        if (!confirm(QStringLiteral("Frame time %1: the time unit set in the main window reads the time column of %2 "
                                    "so, but by itself the column gives frames of %3 (%4).\n\nRates are per second "
                                    "only through the frame time: fit with %1 anyway? (No: set the time unit to auto "
                                    "and load the traces again.)")
                         .arg(seconds(choice.dt), short_name(t.id), seconds(t.column_dt),
                              QString::fromStdString(t.note))))
            return;
    }
    if (const QString refusal = refusal_of_levels(); !refusal.isEmpty()) {
        tell(MessageKind::Warning, refusal, levels_combo_);
        levels_combo_->setFocus();
        return;
    }
    // Gathers the held traces into the structure that prepare works on. The vectors share one
    // index per trace, so they are filled in step. The traces are copied, which leaves the held
    // ones as they are when photons are attached and parts are cut out.
    prepare::TraceLoad load;
    for (const auto& h : held.traces) {
        load.traces.push_back(h->trace);
        load.intensities.push_back(h->intensities);
        load.frame_times.push_back(h->frame_time);
        load.files.push_back(h->file);
    }
    const QString asked = emission_combo_->currentData().toString();
    prepare::Prepared prepared;
    prepared.frame_time = choice;
    // Decided over all the traces of the scope, including those not kept, because the selection is
    // applied only further down.
    prepared.emission = prepare::choose_emission(load, asked.toStdString(), held.read);
    if (!prepared.emission.error.empty()) {
        tell(MessageKind::Warning,
             QStringLiteral("Photon counts: %1. Choose Auto or Gaussian for these traces.")
                 .arg(window_words(prepared.emission.error)),
             emission_combo_);
        return;
    }
    // Photons are attached before the selection, so that selected_traces cuts them together with
    // the FRET values; traces cut out earlier would go to the fit without them.
    if (prepared.emission.emission == kinetics::Emission::Counts) prepare::attach_photons(load);
    // Rows and traces are matched by index, so held.rows must have one row per trace in the same
    // order. The result can be empty although traces are loaded, when none is kept.
    auto selected = std::make_shared<const std::vector<kinetics::Trace>>(curation::selected_traces(load.traces, held.rows));
    if (selected->empty()) {
        tell(MessageKind::Warning,
             QStringLiteral("No trace is kept: keep a trace (the selection bar under the graph) before fitting."));
        return;
    }

    // Only a frame time typed for traces without times of their own is worth remembering.
    if (choice.timed < 0) {
        used_frame_time_ = typed;  // stored when the panel closes
        remembered_frame_time_ = typed;
    }
    used_emission_ = asked;

    kinetics::AnalysisOptions options;
    // Carries over the frame time and frame model decided above. The lines that follow add the
    // words for their sources and the choices made in the panel.
    prepared.apply_to(options);
    QString source;
    if (choice.timed < 0) source = QStringLiteral("as entered (the traces carry no times of their own)");
    else if (choice.forced)
        source = QStringLiteral("as entered, forced over the traces' %1").arg(seconds(held.traces[std::size_t(choice.timed)]->frame_time.dt));
    else source = QStringLiteral("from the traces' times (%1)").arg(short_name(held.traces[std::size_t(choice.timed)]->frame_time.id));
    options.dt_source = source.toStdString();
    options.emission_source = window_words(prepared.emission.source).toStdString();
    // 0 asks for the choice by BIC, for which max_states gives the largest N to try.
    options.states = states_combo_->currentData().toInt();
    options.max_states = kBicMaxStates;
    options.levels = levels_combo_->currentData().toInt();
    options.intervals = kinetics::IntervalChoice(intervals_combo_->currentData().toInt());
    options.bootstrap = bootstrap_spin_->value();
    options.jobs = options_.jobs > 0 ? options_.jobs : std::max(1, QThread::idealThreadCount());
    used_levels_ = options.levels;  // stored when the panel closes
    used_intervals_ = choice_name(options.intervals);

    // The result on show stays until the new one replaces it (or the fit fails or is cancelled).
    set_idle(false);
    // From here on the fit's inputs are kept apart from the loaded ones, because new traces may
    // arrive while the worker runs and the result must still be described by what it was fitted
    // to. 0 marks a fit of the whole window.
    running_batch_ = scope_combo_->currentData().toInt() == 1 ? 0 : batch_.number;
    running_selection_ = given_selection_;
    // The whole traces are kept beside their rows, so that save can give the reports the frames
    // left out as well. load.traces is moved from and must not be read after this; selected was
    // cut out of it before.
    running_whole_ = std::make_shared<const std::vector<kinetics::Trace>>(std::move(load.traces));
    running_rows_ = held.rows;
    running_method_ = held.method;
    QStringList warnings;
    if (choice.forced)
        warnings << QStringLiteral("Fitted with %1 although %2 has frames of %3.")
                        .arg(seconds(choice.dt), short_name(held.traces[std::size_t(choice.timed)]->frame_time.id),
                             seconds(held.traces[std::size_t(choice.timed)]->frame_time.dt));
    if (choice.untimed > 0 && choice.timed >= 0)
        warnings << QStringLiteral("%1 trace(s) carry no times and are taken to have frames of %2 too.")
                        .arg(choice.untimed)
                        .arg(seconds(choice.dt));
    // Kept as a member because it describes this fit's frame time, while the sentence is needed
    // only when show_analysis writes the status, by which time the field may show something else.
    frame_time_note_ = wrappable(QStringLiteral("Frame time %1 %2.").arg(seconds(choice.dt), source) +
                                 (warnings.isEmpty() ? QString() : QStringLiteral(" ") + warnings.join(QLatin1Char(' '))));
    const QString model = prepared.emission.emission == kinetics::Emission::Counts ? QStringLiteral("photon counts")
                                                                                   : QStringLiteral("a Gaussian on the FRET value");
    emission_source_->setText(
        wrappable(QStringLiteral("This fit: %1, %2.").arg(model, window_words(prepared.emission.source))));
    progress_bar_->setRange(0, 1);  // empty until the first report (a busy bar would repaint all the time)
    progress_bar_->setValue(0);
    status_label_->setText(QStringLiteral("Fitting %1 traces...").arg(selected->size()) +
                           (analysis_ ? QStringLiteral(" The result below is the earlier one until this fit ends.")
                                      : QString()));
    // The worker shares the selected traces as const data, so the panel can go on to other traces
    // during the fit.
    run_.start(selected, options, devicePixelRatioF());
}

// What `sorvan kinetics` refuses as a usage error for these levels and states, in the panel's
// words; empty when the search can run.
QString KineticsPanel::refusal_of_levels() const {
    const int levels = levels_combo_->currentData().toInt();
    if (levels <= 0) return {};
    const int states = states_combo_->currentData().toInt();
    // The largest number of states in play: the one asked for, or the largest tried by BIC. Three
    // levels with two states are refused, since a level would be left without a state; three
    // levels with the choice by BIC pass, because 3 is not above 4.
    const int top = states > 0 ? states : kBicMaxStates;
    if (levels > top)
        return states > 0 ? QStringLiteral("FRET levels: %1 levels are more than the %2 state(s) asked for, and every "
                                           "level needs a state of its own. Choose at most %2 levels or more states.")
                                .arg(levels)
                                .arg(states)
                          : QStringLiteral("FRET levels: %1 levels are more than the %2 states tried when choosing by "
                                           "BIC. Choose at most %2 levels.")
                                .arg(levels)
                                .arg(top);
    if (top > kinetics::kMaxSearchStates)
        return QStringLiteral("FRET levels: the search over kinetic schemes takes at most %1 states, and %2 are asked "
                              "for. Choose %1 states or fewer, or no levels (a level per state).")
            .arg(kinetics::kMaxSearchStates)
            .arg(top);
    return {};
}

void KineticsPanel::cancel() {
    if (!running()) return;
    // This only asks the run to stop. The panel stays busy until run_finished arrives, and the
    // disabled Cancel button tells show_progress not to write over the notice.
    run_.cancel();
    cancel_button_->setEnabled(false);
    status_label_->setText(intervals_pending_ != kinetics::IntervalMethod::None
                               ? QStringLiteral("Cancelling the 95 % intervals: the fitted model stays...")
                               : QStringLiteral("Cancelling..."));
}

void KineticsPanel::show_progress(const QString& stage, int done, int total) {
    if (!cancel_button_->isEnabled()) return;  // keep the cancelling notice
    // A total of 0 leaves the bar as it is, because a range from 0 to 0 would turn it into a busy
    // indicator.
    if (total > 0) {
        progress_bar_->setRange(0, total);
        progress_bar_->setValue(done);
    }
    if (intervals_pending_ != kinetics::IntervalMethod::None)
        status_label_->setText(QStringLiteral("Computing the 95 % intervals from %1: %2 of %3. The fitted model is "
                                              "shown; Cancel keeps it without intervals.")
                                   .arg(method_words(intervals_pending_))
                                   .arg(done)
                                   .arg(total));
    else
        status_label_->setText(QStringLiteral("%1: %2 of %3").arg(stage).arg(done).arg(total));
}

// The model is fitted: shown at once, while its intervals are computed.
void KineticsPanel::run_fitted_model() {
    const KineticsOutcome& outcome = run_.outcome();
    // Without intervals to wait for, nothing is shown here and run_finished shows the model once.
    if (!outcome.analysis || outcome.intervals_pending == kinetics::IntervalMethod::None) return;
    // The earlier rows have to go before show_analysis appends new ones. The batch and the pending
    // method are set before it too, as it updates the rate heading, which then says that the
    // intervals are being computed.
    clear_results();
    shown_batch_ = running_batch_;
    intervals_pending_ = outcome.intervals_pending;
    show_analysis(*outcome.analysis, outcome.figure);
    status_label_->setText(QStringLiteral("Fitted; computing the 95 % intervals from %1... Cancel keeps the fitted "
                                          "model without intervals.")
                               .arg(method_words(intervals_pending_)));
    progress_bar_->setRange(0, 1);
    progress_bar_->setValue(0);
    save_button_->setToolTip(QStringLiteral("Saving waits for the 95 % intervals; Cancel keeps the model without "
                                            "them, to save as it is"));
    update_result_heading();
    emit model_shown();
}

void KineticsPanel::run_finished() {
    // Cleared before show_analysis runs below, or the rate heading would go on saying that the
    // intervals are being computed.
    intervals_pending_ = kinetics::IntervalMethod::None;
    save_button_->setToolTip(QString());
    // Save is enabled again whenever analysis_ holds a result, so after a failed or cancelled fit
    // the earlier one can still be saved.
    set_idle(true);
    const KineticsOutcome& outcome = run_.outcome();
    const QString earlier = analysis_ ? QStringLiteral(" The result below is still the earlier one.") : QString();
    // The first two branches leave the tables, the figure and analysis_ as they are. A cancel or
    // an error during the intervals lands in the last one, because a model exists then; its status
    // opens with what is missing.
    if (outcome.cancelled) {
        status_label_->setText(QStringLiteral("Cancelled: nothing was fitted.") + earlier);
    } else if (!outcome.analysis) {
        status_label_->setText(QStringLiteral("The fit failed: %1").arg(outcome.error) + earlier);
        tell(MessageKind::Warning, QStringLiteral("The kinetic model could not be fitted:\n\n%1").arg(outcome.error));
    } else {
        // Needed even when run_fitted_model has shown this very model: rows are appended, so
        // without clearing them the tables would hold each transition and level twice.
        clear_results();
        shown_batch_ = running_batch_;
        show_analysis(*outcome.analysis, outcome.figure);
        // show_analysis has just written its summary to the label. It is read back so that the
        // notes on intervals and figure can be put around it, and the whole is stored for save to
        // build on.
        QString status = status_label_->text();
        if (outcome.intervals_cancelled)
            status = QStringLiteral("Cancelled during the intervals: the model is fitted, but the 95 % intervals are "
                                    "missing. ") + status;
        if (!outcome.intervals_error.isEmpty())
            status = QStringLiteral("The model is fitted, but its 95 % intervals could not be computed (%1). ")
                         .arg(outcome.intervals_error) + status;
        if (!outcome.figure_error.isEmpty()) status += QStringLiteral(" The figure could not be drawn: %1").arg(outcome.figure_error);
        status_label_->setText(status);
        result_status_ = status;
    }
    update_result_heading();
    emit fit_finished();
}

// Writes one result into the widgets and expects the tables to be empty. The numbers come from a,
// while the traces left out and the selection are read from analysis_, the panel's copy, because
// these lines amend it.
void KineticsPanel::show_analysis(const kinetics::Analysis& a, const QImage& figure) {
    analysis_ = a;
    // The reports say which traces were kept, and why the others were left out, as the command's do.
    if (!running_method_.empty()) {
        analysis_->skipped = prepare::left_out(running_rows_, a.skipped);
        analysis_->selection = curation::summarise_selection(running_rows_, running_method_);
    }
    // Comes after the summary made from the rows, so a selection handed over with the batch takes
    // its place.
    if (running_selection_) analysis_->selection = *running_selection_;
    // Moves the fit's inputs from running_ to shown_, so that starting another fit does not change
    // what save writes for this one.
    shown_whole_ = running_whole_;
    shown_rows_ = running_rows_;
    saved_ = false;
    const kinetics::Model& m = a.fit.model;
    const int n = m.num_states();
    // A row for each ordered pair of different states that may jump: 3 states give 6 rows, or 4
    // when 1 → 3 and 3 → 1 are forbidden.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j || forbidden(a, i, j)) continue;
            const kinetics::Interval interval = rate_interval(a, i, j);
            const auto& expected = a.fit.expected_transitions;
            // The jump count shows as a dash when the matrix does not reach this pair, so a result
            // without these counts still lists its rates.
            add_row(rate_table_, {QStringLiteral("%1 → %2").arg(i + 1).arg(j + 1), number(m.rates(i, j)),
                                  number(interval.low), number(interval.high),
                                  number(expected.rows() > i && expected.cols() > j ? expected(i, j) : NAN)});
            // The row just added is the last one, and columns 2 and 3 are its bounds.
            if (profiled_interval(a, i, j))
                for (int column : {2, 3})
                    rate_table_->item(rate_table_->rowCount() - 1, column)
                        ->setToolTip(QString::fromLatin1(kinetics::kProfileWords));
        }
    for (int i = 0; i < n; ++i) {
        const kinetics::Interval interval = level_interval(a, i);
        // States that share a level show it in each of their rows, with the level's number.
        const QString state = m.level_of.empty() ? QString::number(i + 1)
                                                 : QStringLiteral("%1 (level %2)").arg(i + 1).arg(m.level_of[std::size_t(i)] + 1);
        add_row(level_table_, {state, number(m.levels[std::size_t(i)]), number(interval.low), number(interval.high)});
    }
    const kinetics::Interval sigma = sigma_interval(a);
    // The width is shared by all states, so it gets one row at the foot of the level table instead
    // of a column.
    add_row(level_table_, {QStringLiteral("width σ"), number(m.sigma), number(sigma.low), number(sigma.high)});
    for (const kinetics::StateCountRow& row : a.state_counts)
        add_row(state_count_table_,
                {QString::number(row.num_states), QString::number(row.log_likelihood, 'f', 2),
                 QString::number(row.num_parameters), QString::number(row.bic, 'f', 2),
                 row.converged ? QStringLiteral("yes") : QStringLiteral("no"),
                 row.rate_at_bound ? QStringLiteral("yes") : QString(),
                 row.num_states == a.chosen_states ? QStringLiteral("◀") : QString()});

    show_schemes(a);
    // Reads analysis_, not a, so it has to come after the assignment at the top.
    update_rate_heading();

    // With a null figure the label stays blank, because clear_results has already removed the
    // earlier picture.
    if (!figure.isNull()) {
        figure_image_ = figure;
        fit_figure();
    }

    QString status = QStringLiteral("Fitted %1 state(s) to %2 traces (%3 frames)")
                         .arg(a.chosen_states)
                         .arg(a.trace_ids.size())
                         .arg(a.frames);
    if (a.schemes.searched()) {
        // Counts the ranked schemes that fit as well as the best one with as many parameters. A
        // number above 0 means the connections shown are one choice among several that these data
        // cannot separate.
        const long ties = std::count_if(a.schemes.ranked.begin(), a.schemes.ranked.end(),
                                        [](const kinetics::SchemeRow& r) { return r.equivalent_to_top; });
        status += QStringLiteral(", the scheme of lowest BIC of %1 fitted on %2 level(s)")
                      .arg(a.schemes.fitted)
                      .arg(a.options.levels);
        if (ties > 0)
            status += QStringLiteral("; %1 other scheme(s) are equivalent to the best-ranked one: the data cannot "
                                     "tell them apart")
                          .arg(ties);
        status += QStringLiteral(".");
    } else {
        // A number of states asked for needs no reason; one chosen by BIC is followed by why it
        // was taken.
        status += a.options.states > 0 ? QStringLiteral(".") : QStringLiteral(", ") + bic_choice(a) + QStringLiteral(".");
    }
    status += QStringLiteral(" ") + frame_time_note_;
    // Fewer resamples can finish than were requested, so both counts are given, and none at all
    // gets its own sentence because the bounds are then dashes.
    if (a.interval_method == kinetics::IntervalMethod::Bootstrap) {
        if (a.bootstrap.completed == 0)
            status += QStringLiteral(" No bootstrap resample finished: the 95 % intervals are missing.");
        else
            status += QStringLiteral(" %1 of %2 bootstrap resamples used.").arg(a.bootstrap.completed).arg(a.bootstrap.requested);
    } else if (a.interval_method == kinetics::IntervalMethod::Sandwich && !a.sandwich.computed) {
        status += QStringLiteral(" No sandwich intervals: %1.").arg(QString::fromStdString(a.sandwich.note));
    }
    // Read from analysis_, where traces not kept have joined those the library skipped. The status
    // gives the number alone, as the list with reasons can be long and goes into the tooltip.
    if (!analysis_->skipped.empty()) {
        status += QStringLiteral(" %1 trace(s) left out (see the tooltip).").arg(analysis_->skipped.size());
        QStringList lines;
        for (const kinetics::SkippedTrace& s : analysis_->skipped)
            lines << QString::fromStdString(s.id) + QStringLiteral(": ") + QString::fromStdString(s.reason);
        status_label_->setToolTip(lines.join(QLatin1Char('\n')));
    }
    if (!a.fit.converged) {
        status += QStringLiteral(" The fit did not converge (%1): do not trust these rates.")
                      .arg(QString::fromStdString(a.fit.message));
        // The red stays until clear_results removes it, so the next result starts in the normal
        // colour.
        status_label_->setStyleSheet(QStringLiteral("color: #b00000;"));
    }
    status_label_->setText(status);
    result_status_ = status;
    // When run_fitted_model calls this the run is still going, so Save stays disabled until the
    // intervals have ended.
    save_button_->setEnabled(!running());
}

// The rate table's heading says which method gave the intervals, or why there are none.
void KineticsPanel::update_rate_heading() {
    QString heading = QStringLiteral("Rates");
    if (analysis_) {
        const kinetics::Analysis& a = *analysis_;
        // The order of these tests decides the wording. A fit that did not converge comes first,
        // because no bounds are shown then whatever the method, and intervals still being computed
        // come next. A sandwich that was not computed gives its note as the reason there are none;
        // one that was computed adds its note at the end.
        if (!a.fit.converged) {
            heading += QStringLiteral(" (no 95 % intervals: the fit did not converge)");
        } else if (intervals_pending_ != kinetics::IntervalMethod::None) {
            heading += QStringLiteral(" (computing the 95 % intervals from %1...)").arg(method_words(intervals_pending_));
        } else if (a.interval_method == kinetics::IntervalMethod::Bootstrap) {
            heading += QStringLiteral(" (95 % intervals from the bootstrap over molecules, %1 resamples)")
                           .arg(a.bootstrap.completed);
        } else if (a.interval_method == kinetics::IntervalMethod::Sandwich && !a.sandwich.computed) {
            heading += QStringLiteral(" (no 95 % intervals from the sandwich covariance: %1)")
                           .arg(QString::fromStdString(a.sandwich.note));
        } else if (a.interval_method == kinetics::IntervalMethod::Sandwich) {
            heading += QStringLiteral(" (95 % intervals from the sandwich covariance over %1 molecules)")
                           .arg(a.sandwich.molecules);
            // Some intervals missing, and why.
            if (!a.sandwich.note.empty()) heading += QStringLiteral(": ") + QString::fromStdString(a.sandwich.note);
        } else {
            heading += QStringLiteral(" (no 95 % intervals)");
        }
        const int n = a.fit.model.num_states();
        bool profiled = false;
        // One profiled rate is enough to name the profile likelihood in the heading; the tooltips
        // on the bounds show which rates it applies to.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) profiled = profiled || (i != j && profiled_interval(a, i, j));
        if (profiled && intervals_pending_ == kinetics::IntervalMethod::None)
            heading += QStringLiteral("; ") + QString::fromLatin1(kinetics::kProfileWords);
    }
    rate_heading_->setText(heading);
}

// The ranked schemes of a search; hidden when the states each had a level of their own.
void KineticsPanel::show_schemes(const kinetics::Analysis& a) {
    const kinetics::SchemeSearch& search = a.schemes;
    scheme_heading_->setVisible(search.searched());
    scheme_table_->setVisible(search.searched());
    if (!search.searched()) return;
    // The %5 stands early in the text but is filled by the last argument, since arg replaces the
    // lowest number still open. It says how many schemes are listed when that is fewer than were
    // fitted: 40 fitted and 10 ranked add "(the best 10)".
    scheme_heading_->setText(
        QStringLiteral("Kinetic schemes on %1 FRET level(s), ranked by BIC%5: %2 fitted, %3 left out because a "
                       "state was cut off, %4 as relabellings of states that share a level. ΔBIC: the BIC above the "
                       "lowest.")
            .arg(a.options.levels)
            .arg(search.fitted)
            .arg(search.pruned)
            .arg(search.relabellings)
            .arg(int(search.ranked.size()) < search.fitted ? QStringLiteral(" (the best %1)").arg(search.ranked.size())
                                                           : QString()));
    for (const kinetics::SchemeRow& row : search.ranked)
        add_row(scheme_table_,
                {QString::number(row.rank), QString::number(row.num_states), level_map_text(row.level_of, row.num_states),
                 connections_text(row.connections), QString::number(row.log_likelihood, 'f', 2),
                 QString::number(row.num_parameters), QString::number(row.bic, 'f', 2),
                 QString::number(row.delta_bic, 'f', 2),
                 row.converged ? (row.rate_at_bound ? QStringLiteral("yes, a rate at the bound") : QStringLiteral("yes"))
                               : QStringLiteral("no"),
                 chosen_scheme(a, row) ? QStringLiteral("◀") : QString(),
                 row.equivalent_to > 0
                     ? QStringLiteral("to rank %1: equivalent, the data cannot tell them apart").arg(row.equivalent_to)
                     : QString()});
}

void KineticsPanel::clear_results() {
    // Reset before update_rate_heading is called, which then falls back to the bare word "Rates".
    // The status text and shown_batch_ are left to the callers, which set them next.
    analysis_.reset();
    for (QTableWidget* t : {rate_table_, level_table_, state_count_table_, scheme_table_}) t->setRowCount(0);
    figure_label_->clear();
    figure_image_ = QImage();
    update_rate_heading();
    status_label_->setToolTip(QString());
    status_label_->setStyleSheet(QString());
}

// Writes the result on show into a folder the user picks. Each failure ends in refuse and leaves
// the status as it was. Earlier reports in the folder are renamed before the new ones are written,
// so they are not overwritten.
void KineticsPanel::save() {
    if (!analysis_ || running()) return;
    QString start = QDir::homePath();
    // The dialog opens in the folder of the first trace fitted, or in the home folder when the
    // result names none.
    if (!analysis_->trace_ids.empty())
        start = QFileInfo(QString::fromStdString(analysis_->trace_ids.front())).absolutePath();
    const QString folder = options_.choose_folder
                               ? options_.choose_folder(this, start)
                               : QFileDialog::getExistingDirectory(this, QStringLiteral("Save the kinetics reports into"),
                                                                   start);
    // An empty name means the user dismissed the dialog, which needs no message.
    if (folder.isEmpty()) return;
    auto refuse = [this](const std::string& error) {
        tell(MessageKind::Warning, QStringLiteral("The reports were not saved:\n\n%1").arg(QString::fromStdString(error)));
    };
    if (!QFileInfo(folder).isDir()) return refuse(folder.toStdString() + ": no such folder");
    // Reports of an earlier fit there are kept under their time, as the command keeps them.
    std::string error;
    // Held until save returns, so it spans both the renaming of the earlier reports and the
    // writing of the new ones.
    const std::unique_ptr<prepare::RunFolder> run_folder =
        prepare::RunFolder::open(folder.toStdString(), "sorvan-gui", error);
    if (!run_folder) return refuse(error);
    QStringList kept;
    for (const auto& [name, renamed] : run_folder->keep_earlier(kinetics::report_file_names(), error))
        kept << QStringLiteral("%1 as %2").arg(QString::fromStdString(name), QString::fromStdString(renamed));
    // Tested before writing: if an earlier report could not be renamed, going on might overwrite
    // it.
    if (!error.empty()) return refuse(error);
    kinetics::ReportTraces shown;
    // Traces and rows are handed over only as a matching pair. When they differ in number, or
    // there are none, shown stays empty and the reports are written without them. It points into
    // members, which outlive the call.
    if (shown_whole_ && shown_rows_.size() == shown_whole_->size()) shown = {shown_whole_.get(), &shown_rows_};
    if (!kinetics::write_reports(*analysis_, folder.toStdString(), std::string("sorvan-gui ") + SORVAN_VERSION, error,
                                 shown))
        return refuse(error);
    saved_ = true;
    // The result's own words stay (the red warning of a fit that did not converge, the traces left
    // out), followed by what was written.
    QString status = QStringLiteral("Wrote kinetics.txt, kinetics.json and the figures to %1.")
                         .arg(QDir::toNativeSeparators(folder));
    if (!kept.isEmpty()) status += QStringLiteral(" The earlier reports there were kept: %1.").arg(kept.join(QStringLiteral(", ")));
    status = wrappable(status);
    // Built from result_status_, not from the label's present text, so saving twice does not pile
    // up two "Wrote" sentences.
    status_label_->setText(result_status_.isEmpty() ? status : result_status_ + QStringLiteral(" ") + status);
}

// Sets what can be used while a fit runs and while none does. Inputs are locked during a fit, Fit
// also needs traces, Save also needs a result, and Cancel is the reverse of the rest.
void KineticsPanel::set_idle(bool idle) {
    fit_button_->setEnabled(idle && !source().traces.empty());
    for (QWidget* w : std::initializer_list<QWidget*>{frame_time_edit_, force_frame_time_, states_combo_, levels_combo_,
                                                      intervals_combo_, emission_combo_, scope_combo_})
        w->setEnabled(idle);
    // Being idle is not enough here: enabling the field along with the others would offer a
    // resample count while Sandwich is chosen.
    bootstrap_spin_->setEnabled(idle && intervals_combo_->currentData().toInt() !=
                                            int(kinetics::IntervalChoice::Sandwich));
    save_button_->setEnabled(idle && analysis_.has_value());
    cancel_button_->setEnabled(!idle);
    // Shown all the time (only enabled or reset), so starting and ending a fit never changes the layout.
    if (idle) {
        progress_bar_->setRange(0, 1);
        progress_bar_->reset();
    }
}

}  // namespace analysis_window
