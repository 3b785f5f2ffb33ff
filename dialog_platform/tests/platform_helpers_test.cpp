/*
 * Checks the platform helpers one at a time: packed images and their drawing, point mapping, the
 * scripted file picker, inline messages, the about box and menu, and font-based units. Each test
 * builds its own widgets or images and shares no state with the others. Dialogs are driven by
 * simulated clicks and triggered actions, so nothing waits for a user.
 */
#include "dialog_platform/about_box.h"
#include "dialog_platform/dialog_units.h"
#include "dialog_platform/file_picker.h"
#include "dialog_platform/message_sink.h"
#include "dialog_platform/packed_image.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <array>

using namespace dialog_platform;

class PlatformHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void packed_pixels_become_opaque_rgb32() {
        // Pixels run row by row, so index 3 of this 3 x 2 image is (0, 1). The top byte is 0 in
        // the input, yet qRgb() carries alpha 255, so the comparisons also prove that the pixels
        // come out opaque.
        const std::array<std::uint32_t, 6> pixels{0x00ff0000, 0x0000ff00, 0x000000ff,
                                                  0x00123456, 0x00000000, 0x00ffffff};
        const QImage image = image_from_packed_rgb(pixels, 3, 2);
        QCOMPARE(image.format(), QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(image.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(1, 0), qRgb(0, 255, 0));
        QCOMPARE(image.pixel(2, 0), qRgb(0, 0, 255));
        QCOMPARE(image.pixel(0, 1), qRgb(0x12, 0x34, 0x56));
        QCOMPARE(image.pixel(1, 1), qRgb(0, 0, 0));
        QCOMPARE(image.pixel(2, 1), qRgb(255, 255, 255));
    }

    void too_few_pixels_are_refused() {
        // A 2 x 2 image needs four pixels and gets three.
        const std::array<std::uint32_t, 3> pixels{};
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, image_from_packed_rgb(pixels, 2, 2));
    }

    void stretching_copies_blocks_without_blending() {
        const std::array<std::uint32_t, 2> pixels{0x00ff0000, 0x000000ff};
        const QImage source = image_from_packed_rgb(pixels, 2, 1);
        QImage target(40, 10, QImage::Format_RGB32);
        target.fill(Qt::white);
        {
            QPainter painter(&target);
            // Smoothing is switched on first so that the test can tell whether draw_stretched
            // draws without it and then puts the caller's setting back.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            draw_stretched(painter, source, QRect(0, 0, 40, 10));
            QVERIFY(painter.testRenderHint(QPainter::SmoothPixmapTransform));  // restored
        }
        // Each source pixel covers 20 columns, so red ends at 19 and blue begins at 20. Blending
        // would show first at this seam.
        QCOMPARE(target.pixel(19, 5), qRgb(255, 0, 0));
        QCOMPARE(target.pixel(20, 5), qRgb(0, 0, 255));
        QCOMPARE(target.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(target.pixel(39, 9), qRgb(0, 0, 255));
    }

    void widget_points_map_into_the_image() {
        // The target is twice the image's size: 201 / 2 = 100.5 and 402 / 2 = 201. The second
        // point lies on the bottom edge, one past the last row, and is not clamped. Scaling by
        // right() - left(), which is 401 for a QRect of width 402, would miss both values.
        const QRect target(10, 20, 402, 402);
        const QPointF p = widget_to_image(QPointF(10 + 201, 20 + 402), target, QSize(201, 201));
        QCOMPARE(p.x(), 100.5);
        QCOMPARE(p.y(), 201.0);
    }

    void scripted_picker_answers_in_turn_then_cancels() {
        ScriptedFilePicker picker;
        picker.answers.push_back({"/data/b.dat", "/data/a.dat"});
        const OpenFilesRequest request{"Open", "DAT Files (*.dat)", ""};
        // The files come back in the order scripted, not sorted.
        QCOMPARE(picker.pick_open_files(nullptr, request), QStringList({"/data/b.dat", "/data/a.dat"}));
        QVERIFY(picker.pick_open_files(nullptr, request).isEmpty());
        // The cancelled call is recorded too, hence two requests for one answer.
        QCOMPARE(picker.requests.size(), std::size_t(2));
        QCOMPARE(picker.requests[0].filter, QString("DAT Files (*.dat)"));
    }

    void inline_sink_marks_and_clears() {
        QWidget window;
        auto* label = new QLabel(&window);
        auto* edit = new QLineEdit(&window);
        edit->setStyleSheet("color: black;");
        // Declared after the window, so the sink is destroyed while the label and the edit still
        // exist.
        InlineMessageSink sink(label);
        sink.show({MessageKind::Warning, "", "Please enter a number.", edit});
        QCOMPARE(label->text(), QString("Please enter a number."));
        QVERIFY(edit->styleSheet().contains("background-color"));
        // The style to restore must still be the one from before the first message. Were the
        // highlighted sheet taken as the original here, clear() would leave the background colour
        // behind.
        sink.show({MessageKind::Warning, "", "Please enter a number.", edit});  // same control again
        QVERIFY(edit->styleSheet().startsWith("color: black;"));
        sink.clear();
        QVERIFY(label->text().isEmpty());
        QCOMPARE(edit->styleSheet(), QString("color: black;"));
    }

    void inline_sink_clear_keeps_a_status_written_since() {
        QWidget window;
        auto* label = new QLabel(&window);
        auto* edit = new QLineEdit(&window);
        InlineMessageSink sink(label);
        sink.clear();  // nothing shown yet: the label's status stays
        label->setText("Loaded 40 files, 160 rows.");
        // This call has a text to lose: the sink has shown nothing, so the status is not its own
        // to remove.
        sink.clear();
        QCOMPARE(label->text(), QString("Loaded 40 files, 160 rows."));
        sink.show({MessageKind::Warning, "", "Enter 1 to 10 states.", edit});
        // The label and the control are undone separately: the newer status stays, but the edit
        // still loses its highlight.
        label->setText("Log written to log.dat");
        sink.clear();
        QCOMPARE(label->text(), QString("Log written to log.dat"));
        QVERIFY(!edit->styleSheet().contains("background-color"));
    }

    void about_box_shows_text_and_closes_on_ok() {
        QWidget window;
        QDialog* box = make_about_box(&window, {"About Sorvan GUI", "Sorvan GUI Version 1.0", QIcon()});
        QCOMPARE(box->windowTitle(), QString("About Sorvan GUI"));
        // The children are found by object name, so these names are part of what make_about_box
        // promises.
        QCOMPARE(box->findChild<QLabel*>("aboutText")->text(), QString("Sorvan GUI Version 1.0"));
        auto* ok = box->findChild<QPushButton*>("aboutOk");
        QVERIFY(ok->isDefault());
        // show() returns at once, whereas exec() would block in its own event loop before the
        // click could be sent.
        box->show();
        QTest::mouseClick(ok, Qt::LeftButton);
        // Closing must leave the box alive, since its result and visibility are read afterwards
        // and the test deletes it itself.
        QCOMPARE(box->result(), int(QDialog::Accepted));
        QVERIFY(!box->isVisible());
        delete box;
    }

    void about_menu_entry_runs_callback() {
        QWidget window;
        // The layout installs itself on the window and must be there first, as the menu bar is
        // looked up through it below.
        new QVBoxLayout(&window);
        int runs = 0;
        const AboutMenu menu = add_about_menu(&window, "&About Sorvan GUI...", [&runs] { ++runs; });
        QCOMPARE(menu.action->text(), QString("&About Sorvan GUI..."));
        QCOMPARE(window.layout()->menuBar(), menu.bar);
        menu.action->trigger();
        QCOMPARE(runs, 1);
    }

    void dialog_units_scale_with_the_font() {
        QFont small = QApplication::font();
        // Pixel sizes keep the fonts independent of the screen's resolution.
        small.setPixelSize(10);
        QFont large = small;
        large.setPixelSize(20);
        const DialogUnits a(small), b(large);
        // Doubling the font should about double the units. The bound is 1.5 because font metrics
        // are rounded and need not scale exactly.
        QVERIFY(b.x(600) > a.x(600) * 3 / 2);
        QVERIFY(b.y(200) > a.y(200) * 3 / 2);
        QCOMPARE(a.rect(0, 0, 4, 8).height(), a.y(8));
    }
};

// Creates the application object before the tests run, which the widgets and QApplication::font()
// need. The .moc file follows because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PlatformHelpersTest)
#include "platform_helpers_test.moc"
