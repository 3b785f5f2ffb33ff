// kinetics-tdp: the transition density plot of the fitted model's most likely paths. Every jump
// of a path puts a point at (level before, level after), each molecule's offset applied; the
// points are spread by a Gaussian of kKernel so that peaks of many jumps read as hills, and the
// count of each kind of jump is written beside its peak.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "figure_canvas.h"
#include "figures.h"

namespace kinetics {
namespace {

using namespace figure;

constexpr int kWidth = 1040;
constexpr int kHeight = 900;
constexpr int kCells = 240;        // per side of the density grid
constexpr double kKernel = 0.02;   // FRET, the width each jump is spread over

struct Density {
    double lo = 0.0, hi = 1.0;
    std::vector<double> cells;  // kCells x kCells, row r = after (bottom up), column c = before
    double most = 0.0;
    std::vector<std::vector<long>> jumps;  // i -> j along the paths
    long total = 0;
};

// Counts the jumps along the paths, sets a point for each on the grid, then spreads the points in
// two passes. Position k in a.paths has to be the molecule's index in the fit, as molecule_level
// uses it to apply the offset.
Density density_of(const Analysis& a) {
    const Model& m = a.fit.model;
    const int n = m.num_states();
    Density d;
    d.jumps.assign(n, std::vector<long>(n, 0));
    double low = 0.0, high = 1.0;
    for (double level : m.levels) {
        // The axis covers at least 0..1 and each level with a margin of 0.1, then is rounded
        // outward to tenths: a top level of 0.95 gives 1.05 and so 1.1. Offsets of single
        // molecules are not considered here.
        low = std::min(low, level - 0.1);
        high = std::max(high, level + 0.1);
    }
    d.lo = std::floor(low * 10.0) / 10.0;
    d.hi = std::ceil(high * 10.0) / 10.0;
    const double cell = (d.hi - d.lo) / kCells;
    std::vector<double> points(static_cast<std::size_t>(kCells) * kCells, 0.0);
    for (std::size_t k = 0; k < a.paths.size(); ++k) {
        const std::vector<int>& path = a.paths[k];
        for (std::size_t t = 1; t < path.size(); ++t) {
            const int i = path[t - 1], j = path[t];
            if (i == j || i < 0 || j < 0 || i >= n || j >= n) continue;
            // Counted before the grid check below, so a jump whose offset levels lie off the axis
            // is in the counts and the total though it leaves no point.
            ++d.jumps[i][j];
            ++d.total;
            // On an axis of 0..1 a cell is 1/240 wide: a jump from 0.305 to 0.705 falls into
            // column 73 (73.2 cut) and row 169 (169.2 cut).
            const int c = static_cast<int>((molecule_level(m, static_cast<int>(k), i) - d.lo) / cell);
            const int r = static_cast<int>((molecule_level(m, static_cast<int>(k), j) - d.lo) / cell);
            if (c >= 0 && c < kCells && r >= 0 && r < kCells) points[static_cast<std::size_t>(r) * kCells + c] += 1.0;
        }
    }
    // Spread by the Gaussian, one axis after the other.
    const double sd = kKernel / cell;
    const int reach = static_cast<int>(std::ceil(3.0 * sd));
    std::vector<double> kernel(2 * reach + 1);
    // Not normalised: the centre is 1. That does no harm, as draw divides the cells by d.most.
    for (int u = -reach; u <= reach; ++u) kernel[u + reach] = std::exp(-0.5 * u * u / (sd * sd));
    std::vector<double> rows(points.size(), 0.0);
    for (int r = 0; r < kCells; ++r)
        for (int c = 0; c < kCells; ++c) {
            const double v = points[static_cast<std::size_t>(r) * kCells + c];
            if (v == 0.0) continue;
            // A Gaussian of two variables is the product of two of one, so 31 columns and then 31
            // rows do the work of 961 cells. The limits on u keep the writes inside this row; what
            // would spread past the edge is dropped.
            for (int u = std::max(-reach, -c); u <= std::min(reach, kCells - 1 - c); ++u)
                rows[static_cast<std::size_t>(r) * kCells + c + u] += v * kernel[u + reach];
        }
    d.cells.assign(points.size(), 0.0);
    // Works on the result of the first pass, not on points; both spreads are needed for a round
    // hill.
    for (int r = 0; r < kCells; ++r)
        for (int c = 0; c < kCells; ++c) {
            const double v = rows[static_cast<std::size_t>(r) * kCells + c];
            if (v == 0.0) continue;
            for (int u = std::max(-reach, -r); u <= std::min(reach, kCells - 1 - r); ++u)
                d.cells[static_cast<std::size_t>(r + u) * kCells + c] += v * kernel[u + reach];
        }
    for (double v : d.cells) d.most = std::max(d.most, v);
    return d;
}

void draw(cairo_t* cr, const Analysis& a, const Density& d) {
    const Model& m = a.fit.model;
    const int n = m.num_states();
    const Box box{130, 110, 830, 810};
    set_colour(cr, kInk);
    fitted_text(cr, 20, 26, "Transition density of the most likely paths", kWidth - 40, 22, true);
    set_colour(cr, kMuted);
    fitted_text(cr, 20, 56,
                std::to_string(d.total) + " jumps in " + std::to_string(a.paths.size()) +
                    " traces; each at (level before, level after) with the molecule's offset, spread by a Gaussian of "
                    "sd " + format("%g", kKernel),
                kWidth - 40, 16);

    // the cells, lowest row at the bottom, as one image: a few kB in the SVG instead of a rectangle per cell
    {
        cairo_surface_t* cells = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kCells, kCells);
        unsigned char* data = cairo_image_surface_get_data(cells);
        const int stride = cairo_image_surface_get_stride(cells);
        // cairo asks for a flush before pixels are written directly, and for the mark_dirty after,
        // so that it does not use stale contents.
        cairo_surface_flush(cells);
        for (int r = 0; r < kCells; ++r)
            for (int c = 0; c < kCells; ++c) {
                const double v = d.most > 0.0 ? d.cells[static_cast<std::size_t>(r) * kCells + c] / d.most : 0.0;
                const Colour colour = density_colour(v);
                // Image rows run downward, so r = 0, the lowest level after, goes to image row
                // 239. The stride is in bytes, hence the sum on the byte pointer before the cast;
                // a pixel is a 32-bit word with red, green and blue from bit 16 down.
                auto* pixel = reinterpret_cast<std::uint32_t*>(data + (kCells - 1 - r) * stride) + c;
                *pixel = (static_cast<std::uint32_t>(std::lround(255 * colour.r)) << 16) |
                         (static_cast<std::uint32_t>(std::lround(255 * colour.g)) << 8) |
                         static_cast<std::uint32_t>(std::lround(255 * colour.b));
            }
        cairo_surface_mark_dirty(cells);
        cairo_save(cr);
        cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
        cairo_clip(cr);
        cairo_translate(cr, box.left, box.top);
        cairo_scale(cr, box.width() / kCells, box.height() / kCells);
        // Set after the translate and scale, because the image is placed by the transformation in
        // force at this call.
        cairo_set_source_surface(cr, cells, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        // Beyond the image the border pixels repeat; otherwise the smoothing would fade the cells
        // at the plot's edge into transparency. The clip stops this from filling the page.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(cells);
    }
    auto x_of = [&](double v) { return box.left + box.width() * (v - d.lo) / (d.hi - d.lo); };
    auto y_of = [&](double v) { return box.bottom - box.height() * (v - d.lo) / (d.hi - d.lo); };
    // the diagonal: no change
    cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
    cairo_set_line_width(cr, 1.0);
    dashed(cr, true);
    cairo_move_to(cr, x_of(d.lo), y_of(d.lo));
    cairo_line_to(cr, x_of(d.hi), y_of(d.hi));
    cairo_stroke(cr);
    dashed(cr, false);
    const double step = tick_step(d.hi - d.lo, 6);
    x_axis(cr, box, d.lo, d.hi, step, "FRET before the jump", false);
    y_axis(cr, box, d.lo, d.hi, step, "FRET after the jump", false);
    frame_box(cr, box);

    // each kind of jump: its count beside its peak, in a colour that reads on the cells under it
    set_font(cr, 15, true);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (d.jumps[i][j] == 0) continue;
            // Placed by the model's shared levels, without a molecule's offset, and moved right
            // and up so the label does not cover the peak.
            const double x = x_of(m.levels[i]) + 14, y = y_of(m.levels[j]) - 22;
            const std::string words = std::to_string(i + 1) + "→" + std::to_string(j + 1) + ": " +
                                      std::to_string(d.jumps[i][j]);
            const double w = text_width(cr, words);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
            cairo_rectangle(cr, x - 4, y - 11, w + 8, 22);
            cairo_fill(cr);
            set_colour(cr, kInk);
            text(cr, x, y, words);
        }
    if (d.total == 0) {
        set_colour(cr, {1, 1, 1});
        fitted_text(cr, box.left + box.width() / 2, box.top + box.height() / 2,
                    "no jumps along the most likely paths", box.width() - 40, 20, false, 0.5);
    }

    // the colour scale
    const Box bar{box.right + 40, box.top, box.right + 64, box.bottom};
    cairo_pattern_t* scale = cairo_pattern_create_linear(0, bar.bottom, 0, bar.top);
    // Samples the same density_colour as the cells; cairo blends between the 11 stops, and offset
    // 0 is at the bottom of the bar.
    for (int k = 0; k <= 10; ++k) {
        const Colour c = density_colour(k / 10.0);
        cairo_pattern_add_color_stop_rgb(scale, k / 10.0, c.r, c.g, c.b);
    }
    cairo_set_source(cr, scale);
    cairo_rectangle(cr, bar.left, bar.top, bar.width(), bar.height());
    cairo_fill(cr);
    cairo_pattern_destroy(scale);
    frame_box(cr, bar);
    set_font(cr, 16);
    for (double v = 0.0; v <= 1.0 + 1e-9; v += 0.2) {
        const double y = bar.bottom - v * bar.height();
        set_colour(cr, kInk);
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, bar.right, y);
        cairo_line_to(cr, bar.right + 5, y);
        cairo_stroke(cr);
        text(cr, bar.right + 9, y, tick_label(v, 0.2));
    }
    set_font(cr, 17);
    y_label(cr, bar.right + 70, bar.top + bar.height() / 2, "density of jumps / highest");
}

}  // namespace

FigureFiles tdp_figure(const Analysis& a) {
    const Density d = density_of(a);
    return render("kinetics-tdp", kWidth, kHeight, [&](cairo_t* cr) { draw(cr, a, d); });
}

}  // namespace kinetics
