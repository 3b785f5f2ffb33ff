/*
 * Places, tests and draws the circle that picks out one pair's rows on the map. Row, column and
 * radius are in map cells, 200 to a value of 1, so the containment test divides by 200 while the
 * outline uses the cells as they are.
 */
#include "density_core/circles.h"

#include <algorithm>
#include <cmath>

namespace density {

void place_default_circle(TransitionCircle& circle, int from, int to, int n) {
    if (n < 1) return;
    // Integer division: with n = 3, w is 66 and from = 1 gives row 1 * 66 + 33 = 99. The circle's
    // set flag is left as it was.
    const int w = 200 / n;
    circle.row = from * w + w / 2;
    circle.col = to * w + w / 2;
    circle.radius = kDefaultCircleRadius;
}

bool circle_contains(const TransitionCircle& circle, double before, double after) {
    const double yc = circle.row / 200.0;
    const double xc = circle.col / 200.0;
    const double rv = circle.radius / 200.0;
    const double d = std::sqrt((before - yc) * (before - yc) + (after - xc) * (after - xc));
    return d <= rv;  // false for a distance that is not a number
}

void draw_circle_outline(MapImage& image, const TransitionCircle& circle, PackedPixel line) {
    const long long r = circle.radius;
    if (r < 0) return;
    const long long r0 = circle.row;
    const long long c0 = circle.col;
    auto put = [&](long long row, long long col) {
        if (row >= 0 && row < kMapSize && col >= 0 && col < kMapSize)
            image.cell(static_cast<int>(row), static_cast<int>(col)) = line;
    };
    // The loop bounds below keep the offset within -r..r, so the square root never gets a negative
    // number.
    auto half_chord = [&](long long offset) {
        return static_cast<long long>(std::sqrt(static_cast<double>(r * r - offset * offset)));
    };
    // One pass per row and one per column, so neither steep nor flat stretches have gaps.
    for (long long y = std::max(r0 - r, 0LL); y <= std::min(r0 + r, kMapSize - 1LL); ++y) {
        const long long s = half_chord(y - r0);
        put(y, c0 + s);
        put(y, c0 - s);
    }
    for (long long x = std::max(c0 - r, 0LL); x <= std::min(c0 + r, kMapSize - 1LL); ++x) {
        const long long s = half_chord(x - c0);
        put(r0 + s, x);
        put(r0 - s, x);
    }
}

}  // namespace density
