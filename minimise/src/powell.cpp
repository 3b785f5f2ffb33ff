/*
 * Minimises an objective of several variables by line minimisations along directions stored as the
 * columns of xi. powell passes a copy of one column at a time to line_minimize, which brackets a
 * minimum, refines it with brent and moves p; both searches evaluate through line_value, which
 * reads the shared LineState. After a pass, one direction may be replaced by the pass's net
 * displacement.
 */
#include "minimise/powell.h"

#include <cmath>

#include "minimise/line_search.h"
#include "minimise/numerical_error.h"

namespace minimise {

double line_value(LineState& state, double x) {
    RealVector& xt = state.scratch;
    for (int j = 0; j < state.line_size; ++j)
        xt[j] = state.line_origin[j] + x * state.line_direction[j];
    return (*state.line_objective)(xt);
}

void line_minimize(RealVector& p, RealVector& xi, double& fret, const Objective& objective,
                   const LineSearchConstants& constants, LineState& state) {
    const int n = p.size();
    if (state.line_size != n || state.line_origin.size() != n) {
        state.line_origin = RealVector(n);
        state.line_direction = RealVector(n);
        state.scratch = RealVector(n);
    }
    state.line_size = n;
    // Only the address is kept, so the state must not be evaluated once objective is gone.
    state.line_objective = &objective;
    for (int j = 0; j < n; ++j) {
        state.line_origin[j] = p[j];
        state.line_direction[j] = xi[j];
    }
    const LineFunction along_line = [&state](double x) { return line_value(state, x); };
    double ax = 0.0;
    double xx = 1.0;
    double bx = 0.0;
    double fa = 0.0;
    double fx = 0.0;
    double fb = 0.0;
    // The middle point of the bracket is xx, with ax and bx as its ends; brent takes them in the
    // same order.
    bracket_minimum(ax, xx, bx, fa, fx, fb, along_line);
    double xmin = 0.0;
    fret = brent(ax, xx, bx, along_line, constants.line_tolerance, xmin, constants.brent_max_iterations);
    for (int j = 0; j < n; ++j) {
        xi[j] *= xmin;
        p[j] += xi[j];
    }
}

void powell(RealVector& p, RealMatrix& xi, double tolerance, int& iter, double& fret,
            const Objective& objective, const LineSearchConstants& constants) {
    const int n = p.size();
    RealVector pt(n);   // point at the start of the pass
    RealVector ptt(n);  // extrapolated point
    RealVector xit(n);  // current direction
    LineState line_state;
    fret = objective(p);
    for (int j = 0; j < n; ++j) pt[j] = p[j];
    for (iter = 0;; ++iter) {
        const double f_pass = fret;
        int best_dir = 0;        // one more than the column of the largest single decrease
        double best_drop = 0.0;  // that decrease
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) xit[j] = xi[j][i];
            const double f_prev = fret;
            line_minimize(p, xit, fret, objective, constants, line_state);
            if (f_prev - fret > best_drop) {
                best_drop = f_prev - fret;
                best_dir = i + 1;
            }
        }
        // With tolerance 0.01, a pass from 100 to 99.6 stops, as 0.8 <= 1.996. Zero parameters
        // also end here in pass 0, since 0 is below the floor.
        if (2.0 * (f_pass - fret) <= tolerance * (std::fabs(f_pass) + std::fabs(fret)) + kPowellStopFloor)
            return;
        if (iter == kPowellMaxPasses) numerical_error("powell exceeding maximum iterations.");
        for (int j = 0; j < n; ++j) {
            ptt[j] = 2.0 * p[j] - pt[j];
            xit[j] = p[j] - pt[j];
            pt[j] = p[j];
        }
        const double f_ext = objective(ptt);
        if (f_ext < f_pass) {
            const double drop = f_pass - fret - best_drop;
            const double span = f_pass - f_ext;
            // With f_pass 10, fret 6, f_ext 5 and best_drop 3, drop is 1 and span is 5, so t = 6 -
            // 75 = -69 and the displacement becomes a direction.
            const double t = 2.0 * (f_pass - 2.0 * fret + f_ext) * drop * drop - best_drop * span * span;
            if (t < 0.0) {
                line_minimize(p, xit, fret, objective, constants, line_state);
                for (int j = 0; j < n; ++j) {
                    // The last column fills the slot of the direction with the largest drop, which
                    // frees the last place for the new one; if best_dir is n this copy changes
                    // nothing.
                    xi[j][best_dir - 1] = xi[j][n - 1];
                    xi[j][n - 1] = xit[j];
                }
            }
        }
    }
}

}  // namespace minimise
