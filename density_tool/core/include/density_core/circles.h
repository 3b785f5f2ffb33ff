#pragma once
// Picking circles: one per pair, placed on the map in cells, used to pick a pair's rows by distance
// instead of by the cutoff rectangles.

#include <cstdint>

#include "density_core/map_geometry.h"

namespace density {

inline constexpr int kDefaultCircleRadius = 10;

struct TransitionCircle {
    bool set = false;  // moved or resized by the user; only set circles are outlined
    int row = 0;       // centre row (value before * 200)
    int col = 0;       // centre column (value after * 200)
    int radius = 0;    // in cells
};

// The default circle of pair (i, j) for N states: w = 200 / N, centre (i*w + w/2, j*w + w/2),
// radius 10; set is left as it is.
void place_default_circle(TransitionCircle& circle, int from, int to, int n);

// Whether a row at (before, after) lies inside the circle, rim included, compared in value units
// (distance <= radius / 200). A distance that is not a number is outside.
bool circle_contains(const TransitionCircle& circle, double before, double after);

// The outline: for every row y in reach, cells (y, C0 +- s) with s = trunc(sqrt(r^2 - (y-R0)^2)),
// and for every column x, cells (R0 +- s, x); cells off the map are skipped. Radius 0 is the
// centre cell, a negative radius draws nothing.
void draw_circle_outline(MapImage& image, const TransitionCircle& circle, PackedPixel line);

}  // namespace density
