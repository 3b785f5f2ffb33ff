// Orvik: the transition density map tool. One main window; the program ends when it closes.

#include <QApplication>

#include "orvik_dlg.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvik"));
    QApplication::setOrganizationName(QStringLiteral("Sorvan"));
    OrvikWindow window;
    window.show();
    return QApplication::exec();
}
