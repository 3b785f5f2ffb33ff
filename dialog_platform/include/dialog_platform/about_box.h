#pragma once
// The about box of a window and the menu entry that opens it. Most Linux desktops give a window no
// system menu we can extend, so the entry goes into a small Help menu bar on the window itself.

#include <QIcon>
#include <QString>
#include <functional>

class QAction;
class QDialog;
class QMenuBar;
class QWidget;

namespace dialog_platform {

struct AboutInfo {
    QString caption;  // window title, e.g. "About Sorvan GUI"
    QString text;     // e.g. "Sorvan GUI Version 1.0"
    QIcon icon;
};

// Builds the box (icon, text, default "OK" button that accepts) without showing it.
QDialog* make_about_box(QWidget* parent, const AboutInfo& info);
// Builds the box and runs it modally.
void show_about_box(QWidget* parent, const AboutInfo& info);

struct AboutMenu {
    QMenuBar* bar = nullptr;
    QAction* action = nullptr;  // the entry; triggering it runs on_triggered
};
// Creates a menu bar on window with a "&Help" menu holding entry_text. When window has a layout
// the bar is set as its menu bar; otherwise the caller places it (it sits at the top, full width).
AboutMenu add_about_menu(QWidget* window, const QString& entry_text, std::function<void()> on_triggered);

}  // namespace dialog_platform
