#pragma once
// One-dimensional minimisation: bracketing by golden-ratio steps with parabolic extrapolation, then
// Brent's method (parabolic interpolation with golden-section fallback).

#include <functional>

namespace minimise {

using LineFunction = std::function<double(double)>;

// The magnitude of a with the sign of b; b = 0 counts as positive, a NaN b as negative.
double sign_of(const double& a, const double& b);
// b if b > a (strictly), otherwise a.
double max_of(const double& a, const double& b);
void swap_pair(double& a, double& b);
// a = b, b = c, c = d.
void shift3(double& a, double& b, double& c, double d);

// Walks downhill from ax, bx until bx lies between ax and cx with fb <= fa and fb <= fc.
// Has no step limit: f must have a minimum along the line.
void bracket_minimum(double& ax, double& bx, double& cx, double& fa, double& fb, double& fc,
                     const LineFunction& f);

// Minimum inside the bracket (ax, bx, cx) to the fractional tolerance tol; returns f(xmin).
// Calls numerical_error("Too many iterations in brent") after max_iterations iterations.
double brent(double ax, double bx, double cx, const LineFunction& f, double tol, double& xmin,
             int max_iterations);

}  // namespace minimise
