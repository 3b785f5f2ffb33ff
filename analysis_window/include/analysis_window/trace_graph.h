#pragma once
// The trace graph of the analysis window: plot 1 is the FRET ratio of every point, plot 2 the
// idealised path over it, both at x = point index. It offers exactly the four operations the fit
// driver and the scaling buttons use; the Y axis changes only through autoscale_y(), so zooming
// the X range never rescales it.
//
// The user's own moves stay inside the trace (0 to its number of points) and never go narrower
// than two points: the wheel zooms about the pointer, a drag pans, a Shift-drag (or a drag with the
// right button) zooms into the band it covers, a double-click shows the whole trace. Every change
// of the X range is announced by view_changed(), so a window can keep its range fields in step.
// A right click that does not drag asks for a menu (menu_requested).
//
// The X axis reads "time (s)" or "time (ms)" when the trace has evenly spaced time values in a
// known unit (set_time_axis), else "frame"; the Y axis reads "FRET"; the title names the trace on show.
// Frames a kinetic analysis leaves out are shaded grey behind the plots, blink spells amber; the
// legend names a shading only while one is shown.
//
// Drawn with QPainter: a trace of 50,000 points is reduced to at most four vertices per pixel
// column (first, lowest, highest, last value in that column) before drawing, which looks the same
// as drawing every segment and keeps a full redraw to a few milliseconds.

#include <QFontMetrics>
#include <QPolygonF>
#include <functional>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

class QRubberBand;

namespace analysis_window {

// Time of point t is start + t * step, in the unit named (as the file writes its times).
struct TimeAxis {
    double start = 0.0;
    double step = 1.0;
    QString unit = QStringLiteral("s");
};

// The axis of times that rise by the same step at every point (within 1 % of a step); none for
// fewer than two points, a step that is not positive, or uneven times.
std::optional<TimeAxis> uniform_time_axis(const std::vector<double>& times);

// Frames first..last (inclusive) shaded behind the plots: frames an analysis leaves out, or the
// spells in which the acceptor blinked.
struct ShadedFrames {
    enum class Kind { Unused, Blink };
    int first = 0;
    int last = 0;
    Kind kind = Kind::Unused;

    friend bool operator==(const ShadedFrames&, const ShadedFrames&) = default;
};

// [from, to] moved and shrunk as little as possible to lie inside [0, limit] and span at least
// min_span (or the whole of a shorter limit).
std::pair<double, double> clamp_view(double from, double to, double limit, double min_span);

class TraceGraph : public QWidget {
    Q_OBJECT
public:
    explicit TraceGraph(QWidget* parent = nullptr);

    void plot_trace(std::vector<double> values);  // replaces plot 1
    void plot_path(std::vector<double> values);   // replaces plot 2
    void set_x_range(double minimum, double maximum);  // passed on unchanged, even when empty
    void autoscale_y();                           // once, to the data of plot 1
    void show_all();                              // X range 0 .. number of points of plot 1

    void set_shaded_frames(std::vector<ShadedFrames> spans);  // replaces the shading; empty: none
    void set_title(const QString& title);
    void set_time_axis(std::optional<TimeAxis> axis);
    const QString& title() const { return title_; }
    QString x_axis_label() const {
        return time_axis_ ? QStringLiteral("time (%1)").arg(time_axis_->unit) : QStringLiteral("frame");
    }
    static QString y_axis_label() { return QStringLiteral("FRET"); }

    // Paints the graph as it looks on screen onto any device of the given size (exports use it).
    void render_graph(QPainter& painter, QSize size) const;

    const std::vector<double>& trace() const { return trace_; }
    const std::vector<double>& path() const { return path_; }
    const std::vector<ShadedFrames>& shaded_frames() const { return shaded_; }
    double x_minimum() const { return x_min_; }
    double x_maximum() const { return x_max_; }
    double y_minimum() const { return y_min_; }
    double y_maximum() const { return y_max_; }

    // The area inside the axes, in widget coordinates.
    QRectF plot_area() const { return plot_area_for(QSizeF(size())); }
    // Where the X tick labels are drawn on a graph of this size, in the widget's font, left to right.
    std::vector<QRectF> x_tick_label_rects(QSize size) const;
    static QRectF plot_area_for(QSizeF size);

    static constexpr double kMinViewSpan = 2.0;  // points

signals:
    void view_changed(double from, double to);
    // A right click without a drag over the plot, at X value x: a window may offer a menu there.
    void menu_requested(double x, QPoint global_position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    enum class Drag { None, Pan, Band };
    double limit() const { return double(trace_.size()); }
    double x_at(double pixel) const;  // X value under a widget x coordinate
    void set_view(double from, double to);  // clamped to the trace
    // Widget x of each X tick and its label, for the plot area and font given.
    std::vector<std::pair<double, QString>> x_tick_marks(const QRectF& area, const QFontMetrics& metrics) const;

    std::vector<double> trace_;
    std::vector<double> path_;
    std::vector<ShadedFrames> shaded_;
    double x_min_ = 0.0, x_max_ = 100.0;
    double y_min_ = 0.0, y_max_ = 1.0;
    QString title_;
    std::optional<TimeAxis> time_axis_;

    Drag drag_ = Drag::None;
    bool drag_by_right_ = false;  // a band begun with the right button; a click of it asks for a menu
    double drag_start_pixel_ = 0.0;
    double drag_start_from_ = 0.0, drag_start_to_ = 0.0;
    QRubberBand* band_ = nullptr;
};

// Vertices of the line through values[t] at x = t, for the x range [x_from, x_to] and y range
// [y_from, y_to] mapped onto area. Points outside the x range are left out except the neighbours
// needed to reach the edges; with more than two points per pixel column each column contributes
// its first, lowest, highest and last value. Non-finite values are skipped.
QPolygonF graph_polyline(const std::vector<double>& values, double x_from, double x_to, double y_from,
                         double y_to, const QRectF& area);

// The same line without vertices in the middle of horizontal or vertical runs.
QPolygonF drop_collinear_vertices(const QPolygonF& line);

// Round tick positions covering [from, to], about `wanted` of them.
std::vector<double> nice_ticks(double from, double to, int wanted);

// Round ticks covering [from, to] drawn across `pixels`, as many as fit up to `most`: the spacing
// between ticks leaves `gap` pixels between the widest label and its neighbour. `label_extent`
// gives the size of a label along the axis (its width on a horizontal axis, in the font drawn).
std::vector<double> fitting_ticks(double from, double to, double pixels, int most, double gap,
                                  const std::function<double(const QString&, double step)>& label_extent);

// A tick's label: as many decimals as the tick step needs.
QString tick_label(double value, double step);

}  // namespace analysis_window
