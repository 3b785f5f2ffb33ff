#include "density_core/density_grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>

#include "density_core/result_files.h"
#include "minimise/atomic_file.h"

namespace density {

namespace {

double row_weight(const TransitionRows& rows, int i, bool weight_by_count) {
    return weight_by_count ? rows.row_count[static_cast<std::size_t>(i)] : 1.0;
}

// The cells [first, last) of one axis within reach of a value, or an empty range.
struct Reach {
    int first = 0;
    int last = 0;
};

Reach reach_of(double value, int cells) {
    if (!std::isfinite(value)) return {};
    const double centre = std::floor(value / kGridStep);
    if (centre < -cells - 2.0 || centre > kMapSize + cells + 1.0) return {};
    const int c = static_cast<int>(centre);
    Reach reach{c - cells, c + cells + 2};
    if (reach.first < 0) reach.first = 0;
    if (reach.last > kMapSize) reach.last = kMapSize;
    if (reach.last < reach.first) reach.last = reach.first;
    return reach;
}

// g[c] = e^(-(c * step - v)^2 / h) for c in reach, by the Gaussian's recurrence from the cell
// nearest v: moving one cell multiplies g by a ratio that itself changes by e^(-2 step^2 / h) per
// cell. Four exponentials per axis instead of one per cell; the products drift by a few ulps only.
void gaussian_along_axis(double v, const Reach& reach, double* g) {
    const double h = kKernelDenominator;
    const double step = kGridStep;
    const double ratio_change = std::exp(-2 * step * step / h);
    int anchor = static_cast<int>(std::lround(v / step));
    if (anchor < reach.first) anchor = reach.first;
    if (anchor > reach.last - 1) anchor = reach.last - 1;
    const double d = anchor * step - v;
    g[anchor] = std::exp(-d * d / h);
    double up = std::exp(-(2 * d * step + step * step) / h);    // g[c + 1] / g[c]
    for (int c = anchor; c + 1 < reach.last; ++c) {
        g[c + 1] = g[c] * up;
        up *= ratio_change;
    }
    double down = std::exp((2 * d * step - step * step) / h);   // g[c - 1] / g[c]
    for (int c = anchor; c - 1 >= reach.first; --c) {
        g[c - 1] = g[c] * down;
        down *= ratio_change;
    }
}

}  // namespace

bool row_contributes(const TransitionRows& rows, int i) {
    const auto k = static_cast<std::size_t>(i);
    return rows.row_before[k] != rows.row_after[k] && rows.row_count[k] != 0.0 &&
           rows.row_probability[k] > kMinProbability;
}

DensityGrid density_grid_direct(const TransitionRows& rows, bool weight_by_count) {
    std::vector<int> contributing;
    for (int i = 0; i < rows.row_total; ++i)
        if (row_contributes(rows, i)) contributing.push_back(i);
    DensityGrid grid(kMapCells, 0.0);
    for (int r = 0; r < kMapSize; ++r) {
        const double y = r * kGridStep;
        for (int c = 0; c < kMapSize; ++c) {
            const double x = c * kGridStep;
            double s = 0.0;
            for (const int i : contributing) {
                const auto k = static_cast<std::size_t>(i);
                const double dy = y - rows.row_before[k];
                const double dx = x - rows.row_after[k];
                const double t = std::exp((-dy * dy - dx * dx) / kKernelDenominator);
                s += weight_by_count ? t * rows.row_count[k] : t;
            }
            grid[static_cast<std::size_t>(r) * kMapSize + c] = s;
        }
    }
    return grid;
}

int kernel_reach(double total_weight) {
    constexpr double kLeftOut = 1e-17;  // 1e-9 relative of the smallest value held to that standard, 1e-6, with margin
    if (!(total_weight > kLeftOut)) return 1;
    // e^(-(R * step)^2 / h) = e^(-0.05 R^2) per unit weight
    const double per_cell = kGridStep * kGridStep / kKernelDenominator;
    const double reach = std::ceil(std::sqrt(std::log(total_weight / kLeftOut) / per_cell));
    return reach > kMapSize ? kMapSize : static_cast<int>(reach);
}

DensityGrid density_grid(const TransitionRows& rows, bool weight_by_count) {
    DensityGrid grid(kMapCells, 0.0);
    // The reach does not depend on the weighting, so switching it scales every cell by the counts.
    double total_weight = 0.0;
    for (int i = 0; i < rows.row_total; ++i)
        if (row_contributes(rows, i)) total_weight += std::max(1.0, std::fabs(rows.row_count[static_cast<std::size_t>(i)]));
    const int cells = kernel_reach(total_weight);
    double along_rows[kMapSize];     // e^(-(y_r - before)^2 / h) for the rows within reach
    double along_columns[kMapSize];  // e^(-(x_c - after)^2 / h) for the columns within reach
    for (int i = 0; i < rows.row_total; ++i) {
        if (!row_contributes(rows, i)) continue;
        const auto k = static_cast<std::size_t>(i);
        const Reach rr = reach_of(rows.row_before[k], cells);
        const Reach cr = reach_of(rows.row_after[k], cells);
        if (rr.first == rr.last || cr.first == cr.last) continue;
        gaussian_along_axis(rows.row_before[k], rr, along_rows);
        gaussian_along_axis(rows.row_after[k], cr, along_columns);
        const double weight = row_weight(rows, i, weight_by_count);
        for (int r = rr.first; r < rr.last; ++r) {
            const double factor = weight * along_rows[r];
            double* cells = grid.data() + static_cast<std::size_t>(r) * kMapSize;
            for (int c = cr.first; c < cr.last; ++c) cells[c] += factor * along_columns[c];
        }
    }
    return grid;
}

double grid_maximum(const DensityGrid& grid) {
    double max = 0.0;
    for (const double s : grid)
        if (s > max) max = s;
    return max;
}

void colour_density_grid(const DensityGrid& grid, const ColourTable& table, MapImage& base_image) {
    const double max = grid_maximum(grid);
    for (int r = 0; r < kMapSize; ++r)
        for (int c = 0; c < kMapSize; ++c) {
            const double s = grid[static_cast<std::size_t>(r) * kMapSize + c];
            base_image.cell(r, c) = level_colour(table, truncate_to_int(s * 255 / max));
        }
}

namespace {

// v right-aligned in width characters, as a stream in its default notation with this precision
// writes it (printf's %g); to_chars is that conversion without the stream's per-number cost.
void append_field(std::string& out, double v, int width, int precision) {
    char digits[64];
    const auto converted = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::general, precision);
    const auto length = static_cast<std::size_t>(converted.ptr - digits);
    if (length < static_cast<std::size_t>(width)) out.append(static_cast<std::size_t>(width) - length, ' ');
    out.append(digits, length);
}

}  // namespace

bool write_3dgrid(const std::string& path, const TransitionRows& rows, const DensityGrid& grid,
                  std::string& error) {
    std::string text;
    text.reserve(static_cast<std::size_t>(rows.row_total) * 61 + static_cast<std::size_t>(kMapSize) * (kMapSize * 15 + 1));
    for (int i = 0; i < rows.row_total; ++i) {
        const auto k = static_cast<std::size_t>(i);
        append_field(text, rows.row_before[k], 20, 6);
        append_field(text, rows.row_after[k], 20, 6);
        append_field(text, rows.row_probability[k], 20, 6);
        text += '\n';
    }
    for (int r = 0; r < kMapSize; ++r) {
        for (int c = 0; c < kMapSize; ++c) {
            const double s = grid[static_cast<std::size_t>(r) * kMapSize + c];
            append_field(text, s > 0.01 ? s : 0.0, 15, 4);  // 0.01 or less is written as 0
        }
        text += '\n';
    }
    return minimise::write_file_atomically(
        path, [&](std::ostream& out) { out.write(text.data(), static_cast<std::streamsize>(text.size())); }, error);
}

DensityMapBuild build_density_map(const TransitionRows& rows, bool weight_by_count, const ColourTable& table,
                                  const std::string& output_dir) {
    DensityMapBuild build;
    build.grid = density_grid(rows, weight_by_count);
    colour_density_grid(build.grid, table, build.base_image);
    build.grid_path = grid_file_name(output_dir);
    build.file_written = write_3dgrid(build.grid_path, rows, build.grid, build.file_error);
    return build;
}

void draw_placeholder_map(MapImage& base_image) {
    for (int r = 0; r < kMapSize; ++r)
        for (int c = 0; c < kMapSize; ++c) {
            const double d2 = (r - 100.0) * (r - 100.0) + (c - 100.0) * (c - 100.0);
            base_image.cell(r, c) = static_cast<PackedPixel>(truncate_to_int(100 * std::exp(-d2 / 1000)));
        }
}

}  // namespace density
