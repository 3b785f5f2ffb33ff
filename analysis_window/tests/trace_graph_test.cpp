/*
 * Checks the trace graph at two levels: free functions that turn values into vertices, ticks, view
 * limits and a time axis, and the widget that uses a view range to draw and to answer the mouse.
 * The widget tests plot a trace, set the x range and scale y, then send synthetic events and read
 * the range back. Pixel positions are derived from plot_area(), so the tests do not depend on the
 * margins. Qt Test pairs each slot ending in _data with the slot of the same name without it and
 * runs that slot once per row, so the two must be renamed together.
 */
#include "analysis_window/trace_graph.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QTest>
#include <cmath>
#include <optional>

using analysis_window::graph_polyline;
using analysis_window::nice_ticks;
using analysis_window::TimeAxis;
using analysis_window::TraceGraph;

namespace {

// A graph of a flat trace of `points` points, shown whole on 600 x 300 pixels.
void show_flat_trace(TraceGraph& graph, int points) {
    graph.resize(600, 300);
    graph.plot_trace(std::vector<double>(std::size_t(points), 0.5));
    // The range ends at the number of points, one past the last index, which is also the furthest
    // right the wheel and drag tests expect the view to reach.
    graph.set_x_range(0.0, double(points));
    graph.autoscale_y();
}

void send_wheel(TraceGraph& graph, QPointF pointer, int delta) {
    // The pixel delta stays empty and the angle delta carries the movement: 120 is one notch of a
    // common wheel, positive to zoom in and negative to zoom out.
    QWheelEvent event(pointer, graph.mapToGlobal(pointer), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so a caller can read the new range at once without
    // running the event loop.
    QApplication::sendEvent(&graph, &event);
}

}  // namespace

// Lets QTest::addColumn and QFETCH carry this type through QVariant. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(std::optional<TimeAxis>)

class TraceGraphTest : public QObject {
    Q_OBJECT
private slots:
    // Pixel y grows downwards, so value 0 lands on the bottom edge at 100 and value 0.25 lands at
    // 100 - 25 = 75. Index 3 falls on the right edge because the range ends at 3.
    void sparse_line_has_one_vertex_per_point() {
        const std::vector<double> values{0.0, 1.0, 0.5, 0.25};
        // x 0..3 over 300 px, y 0..1 over 100 px.
        const QPolygonF line = graph_polyline(values, 0.0, 3.0, 0.0, 1.0, QRectF(0, 0, 300, 100));
        QCOMPARE(line.size(), 4);
        QCOMPARE(line[0], QPointF(0, 100));
        QCOMPARE(line[1], QPointF(100, 0));
        QCOMPARE(line[2], QPointF(200, 50));
        QCOMPARE(line[3], QPointF(300, 75));
    }

    void dense_line_keeps_every_column_extreme() {
        // 50,000 points of 0.5 with one spike to 1.0 and one dip to 0.0 onto 500 columns.
        std::vector<double> values(50000, 0.5);
        values[12345] = 1.0;
        values[40001] = 0.0;
        const QRectF area(0, 0, 500, 100);
        const QPolygonF line = graph_polyline(values, 0.0, 50000.0, 0.0, 1.0, area);
        // Each column holds 100 points, yet the bound allows four vertices per column, with room
        // for two columns beyond the 500. The vertex count therefore follows the width and not the
        // trace length.
        QVERIFY(line.size() <= 4 * 502);
        bool spike = false, dip = false;
        for (const QPointF& p : line) {
            // The flat 0.5 maps to y 50, so only the spike can reach y 0 and only the dip y 100.
            // Integer division gives the column, 12345 / 100 = 123, and its vertices sit at the
            // middle, x 123.5; the dip belongs at 400.5.
            if (p.y() == 0.0) spike = std::abs(p.x() - (12345 / 100 + 0.5)) < 1e-9;
            if (p.y() == 100.0) dip = std::abs(p.x() - (40001 / 100 + 0.5)) < 1e-9;
        }
        QVERIFY(spike);
        QVERIFY(dip);
    }

    void range_limits_the_vertices_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("vertices");
        // 1000 points, 1000 px: sparse path; one neighbour kept each side of the range.
        QTest::newRow("zoom 100..200") << 100.0 << 200.0 << 103;
        // From 100 to 200 inclusive is 101 points, and neighbours 99 and 201 make the 103 above;
        // they let the line run to both edges of the plot. Here there are no neighbours to add, so
        // just the 1000 points remain.
        QTest::newRow("beyond the trace") << 0.0 << 100000.0 << 1000;
        QTest::newRow("empty range") << 0.0 << 0.0 << 0;
        QTest::newRow("reversed range") << 200.0 << 100.0 << 0;
        // The neighbour rule does not apply when no point lies in the range: the last point, 999,
        // is not kept for a view that starts at 5000.
        QTest::newRow("entirely after the trace") << 5000.0 << 6000.0 << 0;
    }
    void range_limits_the_vertices() {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, vertices);
        const std::vector<double> values(1000, 0.5);
        QCOMPARE(int(graph_polyline(values, from, to, 0.0, 1.0, QRectF(0, 0, 1000, 100)).size()), vertices);
    }

    // Only indices 0 and 2 give vertices. They come back in one polyline, so the line bridges the
    // gap left by the NaN.
    void non_finite_values_are_skipped() {
        const std::vector<double> values{0.1, std::nan(""), 0.3, INFINITY};
        QCOMPARE(graph_polyline(values, 0.0, 3.0, 0.0, 1.0, QRectF(0, 0, 300, 100)).size(), 2);
    }

    void collinear_vertices_are_dropped_data() {
        QTest::addColumn<QPolygonF>("line");
        QTest::addColumn<QPolygonF>("kept");
        QTest::newRow("flat run") << QPolygonF{{0, 5}, {1, 5}, {2, 5}, {3, 5}} << QPolygonF{{0, 5}, {3, 5}};
        // The repeated (1, 5) and the middle point (2, 9) go, while both ends of the vertical step
        // stay because the direction changes there.
        QTest::newRow("step keeps its corners")
            << QPolygonF{{0, 5}, {1, 5}, {1, 5}, {1, 9}, {2, 9}, {3, 9}} << QPolygonF{{0, 5}, {1, 5}, {1, 9}, {3, 9}};
        // All of the first three points share x 1, but the line goes up to 9 and back to 2.
        // Dropping (1, 9) as collinear would cut off the extreme.
        QTest::newRow("vertical spike turning back is kept")
            << QPolygonF{{1, 5}, {1, 9}, {1, 2}, {2, 2}} << QPolygonF{{1, 5}, {1, 9}, {1, 2}, {2, 2}};
        // Only horizontal and vertical runs are merged; (1, 1) stays although it lies exactly
        // between its neighbours.
        QTest::newRow("diagonals untouched") << QPolygonF{{0, 0}, {1, 1}, {2, 2}} << QPolygonF{{0, 0}, {1, 1}, {2, 2}};
    }
    void collinear_vertices_are_dropped() {
        QFETCH(QPolygonF, line);
        QFETCH(QPolygonF, kept);
        QCOMPARE(analysis_window::drop_collinear_vertices(line), kept);
    }

    void y_is_scaled_once_to_the_ratio_trace() {
        TraceGraph graph;
        graph.plot_path({-5.0, 5.0});              // an old path does not count
        graph.plot_trace({0.21, 0.79, 0.5});
        graph.set_x_range(0.0, 3.0);
        graph.autoscale_y();
        const double low = graph.y_minimum(), high = graph.y_maximum();
        // Counting the path's -5 would push the lower limit below 0, and its 5 would push the
        // upper one past 1.01, so these bounds show that only the ratio trace was used.
        QVERIFY(low <= 0.21 && low > 0.0);
        QVERIFY(high >= 0.79 && high < 1.01);
        graph.plot_path({3.0, -3.0, 0.0});          // the path comes later and does not rescale
        graph.set_x_range(1.0, 2.0);                // neither does zooming
        QCOMPARE(graph.y_minimum(), low);
        QCOMPARE(graph.y_maximum(), high);
        QCOMPARE(graph.x_minimum(), 1.0);
        QCOMPARE(graph.x_maximum(), 2.0);
    }

    void plots_are_drawn_in_different_colours() {
        TraceGraph graph;
        graph.resize(400, 200);
        graph.plot_trace(std::vector<double>(100, 0.2));
        graph.plot_path(std::vector<double>(100, 0.8));
        graph.set_x_range(0.0, 99.0);
        graph.autoscale_y();  // 0.2 only: y range around 0.2; path at 0.8 may be off the top
        graph.set_x_range(0.0, 99.0);
        QImage image(graph.size(), QImage::Format_RGB32);
        // render() paints straight into the image, so the window need not be shown. The same image
        // is painted over again further down.
        graph.render(&image);
        const QRectF area = graph.plot_area();
        // Inverts the plot's y mapping: the value's fraction of the y range is measured up from
        // the bottom edge.
        const int y_trace = int(area.bottom() - (0.2 - graph.y_minimum()) / (graph.y_maximum() - graph.y_minimum()) * area.height());
        const QRgb trace_pixel = image.pixel(int(area.center().x()), y_trace);
        // Comparing two channels instead of an exact colour leaves the shades free to change, as
        // long as the trace stays bluish and the path reddish.
        QVERIFY(qBlue(trace_pixel) > qRed(trace_pixel));
        // Now a trace that spans both levels, so the path is on screen.
        graph.plot_trace({0.0, 1.0});
        // y has to be scaled again for the new trace, or level 0.8 could still lie outside the
        // plot. The path plotted earlier must survive the second plot_trace, since the red pixel
        // is looked for on it.
        graph.autoscale_y();
        graph.render(&image);
        const int y_path = int(area.bottom() - (0.8 - graph.y_minimum()) / (graph.y_maximum() - graph.y_minimum()) * area.height());
        const QRgb path_pixel = image.pixel(int(area.center().x()), y_path);
        QVERIFY(qRed(path_pixel) > qBlue(path_pixel));
    }

    void wheel_zooms_x_about_the_pointer() {
        TraceGraph graph;
        graph.resize(600, 300);
        graph.plot_trace(std::vector<double>(1000, 0.5));
        graph.set_x_range(0.0, 1000.0);
        graph.autoscale_y();
        const double y_min = graph.y_minimum(), y_max = graph.y_maximum();
        const QRectF area = graph.plot_area();
        const QPointF pointer(area.left() + area.width() / 4.0, area.center().y());  // x = 250
        auto wheel = [&](int delta) {
            QWheelEvent event(pointer, graph.mapToGlobal(pointer), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&graph, &event);
        };
        wheel(120);
        // One notch in scales the distance from the pointer to each end by 0.8: 250 - 200 = 50 on
        // the left and 250 + 600 = 850 on the right, so x 250 stays under the pointer.
        QCOMPARE(graph.x_minimum(), 250.0 - 250.0 * 0.8);
        QCOMPARE(graph.x_maximum(), 250.0 + 750.0 * 0.8);
        wheel(-120);
        // One notch out divides by 0.8, which restores 0 and 1000 up to rounding. An absolute
        // tolerance is used because QCOMPARE on doubles is relative and accepts nothing but an
        // exact 0 against 0.
        QVERIFY(std::abs(graph.x_minimum()) < 1e-9);
        QVERIFY(std::abs(graph.x_maximum() - 1000.0) < 1e-9);
        QCOMPARE(graph.y_minimum(), y_min);
        QCOMPARE(graph.y_maximum(), y_max);
        for (int i = 0; i < 100; ++i) wheel(120);
        // A hundred factors of 0.8 would shrink 1000 to far below one point, so the span that
        // remains comes from the lower limit.
        QVERIFY(graph.x_maximum() - graph.x_minimum() >= 2.0);
    }

    // The wheel can neither leave the trace nor zoom out beyond it, wherever the pointer is.
    void wheel_stays_inside_the_trace() {
        TraceGraph graph;
        show_flat_trace(graph, 1000);
        QSignalSpy changes(&graph, &TraceGraph::view_changed);
        const QRectF area = graph.plot_area();
        send_wheel(graph, QPointF(area.right() - 1, area.center().y()), 120);  // in, near the right end
        QVERIFY(graph.x_maximum() <= 1000.0 && graph.x_maximum() > 990.0);
        // One notch emits view_changed once, and its first argument is the new left end of the
        // view.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].toDouble(), graph.x_minimum());
        // With the pointer near the left edge, zooming out grows the view mostly to the right, so
        // the right end has to be held at 1000 while the left still reaches exactly 0.
        for (int i = 0; i < 50; ++i) send_wheel(graph, QPointF(area.left() + 10, area.center().y()), -120);
        QCOMPARE(graph.x_minimum(), 0.0);
        QCOMPARE(graph.x_maximum(), 1000.0);
        for (int i = 0; i < 100; ++i) send_wheel(graph, area.center(), 120);
        QCOMPARE(graph.x_maximum() - graph.x_minimum(), TraceGraph::kMinViewSpan);
    }

    void drag_pans_within_the_trace() {
        TraceGraph graph;
        show_flat_trace(graph, 1000);
        graph.set_x_range(100.0, 200.0);
        const QRectF area = graph.plot_area();
        const QPoint start = area.center().toPoint();
        // Half the plot's width to the right: the view moves 50 points towards the start.
        const QPoint half(int(area.width() / 2), 0);
        // The range follows from press, move and release in that order. Rounding to whole pixels
        // shifts the result slightly, hence the tolerance of 0.5 on a span of 100.
        QTest::mousePress(&graph, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(&graph, start + half);
        QTest::mouseRelease(&graph, Qt::LeftButton, Qt::NoModifier, start + half);
        QVERIFY(std::abs(graph.x_minimum() - 50.0) < 0.5);
        QVERIFY(std::abs(graph.x_maximum() - 150.0) < 0.5);
        // Further than the start allows: it stops at frame 0 with the same span.
        for (int i = 0; i < 3; ++i) {
            // The first of these drags takes 50..150 to the start and the other two push against
            // it. Cutting off only the left end would shrink the span, so the right end is checked
            // at 100 as well.
            QTest::mousePress(&graph, Qt::LeftButton, Qt::NoModifier, start);
            QTest::mouseMove(&graph, start + half);
            QTest::mouseRelease(&graph, Qt::LeftButton, Qt::NoModifier, start + half);
        }
        QCOMPARE(graph.x_minimum(), 0.0);
        QVERIFY(std::abs(graph.x_maximum() - 100.0) < 1e-9);
    }

    void shift_drag_zooms_into_the_band_and_double_click_shows_all() {
        TraceGraph graph;
        show_flat_trace(graph, 1000);
        const QRectF area = graph.plot_area();
        // Valid only while the view is 0 to 1000. After the zoom below, pixel(300) no longer means
        // frame 300, merely a place inside the plot to double-click.
        auto pixel = [&](double x) { return QPoint(int(std::lround(area.left() + x / 1000.0 * area.width())), int(area.center().y())); };
        // The drag runs from right to left, so the band's ends must be put in order before they
        // become a range.
        QTest::mousePress(&graph, Qt::LeftButton, Qt::ShiftModifier, pixel(600));
        QTest::mouseMove(&graph, pixel(200));
        QTest::mouseRelease(&graph, Qt::LeftButton, Qt::ShiftModifier, pixel(200));
        const double per_pixel = 1000.0 / area.width();
        // Each end was rounded to a whole pixel, so it can be off by up to the number of frames
        // one pixel covers.
        QVERIFY(std::abs(graph.x_minimum() - 200.0) <= per_pixel);
        QVERIFY(std::abs(graph.x_maximum() - 600.0) <= per_pixel);
        QTest::mouseDClick(&graph, Qt::LeftButton, Qt::NoModifier, pixel(300));
        QCOMPARE(graph.x_minimum(), 0.0);
        QCOMPARE(graph.x_maximum(), 1000.0);
    }

    void clamp_view_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("limit");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::newRow("inside") << 10.0 << 20.0 << 100.0 << 10.0 << 20.0;
        QTest::newRow("past the end keeps the span") << 90.0 << 120.0 << 100.0 << 70.0 << 100.0;
        // The span of 1450 is wider than the limit of 1000, so shifting cannot fit it and the
        // whole trace results. The row above needs only a shift: 30 wide, it moves from 90..120 to
        // 70..100.
        QTest::newRow("before the start keeps the span") << -500.0 << 950.0 << 1000.0 << 0.0 << 1000.0;
        QTest::newRow("wider than the trace") << -10.0 << 200.0 << 100.0 << 0.0 << 100.0;
        // Widening keeps the centre: 50.25 less and plus half the minimum span of 2 gives 49.25
        // and 51.25.
        QTest::newRow("narrower than the minimum") << 50.0 << 50.5 << 100.0 << 49.25 << 51.25;
        // The trace's length takes precedence over the minimum span, so the view is 1 wide
        // although the minimum is 2.
        QTest::newRow("trace shorter than the minimum") << 0.0 << 1.0 << 1.0 << 0.0 << 1.0;
        QTest::newRow("no trace") << 5.0 << 10.0 << 0.0 << 0.0 << 0.0;
    }
    void clamp_view() {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, limit);
        QFETCH(double, lo);
        QFETCH(double, hi);
        const auto [a, b] = analysis_window::clamp_view(from, to, limit, 2.0);
        QCOMPARE(a, lo);
        QCOMPARE(b, hi);
    }

    void time_axis_only_for_even_times_data() {
        QTest::addColumn<std::vector<double>>("times");
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("step");
        QTest::newRow("0.1 s frames from 5 s") << std::vector<double>{5.0, 5.1, 5.2, 5.3} << true << 5.0 << 0.1;
        // The steps are 0.0333, 0.0334 and 0.0333, so small rounding must pass as even. The
        // expected step is the whole span over its three intervals, 0.1 / 3; the first difference
        // alone would miss the 1e-12 tolerance.
        QTest::newRow("written to a few digits") << std::vector<double>{0.0, 0.0333, 0.0667, 0.1} << true << 0.0 << 0.1 / 3;
        QTest::newRow("frame numbers") << std::vector<double>{1, 2, 3} << true << 1.0 << 1.0;
        QTest::newRow("uneven") << std::vector<double>{0.0, 0.1, 0.3, 0.4} << false << 0.0 << 0.0;
        QTest::newRow("constant") << std::vector<double>{2.0, 2.0, 2.0} << false << 0.0 << 0.0;
        QTest::newRow("falling") << std::vector<double>{3.0, 2.0, 1.0} << false << 0.0 << 0.0;
        QTest::newRow("one point") << std::vector<double>{0.0} << false << 0.0 << 0.0;
        QTest::newRow("not a number") << std::vector<double>{0.0, std::nan(""), 0.2} << false << 0.0 << 0.0;
    }
    void time_axis_only_for_even_times() {
        QFETCH(std::vector<double>, times);
        QFETCH(bool, found);
        QFETCH(double, start);
        QFETCH(double, step);
        const std::optional<TimeAxis> axis = analysis_window::uniform_time_axis(times);
        QCOMPARE(axis.has_value(), found);
        // Rows without an axis end here, because reading start or step from an empty optional is
        // undefined.
        if (!axis) return;
        QCOMPARE(axis->start, start);
        QVERIFY(std::abs(axis->step - step) < 1e-12);
    }

    void axes_are_named() {
        TraceGraph graph;
        QCOMPARE(graph.x_axis_label(), QString("frame"));
        QCOMPARE(graph.y_axis_label(), QString("FRET"));
        // The unit is left at its default, which the label shows as seconds; other rows in these
        // tests pass "ms" as a third member.
        graph.set_time_axis(TimeAxis{0.0, 0.1});
        QCOMPARE(graph.x_axis_label(), QString("time (s)"));
    }

    void x_tick_labels_never_overlap_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("point_size");
        QTest::addColumn<int>("points");
        QTest::addColumn<std::optional<TimeAxis>>("axis");
        // 13.5 pt is a 9 pt font at 1.5 scale.
        QTest::newRow("long trace in frames, narrow graph") << 300 << 13.5 << 18467 << std::optional<TimeAxis>();
        // The labels run from 100000 to 102000, six digits each, so spacing chosen for short frame
        // numbers would make them collide.
        QTest::newRow("times in ms from 100000") << 600 << 13.5 << 2000 << std::optional<TimeAxis>(TimeAxis{100000.0, 1.0, "ms"});
        QTest::newRow("times with decimals") << 600 << 13.5 << 2000 << std::optional<TimeAxis>(TimeAxis{13.0, 0.001, "s"});
        QTest::newRow("normal font, full width") << 1200 << 9.0 << 18467 << std::optional<TimeAxis>();
    }
    void x_tick_labels_never_overlap() {
        QFETCH(int, width);
        QFETCH(double, point_size);
        QFETCH(int, points);
        QFETCH(std::optional<TimeAxis>, axis);
        TraceGraph graph;
        QFont font = graph.font();
        font.setPointSizeF(point_size);
        graph.setFont(font);
        show_flat_trace(graph, points);
        // Must follow show_flat_trace, which sets its own 600 x 300 size and would otherwise undo
        // the width of the row.
        graph.resize(width, 300);
        graph.set_time_axis(axis);
        const std::vector<QRectF> labels = graph.x_tick_label_rects(graph.size());
        // With fewer than two labels the loop below would compare nothing and pass, so this check
        // keeps dropped labels from counting as success.
        QVERIFY2(labels.size() >= 2, "the axis keeps at least two labelled ticks");
        for (std::size_t i = 1; i < labels.size(); ++i)
            QVERIFY2(labels[i - 1].right() < labels[i].left(),
                     qPrintable(QStringLiteral("label %1 ends at %2, label %3 starts at %4")
                                    .arg(i - 1).arg(labels[i - 1].right()).arg(i).arg(labels[i].left())));
    }

    // The last argument is a target and not an exact count: asking for 5 gives six ticks 0.2
    // apart, and 10 gives eleven ticks 5000 apart, both ends included. A range of no width gives
    // no ticks.
    void ticks_are_round_numbers() {
        QCOMPARE(nice_ticks(0.0, 1.0, 5), (std::vector<double>{0.0, 0.2, 0.4, 0.6, 0.8, 1.0}));
        QCOMPARE(nice_ticks(0.0, 50000.0, 10), (std::vector<double>{0, 5000, 10000, 15000, 20000, 25000, 30000, 35000, 40000, 45000, 50000}));
        QVERIFY(nice_ticks(3.0, 3.0, 5).empty());
    }
};

// Supplies a main() that creates the QApplication the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TraceGraphTest)
#include "trace_graph_test.moc"
