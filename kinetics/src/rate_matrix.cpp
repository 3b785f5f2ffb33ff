/*
 * Computes transition probabilities and stationary occupancies from a rate matrix, and carries
 * gradients with respect to either result back to the rates. Both gradients treat the off-diagonal
 * rates as free, with each diagonal entry compensating to keep its row sum at zero, so their own
 * diagonals stay zero.
 */
#include "kinetics/rate_matrix.h"

#include <algorithm>

#include <Eigen/LU>
#include <unsupported/Eigen/MatrixFunctions>

namespace kinetics {

SmallMatrix transition_matrix(const SmallMatrix& rates, double dt) {
    const SmallMatrix x = rates * dt;
    return x.exp();
}

// The upper-right block of the exponential is the adjoint derivative of expm applied to
// d_transition, which avoids one exponential per rate.
SmallMatrix transition_matrix_rate_gradient(const SmallMatrix& rates, double dt, const SmallMatrix& d_transition) {
    const int n = static_cast<int>(rates.rows());
    // expm is linear in the upper-right block, so G is brought to the size of K dt first: a huge G
    // would otherwise drive the scaling and squaring and cost accuracy.
    const double g_norm = d_transition.cwiseAbs().maxCoeff();
    const double k_norm = std::max(1.0, (rates * dt).cwiseAbs().maxCoeff());
    const double factor = g_norm > 0.0 ? k_norm / g_norm : 1.0;
    SmallMatrix block = SmallMatrix::Zero(2 * n, 2 * n);
    block.topLeftCorner(n, n) = rates.transpose() * dt;
    block.bottomRightCorner(n, n) = rates.transpose() * dt;
    block.topRightCorner(n, n) = d_transition * factor;
    const SmallMatrix e = block.exp();
    const SmallMatrix m = e.topRightCorner(n, n) / factor;
    SmallMatrix r = SmallMatrix::Zero(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j) r(i, j) = dt * (m(i, j) - m(i, i));
    return r;
}

SmallVector stationary_distribution(const SmallMatrix& rates) {
    const int n = static_cast<int>(rates.rows());
    SmallMatrix c = rates;
    // Rows sum to zero, so one balance equation is redundant; the ones replace it with sum(pi) =
    // 1.
    c.col(n - 1).setOnes();
    SmallVector e = SmallVector::Zero(n);
    e(n - 1) = 1.0;
    SmallVector pi = c.transpose().fullPivLu().solve(e);
    pi = pi.cwiseMax(0.0);
    const double total = pi.sum();
    if (total > 0.0) pi /= total;
    else pi.setConstant(1.0 / n);
    return pi;
}

SmallMatrix stationary_rate_gradient(const SmallMatrix& rates, const SmallVector& pi, const SmallVector& d_pi) {
    const int n = static_cast<int>(rates.rows());
    SmallMatrix c = rates;
    c.col(n - 1).setOnes();
    SmallVector v = c.fullPivLu().solve(d_pi);
    // The column of ones does not depend on the rates, so it must contribute nothing.
    v(n - 1) = 0.0;
    SmallMatrix r = SmallMatrix::Zero(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j) r(i, j) = -pi(i) * (v(j) - v(i));
    return r;
}

}  // namespace kinetics
