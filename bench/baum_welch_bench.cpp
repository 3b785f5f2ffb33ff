// Baum-Welch timings on a 3-state, 3,000-frame trace: the fit alone (forward-backward iterations
// until the gain per frame falls below 1e-6), and the whole per-trace job of `sorvan fit --method
// baum-welch` (read the file, fit, best path, write the three files).
//
//   baum_welch_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "engine/baum_welch.h"
#include "engine/fit_driver.h"

namespace {

constexpr int kFrames = 3000;

// FRET 0.2, 0.5, 0.8, noise 0.07, and per frame the jumps of the rates the batch benchmark
// simulates (bench/baum_welch_batch.sh: 0.8, 0.1 / 0.1, 0.6 / 0.4, 0.1 s^-1 at 0.1 s frames).
std::vector<double> three_state_trace() {
    const double means[3] = {0.2, 0.5, 0.8};
    const double jump[3][3] = {{0.0, 0.08, 0.01}, {0.01, 0.0, 0.06}, {0.04, 0.01, 0.0}};
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.07);
    std::vector<double> x;
    int state = 0;
    for (int t = 0; t < kFrames; ++t) {
        x.push_back(means[state] + noise(random));
        double r = u(random);
        for (int j = 0; j < 3; ++j) {
            if (r < jump[state][j]) {
                state = j;
                break;
            }
            r -= jump[state][j];
        }
    }
    return x;
}

void BM_BaumWelchFit(benchmark::State& state) {
    const std::vector<double> x = three_state_trace();
    const std::vector<double> start{0.25, 0.5, 0.75};
    int iterations = 0;
    for (auto _ : state) {
        const engine::BaumWelchFit fit = engine::baum_welch(x, start, 0.1, 0.005);
        iterations = fit.iterations;
        benchmark::DoNotOptimize(fit.log_likelihood);
    }
    state.counters["iterations"] = iterations;
}
BENCHMARK(BM_BaumWelchFit)->Unit(benchmark::kMillisecond);

void BM_BaumWelchTraceFile(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "sorvan_bw_bench";
    std::filesystem::create_directories(dir);
    const auto file = dir / "trace.dat";
    {
        std::ofstream out(file);
        const std::vector<double> x = three_state_trace();
        for (int t = 0; t < kFrames; ++t) out << t << ' ' << 1000.0 * (1.0 - x[t]) << ' ' << 1000.0 * x[t] << '\n';
    }
    engine::FitSettings settings;
    settings.num_states = 3;
    settings.method = engine::FitMethod::BaumWelch;
    for (auto _ : state) {
        const engine::FitResult r = engine::analyze_trace(file.string(), settings);
        if (!r.ok()) state.SkipWithError("the fit failed");
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BaumWelchTraceFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
