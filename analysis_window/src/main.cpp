// sorvan-gui: the analysis window. The program ends when the window closes.

#include "analysis_window/sorvan_gui_dialog.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Sorvan"));  // where remembered settings live
    QApplication::setApplicationName(QStringLiteral("Sorvan GUI"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    analysis_window::SorvanGuiWindow window;
    window.show();
    return QApplication::exec();
}
