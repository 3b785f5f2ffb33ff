#pragma once
// The trace graph of the analysis window: plot 1 is the FRET ratio of every point, plot 2 the
// idealised path over it, both at x = point index. It offers exactly the four operations the fit
// driver and the scaling buttons use; the Y axis changes only through autoscale_y(), so zooming
// the X range never rescales it.
//
// The mouse wheel zooms the X range about the pointer (the view only: the window's zoom fields,
// Zoom and Fullscreen are untouched and keep their meaning).
//
// Drawn with QPainter: a trace of 50,000 points is reduced to at most four vertices per pixel
// column (first, lowest, highest, last value in that column) before drawing, which looks the same
// as drawing every segment and keeps a full redraw to a few milliseconds.

#include <QPolygonF>
#include <QRectF>
#include <QWidget>
#include <vector>

namespace analysis_window {

class TraceGraph : public QWidget {
    Q_OBJECT
public:
    explicit TraceGraph(QWidget* parent = nullptr);

    void plot_trace(std::vector<double> values);  // replaces plot 1
    void plot_path(std::vector<double> values);   // replaces plot 2
    void set_x_range(double minimum, double maximum);  // passed on unchanged, even when empty
    void autoscale_y();                           // once, to the data of plot 1

    const std::vector<double>& trace() const { return trace_; }
    const std::vector<double>& path() const { return path_; }
    double x_minimum() const { return x_min_; }
    double x_maximum() const { return x_max_; }
    double y_minimum() const { return y_min_; }
    double y_maximum() const { return y_max_; }

    // The area inside the axes, in widget coordinates.
    QRectF plot_area() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::vector<double> trace_;
    std::vector<double> path_;
    double x_min_ = 0.0, x_max_ = 100.0;
    double y_min_ = 0.0, y_max_ = 1.0;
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

}  // namespace analysis_window
