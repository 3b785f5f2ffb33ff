/*
 * Runs a scaled forward pass and a matching backward pass over row-major step weights, then
 * multiplies their results into posteriors. forward fills alpha and scale, backward reads that
 * scale, and the two posterior functions read the finished arrays, so they must be called in that
 * order. When forward returns -inf it has not filled scale to the end, so the other passes must
 * not follow it.
 */
#include "minimise/forward_backward.h"

#include <cmath>
#include <limits>

namespace minimise {

double forward(int n, int steps, const double* initial, const double* weights, double* alpha, double* scale) {
    double total = 0.0;
    for (int i = 0; i < n; ++i) total += initial[i];
    // Written as a negation so that a NaN total is turned away too, which total <= 0.0 would let
    // through.
    if (!(total > 0.0)) return -std::numeric_limits<double>::infinity();
    scale[0] = total;
    for (int i = 0; i < n; ++i) alpha[i] = initial[i] / total;
    double log_likelihood = std::log(total);
    // The scales are multiplied up and their log taken only when the product nears the ends of
    // the double range: one log per few hundred steps instead of one per step.
    double product = 1.0;

    for (int t = 0; t < steps; ++t) {
        const double* from = alpha + t * n;  // P(s_t | observations so far)
        double* to = alpha + (t + 1) * n;
        const double* w = weights + static_cast<long>(t) * n * n;
        for (int j = 0; j < n; ++j) to[j] = 0.0;
        for (int i = 0; i < n; ++i) {
            const double a = from[i];
            const double* row = w + i * n;
            for (int j = 0; j < n; ++j) to[j] += a * row[j];
        }
        double c = 0.0;
        for (int j = 0; j < n; ++j) c += to[j];
        if (!(c > 0.0) || !std::isfinite(c)) return -std::numeric_limits<double>::infinity();
        const double inv = 1.0 / c;
        for (int j = 0; j < n; ++j) to[j] *= inv;
        scale[t + 1] = c;
        // A product within 1e-150..1e150 times a c in the same range stays within 1e-300..1e300,
        // so it cannot leave the double range before the check below.
        if (c < 1e-150 || c > 1e150) {
            log_likelihood += std::log(c);  // extreme steps alone, so the product cannot leave the range
            continue;
        }
        product *= c;
        if (product < 1e-150 || product > 1e150) {
            log_likelihood += std::log(product);
            product = 1.0;
        }
    }
    return log_likelihood + std::log(product);
}

void backward(int n, int steps, const double* weights, const double* scale, double* beta) {
    for (int i = 0; i < n; ++i) beta[steps * n + i] = 1.0;
    for (int t = steps - 1; t >= 0; --t) {
        const double* next = beta + (t + 1) * n;
        double* here = beta + t * n;
        const double* w = weights + static_cast<long>(t) * n * n;
        // Dividing by the factor forward took out of the same step makes alpha * beta sum to 1
        // over the states at t.
        const double inv = 1.0 / scale[t + 1];
        for (int i = 0; i < n; ++i) {
            const double* row = w + i * n;
            double s = 0.0;
            for (int j = 0; j < n; ++j) s += row[j] * next[j];
            here[i] = s * inv;
        }
    }
}

void state_posteriors(int n, int steps, const double* alpha, const double* beta, double* gamma) {
    const long size = static_cast<long>(steps + 1) * n;
    for (long k = 0; k < size; ++k) gamma[k] = alpha[k] * beta[k];
}

void pair_posterior_sums(int n, int steps, const double* weights, const double* alpha, const double* beta,
                         const double* scale, double* sums) {
    for (int k = 0; k < n * n; ++k) sums[k] = 0.0;
    for (int t = 0; t < steps; ++t) {
        const double* a = alpha + t * n;
        const double* b = beta + (t + 1) * n;
        const double* w = weights + static_cast<long>(t) * n * n;
        const double inv = 1.0 / scale[t + 1];
        for (int i = 0; i < n; ++i) {
            // The terms of one step sum to 1 over i and j, so 50 steps give a matrix total of 50,
            // up to rounding.
            const double ai = a[i] * inv;
            for (int j = 0; j < n; ++j) sums[i * n + j] += ai * w[i * n + j] * b[j];
        }
    }
}

}  // namespace minimise
