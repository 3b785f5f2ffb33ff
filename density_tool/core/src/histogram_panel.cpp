/*
 * Draws the histogram, and optionally a fitted curve, as polylines on a small pixel panel.
 * draw_histogram_panel paints the background and grid first, converts bins to pixels with panel_x
 * and panel_y, then joins the points with draw_segment. Both curves share the histogram's peak as
 * their vertical scale, so their heights can be compared directly.
 */
#include "density_core/histogram_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "density_core/gaussian_fit.h"

namespace density {

namespace {

constexpr int kVerticalGridLines = 9;    // at i * 400 / 10, every 5 bins (1.0 in ln probability)
constexpr int kHorizontalGridLines = 5;  // at i * 200 / 6
constexpr int kCurveClamp = 1000000;     // curve heights beyond this are far off the panel anyway

// Takes long long so that draw_segment can pass far-off coordinates unnarrowed; the range test
// must precede the casts.
void put(PanelImage& panel, long long x, long long y, PackedPixel colour) {
    if (x >= 0 && x < kPanelWidth && y >= 0 && y < kPanelHeight)
        panel.at(static_cast<int>(x), static_cast<int>(y)) = colour;
}

void draw_curve(PanelImage& panel, const int (&xs)[kHistogramBins], const int (&ys)[kHistogramBins],
                PackedPixel colour) {
    for (int k = 0; k + 1 < kHistogramBins; ++k) draw_segment(panel, xs[k], ys[k], xs[k + 1], ys[k + 1], colour);
}

}  // namespace

void draw_segment(PanelImage& panel, int x0, int y0, int x1, int y1, PackedPixel colour) {
    // Widened before subtracting, since the difference of two ints can overflow an int.
    const long long dx = static_cast<long long>(x1) - x0;
    const long long dy = static_cast<long long>(y1) - y0;
    if (dx == 0 && dy == 0) {
        put(panel, x0, y0, colour);
        return;
    }
    // Stepping along the longer axis leaves no gaps and keeps the divisor nonzero. From (0,0) to
    // (4,2) the columns get rows 0, 1, 1, 2, 2.
    if (std::llabs(dy) > std::llabs(dx)) {  // steep: one pixel per row
        // Clipping the loop range keeps the work within the panel height even for ends a million
        // rows away; a segment wholly above or below gives first > last and draws nothing.
        const long long first = std::max<long long>(std::min(y0, y1), 0);
        const long long last = std::min<long long>(std::max(y0, y1), kPanelHeight - 1);
        for (long long y = first; y <= last; ++y)
            put(panel, x0 + std::llround(static_cast<double>(y - y0) * dx / dy), y, colour);
    } else {  // flat: one pixel per column
        const long long first = std::max<long long>(std::min(x0, x1), 0);
        const long long last = std::min<long long>(std::max(x0, x1), kPanelWidth - 1);
        for (long long x = first; x <= last; ++x)
            put(panel, x, y0 + std::llround(static_cast<double>(x - x0) * dy / dx), colour);
    }
}

void draw_empty_panel(PanelImage& panel) {
    panel.fill(kPanelBackground);
    // Pen width 2: a line at x covers columns x - 1 and x; one at y covers rows y - 1 and y.
    for (int i = 1; i <= kVerticalGridLines; ++i) {
        const int x = i * kPanelWidth / 10;
        for (int y = 0; y < kPanelHeight; ++y) {
            panel.at(x - 1, y) = kPanelGrid;
            panel.at(x, y) = kPanelGrid;
        }
    }
    for (int i = 1; i <= kHorizontalGridLines; ++i) {
        const int y = i * kPanelHeight / 6;
        for (int x = 0; x < kPanelWidth - 1; ++x) {  // to (399, y), the end point excluded
            panel.at(x, y - 1) = kPanelGrid;
            panel.at(x, y) = kPanelGrid;
        }
    }
}

// One bin is 8 pixels wide, so 1.0 in ln units is 40 pixels: centre -5 lands at x = 200.
int panel_x(double centre) { return truncate_to_int((centre + 10) / 0.2 * 8); }

int panel_y(double value, double peak) {
    // With a peak of 0 the quotient is NaN or infinite, which truncate_to_int turns into 0, so an
    // empty histogram lies on the baseline. The clamp also keeps the subtraction below from
    // overflowing.
    const int rise = std::clamp(truncate_to_int(value / peak * kPanelRise), -kCurveClamp, kCurveClamp);
    return kPanelBaseline - rise;
}

double histogram_peak_of(const BinArray& counts) {
    double peak = 0.0;
    for (const double c : counts)
        if (c > peak) peak = c;
    return peak;
}

double draw_histogram_panel(PanelImage& panel, const BinArray& centres, const BinArray& counts,
                            const FittedCurve* curve) {
    draw_empty_panel(panel);
    const double peak = histogram_peak_of(counts);
    int xs[kHistogramBins];
    int ys[kHistogramBins];
    for (int k = 0; k < kHistogramBins; ++k) {
        xs[k] = panel_x(centres[static_cast<std::size_t>(k)]);
        ys[k] = panel_y(counts[static_cast<std::size_t>(k)], peak);
    }
    draw_curve(panel, xs, ys, kPanelData);
    // Drawn second, so the fit covers the data where they cross. It may rise above the data's
    // peak, and draw_segment then clips it.
    if (curve != nullptr) {
        for (int k = 0; k < kHistogramBins; ++k)
            ys[k] = panel_y(gaussian_value(curve->area, curve->centre, curve->width, centres[static_cast<std::size_t>(k)]),
                            peak);
        draw_curve(panel, xs, ys, kPanelFit);
    }
    return peak;
}

}  // namespace density
