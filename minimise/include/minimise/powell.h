#pragma once
// Powell's direction-set minimisation without derivatives.
//
// The line state that a classic implementation keeps in process-wide variables lives in a
// LineState owned by each line minimisation, so any number of fits may run at once on different
// threads.

#include <functional>

#include "minimise/real_containers.h"

namespace minimise {

using Objective = std::function<double(const RealVector&)>;

// The two constants that differ between the programs that link this library.
struct LineSearchConstants {
    double line_tolerance;      // fractional abscissa tolerance handed to brent by line_minimize
    int brent_max_iterations;   // iterations of brent before it gives up
};

// The trace fit of the analysis program.
inline constexpr LineSearchConstants kAnalysisConstants{0.1, 300};
// The rate fit of the density map tool.
inline constexpr LineSearchConstants kDensityToolConstants{1.0e-8, 100};

inline constexpr int kPowellMaxPasses = 200;        // passes before "powell exceeding maximum iterations."
inline constexpr double kPowellStopFloor = 1.0e-25; // keeps the stopping test meaningful near 0

// What one line minimisation works on: the objective, the line's origin and direction, and a
// scratch point reused by every line_value call so evaluations do not allocate.
struct LineState {
    const Objective* line_objective = nullptr;
    RealVector line_origin;
    RealVector line_direction;
    int line_size = 0;
    RealVector scratch;
};

// The objective at line_origin + x * line_direction.
double line_value(LineState& state, double x);

// Moves p to the minimum along xi; xi becomes the displacement actually taken; fret the value there.
// state is reused between calls to avoid allocation; it is fully rewritten by each call.
void line_minimize(RealVector& p, RealVector& xi, double& fret, const Objective& objective,
                   const LineSearchConstants& constants, LineState& state);

// Minimises objective from p along the columns of xi (both changed in place). On return p is the
// minimum, fret the value there and iter the index (from 0) of the pass whose stopping test held.
// Throws NumericalError (after the stderr report) when a pass or Brent limit is exceeded.
void powell(RealVector& p, RealMatrix& xi, double tolerance, int& iter, double& fret,
            const Objective& objective, const LineSearchConstants& constants);

}  // namespace minimise
