#include "kinetics/frame_density.h"

#include <algorithm>
#include <cmath>
#include <limits>

// glibc's vector math library evaluates exp and erfc two at a time, as accurately as the scalar
// functions (to an ulp or two), in well under half the time per value.
#if defined(KINETICS_HAVE_LIBMVEC) && defined(__x86_64__)
#include <emmintrin.h>
#define KINETICS_VECTOR_MATH 1
extern "C" __m128d _ZGVbN2v_exp(__m128d);
extern "C" __m128d _ZGVbN2v_erfc(__m128d);
#endif

namespace kinetics {
namespace {

constexpr double kInvSqrt2Pi = 0.39894228040143267794;  // 1 / sqrt(2 pi)
constexpr double kLogSqrt2Pi = 0.91893853320467274178;  // ln sqrt(2 pi)
constexpr double kInvSqrt2 = 0.70710678118654752440;
// Below this |h| (1 + |m|) the average of phi over [m - h, m + h] comes from its Taylor series in h;
// the first term left out is below (5e-3)^6 / 5040 relative, and above it the difference of Phi's
// loses at most about 1e-13 relative to cancellation.
constexpr double kCloseLevels = 5e-3;
// A frame whose largest density (times sigma) is below this is recomputed in logs: with the
// transition probabilities and the forward variables multiplied in, smaller values could underflow.
constexpr double kUnderflowGuard = 1e-200;

double std_normal(double z) { return kInvSqrt2Pi * std::exp(-0.5 * z * z); }

// The smaller tail of the standard normal beyond |z|.
double small_tail(double z) { return 0.5 * std::erfc(std::abs(z) * kInvSqrt2); }

// Phi(b) - Phi(a) for a < b, from the tails so that nothing cancels: tail_a = small_tail(a), ...
double phi_difference(double a, double b, double tail_a, double tail_b) {
    if (a >= 0.0) return tail_a - tail_b;       // both in the upper tail
    if (b <= 0.0) return tail_b - tail_a;       // both in the lower tail
    return 1.0 - tail_a - tail_b;               // across the middle
}

// The average G of phi over [m - h, m + h] for small |h| and its derivatives by m and h, as ratios
// to phi(m): phi'' = (m^2 - 1) phi, phi'''' = (m^4 - 6 m^2 + 3) phi, and the odd derivatives.
struct CloseAverage {
    double g;    // G / phi(m)
    double gm;   // dG/dm / phi(m)
    double gh;   // dG/dh / phi(m)
};

CloseAverage close_average(double m, double h) {
    const double m2 = m * m, h2 = h * h;
    const double he2 = m2 - 1.0;
    const double he4 = m2 * m2 - 6.0 * m2 + 3.0;
    const double he3 = m * (m2 - 3.0);
    const double he5 = m * (m2 * m2 - 10.0 * m2 + 15.0);
    return {1.0 + he2 * h2 / 6.0 + he4 * h2 * h2 / 120.0,
            -(m + he3 * h2 / 6.0 + he5 * h2 * h2 / 120.0),
            he2 * h / 3.0 + he4 * h * h2 / 30.0};
}

// One pair i != j of the blurred frame, in logs: log f and the derivatives of log f by mu_i, mu_j
// and ln sigma. a = (x - mu_i) / sigma, b = (x - mu_j) / sigma.
struct LogPair {
    double log_f, d_start, d_end, d_log_sigma;
};

LogPair blurred_pair_log(double a, double b, double sigma) {
    const double h = 0.5 * (b - a);
    const double m = 0.5 * (a + b);
    if (std::abs(h) * (1.0 + std::abs(m)) < kCloseLevels) {
        // f = G(m, h) / sigma with m = (x - (mu_i + mu_j)/2) / sigma, h = (mu_i - mu_j) / (2 sigma).
        const CloseAverage c = close_average(m, h);
        const double dm = c.gm / c.g, dh = c.gh / c.g;  // d log G / dm, d log G / dh
        return {-0.5 * m * m - kLogSqrt2Pi + std::log(c.g) - std::log(sigma), (dh - dm) / (2.0 * sigma),
                -(dm + dh) / (2.0 * sigma), -1.0 - m * dm - h * dh};
    }
    // G = mean of phi over the interval between a and b; rho_a = phi(a) / G, rho_b = phi(b) / G.
    double log_g, rho_a, rho_b;
    const double lo = std::min(a, b), hi = std::max(a, b);
    if (lo < 0.0 && hi > 0.0) {
        const double g = phi_difference(lo, hi, small_tail(lo), small_tail(hi)) / (hi - lo);
        log_g = std::log(g);
        rho_a = std_normal(a) / g;
        rho_b = std_normal(b) / g;
    } else {
        // Both on one side: mirror to 0 <= p < q, G = phi(p) (R(p) - e^{-(q^2 - p^2)/2} R(q)) / (q - p).
        const double p = std::min(std::abs(a), std::abs(b)), q = std::max(std::abs(a), std::abs(b));
        const double decay = std::exp(-0.5 * (q - p) * (q + p));
        const double rho_p = (q - p) / (mills_ratio(p) - decay * mills_ratio(q));
        const double rho_q = rho_p * decay;
        log_g = -0.5 * p * p - kLogSqrt2Pi - std::log(rho_p);
        const bool a_is_p = std::abs(a) <= std::abs(b);
        rho_a = a_is_p ? rho_p : rho_q;
        rho_b = a_is_p ? rho_q : rho_p;
    }
    const double d = sigma * (b - a);  // mu_i - mu_j
    return {log_g - std::log(sigma), (rho_a - 1.0) / d, (1.0 - rho_b) / d, (a * rho_a - b * rho_b) / (b - a)};
}

double log_scaled_frame(double x, const FrameModel& model, double* density, double* d_start, double* d_end,
                        double* d_log_sigma) {
    const int n = model.n;
    const double s = model.sigma;
    double z[kMaxStates];
    for (int k = 0; k < n; ++k) z[k] = (x - model.levels[k]) / s;
    LogPair pairs[kMaxStates * kMaxStates];
    double top = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            LogPair& p = pairs[i * n + j];
            if (i == j || !model.blur) {
                p = {-0.5 * z[i] * z[i] - kLogSqrt2Pi - std::log(s), z[i] / s, 0.0, z[i] * z[i] - 1.0};
            } else {
                p = blurred_pair_log(z[i], z[j], s);
            }
            top = std::max(top, p.log_f);
        }
    }
    for (int k = 0; k < n * n; ++k) {
        const double f = std::exp(pairs[k].log_f - top);
        density[k] = f;
        if (d_start) {
            d_start[k] = f * pairs[k].d_start;
            d_end[k] = f * pairs[k].d_end;
            d_log_sigma[k] = f * pairs[k].d_log_sigma;
        }
    }
    return top;
}

}  // namespace

double mills_ratio(double z) {
    if (z < 8.0) return small_tail(z) / std_normal(z);
    // Continued fraction R = 1 / (z + 1 / (z + 2 / (z + 3 / (z + ...)))), converged long before
    // 40 terms for z >= 8.
    double t = z;
    for (int k = 40; k >= 1; --k) t = z + k / t;
    return 1.0 / t;
}

void frame_state_terms(double x, const FrameModel& model, double* phi, double* tail) {
    const double inv_s = 1.0 / model.sigma;
    int k = 0;
#ifdef KINETICS_VECTOR_MATH
    const __m128d half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0);
    for (; k < model.n; k += 2) {
        // An odd last state goes in both lanes.
        const bool pair = k + 1 < model.n;
        const __m128d mu = pair ? _mm_loadu_pd(model.levels + k) : _mm_set1_pd(model.levels[k]);
        const __m128d z = _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(x), mu), _mm_set1_pd(inv_s));
        const __m128d e = _ZGVbN2v_exp(_mm_mul_pd(_mm_mul_pd(_mm_set1_pd(-0.5), z), z));
        double phi_pair[2], tail_pair[2] = {0.0, 0.0};
        _mm_storeu_pd(phi_pair, _mm_mul_pd(_mm_set1_pd(kInvSqrt2Pi), e));
        if (model.blur) {
            const __m128d u = _mm_mul_pd(_mm_andnot_pd(sign, z), _mm_set1_pd(kInvSqrt2));  // |z| / sqrt 2
            _mm_storeu_pd(tail_pair, _mm_mul_pd(half, _ZGVbN2v_erfc(u)));
        }
        phi[k] = phi_pair[0];
        tail[k] = tail_pair[0];
        if (pair) {
            phi[k + 1] = phi_pair[1];
            tail[k + 1] = tail_pair[1];
        }
    }
#endif
    for (; k < model.n; ++k) {
        const double z = (x - model.levels[k]) * inv_s;
        phi[k] = std_normal(z);
        tail[k] = model.blur ? small_tail(z) : 0.0;
    }
}

double frame_pair_densities(double x, const FrameModel& model, const double* phi, const double* tail, double* density,
                            double* d_start, double* d_end, double* d_log_sigma) {
    const int n = model.n;
    const double s = model.sigma;
    const double inv_s = 1.0 / s;
    double z[kMaxStates];  // (x - mu_k) / sigma
    for (int k = 0; k < n; ++k) z[k] = (x - model.levels[k]) * inv_s;
    double inv_gap[kMaxStates * kMaxStates];  // 1 / (mu_i - mu_j): one division per pair, not four
    if (model.blur && d_start)
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                inv_gap[i * n + j] = 1.0 / (model.levels[i] - model.levels[j]);
                inv_gap[j * n + i] = -inv_gap[i * n + j];
            }
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const int k = i * n + j;
            double f;
            if (i == j || !model.blur) {
                f = phi[i] * inv_s;
                if (d_start) {
                    d_start[k] = z[i] * f * inv_s;
                    d_end[k] = 0.0;
                    d_log_sigma[k] = (z[i] * z[i] - 1.0) * f;
                }
            } else {
                const double a = z[i], b = z[j];
                const double h = 0.5 * (b - a), m = 0.5 * (a + b);
                if (std::abs(h) * (1.0 + std::abs(m)) < kCloseLevels) {
                    const CloseAverage c = close_average(m, h);
                    const double pm = std_normal(m);
                    f = pm * c.g * inv_s;
                    if (d_start) {
                        const double gm = pm * c.gm, gh = pm * c.gh;
                        d_start[k] = (gh - gm) * 0.5 * inv_s * inv_s;
                        d_end[k] = -(gm + gh) * 0.5 * inv_s * inv_s;
                        d_log_sigma[k] = (-pm * c.g - m * gm - h * gh) * inv_s;
                    }
                } else {
                    const double diff = a < b ? phi_difference(a, b, tail[i], tail[j])
                                              : -phi_difference(b, a, tail[j], tail[i]);
                    if (d_start) {
                        const double inv_d = inv_gap[k];
                        f = diff * inv_d;
                        d_start[k] = (phi[i] * inv_s - f) * inv_d;
                        d_end[k] = (f - phi[j] * inv_s) * inv_d;
                        d_log_sigma[k] = (a * phi[i] - b * phi[j]) * inv_d;
                    } else {
                        f = diff / (model.levels[i] - model.levels[j]);
                    }
                }
            }
            density[k] = f;
            largest = std::max(largest, f);
        }
    }
    if (largest * s >= kUnderflowGuard && std::isfinite(largest)) return 0.0;
    return log_scaled_frame(x, model, density, d_start, d_end, d_log_sigma);
}

bool levels_apart(const FrameModel& model) {
    if (!model.blur) return false;
    for (int i = 0; i < model.n; ++i)
        for (int j = i + 1; j < model.n; ++j)
            if (0.5 * std::abs(model.levels[i] - model.levels[j]) / model.sigma < kCloseLevels) return false;
    return true;
}

bool apart_pair_densities(double x, const FrameModel& model, const double* phi, const double* tail,
                          const double* inv_gap, double* density) {
    const int n = model.n;
    const double inv_s = 1.0 / model.sigma;
    // 1 - Phi(z) and Phi(z), each accurate where it is the small one. A difference of Phi's is taken
    // from the upper tails when both arguments are >= 0 and from the lower ones otherwise, so it
    // never cancels (across the middle it is 1 - both tails either way).
    double z[kMaxStates], upper[kMaxStates], lower[kMaxStates];
    for (int k = 0; k < n; ++k) {
        z[k] = (x - model.levels[k]) * inv_s;
        const bool above = z[k] >= 0.0;
        upper[k] = above ? tail[k] : 1.0 - tail[k];
        lower[k] = above ? 1.0 - tail[k] : tail[k];
    }
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        const double own = phi[i] * inv_s;
        density[i * n + i] = own;
        largest = std::max(largest, own);
        for (int j = i + 1; j < n; ++j) {
            const double diff = std::min(z[i], z[j]) >= 0.0 ? upper[i] - upper[j] : lower[j] - lower[i];
            const double f = diff * inv_gap[i * n + j];
            density[i * n + j] = f;
            density[j * n + i] = f;
            largest = std::max(largest, f);
        }
    }
    return largest * model.sigma >= kUnderflowGuard && std::isfinite(largest);
}

double frame_densities(double x, const FrameModel& model, double* density, double* d_start, double* d_end,
                       double* d_log_sigma) {
    double phi[kMaxStates], tail[kMaxStates];
    frame_state_terms(x, model, phi, tail);
    return frame_pair_densities(x, model, phi, tail, density, d_start, d_end, d_log_sigma);
}

void frame_log_densities(double x, const FrameModel& model, double* log_density) {
    const int n = model.n;
    const double s = model.sigma;
    for (int i = 0; i < n; ++i) {
        const double zi = (x - model.levels[i]) / s;
        for (int j = 0; j < n; ++j) {
            if (i == j || !model.blur) {
                log_density[i * n + j] = -0.5 * zi * zi - kLogSqrt2Pi - std::log(s);
            } else {
                log_density[i * n + j] = blurred_pair_log(zi, (x - model.levels[j]) / s, s).log_f;
            }
        }
    }
}

}  // namespace kinetics
