#include "orvik_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <span>

#include "background_task.h"
#include "density_core/png_writer.h"
#include "dialog_platform/about_box.h"
#include "dialog_platform/packed_image.h"
#include "map_jobs.h"
#include "map_view.h"

namespace {

using dialog_platform::DataExchange;
using dialog_platform::MessageKind;

// Problems listed in one load message; the rest are counted.
constexpr int kListedProblems = 20;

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

}  // namespace

COrvikDlg::COrvikDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Orvik"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    icon = make_icon();
    setWindowIcon(icon);
    setAcceptDrops(true);

    BuildControls();
    modal_sink_ = std::make_unique<dialog_platform::ModalMessageSink>(this);
    inline_sink_ = std::make_unique<dialog_platform::InlineMessageSink>(ui_.status);
    command_sink_ = modal_sink_.get();
    typing_sink_ = inline_sink_.get();
    save_chooser_ = default_save_chooser;
    task_ = new BackgroundTask(this);

    // Exchange order of the controls: list, then the edits, then the check boxes.
    inputs_.bind_combo_index(cutoff_combo, &selected_cutoff)
        .bind_double(ui_.exposure_time, &exposure_time)
        .bind_int(ui_.state_count, &state_count)
        .bind_double(ui_.cutoff_value, &cutoff_value)
        .bind_int(ui_.peaks_in_report, &peaks_in_report)
        .bind_check(ui_.use_circles, &use_circles)
        .bind_check(ui_.weight_by_count, &weight_by_count);

    dialog_platform::add_about_menu(this, QStringLiteral("&About Orvik..."), [this] { ShowAboutBox(); });

    // Start-up: the state already holds the placeholder map, the empty panel and the defaults
    // (exposure 0.1 s, 10 peaks, weighting on); only the colour table comes from a file.
    const density::LoadedColourTable& table = LoadColourTable();
    ui_.status->setText(qs(table.description));
    ShowCutoffList();
    inputs_.show_fields();
    ShowOutputs();
    ShowImages();
    ConnectControls();
}

COrvikDlg::~COrvikDlg() {
    // Stop and wait for background work before any member goes; it only holds copies, but no
    // completion may run on a half-destroyed window.
    delete task_;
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

bool COrvikDlg::busy() const { return task_->running(); }

// --- showing the state ---

void COrvikDlg::ShowImages() {
    map_bitmap = dialog_platform::image_from_packed_rgb(
        std::span<const density::PackedPixel>(display_image.data(), density::kMapCells), density::kMapSize,
        density::kMapSize);
    ui_.map->set_image(map_bitmap);
    panel_bitmap = dialog_platform::image_from_packed_rgb(
        std::span<const density::PackedPixel>(panel_image.data(), panel_image.pixels.size()),
        density::kPanelWidth, density::kPanelHeight);
    panel_picture->set_image(panel_bitmap);
}

void COrvikDlg::ShowOutputs() {
    // Results with the six significant digits of the files they go to, read from the start.
    auto show = [](QLineEdit* edit, const QString& text) {
        edit->setText(text);
        edit->setCursorPosition(0);
    };
    show(ui_.rate_stdev, QString::number(rate_stdev, 'g', 6));
    show(ui_.gauss_amplitude, QString::number(gauss_amplitude, 'g', 6));
    show(ui_.histogram_peak, QString::number(histogram_peak, 'g', 6));
    show(ui_.pick_from, QString::number(pick_from));
    show(ui_.pick_to, QString::number(pick_to));
    show(ui_.kinetic_rate, QString::number(kinetic_rate, 'g', 6));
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
    request.filter = QStringLiteral("DAT Files (*.dat)");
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
        [this, result] {
            SetBusy(false, QString());
            if (result->cancelled) {
                ui_.status->setText(QStringLiteral("Loading cancelled: nothing changed."));
                return;
            }
            const density::LoadOutcome outcome = AdoptLoad(std::move(result->load), std::move(result->build));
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
        [this, build] {
            SetBusy(false, QString());
            base_image = build->base_image;
            RedrawMap();
            density::CommandResult result;
            if (!build->file_written) result.file_errors.push_back(build->file_error);
            Report(result, QStringLiteral("Weight by # transitions"));
        });
}

void COrvikDlg::CancelBackgroundWork() { task_->cancel(); }

void COrvikDlg::SetBusy(bool busy, const QString& what) {
    for (QWidget* w : ui_.client->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
            w->setEnabled(!busy);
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
    Report(DensityToolState::LockCutoffs(), QStringLiteral("Lock cutoffs"));
    ShowImages();
    ShowOutputs();
}

void COrvikDlg::StepSelection(bool forward) {
    DensityToolState::StepSelection(forward);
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
    Report(DensityToolState::SetCircle(), QStringLiteral("Set Circle"));
    ShowImages();
    ShowOutputs();
}

void COrvikDlg::FitGaussian() {
    if (busy() || !ReadExposureTime()) return;
    Report(DensityToolState::FitGaussian(), QStringLiteral("Fit Gaussian"));
    ShowImages();
    ShowOutputs();
}

void COrvikDlg::DumpLog() {
    if (busy() || !ReadStateCountForCommand()) return;
    const density::CommandResult result = DensityToolState::DumpLog();
    Report(result, QStringLiteral("Dump Log"));
    if (result.ok && result.message.empty())
        ui_.status->setText(QStringLiteral("Log written to %1").arg(qs(density::log_file_name(output_dir))));
}

// --- beyond the dialog's own commands ---

void COrvikDlg::ExportImage(const QString& caption, const QString& suggested, int width, int height,
                            const density::PackedPixel* pixels, int scale) {
    const QString folder = output_dir.empty() ? QString() : qs(output_dir);
    QString path = save_chooser_(this, caption, QStringLiteral("PNG images (*.png)"), folder + suggested);
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
    std::string error;
    if (!density::write_png(local_path(path), width, height, pixels, scale, error)) {
        Tell(MessageKind::Error, caption, qs(error));
        return;
    }
    ui_.status->setText(QStringLiteral("Saved %1").arg(path));
}

void COrvikDlg::ExportMap() {
    ExportImage(QStringLiteral("Export Map"), QStringLiteral("map.png"), density::kMapSize, density::kMapSize,
                display_image.data(), 2);
}

void COrvikDlg::ExportPanel() {
    ExportImage(QStringLiteral("Export Panel"), QStringLiteral("histogram.png"), density::kPanelWidth,
                density::kPanelHeight, panel_image.data(), 1);
}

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

void COrvikDlg::keyPressEvent(QKeyEvent* event) {
    // Enter while typing a number must not close the window and lose the session; Esc still does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
