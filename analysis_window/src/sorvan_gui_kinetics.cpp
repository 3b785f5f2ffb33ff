// The entry to the kinetics panel: "Kinetics..." and Analysis > Kinetics... for the traces of the
// last batch.
#include "analysis_window/sorvan_gui_dialog.h"

#include <QAction>
#include <QScreen>
#include <algorithm>
#include <QSettings>
#include <QPushButton>

namespace analysis_window {

void SorvanGuiWindow::open_kinetics_panel() {
    if (batch_running() || batch_rows_.empty()) return;
    if (!kinetics_panel_) {
        KineticsPanelOptions panel_options = options_.kinetics;
        // The panel remembers its frame time in the window's own settings.
        if (!panel_options.open_settings) panel_options.open_settings = [this] { return open_settings(); };
        if (!panel_options.confirm)
            panel_options.confirm = [this](QWidget*, const QString& question) { return confirm(question); };
        kinetics_panel_ = new KineticsPanel(panel_options, this);
        kinetics_panel_->setWindowFlag(Qt::Window);
        refresh_kinetics_traces();
        // Room for every setting and the tables, within the screen the window is on, its frame
        // (the title bar, as the main window's) included: Save must not open below the screen.
        const QRect screen = this->screen()->availableGeometry();
        const QSize frame = frameGeometry().size() - geometry().size();
        kinetics_panel_->resize(std::min(screen.width() - frame.width(), 1100),
                                std::min(screen.height() - frame.height(), 860));
    }
    kinetics_panel_->show();
    kinetics_panel_->raise();
    kinetics_panel_->activateWindow();
}

void SorvanGuiWindow::update_kinetics_entry() {
    const bool usable = !batch_running() && !batch_rows_.empty();
    kinetics_button_->setEnabled(usable);
    kinetics_action_->setEnabled(usable);
}
}  // namespace analysis_window
