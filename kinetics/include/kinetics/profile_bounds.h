#pragma once
// Intervals of the rates a fit puts at about zero, from the profile likelihood.
//
// A rate whose jump the fitted model expects less than once over all traces sits at the floor of
// the fit. Resampling cannot widen its interval: most resamples put it at the floor too, so the
// bootstrap and the sandwich give a narrow interval around almost nothing, though the data may
// allow a rate many times larger (a hidden pair reached by another route explains the same
// traces). For such a rate the 95 % interval is [0, k_high], with k_high the rate at which log L,
// every other parameter refitted with that rate held, falls 1.92 below the fit's (the likelihood
// ratio test at 95 %, chi-squared with one degree of freedom).

#include <atomic>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "kinetics/analysis.h"
#include "kinetics/likelihood.h"

namespace kinetics {

inline constexpr double kProfiledBelow = 1.0;  // expected transitions under which a rate is profiled
inline constexpr double kProfileDrop = 1.92;   // half the 95 % point of chi-squared with 1 dof

// What such an interval is, in words (reports and the window).
inline constexpr const char* kProfileWords =
    "a rate the fit expects under one jump of has the interval 0 .. the rate at which log L, the other parameters"
    " refitted, falls by 1.92 (profile likelihood): resampling cannot widen an interval around almost nothing";

// Is rate i -> j of this fit one whose interval comes from the profile likelihood?
bool profiled_rate(const FitResult& fit, const FitOptions& options, int i, int j);

// The upper end k_high of rate i -> j's profile interval (the fastest rate the fit allows when log
// L never falls that far). Each step refits the model with the rate held, started from the last.
double profile_upper_bound(const std::vector<WeightedTrace>& traces, const FitResult& fit, const FitOptions& options,
                           int i, int j, const std::atomic<bool>* cancel = nullptr);

// Puts [0, k_high] into low and high (N x N, as the bootstrap and the sandwich give them) for every
// profiled rate of the fit.
void bound_rare_rates(const std::vector<WeightedTrace>& traces, const FitResult& fit, const FitOptions& options,
                      Eigen::MatrixXd& low, Eigen::MatrixXd& high, const std::atomic<bool>* cancel = nullptr);

}  // namespace kinetics
