// Density map timings: the direct sum (one exponential per row and cell) against the separable
// sum on 20,000 contributing rows, and loading 2,000 ten-state reports followed by a rebuild.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>
#include <string>
#include <vector>

#include "density_core/density_grid.h"
#include "density_core/density_tool_state.h"

namespace {

// Times the density map's grid sums on random rows, and its reading, loading and grid writing on
// generated report files. The random rows come from a fixed seed, so at 20,000 rows the direct and
// the separable sum work on identical input. The report benchmarks share one list of files, put on
// disk by the first call that needs it and picked up again by later runs. Inputs are built ahead
// of each timing loop and stay outside the measured time.
density::TransitionRows random_rows(int n) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::uniform_int_distribution<int> count(1, 5);
    density::TransitionRows rows;
    rows.resize_zeroed(n);
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        rows.row_before[k] = value(random);
        rows.row_after[k] = value(random);
        rows.row_probability[k] = 0.02;
        rows.row_count[k] = count(random);
    }
    return rows;
}

void BM_DensityGridDirect(benchmark::State& state) {
    const auto rows = random_rows(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(density::density_grid_direct(rows, true));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Fixes one pass over the slow sum, so this figure is a single sample; the fast benchmark leaves
// the number of passes to the library.
BENCHMARK(BM_DensityGridDirect)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DensityGridFast(benchmark::State& state) {
    const auto rows = random_rows(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(density::density_grid(rows, true));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// 20,000 matches the direct run, so the two times can be divided; 180,000 is the size of the
// report set below, 2,000 files times 90 off-diagonal pairs.
BENCHMARK(BM_DensityGridFast)->Arg(20000)->Arg(180000)->Unit(benchmark::kMillisecond);

// 2,000 reports of 10 states, every off-diagonal pair with transitions (180,000 contributing rows),
// written once into a temporary folder.
const std::vector<std::string>& ten_state_reports() {
    // The lambda runs once per process, on the first call; later callers get the same list.
    static const std::vector<std::string> paths = [] {
        const auto folder = std::filesystem::temp_directory_path() / "sorvan_density_bench";
        std::filesystem::create_directories(folder);
        std::mt19937 random(11);
        std::normal_distribution<double> jitter(0.0, 0.01);
        std::uniform_real_distribution<double> ln_p(-6.0, -1.0);
        std::vector<std::string> list;
        for (int f = 0; f < 2000; ++f) {
            const auto path = folder / ("trace" + std::to_string(f) + "report.dat");
            list.push_back(path.string());
            // A report already on disk is kept as it is, so a change to the text written below
            // shows up only after the folder has been removed. The path is listed before this
            // check, so the list holds 2,000 names either way.
            if (std::filesystem::exists(path)) continue;
            std::ofstream out(path);
            double frets[10];
            // Levels run from 0.05 to 0.95; the jitter is small against their 0.1 spacing, so
            // files differ while the states stay apart.
            for (int s = 0; s < 10; ++s) frets[s] = 0.05 + 0.1 * s + jitter(random);
            out << "Number of states:  10    Max probability found:  5000\nFRET peaks at:  ";
            for (double v : frets) out << std::setw(10) << v;
            out << "\nFRET sigma:  0.04    Signal sigma:  0.01\nTransition probability matrix:  \n";
            for (int i = 0; i < 10; ++i)
                for (int j = 0; j < 10; ++j) {
                    // A diagonal pair gets -1, 0 and a count of 0. Off the diagonal the
                    // probability is exp of -6 to -1, about 0.0025 to 0.37, and the count is 1 to
                    // 4: i = 3, j = 4, f = 0 gives 1 + 7 % 4 = 4.
                    const bool diagonal = i == j;
                    out << std::setw(15) << frets[i] << std::setw(15) << frets[j] << std::setw(15)
                        << (diagonal ? -1.0 : std::exp(ln_p(random))) << std::setw(15) << (diagonal ? 0.0 : 0.01)
                        << std::setw(15) << (diagonal ? 0 : 1 + (i + j + f) % 4) << '\n';
                }
        }
        return list;
    }();
    return paths;
}

void BM_LoadReportsAndRebuild(benchmark::State& state) {
    const auto& paths = ten_state_reports();
    for (auto _ : state) {
        // A new tool in each pass keeps what the previous pass loaded out of this one; its
        // construction and destruction are part of the time.
        density::DensityToolState tool;
        const density::LoadOutcome outcome = tool.LoadFiles(paths);
        if (!outcome.problems.empty() || !outcome.file_errors.empty()) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(tool.display_image.pixels[0]);
    }
}
BENCHMARK(BM_LoadReportsAndRebuild)->Unit(benchmark::kMillisecond);

void BM_ReadReportsOnly(benchmark::State& state) {
    const auto& paths = ten_state_reports();
    for (auto _ : state) benchmark::DoNotOptimize(density::read_report_files(paths, 10).rows.row_total);
}
BENCHMARK(BM_ReadReportsOnly)->Unit(benchmark::kMillisecond);

void BM_WriteGridFile(benchmark::State& state) {
    // Needed before the write for more than the paths: this call creates the folder that
    // 3dgrid.dat goes into.
    const auto& paths = ten_state_reports();
    const auto load = density::read_report_files(paths, 10);
    const auto grid = density::density_grid(load.rows, true);
    const auto file = (std::filesystem::temp_directory_path() / "sorvan_density_bench" / "3dgrid.dat").string();
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(density::write_3dgrid(file, load.rows, grid, error));
}
BENCHMARK(BM_WriteGridFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
