#include "analysis_window/trace_graph.h"

#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis_window {

namespace {

const QColor kTraceColour(40, 90, 200);    // plot 1: thin blue line
const QColor kPathColour(220, 50, 30);     // plot 2: thicker red line
constexpr int kMarginLeft = 52, kMarginRight = 14, kMarginTop = 22, kMarginBottom = 30;

double nice_step(double span, int wanted) {
    const double raw = span / std::max(1, wanted);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / magnitude;
    const double nice = fraction < 1.5 ? 1.0 : fraction < 3.0 ? 2.0 : fraction < 7.0 ? 5.0 : 10.0;
    return nice * magnitude;
}

QString tick_label(double value, double step) {
    const int decimals = step >= 1.0 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    return QString::number(value, 'f', std::clamp(decimals, 0, 6));
}

}  // namespace

std::vector<double> nice_ticks(double from, double to, int wanted) {
    std::vector<double> ticks;
    if (!(to > from) || !std::isfinite(from) || !std::isfinite(to)) return ticks;
    const double step = nice_step(to - from, wanted);
    // Tick k is k * mantissa * 10^exponent; dividing by an exact power of ten keeps 0.6 as 0.6.
    const int exponent = int(std::floor(std::log10(step) + 1e-9));
    const double mantissa = std::round(step / std::pow(10.0, exponent));
    const double scale = std::pow(10.0, std::abs(exponent));
    auto tick = [&](long k) { return exponent >= 0 ? k * mantissa * scale : k * mantissa / scale; };
    for (long k = long(std::ceil(from / step - 1e-9)); tick(k) <= to + step * 1e-9; ++k) ticks.push_back(tick(k) + 0.0);
    return ticks;
}

QPolygonF graph_polyline(const std::vector<double>& values, double x_from, double x_to, double y_from,
                         double y_to, const QRectF& area) {
    QPolygonF line;
    const long n = long(values.size());
    if (n == 0 || !(x_to > x_from) || !(y_to > y_from) || area.width() <= 0) return line;
    // One point either side of the range, so the line runs to the edges of the plot.
    const long first = std::max(0L, long(std::floor(x_from)) - 1);
    const long last = std::min(n - 1, long(std::ceil(x_to)) + 1);
    if (first > last) return line;

    const double x_scale = area.width() / (x_to - x_from);
    const double y_scale = area.height() / (y_to - y_from);
    auto px = [&](double x) { return area.left() + (x - x_from) * x_scale; };
    auto py = [&](double y) { return area.bottom() - (y - y_from) * y_scale; };

    const long count = last - first + 1;
    if (count <= 2 * long(area.width())) {
        line.reserve(count);
        for (long t = first; t <= last; ++t)
            if (std::isfinite(values[t])) line.append(QPointF(px(double(t)), py(values[t])));
        return line;
    }

    // Dense: one column of first/min/max/last per pixel.
    line.reserve(4 * (long(area.width()) + 3));
    long column = std::numeric_limits<long>::min();
    double first_v = 0, min_v = 0, max_v = 0, last_v = 0;
    auto flush = [&] {
        if (column == std::numeric_limits<long>::min()) return;
        const double x = area.left() + double(column) + 0.5;
        line.append(QPointF(x, py(first_v)));
        line.append(QPointF(x, py(min_v)));
        line.append(QPointF(x, py(max_v)));
        line.append(QPointF(x, py(last_v)));
    };
    for (long t = first; t <= last; ++t) {
        const double v = values[t];
        if (!std::isfinite(v)) continue;
        const long c = long(std::floor((double(t) - x_from) * x_scale));
        if (c != column) {
            flush();
            column = c;
            first_v = min_v = max_v = v;
        }
        min_v = std::min(min_v, v);
        max_v = std::max(max_v, v);
        last_v = v;
    }
    flush();
    return line;
}

QPolygonF drop_collinear_vertices(const QPolygonF& line) {
    // Keeps a vertex only where the line turns off a horizontal or vertical run: an idealised
    // path of 50,000 points has a few hundred corners, and a wide pen costs per vertex.
    if (line.size() < 3) return line;
    QPolygonF kept;
    kept.reserve(line.size());
    kept.append(line.front());
    for (qsizetype i = 1; i + 1 < line.size(); ++i) {
        const QPointF& a = kept.back();
        const QPointF& b = line[i];
        const QPointF& c = line[i + 1];
        const bool horizontal = a.y() == b.y() && b.y() == c.y() && (b.x() - a.x()) * (c.x() - b.x()) >= 0;
        const bool vertical = a.x() == b.x() && b.x() == c.x() && (b.y() - a.y()) * (c.y() - b.y()) >= 0;
        if (b == a || (!horizontal && !vertical)) {
            if (b != a) kept.append(b);
        }
    }
    kept.append(line.back());
    return kept;
}

TraceGraph::TraceGraph(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
}

void TraceGraph::plot_trace(std::vector<double> values) {
    trace_ = std::move(values);
    update();
}

void TraceGraph::plot_path(std::vector<double> values) {
    path_ = std::move(values);
    update();
}

void TraceGraph::set_x_range(double minimum, double maximum) {
    x_min_ = minimum;
    x_max_ = maximum;
    update();
}

void TraceGraph::autoscale_y() {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (double v : trace_) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!(lo <= hi)) return;  // nothing plotted: keep the scale
    if (hi - lo < 1e-9) {
        lo -= 0.5;
        hi += 0.5;
    }
    // Widen to round tick values, as a graph control's autoscale does.
    const double step = nice_step(hi - lo, 5);
    y_min_ = std::floor(lo / step) * step;
    y_max_ = std::ceil(hi / step) * step;
    update();
}

void TraceGraph::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0.0 || !(x_max_ > x_min_)) {
        event->ignore();
        return;
    }
    const QRectF area = plot_area();
    const double pointer = std::clamp(event->position().x(), area.left(), area.right());
    const double anchor = x_min_ + (pointer - area.left()) / area.width() * (x_max_ - x_min_);
    const double factor = std::pow(0.8, notches);  // forward zooms in
    const double from = anchor - (anchor - x_min_) * factor;
    const double to = anchor + (x_max_ - anchor) * factor;
    if (to - from >= 2.0) set_x_range(from, to);  // never narrower than two points
    event->accept();
}

QRectF TraceGraph::plot_area() const {
    return QRectF(kMarginLeft, kMarginTop, std::max(1, width() - kMarginLeft - kMarginRight),
                  std::max(1, height() - kMarginTop - kMarginBottom));
}

void TraceGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(250, 250, 250));
    const QRectF area = plot_area();
    painter.fillRect(area, Qt::white);
    const QFontMetrics metrics(font());

    // Grid and tick labels.
    painter.setPen(QColor(225, 225, 225));
    const std::vector<double> x_ticks = nice_ticks(x_min_, x_max_, 10);
    const std::vector<double> y_ticks = nice_ticks(y_min_, y_max_, 5);
    const double x_step = x_ticks.size() > 1 ? x_ticks[1] - x_ticks[0] : 1.0;
    const double y_step = y_ticks.size() > 1 ? y_ticks[1] - y_ticks[0] : 1.0;
    for (double t : x_ticks) {
        const double x = area.left() + (t - x_min_) / (x_max_ - x_min_) * area.width();
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setPen(Qt::black);
        const QString label = tick_label(t, x_step);
        painter.drawText(QPointF(x - metrics.horizontalAdvance(label) / 2.0, area.bottom() + metrics.ascent() + 4),
                         label);
    }
    for (double t : y_ticks) {
        const double y = area.bottom() - (t - y_min_) / (y_max_ - y_min_) * area.height();
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(Qt::black);
        const QString label = tick_label(t, y_step);
        painter.drawText(QPointF(area.left() - metrics.horizontalAdvance(label) - 5, y + metrics.ascent() / 2.0 - 1),
                         label);
    }
    painter.setPen(Qt::black);
    painter.drawText(QPointF(area.right() - metrics.horizontalAdvance(QStringLiteral("time point")),
                             height() - 3.0),
                     QStringLiteral("time point"));

    // The two plots, clipped to the axes.
    painter.save();
    painter.setClipRect(area);
    painter.setPen(QPen(kTraceColour, 1.0));
    painter.drawPolyline(graph_polyline(trace_, x_min_, x_max_, y_min_, y_max_, area));
    painter.setPen(QPen(kPathColour, 2.0));
    // As separate segments: the raster engine strokes a wide-pen polyline as one outline, which
    // takes tens of milliseconds for a dense path; segments take about one.
    const QPolygonF path_line = drop_collinear_vertices(graph_polyline(path_, x_min_, x_max_, y_min_, y_max_, area));
    QList<QLineF> segments;
    segments.reserve(path_line.size());
    for (qsizetype i = 1; i < path_line.size(); ++i) segments.append(QLineF(path_line[i - 1], path_line[i]));
    painter.drawLines(segments);
    painter.restore();
    painter.setPen(Qt::darkGray);
    painter.drawRect(area);

    // Legend above the plot, right-aligned.
    const QString trace_label = QStringLiteral("FRET ratio");
    const QString path_label = QStringLiteral("Idealised path");
    double x = area.right() - metrics.horizontalAdvance(trace_label) - metrics.horizontalAdvance(path_label) - 70;
    const double y = kMarginTop / 2.0 + 1;
    painter.setPen(QPen(kTraceColour, 1.0));
    painter.drawLine(QPointF(x, y), QPointF(x + 20, y));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(x + 25, y + metrics.ascent() / 2.0 - 1), trace_label);
    x += 25 + metrics.horizontalAdvance(trace_label) + 20;
    painter.setPen(QPen(kPathColour, 2.0));
    painter.drawLine(QPointF(x, y), QPointF(x + 20, y));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(x + 25, y + metrics.ascent() / 2.0 - 1), path_label);
}

}  // namespace analysis_window
