// The main window itself: construction, the data exchange between fields and controls, the
// engine::TraceView operations, the about box, the guide and closing. The other jobs live beside
// it: sorvan_gui_layout.cpp (controls and menus), sorvan_gui_settings.cpp (fit settings, guesses,
// remembered values), sorvan_gui_batch.cpp (the batch), sorvan_gui_graph.cpp (range and export),
// sorvan_gui_kinetics.cpp (the entry to the kinetics panel), sorvan_gui_selection.cpp (which traces
// and frames the kinetics panel uses).
#include "analysis_window/sorvan_gui_dialog.h"

#include "analysis_window/app_icon.h"
#include "sorvan_gui_texts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>

namespace analysis_window {

using dialog_platform::MessageKind;
using namespace window_texts;

SorvanGuiWindow::SorvanGuiWindow(SorvanGuiOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), modal_sink_(this) {
    m_icon = sorvan_gui_icon();
    setWindowTitle(kCaption);
    setWindowIcon(m_icon);
    build_controls();
    build_menus();
    update_kinetics_entry();  // nothing to fit until a batch has run
    bind_fields();

    batch_ = std::make_unique<BatchRunner>(options_.fit_job, options_.parallel_fits);
    batch_->set_result_handler([this](int index, const TraceOutcome& r) { batch_result(index, r); });
    connect(batch_.get(), &BatchRunner::waiting_for, this, &SorvanGuiWindow::batch_waiting_for);
    connect(batch_.get(), &BatchRunner::finished, this, &SorvanGuiWindow::batch_ended);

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
    show_fields();
    use_guesses_clicked();  // ticked and N differs from 0: builds the list for two states
    m_useGuesses = 0;
    show_fields();
    restore_settings();  // the user's last values, where they are usable
}

SorvanGuiWindow::~SorvanGuiWindow() {
    // Waits for fits still running; they hold no reference to the window.
    batch_.reset();
}

void SorvanGuiWindow::bind_fields() {
    exchange_.bind_check(use_guesses_check_, &m_useGuesses)
        .bind_double(guess_value_edit_, &m_guessValue)
        .bind_int(num_states_edit_, &m_numStates, engine::kMinStates, engine::kMaxStates)
        .bind_double(max_probability_edit_, &m_maxProbability)
        .bind_int(zoom_from_edit_, &m_zoomFrom)
        .bind_int(zoom_to_edit_, &m_zoomTo);
}

std::optional<dialog_platform::ExchangeFailure> SorvanGuiWindow::read_controls(dialog_platform::ReadOptions options) {
    auto failure = exchange_.read_controls(inline_sink_.get(), options);
    if (!failure) inline_sink_->clear();
    return failure;
}

void SorvanGuiWindow::show_fields() { exchange_.show_fields(); }

dialog_platform::MessageSink& SorvanGuiWindow::box() {
    return options_.message_box ? *options_.message_box : modal_sink_;
}

QString SorvanGuiWindow::field_name(const QWidget* control) const {
    if (control == num_states_edit_) return QStringLiteral("Number of States to Fit");
    if (control == guess_value_edit_) return QStringLiteral("Guess of state %1").arg(m_guessStateCombo->currentText());
    if (control == zoom_from_edit_) return QStringLiteral("Graph Scaling, from");
    if (control == zoom_to_edit_) return QStringLiteral("Graph Scaling, to");
    if (control == max_probability_edit_) return QStringLiteral("Maximum Probability Found");
    return QStringLiteral("A setting");
}

dialog_platform::AboutInfo SorvanGuiWindow::about_info() const {
    return {QStringLiteral("About Sorvan GUI"), QStringLiteral("Sorvan GUI Version 1.0"), m_icon};
}

void SorvanGuiWindow::show_about() { dialog_platform::show_about_box(this, about_info()); }

QUrl SorvanGuiWindow::guide_url() const {
    const QDir program(QCoreApplication::applicationDirPath());
    const QStringList candidates{program.filePath(QStringLiteral("../share/doc/sorvan/docs/guide.md")),
#ifdef SORVAN_SOURCE_GUIDE
                                 QStringLiteral(SORVAN_SOURCE_GUIDE)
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

void SorvanGuiWindow::open_guide() {
    const QUrl url = guide_url();
    const bool opened = !url.isEmpty() && (options_.open_url ? options_.open_url(url) : QDesktopServices::openUrl(url));
    if (opened) return;
    box().show({MessageKind::Warning, kCaption,
                url.isEmpty() ? QStringLiteral("The guide (docs/guide.md, section \"2. Fit every trace: sorvan-gui\") was "
                                               "not found beside the program.")
                              : QStringLiteral("Cannot open the guide %1: no program to show it was found.")
                                    .arg(url.toString()),
                nullptr});
}

void SorvanGuiWindow::plot_trace(const std::vector<double>& ratio) {
    num_points = int(ratio.size());
    m_graph->plot_trace(ratio);
}

void SorvanGuiWindow::set_x_range(double from, double to) { m_graph->set_x_range(from, to); }

void SorvanGuiWindow::autoscale_y() { m_graph->autoscale_y(); }

void SorvanGuiWindow::plot_path(const std::vector<double>& path_values) { m_graph->plot_path(path_values); }

void SorvanGuiWindow::show_max_probability(double value) {
    m_maxProbability = value;
    show_fields();
}

bool SorvanGuiWindow::confirm(const QString& question) {
    if (options_.confirm) return options_.confirm(this, question);
    return QMessageBox::question(this, kCaption, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

QString SorvanGuiWindow::work_lost_by_closing() const {
    QStringList lost;
    if (batch_running())
        lost << QStringLiteral("The batch is running (%1 of %2 files analysed): it stops after the fits in progress, "
                               "whose files are kept.")
                    .arg(batch_->handed_back())
                    .arg(batch_->total());
    if (kinetics_panel_ && kinetics_panel_->running())
        lost << QStringLiteral("The Kinetics fit is running: it is stopped and its result is lost.");
    else if (kinetics_panel_ && kinetics_panel_->has_unsaved_result())
        lost << QStringLiteral("The Kinetics result on show is not saved: it is lost.");
    return lost.join(QLatin1Char('\n'));
}

void SorvanGuiWindow::closeEvent(QCloseEvent* event) {
    // Asked once: a window already waiting for its batch to end closes when it ends.
    if (!close_after_batch_) {
        const QString lost = work_lost_by_closing();
        if (!lost.isEmpty() && !confirm(lost + QStringLiteral("\n\nQuit Sorvan GUI?"))) {
            event->ignore();
            return;
        }
    }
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
