// Speed of the scheme search: every scheme of 4 states on 2 FRET levels fitted to 150 traces of
// 300 frames (0.2 s frames, a cyclic scheme of eight rates from 0.01 to 0.85 s^-1 behind the
// levels 0.3 and 0.75), with 2 jobs and no bootstrap. One timed run; prints the wall time, the
// CPU time of all threads (on a busy machine the wall time mostly measures the others' work) and
// the number of schemes fitted and pruned. The target is under 30 s of wall time.
//
//   ninja -C build scheme_search_bench && build/bench/scheme_search_bench
#include <chrono>
#include <cstdio>
#include <ctime>

#include "kinetics/analysis.h"
#include "simulated_traces.h"

int main() {
    const simulate::KineticModel cycle{{0.3, 0.3, 0.75, 0.75},
                                       {{0, 0.2, 0.85, 0}, {0.1, 0, 0, 0.15}, {0.5, 0, 0, 0.3}, {0, 0.12, 0.01, 0}},
                                       0.2};
    const auto traces = kinetics::testing::simulate_set(cycle, 150, 300, 1).traces;
    kinetics::AnalysisOptions options;
    options.fit.dt = 0.2;
    options.states = 4;
    options.levels = 2;
    options.bootstrap = 0;
    options.jobs = 2;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();  // the process's CPU time, every thread
    const kinetics::Analysis a = kinetics::analyse(traces, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    std::printf("scheme search, 4 states on 2 levels, 150 x 300 frames, 2 jobs: %.1f s wall (target 30 s), "
                "%.1f s CPU\n",
                seconds, cpu);
    std::printf("schemes fitted %d, edge sets pruned %d, relabellings left out %d\n", a.schemes.fitted,
                a.schemes.pruned, a.schemes.relabellings);
    const kinetics::SchemeRow& top = a.schemes.ranked.front();
    std::printf("top scheme: log L %.3f, %d parameters, %s\n", top.log_likelihood, top.num_parameters,
                top.converged ? "converged" : "NOT converged");
    return seconds < 30.0 ? 0 : 1;
}
