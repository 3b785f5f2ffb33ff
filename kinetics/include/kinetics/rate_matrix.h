#pragma once
// The rate matrix K of the kinetic model: its frame transition matrix A = expm(K dt), its
// stationary distribution, and how a function of either changes with the rates k_ij (i != j).
//
// Matrices here never outgrow 2 * kMaxStates on a side, so they live on the stack: a fit
// evaluates these once per likelihood evaluation without touching the heap.

#include <Eigen/Core>

#include "kinetics/frame_density.h"

namespace kinetics {

using SmallMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 2 * kMaxStates, 2 * kMaxStates>;
using SmallVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 2 * kMaxStates, 1>;

// A = expm(K dt).
SmallMatrix transition_matrix(const SmallMatrix& rates, double dt);

// Given G = dF/dA for some scalar F(A), returns R with R(i, j) = dF/dk_ij for i != j (diagonal 0).
// Since k_ij enters K at (i, j) and, negated, at (i, i): dF/dk_ij = dt (M_ij - M_ii), where
// M = L(K^T dt, G) is the Frechet derivative of expm taken adjointly (<G, L(X, E)> = <L(X^T, G), E>),
// read off the block identity expm([[X, G], [0, X]]) = [[e^X, L(X, G)], [0, e^X]].
SmallMatrix transition_matrix_rate_gradient(const SmallMatrix& rates, double dt, const SmallMatrix& d_transition);

// pi with pi K = 0, sum pi = 1: solves pi^T C = e_last^T, C = K with its last column set to ones.
// Needs a K whose states all communicate; tiny negative round-off is clipped to 0.
SmallVector stationary_distribution(const SmallMatrix& rates);

// Given g = dF/dpi, returns R(i, j) = dF/dk_ij for i != j through pi: differentiating pi^T C = e^T
// gives dF/dk_ij = -pi_i (v'_j - v'_i) with C v = g and v' = v with its last entry set to 0.
SmallMatrix stationary_rate_gradient(const SmallMatrix& rates, const SmallVector& pi, const SmallVector& d_pi);

}  // namespace kinetics
