#pragma once
// Frame densities computed the slow, obvious way, as the answer the library's closed forms must give.
#include <cmath>

namespace kinetics::reference {

inline double gaussian(double x, double mu, double sigma) {
    const double z = (x - mu) / sigma;
    return std::exp(-0.5 * z * z) / (sigma * std::sqrt(2.0 * M_PI));
}

// The frame shows mu_i + u (mu_j - mu_i) plus noise, u uniform: average the Gaussian over u
// (composite Simpson's rule on 2000 intervals).
inline double averaged_gaussian(double x, double mu_i, double mu_j, double sigma) {
    const int intervals = 2000;
    double sum = 0.0;
    for (int k = 0; k <= intervals; ++k) {
        const double u = static_cast<double>(k) / intervals;
        const double w = (k == 0 || k == intervals) ? 1.0 : (k % 2 ? 4.0 : 2.0);
        sum += w * gaussian(x, mu_i + u * (mu_j - mu_i), sigma);
    }
    return sum / (3.0 * intervals);
}

// Binomial(a; n, e) as the product it is.
inline double binomial(int a, int n, double e) {
    double p = 1.0;
    for (int k = 1; k <= a; ++k) p *= static_cast<double>(n - a + k) / k * e;
    for (int k = 0; k < n - a; ++k) p *= 1.0 - e;
    return p;
}

// The frame's mean efficiency is e_i + u (e_j - e_i), u uniform: average the binomial over u
// (composite Simpson's rule on 2000 intervals).
inline double averaged_binomial(int a, int n, double e_i, double e_j) {
    const int intervals = 2000;
    double sum = 0.0;
    for (int k = 0; k <= intervals; ++k) {
        const double u = static_cast<double>(k) / intervals;
        const double w = (k == 0 || k == intervals) ? 1.0 : (k % 2 ? 4.0 : 2.0);
        sum += w * binomial(a, n, e_i + u * (e_j - e_i));
    }
    return sum / (3.0 * intervals);
}

}  // namespace kinetics::reference
