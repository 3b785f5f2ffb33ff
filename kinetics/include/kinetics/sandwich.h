#pragma once
// Intervals from the molecule-clustered sandwich covariance (SandwichResult in analysis.h).
//
// The curvature H of log L comes from central differences of the analytic gradient (two gradient
// passes per free parameter), the scores from one pass that keeps each molecule's gradient apart.

#include <vector>

#include "kinetics/analysis.h"
#include "kinetics/likelihood.h"

namespace kinetics {

// Intervals of `fit` (the maximum-likelihood fit of these traces with these options; traces of
// weight 1, one per molecule). Needs at least 2 molecules; a fit with one state has no rates.
// Reports ("intervals", done, total) through hooks.progress, one step per parameter; throws
// Cancelled when hooks.cancel is set.
SandwichResult sandwich_intervals(const std::vector<WeightedTrace>& traces, const FitResult& fit,
                                  const FitOptions& options, const AnalysisHooks& hooks = {});

// The 97.5 % quantile of Student's t with dof >= 1 degrees of freedom: exact for 1 and 2, the
// Cornish-Fisher expansion to 1/dof^4 above (off by at most 0.004, at 3).
double student_t_975(int dof);

}  // namespace kinetics
