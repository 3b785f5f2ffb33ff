#include "orvik_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QSvgGenerator>
#include <QUrl>
#include <span>

#include "background_task.h"
#include "dialog_platform/about_box.h"
#include "dialog_platform/packed_image.h"
#include "histogram_view.h"
#include "map_jobs.h"
#include "map_view.h"
#include "orvik_guide.h"

namespace {

using dialog_platform::DataExchange;
using dialog_platform::MessageKind;

// Problems listed in one load message; the rest are counted.
constexpr int kListedProblems = 20;
// Loads offered under File > Recent Files.
constexpr int kRecentLoads = 8;
// The window's size before the user has chosen one (shrunk to fit smaller screens).
constexpr QSize kDefaultSize(1180, 720);

// Keys of what the window remembers between runs.
const QString kExposureKey = QStringLiteral("fields/exposure_time");
const QString kPeaksKey = QStringLiteral("fields/peaks_in_report");
const QString kStatesKey = QStringLiteral("fields/state_count");
const QString kCutoffsKey = QStringLiteral("fields/cutoffs");
const QString kWeightKey = QStringLiteral("fields/weight_by_count");
const QString kCirclesKey = QStringLiteral("fields/use_circles");
const QString kLoadFolderKey = QStringLiteral("folders/load");
const QString kExportFolderKey = QStringLiteral("folders/export");
const QString kRecentKey = QStringLiteral("recent/loads");
const QString kGeometryKey = QStringLiteral("window/geometry");

QString qs(const std::string& text) { return QString::fromStdString(text); }
std::string local_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The program's icon: a small heat map with one bright spot, drawn rather than shipped.
QIcon make_icon() {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::black);
        QPainter painter(&pixmap);
        QRadialGradient spot(size * 0.35, size * 0.6, size * 0.45);
        spot.setColorAt(0.0, QColor(255, 255, 160));
        spot.setColorAt(0.4, QColor(230, 80, 20));
        spot.setColorAt(1.0, QColor(0, 0, 0, 0));
        painter.fillRect(pixmap.rect(), spot);
        painter.setPen(QColor(255, 255, 255));
        painter.drawLine(size / 2, 0, size / 2, size - 1);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString default_save_chooser(QWidget* parent, const QString& caption, const QString& filter,
                             const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

bool default_close_confirmer(QWidget* parent, const QString& question) {
    return QMessageBox::question(parent, QStringLiteral("Orvik"), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// "folder/first.dat" or "folder/first.dat and 39 more", for a recent load.
QString describe_load(const QStringList& paths) {
    const QFileInfo first(paths.value(0));
    QString text = QDir(first.absolutePath()).dirName() + QLatin1Char('/') + first.fileName();
    if (paths.size() > 1) text += QStringLiteral(" and %1 more").arg(paths.size() - 1);
    return text;
}

}  // namespace

COrvikDlg::COrvikDlg(QWidget* parent, QSettings* settings) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Orvik"));
    icon = make_icon();
    setWindowIcon(icon);
    setAcceptDrops(true);
    if (settings) {
        settings_ = settings;
    } else {
        own_settings_ = std::make_unique<QSettings>(QStringLiteral("Sorvan"), QStringLiteral("Orvik"));
        settings_ = own_settings_.get();
    }
    // The pair on show is outlined on screen; its cells keep their colours.
    tint_selection = false;

    BuildControls();
    BuildMenus();
    modal_sink_ = std::make_unique<dialog_platform::ModalMessageSink>(this);
    inline_sink_ = std::make_unique<dialog_platform::InlineMessageSink>(ui_.status);
    command_sink_ = modal_sink_.get();
    typing_sink_ = inline_sink_.get();
    save_chooser_ = default_save_chooser;
    close_confirmer_ = default_close_confirmer;
    task_ = new BackgroundTask(this);

    // Exchange order of the controls: list, then the edits, then the check boxes.
    inputs_.bind_combo_index(cutoff_combo, &selected_cutoff)
        .bind_double(ui_.exposure_time, &exposure_time)
        .bind_int(ui_.state_count, &state_count)
        .bind_double(ui_.cutoff_value, &cutoff_value)
        .bind_int(ui_.peaks_in_report, &peaks_in_report)
        .bind_check(ui_.use_circles, &use_circles)
        .bind_check(ui_.weight_by_count, &weight_by_count);

    // Start-up: the state already holds the placeholder map, the empty panel and the defaults
    // (exposure 0.1 s, 10 peaks, weighting on); the colour table comes from a file, the fields'
    // last values from the settings.
    const density::LoadedColourTable& table = LoadColourTable();
    ui_.status->setText(qs(table.description));
    ui_.status->setToolTip(qs(table.description));
    RestoreSettings();
    ShowCutoffList();
    inputs_.show_fields();
    RedrawMap();
    ShowOutputs();
    ShowRecentLoads();
    ConnectControls();
    PlaceOnScreen();
}

void COrvikDlg::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The first step has the focus; no field starts selected under the user's typing.
    if (!shown_before_) ui_.load_files->setFocus();
    shown_before_ = true;
}

COrvikDlg::~COrvikDlg() {
    // Stop and wait for background work before any member goes; it only holds copies, but no
    // completion may run on a half-destroyed window.
    delete task_;
}

// --- what the window remembers ---

void COrvikDlg::RestoreSettings() {
    bool ok = false;
    const double exposure = settings_->value(kExposureKey).toDouble(&ok);
    if (ok && exposure > 0 && std::isfinite(exposure)) exposure_time = exposure;
    const int peaks = settings_->value(kPeaksKey).toInt(&ok);
    if (ok && density::check_load_request(peaks, 1).empty()) peaks_in_report = peaks;
    weight_by_count = settings_->value(kWeightKey, weight_by_count).toBool();
    use_circles = settings_->value(kCirclesKey, use_circles).toBool();
    const int states = settings_->value(kStatesKey).toInt(&ok);
    if (ok && density::is_valid_state_count(states) && DensityToolState::SetStateCount(states).ok) {
        const QVariantList saved = settings_->value(kCutoffsKey).toList();
        if (saved.size() == states) {
            for (int k = 0; k < states; ++k) {
                const double c = saved[k].toDouble(&ok);
                if (ok && std::isfinite(c)) cutoffs[static_cast<std::size_t>(k)] = c;
            }
        }
        if (selected_cutoff >= 0) cutoff_value = cutoffs[static_cast<std::size_t>(selected_cutoff)];
    }
}

void COrvikDlg::SaveSettings() {
    // A field's value as the user left it, when it holds one; otherwise the last one in use.
    const auto exposure = DataExchange::parse_double(ui_.exposure_time->text());
    settings_->setValue(kExposureKey, exposure && *exposure > 0 ? *exposure : exposure_time);
    settings_->setValue(kPeaksKey, peaks_in_report);
    settings_->setValue(kWeightKey, ui_.weight_by_count->isChecked());
    settings_->setValue(kCirclesKey, ui_.use_circles->isChecked());
    if (density::is_valid_state_count(state_count)) {
        settings_->setValue(kStatesKey, state_count);
        QVariantList values;
        for (int k = 0; k < state_count; ++k) values << cutoffs[static_cast<std::size_t>(k)];
        settings_->setValue(kCutoffsKey, values);
    }
    settings_->setValue(kGeometryKey, saveGeometry());
    settings_->sync();
}

void COrvikDlg::PlaceOnScreen() {
    const QByteArray geometry = settings_->value(kGeometryKey).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) resize(kDefaultSize);
    QScreen* screen = this->screen();
    if (!screen) return;
    // Whatever was remembered, the window opens whole on the screen it is on now; room is left
    // for a title bar the window manager adds.
    const QRect available = screen->availableGeometry();
    const int frame = frameGeometry().height() > height() ? frameGeometry().height() - height() : 32;
    // A few pixels spare: scaled sizes are rounded to whole device pixels.
    const QSize room(available.width() - 8, available.height() - frame - 8);
    const QSize size = this->size().boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room));
    resize(size);
    QPoint at = pos();
    at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height() - frame)));
    move(at);
}

QList<QStringList> COrvikDlg::RecentLoads() const {
    QList<QStringList> loads;
    for (const QVariant& load : settings_->value(kRecentKey).toList()) {
        const QStringList paths = load.toStringList();
        if (!paths.isEmpty()) loads << paths;
    }
    return loads;
}

void COrvikDlg::RememberLoad(const QStringList& paths) {
    QList<QStringList> loads = RecentLoads();
    loads.removeAll(paths);
    loads.prepend(paths);
    QVariantList saved;
    for (int i = 0; i < std::min<qsizetype>(loads.size(), kRecentLoads); ++i) saved << loads[i];
    settings_->setValue(kRecentKey, saved);
    settings_->setValue(kLoadFolderKey, QFileInfo(paths.first()).absolutePath());
    ShowRecentLoads();
}

void COrvikDlg::ShowRecentLoads() {
    ui_.recent_menu->clear();
    const QList<QStringList> loads = RecentLoads();
    for (int i = 0; i < loads.size(); ++i) {
        const QStringList paths = loads[i];
        QAction* entry = ui_.recent_menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(describe_load(paths)),
                                                    this, [this, paths] { LoadReportFiles(paths); });
        entry->setToolTip(paths.join(QLatin1Char('\n')));
    }
    ui_.recent_menu->setEnabled(!loads.isEmpty());
}

void COrvikDlg::ConnectControls() {
    connect(ui_.load_files, &QPushButton::clicked, this, [this] { LoadFiles(); });
    connect(ui_.lock_cutoffs, &QPushButton::clicked, this, [this] { LockCutoffs(); });
    connect(ui_.fit_gaussian, &QPushButton::clicked, this, [this] { FitGaussian(); });
    connect(cutoff_combo, &QComboBox::currentIndexChanged, this, [this] { SelectCutoff(); });
    connect(ui_.raise_cutoff, &QPushButton::clicked, this, [this] { RaiseCutoff(); });
    connect(ui_.lower_cutoff, &QPushButton::clicked, this, [this] { LowerCutoff(); });
    connect(ui_.state_count, &QLineEdit::textEdited, this, [this] { SetStateCount(); });
    connect(ui_.refresh_cutoffs, &QPushButton::clicked, this, [this] { RefreshCutoff(); });
    connect(ui_.step_forward, &QPushButton::clicked, this, [this] { StepSelection(true); });
    connect(ui_.step_backward, &QPushButton::clicked, this, [this] { StepSelection(false); });
    connect(ui_.dump_log, &QPushButton::clicked, this, [this] { DumpLog(); });
    connect(ui_.peaks_in_report, &QLineEdit::textEdited, this, [this] { ReadPeaksInReport(); });
    connect(ui_.use_circles, &QCheckBox::clicked, this, [this] { ReadUseCircles(); });
    connect(ui_.radius_down, &QPushButton::clicked, this, [this] { ResizeCircle(-1); });
    connect(ui_.radius_up, &QPushButton::clicked, this, [this] { ResizeCircle(+1); });
    connect(ui_.circle_up, &QPushButton::clicked, this, [this] { MoveCircle(-1, 0); });
    connect(ui_.circle_down, &QPushButton::clicked, this, [this] { MoveCircle(+1, 0); });
    connect(ui_.circle_left, &QPushButton::clicked, this, [this] { MoveCircle(0, -1); });
    connect(ui_.circle_right, &QPushButton::clicked, this, [this] { MoveCircle(0, +1); });
    connect(ui_.set_circle, &QPushButton::clicked, this, [this] { SetCircle(); });
    connect(ui_.weight_by_count, &QCheckBox::clicked, this, [this] { RecomputeWeighting(); });
    connect(ui_.export_map, &QPushButton::clicked, this, [this] { ExportMap(); });
    connect(ui_.export_panel, &QPushButton::clicked, this, [this] { ExportPanel(); });
    connect(ui_.cancel, &QPushButton::clicked, this, [this] { CancelBackgroundWork(); });
    // Enter in the cutoff's field applies it, as "Refresh Cutoffs" does.
    connect(ui_.cutoff_value, &QLineEdit::returnPressed, this, [this] { RefreshCutoff(); });
    connect(ui_.map, &MapView::cell_hovered, this, [this](int row, int col) { ShowHover(row, col); });
    connect(ui_.map, &MapView::hover_left, ui_.hover, &QLabel::clear);
    connect(task_, &BackgroundTask::progress, this, [this](int done, int total) {
        ui_.progress->setRange(0, total);
        ui_.progress->setValue(done);
    });
    connect(task_, &BackgroundTask::finished, this, &COrvikDlg::background_work_finished);
}

void COrvikDlg::set_file_picker(dialog_platform::FilePicker* picker) {
    picker_ = picker ? picker : &dialog_picker_;
}

void COrvikDlg::set_message_sinks(dialog_platform::MessageSink* commands,
                                  dialog_platform::MessageSink* typing) {
    command_sink_ = commands ? commands : modal_sink_.get();
    typing_sink_ = typing ? typing : inline_sink_.get();
}

void COrvikDlg::set_save_file_chooser(SaveFileChooser chooser) {
    save_chooser_ = chooser ? std::move(chooser) : SaveFileChooser(default_save_chooser);
}

void COrvikDlg::set_close_confirmer(CloseConfirmer confirmer) {
    close_confirmer_ = confirmer ? std::move(confirmer) : CloseConfirmer(default_close_confirmer);
}

bool COrvikDlg::busy() const { return task_->running(); }

// --- showing the state ---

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

std::optional<COrvikDlg::ShownFit> COrvikDlg::FitOnShow() const {
    if (!histogram_on_show_ || pick_from < 1 || pick_from > density::kMaxStates || pick_to < 1 ||
        pick_to > density::kMaxStates)
        return std::nullopt;
    return shown_fits_[static_cast<std::size_t>(pick_from - 1)][static_cast<std::size_t>(pick_to - 1)];
}

void COrvikDlg::ShowOutputs() {
    // Results with the six significant digits of the files they go to, read from the start.
    auto show = [](QLineEdit* edit, const QString& text) {
        edit->setText(text);
        edit->setCursorPosition(0);
    };
    // The fit fields belong to the pair on show: its last fit since the last Lock, or nothing.
    const std::optional<ShownFit> fit = FitOnShow();
    show(ui_.kinetic_rate, fit ? QString::number(fit->rate, 'g', 6) : QString());
    show(ui_.rate_stdev, fit ? QString::number(fit->stdev, 'g', 6) : QString());
    show(ui_.gauss_amplitude, fit ? QString::number(fit->amplitude, 'g', 6) : QString());
    show(ui_.histogram_peak, QString::number(histogram_peak, 'g', 6));
    show(ui_.pick_from, QString::number(pick_from));
    show(ui_.pick_to, QString::number(pick_to));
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

// --- messages ---

void COrvikDlg::Tell(MessageKind kind, const QString& title, const QString& text, QWidget* control) {
    dialog_platform::Message message;
    message.kind = kind;
    message.title = title;
    message.text = text;
    message.control = control;
    command_sink_->show(message);
}

void COrvikDlg::Report(const density::CommandResult& result, const QString& title) {
    // A refusal's message already names any file that could not be written.
    if (!result.ok) {
        if (!result.message.empty()) Tell(MessageKind::Warning, title, qs(result.message));
    } else if (!result.file_errors.empty()) {
        QStringList lines;
        for (const std::string& error : result.file_errors) lines << qs(error);
        Tell(MessageKind::Error, title, lines.join(QLatin1Char('\n')));
    } else if (!result.message.empty()) {
        ui_.status->setText(qs(result.message).section(QLatin1Char('\n'), 0, 0));
    }
}

void COrvikDlg::ReportLoadOutcome(const density::LoadOutcome& outcome) {
    if (!outcome.ok) {
        Tell(MessageKind::Warning, QStringLiteral("Load Files"), qs(outcome.message));
        return;
    }
    QString summary = QStringLiteral("Loaded %1 files, %2 rows.").arg(outcome.files).arg(outcome.rows);
    if (!outcome.problems.empty())
        summary += QStringLiteral(" %1 files with problems.").arg(outcome.problems.size());
    ui_.status->setText(summary);
    if (!outcome.problems.empty()) {
        // The message is a heading and one line per problem; a long list is cut for the box.
        const QStringList lines = qs(outcome.message).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const int problems = static_cast<int>(outcome.problems.size());
        const int listed = std::min(problems, kListedProblems);
        QStringList shown = lines.mid(0, 1 + listed);
        if (problems > listed) shown << QStringLiteral("... and %1 more.").arg(problems - listed);
        Tell(MessageKind::Warning, QStringLiteral("Load Files"), shown.join(QLatin1Char('\n')));
    }
    if (!outcome.file_errors.empty()) {
        QStringList errors;
        for (const std::string& error : outcome.file_errors) errors << qs(error);
        Tell(MessageKind::Error, QStringLiteral("Load Files"), errors.join(QLatin1Char('\n')));
    }
}

// --- reading what the user typed ---

bool COrvikDlg::ReadNumber(QLineEdit* edit, const QString& command, const QString& what, double& member) {
    const auto value = DataExchange::parse_double(edit->text());
    if (!value) {
        Tell(MessageKind::Warning, command, what.arg(edit->text()), edit);
        return false;
    }
    member = *value;
    return true;
}

bool COrvikDlg::ReadExposureTime() {
    return ReadNumber(ui_.exposure_time, QStringLiteral("Fit Gaussian"),
                      QStringLiteral("Exposure time (s): \"%1\" is not a number."), exposure_time);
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

bool COrvikDlg::ReadPeaksForCommand() {
    const auto value = DataExchange::parse_int(ui_.peaks_in_report->text());
    const std::string problem = value ? density::check_load_request(*value, 1) : std::string();
    if (!value || !problem.empty()) {
        Tell(MessageKind::Warning, QStringLiteral("Peaks in report"),
             value ? qs(problem)
                   : QStringLiteral("Peaks in report: \"%1\" is not a whole number.")
                         .arg(ui_.peaks_in_report->text()),
             ui_.peaks_in_report);
        return false;
    }
    peaks_in_report = *value;
    return true;
}

// --- commands ---

void COrvikDlg::LoadFiles() {
    if (busy() || !ReadPeaksForCommand()) return;
    dialog_platform::OpenFilesRequest request;
    request.caption = QStringLiteral("Load Files");
    // Reports first: the traces and other result files beside them are not for this tool.
    request.filter = QStringLiteral("Reports (*report.dat);;DAT Files (*.dat);;All files (*)");
    request.directory = settings_->value(kLoadFolderKey).toString();
    const QStringList picked = picker_->pick_open_files(this, request);
    if (picked.isEmpty()) return;  // cancelled: nothing changes
    LoadReportFiles(picked);
}

void COrvikDlg::LoadReportFiles(const QStringList& paths) {
    if (busy() || paths.isEmpty() || !ReadPeaksForCommand()) return;
    const std::string refused = density::check_load_request(peaks_in_report, paths.size());
    if (!refused.empty()) {
        Tell(MessageKind::Warning, QStringLiteral("Load Files"), qs(refused));
        return;
    }
    std::vector<std::string> files;
    files.reserve(paths.size());
    for (const QString& path : paths) files.push_back(local_path(path));

    auto result = std::make_shared<LoadJobResult>();
    const int peaks = peaks_in_report;
    const bool weight = weight_by_count;
    const density::ColourTable table = colour_table;
    SetBusy(true, QStringLiteral("Loading %1 files...").arg(paths.size()));
    task_->start(
        [result, files = std::move(files), peaks, weight, table](const TaskControl& control) {
            *result = run_load_job(files, peaks, weight, table, [&control](int done, int total) {
                control.report(done, total);
                return !control.cancelled();
            });
        },
        [this, result, paths] {
            SetBusy(false, QString());
            if (result->cancelled) {
                ui_.status->setText(QStringLiteral("Loading cancelled: nothing changed."));
                return;
            }
            const density::LoadOutcome outcome = AdoptLoad(std::move(result->load), std::move(result->build));
            if (outcome.ok) {
                // Other data: no histogram or fit of the old one stays on show.
                DrawEmptyPanel();
                histogram_peak = 0.0;
                histogram_on_show_ = false;
                for (auto& row : shown_fits_) row.fill(std::nullopt);
                RememberLoad(paths);
            }
            ShowImages();
            ShowOutputs();
            ReportLoadOutcome(outcome);
        });
}

void COrvikDlg::RecomputeWeighting() {
    if (busy()) return;
    weight_by_count = ui_.weight_by_count->isChecked();
    auto rows = std::make_shared<density::TransitionRows>(static_cast<const density::TransitionRows&>(*this));
    auto build = std::make_shared<density::DensityMapBuild>();
    const bool weight = weight_by_count;
    const density::ColourTable table = colour_table;
    const std::string folder = output_dir;
    SetBusy(true, QStringLiteral("Rebuilding the map..."));
    task_->start(
        [rows, build, weight, table, folder](const TaskControl&) {
            *build = build_density_map_on_cores(*rows, weight, table, folder, map_build_threads());
        },
        [this, build, weight] {
            SetBusy(false, QString());
            base_image = build->base_image;
            RedrawMap();
            // The busy message goes as soon as the new map is on screen and in its file.
            const QString mode = weight ? QStringLiteral("weighted by # transitions")
                                        : QStringLiteral("one count per report row");
            if (build->file_written)
                ui_.status->setText(QStringLiteral("Map rebuilt (%1) and written to %2")
                                        .arg(mode, qs(build->grid_path)));
            else
                ui_.status->setText(QStringLiteral("Map rebuilt (%1); 3dgrid.dat could not be written.").arg(mode));
            density::CommandResult result;
            if (!build->file_written) result.file_errors.push_back(build->file_error);
            Report(result, QStringLiteral("Weight by # transitions"));
        });
}

void COrvikDlg::CancelBackgroundWork() { task_->cancel(); }

void COrvikDlg::SetBusy(bool busy, const QString& what) {
    // Disabling moves the focus on; afterwards it goes back where the user left it rather than
    // into a field, where the next keys would overwrite a number.
    if (busy) focus_before_busy_ = QApplication::focusWidget();
    for (QWidget* w : ui_.client->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
            w->setEnabled(!busy);
    }
    if (!busy) {
        QWidget* back = focus_before_busy_ ? focus_before_busy_.data() : ui_.load_files;
        if (back->isEnabled()) back->setFocus();
    }
    ui_.progress->setVisible(busy);
    ui_.cancel->setVisible(busy);
    ui_.progress->setRange(0, 0);
    if (busy) ui_.status->setText(what);
    setAcceptDrops(!busy);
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

void COrvikDlg::ReadPeaksInReport() {
    const auto value = DataExchange::parse_int(ui_.peaks_in_report->text());
    const std::string problem = value ? density::check_load_request(*value, 1) : std::string();
    if (!value || !problem.empty()) {
        dialog_platform::Message message;
        message.kind = MessageKind::Warning;
        message.title = QStringLiteral("Peaks in report");
        message.text = value ? qs(problem) : QStringLiteral("Peaks in report must be a whole number of 1 or more.");
        message.control = ui_.peaks_in_report;
        typing_sink_->show(message);
        return;
    }
    typing_sink_->clear();
    peaks_in_report = *value;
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

void COrvikDlg::FitGaussian() {
    if (busy() || !ReadExposureTime()) return;
    const density::FitOutcome outcome = DensityToolState::FitGaussian();
    if (outcome.ok) {
        const auto f = static_cast<std::size_t>(outcome.from);
        const auto t = static_cast<std::size_t>(outcome.to);
        shown_fits_[f][t] = ShownFit{kinetic_rate, rate_stdev, gauss_amplitude, {fit_area, fit_centre, fit_width}};
        unlogged_[f][t] = true;
        histogram_on_show_ = true;
    }
    Report(outcome, QStringLiteral("Fit Gaussian"));
    ShowImages();
    ShowOutputs();
}

void COrvikDlg::DumpLog() {
    if (busy() || !ReadStateCountForCommand()) return;
    const density::CommandResult result = DensityToolState::DumpLog();
    Report(result, QStringLiteral("Dump Log"));
    if (result.ok && result.message.empty()) {
        // The log holds the pairs inside N x N; fits outside it are still unwritten.
        for (int f = 0; f < state_count; ++f)
            for (int t = 0; t < state_count; ++t) unlogged_[static_cast<std::size_t>(f)][static_cast<std::size_t>(t)] = false;
        ui_.status->setText(QStringLiteral("Log written to %1").arg(qs(density::log_file_name(output_dir))));
    }
}

int COrvikDlg::UnloggedFits() const {
    int n = 0;
    for (const auto& row : unlogged_)
        for (bool pending : row) n += pending;
    return n;
}

// --- beyond the dialog's own commands ---

void COrvikDlg::ExportPlot(const QString& caption, const QString& suggested, QWidget* view,
                           const std::function<void(QPainter&, const QRectF&)>& paint) {
    QString folder = settings_->value(kExportFolderKey).toString();
    if (folder.isEmpty() && !output_dir.empty()) folder = qs(output_dir);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    QString path = save_chooser_(this, caption, QStringLiteral("PNG images (*.png);;SVG images (*.svg)"),
                                 folder + suggested);
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
    const bool svg = QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0;

    // The plot as on screen: its size, its font, its colours.
    const QSize size = view->size();
    const QRectF area(QPointF(0, 0), QSizeF(size));
    auto draw = [&](QPainter& painter) {
        painter.setFont(view->font());
        painter.fillRect(area, view->palette().window());
        painter.setPen(view->palette().color(QPalette::WindowText));
        paint(painter, area);
    };
    bool written = false;
    if (svg) {
        QSvgGenerator generator;
        generator.setFileName(path);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setTitle(caption);
        QPainter painter;
        if (painter.begin(&generator)) {
            draw(painter);
            written = painter.end() && QFileInfo(path).size() > 0;
        }
    } else {
        const qreal ratio = view->devicePixelRatioF();
        QImage image(size * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        QPainter painter(&image);
        draw(painter);
        painter.end();
        written = image.save(path, "PNG");
    }
    if (!written) {
        Tell(MessageKind::Error, caption, QStringLiteral("Could not write %1.").arg(path));
        return;
    }
    settings_->setValue(kExportFolderKey, QFileInfo(path).absolutePath());
    ui_.status->setText(QStringLiteral("Saved %1").arg(path));
}

void COrvikDlg::ExportMap() {
    const MapPlot plot = ui_.map->plot();
    ExportPlot(QStringLiteral("Export Map"), QStringLiteral("map.png"), ui_.map,
               [&plot](QPainter& painter, const QRectF& area) { paint_map_plot(painter, area, plot); });
}

void COrvikDlg::ExportPanel() {
    const HistogramPlot plot = ui_.panel->plot();
    ExportPlot(QStringLiteral("Export Panel"), QStringLiteral("histogram.png"), ui_.panel,
               [&plot](QPainter& painter, const QRectF& area) { paint_histogram_plot(painter, area, plot); });
}

void COrvikDlg::ShowGuide() { show_orvik_guide(this); }

void COrvikDlg::ShowAboutBox() {
    dialog_platform::AboutInfo info;
    info.caption = QStringLiteral("About Orvik");
    info.text = QStringLiteral("Orvik Version 1.0\nTransition density maps and kinetic rates");
    info.icon = icon;
    dialog_platform::show_about_box(this, info);
}

void COrvikDlg::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (busy() || !data->hasUrls()) return;
    for (const QUrl& url : data->urls())
        if (!url.isLocalFile()) return;
    event->acceptProposedAction();
}

void COrvikDlg::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    LoadReportFiles(paths);
}

void COrvikDlg::closeEvent(QCloseEvent* event) {
    const int unlogged = UnloggedFits();
    if (unlogged > 0) {
        const QString question =
            QStringLiteral("%1 fitted %2 not been written to log.dat (\"Dump Log\" writes %3). Close Orvik anyway?")
                .arg(unlogged)
                .arg(unlogged == 1 ? QStringLiteral("rate has") : QStringLiteral("rates have"))
                .arg(unlogged == 1 ? QStringLiteral("it") : QStringLiteral("them"));
        if (!close_confirmer_(this, question)) {
            event->ignore();
            return;
        }
    }
    SaveSettings();
    event->accept();
}
