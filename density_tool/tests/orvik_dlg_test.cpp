// The Orvik window offscreen: start-up, cutoffs, lock and selection (checked on the pixels the map
// shows), a whole load-lock-fit-dump on generated reports, the mended faults and the additions
// (labelled plots and their export, hover, drag and drop, loading in the background, what the
// window remembers between runs, closing).

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QMenu>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>

#include "density_core/colour_table.h"
#include "density_core/histogram_panel.h"
#include "histogram_view.h"
#include "map_view.h"
#include "orvik_dlg.h"
#include "orvik_fixtures.h"

using dialog_platform::RecordingMessageSink;

namespace {

constexpr density::PackedPixel kLine = density::pack_rgb(255, 255, 0);  // entry 255 of the test table
constexpr density::PackedPixel kTint = 200;  // what the pair on show used to add to its cells
// Big enough for two pixels a map cell.
constexpr QSize kTestWindowSize(1300, 860);

// A window with its settings in a file of its own, so no test sees the user's or another test's.
std::unique_ptr<OrvikWindow> make_window(QSettings& settings) { return std::make_unique<OrvikWindow>(nullptr, &settings); }

// One window with everything it talks to replaced by recorders and scripted answers. The order of
// the members matters: dlg comes after the settings, the sinks and the picker it holds pointers
// to, so it is destroyed before them, and the temporary folder goes last. The close confirmer
// captures this, so a Harness has to stay where it was built.
struct Harness {
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("orvik.ini")), QSettings::IniFormat};
    RecordingMessageSink commands;
    RecordingMessageSink typing;
    dialog_platform::ScriptedFilePicker picker;
    QStringList close_questions;  // what the window asked before closing; answered by close_answer
    bool close_answer = true;
    std::unique_ptr<OrvikWindow> dlg;
    const OrvikWindow::Controls* ui = nullptr;

    // The test table makes levels easy to tell apart; the shipped one shows what users see.
    explicit Harness(bool shipped_table = false) {
        dlg = make_window(settings);
        dlg->set_message_sinks(&commands, &typing);
        dlg->set_file_picker(&picker);
        // Stands in for a question box, which would wait for a user and hang the test.
        dlg->set_close_confirmer([this](QWidget*, const QString& question) {
            close_questions << question;
            return close_answer;
        });
        if (shipped_table) {
            density::ColourTableSearch search;
            search.working_folder = ORVIK_SHIPPED_TABLE_FOLDER;
            dlg->LoadColourTable(search);
        } else {
            dlg->colour_table = test_colour_table();
        }
        // Points into the window, so it must not be used after dlg has been reset.
        ui = &dlg->controls();
        // Resized before it is shown, so the first layout already has the two pixels per cell that
        // the pixel checks rely on.
        dlg->resize(kTestWindowSize);
        dlg->show();
        dlg->RedrawMap();  // the new colour table on screen
    }
};

// Sends real key presses, so the window reacts after each key as it would for a user. The old text
// is selected first and the first key replaces it. An empty string would send no key at all, so
// Backspace deletes the selection in that case.
void type_into(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

// A mouse press and release on the button itself, so a disabled button does not react, just as for
// a user.
void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

// Renders the widget into an image without needing a visible screen. Converting to one format lets
// pixels from different grabs be compared by value.
QImage shown(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The colour the map widget shows for a cell; every cell must be a uniform block of pixels.
density::PackedPixel shown_cell(const Harness& h, int row, int col) {
    // The returned colour has its top byte cleared, while the mark for a mixed cell has it set, so
    // that mark can never equal a real colour. The whole widget is grabbed anew on each call, so
    // the result follows the last redraw.
    const QImage image = shown(h.ui->map);
    const QRect cell = h.ui->map->cell_rect(row, col).toRect();
    const QRgb p = image.pixel(cell.topLeft());
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (image.pixel(x, y) != p) return 0xffffffffu;  // not a clean block
    return p & 0x00ffffffu;
}

// Whether the outline of the pair on show crosses a cell: it is the only white on the test map
// (the placeholder and the test table hold no white).
bool outlined(const Harness& h, int row, int col) {
    const QImage image = shown(h.ui->map);
    const QRect cell = h.ui->map->cell_rect(row, col).toRect();
    // One white pixel is enough, because the dark dashes cover part of the white line and the rest
    // of the cell keeps the map's colour. shown_cell would report such a cell only as mixed.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if ((image.pixel(x, y) & 0x00ffffffu) == 0xffffffu) return true;
    return false;
}

// Counts exact matches, which works because the curves are drawn without smoothing and so keep
// their pure colours. The mask drops the unused top byte of each pixel.
int panel_pixels_of(const Harness& h, density::PackedPixel colour) {
    const QImage image = shown(h.ui->panel);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0x00ffffffu) == colour;
    return n;
}

void save_screenshot(QWidget* window, const QString& name) {
    const QByteArray folder = qgetenv("SORVAN_SCREENSHOT_DIR");
    // Screenshots are optional: without the variable nothing is written and the test goes on. A
    // failed save marks the test as failed, but QVERIFY returns only from this helper and the
    // caller continues.
    if (folder.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    QVERIFY(window->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name)));
}

// The spy has to be created before the click that starts the work, as it counts only signals sent
// after its construction. The wait runs the event loop for at most two minutes, and the window
// must also say that it is idle.
bool wait_for_background_work(Harness& h, QSignalSpy& done) {
    return QTest::qWaitFor([&] { return done.count() > 0; }, 120000) && !h.dlg->busy();
}

// Loads files through "Load Files" with "Peaks in report" set to peaks.
bool load(Harness& h, const QStringList& files, int peaks) {
    type_into(h.ui->peaks_in_report, QString::number(peaks));
    h.picker.answers.push_back(files);
    QSignalSpy done(h.dlg.get(), &OrvikWindow::background_work_finished);
    click(h.ui->load_files);
    return wait_for_background_work(h, done);
}

// A file that cannot be opened reads as empty text, so a check for some content fails instead of
// crashing.
QString read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Load two-state reports, N = 2, Lock, step to 1 -> 2.
bool prepare_pair_one_two(Harness& h, int files = 40) {
    if (!load(h, write_two_state_reports(h.dir.path(), files), 2)) return false;
    type_into(h.ui->state_count, QStringLiteral("2"));
    click(h.ui->lock_cutoffs);
    click(h.ui->step_forward);
    return h.dlg->pick_from == 1 && h.dlg->pick_to == 2;
}

}  // namespace

// Qt Test runs the private slots in the order of declaration and calls a test once for each row of
// the slot with the same name ending in _data. Each test builds its own Harness or windows, so
// none depends on what an earlier one left behind.
class OrvikDlgTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests and moves Qt's standard locations to test folders, away from the
    // user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void startUpState();
    void captions_data();
    void captions();
    void fieldLabelsAndGroups();
    void aboutBoxOpensFromTheMenu();
    void cutoffListAndArrows();
    void typedCutoffIsRefreshedOrDiscarded();
    void lockDrawsBothAxesAndTintsThePair();
    void stepSelection_data();
    void stepSelection();
    void circleOutlineFollowsTheArrows();
    void loadLockFitDump();
    void setCirclePicksTheRowsInsideIt();
    void weightingRebuildsTheMapOnly();
    void peaksInReportIsCheckedBeforeLoading();
    void enterAndEscapeKeepTheWindow();
    void typedExposureSurvivesRedrawsAndReachesTheFit();
    void unwritableResultFilesAreReported();
    void fitRefusals_data();
    void fitRefusals();
    void stateCountOutsideRangeTouchesNothing_data();
    void stateCountOutsideRangeTouchesNothing();
    void loadProblemsAreListed();
    void plotsAreLabelledAndExportedAsShown();
    void fitFieldsBelongToThePairOnShow();
    void quitAndUnloggedFits();
    void windowResizesAndTheMapKeepsItsSquare();
    void fieldsFoldersAndRecentLoadsAreRemembered();
    void helpOpensTheGuide();
    void hoverShowsTheValuesUnderTheMouse();
    void droppedFilesLoadLikeLoadFiles();
    void largeLoadKeepsTheWindowResponsive();
    void cancelledLoadChangesNothing();
    void closingDuringALoadIsSafe();
    void loadTakesOnlyReports();
    void fitWithChangedInputsIsStale_data();
    void fitWithChangedInputsIsStale();
    void dumpLogAsksAndRecordsItsSettings();
    void typedExposureIsCheckedAtOnce();
    void newStateCountDropsThePairOnShow();
    void cutoffAndCircleShownAsNumbers();
    void logNeverHoldsFitsOfReportsLoadedBefore();
};

void OrvikDlgTest::startUpState() {
    Harness h;
    QCOMPARE(h.dlg->windowTitle(), QStringLiteral("Orvik"));
    QCOMPARE(h.ui->exposure_time->text(), QStringLiteral("0.1"));
    QCOMPARE(h.ui->peaks_in_report->text(), QStringLiteral("10"));
    for (QLineEdit* zero : {h.ui->state_count, h.ui->cutoff_value, h.ui->histogram_peak, h.ui->pick_from, h.ui->pick_to})
        QCOMPARE(zero->text(), QStringLiteral("0"));
    for (QLineEdit* fit : {h.ui->kinetic_rate, h.ui->rate_stdev, h.ui->gauss_amplitude})
        QVERIFY(fit->text().isEmpty());  // no pair on show, so no fit
    QVERIFY(h.ui->weight_by_count->isChecked());
    QVERIFY(!h.ui->use_circles->isChecked());
    QCOMPARE(h.ui->cutoff_list->count(), 1);
    QCOMPARE(h.ui->cutoff_list->currentText(), QStringLiteral("(no states yet)"));
    QVERIFY(h.ui->kinetic_rate->isReadOnly());
    QVERIFY(!h.ui->exposure_time->isReadOnly());

    // Nothing loaded: no density anywhere (the colour of level 0, two pixels a cell), and it says
    // so; no spot in the middle that looks like data.
    QCOMPARE(h.ui->map->cells_rect().size(), QSizeF(402, 402));
    // The sampled cells keep clear of the middle, where the message is painted over the map. 402
    // pixels for 201 cells confirm the two pixels per cell.
    const density::PackedPixel none = density::packed_colour(h.dlg->colour_table[0]);
    for (const auto& [row, col] : {std::pair{0, 0}, std::pair{60, 100}, std::pair{100, 20}, std::pair{200, 200}})
        QCOMPARE(shown_cell(h, row, col), none);
    QCOMPARE(h.ui->map->plot().empty_text, QStringLiteral("No reports loaded"));

    // The empty panel: white with the grey grid, no curve.
    QVERIFY(!h.ui->panel->plot().has_data);
    // White and grey must both be present: a zero count for the data colour alone would also hold
    // for a panel that painted nothing.
    QVERIFY(panel_pixels_of(h, density::kPanelBackground) > 0);
    QVERIFY(panel_pixels_of(h, density::kPanelGrid) > 0);
    QCOMPARE(panel_pixels_of(h, density::kPanelData), 0);

    QVERIFY(!h.ui->status->text().isEmpty());  // says which colour table is in use
    save_screenshot(h.dlg.get(), QStringLiteral("orvik_start.png"));
}

void OrvikDlgTest::captions_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("caption");
    // The first text is the object name used to find the button and also names the test row. It
    // has to be the key, since captions such as "==>" occur on more than one button.
    const std::pair<const char*, const char*> buttons[] = {
        {"load_files", "Load Files"},         {"lock_cutoffs", "Lock cutoffs"},
        {"fit_gaussian", "Fit Gaussian"},     {"raise_cutoff", "==>"},
        {"lower_cutoff", "<=="},              {"refresh_cutoffs", "Refresh Cutoffs"},
        {"step_forward", "==>"},              {"step_backward", "<=="},
        {"dump_log", "Dump Log"},             {"use_circles", "Use Circles?"},
        {"radius_down", "<"},                 {"radius_up", ">"},
        {"circle_up", "/\\"},                 {"circle_right", ">"},
        {"circle_left", "<"},                 {"circle_down", "\\/"},
        {"set_circle", "Set Circle"},         {"weight_by_count", "Weight by # transitions"},
    };
    for (const auto& [object, caption] : buttons) QTest::newRow(object) << object << caption;
}

void OrvikDlgTest::captions() {
    QFETCH(QString, object);
    QFETCH(QString, caption);
    Harness h;
    auto* button = h.dlg->findChild<QAbstractButton*>(object);
    // Ends the test when no button has that name, before the pointer is used.
    QVERIFY(button);
    QCOMPARE(button->text(), caption);
}

void OrvikDlgTest::fieldLabelsAndGroups() {
    Harness h;
    QStringList texts;
    for (QLabel* label : h.ui->client->findChildren<QLabel*>()) texts << label->text();
    for (const char* expected : {"Exposure time (s):", "Number of states:", "->", "Kinetic Rate (s^-1):",
                                 "Stdev (s^-1):", "Amplitude of Gauss:", "Peaks in report:", "Radius:"})
        QVERIFY2(texts.contains(QString::fromLatin1(expected)), expected);
    QStringList groups;
    for (QGroupBox* box : h.ui->client->findChildren<QGroupBox*>()) groups << box->title();
    // Compares whole lists, so an extra group box fails as well as a missing one, and the order in
    // which they are found counts.
    QCOMPARE(groups, (QStringList{"Pick Cutoffs", "Pick Transition", "Fit Parameters"}));
    // Nothing of the window's own lies over the map.
    const QRect map = h.ui->map->geometry();
    // Only visible direct children of the client area are compared: geometry() is relative to the
    // parent, so the rectangles of widgets deeper down could not be set against the map's.
    for (QWidget* w : h.ui->client->findChildren<QWidget*>())
        if (w != h.ui->map && w->isVisible() && w->parentWidget() == h.ui->client)
            QVERIFY2(!w->geometry().intersects(map), qPrintable(w->objectName()));
}

void OrvikDlgTest::aboutBoxOpensFromTheMenu() {
    Harness h;
    QAction* about = nullptr;
    for (QAction* action : h.dlg->findChildren<QAction*>())
        if (action->text() == QStringLiteral("&About Orvik...")) about = action;
    QVERIFY(about);
    QString caption;
    QString text;
    // Set up before trigger(), because the modal box runs its own event loop inside that call and
    // only a timer can act there. It reads the texts and closes the box, which lets trigger()
    // return. If no box opens, the strings stay empty and the comparisons fail.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        caption = box->windowTitle();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("aboutText"))) text = label->text();
        box->close();
    });
    about->trigger();
    QCOMPARE(caption, QStringLiteral("About Orvik"));
    QVERIFY(text.startsWith(QStringLiteral("Orvik Version 1.0")));
    QVERIFY(h.dlg->isVisible());
}

void OrvikDlgTest::cutoffListAndArrows() {
    Harness h;
    type_into(h.ui->state_count, QStringLiteral("4"));
    QCOMPARE(h.dlg->state_count, 4);
    QStringList entries;
    for (int i = 0; i < h.ui->cutoff_list->count(); ++i) entries << h.ui->cutoff_list->itemText(i);
    QCOMPARE(entries, (QStringList{"1->2", "2->3", "3->4"}));
    QCOMPARE(h.ui->cutoff_list->currentIndex(), 0);
    QCOMPARE(h.ui->cutoff_value->text(), QStringLiteral("0.25"));
    // Vertical lines only, in columns 50, 100 and 150; the last cutoff (1.0) is not drawn.
    for (int col : {50, 100, 150}) QCOMPARE(shown_cell(h, 10, col), kLine);
    // A cutoff c lies at cell c * 200, so 0.25 is at 50. Row 50 would be its horizontal line,
    // which does not appear before Lock, and column 200 is where the last cutoff would fall.
    QVERIFY(shown_cell(h, 50, 10) != kLine);
    QVERIFY(shown_cell(h, 10, 200) != kLine);

    h.ui->cutoff_list->setCurrentIndex(1);
    QCOMPARE(h.ui->cutoff_value->text(), QStringLiteral("0.5"));
    h.ui->cutoff_list->setCurrentIndex(2);
    QCOMPARE(h.ui->cutoff_value->text(), QStringLiteral("0.75"));

    h.ui->cutoff_list->setCurrentIndex(0);
    // One press moves the cutoff by 0.005, which is one cell: three presses take 0.25 to 0.265 and
    // the line from column 50 to 53. The old column is checked too, since a line left behind would
    // show two borders.
    for (int i = 0; i < 3; ++i) click(h.ui->raise_cutoff);
    QCOMPARE(h.ui->cutoff_value->text(), QStringLiteral("0.265"));
    QCOMPARE(shown_cell(h, 10, 53), kLine);
    QVERIFY(shown_cell(h, 10, 50) != kLine);
    click(h.ui->lower_cutoff);
    QCOMPARE(h.ui->cutoff_value->text(), QStringLiteral("0.26"));
    QCOMPARE(shown_cell(h, 10, 52), kLine);
    QVERIFY(shown_cell(h, 10, 53) != kLine);
}

void OrvikDlgTest::typedCutoffIsRefreshedOrDiscarded() {
    Harness h;
    type_into(h.ui->state_count, QStringLiteral("4"));
    // Typing alone only fills the field; the cutoff changes when Refresh Cutoffs is pressed. 0.42
    // then puts the line at column 0.42 * 200 = 84.
    type_into(h.ui->cutoff_value, QStringLiteral("0.42"));
    click(h.ui->refresh_cutoffs);
    QCOMPARE(h.dlg->cutoffs[0], 0.42);
    QCOMPARE(shown_cell(h, 10, 84), kLine);
    QVERIFY(shown_cell(h, 10, 50) != kLine);

    type_into(h.ui->cutoff_value, QStringLiteral("0.9"));
    h.ui->cutoff_list->setCurrentIndex(1);  // choosing another border shows its value instead
    QCOMPARE(h.ui->cutoff_value->text(), QStringLiteral("0.5"));
    // The discarded 0.9 must not have reached the border that was selected while it was typed.
    QCOMPARE(h.dlg->cutoffs[0], 0.42);

    type_into(h.ui->cutoff_value, QStringLiteral("zero"));
    click(h.ui->refresh_cutoffs);
    // The complaint goes to the sink for commands because a button caused it, and the border now
    // selected keeps its 0.5.
    QCOMPARE(h.commands.messages.size(), std::size_t{1});
    QCOMPARE(h.dlg->cutoffs[1], 0.5);
}

void OrvikDlgTest::lockDrawsBothAxesAndTintsThePair() {
    Harness h;
    type_into(h.ui->state_count, QStringLiteral("3"));
    // Three states put the borders at 1/3 and 2/3, that is 66.67 and 133.33 cells, drawn in cells
    // 66 and 133.
    QCOMPARE(shown_cell(h, 10, 66), kLine);
    QVERIFY(shown_cell(h, 66, 10) != kLine);  // not locked: no horizontal lines yet
    click(h.ui->lock_cutoffs);
    QVERIFY(h.dlg->cutoffs_locked);
    QCOMPARE(h.ui->pick_from->text(), QStringLiteral("1"));
    QCOMPARE(h.ui->pick_to->text(), QStringLiteral("1"));
    for (int k : {66, 133}) {
        QCOMPARE(shown_cell(h, k, 100), kLine);   // horizontal line, outside the tinted pair
        QCOMPARE(shown_cell(h, 100, k), kLine);   // vertical line
    }
    // Pair 1 -> 1 (rows and columns 0..65) is outlined; its cells keep their colours, so a peak
    // inside the pair stays as visible as anywhere else.
    QCOMPARE(shown_cell(h, 10, 10), h.dlg->base_image.cell(10, 10));
    QCOMPARE(shown_cell(h, 60, 60), h.dlg->base_image.cell(60, 60));
    QVERIFY(shown_cell(h, 10, 10) != h.dlg->base_image.cell(10, 10) + kTint);
    QVERIFY(outlined(h, 30, 0));
    QVERIFY(outlined(h, 0, 30));
    // Column 65 is the last one of the band, just before the line at 66, so the outline stays on
    // the pair's side of the border.
    QVERIFY(outlined(h, 30, 65));
    QCOMPARE(shown_cell(h, 10, 100), h.dlg->base_image.cell(10, 100));

    click(h.ui->step_forward);  // 1 -> 2: the outline moves to columns 66..132
    QCOMPARE(h.ui->pick_to->text(), QStringLiteral("2"));
    QCOMPARE(shown_cell(h, 10, 10), h.dlg->base_image.cell(10, 10));
    QVERIFY(!outlined(h, 30, 0));
    // Checked together with the line above: the old left edge has to be clear and the new one
    // drawn, which shows that the outline moved and was not added.
    QVERIFY(outlined(h, 30, 66));
    QCOMPARE(shown_cell(h, 10, 100), h.dlg->base_image.cell(10, 100));

    // A new state count keeps the lock: horizontal lines stay.
    type_into(h.ui->state_count, QStringLiteral("4"));
    QCOMPARE(shown_cell(h, 150, 20), kLine);
    QVERIFY(h.dlg->cutoffs_locked);
}

void OrvikDlgTest::stepSelection_data() {
    QTest::addColumn<int>("forward");   // presses of "==>" after Lock (pair 1 -> 1)
    QTest::addColumn<int>("backward");  // then presses of "<=="
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // With three states the nine pairs are passed row by row, so after n steps from 1 -> 1 the
    // pair is n / 3 + 1 -> n % 3 + 1. Three steps give 2 -> 1 and four give 2 -> 2. Twelve would
    // pass the end, and the selection stays at the ninth pair.
    QTest::newRow("1->3 then ==> is 2->1") << 3 << 0 << 2 << 1;
    QTest::newRow("diagonal pairs are visited") << 4 << 0 << 2 << 2;
    QTest::newRow("stays at 3->3") << 12 << 0 << 3 << 3;
    QTest::newRow("stays at 1->1") << 0 << 2 << 1 << 1;
    QTest::newRow("back from 2->1") << 3 << 1 << 1 << 3;
}

void OrvikDlgTest::stepSelection() {
    QFETCH(int, forward);
    QFETCH(int, backward);
    QFETCH(int, from);
    QFETCH(int, to);
    Harness h;
    type_into(h.ui->state_count, QStringLiteral("3"));
    click(h.ui->lock_cutoffs);
    for (int i = 0; i < forward; ++i) click(h.ui->step_forward);
    for (int i = 0; i < backward; ++i) click(h.ui->step_backward);
    QCOMPARE(h.ui->pick_from->text().toInt(), from);
    QCOMPARE(h.ui->pick_to->text().toInt(), to);
    // The outline runs round exactly the chosen pair's rectangle (bands 0..65, 66..132, 133..200);
    // the cells inside show the map as it is.
    const int first[] = {0, 66, 133};
    // 20 cells into the band, far enough from its edges that the outline does not touch the cell.
    const int r = first[from - 1] + 20;
    const int c = first[to - 1] + 20;
    QCOMPARE(shown_cell(h, r, c), h.dlg->base_image.cell(r, c));
    QVERIFY(outlined(h, r, first[to - 1]));
    QVERIFY(outlined(h, first[from - 1], c));
    // to % 3 is the index of another column band: 0 and 1 stand for to = 3 and to = 1. The cell is
    // in the pair's top row but under a different column band, so an outline drawn too wide would
    // be caught here.
    const int other_c = first[to % 3] + 20;
    QVERIFY(!outlined(h, first[from - 1], other_c));
}

void OrvikDlgTest::circleOutlineFollowsTheArrows() {
    Harness h;
    type_into(h.ui->state_count, QStringLiteral("3"));
    click(h.ui->lock_cutoffs);  // pair 1 -> 1, circle at (33, 33), radius 10
    // The points checked are the top and the right end of the circle: 33 - 10 = 23 in rows and 33
    // + 10 = 43 in columns.
    QVERIFY(shown_cell(h, 23, 33) != kLine);  // circles off
    click(h.ui->use_circles);
    QCOMPARE(shown_cell(h, 23, 33), kLine);   // drawn from the start, before it is moved
    QCOMPARE(shown_cell(h, 33, 43), kLine);
    click(h.ui->step_forward);  // pair 1 -> 2: its own circle at (33, 99)
    // The circle of 1 -> 2 has the same row but column 99, so its top is at (23, 99), and the one
    // of 1 -> 1 must no longer be drawn.
    QCOMPARE(shown_cell(h, 23, 99), kLine);
    QVERIFY(shown_cell(h, 23, 33) != kLine);
    click(h.ui->step_backward);
    click(h.ui->circle_up);     // centre (32, 33)
    QCOMPARE(shown_cell(h, 22, 33), kLine);  // outline over the tint
    QCOMPARE(shown_cell(h, 32, 43), kLine);
    QCOMPARE(shown_cell(h, 42, 33), kLine);
    // The radius becomes 11 around row 32, so the top of the outline moves to row 21.
    click(h.ui->radius_up);
    QCOMPARE(shown_cell(h, 21, 33), kLine);
    click(h.ui->use_circles);   // off: the outline goes, the tint stays
    QCOMPARE(shown_cell(h, 21, 33), h.dlg->base_image.cell(21, 33));
    // A click on the map places nothing while circles are off, and the centre there when they are on.
    const QPoint at = h.ui->map->cell_rect(60, 140).center().toPoint();
    QTest::mouseClick(h.ui->map, Qt::LeftButton, {}, at);
    // circles is indexed from 0, so [0][0] belongs to the pair 1 -> 1. Row 32 is where the single
    // press of circle_up left it.
    QCOMPARE(h.dlg->circles[0][0].row, 32);
    click(h.ui->use_circles);
    QTest::mouseClick(h.ui->map, Qt::LeftButton, {}, at);
    QCOMPARE(h.dlg->circles[0][0].row, 60);
    QCOMPARE(h.dlg->circles[0][0].col, 140);
    // The click moves the centre only: the radius is still 11, so the outline's top is 11 rows
    // above row 60.
    QCOMPARE(shown_cell(h, 60 - 11, 140), kLine);
}

void OrvikDlgTest::loadLockFitDump() {
    Harness h(true);
    // Looks the colours up by level, so the checks do not depend on what the shipped table
    // contains.
    const auto colour = [&](int level) { return density::packed_colour(h.dlg->colour_table[level]); };
    QCOMPARE(h.dlg->colour_table_path, std::string(ORVIK_SHIPPED_TABLE_FOLDER "/shrcol.tbl"));
    const QStringList files = write_two_state_reports(h.dir.path(), 40);
    QVERIFY(load(h, files, 2));
    // Each report gives one row for every ordered pair of its two states, so 2 * 2 = 4 rows per
    // file.
    QCOMPARE(h.dlg->row_total, 40 * 4);
    QCOMPARE(QString::fromStdString(h.dlg->output_dir), h.dir.path() + QLatin1Char('/'));
    QVERIFY(QFile::exists(h.dir.filePath(QStringLiteral("3dgrid.dat"))));
    // The two spots (0.3 -> 0.7 and 0.7 -> 0.3) take the top levels; empty cells take entry 0.
    QVERIFY(shown_cell(h, 60, 140) == colour(255) || shown_cell(h, 60, 140) == colour(254));
    // Values map to cells as v * 200, so 0.3 is cell 60 and 0.7 is cell 140. Row 5, column 100
    // stands for 0.025 -> 0.5, far from both spots.
    QCOMPARE(shown_cell(h, 5, 100), colour(0));
    // If both ends of the table had the same colour, the two checks before it would prove nothing.
    QVERIFY(colour(255) != colour(0));
    QVERIFY(h.commands.messages.empty());

    type_into(h.ui->state_count, QStringLiteral("2"));
    click(h.ui->lock_cutoffs);
    QCOMPARE(h.ui->histogram_peak->text(), QStringLiteral("0"));  // 1 -> 1 holds no transition
    click(h.ui->step_forward);
    QCOMPARE(h.ui->pick_to->text(), QStringLiteral("2"));
    QVERIFY(h.dlg->histogram_peak > 0);
    QVERIFY(panel_pixels_of(h, density::kPanelData) > 0);

    click(h.ui->fit_gaussian);
    // The conditional keeps front() from being called on an empty list when the message is
    // evaluated.
    QVERIFY2(h.commands.messages.empty(),
             h.commands.messages.empty() ? "" : qPrintable(h.commands.messages.front().text));
    const double rate = h.ui->kinetic_rate->text().toDouble();
    // The rate is exp(centre) / exposure, so rate * 0.1 gives back exp(centre) and its logarithm
    // the centre, which lies near -3 for these reports. A centre of exactly -3 would show a rate
    // of about 0.498 per second.
    QVERIFY2(std::abs(std::log(rate * 0.1) + 3.0) < 0.15, qPrintable(h.ui->kinetic_rate->text()));
    QVERIFY(h.ui->rate_stdev->text().toDouble() > 0);
    QVERIFY(h.ui->gauss_amplitude->text().toDouble() >= 1.0);
    QVERIFY(h.dlg->fit_results[0][1].fitted);
    // With weighting on, a row enters the pair's list as often as its count says: 40 files with a
    // count of 3 give 120 values.
    QCOMPARE(h.dlg->fit_results[0][1].count, 40 * 3);
    // The curve shown belongs to the returned parameters, the ones the fields show.
    QCOMPARE(h.dlg->fit_area, h.dlg->gauss_amplitude);
    QVERIFY(std::abs(std::exp(h.dlg->fit_centre) / 0.1 - h.dlg->kinetic_rate) < 1e-12 * h.dlg->kinetic_rate);
    QVERIFY(panel_pixels_of(h, density::kPanelFit) > 0);
    const QStringList rates = read_file(h.dir.filePath(QStringLiteral("1,2rates.dat")))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The rates file has one line for each value of the list, so its length must agree with the
    // fit's count.
    QCOMPARE(rates.size(), 40 * 3);

    save_screenshot(h.dlg.get(), QStringLiteral("orvik_after_fit.png"));

    click(h.ui->dump_log);
    const QStringList log = read_file(h.dir.filePath(QStringLiteral("log.dat"))).split(QLatin1Char('\n'));
    // value() returns an empty string for a missing line, so a short log fails the comparison and
    // does not stop the program.
    QCOMPARE(log.value(0), QStringLiteral("Assumed there were 2 real states"));
    QCOMPARE(log.value(1), QString());
    QVERIFY(log.value(3).startsWith(QStringLiteral("1->2")));
    // Takes the second column, skipping the runs of spaces between columns. Both numbers go
    // through six significant digits, so the comparison does not fail on digits that the log does
    // not hold.
    QCOMPARE(log.value(3).section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty).section(' ', 0, 0).toDouble(),
             QString::number(rate, 'g', 6).toDouble());

    click(h.ui->step_forward);  // the fitted curve is shown once only
    // The selection is now 2 -> 1, which has not been fitted, so nothing in the fit's colour may
    // remain on the panel.
    QCOMPARE(panel_pixels_of(h, density::kPanelFit), 0);
}

void OrvikDlgTest::setCirclePicksTheRowsInsideIt() {
    Harness h;
    QVERIFY(prepare_pair_one_two(h, 10));
    QCOMPARE(static_cast<int>(h.dlg->PairList(0, 1).size()), 30);  // 10 rows of count 3
    // The default circle of 1 -> 2 (centre 0.25, 0.75, radius 0.05) misses the rows at (0.3, 0.7).
    click(h.ui->set_circle);
    QCOMPARE(h.ui->histogram_peak->text(), QStringLiteral("0"));
    QVERIFY(h.dlg->PairList(0, 1).empty());
    // One press moves the centre by one cell, so ten down and ten left bring (50, 150) to (60,
    // 140).
    for (int i = 0; i < 10; ++i) click(h.ui->circle_down);
    for (int i = 0; i < 10; ++i) click(h.ui->circle_left);
    click(h.ui->set_circle);  // centre (60, 140) = (0.3, 0.7): every row of the pair, 3 times each
    QCOMPARE(static_cast<int>(h.dlg->PairList(0, 1).size()), 30);
    QVERIFY(h.dlg->histogram_peak > 0);
    QVERIFY(h.commands.messages.empty());
}

void OrvikDlgTest::weightingRebuildsTheMapOnly() {
    // Two files with opposite spots and different counts make the weighting visible: one spot
    // dominates when the counts are used, and both are equal when they are not.
    Harness h;
    const QString rows1 = h.dir.filePath(QStringLiteral("onereport.dat"));
    const QString rows5 = h.dir.filePath(QStringLiteral("fivereport.dat"));
    // Spots at (0.2, 0.6) with count 1 and (0.6, 0.2) with count 5.
    write_report(rows1, 2, {0.2, 0.6}, {{0.2, 0.2, -1, 0, 0}, {0.2, 0.6, 0.05, 0.5, 1}, {0.6, 0.2, 0.05, 0.5, 0}, {0.6, 0.6, -1, 0, 0}});
    write_report(rows5, 2, {0.2, 0.6}, {{0.2, 0.2, -1, 0, 0}, {0.2, 0.6, 0.05, 0.5, 0}, {0.6, 0.2, 0.05, 0.5, 5}, {0.6, 0.6, -1, 0, 0}});
    QVERIFY(load(h, {rows1, rows5}, 2));
    type_into(h.ui->state_count, QStringLiteral("2"));
    click(h.ui->lock_cutoffs);
    // A copy taken before the rebuild, to compare with afterwards.
    const auto panel = h.dlg->panel_image.pixels;
    const QString peak = h.ui->histogram_peak->text();
    // Weighted: the second spot is the maximum, the first has a fifth of it (level 51).
    QCOMPARE(h.dlg->base_image.cell(120, 40), h.dlg->colour_table[255].red << 16 | h.dlg->colour_table[255].green << 8);
    // A fifth of the maximum is level 255 / 5 = 51, and in the test table level 51 is red 51,
    // green 0, blue 204.
    QCOMPARE(h.dlg->base_image.cell(40, 120), density::pack_rgb(51, 0, 204));
    // Removed so that its presence after the rebuild can only mean that the rebuild wrote it
    // again.
    QFile::remove(h.dir.filePath(QStringLiteral("3dgrid.dat")));

    // Created after the load has finished, so that it counts the rebuild's signal and not the
    // load's.
    QSignalSpy done(h.dlg.get(), &OrvikWindow::background_work_finished);
    click(h.ui->weight_by_count);
    QVERIFY(wait_for_background_work(h, done));
    QVERIFY(!h.dlg->weight_by_count);
    QCOMPARE(h.dlg->base_image.cell(40, 120), h.dlg->base_image.cell(120, 40));  // both count once
    // The picture kept in memory is checked above and the widget's pixels here, so a rebuild that
    // was never shown would fail.
    QCOMPARE(shown_cell(h, 40, 120), h.dlg->display_image.cell(40, 120));
    QVERIFY(QFile::exists(h.dir.filePath(QStringLiteral("3dgrid.dat"))));
    QVERIFY(h.dlg->panel_image.pixels == panel);  // lists and histograms wait for the next Lock
    QCOMPARE(h.ui->histogram_peak->text(), peak);
    // The busy message goes once the map is redrawn and written.
    QVERIFY2(!h.ui->status->text().contains(QStringLiteral("Rebuilding")), qPrintable(h.ui->status->text()));
    QVERIFY2(h.ui->status->text().contains(QStringLiteral("3dgrid.dat")), qPrintable(h.ui->status->text()));
}

void OrvikDlgTest::peaksInReportIsCheckedBeforeLoading() {
    Harness h;
    type_into(h.ui->peaks_in_report, QStringLiteral("0"));
    QVERIFY(!h.typing.messages.empty());
    // The refused 0 leaves the last accepted number in force, although the field shows what was
    // typed.
    QCOMPARE(h.dlg->peaks_in_report, 10);
    // An answer is ready on purpose: if the window asked the picker in spite of the refusal, files
    // would load and the checks below would fail.
    h.picker.answers.push_back(write_two_state_reports(h.dir.path(), 2));
    click(h.ui->load_files);
    QVERIFY(!h.dlg->busy());
    QCOMPARE(h.commands.messages.size(), std::size_t{1});
    QVERIFY(h.picker.requests.empty());  // refused before the file dialog
    QCOMPARE(h.dlg->row_total, 0);

    type_into(h.ui->peaks_in_report, QStringLiteral("3"));
    QCOMPARE(h.dlg->peaks_in_report, 3);
    // Takes away the answer left from the refused attempt, which the picker would otherwise hand
    // out now.
    h.picker.answers.clear();
    click(h.ui->load_files);  // the picker answers Cancel: nothing changes
    QCOMPARE(h.picker.requests.size(), std::size_t{1});
    // Reports are offered first, so a select-all in the dialog takes no trace or other result file.
    QVERIFY2(h.picker.requests.front().filter.startsWith(QStringLiteral("Reports (*report.dat)")),
             qPrintable(h.picker.requests.front().filter));
    QVERIFY(!h.dlg->busy());
    QCOMPARE(h.dlg->row_total, 0);
}

void OrvikDlgTest::enterAndEscapeKeepTheWindow() {
    Harness h;
    type_into(h.ui->exposure_time, QStringLiteral("0.2"));
    // Return and Escape are the keys that usually close a dialog. Both are sent to a field and
    // Escape also to the window itself, as the two may handle keys differently.
    QTest::keyClick(h.ui->exposure_time, Qt::Key_Return);
    QVERIFY(h.dlg->isVisible());
    QCOMPARE(h.ui->exposure_time->text(), QStringLiteral("0.2"));
    QTest::keyClick(h.ui->exposure_time, Qt::Key_Escape);
    QVERIFY(h.dlg->isVisible());
    QTest::keyClick(h.dlg.get(), Qt::Key_Escape);
    QVERIFY(h.dlg->isVisible());
    QCOMPARE(h.ui->exposure_time->text(), QStringLiteral("0.2"));

    // Enter in the cutoff's field applies it.
    type_into(h.ui->state_count, QStringLiteral("2"));
    // With two states there is one border, at index 0, and Return in its field does the same as
    // Refresh Cutoffs.
    type_into(h.ui->cutoff_value, QStringLiteral("0.4"));
    QTest::keyClick(h.ui->cutoff_value, Qt::Key_Return);
    QCOMPARE(h.dlg->cutoffs[0], 0.4);
    QVERIFY(h.dlg->isVisible());
}

void OrvikDlgTest::typedExposureSurvivesRedrawsAndReachesTheFit() {
    Harness h;
    QVERIFY(prepare_pair_one_two(h));
    type_into(h.ui->exposure_time, QStringLiteral("0.05"));
    // Each of these actions redraws the window and could write an older stored exposure back into
    // the field, which would lose the typed one.
    click(h.ui->raise_cutoff);
    click(h.ui->step_backward);
    click(h.ui->step_forward);
    h.dlg->RedrawMap();
    h.dlg->repaint();
    QCOMPARE(h.ui->exposure_time->text(), QStringLiteral("0.05"));
    click(h.ui->fit_gaussian);
    QCOMPARE(h.dlg->exposure_time, 0.05);
    // The typed exposure must be the one used in the division. With the same centre, 0.05 gives
    // twice the rate that 0.1 would, so a fit with the old value cannot pass.
    QVERIFY(std::abs(h.dlg->kinetic_rate - std::exp(h.dlg->fit_centre) / 0.05) < 1e-12 * h.dlg->kinetic_rate);
    QCOMPARE(h.ui->exposure_time->text(), QStringLiteral("0.05"));
}

void OrvikDlgTest::unwritableResultFilesAreReported() {
    Harness h;
    QVERIFY(prepare_pair_one_two(h, 6));
    // A folder in the way of a result file makes it unwritable, even for a privileged user.
    QVERIFY(QDir(h.dir.path()).mkdir(QStringLiteral("1,2rates.dat")));
    QVERIFY(QDir(h.dir.path()).mkdir(QStringLiteral("log.dat")));
    click(h.ui->fit_gaussian);
    // The rates file fails but the fit is kept. The single message shows that the failure is
    // reported once, and it names the file.
    QVERIFY(h.dlg->fit_results[0][1].fitted);  // the fit itself goes on
    QCOMPARE(h.commands.messages.size(), std::size_t{1});
    QCOMPARE(h.commands.messages[0].kind, dialog_platform::MessageKind::Error);
    QVERIFY(h.commands.messages[0].text.contains(QStringLiteral("1,2rates.dat")));
    click(h.ui->dump_log);
    QCOMPARE(h.commands.messages.size(), std::size_t{2});
    QVERIFY(h.commands.messages[1].text.contains(QStringLiteral("log.dat")));
    // A status line that claimed success would contradict the message just shown.
    QVERIFY(!h.ui->status->text().startsWith(QStringLiteral("Log written")));
}

// Qt Test passes column values through Qt's type system, so the enum is registered on the next
// line. That has to stand at global scope, after the enum and before the first use in a column.
enum class Refusal { before_lock, exposure_zero, exposure_text, no_usable_value, pair_outside_lists };
Q_DECLARE_METATYPE(Refusal)

void OrvikDlgTest::fitRefusals_data() {
    QTest::addColumn<Refusal>("refusal");
    QTest::newRow("before Lock cutoffs") << Refusal::before_lock;
    QTest::newRow("exposure 0") << Refusal::exposure_zero;
    QTest::newRow("exposure not a number") << Refusal::exposure_text;
    QTest::newRow("no value with -10 < ln v < 0") << Refusal::no_usable_value;
    QTest::newRow("pair outside the locked lists") << Refusal::pair_outside_lists;
}

void OrvikDlgTest::fitRefusals() {
    QFETCH(Refusal, refusal);
    Harness h;
    // This case cannot use prepare_pair_one_two, which presses Lock. The reports are loaded all
    // the same, so the missing lock is the one reason left for a refusal.
    if (refusal == Refusal::before_lock) {
        QVERIFY(load(h, write_two_state_reports(h.dir.path(), 4), 2));
    } else {
        QVERIFY(prepare_pair_one_two(h, 4));
    }
    switch (refusal) {
    case Refusal::before_lock: break;
    case Refusal::exposure_zero: type_into(h.ui->exposure_time, QStringLiteral("0")); break;
    case Refusal::exposure_text: type_into(h.ui->exposure_time, QStringLiteral("fast")); break;
    case Refusal::no_usable_value: click(h.ui->step_backward); break;  // 1 -> 1 is empty
    case Refusal::pair_outside_lists:
        // A new count does not rebuild the lists, so they stay 2 x 2 while the selection can now
        // reach state 3. Eight steps lead from the first of nine pairs to the last.
        type_into(h.ui->state_count, QStringLiteral("3"));
        for (int i = 0; i < 8; ++i) click(h.ui->step_forward);  // 3 -> 3, beyond the 2 x 2 lists
        QCOMPARE(h.dlg->pick_from, 3);
        break;
    }
    // The panel image is 400 x 200 pixels of four bytes. The same hash after the refusal shows
    // that nothing was drawn into it.
    const QString panel_before = QString::number(qHashBits(h.dlg->panel_image.data(), 400 * 200 * 4));
    click(h.ui->fit_gaussian);
    QCOMPARE(h.commands.messages.size(), std::size_t{1});
    QVERIFY(!h.commands.messages.front().text.isEmpty());
    QVERIFY(h.ui->kinetic_rate->text().isEmpty());
    // All results are looked at and not just the selected pair's, so a fit stored under a wrong
    // index would be found.
    for (const auto& row : h.dlg->fit_results)
        for (const auto& result : row) QVERIFY(!result.fitted);
    QCOMPARE(QString::number(qHashBits(h.dlg->panel_image.data(), 400 * 200 * 4)), panel_before);
    QVERIFY(h.dlg->isVisible());
}

void OrvikDlgTest::stateCountOutsideRangeTouchesNothing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("count_after");  // typing goes key by key, so "11" passes through "1"
    QTest::newRow("empty edit") << QString() << 4;
    QTest::newRow("0") << QStringLiteral("0") << 4;
    QTest::newRow("negative") << QStringLiteral("-3") << 4;
    QTest::newRow("not a number") << QStringLiteral("x") << 4;
    QTest::newRow("11") << QStringLiteral("11") << 1;
}

void OrvikDlgTest::stateCountOutsideRangeTouchesNothing() {
    QFETCH(QString, typed);
    QFETCH(int, count_after);
    Harness h;
    type_into(h.ui->state_count, QStringLiteral("4"));
    // Copied before typing, so an unwanted change to any cutoff shows in the comparison below.
    const auto cutoffs = h.dlg->cutoffs;
    const int entries = h.ui->cutoff_list->count();
    // Messages are counted from here, since the test is about what the second typing says.
    const std::size_t told = h.typing.messages.size();
    type_into(h.ui->state_count, typed);
    QVERIFY(h.typing.messages.size() > told);
    QVERIFY(h.typing.messages.back().text.contains(QStringLiteral("1 to 10")));
    QCOMPARE(h.dlg->state_count, count_after);
    // In the case "11" the first key is a valid count and changes the list, so cutoffs and entries
    // are compared only where no valid number was passed through.
    if (count_after == 4) {
        QVERIFY(h.dlg->cutoffs == cutoffs);
        QCOMPARE(h.ui->cutoff_list->count(), entries);
    }
    QVERIFY(h.commands.messages.empty());  // no box while typing

    // A command that needs the count reads what the edit shows and refuses.
    click(h.ui->lock_cutoffs);
    QCOMPARE(h.commands.messages.size(), std::size_t{1});
    QVERIFY(h.commands.messages.front().text.contains(QStringLiteral("1 to 10")));
    // The refusal has to come before anything is locked, even though state_count still holds a
    // valid number.
    QVERIFY(!h.dlg->cutoffs_locked);
}

void OrvikDlgTest::loadProblemsAreListed() {
    Harness h;
    const QString good = h.dir.filePath(QStringLiteral("goodreport.dat"));
    const std::vector<double> frets{0.3, 0.7};
    write_report(good, 2, frets, report_rows(frets, 3, [](int, int, int) { return 0.05; }, 0));
    const QString missing = h.dir.filePath(QStringLiteral("missingreport.dat"));
    const QString shortened = h.dir.filePath(QStringLiteral("shortreport.dat"));
    auto rows = report_rows(frets, 3, [](int, int, int) { return 0.05; }, 0);
    // Leaves two of the four rows, so the report ends early although its header looks complete.
    rows.resize(2);
    write_report(shortened, 2, frets, rows);
    const QString wider = h.dir.filePath(QStringLiteral("threereport.dat"));
    const std::vector<double> three{0.2, 0.5, 0.8};
    write_report(wider, 3, three, report_rows(three, 3, [](int, int, int) { return 0.05; }, 0));

    QVERIFY(load(h, {good, missing, shortened, wider}, 2));
    // Each file keeps its four places in the rows whether or not it could be read, so file f
    // starts at row 4 * f.
    QCOMPARE(h.dlg->row_total, 4 * 4);
    QCOMPARE(h.dlg->row_before[1], 0.3);  // the good file loaded normally
    QCOMPARE(h.dlg->row_after[1], 0.7);
    QCOMPARE(h.dlg->row_count[4], 0.0);   // the missing file's rows stay 0
    // One message lists the three problems together, so a load with many bad files does not open
    // one box after another.
    QCOMPARE(h.commands.messages.size(), std::size_t{1});
    const QString told = h.commands.messages.front().text;
    for (const QString& name : {missing, shortened, wider})
        QVERIFY2(told.contains(QFileInfo(name).fileName()), qPrintable(told));
    QVERIFY(!told.contains(QStringLiteral("goodreport.dat")));

    // A long list is cut for the box, with the rest counted.
    QStringList many{good};
    // 25 missing files, of which the box names the first 20, gone0 to gone19. The other 5 are only
    // counted there, while the status line gives the full number.
    for (int i = 0; i < 25; ++i) many << h.dir.filePath(QStringLiteral("gone%1report.dat").arg(i));
    QVERIFY(load(h, many, 2));
    QCOMPARE(h.commands.messages.size(), std::size_t{2});
    const QString cut = h.commands.messages.back().text;
    QVERIFY2(cut.contains(QStringLiteral("gone19report.dat")) && !cut.contains(QStringLiteral("gone20report.dat")),
             qPrintable(cut));
    QVERIFY2(cut.endsWith(QStringLiteral("... and 5 more.")), qPrintable(cut));
    QVERIFY(h.ui->status->text().contains(QStringLiteral("25 files with problems")));
}

void OrvikDlgTest::plotsAreLabelledAndExportedAsShown() {
    Harness h;
    QVERIFY(prepare_pair_one_two(h, 8));
    click(h.ui->fit_gaussian);
    QVERIFY(h.commands.messages.empty());

    // The colour bar shows the table in use: level 255 on top, level 0 at the bottom.
    const MapPlotLayout layout = map_plot_layout(QRectF(h.ui->map->rect()), QFontMetricsF(h.ui->map->font()));
    const QRect bar = layout.colour_bar.toRect();
    const QImage map_on_screen = shown(h.ui->map);
    // In the test table level 255 is yellow and level 0 pure blue, so a bar drawn upside down
    // would fail at both ends.
    QCOMPARE(map_on_screen.pixel(bar.center().x(), bar.top()) & 0x00ffffffu, density::pack_rgb(255, 255, 0));
    QCOMPARE(map_on_screen.pixel(bar.center().x(), bar.bottom()) & 0x00ffffffu, density::pack_rgb(0, 0, 255));
    QVERIFY(layout.colour_bar.left() > layout.cells.right());

    QStringList suggested;
    QStringList filters;
    const QString map_png = h.dir.filePath(QStringLiteral("exported-map"));  // no suffix: PNG
    const QString panel_svg = h.dir.filePath(QStringLiteral("exported-panel.svg"));
    const QString map_svg = h.dir.filePath(QStringLiteral("exported-map.svg"));
    // One answer is taken for each export, in this order. The chooser holds the list by reference,
    // so giving it a new list further down supplies the next answer.
    QStringList answers{map_png, panel_svg, map_svg};
    h.dlg->set_save_file_chooser([&](QWidget*, const QString&, const QString& filter, const QString& proposal) {
        suggested << proposal;
        filters << filter;
        return answers.takeFirst();
    });
    click(h.ui->export_map);
    click(h.ui->export_panel);
    click(h.ui->export_map);
    QVERIFY(h.commands.messages.empty());
    // The proposed file lies in the folder of the loaded reports.
    QVERIFY(suggested.value(0).startsWith(h.dir.path()));
    QVERIFY(filters.value(0).contains(QStringLiteral("*.png")) && filters.value(0).contains(QStringLiteral("*.svg")));

    // The PNG is the map as on screen: its size, its axes, its cells.
    const QImage map(map_png + QStringLiteral(".png"));
    // An export of another size would have its cells elsewhere, so the size is checked before
    // pixels are read at the widget's positions.
    QCOMPARE(map.size(), h.ui->map->size());
    for (auto [r, c] : {std::pair{0, 0}, std::pair{60, 140}, std::pair{100, 30}, std::pair{200, 200}}) {
        const QPoint centre = h.ui->map->cell_rect(r, c).toRect().topLeft();
        QCOMPARE(map.pixel(centre) & 0x00ffffffu, h.dlg->display_image.cell(r, c));
    }
    // Compares every pixel, including axes, labels and colour bar, after bringing both images to
    // the same format.
    QCOMPARE(map.convertToFormat(QImage::Format_RGB32), map_on_screen);

    // The SVG files carry the axes, the colour bar's title and the legend.
    const QString panel = read_file(panel_svg);
    for (const char* text : {"ln p", "count", "histogram", "fitted Gaussian"})
        QVERIFY2(panel.contains(QString::fromLatin1(text)), text);
    const QString map_text = read_file(map_svg);
    for (const char* text : {"FRET before", "FRET after", "density / max"})
        QVERIFY2(map_text.contains(QString::fromLatin1(text)), text);

    // An export that cannot be written says so.
    answers = QStringList{h.dir.filePath(QStringLiteral("no/such/folder/map.png"))};
    click(h.ui->export_map);
    QCOMPARE(h.commands.messages.size(), std::size_t{1});
}

void OrvikDlgTest::fitFieldsBelongToThePairOnShow() {
    Harness h;
    QVERIFY(prepare_pair_one_two(h, 40));
    // A function and not a stored list, because the fields have to be read again after each step.
    auto fields = [&] {
        return QStringList{h.ui->kinetic_rate->text(), h.ui->rate_stdev->text(), h.ui->gauss_amplitude->text()};
    };
    const QStringList empty{QString(), QString(), QString()};
    click(h.ui->fit_gaussian);
    const QStringList fit12 = fields();
    QVERIFY(!fit12[0].isEmpty());

    click(h.ui->step_forward);  // 2 -> 1, not fitted yet
    QCOMPARE(fields(), empty);
    QCOMPARE(panel_pixels_of(h, density::kPanelFit), 0);
    click(h.ui->fit_gaussian);
    const QStringList fit21 = fields();
    // The two pairs must give different rates, otherwise showing the wrong pair's fit would go
    // unnoticed below.
    QVERIFY(fit21[0] != fit12[0]);

    click(h.ui->step_backward);  // back to 1 -> 2: its own fit, and its curve
    QCOMPARE(fields(), fit12);
    QVERIFY(panel_pixels_of(h, density::kPanelFit) > 0);
    click(h.ui->step_backward);  // 1 -> 1, never fitted
    QCOMPARE(fields(), empty);

    click(h.ui->lock_cutoffs);  // new lists: earlier fits are no longer on show
    click(h.ui->step_forward);
    // The fit was made from the old lists. The new lists come from the same cutoffs and rows, but
    // the fields still stay empty until Fit Gaussian is pressed again.
    QCOMPARE(fields(), empty);
    QVERIFY(h.dlg->fit_results[0][1].fitted);  // the log still has them

    // Loading other files clears the histogram and the fit on show.
    click(h.ui->fit_gaussian);
    QVERIFY(!fields()[0].isEmpty());
    QVERIFY(QDir(h.dir.path()).mkdir(QStringLiteral("other")));
    QVERIFY(load(h, write_two_state_reports(h.dir.filePath(QStringLiteral("other")), 5), 2));
    QCOMPARE(fields(), empty);
    QVERIFY(!h.ui->panel->plot().has_data);
    QCOMPARE(panel_pixels_of(h, density::kPanelData), 0);
    QCOMPARE(panel_pixels_of(h, density::kPanelFit), 0);
    QCOMPARE(h.ui->histogram_peak->text(), QStringLiteral("0"));
}

void OrvikDlgTest::quitAndUnloggedFits() {
    Harness h;
    QCOMPARE(h.ui->quit_action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Keyboard shortcuts work only in the active window, so the test waits for that before it
    // sends the keys.
    QVERIFY(QTest::qWaitForWindowActive(h.dlg.get()));
    QTest::keyClick(h.dlg.get(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!h.dlg->isVisible());
    QVERIFY(h.close_questions.isEmpty());  // nothing fitted: nothing to ask

    // A second window for the other case: with a fit that is not yet in the log, closing asks
    // first.
    Harness g;
    QVERIFY(prepare_pair_one_two(g, 6));
    click(g.ui->fit_gaussian);
    // Answers No to the question, so the window must stay open and the fit is still there to be
    // logged.
    g.close_answer = false;
    g.ui->quit_action->trigger();
    QVERIFY(g.dlg->isVisible());
    QCOMPARE(g.close_questions.size(), 1);
    QVERIFY2(g.close_questions[0].contains(QStringLiteral("log.dat")), qPrintable(g.close_questions[0]));
    g.dlg->close();  // the window's close button asks the same
    QVERIFY(g.dlg->isVisible());
    QCOMPARE(g.close_questions.size(), 2);

    // Once the fit is in the log there is nothing left to lose. close_answer is still false, so
    // the window could not close if it asked again.
    click(g.ui->dump_log);
    g.ui->quit_action->trigger();
    QVERIFY(!g.dlg->isVisible());
    QCOMPARE(g.close_questions.size(), 2);  // everything was in the log
}

void OrvikDlgTest::windowResizesAndTheMapKeepsItsSquare() {
    Harness h;
    QVERIFY(h.dlg->minimumSize() != h.dlg->maximumSize());
    // Resizing only posts events to the layouts, and handling them can post more, so the loop is
    // run several times before anything is measured.
    auto settle = [] {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    h.dlg->resize(900, 560);
    settle();
    const QRectF small = h.ui->map->cells_rect();
    QCOMPARE(small.width(), small.height());
    h.dlg->resize(1800, 1150);
    settle();
    const QRectF big = h.ui->map->cells_rect();
    QCOMPARE(big.width(), big.height());
    // Both sizes are checked for a square, and the larger window must give a larger one, so a
    // square of fixed size would fail.
    QVERIFY2(big.width() > small.width(), qPrintable(QStringLiteral("%1 %2").arg(small.width()).arg(big.width())));
    QCOMPARE(std::fmod(big.width(), 201.0), 0.0);  // whole pixels per cell
    QVERIFY(h.ui->panel->height() > 200);        // the histogram grows too
    // The stored bitmap keeps one pixel per cell whatever the window's size; it is enlarged only
    // when painted.
    QCOMPARE(h.dlg->map_bitmap.size(), QSize(201, 201));
    QVERIFY(h.dlg->statusBar()->isVisible());
    QVERIFY(h.dlg->rect().contains(h.dlg->statusBar()->geometry()));
}

void OrvikDlgTest::fieldsFoldersAndRecentLoadsAreRemembered() {
    QTemporaryDir dir;
    // Shared by two windows one after the other and declared before both, so it outlives them.
    // What the second window shows can only have come through these settings.
    QSettings settings(dir.filePath(QStringLiteral("orvik.ini")), QSettings::IniFormat);
    const QString data = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    const QStringList files = write_two_state_reports(data, 3);
    RecordingMessageSink messages;
    {
        // The inner block ends the first window's life before the second is built, so nothing is
        // handed on in memory.
        auto w = make_window(settings);
        dialog_platform::ScriptedFilePicker picker;
        w->set_file_picker(&picker);
        w->set_message_sinks(&messages, &messages);
        w->show();
        w->resize(790, 560);  // within the test screen of 800 x 600
        const OrvikWindow::Controls& ui = w->controls();
        type_into(ui.exposure_time, QStringLiteral("0.05"));
        type_into(ui.peaks_in_report, QStringLiteral("2"));
        type_into(ui.state_count, QStringLiteral("3"));
        click(ui.raise_cutoff);
        picker.answers.push_back(files);
        // One spy counts both pieces of work: the load brings it to 1 and the rebuild after the
        // change of weighting to 2. Waiting for each in turn matters, since the window is busy in
        // between.
        QSignalSpy done(w.get(), &OrvikWindow::background_work_finished);
        click(ui.load_files);
        QVERIFY(QTest::qWaitFor([&] { return done.count() == 1; }, 60000));
        click(ui.weight_by_count);
        QVERIFY(QTest::qWaitFor([&] { return done.count() == 2; }, 60000));
        click(ui.use_circles);
        // No fit was made, so closing needs no question; this test installs no close confirmer to
        // answer one.
        QVERIFY(w->close());
    }
    auto w = make_window(settings);
    dialog_platform::ScriptedFilePicker picker;
    w->set_file_picker(&picker);
    w->set_message_sinks(&messages, &messages);
    w->show();
    const OrvikWindow::Controls& ui = w->controls();
    QCOMPARE(ui.exposure_time->text(), QStringLiteral("0.05"));
    QCOMPARE(ui.peaks_in_report->text(), QStringLiteral("2"));
    QCOMPARE(ui.state_count->text(), QStringLiteral("3"));
    QCOMPARE(ui.cutoff_list->count(), 2);
    QVERIFY(std::abs(ui.cutoff_value->text().toDouble() - (1.0 / 3 + 0.005)) < 1e-9);  // 1/3 raised by one step
    QVERIFY(!ui.weight_by_count->isChecked());
    QVERIFY(ui.use_circles->isChecked());
    QCOMPARE(w->size(), QSize(790, 560));

    // File > Recent Files holds the load; Ctrl+O starts where it was picked.
    QCOMPARE(w->RecentLoads(), QList<QStringList>{files});
    QCOMPARE(ui.recent_menu->actions().size(), 1);
    // Three files were loaded together: the entry names one and counts the other two.
    QVERIFY2(ui.recent_menu->actions()[0]->text().contains(QStringLiteral("and 2 more")),
             qPrintable(ui.recent_menu->actions()[0]->text()));
    QCOMPARE(ui.load_action->shortcut(), QKeySequence(QKeySequence::Open));
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // The picker has no answers here, so the request counts as cancelled and only its starting
    // folder is of interest. That folder is compared as a QDir, so a trailing slash makes no
    // difference.
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(picker.requests.size(), std::size_t{1});
    QCOMPARE(QDir(picker.requests[0].directory), QDir(data));

    // A new spy for the second window, so its count starts at 0. Choosing the recent entry loads
    // the three files again without the picker: 3 * 4 rows.
    QSignalSpy done(w.get(), &OrvikWindow::background_work_finished);
    ui.recent_menu->actions()[0]->trigger();
    QVERIFY(QTest::qWaitFor([&] { return done.count() == 1; }, 60000));
    QCOMPARE(w->row_total, 3 * 4);

    // Ctrl+S exports the map.
    QCOMPARE(ui.export_map_action->shortcut(), QKeySequence(QKeySequence::Save));
    QString caption;
    w->set_save_file_chooser([&](QWidget*, const QString& asked, const QString&, const QString&) {
        caption = asked;
        // An empty name means that the user cancelled, so the shortcut is shown to reach the
        // export without a file being written.
        return QString();
    });
    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(caption, QStringLiteral("Export Map"));
    QVERIFY(messages.messages.empty());
}

void OrvikDlgTest::helpOpensTheGuide() {
    Harness h;
    QCOMPARE(h.ui->guide_action->shortcut(), QKeySequence(QKeySequence::HelpContents));
    h.ui->guide_action->trigger();
    // Looked up by object name under the main window. The check that follows tests the pointer
    // before using it.
    auto* guide = h.dlg->findChild<QWidget*>(QStringLiteral("guideWindow"));
    QVERIFY(guide && guide->isVisible());
    const QString text = guide->findChild<QTextBrowser*>()->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Lock cutoffs")) && text.contains(QStringLiteral("Fit Gaussian")),
             qPrintable(text.left(200)));
    QVERIFY(!text.contains(QStringLiteral("Fit every trace")));  // the other window's section is not part of it
    save_screenshot(guide, QStringLiteral("orvik_guide.png"));
    guide->close();
}

void OrvikDlgTest::hoverShowsTheValuesUnderTheMouse() {
    Harness h;
    // The events are built by hand and delivered at once, so the test does not depend on where the
    // real mouse pointer is. No button is held, as when hovering.
    auto move_to = [&](QPoint where) {
        QMouseEvent move(QEvent::MouseMove, QPointF(where), h.ui->map->mapToGlobal(QPointF(where)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(h.ui->map, &move);
    };
    auto centre = [&](int row, int col) { return h.ui->map->cell_rect(row, col).topLeft().toPoint(); };
    // Row 100 of 200 steps is 0.5 and column 50 is 0.25. Only the start of the text is compared,
    // since what follows depends on the states.
    move_to(centre(100, 50));
    QVERIFY2(h.ui->hover->text().startsWith(QStringLiteral("Before 0.500 -> after 0.250")),
             qPrintable(h.ui->hover->text()));
    type_into(h.ui->state_count, QStringLiteral("2"));
    // With two states the border is at 0.5, so 0.100 belongs to state 1 and 0.750 to state 2.
    move_to(centre(20, 150));
    QCOMPARE(h.ui->hover->text(), QStringLiteral("Before 0.100 -> after 0.750  (states 1 -> 2)"));
    // Leaving the map has to clear the text, or old values would stay beside a map the mouse is no
    // longer on.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(h.ui->map, &leave);
    QVERIFY(h.ui->hover->text().isEmpty());
}

void OrvikDlgTest::droppedFilesLoadLikeLoadFiles() {
    Harness h;
    type_into(h.ui->peaks_in_report, QStringLiteral("2"));
    const QStringList files = write_two_state_reports(h.dir.path(), 5);
    // Both events hold only a pointer to this object, so it must live until the drop has been
    // handled.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);

    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.dlg.get(), &enter);
    // A window receives a drop only after accepting the drag that enters it, so the acceptance is
    // a condition of its own.
    QVERIFY(enter.isAccepted());
    QSignalSpy done(h.dlg.get(), &OrvikWindow::background_work_finished);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.dlg.get(), &drop);
    QVERIFY(wait_for_background_work(h, done));
    QCOMPARE(h.dlg->row_total, 5 * 4);
    QCOMPARE(h.dlg->row_after[4 + 1], 0.7);  // second file, row 1 -> 2
    QVERIFY(QFile::exists(h.dir.filePath(QStringLiteral("3dgrid.dat"))));
    QVERIFY(h.picker.requests.empty());  // no file dialog was asked

    QMimeData remote;
    // A web address is not a local file that could be loaded, so the drag is refused when it
    // enters and not first at the drop.
    remote.setUrls({QUrl(QStringLiteral("https://example.org/report.dat"))});
    QDragEnterEvent refused(QPoint(100, 100), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.dlg.get(), &refused);
    QVERIFY(!refused.isAccepted());
}

void OrvikDlgTest::largeLoadKeepsTheWindowResponsive() {
    Harness h;
    const QStringList files = write_ten_state_reports(h.dir.path(), 2000);
    h.picker.answers.push_back(files);
    QSignalSpy done(h.dlg.get(), &OrvikWindow::background_work_finished);
    int ticks = 0;
    qint64 last_tick = 0;
    // Measures how long the window could not have reacted: while the event loop is blocked, the
    // ticker cannot fire.
    qint64 longest_pause = 0;  // longest time the event loop went without running the ticker
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        longest_pause = std::max(longest_pause, clock.elapsed() - last_tick);
        last_tick = clock.elapsed();
    });
    // The ticker can fire only once the event loop runs, which is after clock.start(), so the
    // first tick already reads a running clock.
    ticker.start(1);
    clock.start();
    click(h.ui->load_files);
    // Checked straight after the click: the work was started and the window says that it is busy,
    // so commands that would change the same data have to be disabled.
    QVERIFY(h.dlg->busy());  // the click returned at once; the work goes on behind it
    QVERIFY(!h.ui->lock_cutoffs->isEnabled());
    QVERIFY(wait_for_background_work(h, done));
    qInfo("2000 reports of 10 states loaded and mapped in %lld ms; the event loop ran %d times meanwhile, "
          "the longest pause was %lld ms",
          static_cast<long long>(clock.elapsed()), ticks, static_cast<long long>(longest_pause));
    // Times depend on the machine, so they are printed and not tested. One tick is enough to show
    // that the event loop ran while the load was going on.
    QVERIFY(ticks > 0);
    // Ten states give 10 * 10 = 100 rows per report.
    QCOMPARE(h.dlg->row_total, 2000 * 100);
    QVERIFY(h.ui->lock_cutoffs->isEnabled());
    QVERIFY(!h.ui->progress->isVisible());
    QVERIFY(h.commands.messages.empty());
}

void OrvikDlgTest::cancelledLoadChangesNothing() {
    Harness h;
    // So many reports that the work is still going on when Cancel is pressed.
    const QStringList files = write_ten_state_reports(h.dir.path(), 2000);
    const auto base_before = h.dlg->base_image.pixels;
    h.picker.answers.push_back(files);
    QSignalSpy done(h.dlg.get(), &OrvikWindow::background_work_finished);
    click(h.ui->load_files);
    QVERIFY(h.ui->cancel->isVisible());
    click(h.ui->cancel);
    // A cancelled load sends the finished signal as well, so waiting works the same way as for a
    // completed one.
    QVERIFY(wait_for_background_work(h, done));
    QCOMPARE(h.dlg->row_total, 0);
    QVERIFY(h.dlg->output_dir.empty());
    // Rows, output folder and map are all as before: a load takes effect as a whole or not at all.
    QVERIFY(h.dlg->base_image.pixels == base_before);
    QVERIFY(h.ui->status->text().contains(QStringLiteral("cancelled")));
    QVERIFY(!QFile::exists(h.dir.filePath(QStringLiteral("3dgrid.dat"))));
}

void OrvikDlgTest::closingDuringALoadIsSafe() {
    Harness h;
    h.picker.answers.push_back(write_ten_state_reports(h.dir.path(), 500));
    click(h.ui->load_files);
    QVERIFY(h.dlg->busy());
    h.dlg.reset();  // waits for the worker; nothing of the load reaches the gone window
    // Gives events that the worker may still have posted a chance to be delivered; one that used
    // the destroyed window would show itself here. From the reset on, h.ui points at nothing.
    QCoreApplication::processEvents();
}

// Files our programs write beside reports, and traces, are not loaded as reports; a missing file
// still goes to the loader, which names it.
void OrvikDlgTest::loadTakesOnlyReports() {
    Harness h;
    const QStringList reports = write_two_state_reports(h.dir.path(), 3);
    // Writes a small file into the test's folder and returns its path, so it can be added to the
    // picked files directly.
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(h.dir.filePath(name));
        if (file.open(QIODevice::WriteOnly)) file.write(text);
        return h.dir.filePath(name);
    };
    QStringList picked = reports;
    picked << write(QStringLiteral("3dgrid.dat"), "                 0.3                 0.7                0.05\n")
           << write(QStringLiteral("log.dat"), "Assumed there were 2 real states\n\nTransition:\n")
           << write(QStringLiteral("trace0001.dat"), "0 100 900\n1 110 890\n")
           << h.dir.filePath(QStringLiteral("gonereport.dat"));
    QVERIFY(load(h, picked, 2));
    QCOMPARE(h.dlg->row_total, 4 * 4);  // three reports and the missing one
    // Two separate messages in a fixed order: first the files that were left out before loading,
    // then the problem of the missing file, found while loading.
    QCOMPARE(h.commands.messages.size(), std::size_t{2});
    const QString skipped = h.commands.messages[0].text;
    for (const QString& named : {QStringLiteral("3dgrid.dat (a transition density grid)"),
                                 QStringLiteral("log.dat (a log of fitted rates)"),
                                 QStringLiteral("trace0001.dat (not a report)")})
        QVERIFY2(skipped.contains(named), qPrintable(skipped));
    // Files that were loaded or passed to the loader must not be listed as left out. The names
    // that are listed do not contain this text, so the search covers the others at once.
    QVERIFY2(!skipped.contains(QStringLiteral("report.dat")), qPrintable(skipped));
    QVERIFY(h.commands.messages[1].text.contains(QStringLiteral("gonereport.dat")));
}

enum class Change { exposure, weighting, set_circle };
Q_DECLARE_METATYPE(Change)

void OrvikDlgTest::fitWithChangedInputsIsStale_data() {
    // The second column is the reason that the tooltip has to give, so each case tests not only
    // that a fit is stale but also why.
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("says");
    QTest::newRow("exposure changed") << Change::exposure << QStringLiteral("fitted with exposure 0.1 s, now 0.2 s");
    QTest::newRow("weighting turned off") << Change::weighting
                                          << QStringLiteral("built with weighting by # transitions on, now off");
    QTest::newRow("Set Circle") << Change::set_circle
                                << QStringLiteral("its list was rebuilt since, now from circle at row 60");
}

// A fit whose exposure, weighting or list has changed shows no numbers and no curve, and says why.
void OrvikDlgTest::fitWithChangedInputsIsStale() {
    QFETCH(Change, change);
    QFETCH(QString, says);
    Harness h;
    QVERIFY(prepare_pair_one_two(h, 8));
    click(h.ui->fit_gaussian);
    const QString rate = h.ui->kinetic_rate->text();
    QVERIFY(!rate.isEmpty());
    // Makes sure that number and curve were on show, otherwise their absence later would prove
    // nothing.
    QVERIFY(panel_pixels_of(h, density::kPanelFit) > 0);
    // Created for all cases but waited on only for the weighting, the one change here that starts
    // background work.
    QSignalSpy done(h.dlg.get(), &OrvikWindow::background_work_finished);
    switch (change) {
    case Change::exposure: type_into(h.ui->exposure_time, QStringLiteral("0.2")); break;
    case Change::weighting:
        click(h.ui->weight_by_count);
        QVERIFY(wait_for_background_work(h, done));
        break;
    case Change::set_circle:
        // Onto the pair's rows at (0.3, 0.7): moving the circle alone changes no list.
        for (int i = 0; i < 10; ++i) click(h.ui->circle_down);
        for (int i = 0; i < 10; ++i) click(h.ui->circle_left);
        // The rate is still shown after the circle has moved; only Set Circle rebuilds the list
        // and makes the fit stale.
        QCOMPARE(h.ui->kinetic_rate->text(), rate);
        click(h.ui->set_circle);
        break;
    }
    for (QLineEdit* field : {h.ui->kinetic_rate, h.ui->rate_stdev, h.ui->gauss_amplitude}) {
        QVERIFY(field->text().isEmpty());
        // The greyed word tells this case from a pair that was never fitted, whose fields are
        // empty without it.
        QCOMPARE(field->placeholderText(), QStringLiteral("stale"));
    }
    QVERIFY2(h.ui->kinetic_rate->toolTip().contains(says), qPrintable(h.ui->kinetic_rate->toolTip()));
    QVERIFY2(h.ui->status->text().contains(QStringLiteral("1->2 is stale")), qPrintable(h.ui->status->text()));
    QCOMPARE(panel_pixels_of(h, density::kPanelFit), 0);

    if (change == Change::exposure) {  // back to the exposure of the fit: it is the fit on show again
        // Typing the old value brings the same numbers back without a new fit, so staleness is
        // judged from the inputs in force and not kept as a mark once set.
        type_into(h.ui->exposure_time, QStringLiteral("0.1"));
        QCOMPARE(h.ui->kinetic_rate->text(), rate);
        QVERIFY(h.ui->kinetic_rate->placeholderText().isEmpty());
    }
    if (change == Change::weighting) {  // the lists follow the box again only when rebuilt
        // The list was still built with weighting on, so a new fit from it is stale from the
        // start; Lock has to rebuild the lists first.
        click(h.ui->fit_gaussian);
        QCOMPARE(h.ui->kinetic_rate->placeholderText(), QStringLiteral("stale"));
        click(h.ui->lock_cutoffs);
        // Lock goes back to 1 -> 1, so one step is needed to return to the pair of this test.
        click(h.ui->step_forward);
    }
    click(h.ui->fit_gaussian);  // a new fit follows the inputs in force, and the line says so
    QVERIFY(!h.ui->kinetic_rate->text().isEmpty());
    QVERIFY(h.ui->kinetic_rate->placeholderText().isEmpty());
    QVERIFY2(!h.ui->status->text().contains(QStringLiteral("stale")), qPrintable(h.ui->status->text()));
}

// Dump Log asks before writing stale fits or replacing a log of more pairs; what each rate was
// fitted from goes beside log.dat, whose layout stays as it is.
void OrvikDlgTest::dumpLogAsksAndRecordsItsSettings() {
    Harness h;
    QVERIFY(prepare_pair_one_two(h, 8));
    click(h.ui->fit_gaussian);  // 1 -> 2 at 0.1 s
    click(h.ui->step_forward);
    // The exposure applies to all fits, so changing it for 2 -> 1 makes the earlier fit of 1 -> 2
    // stale.
    type_into(h.ui->exposure_time, QStringLiteral("0.05"));
    click(h.ui->fit_gaussian);  // 2 -> 1 at 0.05 s; 1 -> 2 is now stale
    h.close_answer = false;
    click(h.ui->dump_log);
    QCOMPARE(h.close_questions.size(), 1);
    QVERIFY2(h.close_questions[0].contains(QStringLiteral("1->2: fitted with exposure 0.1 s, now 0.05 s")),
             qPrintable(h.close_questions[0]));
    // On No, nothing is written, not even the part of the log that is not stale.
    QVERIFY(!QFile::exists(h.dir.filePath(QStringLiteral("log.dat"))));

    h.close_answer = true;
    click(h.ui->dump_log);
    const QStringList log = read_file(h.dir.filePath(QStringLiteral("log.dat"))).split(QLatin1Char('\n'));
    QCOMPARE(log.value(0), QStringLiteral("Assumed there were 2 real states"));
    QVERIFY(log.value(3).startsWith(QStringLiteral("1->2 ")));
    QVERIFY(log.value(4).startsWith(QStringLiteral("2->1 ")));
    const QStringList settings =
        read_file(h.dir.filePath(QStringLiteral("log_settings.txt"))).split(QLatin1Char('\n'));
    // Columns are separated by tabs: pair, exposure, weighting, where the list came from, and
    // whether the fit is stale and why. Of the two pairs only 1 -> 2 carries a reason.
    QVERIFY2(settings.contains(QStringLiteral("Exposure now (s):\t0.05")), qPrintable(settings.join('|')));
    QVERIFY2(settings.contains(QStringLiteral("1->2\t0.1\tby # transitions\tcutoffs 0.5\t"
                                              "yes: fitted with exposure 0.1 s, now 0.05 s (Fit Gaussian again)")),
             qPrintable(settings.join('|')));
    QVERIFY2(settings.contains(QStringLiteral("2->1\t0.05\tby # transitions\tcutoffs 0.5\tno")),
             qPrintable(settings.join('|')));

    // A later log of fewer pairs over this one: asked first, and left alone on No.
    type_into(h.ui->exposure_time, QStringLiteral("0.1"));
    type_into(h.ui->state_count, QStringLiteral("3"));
    click(h.ui->lock_cutoffs);
    click(h.ui->step_forward);
    click(h.ui->fit_gaussian);
    // With one state the log would hold no fitted pair, fewer than the two in the file on disk.
    type_into(h.ui->state_count, QStringLiteral("1"));
    // Cleared so that the count below covers only the question about replacing the log.
    h.close_questions.clear();
    h.close_answer = false;
    click(h.ui->dump_log);
    QCOMPARE(h.close_questions.size(), 1);
    QVERIFY2(h.close_questions[0].contains(QStringLiteral("holds 2 fitted pairs; this log has 0")),
             qPrintable(h.close_questions[0]));
    // The whole file is compared with the text read earlier, so a partly written log would be
    // noticed too.
    QCOMPARE(read_file(h.dir.filePath(QStringLiteral("log.dat"))).split(QLatin1Char('\n')), log);
}

void OrvikDlgTest::typedExposureIsCheckedAtOnce() {
    Harness h;
    // The message is expected while typing, so the number of messages before it is noted first.
    const std::size_t before = h.typing.messages.size();
    type_into(h.ui->exposure_time, QStringLiteral("abc"));
    QVERIFY(h.typing.messages.size() > before);
    // A message can come after each key; the last one has to quote the whole text.
    QVERIFY2(h.typing.messages.back().text.contains(QStringLiteral("\"abc\" is not a number")),
             qPrintable(h.typing.messages.back().text));
    QVERIFY(h.commands.messages.empty());  // told in the window, no box
}

// Typing 11 passes through 1: the pair 1 -> 2 of the two-state lists, its frame and its fit are
// then no longer shown under a count they do not belong to.
void OrvikDlgTest::newStateCountDropsThePairOnShow() {
    Harness h;
    QVERIFY(prepare_pair_one_two(h, 8));
    click(h.ui->fit_gaussian);
    // Confirms that the pair was outlined before, so its absence afterwards is due to the new
    // count.
    QVERIFY(h.ui->map->plot().pair_rows.has_value());
    type_into(h.ui->state_count, QStringLiteral("11"));
    QVERIFY(h.typing.messages.back().text.contains(QStringLiteral("1 to 10")));
    QVERIFY(!h.ui->map->plot().pair_rows.has_value());
    QVERIFY(h.ui->kinetic_rate->text().isEmpty());
    QVERIFY(!h.ui->panel->plot().has_data);
    // Taking the fit off the screen does not delete it: the result stays stored for the log.
    QVERIFY(h.dlg->fit_results[0][1].fitted);  // the log still has it
}

void OrvikDlgTest::cutoffAndCircleShownAsNumbers() {
    Harness h;
    type_into(h.ui->state_count, QStringLiteral("3"));
    // The field shows six digits, while the cutoff itself is 1/3. Refreshing with this text
    // unchanged must not replace 1/3 with 0.333333, hence the exact comparison below.
    QCOMPARE(h.ui->cutoff_value->text(), QStringLiteral("0.333333"));
    click(h.ui->refresh_cutoffs);  // the text as shown keeps the exact cutoff
    QCOMPARE(h.dlg->cutoffs[0], 1.0 / 3.0);
    type_into(h.ui->cutoff_value, QStringLiteral("0.3"));
    click(h.ui->refresh_cutoffs);
    QCOMPARE(h.dlg->cutoffs[0], 0.3);

    click(h.ui->lock_cutoffs);
    click(h.ui->step_forward);  // 1 -> 2: default circle at row 33, column 99, radius 10
    // Cells are turned into values by dividing by 200: 33 gives 0.165, 99 gives 0.495 and a radius
    // of 10 gives 0.050. One cell down and one step of the radius give 34 and 11, that is 0.170
    // and 0.055.
    QCOMPARE(h.ui->circle_info->text(),
             QStringLiteral("Circle: before 0.165, after 0.495, radius 0.050\n(cells 33, 99, 10)"));
    click(h.ui->circle_down);
    click(h.ui->radius_up);
    QCOMPARE(h.ui->circle_info->text(),
             QStringLiteral("Circle: before 0.170, after 0.495, radius 0.055\n(cells 34, 99, 11)"));
}

// Generates main() with a QApplication. The .moc file is included below because the class with
// Q_OBJECT is declared in this source file and not in a header; slots may still be defined after
// it.
QTEST_MAIN(OrvikDlgTest)
#include "orvik_dlg_test.moc"

// Fits belong to the reports they were made from: after other reports are loaded, Dump Log writes
// none of them, and log_settings.txt names none of them fresh.
void OrvikDlgTest::logNeverHoldsFitsOfReportsLoadedBefore() {
    Harness h;
    QVERIFY(prepare_pair_one_two(h, 8));
    click(h.ui->fit_gaussian);
    click(h.ui->dump_log);
    // Makes sure that the first log really holds the fit, so that its absence from the second one
    // means something.
    QVERIFY(read_file(h.dir.filePath(QStringLiteral("log.dat"))).contains(QStringLiteral("1->2 ")));

    // Loaded from the same folder, so the next log goes to the same log.dat and has to replace the
    // one with the old fit.
    QVERIFY(load(h, write_two_state_reports(h.dir.path(), 3), 2));
    h.close_questions.clear();
    // Answers Yes to whatever Dump Log may ask, such as whether to replace a log of more pairs;
    // otherwise the old file would stay and the check would fail for the wrong reason.
    h.close_answer = true;
    click(h.ui->dump_log);
    const QString log = read_file(h.dir.filePath(QStringLiteral("log.dat")));
    // The blank after the pair matches a row of the log, and the tab below matches a row of the
    // settings file, so each search fits the layout of its own file.
    QVERIFY2(!log.contains(QStringLiteral("1->2 ")), qPrintable(log));
    QVERIFY2(!read_file(h.dir.filePath(QStringLiteral("log_settings.txt"))).contains(QStringLiteral("1->2\t")),
             qPrintable(read_file(h.dir.filePath(QStringLiteral("log_settings.txt")))));
}
