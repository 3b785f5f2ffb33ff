#pragma once
// Texts and sizes the parts of the main window share.

#include <QSize>
#include <QString>

namespace analysis_window::window_texts {

inline const QString kCaption = QStringLiteral("Sorvan GUI");
inline const QString kReadyText =
    QStringLiteral("Ready: set the number of states, then Load and Analyze Data (Ctrl+O) and pick trace files.");
// The guide's section about this window (its heading "2. Fit every trace: sorvan-gui").
inline const QString kGuideSection = QStringLiteral("2-fit-every-trace-sorvan-gui");
inline const QSize kPreferredSize(1120, 660);

}  // namespace analysis_window::window_texts
