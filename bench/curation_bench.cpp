// Speed of trace curation: 1,000 recorded traces of 2,000 frames (two states, acceptor bleaching
// after ~50 s and donor bleaching after ~90 s at 0.1 s frames, blinks, FRET offsets), one core.
// Target: the whole set in under 1 s.
//
//   ninja -C build curation_bench && build/bench/curation_bench
#include <benchmark/benchmark.h>

#include <vector>

#include "curation/curation.h"
#include "simulate/trace_simulator.h"

namespace {

const std::vector<curation::Channels>& recorded_set() {
    static const std::vector<curation::Channels> set = [] {
        const simulate::KineticModel model{{0.3, 0.7}, {{0.0, 1.0}, {2.0, 0.0}}, 0.1};
        simulate::SimulationOptions options;
        options.frames = 2000;
        options.acceptor_bleach_lifetime = 50.0;
        options.donor_bleach_lifetime = 90.0;
        options.blink_rate = 0.1;
        options.blink_return_rate = 4.0;
        options.fret_offset_sd = 0.03;
        std::vector<curation::Channels> traces;
        for (int t = 0; t < 1000; ++t) {
            simulate::SimulatedTrace trace = simulate::simulate_trace(model, options, 3, t);
            traces.push_back({std::move(trace.donor), std::move(trace.acceptor), {}});
        }
        return traces;
    }();
    return set;
}

void BM_Curate1000x2000(benchmark::State& state) {
    const auto& traces = recorded_set();
    for (auto _ : state) {
        int kept = 0;
        for (const auto& trace : traces) kept += curation::curate(trace).kept();
        state.counters["kept"] = kept;
    }
    state.counters["us_per_trace"] = benchmark::Counter(
        static_cast<double>(traces.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Curate1000x2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
