#pragma once
// Maximum-likelihood fit of N states to a batch of traces: L-BFGS (LBFGS++) on
// (ln k_ij, mu, ln sigma) from several starting points, keeping the best.

#include <atomic>
#include <vector>

#include "kinetics/analysis.h"
#include "kinetics/likelihood.h"

namespace kinetics {

// Starting points for N states, in the order they are tried:
//  1. levels from k-means of the pooled values (started at quantiles), sigma from the residuals,
//     rates from the transitions and dwells of the frames idealised to the nearest level;
//  2. levels at the quantiles (k + 1/2) / N of the pooled values, equal rates of one jump per
//     20 frames, sigma from the spread;
//  3. levels evenly spaced between the 5 % and 95 % quantiles, faster equal rates, narrower sigma.
// Forbidden rates are 0. For N = 1 there is one start: the mean and standard deviation.
// With a level map (options.level_of) the same starts are made for the levels and spread over
// the states that share them, each state of a level at its own speed.
std::vector<Model> starting_models(const std::vector<WeightedTrace>& traces, int states, const FitOptions& options);

// Fits from each start, keeps the highest likelihood; the result has its levels in increasing
// order (rates permuted with them; with a level map the states keep its numbering) and
// expected_transitions filled. Throws Cancelled when *cancel becomes true. With
// FitOptions::molecule_offsets each trace also gets its offset and width (Model::offsets, widths,
// in the order of traces; a start's are used when it has one per trace, else estimated from its
// levels).
FitResult fit_model(const std::vector<WeightedTrace>& traces, int states, const FitOptions& options,
                    const std::vector<Model>& starts, const std::atomic<bool>* cancel = nullptr);

// Puts the states in increasing order of level.
Model ordered_by_level(const Model& model);

// Free rates + distinct levels + sigma, + 2 (molecules - 1) for per-molecule offsets and widths
// (each set has its mean fixed). The per-molecule count is the same for every N. The counts
// emission has no sigma and no per-molecule terms.
int parameter_count(int states, const std::vector<std::pair<int, int>>& forbidden, int molecules = 0,
                    const std::vector<int>& level_of = {}, Emission emission = Emission::Gaussian);

}  // namespace kinetics
