#include "kinetics/bootstrap.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "kinetics/model_fit.h"
#include "worker_pool.h"

namespace kinetics {
namespace {

// SplitMix64 (Steele, Lea and Flood 2014): small, fast, and fully specified, so a seed gives the
// same resamples on every platform.
std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Linear interpolation between order statistics at probability q (q in [0, 1]).
double percentile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double pos = q * (values.size() - 1);
    const std::size_t lo = static_cast<std::size_t>(pos);
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (pos - lo) * (values[hi] - values[lo]);
}

Interval interval_of(const std::vector<double>& values) {
    if (values.empty()) return {};
    return {percentile(values, 0.025), percentile(values, 0.975)};
}

}  // namespace

std::vector<int> resample_counts(int traces, std::uint64_t seed, int resample) {
    std::uint64_t mixer = seed;
    std::uint64_t state = splitmix64(mixer);
    std::uint64_t index_mixer = static_cast<std::uint64_t>(resample) + 1;
    state ^= splitmix64(index_mixer);
    std::vector<int> counts(traces, 0);
    for (int k = 0; k < traces; ++k) {
        // Lemire's multiply-shift maps 64 random bits to 0..traces-1 (bias below 2^-32 here).
        const unsigned __int128 wide = static_cast<unsigned __int128>(splitmix64(state)) * static_cast<unsigned>(traces);
        ++counts[static_cast<int>(wide >> 64)];
    }
    return counts;
}

BootstrapResult bootstrap_intervals(const std::vector<WeightedTrace>& traces, const Model& fitted,
                                    const FitOptions& options, int resamples, std::uint64_t seed, int jobs,
                                    const AnalysisHooks& hooks) {
    const int n = fitted.num_states();
    BootstrapResult result;
    result.requested = resamples;
    result.rate_low = Eigen::MatrixXd::Constant(n, n, std::numeric_limits<double>::quiet_NaN());
    result.rate_high = result.rate_low;
    result.levels.assign(n, Interval{});
    if (resamples <= 0) return result;

    std::vector<std::optional<Model>> refits(resamples);  // slot r: the refit of resample r
    std::atomic<int> done{0};
    // Resamples run side by side; the jobs left over (fewer resamples than jobs) go to each fit's
    // likelihood pass, so the threads never outnumber the jobs.
    const int threads = std::max(1, std::min(jobs, resamples));
    FitOptions fit_options = options;
    fit_options.jobs = std::max(1, jobs / threads);

    run_side_by_side(resamples, threads, [&](int r) {
        const std::vector<int> counts = resample_counts(static_cast<int>(traces.size()), seed, r);
        std::vector<WeightedTrace> sample;
        Model start = fitted;  // with the drawn molecules' own offsets and widths
        start.offsets.clear();
        start.widths.clear();
        for (std::size_t k = 0; k < traces.size(); ++k)
            if (counts[k] > 0) {
                WeightedTrace drawn = traces[k];
                drawn.weight = static_cast<double>(counts[k]);
                sample.push_back(drawn);
                if (fitted.per_molecule()) {
                    start.offsets.push_back(fitted.offsets[k]);
                    start.widths.push_back(fitted.widths[k]);
                }
            }
        const FitResult fit = fit_model(sample, n, fit_options, {start}, hooks.cancel);
        if (fit.converged) refits[r] = fit.model;
        const int finished = ++done;
        if (hooks.progress) hooks.progress("bootstrap", finished, resamples);
    });

    std::vector<double> values;
    auto collect = [&](auto get) {
        values.clear();
        for (const auto& m : refits)
            if (m) values.push_back(get(*m));
        return interval_of(values);
    };
    for (const auto& m : refits) result.completed += m ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            const Interval range = collect([&](const Model& m) { return m.rates(i, j); });
            result.rate_low(i, j) = range.low;
            result.rate_high(i, j) = range.high;
        }
        result.levels[i] = collect([&](const Model& m) { return m.levels[i]; });
    }
    result.sigma = collect([](const Model& m) { return m.sigma; });
    return result;
}

}  // namespace kinetics
