#include "engine/viterbi.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace engine {

namespace {

constexpr double kDensityConstant = 0.39894228;  // 1/sqrt(2 pi) to the precision the fit uses

// Below this (natural log) a density, or a density times a transition probability, may leave the
// range of normal doubles: log(DBL_MIN) is about -708.4 and exp underflows to 0 near -745. Such
// steps are computed as log(gaussian * entry) so that a product that rounds to 0 (or loses
// precision as a subnormal) is treated exactly as that expression treats it.
constexpr double kExactBelow = -700.0;

// Widths outside this range make sigma squared or the density's scale leave the normal range.
constexpr double kFastSigmaMin = 1e-150;
constexpr double kFastSigmaMax = 1e150;

template <int N>
double viterbi_fixed(std::span<int> output_path, std::span<const TracePoint> points,
                     const TransitionMatrix& a, const double* means, double sigma,
                     std::uint64_t* back) {
    const std::size_t T = points.size();

    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    double log_a[N][N];        // log of each transition entry; -inf for 0, NaN for NaN
    double smallest_log_a[N];  // smallest log of a positive entry of row i
    for (int i = 0; i < N; ++i) {
        smallest_log_a[i] = kInfinity;
        for (int j = 0; j < N; ++j) {
            log_a[i][j] = std::log(a[i][j]);
            if (a[i][j] > 0.0 && log_a[i][j] < smallest_log_a[i]) smallest_log_a[i] = log_a[i][j];
        }
    }
    const double log_scale = std::log(kDensityConstant / sigma);
    const double half_precision = 0.5 / (sigma * sigma);

    // Points in [fast_from, fast_to] keep every exponent (x - mean)^2 / 2 sigma^2 at or below 700
    // and every log-density plus the log of a positive transition entry of its row above -700, so
    // the sum of logarithms is the log of the product to rounding. Other points take the exact
    // step. One interval for all states makes the test two comparisons per point.
    double fast_from = -kInfinity, fast_to = kInfinity;
    const bool fast_width = sigma >= kFastSigmaMin && sigma <= kFastSigmaMax;
    for (int i = 0; i < N && fast_width; ++i) {
        double z_limit = -kExactBelow;
        if (smallest_log_a[i] < kInfinity) z_limit = std::fmin(z_limit, log_scale - (kExactBelow - smallest_log_a[i]));
        const double reach = z_limit > 0.0 ? std::sqrt(z_limit / half_precision) * (1.0 - 1e-9) : -kInfinity;
        fast_from = std::fmax(fast_from, means[i] - reach);
        fast_to = std::fmin(fast_to, means[i] + reach);
    }
    if (!fast_width || std::isnan(fast_from) || std::isnan(fast_to)) {
        fast_from = kInfinity;  // every step exact
        fast_to = -kInfinity;
    }

    double score[N];  // best log probability of a path ending in each state
    for (int s = 0; s < N; ++s) score[s] = std::log(1.0 / N);

    for (std::size_t t = 0; t < T; ++t) {
        const double x = points[t].ratio;
        double from[N];  // score of source i plus its log-density at this point
        // An unobserved point emits alike in every state: only the transitions count there.
        const bool unobserved = points[t].unobserved;
        const bool exact = !unobserved && !(x >= fast_from && x <= fast_to);
        if (unobserved) {
            for (int i = 0; i < N; ++i) from[i] = score[i];
        } else if (!exact) {
            for (int i = 0; i < N; ++i) {
                const double d = x - means[i];
                from[i] = score[i] + (log_scale - d * d * half_precision);
            }
        }
        double best[N];
        int chosen[N];
        for (int j = 0; j < N; ++j) {
            best[j] = kEmptySurvivorScore;
            chosen[j] = -1;
        }
        if (!exact) {
            for (int i = 0; i < N; ++i) {
                for (int j = 0; j < N; ++j) {
                    const double candidate = from[i] + log_a[i][j];
                    const bool better = candidate > best[j];
                    best[j] = better ? candidate : best[j];
                    chosen[j] = better ? i : chosen[j];
                }
            }
        } else {
            double density[N];
            for (int i = 0; i < N; ++i) density[i] = gaussian(x, means[i], sigma);
            for (int i = 0; i < N; ++i) {
                for (int j = 0; j < N; ++j) {
                    const double candidate = score[i] + std::log(density[i] * a[i][j]);
                    if (candidate > best[j]) {
                        best[j] = candidate;
                        chosen[j] = i;
                    }
                }
            }
        }
        // Back-pointers of this point, four bits per target (15: no candidate; never read, since a
        // winning path does not pass through an empty survivor). One word per point keeps the
        // trace back a chain of shifts instead of dependent loads.
        std::uint64_t row = 0;
        for (int j = 0; j < N; ++j) {
            score[j] = best[j];
            row |= static_cast<std::uint64_t>(chosen[j] & 15) << (4 * j);
        }
        back[t] = row;
    }

    double result = kNoPathScore;
    int winner = -1;
    for (int s = 0; s < N; ++s) {
        if (score[s] > result) {
            result = score[s];
            winner = s;
        }
    }
    if (winner < 0) return kNoPathScore;
    // A winning survivor never passes through an empty one: an empty survivor scores -1e300 and
    // adding any finite log to it is not strictly above -1e300.
    std::uint64_t state = static_cast<std::uint64_t>(winner);
    for (std::size_t t = T; t-- > 0;) {
        state = (back[t] >> (4 * state)) & 15;
        output_path[t] = static_cast<int>(state);
    }
    return result;
}

}  // namespace

double gaussian(double x, double mean, double sigma) {
    return std::exp(-std::pow(x - mean, 2.0) / 2 / sigma / sigma) * (kDensityConstant / sigma);
}

void ViterbiWorkspace::reserve(int num_points, int num_states) {
    (void)num_states;  // four bits per state in one word: up to 16 states
    const std::size_t needed = static_cast<std::size_t>(num_points);
    if (back_.size() < needed) back_.resize(needed);
}

double viterbi(std::span<int> output_path, std::span<const TracePoint> points,
               const TransitionMatrix& transition_probs, const double* fret_means, double sigma,
               int num_states, ViterbiWorkspace& work) {
    const int N = num_states;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            if (transition_probs[i][j] < 0.0) return kNegativeTransitionScore;
    if (points.empty()) return std::log(1.0 / N);
    // Without a positive width every density is 0 or NaN, so no candidate is ever taken. A width
    // so small that the density's scale overflows is treated the same way (see the report notes).
    if (!(sigma > 0.0) || !std::isfinite(kDensityConstant / sigma)) return kNoPathScore;

    work.reserve(static_cast<int>(points.size()), N);
    std::uint64_t* back = work.back_.data();
    switch (N) {
        case 2: return viterbi_fixed<2>(output_path, points, transition_probs, fret_means, sigma, back);
        case 3: return viterbi_fixed<3>(output_path, points, transition_probs, fret_means, sigma, back);
        case 4: return viterbi_fixed<4>(output_path, points, transition_probs, fret_means, sigma, back);
        case 5: return viterbi_fixed<5>(output_path, points, transition_probs, fret_means, sigma, back);
        case 6: return viterbi_fixed<6>(output_path, points, transition_probs, fret_means, sigma, back);
        case 7: return viterbi_fixed<7>(output_path, points, transition_probs, fret_means, sigma, back);
        case 8: return viterbi_fixed<8>(output_path, points, transition_probs, fret_means, sigma, back);
        case 9: return viterbi_fixed<9>(output_path, points, transition_probs, fret_means, sigma, back);
        case 10: return viterbi_fixed<10>(output_path, points, transition_probs, fret_means, sigma, back);
        default: return kNoPathScore;
    }
}

}  // namespace engine
