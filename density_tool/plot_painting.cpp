/*
 * Lays out and paints two plots on whatever QPainter it is given: a density map with its colour
 * bar, and a histogram of ln p with an optional fitted curve. Each paint function first gets its
 * rectangles from a layout function, computed from the area and the metrics of the painter's font,
 * then places frame, ticks, labels and titles around them with the same gap constants. The layout
 * functions can be called alone to find a cell or the bar, provided they get the same area and
 * font metrics as the painting. The pen colour on entry becomes the colour of frames and text, so
 * it is read before other pens are set, and the painter's state is restored at the end.
 */
#include "plot_painting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "density_core/gaussian_fit.h"
#include "density_core/map_geometry.h"

namespace {

constexpr double kTick = 4.0;          // tick length, pixels
constexpr double kGap = 3.0;           // between a tick and its label
constexpr double kBarWidth = 12.0;     // colour bar
constexpr double kBarGap = 8.0;        // between the map and the colour bar
constexpr double kMapLow = 0.0;        // both map axes run over 0..1
constexpr double kMapHigh = 1.0;
constexpr double kLnLow = -10.0;       // the histogram's bins cover ln p from -10 to 0
constexpr double kLnHigh = 0.0;
constexpr double kPeakHeight = 196.0 / 200.0;  // the highest bin sits just under the top, as in the panel

// As many decimals as the step between ticks needs (2.5 needs one, 0.25 two).
QString tick_text(double v, double step) {
    int decimals = 0;
    // Adds decimals until step times that power of ten is whole within 1e-6, which absorbs binary
    // rounding: 2.5 fails at 0 decimals (2.5 is not whole) and passes at 1 (25). The limit of 6
    // ends the loop for a step such as 1/3 that never becomes whole.
    while (decimals < 6 && std::abs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    return QString::number(v, 'f', decimals);
}

double text_height(const QFontMetricsF& m) { return m.height(); }

// A title written upwards, centred on the vertical line through x over top..bottom.
void draw_vertical_title(QPainter& painter, double x, double top, double bottom, const QString& title) {
    painter.save();
    // Moving the origin to the middle of the line before rotating makes the text's own x axis run
    // upwards through x, so centring needs only half the text's width. The save and restore around
    // it keep the rotation away from later drawing.
    painter.translate(x, (top + bottom) / 2);
    painter.rotate(-90);
    const QFontMetricsF m(painter.font());
    // The baseline goes below the centre by half of ascent minus descent, so the letters' box is
    // centred: ascent 12 and descent 4 put it at +4, and the box spans -8 to +8.
    painter.drawText(QPointF(-m.horizontalAdvance(title) / 2, m.ascent() / 2 - m.descent() / 2), title);
    painter.restore();
}

// Takes a baseline, unlike the two helpers below, which take the vertical centre; callers that
// know the top of a text line add the ascent to it.
void draw_centred_text(QPainter& painter, double x, double baseline, const QString& text) {
    const QFontMetricsF m(painter.font());
    painter.drawText(QPointF(x - m.horizontalAdvance(text) / 2, baseline), text);
}

void draw_right_aligned_text(QPainter& painter, double right, double centre_y, const QString& text) {
    const QFontMetricsF m(painter.font());
    painter.drawText(QPointF(right - m.horizontalAdvance(text), centre_y + (m.ascent() - m.descent()) / 2), text);
}

void draw_left_aligned_text(QPainter& painter, double left, double centre_y, const QString& text) {
    const QFontMetricsF m(painter.font());
    painter.drawText(QPointF(left, centre_y + (m.ascent() - m.descent()) / 2), text);
}

// Margins are measured from sample texts instead of the labels in use, so the layout does not
// shift when the plotted values change.
double widest(const QFontMetricsF& m, std::initializer_list<const char*> texts) {
    double w = 0;
    for (const char* t : texts) w = std::max(w, m.horizontalAdvance(QString::fromLatin1(t)));
    return w;
}

}  // namespace

std::vector<double> nice_ticks(double lo, double hi, int at_most) {
    std::vector<double> ticks;
    // Written as !(hi > lo) so that a NaN limit is refused along with an empty or reversed range.
    // At least two ticks are required because the next line divides by at_most - 1.
    if (!(hi > lo) || at_most < 2 || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
    const double raw = (hi - lo) / (at_most - 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    // Takes the smallest round factor that reaches raw; magnitude is the power of ten at or below
    // raw, so factor 10 is the last one needed. For 0..1 with 6 ticks, raw is 0.2 and magnitude
    // 0.1, so factor 2 gives the step 0.2 and the ticks 0, 0.2 ... 1.
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = factor * magnitude;
        if (step >= raw) break;
    }
    // The slack of a billionth of a step keeps a tick that falls on lo or hi when the division or
    // the repeated addition is off by a rounding error. A value that should be zero is set to
    // exactly 0.0, which avoids a label such as -0.0.
    const double first = std::ceil(lo / step - 1e-9) * step;
    for (double v = first; v <= hi + step * 1e-9; v += step) ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
    return ticks;
}

// --- the map ---

namespace {

struct MapMargins {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// Adds up, from the outside inwards, what paint_map_plot draws beside and below the cells. The
// offsets there repeat these sums, so a change to one needs the same change in the other, or
// titles leave the area or run into the labels.
MapMargins map_margins(const QFontMetricsF& metrics) {
    const double line = text_height(metrics);
    const double label_width = widest(metrics, {"0.0", "1.0"});
    MapMargins m;
    m.left = line + kGap + label_width + kGap + kTick;
    m.bottom = kTick + kGap + line + kGap + line;
    m.right = kBarGap + kBarWidth + kTick + kGap + label_width + kGap + line;
    // Half a text line, because the colour bar's top label is centred on the bar's upper edge and
    // sticks out by that much.
    m.top = line / 2;
    return m;
}

}  // namespace

// Both sides added together: an area as large as these margins plus a square of side s has room
// for cells of side s.
QSizeF map_plot_margins(const QFontMetricsF& metrics) {
    const MapMargins m = map_margins(metrics);
    return {m.left + m.right, m.top + m.bottom};
}

MapPlotLayout map_plot_layout(const QRectF& area, const QFontMetricsF& metrics) {
    const MapMargins m = map_margins(metrics);
    const double room = std::min(area.width() - m.left - m.right, area.height() - m.top - m.bottom);
    // An area smaller than its margins would give a negative side; with 1 the rectangles stay
    // valid, though the plot then reaches beyond the area.
    double side = std::max(room, 1.0);
    // Whole pixels per cell keep every cell a sharp block of the same size.
    if (side >= density::kMapSize) side = std::floor(side / density::kMapSize) * density::kMapSize;
    const double used_width = m.left + side + m.right;
    const double used_height = m.top + side + m.bottom;
    // Room left over is split equally on both sides. Rounding the corner puts the cells on the
    // pixel grid, without which whole pixels per cell would still not give sharp edges.
    const double x0 = std::round(area.left() + (area.width() - used_width) / 2 + m.left);
    const double y0 = std::round(area.top() + (area.height() - used_height) / 2 + m.top);
    MapPlotLayout layout;
    layout.cells = QRectF(x0, y0, side, side);
    layout.colour_bar = QRectF(x0 + side + kBarGap, y0, kBarWidth, side);
    return layout;
}

void paint_map_plot(QPainter& painter, const QRectF& area, const MapPlot& plot) {
    const QFontMetricsF metrics(painter.font());
    const MapPlotLayout layout = map_plot_layout(area, metrics);
    const QRectF& cells = layout.cells;
    const double cell = cells.width() / density::kMapSize;
    // Must be read before any setPen below, since the frame and the labels use it after the
    // outline has changed the pen.
    const QColor ink = painter.pen().color();

    painter.save();
    // With smoothing on, enlarging the map would blend neighbouring cells, and the colour bar
    // below would blend neighbouring levels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (!plot.map.isNull()) painter.drawImage(cells, plot.map);
    if (!plot.empty_text.isEmpty()) {
        // On a plate of the window's colour, readable over any colour table.
        const QRectF box = painter.boundingRect(cells, Qt::AlignCenter | Qt::TextWordWrap, plot.empty_text)
                               .adjusted(-6, -4, 6, 4);
        painter.fillRect(box, painter.background());
        painter.drawText(cells, Qt::AlignCenter | Qt::TextWordWrap, plot.empty_text);
    }

    // The pair on show: a light line with a dark dashed one on it, visible on any colour.
    if (plot.pair_rows && plot.pair_cols) {
        // A band's last is one past its final cell, as the width is last - first: 0 to 66 at two
        // pixels per cell is 132 pixels wide. That is why the clamp allows kMapSize itself. A band
        // that is empty after clamping draws nothing.
        const int r0 = std::clamp(plot.pair_rows->first, 0, density::kMapSize);
        const int r1 = std::clamp(plot.pair_rows->last, 0, density::kMapSize);
        const int c0 = std::clamp(plot.pair_cols->first, 0, density::kMapSize);
        const int c1 = std::clamp(plot.pair_cols->last, 0, density::kMapSize);
        if (r1 > r0 && c1 > c0) {
            const QRectF pair(cells.left() + c0 * cell, cells.top() + r0 * cell, (c1 - c0) * cell, (r1 - r0) * cell);
            // Moved in by one pixel so that the line, two pixels wide, stays on the pair's own
            // cells and leaves the neighbouring cells' colours alone.
            const QRectF inside = pair.adjusted(1, 1, -1, -1);
            painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(inside);
            painter.setPen(QPen(Qt::black, 1, Qt::DashLine, Qt::SquareCap, Qt::MiterJoin));
            painter.drawRect(inside);
        }
    }

    // Frame and axes: value after along the bottom, value before down the left, 0.0 at the top.
    painter.setPen(QPen(ink, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel outwards, so the frame runs around the outermost cells and does not cover them.
    painter.drawRect(cells.adjusted(-0.5, -0.5, 0.5, 0.5));
    const double line = text_height(metrics);
    for (double v : nice_ticks(kMapLow, kMapHigh, 6)) {
        // The first cell stands for 0 and the last for 1, hence kMapSize - 1 steps between them.
        // With 201 cells of two pixels, 0.3 lands at (60 + 0.5) * 2 = 121, the middle of cell 60.
        const double at = (v * (density::kMapSize - 1) + 0.5) * cell;  // centre of the value's cell
        // The ticks are 0.2 apart; 0.1 as the step gives the same single decimal, and so the label
        // width that the margins measured on "0.0" and "1.0".
        const QString label = tick_text(v, 0.1);
        const double x = cells.left() + at;
        painter.drawLine(QPointF(x, cells.bottom() + 0.5), QPointF(x, cells.bottom() + 0.5 + kTick));
        draw_centred_text(painter, x, cells.bottom() + kTick + kGap + metrics.ascent(), label);
        const double y = cells.top() + at;
        painter.drawLine(QPointF(cells.left() - 0.5 - kTick, y), QPointF(cells.left() - 0.5, y));
        draw_right_aligned_text(painter, cells.left() - kTick - kGap, y, label);
    }
    draw_centred_text(painter, cells.center().x(), cells.bottom() + kTick + kGap + line + kGap + metrics.ascent(),
                      QStringLiteral("FRET after"));
    const double label_width = widest(metrics, {"0.0", "1.0"});
    draw_vertical_title(painter, cells.left() - kTick - kGap - label_width - kGap - line / 2, cells.top(),
                        cells.bottom(), QStringLiteral("FRET before"));

    // Colour bar: the table in use, level 0 (no density) at the bottom, 255 (the map's maximum) on top.
    const QRectF& bar = layout.colour_bar;
    // One pixel wide and one row per level, stretched to the bar when drawn. Image rows count
    // downwards, so level k goes to row kColourEntries - 1 - k to put level 0 at the bottom.
    QImage levels(1, density::kColourEntries, QImage::Format_RGB32);
    for (int k = 0; k < density::kColourEntries; ++k)
        levels.setPixel(0, density::kColourEntries - 1 - k,
                        0xff000000u | (density::level_colour(plot.colour_table, k) & 0x00ffffffu));
    painter.drawImage(bar, levels);
    painter.drawRect(bar.adjusted(-0.5, -0.5, 0.5, 0.5));
    for (double v : nice_ticks(0.0, 1.0, 3)) {
        // The bar is a continuous scale, so its ticks sit at the plain fraction of the height (0,
        // 0.5 and 1.0) and not at cell centres as on the map.
        const double y = bar.bottom() - v * bar.height();
        painter.drawLine(QPointF(bar.right() + 0.5, y), QPointF(bar.right() + 0.5 + kTick, y));
        draw_left_aligned_text(painter, bar.right() + kTick + kGap, y, tick_text(v, 0.5));
    }
    draw_vertical_title(painter, bar.right() + kTick + kGap + label_width + kGap + line / 2, bar.top(), bar.bottom(),
                        QStringLiteral("density / max"));
    painter.restore();
}

// --- the histogram ---

QColor histogram_data_colour() { return QColor(0, 200, 0); }
QColor histogram_fit_colour() { return QColor(0, 0, 200); }

QRectF histogram_plot_rect(const QRectF& area, const QFontMetricsF& metrics) {
    const double line = text_height(metrics);
    // Leaves room for counts of five digits; labels are right-aligned at the ticks, so a longer
    // one would grow towards the title.
    const double left = line + kGap + widest(metrics, {"00000"}) + kGap + kTick;
    const double bottom = kTick + kGap + line + kGap + line;
    const double right = widest(metrics, {"0"});
    const double top = line / 2;
    // The corner is rounded and the size cut down to whole pixels, so the frame falls on the pixel
    // grid; a tiny area still gives a rectangle of at least one pixel.
    return QRectF(std::round(area.left() + left), std::round(area.top() + top),
                  std::max(1.0, std::floor(area.width() - left - right)),
                  std::max(1.0, std::floor(area.height() - top - bottom)));
}

void paint_histogram_plot(QPainter& painter, const QRectF& area, const HistogramPlot& plot) {
    const QFontMetricsF metrics(painter.font());
    const QRectF r = histogram_plot_rect(area, metrics);
    const QColor ink = painter.pen().color();
    double peak = 0.0;
    if (plot.has_data) peak = density::histogram_peak_of(plot.counts);
    // A peak of 49 gives 49 / 0.98 = 50 at the top edge. Without data or with empty bins the scale
    // runs to 1, which avoids dividing by zero in y_of.
    const double count_top = peak > 0 ? peak / kPeakHeight : 1.0;  // the count at the top edge
    auto x_of = [&](double ln_p) { return r.left() + (ln_p - kLnLow) / (kLnHigh - kLnLow) * r.width(); };
    auto y_of = [&](double count) { return r.bottom() - count / count_top * r.height(); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(r, Qt::white);

    // Grid on the ticks, in the panel's grey.
    // As many ln p ticks as their labels leave room for.
    const int x_tick_room = static_cast<int>(r.width() / (2.5 * metrics.horizontalAdvance(QStringLiteral("-10"))));
    // Each label is allowed 2.5 times the width of "-10". The limits 3 and 11 give steps between 5
    // (-10, -5, 0) and 1.
    const std::vector<double> x_ticks = nice_ticks(kLnLow, kLnHigh, std::clamp(x_tick_room, 3, 11));
    // Ticks go up to the peak and not to the top edge: a peak of 49 gives a step of 10 and ticks
    // from 0 to 40.
    const std::vector<double> y_ticks = nice_ticks(0.0, peak > 0 ? peak : 1.0, 6);
    painter.setPen(QPen(QColor(200, 200, 200), 1));
    for (double v : x_ticks)
        if (v > kLnLow && v < kLnHigh) painter.drawLine(QPointF(x_of(v), r.top()), QPointF(x_of(v), r.bottom()));
    for (double v : y_ticks)
        if (v > 0 && y_of(v) > r.top()) painter.drawLine(QPointF(r.left(), y_of(v)), QPointF(r.right(), y_of(v)));

    // Curves without smoothing, in the exact colours of the tool's own panel image.
    if (plot.has_data) {
        QPolygonF data;
        for (int k = 0; k < density::kHistogramBins; ++k)
            data << QPointF(x_of(plot.centres[static_cast<std::size_t>(k)]), y_of(plot.counts[static_cast<std::size_t>(k)]));
        painter.setPen(QPen(histogram_data_colour(), 2));
        painter.drawPolyline(data);
        if (plot.curve) {
            QPolygonF fit;
            // About one sample per pixel, and at least 50 so that a narrow plot keeps the curve's
            // shape. The loop includes i = steps to reach the right edge. Where the fit rises
            // above the highest bin it is held at the top edge, so it does not run over the space
            // above the plot.
            const int steps = std::max(50, static_cast<int>(r.width()));
            for (int i = 0; i <= steps; ++i) {
                const double x = kLnLow + (kLnHigh - kLnLow) * i / steps;
                const double g = density::gaussian_value(plot.curve->area, plot.curve->centre, plot.curve->width, x);
                fit << QPointF(x_of(x), std::max(y_of(g), r.top()));
            }
            painter.setPen(QPen(histogram_fit_colour(), 2));
            painter.drawPolyline(fit);
        }
    }

    // Axes.
    painter.setPen(QPen(ink, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(-0.5, -0.5, 0.5, 0.5));
    const double line = text_height(metrics);
    const double x_step = x_ticks.size() > 1 ? x_ticks[1] - x_ticks[0] : 1.0;
    for (double v : x_ticks) {
        const double x = x_of(v);
        painter.drawLine(QPointF(x, r.bottom() + 0.5), QPointF(x, r.bottom() + 0.5 + kTick));
        draw_centred_text(painter, x, r.bottom() + kTick + kGap + metrics.ascent(), tick_text(v, x_step));
    }
    const double y_step = y_ticks.size() > 1 ? y_ticks[1] - y_ticks[0] : 1.0;
    for (double v : y_ticks) {
        const double y = y_of(v);
        if (y < r.top() - 0.5) continue;
        painter.drawLine(QPointF(r.left() - 0.5 - kTick, y), QPointF(r.left() - 0.5, y));
        draw_right_aligned_text(painter, r.left() - kTick - kGap, y, tick_text(v, y_step));
    }
    draw_centred_text(painter, r.center().x(), r.bottom() + kTick + kGap + line + kGap + metrics.ascent(),
                      QStringLiteral("ln p"));
    // Placed from the area's left edge, in the first text line of the left margin, so it does not
    // depend on how wide the count labels are.
    draw_vertical_title(painter, area.left() + line / 2, r.top(), r.bottom(), QStringLiteral("count"));

    // Legend, top left, where ln p below -9 leaves room: the pair's histogram and its fit.
    if (plot.has_data) {
        struct Entry {
            QColor colour;
            QString text;
        };
        std::vector<Entry> entries{{histogram_data_colour(), QStringLiteral("%1 histogram").arg(plot.pair)}};
        if (plot.curve)
            entries.push_back({histogram_fit_colour(),
                               QStringLiteral("fitted Gaussian, centre %1").arg(plot.curve->centre, 0, 'f', 3)});
        double width = 0;
        for (const Entry& e : entries) width = std::max(width, metrics.horizontalAdvance(e.text));
        // The 24 pixels on the left hold the colour sample (4 to 20) and a gap. With a text line
        // of 16 and two entries the box is 38 high and the entries are centred 11 and 27 pixels
        // below its top.
        const QRectF box(r.left() + 6, r.top() + 6, 24 + width + 8, entries.size() * line + 6);
        painter.fillRect(box, QColor(255, 255, 255, 230));
        painter.setPen(QPen(QColor(160, 160, 160), 1));
        painter.drawRect(box);
        double y = box.top() + 3 + line / 2;
        for (const Entry& e : entries) {
            painter.setPen(QPen(e.colour, 2));
            painter.drawLine(QPointF(box.left() + 4, y), QPointF(box.left() + 20, y));
            painter.setPen(QPen(ink, 1));
            draw_left_aligned_text(painter, box.left() + 24, y, e.text);
            y += line;
        }
    }
    painter.restore();
}
