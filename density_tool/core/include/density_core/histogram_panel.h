#pragma once
// The 400 x 200 histogram panel under the map, drawn pixel-exactly so tests can read it back:
//  1. white everywhere;
//  2. grid in grey (200, 200, 200), pen width 2: vertical lines at x = 40, 80, ..., 360 covering
//     columns x-1 and x on every row; horizontal lines at y = 33, 66, 100, 133, 166 covering rows
//     y-1 and y from column 0 to 398 (the end point 399 is not drawn);
//  3. the data curve in green (0, 200, 0), width 1, through (x_k, y_k), x_k = trunc((centre_k + 10)
//     / 0.2 * 8), y_k = 198 - trunc(count_k / peak * 196) (a non-finite quotient counts as 0);
//  4. optionally the fitted curve in blue (0, 0, 200), width 1, through
//     (x_k, 198 - trunc(G(centre_k) / peak * 196)).
// A curve is a chain of segments; each segment lights, for every pixel row (steep segment) or column
// (flat segment) between its ends, the pixel at the rounded position on the segment, both ends
// included. Pixels off the panel are skipped.

#include "density_core/histogram.h"
#include "density_core/map_geometry.h"

namespace density {

inline constexpr PackedPixel kPanelBackground = pack_rgb(255, 255, 255);
inline constexpr PackedPixel kPanelGrid = pack_rgb(200, 200, 200);
inline constexpr PackedPixel kPanelData = pack_rgb(0, 200, 0);
inline constexpr PackedPixel kPanelFit = pack_rgb(0, 0, 200);
inline constexpr int kPanelBaseline = 198;  // y of a zero count
inline constexpr int kPanelRise = 196;      // pixels from the baseline to the peak

struct FittedCurve {
    double area = 0.0;
    double centre = 0.0;
    double width = 0.0;
};

// Steps 1 and 2: what the panel shows before any histogram.
void draw_empty_panel(PanelImage& panel);

int panel_x(double centre);
int panel_y(double value, double peak);

// The largest count (strictly greater wins; 0 when all are 0).
double histogram_peak_of(const BinArray& counts);

// Steps 1 to 4; curve may be null. Returns the peak.
double draw_histogram_panel(PanelImage& panel, const BinArray& centres, const BinArray& counts,
                            const FittedCurve* curve);

// A width-1 segment as described above (for tests and other drawings).
void draw_segment(PanelImage& panel, int x0, int y0, int x1, int y1, PackedPixel colour);

}  // namespace density
