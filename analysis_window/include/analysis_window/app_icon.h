#pragma once
// The application icon of sorvan-gui, drawn in code: a noisy trace with its idealised steps.

#include <QIcon>

namespace analysis_window {

QIcon sorvan_gui_icon();

}  // namespace analysis_window
