/*
 * Keeps a bounded list of file selections, newest first, and mirrors it in a menu. Each change of
 * the list, by load, add or clear, rebuilds the whole menu, so the two stay in step. Settings are
 * touched only in load and save: a caller must call save to keep what add or clear changed.
 */
#include "dialog_platform/recent_selections.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace dialog_platform {

// A limit of zero or less is raised to 1.
RecentSelections::RecentSelections(QMenu* menu, QString settings_key, int max_entries, QObject* parent)
    : QObject(parent), menu_(menu), key_(std::move(settings_key)), max_entries_(std::max(1, max_entries)) {
    rebuild_menu();
}

void RecentSelections::load(QSettings& settings) {
    entries_.clear();
    const int count = settings.beginReadArray(key_);
    // The stored list may be longer than the present limit; reading from the front keeps the
    // newest entries.
    for (int i = 0; i < count && entries_.size() < max_entries_; ++i) {
        settings.setArrayIndex(i);
        const QStringList files = settings.value(QStringLiteral("files")).toStringList();
        if (!files.isEmpty()) entries_ << files;
    }
    settings.endArray();
    rebuild_menu();
}

void RecentSelections::save(QSettings& settings) const {
    settings.remove(key_);  // a shorter list must not keep the old tail
    settings.beginWriteArray(key_, int(entries_.size()));
    for (int i = 0; i < entries_.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("files"), entries_[i]);
    }
    settings.endArray();
}

void RecentSelections::add(const QStringList& files) {
    if (files.isEmpty()) return;
    // Lists match only with the same files in the same order. With a limit of 3 and entries A, B,
    // C, adding B gives B, A, C; adding D then gives D, B, A.
    entries_.removeAll(files);
    entries_.prepend(files);
    while (entries_.size() > max_entries_) entries_.removeLast();
    rebuild_menu();
}

void RecentSelections::clear() {
    entries_.clear();
    rebuild_menu();
}

QString RecentSelections::label(const QStringList& files) {
    if (files.isEmpty()) return QString();
    const QFileInfo first(files.first());
    if (files.size() == 1) return first.fileName() + QStringLiteral("  (") + QDir::toNativeSeparators(first.path()) + ')';
    return QStringLiteral("%1 and %2 more  (%3)")
        .arg(first.fileName())
        .arg(files.size() - 1)
        .arg(QDir::toNativeSeparators(first.path()));
}

void RecentSelections::rebuild_menu() {
    if (!menu_) return;
    // This also deletes the menu's own actions and with them their connections, so old handlers do
    // not pile up.
    menu_->clear();
    for (int i = 0; i < entries_.size(); ++i) {
        // "&1" .. "&9": the number is the entry's keyboard accelerator.
        const QString number = i < 9 ? QStringLiteral("&%1 ").arg(i + 1) : QStringLiteral("%1 ").arg(i + 1);
        // An ampersand in a file name would be taken for an accelerator mark, so it is doubled.
        // Only the label is treated, leaving the single one in the number at work.
        QAction* action = menu_->addAction(number + label(entries_[i]).replace('&', QStringLiteral("&&")));
        action->setToolTip(entries_[i].join('\n'));
        // The handler carries its own copy, as an index into entries_ would mean another selection
        // once the list changes.
        const QStringList files = entries_[i];
        connect(action, &QAction::triggered, this, [this, files] { emit chosen(files); });
    }
    if (entries_.isEmpty()) menu_->addAction(QStringLiteral("(none)"))->setEnabled(false);
    menu_->addSeparator();
    QAction* clear_action = menu_->addAction(QStringLiteral("Clear Recent"));
    clear_action->setEnabled(!entries_.isEmpty());
    connect(clear_action, &QAction::triggered, this, &RecentSelections::clear);
    menu_->setEnabled(true);
}

}  // namespace dialog_platform
