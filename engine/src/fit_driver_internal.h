#pragma once
// The driver with its minimiser as a parameter, so that tests can make a fit fail or end on a
// trial point other than the returned one. analyze_trace passes powell with the fit's constants.

#include <functional>
#include <string>

#include "engine/fit_driver.h"
#include "minimise/powell.h"

namespace engine::internal {

// Same contract as minimise::powell with the tolerance and constants already chosen.
using Minimiser = std::function<void(minimise::RealVector& p, minimise::RealMatrix& xi, int& iter, double& fret,
                                     const minimise::Objective& objective)>;

FitResult analyze_trace_with(const std::string& file, const FitSettings& settings, TraceView* view,
                             const Minimiser& minimiser);

// The fit of points already read; both entries end here.
FitResult fit_points_with(const std::string& name, std::vector<TracePoint> points, bool truncated,
                          const ResultFileNames& outputs, const FitSettings& settings, TraceView* view,
                          const Minimiser& minimiser);

}  // namespace engine::internal
