// Orvik: the transition density map tool. One dialog; the program ends when it closes.

#include <QApplication>

#include "orvik_dlg.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvik"));
    auto* dialog = new COrvikDlg;
    dialog->exec();
    delete dialog;
    return 0;
}
