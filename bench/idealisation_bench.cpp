// Idealisation timings: the fast Viterbi (back-pointers, precomputed log-densities and
// log-transitions) against the literal computation (one exp and one log per candidate, survivor
// paths copied from copy_start) on the same traces, at N = 4. Prints the literal/fast ratio at
// T = 5000 after the table; the complexity rows show how each grows with T.
//
//   idealisation_bench                      # everything
//   idealisation_bench --benchmark_filter=Merging
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/viterbi.h"
#include "literal_viterbi.h"

namespace {

constexpr int kStates = 4;

struct Case {
    std::vector<engine::TracePoint> points;
    engine::TransitionMatrix a{};
    double means[kStates] = {0.2, 0.4, 0.6, 0.8};
    double sigma = 0.07;
};

// A trace drawn from the model itself: survivors merge every few points, as in real fits.
Case merging_case(int T) {
    Case c;
    for (int i = 0; i < kStates; ++i)
        for (int j = 0; j < kStates; ++j) c.a[i][j] = i == j ? 1.0 - 3 * 0.005 : 0.005;
    std::mt19937 random(42);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, c.sigma);
    int state = 0;
    for (int t = 0; t < T; ++t) {
        if (u(random) < 0.015) state = (state + 1 + static_cast<int>(u(random) * 3)) % kStates;
        c.points.push_back({0.0, 0.0, c.means[state] + noise(random)});
    }
    return c;
}

// Very sticky states and points half way between the middle two means: every state keeps its own
// survivor to the end, so the literal routine copies ever longer paths (T^2).
Case non_merging_case(int T) {
    Case c = merging_case(0);
    for (int i = 0; i < kStates; ++i)
        for (int j = 0; j < kStates; ++j) c.a[i][j] = i == j ? 1.0 - 3 * 1e-12 : 1e-12;
    for (int t = 0; t < T; ++t) c.points.push_back({0.0, 0.0, 0.5 + 0.001 * std::sin(t)});
    return c;
}

void fast(benchmark::State& state, Case (*make)(int)) {
    const Case c = make(static_cast<int>(state.range(0)));
    std::vector<int> path(c.points.size());
    engine::ViterbiWorkspace work(static_cast<int>(c.points.size()), kStates);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::viterbi(path, c.points, c.a, c.means, c.sigma, kStates, work));
    state.SetComplexityN(state.range(0));
}

void literal(benchmark::State& state, Case (*make)(int)) {
    const Case c = make(static_cast<int>(state.range(0)));
    std::vector<int> path(c.points.size()), check(c.points.size());
    engine::literal::LiteralWorkspace work;
    engine::ViterbiWorkspace fast_work;
    // Both routines must agree, or the comparison means nothing.
    const double expected = engine::viterbi(check, c.points, c.a, c.means, c.sigma, kStates, fast_work);
    double got = 0.0;
    for (auto _ : state) {
        got = engine::literal::viterbi(path, c.points, c.a, c.means, c.sigma, kStates,
                                       engine::literal::Copying::FromCopyStart, work);
        benchmark::DoNotOptimize(got);
    }
    if (std::fabs(got - expected) > 1e-9 * std::fabs(expected) || path != check)
        state.SkipWithError("literal and fast idealisations disagree");
    state.SetComplexityN(state.range(0));
}

void BM_FastMerging(benchmark::State& s) { fast(s, merging_case); }
void BM_LiteralMerging(benchmark::State& s) { literal(s, merging_case); }
void BM_FastNonMerging(benchmark::State& s) { fast(s, non_merging_case); }
void BM_LiteralNonMerging(benchmark::State& s) { literal(s, non_merging_case); }

BENCHMARK(BM_FastMerging)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(49999)
    ->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
BENCHMARK(BM_LiteralMerging)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)
    ->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_FastNonMerging)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)
    ->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
BENCHMARK(BM_LiteralNonMerging)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)
    ->Unit(benchmark::kMicrosecond)->Complexity();

// Keeps the CPU time per iteration of every run so main can print the ratios (CPU time, because
// wall time on a shared machine counts the other processes too).
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* kind : {"Merging", "NonMerging"}) {
        for (int T : {5000, 20000}) {
            const std::string suffix = std::string(kind) + "/" + std::to_string(T);
            const auto f = reporter.seconds.find("BM_Fast" + suffix);
            const auto l = reporter.seconds.find("BM_Literal" + suffix);
            if (f == reporter.seconds.end() || l == reporter.seconds.end()) continue;
            std::printf("literal / fast, %s trace, T = %d, N = %d: %.1fx (%.1f us against %.1f us CPU)\n", kind, T,
                        kStates, l->second / f->second, l->second * 1e6, f->second * 1e6);
        }
    }
    benchmark::Shutdown();
    return 0;
}
