/*
 * Builds an icon, text and OK box, and adds a Help menu whose one entry runs a callback.
 * make_about_box hands over an unshown dialog, while show_about_box runs one modally and disposes
 * of it. The menu and the box are not connected here: the callback given to add_about_menu decides
 * what its entry does.
 */
#include "dialog_platform/about_box.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dialog_platform {

QDialog* make_about_box(QWidget* parent, const AboutInfo& info) {
    auto* box = new QDialog(parent);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setWindowTitle(info.caption);
    auto* row = new QHBoxLayout(box);
    auto* icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(info.icon.pixmap(32, 32));
    auto* text = new QLabel(info.text, box);
    text->setObjectName(QStringLiteral("aboutText"));
    auto* ok = new QPushButton(QStringLiteral("OK"), box);
    ok->setObjectName(QStringLiteral("aboutOk"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, box, &QDialog::accept);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addStretch();
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1, Qt::AlignTop);
    row->addLayout(buttons);
    return box;
}

void show_about_box(QWidget* parent, const AboutInfo& info) {
    QDialog* box = make_about_box(parent, info);
    box->exec();
    // Closing the dialog only hides it; without this each showing would leave another child on
    // parent.
    delete box;
}

AboutMenu add_about_menu(QWidget* window, const QString& entry_text, std::function<void()> on_triggered) {
    auto* bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("helpMenuBar"));
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    QAction* action = help->addAction(entry_text);
    QObject::connect(action, &QAction::triggered, window, [on_triggered] { on_triggered(); });
    // Only a layout reserves room for the bar; without one it stays a plain child that the caller
    // must place.
    if (window->layout()) window->layout()->setMenuBar(bar);
    return {bar, action};
}

}  // namespace dialog_platform
