/*
 * Reads report files slice by slice, merges their rows and builds the density map from them,
 * sharing the summing between threads when there are enough rows. run_load_job asks the progress
 * callback before each slice and passes the merged rows to build_density_map_on_cores. There the
 * workers only read the shared rows and each writes its own grid, so no lock is needed. Adding,
 * colouring and writing the file wait until the workers have been joined.
 */
#include "map_jobs.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "density_core/result_files.h"

namespace {

// The five columns are parallel, index i describing one row in each, so they and row_total have to
// grow together.
void append_rows(density::TransitionRows& into, const density::TransitionRows& from) {
    auto append = [](std::vector<double>& a, const std::vector<double>& b) {
        a.insert(a.end(), b.begin(), b.end());
    };
    append(into.row_before, from.row_before);
    append(into.row_after, from.row_after);
    append(into.row_probability, from.row_probability);
    append(into.row_dwell_fraction, from.row_dwell_fraction);
    append(into.row_count, from.row_count);
    into.row_total += from.row_total;
}

// Rows [first, last) as a set of their own.
density::TransitionRows slice_of(const density::TransitionRows& rows, int first, int last) {
    auto part = [&](const std::vector<double>& v) {
        return std::vector<double>(v.begin() + first, v.begin() + last);
    };
    density::TransitionRows slice;
    slice.row_before = part(rows.row_before);
    slice.row_after = part(rows.row_after);
    slice.row_probability = part(rows.row_probability);
    slice.row_dwell_fraction = part(rows.row_dwell_fraction);
    slice.row_count = part(rows.row_count);
    slice.row_total = last - first;
    return slice;
}

// Below this many rows a second thread costs more than it saves.
constexpr int kRowsPerThread = 20000;

}  // namespace

int map_build_threads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

density::DensityMapBuild build_density_map_on_cores(const density::TransitionRows& rows, bool weight_by_count,
                                                    const density::ColourTable& table,
                                                    const std::string& output_dir, int threads) {
    // 50000 rows give 50000 / 20000 = 2 threads even if 8 are offered; 19999 rows give 0, raised
    // to 1. The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // does not allow.
    threads = std::clamp(rows.row_total / kRowsPerThread, 1, std::max(1, threads));
    if (threads == 1) return density::build_density_map(rows, weight_by_count, table, output_dir);

    std::vector<density::DensityGrid> grids(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The product is widened because rows times t can exceed an int. One share ends where the
        // next begins, so no row is lost or counted twice: 70001 rows on 3 threads split at 23333
        // and 46667.
        const int first = static_cast<int>(static_cast<long long>(rows.row_total) * t / threads);
        const int last = static_cast<int>(static_cast<long long>(rows.row_total) * (t + 1) / threads);
        // t, first and last are copied because they end with this loop pass; rows and grids can be
        // references because the threads are joined before the function returns.
        workers.emplace_back([&rows, &grids, t, first, last, weight_by_count] {
            grids[static_cast<std::size_t>(t)] = density::density_grid(slice_of(rows, first, last), weight_by_count);
        });
    }
    for (std::thread& worker : workers) worker.join();

    density::DensityMapBuild build;
    // The first grid becomes the running total. The others are added in share order, not in order
    // of finishing, so thread timing cannot change the rounding.
    build.grid = std::move(grids[0]);
    for (std::size_t t = 1; t < grids.size(); ++t)
        for (std::size_t k = 0; k < build.grid.size(); ++k) build.grid[k] += grids[t][k];
    density::colour_density_grid(build.grid, table, build.base_image);
    build.grid_path = density::grid_file_name(output_dir);
    build.file_written = density::write_3dgrid(build.grid_path, rows, build.grid, build.file_error);
    return build;
}

LoadJobResult run_load_job(const std::vector<std::string>& paths, int peaks_in_report,
                           bool weight_by_count, const density::ColourTable& table,
                           const JobProgress& progress) {
    LoadJobResult result;
    const int total = static_cast<int>(paths.size());
    for (int first = 0; first < total; first += kFilesPerSlice) {
        // A refusal returns with the rows read so far but an untouched build, so callers must
        // check cancelled first.
        if (progress && !progress(first, total)) {
            result.cancelled = true;
            return result;
        }
        // 120 files are read as 0-49, 50-99 and 100-119.
        const int last = std::min(total, first + kFilesPerSlice);
        std::vector<std::string> slice(paths.begin() + first, paths.begin() + last);
        density::ReportLoad part = density::read_report_files(slice, peaks_in_report);
        if (first == 0) {
            result.load.rows = std::move(part.rows);
            result.load.output_dir = part.output_dir;
        } else {
            append_rows(result.load.rows, part.rows);
        }
        result.load.files += part.files;
        for (auto& problem : part.problems) result.load.problems.push_back(std::move(problem));
    }
    // The answer is ignored here: with all files read, the build goes ahead.
    if (progress) progress(total, total);
    result.build = build_density_map_on_cores(result.load.rows, weight_by_count, table,
                                              result.load.output_dir, map_build_threads());
    return result;
}
