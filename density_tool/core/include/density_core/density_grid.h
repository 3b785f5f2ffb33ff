#pragma once
// The transition density grid: every contributing row adds a narrow 2-D Gaussian at its
// (before, after) point, e^(-((y - before)^2 + (x - after)^2) / 0.0005), times its count when
// weighting is on; the sum is sampled at y = r * 0.005, x = c * 0.005.
//
// A row contributes only when before != after, count != 0 and probability > 1e-5.

#include <string>
#include <vector>

#include "density_core/colour_table.h"
#include "density_core/map_geometry.h"
#include "density_core/transition_rows.h"

namespace density {

inline constexpr double kKernelDenominator = 0.0005;  // sum of both squared distances is divided by it
inline constexpr double kGridStep = 0.005;
inline constexpr double kMinProbability = 1e-5;       // rows at or below it add nothing

// 201 x 201 values, index row * 201 + col.
using DensityGrid = std::vector<double>;

bool row_contributes(const TransitionRows& rows, int i);

// The reference: one exponential per contributing row and cell, summed in row order. Slow
// (rows x 40,401 exponentials); kept as the oracle for tests and benchmarks.
DensityGrid density_grid_direct(const TransitionRows& rows, bool weight_by_count);

// The same sum, computed from the separable kernel e^(-dy^2/h) * e^(-dx^2/h) over the cells within
// kernel_reach(total weight) of each row, vectorised. Equal to the direct sum within 1e-9 relative
// wherever it exceeds 1e-6 (far rows are left out only where all of them together add less than
// 1e-17).
DensityGrid density_grid(const TransitionRows& rows, bool weight_by_count);

// Cells on either side of a row that its kernel must cover so that the terms left out, summed over
// rows of total absolute weight total_weight, stay below 1e-17: beyond R cells a term is below
// e^(-0.05 R^2) of its row's weight.
int kernel_reach(double total_weight);

// Largest cell (0 when no cell is positive).
double grid_maximum(const DensityGrid& grid);

// level = value * 255 / max truncated (non-finite gives 0); below 0 takes entry 0.
void colour_density_grid(const DensityGrid& grid, const ColourTable& table, MapImage& base_image);

// "3dgrid.dat": the transition list (before, after, probability of every row, fields of 20, 6
// significant digits), then 201 lines of 201 cells (fields of 15, 4 significant digits; a cell of
// 0.01 or less is written as 0). Written atomically; false and error on failure.
bool write_3dgrid(const std::string& path, const TransitionRows& rows, const DensityGrid& grid,
                  std::string& error);

// Everything a rebuild makes, computed without touching any window or tool state, so it can run on a
// worker thread: the grid, the coloured base image and the written file.
struct DensityMapBuild {
    DensityGrid grid;
    MapImage base_image;
    std::string grid_path;   // the "3dgrid.dat" written (or attempted)
    bool file_written = false;
    std::string file_error;  // why it was not written
};
DensityMapBuild build_density_map(const TransitionRows& rows, bool weight_by_count,
                                  const ColourTable& table, const std::string& output_dir);

// The start-up picture: a dark blue spot, 100 * e^(-((r-100)^2 + (c-100)^2) / 1000) as raw pixels.
void draw_placeholder_map(MapImage& base_image);

}  // namespace density
