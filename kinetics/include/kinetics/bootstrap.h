#pragma once
// Percentile intervals from a bootstrap over molecules: each resample draws whole traces with
// replacement, the model is refitted from the fitted point, and the 2.5 % and 97.5 % quantiles
// of every rate, level and sigma over the resamples are the 95 % interval.
//
// Resample r draws from its own random stream, derived from (seed, r) alone, and its result goes
// to slot r; the intervals are computed after all resamples, so they are the same for any number
// of worker threads.

#include <cstdint>
#include <vector>

#include "kinetics/analysis.h"
#include "kinetics/likelihood.h"

namespace kinetics {

// How often each of `traces` traces is drawn in resample r of this seed (counts sum to traces).
std::vector<int> resample_counts(int traces, std::uint64_t seed, int resample);

// The 95 % percentile intervals (linear interpolation between order statistics) of refits of
// `fitted` on `resamples` resamples of `traces`, over `jobs` threads. Resamples whose refit does
// not converge are left out (completed says how many were used). Throws Cancelled when
// hooks.cancel is set; reports ("bootstrap", done, resamples) through hooks.progress.
BootstrapResult bootstrap_intervals(const std::vector<WeightedTrace>& traces, const Model& fitted,
                                    const FitOptions& options, int resamples, std::uint64_t seed, int jobs,
                                    const AnalysisHooks& hooks);

}  // namespace kinetics
