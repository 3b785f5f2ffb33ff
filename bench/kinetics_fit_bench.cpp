// Speed of the global kinetic fit: a typical dataset, a large one, the likelihood-and-gradient
// pass it repeats (on one and two threads, and under photon counts), the bootstrap with one and two jobs, and the sandwich
// intervals of the large set. Whole commands: bench/kinetics_commands.sh.
//
//   ninja -C build bench/kinetics_fit_bench && build/bench/kinetics_fit_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "kinetics/analysis.h"
#include "kinetics/batch_likelihood.h"
#include "kinetics/likelihood.h"
#include "kinetics/model_fit.h"
#include "simulated_traces.h"

namespace {

using kinetics::AnalysisOptions;

// 3 states in a line (0.2/0.5/0.8, rates 0.8..1.5 s^-1, 0.1 s frames), as sorvan simulate writes it.
const std::vector<kinetics::Trace>& typical_set() {
    static const auto set = kinetics::testing::simulate_set(kinetics::testing::linear_three_state(), 150, 180, 7).traces;
    return set;
}

simulate::KineticModel four_state_line() {
    return {{0.15, 0.4, 0.6, 0.85},
            {{0, 1.0, 0, 0}, {0.8, 0, 1.2, 0}, {0, 1.5, 0, 0.7}, {0, 0, 1.1, 0}},
            0.1};
}

const std::vector<kinetics::Trace>& large_set() {
    static const auto set = kinetics::testing::simulate_set(four_state_line(), 1000, 2000, 8).traces;
    return set;
}

std::vector<kinetics::WeightedTrace> batch_of(const std::vector<kinetics::Trace>& traces) {
    std::vector<kinetics::WeightedTrace> batch;
    for (const auto& t : traces) batch.push_back({t.fret.data(), static_cast<int>(t.fret.size()), 1.0});
    return batch;
}

void fit(benchmark::State& state, const std::vector<kinetics::Trace>& traces, int states, bool molecules = true) {
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.fit.molecule_offsets = molecules;
    options.states = states;
    options.bootstrap = 0;
    for (auto _ : state) {
        const kinetics::Analysis a = kinetics::analyse(traces, options);
        state.counters["evaluations"] = a.fit.evaluations;
        state.counters["converged"] = a.fit.converged;
        benchmark::DoNotOptimize(a.fit.log_likelihood);
    }
}

void BM_FitTypical150x180N3(benchmark::State& state) { fit(state, typical_set(), 3); }
BENCHMARK(BM_FitTypical150x180N3)->Unit(benchmark::kMillisecond);

void BM_FitTypical150x180N3Jobs2(benchmark::State& state) {
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.states = 3;
    options.bootstrap = 0;
    options.jobs = 2;
    for (auto _ : state) benchmark::DoNotOptimize(kinetics::analyse(typical_set(), options).fit.log_likelihood);
}
BENCHMARK(BM_FitTypical150x180N3Jobs2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: each molecule its own offset and width (1, the default) or not (0).
void BM_FitLarge1000x2000N4(benchmark::State& state) { fit(state, large_set(), 4, state.range(0) != 0); }
BENCHMARK(BM_FitLarge1000x2000N4)->ArgName("molecules")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// One likelihood-and-gradient pass over the large set at the true model, against the T N^2
// multiply-adds of one forward recursion; with Arg(1), each molecule its own offset and width.
void BM_LikelihoodGradientPass1000x2000N4(benchmark::State& state) {
    const auto batch = batch_of(large_set());
    const bool molecules = state.range(0) != 0;
    const auto layout = kinetics::make_layout(4, {}, molecules ? static_cast<int>(batch.size()) : 0);
    kinetics::Model model;
    const simulate::KineticModel truth = four_state_line();
    model.levels = truth.fret;
    model.sigma = 0.07;
    model.rates = Eigen::MatrixXd::Zero(4, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (i != j) {
                model.rates(i, j) = std::max(truth.rates[i][j], 1e-3);
                model.rates(i, i) -= model.rates(i, j);
            }
    for (std::size_t m = 0; molecules && m < batch.size(); ++m) {
        model.offsets.push_back(0.03 * std::sin(1.7 * static_cast<double>(m)));
        model.widths.push_back(0.07 * (1.0 + 0.1 * std::cos(2.3 * static_cast<double>(m))));
    }
    const Eigen::VectorXd theta = kinetics::pack(model, layout);
    kinetics::LikelihoodEvaluator evaluator(layout, 0.1, true, 2000);
    Eigen::VectorXd gradient;
    for (auto _ : state) benchmark::DoNotOptimize(evaluator.evaluate(theta, batch, &gradient));
    const double frames = 1000.0 * 2000.0;
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["TN2_madds_per_s"] = benchmark::Counter(frames * 16, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LikelihoodGradientPass1000x2000N4)->ArgName("molecules")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same pass under photon counts: the large set's paths with 5 photons per frame on average.
// Each distinct count's densities are worked out once per pass, so the frames only look them up.
void BM_CountsPass1000x2000N4(benchmark::State& state) {
    simulate::SimulationOptions photons;
    photons.frames = 2000;
    photons.intensity = 5.0;
    photons.noise = 0.0;
    photons.shot_noise = true;
    std::vector<kinetics::PhotonCount> table;
    std::vector<std::vector<int>> index(1000);
    for (int k = 0; k < 1000; ++k) {
        const simulate::SimulatedTrace s = simulate::simulate_trace(four_state_line(), photons, 8, k);
        for (std::size_t f = 0; f < s.donor.size(); ++f) {
            const kinetics::PhotonCount c{static_cast<int>(s.acceptor[f]), static_cast<int>(s.donor[f] + s.acceptor[f])};
            auto at = std::find(table.begin(), table.end(), c);
            index[k].push_back(static_cast<int>(at - table.begin()));
            if (at == table.end()) table.push_back(c);
        }
    }
    const std::vector<double> unused(2000, 0.5);
    std::vector<kinetics::WeightedTrace> batch;
    for (const auto& frames : index) {
        kinetics::WeightedTrace t{unused.data(), static_cast<int>(frames.size()), 1.0};
        t.photon_index = frames.data();
        t.photon_table = &table;
        batch.push_back(t);
    }
    const auto layout = kinetics::make_layout(4, {}, 0, {}, kinetics::Emission::Counts);
    kinetics::Model model;
    const simulate::KineticModel truth = four_state_line();
    model.levels = truth.fret;
    model.rates = Eigen::MatrixXd::Zero(4, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (i != j) {
                model.rates(i, j) = std::max(truth.rates[i][j], 1e-3);
                model.rates(i, i) -= model.rates(i, j);
            }
    const Eigen::VectorXd theta = kinetics::pack(model, layout);
    kinetics::LikelihoodEvaluator evaluator(layout, 0.1, true, 2000);
    Eigen::VectorXd gradient;
    for (auto _ : state) benchmark::DoNotOptimize(evaluator.evaluate(theta, batch, &gradient));
    state.counters["distinct_counts"] = static_cast<double>(table.size());
    state.counters["ns_per_frame"] =
        benchmark::Counter(1000.0 * 2000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CountsPass1000x2000N4)->Unit(benchmark::kMillisecond);

// The same pass on threads over molecules (argument: jobs); real time.
void BM_BatchPass1000x2000N4(benchmark::State& state) {
    const auto batch = batch_of(large_set());
    const auto layout = kinetics::make_layout(4, {});
    kinetics::Model model;
    model.levels = four_state_line().fret;
    model.sigma = 0.07;
    model.rates = Eigen::MatrixXd::Constant(4, 4, 0.5);
    for (int i = 0; i < 4; ++i) model.rates(i, i) = -1.5;
    const Eigen::VectorXd theta = kinetics::pack(model, layout);
    kinetics::BatchLikelihood likelihood(layout, 0.1, true, 2000, static_cast<int>(state.range(0)));
    Eigen::VectorXd gradient;
    for (auto _ : state) benchmark::DoNotOptimize(likelihood.evaluate(theta, batch, &gradient));
}
BENCHMARK(BM_BatchPass1000x2000N4)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fit and sandwich intervals of the large set with two jobs; the intervals' share is the
// difference to BM_FitLarge1000x2000N4 on two jobs.
void BM_SandwichLarge1000x2000N4(benchmark::State& state) {
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.states = 4;
    options.intervals = kinetics::IntervalChoice::Sandwich;
    options.jobs = 2;
    for (auto _ : state) {
        const kinetics::Analysis a = kinetics::analyse(large_set(), options);
        state.counters["computed"] = a.sandwich.computed;
    }
}
BENCHMARK(BM_SandwichLarge1000x2000N4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// 200 resamples of the typical set, refitted from the fitted point; real time, as the user waits.
void BM_BootstrapTypical200(benchmark::State& state) {
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.states = 3;
    options.bootstrap = 200;
    options.jobs = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const kinetics::Analysis a = kinetics::analyse(typical_set(), options);
        state.counters["completed"] = a.bootstrap.completed;
    }
}
BENCHMARK(BM_BootstrapTypical200)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
