#pragma once
// The map and the histogram as labelled plots: axes with ticks and titles, the map's colour bar,
// the histogram's legend. One painter function per plot serves the screen and the exported PNG
// and SVG files alike, so an export looks exactly like the window.

#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "density_core/colour_table.h"
#include "density_core/cutoffs.h"
#include "density_core/histogram.h"
#include "density_core/histogram_panel.h"

class QFontMetricsF;
class QPainter;

// Evenly spaced round values covering lo..hi (both ends included when they are round).
std::vector<double> nice_ticks(double lo, double hi, int at_most);

// --- the transition density map ---

struct MapPlot {
    QImage map;                        // 201 x 201, as composed by the tool (lines, circle)
    density::ColourTable colour_table{};
    // Cells of the pair on show, outlined rather than tinted so the density under it stays visible.
    std::optional<density::Band> pair_rows;
    std::optional<density::Band> pair_cols;
    // Nothing loaded yet: said in the middle of the cells.
    QString empty_text;
};

struct MapPlotLayout {
    QRectF cells;       // the 201 x 201 cells, square; whole pixels per cell when there is room
    QRectF colour_bar;  // the colour table, level 0 at the bottom
};

MapPlotLayout map_plot_layout(const QRectF& area, const QFontMetricsF& metrics);
// Room the axes and the colour bar take beside and below the cells.
QSizeF map_plot_margins(const QFontMetricsF& metrics);
void paint_map_plot(QPainter& painter, const QRectF& area, const MapPlot& plot);

// --- the histogram of ln p of the pair on show ---

struct HistogramPlot {
    bool has_data = false;             // false: empty axes (nothing locked yet, or just loaded)
    density::BinArray centres{};
    density::BinArray counts{};
    std::optional<density::FittedCurve> curve;  // the pair's fit since the last Lock cutoffs
    QString pair;                      // "1->2", for the legend
};

QRectF histogram_plot_rect(const QRectF& area, const QFontMetricsF& metrics);
void paint_histogram_plot(QPainter& painter, const QRectF& area, const HistogramPlot& plot);
// Colours of the curves, the same as the tool's own panel image.
QColor histogram_data_colour();
QColor histogram_fit_colour();
