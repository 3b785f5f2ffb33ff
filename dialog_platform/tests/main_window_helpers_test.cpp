/*
 * Checks the window-size fitting and the recent-selections list with small, fixed inputs. The test
 * runner calls the private slots one by one, and a slot whose name ends in _data fills the rows
 * for the slot it is named after. The list tests each build their own menu, and the restart test
 * goes through a settings file in a temporary directory.
 */
#include "dialog_platform/recent_selections.h"
#include "dialog_platform/screen_fit.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace dialog_platform;

class MainWindowHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void size_within_data() {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("expected");
        // 1280 x 800 at 150 %: 853 x 533 logical pixels, less a 40 px task bar.
        const QRect laptop(0, 0, 853, 493);
        QTest::newRow("fits as wanted") << QSize(700, 400) << QSize(500, 300) << laptop << QSize(700, 400);
        // Room is the available size less 16 across and 48 down: 853 x 493 leaves 837 x 445, and
        // both wanted sides are cut to it.
        QTest::newRow("too wide and too tall") << QSize(1200, 700) << QSize(500, 300) << laptop
                                               << QSize(853 - 16, 493 - 48);
        // The minimum wins over the screen: the width stays at 900 although only 853 is available,
        // while the height is still cut to 445.
        QTest::newRow("never below the minimum") << QSize(1200, 700) << QSize(900, 300) << laptop
                                                 << QSize(900, 493 - 48);
        // Only the size of the rectangle counts. The left edge at 1920 must not leak into the
        // width, which is 1280 - 16 = 1264; the height of 300 fits and stays.
        QTest::newRow("screen not at the origin") << QSize(3000, 300) << QSize(100, 100)
                                                  << QRect(1920, 0, 1280, 1000) << QSize(1280 - 16, 300);
    }
    void size_within() {
        QFETCH(QSize, wanted);
        QFETCH(QSize, minimum);
        QFETCH(QRect, available);
        QFETCH(QSize, expected);
        // The qualification is needed: inside the class the plain name finds this slot, which
        // hides the namespace's function.
        QCOMPARE(dialog_platform::size_within(wanted, minimum, available), expected);
    }

    void recent_selections_newest_first_without_repeats() {
        QMenu menu;
        RecentSelections recent(&menu, "recent", 3);
        recent.add({"/d/a.dat"});
        recent.add({"/d/b.dat", "/d/c.dat"});
        recent.add({"/d/a.dat"});  // picked again: moves up
        QCOMPARE(recent.entries(), (QList<QStringList>{{"/d/a.dat"}, {"/d/b.dat", "/d/c.dat"}}));
        recent.add({"/d/x.dat"});
        recent.add({"/d/y.dat"});  // a fourth entry pushes out the oldest
        QCOMPARE(recent.entries(), (QList<QStringList>{{"/d/y.dat"}, {"/d/x.dat"}, {"/d/a.dat"}}));

        QSignalSpy chosen(&recent, &RecentSelections::chosen);
        // The actions stand in the order of entries(), so index 2 is the oldest selection, and
        // they exist without the menu being opened.
        menu.actions().at(2)->trigger();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen[0][0].toStringList(), QStringList{"/d/a.dat"});
    }

    void recent_selections_survive_a_restart() {
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.ini");
        {
            QSettings settings(file, QSettings::IniFormat);
            QMenu menu;
            RecentSelections recent(&menu, "recent");
            recent.add({"/d/a.dat", "/d/b.dat"});
            recent.add({"/d/c.dat"});
            recent.save(settings);
            recent.clear();
            recent.add({"/d/only.dat"});
            recent.save(settings);  // a shorter list replaces the longer one
        }
        // The first QSettings is destroyed by now, which writes its pending changes. An entry left
        // over from the two-entry save would show up in this load.
        QSettings settings(file, QSettings::IniFormat);
        QMenu menu;
        RecentSelections recent(&menu, "recent");
        recent.load(settings);
        QCOMPARE(recent.entries(), (QList<QStringList>{{"/d/only.dat"}}));
    }

    void recent_labels_name_the_first_file_and_the_rest() {
        QCOMPARE(RecentSelections::label({"/data/t/trace0001.dat"}), QString("trace0001.dat  (/data/t)"));
        // The count leaves out the file already named: three files give "and 2 more".
        QCOMPARE(RecentSelections::label({"/data/t/trace0001.dat", "/data/t/trace0002.dat", "/data/t/trace0003.dat"}),
                 QString("trace0001.dat and 2 more  (/data/t)"));
    }
};

QTEST_MAIN(MainWindowHelpersTest)
#include "main_window_helpers_test.moc"
