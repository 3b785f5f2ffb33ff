/*
 * Runs the main window: it ties the controls to the commands, moves values between fields and
 * members, shows the outcome of commands and asks before fitted rates are lost on closing. The
 * constructor creates the controls, binds them to members, restores the settings, fills the
 * display and only then connects the signals. Background work goes through task_, whose signals
 * drive the progress bar and the completion handler, while SetBusy switches the inputs between
 * locked and usable. The file picker, message sinks, save chooser and close question can each be
 * replaced from outside.
 */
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
#include <algorithm>
#include <span>

#include "background_task.h"
#include "dialog_platform/about_box.h"
#include "dialog_platform/packed_image.h"
#include "histogram_view.h"
#include "map_jobs.h"
#include "map_view.h"
#include "orvik_dlg_internal.h"
#include "orvik_guide.h"

namespace {

// The program's icon: a small heat map with one bright spot, drawn rather than shipped.
QIcon make_icon() {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::black);
        QPainter painter(&pixmap);
        // Centre and radius scale with the icon: at 32 pixels the spot sits at (11.2, 19.2) with
        // radius 14.4. Its last stop is transparent, so the black fill shows beyond it.
        QRadialGradient spot(size * 0.35, size * 0.6, size * 0.45);
        spot.setColorAt(0.0, QColor(255, 255, 160));
        spot.setColorAt(0.4, QColor(230, 80, 20));
        spot.setColorAt(1.0, QColor(0, 0, 0, 0));
        painter.fillRect(pixmap.rect(), spot);
        painter.setPen(QColor(255, 255, 255));
        painter.drawLine(size / 2, 0, size / 2, size - 1);
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString default_save_chooser(QWidget* parent, const QString& caption, const QString& filter,
                             const QString& suggested) {
    // Gives an empty string when the user cancels.
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

bool default_close_confirmer(QWidget* parent, const QString& question) {
    // No is the default button, so a stray Enter keeps the window open; only an explicit Yes
    // counts as consent.
    return QMessageBox::question(parent, QStringLiteral("Orvik"), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

using namespace orvik_internal;

OrvikWindow::OrvikWindow(QWidget* parent, QSettings* settings) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Orvik"));
    icon = make_icon();
    setWindowIcon(icon);
    setAcceptDrops(true);
    if (settings) {
        // Settings passed in remain the caller's and must outlive the window. Otherwise
        // own_settings_ owns the object and settings_ merely points to it.
        settings_ = settings;
    } else {
        own_settings_ = std::make_unique<QSettings>(QStringLiteral("Sorvan"), QStringLiteral("Orvik"));
        settings_ = own_settings_.get();
    }
    // The pair on show is outlined on screen; its cells keep their colours.
    tint_selection = false;

    // The controls must exist first: the inline sink takes ui_.status, and the bindings below take
    // the fields.
    BuildControls();
    BuildMenus();
    modal_sink_ = std::make_unique<dialog_platform::ModalMessageSink>(this);
    inline_sink_ = std::make_unique<dialog_platform::InlineMessageSink>(ui_.status);
    // Commands report in a modal box, whereas messages about typing go to the status line, so a
    // half-typed number does not interrupt the user.
    command_sink_ = modal_sink_.get();
    typing_sink_ = inline_sink_.get();
    save_chooser_ = default_save_chooser;
    close_confirmer_ = default_close_confirmer;
    // Although a child of the window, the task is deleted by hand in the destructor: Qt would
    // delete children only after this class's members are gone.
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
    // Restoring comes before show_fields, so that the fields show the saved values rather than the
    // defaults.
    RestoreSettings();
    ShowCutoffList();
    inputs_.show_fields();
    RedrawMap();
    ShowOutputs();
    ShowRecentLoads();
    // Connected last, because filling the cutoff list can emit currentIndexChanged, which would
    // run SelectCutoff during start-up.
    ConnectControls();
    PlaceOnScreen();
}

void OrvikWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The first step has the focus; no field starts selected under the user's typing.
    if (!shown_before_) ui_.load_files->setFocus();
    // Later shows leave the focus alone.
    shown_before_ = true;
}

OrvikWindow::~OrvikWindow() {
    // Stop and wait for background work before any member goes; it only holds copies, but no
    // completion may run on a half-destroyed window.
    delete task_;
}

void OrvikWindow::ConnectControls() {
    connect(ui_.load_files, &QPushButton::clicked, this, [this] { LoadFiles(); });
    connect(ui_.lock_cutoffs, &QPushButton::clicked, this, [this] { LockCutoffs(); });
    connect(ui_.fit_gaussian, &QPushButton::clicked, this, [this] { FitGaussian(); });
    connect(cutoff_combo, &QComboBox::currentIndexChanged, this, [this] { SelectCutoff(); });
    connect(ui_.raise_cutoff, &QPushButton::clicked, this, [this] { RaiseCutoff(); });
    connect(ui_.lower_cutoff, &QPushButton::clicked, this, [this] { LowerCutoff(); });
    // textEdited fires for the user's typing but not for setText, so code that rewrites a field
    // does not set off its handler. The clicked signal of the check boxes likewise ignores
    // setChecked.
    connect(ui_.state_count, &QLineEdit::textEdited, this, [this] { SetStateCount(); });
    connect(ui_.refresh_cutoffs, &QPushButton::clicked, this, [this] { RefreshCutoff(); });
    connect(ui_.step_forward, &QPushButton::clicked, this, [this] { StepSelection(true); });
    connect(ui_.step_backward, &QPushButton::clicked, this, [this] { StepSelection(false); });
    connect(ui_.dump_log, &QPushButton::clicked, this, [this] { DumpLog(); });
    connect(ui_.peaks_in_report, &QLineEdit::textEdited, this, [this] { ReadPeaksInReport(); });
    connect(ui_.exposure_time, &QLineEdit::textEdited, this, [this] { ReadExposureWhileTyping(); });
    connect(ui_.use_circles, &QCheckBox::clicked, this, [this] { ReadUseCircles(); });
    connect(ui_.radius_down, &QPushButton::clicked, this, [this] { ResizeCircle(-1); });
    connect(ui_.radius_up, &QPushButton::clicked, this, [this] { ResizeCircle(+1); });
    // The arguments are row step, then column step. Rows count downwards on the map, so up is -1.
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
    connect(ui_.map, &MapView::cell_clicked, this, &OrvikWindow::PlaceCircle);
    connect(task_, &BackgroundTask::progress, this, [this](int done, int total) {
        // A real total turns the bar from the endless animation set in SetBusy into a measured
        // one.
        ui_.progress->setRange(0, total);
        ui_.progress->setValue(done);
    });
    connect(task_, &BackgroundTask::finished, this, &OrvikWindow::background_work_finished);
}

void OrvikWindow::set_file_picker(dialog_platform::FilePicker* picker) {
    // Null brings back the built-in dialog. The window keeps only the pointer, so a picker passed
    // in must outlive its use here.
    picker_ = picker ? picker : &dialog_picker_;
}

void OrvikWindow::set_message_sinks(dialog_platform::MessageSink* commands,
                                  dialog_platform::MessageSink* typing) {
    // Each null falls back on its own, so one sink can be replaced without the other. Neither is
    // owned by the window.
    command_sink_ = commands ? commands : modal_sink_.get();
    typing_sink_ = typing ? typing : inline_sink_.get();
}

void OrvikWindow::set_save_file_chooser(SaveFileChooser chooser) {
    // An empty function restores the default. The explicit SaveFileChooser gives both branches of
    // the conditional one type.
    save_chooser_ = chooser ? std::move(chooser) : SaveFileChooser(default_save_chooser);
}

void OrvikWindow::set_close_confirmer(CloseConfirmer confirmer) {
    close_confirmer_ = confirmer ? std::move(confirmer) : CloseConfirmer(default_close_confirmer);
}

bool OrvikWindow::busy() const { return task_->running(); }

// --- messages ---

void OrvikWindow::Tell(MessageKind kind, const QString& title, const QString& text, QWidget* control) {
    dialog_platform::Message message;
    message.kind = kind;
    message.title = title;
    message.text = text;
    message.control = control;
    command_sink_->show(message);
}

// Shows a result in one place only, the most serious part first: a refusal, then file errors, then
// the success message. A refusal without text stays silent.
void OrvikWindow::Report(const density::CommandResult& result, const QString& title) {
    // A refusal's message already names any file that could not be written.
    if (!result.ok) {
        if (!result.message.empty()) Tell(MessageKind::Warning, title, qs(result.message));
    } else if (!result.file_errors.empty()) {
        // Several failed files share one message, a line for each, instead of a box apiece.
        QStringList lines;
        for (const std::string& error : result.file_errors) lines << qs(error);
        Tell(MessageKind::Error, title, lines.join(QLatin1Char('\n')));
    } else if (!result.message.empty()) {
        // The status line has room for one line, so "a\nb" shows as "a".
        ui_.status->setText(qs(result.message).section(QLatin1Char('\n'), 0, 0));
    }
}

// The member changes only if the text parses; on failure it keeps its old value and the user has
// already been told, so a caller can simply return. The text in what needs a %1, where the
// rejected input goes.
bool OrvikWindow::ReadNumber(QLineEdit* edit, const QString& command, const QString& what, double& member) {
    const auto value = DataExchange::parse_double(edit->text());
    if (!value) {
        Tell(MessageKind::Warning, command, what.arg(edit->text()), edit);
        return false;
    }
    member = *value;
    return true;
}

void OrvikWindow::CancelBackgroundWork() { task_->cancel(); }

void OrvikWindow::SetBusy(bool busy, const QString& what) {
    // Disabling moves the focus on; afterwards it goes back where the user left it rather than
    // into a field, where the next keys would overwrite a number.
    if (busy) focus_before_busy_ = QApplication::focusWidget();
    // Check boxes are covered too, being QAbstractButtons. Labels and the map are not touched, so
    // hovering still shows values during a job.
    for (QWidget* w : ui_.client->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
            w->setEnabled(!busy);
    }
    if (!busy) {
        // With no remembered widget, the focus goes to the load button, the first step of the
        // work.
        QWidget* back = focus_before_busy_ ? focus_before_busy_.data() : ui_.load_files;
        if (back->isEnabled()) back->setFocus();
    }
    ui_.progress->setVisible(busy);
    ui_.cancel->setVisible(busy);
    // An empty range makes the bar an endless animation until the first progress signal brings a
    // total.
    ui_.progress->setRange(0, 0);
    if (busy) ui_.status->setText(what);
    // A drop would start a second load, so drops are refused while a job runs.
    setAcceptDrops(!busy);
}

void OrvikWindow::ShowGuide() { show_orvik_guide(this); }

void OrvikWindow::ShowAboutBox() {
    dialog_platform::AboutInfo info;
    info.caption = QStringLiteral("About Orvik");
    info.text = QStringLiteral("Orvik Version 1.0\nTransition density maps and kinetic rates");
    info.icon = icon;
    dialog_platform::show_about_box(this, info);
}

void OrvikWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    // Leaving without accepting refuses the drag, and Qt then delivers no drop.
    if (busy() || !data->hasUrls()) return;
    // All or nothing: one web link among ten files turns the whole drag away.
    for (const QUrl& url : data->urls())
        if (!url.isLocalFile()) return;
    event->acceptProposedAction();
}

void OrvikWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Local files keep the order in which the drag lists them.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    LoadReportFiles(paths);
}

void OrvikWindow::closeEvent(QCloseEvent* event) {
    // Counted at the moment of closing; with zero the window closes without a question.
    const int unlogged = UnloggedFits();
    if (unlogged > 0) {
        // One fit reads "1 fitted rate has not been written ... writes it", three read "3 fitted
        // rates have not been written ... writes them".
        const QString question =
            QStringLiteral("%1 fitted %2 not been written to log.dat (\"Dump Log\" writes %3). Close Orvik anyway?")
                .arg(unlogged)
                .arg(unlogged == 1 ? QStringLiteral("rate has") : QStringLiteral("rates have"))
                .arg(unlogged == 1 ? QStringLiteral("it") : QStringLiteral("them"));
        if (!close_confirmer_(this, question)) {
            // Ignoring the event keeps the window open, and the early return skips saving the
            // settings.
            event->ignore();
            return;
        }
    }
    // Saved only once the close is certain.
    SaveSettings();
    event->accept();
}
