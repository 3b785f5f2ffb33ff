// The entry to the kinetics panel: "Kinetics..." and Analysis > Kinetics... for the traces of the
// last batch.
#include "analysis_window/sorvan_gui_dialog.h"

#include <QAction>
#include <QSettings>
#include <QPushButton>

namespace analysis_window {

void SorvanGuiWindow::open_kinetics_panel() {
    if (batch_running() || batch_whole_.empty()) return;
    if (!kinetics_panel_) {
        KineticsPanelOptions panel_options = options_.kinetics;
        // The panel remembers its frame time in the window's own settings.
        if (!panel_options.open_settings) panel_options.open_settings = [this] { return open_settings(); };
        kinetics_panel_ = new KineticsPanel(panel_options, this);
        kinetics_panel_->setWindowFlag(Qt::Window);
        kinetics_panel_->set_traces(batch_traces_, kept_timing_);
    }
    kinetics_panel_->show();
    kinetics_panel_->raise();
    kinetics_panel_->activateWindow();
}

void SorvanGuiWindow::update_kinetics_entry() {
    const bool usable = !batch_running() && !batch_whole_.empty();
    kinetics_button_->setEnabled(usable);
    kinetics_action_->setEnabled(usable);
}
}  // namespace analysis_window
