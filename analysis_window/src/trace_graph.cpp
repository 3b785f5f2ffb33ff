#include "analysis_window/trace_graph.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis_window {

namespace {

const QColor kTraceColour(40, 90, 200);    // plot 1: thin blue line
const QColor kPathColour(220, 50, 30);     // plot 2: thicker red line
// Shading, drawn on the white plot area before anything else, so opaque (solid fills are fast).
const QColor kUnusedColour(218, 218, 218);  // frames left out: light grey
const QColor kBlinkColour(255, 224, 170);   // blink spells: light amber, told apart from grey at a glance
constexpr int kMarginLeft = 62, kMarginRight = 14, kMarginTop = 24, kMarginBottom = 38;

double nice_step(double span, int wanted) {
    const double raw = span / std::max(1, wanted);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / magnitude;
    const double nice = fraction < 1.5 ? 1.0 : fraction < 3.0 ? 2.0 : fraction < 7.0 ? 5.0 : 10.0;
    return nice * magnitude;
}

}  // namespace

QString tick_label(double value, double step) {
    const int decimals = step >= 1.0 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    return QString::number(value, 'f', std::clamp(decimals, 0, 6));
}

std::vector<double> fitting_ticks(double from, double to, double pixels, int most, double gap,
                                  const std::function<double(const QString&, double step)>& label_extent) {
    std::vector<double> ticks;
    // Fewer ticks give wider steps; the labels change with the step (decimals), so each try is
    // measured afresh. One tick or none always fits.
    for (int wanted = std::max(1, most); wanted >= 1; --wanted) {
        ticks = nice_ticks(from, to, wanted);
        if (ticks.size() < 2) return ticks;
        const double step = ticks[1] - ticks[0];
        const double spacing = pixels * step / (to - from);
        double widest = 0.0;
        for (double t : ticks) widest = std::max(widest, label_extent(tick_label(t, step), step));
        if (spacing >= widest + gap) return ticks;
    }
    // Even the widest round step leaves the labels too close: keep only the first tick.
    if (!ticks.empty()) ticks.resize(1);
    return ticks;
}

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

std::optional<TimeAxis> uniform_time_axis(const std::vector<double>& times) {
    if (times.size() < 2) return std::nullopt;
    const double start = times.front();
    const double step = (times.back() - start) / double(times.size() - 1);
    if (!std::isfinite(start) || !std::isfinite(step) || !(step > 0.0)) return std::nullopt;
    // Times are often written with a few digits only; a hundredth of a step is still even.
    for (std::size_t t = 0; t < times.size(); ++t)
        if (!(std::abs(times[t] - (start + double(t) * step)) <= 0.01 * step)) return std::nullopt;
    return TimeAxis{start, step};
}

std::pair<double, double> clamp_view(double from, double to, double limit, double min_span) {
    if (!(limit > 0.0)) return {0.0, std::max(0.0, limit)};
    double span = std::clamp(to - from, std::min(min_span, limit), limit);
    if (!std::isfinite(span)) span = limit;
    double centre = (from + to) / 2.0;
    if (!std::isfinite(centre)) centre = limit / 2.0;
    double lo = std::clamp(centre - span / 2.0, 0.0, limit - span);
    return {lo, lo + span};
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
    emit view_changed(x_min_, x_max_);
}

void TraceGraph::show_all() { set_x_range(0.0, limit()); }

void TraceGraph::set_shaded_frames(std::vector<ShadedFrames> spans) {
    shaded_ = std::move(spans);
    update();
}

void TraceGraph::set_title(const QString& title) {
    title_ = title;
    update();
}

void TraceGraph::set_time_axis(std::optional<TimeAxis> axis) {
    time_axis_ = axis;
    update();
}

void TraceGraph::set_view(double from, double to) {
    if (trace_.empty()) return;
    const auto [lo, hi] = clamp_view(from, to, limit(), kMinViewSpan);
    if (lo != x_min_ || hi != x_max_) set_x_range(lo, hi);
}

double TraceGraph::x_at(double pixel) const {
    const QRectF area = plot_area();
    return x_min_ + (pixel - area.left()) / area.width() * (x_max_ - x_min_);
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
    if (notches == 0.0 || trace_.empty() || !(x_max_ > x_min_)) {
        event->ignore();
        return;
    }
    const QRectF area = plot_area();
    const double anchor = x_at(std::clamp(event->position().x(), area.left(), area.right()));
    // Forward zooms in; never wider than the trace nor narrower than two points.
    const double span = std::clamp((x_max_ - x_min_) * std::pow(0.8, notches), std::min(kMinViewSpan, limit()), limit());
    const double share = (anchor - x_min_) / (x_max_ - x_min_);  // the point under the pointer stays put
    set_view(anchor - share * span, anchor + (1.0 - share) * span);
    event->accept();
}

void TraceGraph::mousePressEvent(QMouseEvent* event) {
    const bool band = event->button() == Qt::RightButton ||
                      (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    if (trace_.empty() || !plot_area().contains(event->position()) ||
        (!band && event->button() != Qt::LeftButton)) {
        QWidget::mousePressEvent(event);
        return;
    }
    drag_ = band ? Drag::Band : Drag::Pan;
    drag_by_right_ = event->button() == Qt::RightButton;
    drag_start_pixel_ = event->position().x();
    drag_start_from_ = x_min_;
    drag_start_to_ = x_max_;
    if (band) {
        if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, this);
        band_->setGeometry(QRect(int(drag_start_pixel_), int(plot_area().top()), 1, int(plot_area().height())));
        band_->show();
    } else {
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void TraceGraph::mouseMoveEvent(QMouseEvent* event) {
    const QRectF area = plot_area();
    const double x = std::clamp(event->position().x(), area.left(), area.right());
    if (drag_ == Drag::Pan) {
        const double shift = (drag_start_pixel_ - x) / area.width() * (drag_start_to_ - drag_start_from_);
        set_view(drag_start_from_ + shift, drag_start_to_ + shift);
    } else if (drag_ == Drag::Band && band_) {
        const double left = std::min(x, drag_start_pixel_), right = std::max(x, drag_start_pixel_);
        band_->setGeometry(QRect(int(left), int(area.top()), std::max(1, int(right - left)), int(area.height())));
    }
    event->accept();
}

void TraceGraph::mouseReleaseEvent(QMouseEvent* event) {
    const Drag drag = std::exchange(drag_, Drag::None);
    unsetCursor();
    if (band_) band_->hide();
    if (drag == Drag::Band) {
        const QRectF area = plot_area();
        const double x = std::clamp(event->position().x(), area.left(), area.right());
        if (std::abs(x - drag_start_pixel_) >= 3.0)  // a click is not a band
            set_view(x_at(std::min(x, drag_start_pixel_)), x_at(std::max(x, drag_start_pixel_)));
        else if (drag_by_right_)
            emit menu_requested(x_at(x), event->globalPosition().toPoint());
    }
    event->accept();
}

void TraceGraph::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !trace_.empty()) show_all();
    event->accept();
}

QRectF TraceGraph::plot_area_for(QSizeF size) {
    return QRectF(kMarginLeft, kMarginTop, std::max(1.0, size.width() - kMarginLeft - kMarginRight),
                  std::max(1.0, size.height() - kMarginTop - kMarginBottom));
}

void TraceGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render_graph(painter, size());
}

std::vector<std::pair<double, QString>> TraceGraph::x_tick_marks(const QRectF& area, const QFontMetrics& metrics) const {
    // X ticks: in seconds on a time axis, else in frames; placed at their point index. Their number
    // comes from the label widths in the font drawn, so labels never run into each other (a larger
    // font or a narrower graph gives fewer ticks).
    std::vector<std::pair<double, QString>> marks;
    if (!(x_max_ > x_min_)) return marks;
    const double scale = time_axis_ ? time_axis_->step : 1.0;
    const double offset = time_axis_ ? time_axis_->start : 0.0;
    const double gap = metrics.horizontalAdvance(QStringLiteral("  "));
    const std::vector<double> ticks =
        fitting_ticks(offset + x_min_ * scale, offset + x_max_ * scale, area.width(), 10, gap,
                      [&](const QString& label, double) { return double(metrics.horizontalAdvance(label)); });
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
    for (double t : ticks) {
        const double position = (t - offset) / scale;
        marks.emplace_back(area.left() + (position - x_min_) / (x_max_ - x_min_) * area.width(), tick_label(t, step));
    }
    return marks;
}

std::vector<QRectF> TraceGraph::x_tick_label_rects(QSize size) const {
    const QFontMetrics metrics(font());
    const QRectF area = plot_area_for(QSizeF(size));
    std::vector<QRectF> rects;
    for (const auto& [x, label] : x_tick_marks(area, metrics)) {
        const double width = metrics.horizontalAdvance(label);
        rects.emplace_back(x - width / 2.0, area.bottom() + 4, width, metrics.height());
    }
    return rects;
}

void TraceGraph::render_graph(QPainter& painter, QSize size) const {
    painter.save();
    painter.setFont(font());
    painter.fillRect(QRect(QPoint(), size), QColor(250, 250, 250));
    const QRectF area = plot_area_for(QSizeF(size));
    painter.fillRect(area, Qt::white);
    const QFontMetrics metrics(font());
    // Shading first, so the grid and the plots stay on top. A frame t covers t - 0.5 .. t + 0.5.
    bool shows_unused = false, shows_blink = false;
    if (x_max_ > x_min_) {
        const double scale = area.width() / (x_max_ - x_min_);
        for (const ShadedFrames& span : shaded_) {
            const double left = std::max(area.left() + (span.first - 0.5 - x_min_) * scale, area.left());
            const double right = std::min(area.left() + (span.last + 0.5 - x_min_) * scale, area.right());
            if (right <= left) continue;
            const bool blink = span.kind == ShadedFrames::Kind::Blink;
            // Whole pixels (the raster engine fills those fast); a spell narrower than a pixel
            // still shows as one.
            const int from = int(std::floor(left)), to = std::max(from + 1, int(std::ceil(right)));
            painter.fillRect(QRect(from, int(area.top()), to - from, int(area.height())),
                             blink ? kBlinkColour : kUnusedColour);
            (blink ? shows_blink : shows_unused) = true;
        }
    }

    for (const auto& [x, label] : x_tick_marks(area, metrics)) {
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setPen(Qt::black);
        painter.drawText(QPointF(x - metrics.horizontalAdvance(label) / 2.0, area.bottom() + metrics.ascent() + 4),
                         label);
    }
    // Y labels stand one above the other: a step leaves at least a line of text between ticks.
    const std::vector<double> y_ticks =
        fitting_ticks(y_min_, y_max_, area.height(), 5, 2.0, [&](const QString&, double) { return double(metrics.height()); });
    const double y_step = y_ticks.size() > 1 ? y_ticks[1] - y_ticks[0] : 1.0;
    for (double t : y_ticks) {
        const double y = area.bottom() - (t - y_min_) / (y_max_ - y_min_) * area.height();
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(Qt::black);
        const QString label = tick_label(t, y_step);
        painter.drawText(QPointF(area.left() - metrics.horizontalAdvance(label) - 5, y + metrics.ascent() / 2.0 - 1),
                         label);
    }

    // Axis names: X centred under the tick labels, Y turned up the left edge.
    painter.setPen(Qt::black);
    const QString x_name = x_axis_label();
    painter.drawText(QPointF(area.center().x() - metrics.horizontalAdvance(x_name) / 2.0, size.height() - 4.0), x_name);
    painter.save();
    painter.translate(metrics.ascent() + 2.0, area.center().y() + metrics.horizontalAdvance(y_axis_label()) / 2.0);
    painter.rotate(-90.0);
    painter.drawText(QPointF(0, 0), y_axis_label());
    painter.restore();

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

    // Legend above the plot, right-aligned; the title takes what is left of the line.
    const QString trace_label = QStringLiteral("FRET ratio");
    const QString path_label = QStringLiteral("Idealised path");
    const QString unused_label = QStringLiteral("not used");
    const QString blink_label = QStringLiteral("blink");
    double x = area.right() - metrics.horizontalAdvance(trace_label) - metrics.horizontalAdvance(path_label) - 70;
    const double y = kMarginTop / 2.0 + 1;
    // Shading swatches go left of the lines, each a box and its name.
    const double swatch = metrics.ascent() * 0.8;
    std::vector<std::pair<QString, QColor>> swatches;
    if (shows_unused) swatches.emplace_back(unused_label, kUnusedColour);
    if (shows_blink) swatches.emplace_back(blink_label, kBlinkColour);
    for (const auto& [label, colour] : swatches) x -= swatch + 5 + metrics.horizontalAdvance(label) + 15;
    if (!title_.isEmpty()) {
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        const QFontMetrics bold_metrics(bold);
        const QString shown = bold_metrics.elidedText(title_, Qt::ElideMiddle, int(std::max(0.0, x - 10 - area.left())));
        painter.setPen(Qt::black);
        painter.drawText(QPointF(area.left(), y + bold_metrics.ascent() / 2.0 - 1), shown);
        painter.setFont(font());
    }
    for (const auto& [label, colour] : swatches) {
        const QRectF box(x, y - swatch / 2.0, swatch, swatch);
        painter.fillRect(box, colour);
        painter.setPen(Qt::darkGray);
        painter.drawRect(box);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(x + swatch + 5, y + metrics.ascent() / 2.0 - 1), label);
        x += swatch + 5 + metrics.horizontalAdvance(label) + 15;
    }
    painter.setPen(QPen(kTraceColour, 1.0));
    painter.drawLine(QPointF(x, y), QPointF(x + 20, y));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(x + 25, y + metrics.ascent() / 2.0 - 1), trace_label);
    x += 25 + metrics.horizontalAdvance(trace_label) + 20;
    painter.setPen(QPen(kPathColour, 2.0));
    painter.drawLine(QPointF(x, y), QPointF(x + 20, y));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(x + 25, y + metrics.ascent() / 2.0 - 1), path_label);
    painter.restore();
}

}  // namespace analysis_window
