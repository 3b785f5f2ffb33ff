#pragma once
// The window's long work as plain functions over copies of the data, so it can run on a worker
// thread: reading report files in slices (for progress and cancel) and building the map.

#include <functional>
#include <string>
#include <vector>

#include "density_core/colour_table.h"
#include "density_core/density_grid.h"
#include "density_core/transition_rows.h"

// Asked between slices of work: done and total (files); answers false to stop.
using JobProgress = std::function<bool(int done, int total)>;

struct LoadJobResult {
    density::ReportLoad load;
    density::DensityMapBuild build;
    bool cancelled = false;  // stopped before the map was built: nothing is to be adopted
};

// build_density_map with the grid summed on up to `threads` cores: each thread adds the Gaussians
// of a contiguous share of the rows into its own grid and the grids are added at the end, so the
// result equals the one-thread sum up to rounding. Small loads use one thread.
density::DensityMapBuild build_density_map_on_cores(const density::TransitionRows& rows, bool weight_by_count,
                                                    const density::ColourTable& table,
                                                    const std::string& output_dir, int threads);

// Threads for map builds: the cores the machine reports, at least 1.
int map_build_threads();

// Files read per slice: small enough for a prompt cancel, large enough to cost nothing.
inline constexpr int kFilesPerSlice = 50;

// Reads the files as read_report_files would in one call (rows in file order, output_dir from the
// first file, problems in file order), then builds the map and writes "3dgrid.dat". A cancel is
// honoured until the build starts.
LoadJobResult run_load_job(const std::vector<std::string>& paths, int peaks_in_report,
                           bool weight_by_count, const density::ColourTable& table,
                           const JobProgress& progress);
