#include "density_core/density_grid.h"

#include <cmath>
#include <iomanip>
#include <ostream>

#include "density_core/result_files.h"
#include "engine/atomic_file.h"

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

Reach reach_of(double value) {
    if (!std::isfinite(value)) return {};
    const double centre = std::floor(value / kGridStep);
    if (centre < -kKernelReach - 2.0 || centre > kMapSize + kKernelReach + 1.0) return {};
    const int c = static_cast<int>(centre);
    Reach reach{c - kKernelReach, c + kKernelReach + 2};
    if (reach.first < 0) reach.first = 0;
    if (reach.last > kMapSize) reach.last = kMapSize;
    if (reach.last < reach.first) reach.last = reach.first;
    return reach;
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

DensityGrid density_grid(const TransitionRows& rows, bool weight_by_count) {
    DensityGrid grid(kMapCells, 0.0);
    double along_rows[kMapSize];     // e^(-(y_r - before)^2 / h) for the rows within reach
    double along_columns[kMapSize];  // e^(-(x_c - after)^2 / h) for the columns within reach
    for (int i = 0; i < rows.row_total; ++i) {
        if (!row_contributes(rows, i)) continue;
        const auto k = static_cast<std::size_t>(i);
        const Reach rr = reach_of(rows.row_before[k]);
        const Reach cr = reach_of(rows.row_after[k]);
        if (rr.first == rr.last || cr.first == cr.last) continue;
        for (int r = rr.first; r < rr.last; ++r) {
            const double dy = r * kGridStep - rows.row_before[k];
            along_rows[r] = std::exp(-dy * dy / kKernelDenominator);
        }
        for (int c = cr.first; c < cr.last; ++c) {
            const double dx = c * kGridStep - rows.row_after[k];
            along_columns[c] = std::exp(-dx * dx / kKernelDenominator);
        }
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

bool write_3dgrid(const std::string& path, const TransitionRows& rows, const DensityGrid& grid,
                  std::string& error) {
    return engine::write_file_atomically(
        path,
        [&](std::ostream& out) {
            for (int i = 0; i < rows.row_total; ++i) {
                const auto k = static_cast<std::size_t>(i);
                out << std::setw(20) << rows.row_before[k] << std::setw(20) << rows.row_after[k]
                    << std::setw(20) << rows.row_probability[k] << '\n';
            }
            out << std::setprecision(4);
            for (int r = 0; r < kMapSize; ++r) {
                for (int c = 0; c < kMapSize; ++c) {
                    const double s = grid[static_cast<std::size_t>(r) * kMapSize + c];
                    out << std::setw(15) << (s > 0.01 ? s : 0.0);
                }
                out << '\n';
            }
        },
        error);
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
