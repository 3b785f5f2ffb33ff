// Run with QT_SCALE_FACTOR=1.5 on a 1280 x 800 screen (see CMakeLists.txt): the window must fit
// the 853 x 533 logical pixels left, with every control at least at its smallest readable size.

#include "analysis_window/sorvan_gui_dialog.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QPushButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace analysis_window;

namespace {

void save_screenshot(QWidget& window, const QString& name) {
    const QString dir = qEnvironmentVariable("SORVAN_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QVERIFY(window.grab().save(dir + "/" + name));
}

// Every visible control lies inside the window and is no smaller than it needs to be read.
void expect_nothing_clipped(QWidget& window) {
    const QRect inside = window.rect();
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window)) continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w);
        if (!control || qobject_cast<QLineEdit*>(w->parentWidget()) || qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        const QRect where(w->mapTo(&window, QPoint()), w->size());
        const QString name = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
        QVERIFY2(inside.contains(where), qPrintable(name + " lies outside the window"));
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            const int text = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(label->contentsRect().width() >= text,
                     qPrintable(QString("%1 cut: %2 px for %3 px of text").arg(name).arg(label->width()).arg(text)));
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            QVERIFY2(button->width() >= button->minimumSizeHint().width(), qPrintable(name + " is too narrow"));
    }
}

}  // namespace

class WindowFitTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // The screen this test is meant for; anything else means the environment was not set.
        QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->devicePixelRatio(), 1.5);
        QCOMPARE(screen->geometry().size(), QSize(853, 533));
    }

    void opens_inside_the_screen() {
        SorvanGuiOptions options;
        options.settings_file = dir_.filePath("fresh.ini");
        SorvanGuiWindow window(options);
        QVERIFY(window.findChild<QPushButton*>("kineticsButton"));  // the widest command row there is
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = window.screen()->availableGeometry();
        QVERIFY2(available.contains(window.geometry()),
                 qPrintable(QString("window %1 x %2 at %3, %4 on %5 x %6")
                                .arg(window.width()).arg(window.height()).arg(window.x()).arg(window.y())
                                .arg(available.width()).arg(available.height())));
        QVERIFY(window.minimumSizeHint().width() <= available.width());
        QVERIFY(window.minimumSizeHint().height() <= available.height());
        expect_nothing_clipped(window);
        save_screenshot(window, "sorvan-gui-1280x800-at-150.png");

        // After a batch of recorded traces the bar under the graph shows too: the window still fits.
        window.findChild<QWidget*>("selectionBar")->show();
        QVERIFY(window.minimumSizeHint().width() <= available.width());
        QVERIFY(window.minimumSizeHint().height() <= available.height());
        QVERIFY(available.contains(window.geometry()));
        expect_nothing_clipped(window);
    }

    void a_size_remembered_on_a_bigger_screen_still_fits() {
        const QString file = dir_.filePath("big.ini");
        {
            SorvanGuiOptions options;
            options.settings_file = file;
            SorvanGuiWindow window(options);
            window.show();
            window.setGeometry(0, 0, 1700, 1000);  // as if left so on a large monitor
            window.close();
        }
        SorvanGuiOptions options;
        options.settings_file = file;
        SorvanGuiWindow window(options);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.screen()->availableGeometry().contains(window.geometry()));
        expect_nothing_clipped(window);
    }
};

QTEST_MAIN(WindowFitTest)
#include "window_fit_test.moc"
