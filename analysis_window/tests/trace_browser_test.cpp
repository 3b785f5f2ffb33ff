// The trace list keeps every number whole and every header readable however narrow the window or
// however long the numbers of later rows: the first row must not fix the widths for the batch.
#include "analysis_window/trace_browser.h"

#include <QHeaderView>
#include <QTest>
#include <algorithm>

using analysis_window::TraceBrowser;
using analysis_window::TraceRecord;

namespace {

TraceRecord fitted(const QString& file, int transitions, double max_probability) {
    TraceRecord record;
    record.file = file;
    record.status = engine::FitStatus::Fitted;
    record.num_points = 3;
    record.num_states = 2;
    record.max_probability = max_probability;
    record.transitions = transitions;
    record.ratio = {0.2f, 0.8f, 0.2f};
    record.states = {0, 1, 0};
    record.levels = {0.2, 0.8};
    return record;
}

TraceRecord failed(const QString& file, const QString& problem) {
    TraceRecord record;
    record.file = file;
    record.status = engine::FitStatus::EmptyTrace;
    record.problem = problem;
    return record;
}

}  // namespace

class TraceBrowserTest : public QObject {
    Q_OBJECT
private slots:
    void columns_fit_their_content_data() {
        QTest::addColumn<int>("list_width");
        QTest::addColumn<double>("point_size");
        QTest::addColumn<bool>("font_after_rows");
        QTest::newRow("narrow list, normal font") << 360 << 9.0 << false;
        QTest::newRow("narrow list, large font") << 360 << 13.5 << false;
        QTest::newRow("wide list, large font") << 1200 << 13.5 << false;
        QTest::newRow("font made larger after the rows") << 360 << 13.5 << true;
    }
    void columns_fit_their_content() {
        QFETCH(int, list_width);
        QFETCH(double, point_size);
        QFETCH(bool, font_after_rows);
        const QString reason = QStringLiteral("cannot read the file: line 3 has 5 numbers where the lines before "
                                              "have 3; a stacked file needs the layout box set to stacked");
        TraceBrowser list;
        QFont font = list.font();
        font.setPointSizeF(point_size);
        if (!font_after_rows) list.setFont(font);
        list.resize(list_width, 240);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The first row is short; later rows have longer numbers and a long reason.
        list.add(fitted(QStringLiteral("/data/a.dat"), 2, -40.0));
        list.add(fitted(QStringLiteral("/data/longer_name_b.dat"), 123456, -1234567.25));
        list.add(failed(QStringLiteral("/data/c.dat"), reason));
        if (font_after_rows) list.setFont(font);
        QHeaderView* header = list.header();
        auto content_width = [&](int c) {
            int widest = 0;
            for (int r = 0; r < list.topLevelItemCount(); ++r)
                widest = std::max(widest, list.sizeHintForIndex(list.model()->index(r, c)).width());
            return widest;
        };
        for (int c : {TraceBrowser::kStates, TraceBrowser::kLogProbability, TraceBrowser::kTransitions}) {
            QVERIFY2(list.columnWidth(c) >= content_width(c),
                     qPrintable(QStringLiteral("column %1: %2 < content %3").arg(c).arg(list.columnWidth(c)).arg(content_width(c))));
            QVERIFY2(list.columnWidth(c) >= header->sectionSizeHint(c),
                     qPrintable(QStringLiteral("column %1: %2 < header %3").arg(c).arg(list.columnWidth(c)).arg(header->sectionSizeHint(c))));
        }
        QVERIFY2(list.columnWidth(TraceBrowser::kNote) >= header->sectionSizeHint(TraceBrowser::kNote),
                 qPrintable(QStringLiteral("note column %1 < header %2").arg(list.columnWidth(TraceBrowser::kNote))
                                .arg(header->sectionSizeHint(TraceBrowser::kNote))));
        // A reason too long for its column is elided at its end, and the whole reason is a tooltip.
        QCOMPARE(list.textElideMode(), Qt::ElideRight);
        QVERIFY(list.topLevelItem(2)->text(TraceBrowser::kNote).endsWith(reason));
        QCOMPARE(list.topLevelItem(2)->toolTip(TraceBrowser::kNote), reason);
    }

    // Long names that differ only in their middle ("..._molecule_01_..." and "..._molecule_02_...")
    // do not look the same when the list is too narrow for them: the start they share goes first.
    void long_names_keep_the_part_that_differs_in_view() {
        TraceBrowser list;
        const QString stem = QStringLiteral("/data/2026-12-17_slide3_field12_cy3cy5_molecule_%1_acceptor_corrected.dat");
        list.add(fitted(stem.arg("01"), 2, -40.0));
        list.add(fitted(stem.arg("02"), 2, -40.0));
        list.add(fitted(stem.arg("03"), 2, -40.0));
        list.resize(360, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(list.columnWidth(TraceBrowser::kName) < list.fontMetrics().horizontalAdvance(list.topLevelItem(0)->text(0)));
        const auto cell = [&](int row) {
            const QRect rect = list.visualItemRect(list.topLevelItem(row));
            return list.viewport()->grab(QRect(rect.left(), rect.top(), list.columnWidth(TraceBrowser::kName), rect.height()))
                .toImage();
        };
        QVERIFY(cell(1) != cell(2));  // rows 1 and 2: neither is current, so neither has a focus frame
    }

    // Two traces of one name from different folders are named with their folders; others are not.
    void same_names_from_two_folders_are_told_apart() {
        TraceBrowser list;
        list.add(fitted(QStringLiteral("/data/day1/trace001.dat"), 2, -40.0));
        list.add(fitted(QStringLiteral("/data/day1/trace002.dat"), 2, -40.0));
        QCOMPARE(list.topLevelItem(0)->text(TraceBrowser::kName), QString("trace001.dat"));
        list.add(fitted(QStringLiteral("/data/day2/trace001.dat"), 2, -40.0));
        QCOMPARE(list.topLevelItem(0)->text(TraceBrowser::kName), QString("day1/trace001.dat"));
        QCOMPARE(list.topLevelItem(1)->text(TraceBrowser::kName), QString("trace002.dat"));
        QCOMPARE(list.topLevelItem(2)->text(TraceBrowser::kName), QString("day2/trace001.dat"));
        list.add(fitted(QStringLiteral("/data/day2/trace001.dat"), 3, -41.0));  // fitted again: its own row
        QCOMPARE(list.topLevelItemCount(), 3);
        QCOMPARE(list.topLevelItem(2)->text(TraceBrowser::kName), QString("day2/trace001.dat"));
    }
};

QTEST_MAIN(TraceBrowserTest)
#include "trace_browser_test.moc"
