// Orvik on a small screen: 1280 x 800 pixels at 150 % scaling (853 x 533 in the window's units).
// Run with QT_SCALE_FACTOR=1.5 on an offscreen screen of 1280 x 800 (see CMakeLists.txt).

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "map_view.h"
#include "orvik_dlg.h"

namespace {

// Every control and the status line lie wholly inside the window, and the window on the screen.
void check_fits(OrvikWindow& window) {
    // A failed check returns from this function only, so the calling test carries on with whatever
    // follows the call.
    const QRect available = window.screen()->availableGeometry();
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("window %1 x %2 at %3, %4 on %5 x %6")
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())
                            .arg(window.frameGeometry().x())
                            .arg(window.frameGeometry().y())
                            .arg(available.width())
                            .arg(available.height())));
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Skips hidden controls and those belonging to a separate top-level window, whose
        // positions say nothing about this layout.
        if (!w->isVisibleTo(&window) || w->window() != &window) continue;
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QLabel*>(w)) continue;
        // Child positions are relative to their parents, so they are mapped to window coordinates
        // before the comparison.
        const QRect where(w->mapTo(&window, QPoint(0, 0)), w->size());
        QVERIFY2(window.rect().contains(where), qPrintable(w->objectName() + QLatin1Char(' ') + w->metaObject()->className()));
        // Captions are not cut.
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(),
                     qPrintable(w->objectName() + QStringLiteral(" is squeezed")));
    }
    QStatusBar* status = window.statusBar();
    QVERIFY(status->isVisible());
    QVERIFY(window.rect().contains(QRect(status->mapTo(&window, QPoint(0, 0)), status->size())));
    QVERIFY(window.controls().status->width() > 100);
    // The map keeps a pixel a cell at least.
    QVERIFY(window.controls().map->cells_rect().width() >= 201);
}

}  // namespace

class OrvikSmallScreenTest : public QObject {
    Q_OBJECT
private slots:
    // Slots run in declaration order, so a wrong screen setup is reported ahead of the layout
    // results.
    void theScreenIsSmall();
    void opensWholeOnTheScreen();
    void aRememberedLargerSizeStillFits();
};

void OrvikSmallScreenTest::theScreenIsSmall() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Qt reads the factor while the application object is being built, so the test can only
    // confirm it, not set it here.
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("1.5"));
    // Qt reports the size in scaled units: 853 x 533 times 1.5 is 1279.5 x 799.5, which QSize
    // rounds to 1280 x 800.
    QCOMPARE(screen->size() * screen->devicePixelRatio(), QSize(1280, 800));
}

void OrvikSmallScreenTest::opensWholeOnTheScreen() {
    QTemporaryDir dir;
    // A private ini file keeps the user's own settings out of the test. The folder is declared
    // first so that it outlives the settings object writing into it.
    QSettings settings(dir.filePath(QStringLiteral("orvik.ini")), QSettings::IniFormat);
    OrvikWindow window(nullptr, &settings);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    check_fits(window);
    const QByteArray folder = qgetenv("SORVAN_SCREENSHOT_DIR");
    // The picture is optional: with the variable unset or empty nothing is saved, otherwise a
    // failed save fails the test.
    if (!folder.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        QVERIFY(window.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("orvik_1280x800_at_150.png"))));
    }
}

void OrvikSmallScreenTest::aRememberedLargerSizeStillFits() {
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("orvik.ini")), QSettings::IniFormat);
    {
        // The inner scope destroys this window before the second one is built, leaving the shared
        // settings object as the link between them.
        OrvikWindow big(nullptr, &settings);
        big.show();
        // Well beyond the 853 x 533 units available, so reusing this size unchanged would fail
        // check_fits.
        big.resize(1600, 1000);  // as on a larger screen
        QVERIFY(big.close());
    }
    OrvikWindow window(nullptr, &settings);
    window.show();
    // Geometry is measured only once the window is exposed, because layouts may not have settled
    // before that.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    check_fits(window);
}

QTEST_MAIN(OrvikSmallScreenTest)
#include "orvik_small_screen_test.moc"
