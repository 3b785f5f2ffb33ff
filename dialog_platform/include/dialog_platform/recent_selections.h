#pragma once
// A "Recent" menu of what the user opened lately: each entry is one selection of files (a batch
// picked at once), newest first, kept between runs in QSettings. Choosing an entry emits chosen()
// with its files; what opening them means is up to the window.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QMenu;
class QSettings;

namespace dialog_platform {

class RecentSelections : public QObject {
    Q_OBJECT
public:
    // Fills `menu` (owned by the caller) with up to max_entries entries and a "Clear" entry.
    RecentSelections(QMenu* menu, QString settings_key, int max_entries = 8, QObject* parent = nullptr);

    void load(QSettings& settings);
    void save(QSettings& settings) const;
    // Puts a selection first; the same selection picked before moves up instead of repeating.
    void add(const QStringList& files);
    void clear();
    const QList<QStringList>& entries() const { return entries_; }

    // The menu text of a selection: "a.dat", or "a.dat and 39 more" with the folder.
    static QString label(const QStringList& files);

signals:
    void chosen(const QStringList& files);

private:
    void rebuild_menu();

    QMenu* menu_;
    QString key_;
    int max_entries_;
    QList<QStringList> entries_;
};

}  // namespace dialog_platform
