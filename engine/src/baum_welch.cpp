#include "engine/baum_welch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "minimise/forward_backward.h"

namespace engine {

namespace {

// Posterior weight below which a state counts as having no frames: its level and its transition
// row are then carried over instead of dividing by (almost) nothing.
constexpr double kNoFrames = 1e-10;

struct Parameters {
    std::vector<double> means;        // per state, in the fit's own (unsorted) order
    double sigma = 0.0;
    std::vector<double> transitions;  // n x n row-major
};

struct Floors {
    bool sigma = false;
    std::vector<std::pair<int, int>> transitions;
    std::vector<int> empty_states;
};

// Arrays of one fit, sized once; the forward-backward functions allocate nothing themselves.
struct Workspace {
    Workspace(int n, int frames)
        : emission(std::size_t(frames) * n),
          initial(std::size_t(n)),
          weights(std::size_t(frames - 1) * n * n),
          alpha(std::size_t(frames) * n),
          beta(std::size_t(frames) * n),
          scale(std::size_t(frames)),
          gamma(std::size_t(frames) * n),
          pair_sums(std::size_t(n) * n) {}
    std::vector<double> emission;   // [t * n + i]: density of frame t in state i / the frame's largest
    std::vector<double> initial;    // uniform start times the first frame's emissions
    std::vector<double> weights;    // [(t * n + i) * n + j] = A_ij * emission of frame t + 1 in j
    std::vector<double> alpha, beta, scale;
    std::vector<double> gamma;      // [t * n + i] = P(state of frame t = i | trace)
    std::vector<double> pair_sums;  // [i * n + j] = expected number of i -> j steps
};

// E-step: the log-likelihood of p, and the posteriors in w. Each frame's densities are divided by
// their largest before the forward pass (and its log added back), so a frame far from every
// level cannot underflow to zero in all states at once.
double expectation(std::span<const double> x, std::span<const unsigned char> unobserved, const Parameters& p,
                   Workspace& w) {
    const int n = static_cast<int>(p.means.size());
    const int frames = static_cast<int>(x.size());
    const double log_norm = std::log(p.sigma) + 0.5 * std::log(2.0 * std::numbers::pi);
    const double half_precision = 0.5 / (p.sigma * p.sigma);
    double offset = 0.0;  // sum over frames of the log of the factor taken out
    for (int t = 0; t < frames; ++t) {
        double* e = w.emission.data() + std::size_t(t) * n;
        if (!unobserved.empty() && unobserved[std::size_t(t)]) {
            std::fill(e, e + n, 1.0);  // the same in every state: the state goes on, unseen
            continue;
        }
        double largest = -std::numeric_limits<double>::infinity();
        for (int i = 0; i < n; ++i) {
            const double d = x[std::size_t(t)] - p.means[std::size_t(i)];
            e[i] = -d * d * half_precision;
            largest = std::max(largest, e[i]);
        }
        for (int i = 0; i < n; ++i) e[i] = std::exp(e[i] - largest);
        offset += largest - log_norm;
    }
    for (int i = 0; i < n; ++i) w.initial[std::size_t(i)] = w.emission[std::size_t(i)] / n;
    for (int t = 0; t + 1 < frames; ++t) {
        const double* next = w.emission.data() + std::size_t(t + 1) * n;
        double* step = w.weights.data() + std::size_t(t) * n * n;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) step[i * n + j] = p.transitions[std::size_t(i * n + j)] * next[j];
    }
    const int steps = frames - 1;
    const double scaled = minimise::forward(n, steps, w.initial.data(), w.weights.data(), w.alpha.data(), w.scale.data());
    if (!std::isfinite(scaled) || !std::isfinite(offset)) return -std::numeric_limits<double>::infinity();
    minimise::backward(n, steps, w.weights.data(), w.scale.data(), w.beta.data());
    minimise::state_posteriors(n, steps, w.alpha.data(), w.beta.data(), w.gamma.data());
    minimise::pair_posterior_sums(n, steps, w.weights.data(), w.alpha.data(), w.beta.data(), w.scale.data(),
                                  w.pair_sums.data());
    return scaled + offset;
}

// The maximiser of sum_j counts_j log a_j over rows a with a_j >= floor and sum 1:
// a_j = max(floor, counts_j / lambda). Flooring an entry only raises lambda, so entries are
// floored until none of the rest falls below. Marks floored entries in at_floor.
void floored_row(const double* counts, int n, double floor, double* row, std::vector<char>& at_floor) {
    at_floor.assign(std::size_t(n), 0);
    for (bool changed = true; changed;) {
        changed = false;
        double free_counts = 0.0;  // counts of entries not at the floor
        int floored = 0;
        for (int j = 0; j < n; ++j) {
            if (at_floor[std::size_t(j)]) ++floored;
            else free_counts += counts[j];
        }
        const double free_mass = 1.0 - floor * floored;
        for (int j = 0; j < n; ++j) {
            if (at_floor[std::size_t(j)]) continue;
            row[j] = free_counts > 0.0 ? free_mass * counts[j] / free_counts : 0.0;
            if (row[j] < floor) {
                at_floor[std::size_t(j)] = 1;
                changed = true;
            }
        }
    }
    for (int j = 0; j < n; ++j)
        if (at_floor[std::size_t(j)]) row[j] = floor;
}

// M-step: every parameter to its maximiser given the posteriors in w, within the floors.
void maximisation(std::span<const double> x, std::span<const unsigned char> unobserved, const Workspace& w,
                  const BaumWelchOptions& options, Parameters& p, Floors& floors) {
    const int n = static_cast<int>(p.means.size());
    const int frames = static_cast<int>(x.size());
    // Levels and width come from the frames seen; the transitions from every frame.
    const auto seen = [&](int t) { return unobserved.empty() || !unobserved[std::size_t(t)]; };
    floors = Floors{};
    for (int i = 0; i < n; ++i) {
        double weight = 0.0, weighted_sum = 0.0;
        for (int t = 0; t < frames; ++t) {
            if (!seen(t)) continue;
            const double g = w.gamma[std::size_t(t) * n + i];
            weight += g;
            weighted_sum += g * x[std::size_t(t)];
        }
        if (weight > kNoFrames) p.means[std::size_t(i)] = weighted_sum / weight;
        else floors.empty_states.push_back(i);
    }
    double squares = 0.0;  // posterior-weighted squared residuals; the weights sum to the frames seen
    int observed = 0;
    for (int t = 0; t < frames; ++t) {
        if (!seen(t)) continue;
        ++observed;
        for (int i = 0; i < n; ++i) {
            const double d = x[std::size_t(t)] - p.means[std::size_t(i)];
            squares += w.gamma[std::size_t(t) * n + i] * d * d;
        }
    }
    p.sigma = observed > 0 ? std::sqrt(squares / observed) : p.sigma;
    if (!(p.sigma >= options.min_sigma)) {
        p.sigma = options.min_sigma;
        floors.sigma = true;
    }
    std::vector<char> at_floor;
    for (int i = 0; i < n; ++i) {
        const double* counts = w.pair_sums.data() + std::size_t(i) * n;
        if (std::accumulate(counts, counts + n, 0.0) <= kNoFrames) continue;  // never left: keep the row
        floored_row(counts, n, options.min_transition, p.transitions.data() + std::size_t(i) * n, at_floor);
        for (int j = 0; j < n; ++j)
            if (at_floor[std::size_t(j)]) floors.transitions.emplace_back(i, j);
    }
}

// The result with states renumbered by ascending level.
BaumWelchFit sorted_result(const Parameters& p, const Floors& floors) {
    const int n = static_cast<int>(p.means.size());
    std::vector<int> order(static_cast<std::size_t>(n));  // order[k]: the fit's state that has the k-th smallest level
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return p.means[std::size_t(a)] < p.means[std::size_t(b)]; });
    std::vector<int> rank(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) rank[std::size_t(order[std::size_t(k)])] = k;

    BaumWelchFit fit;
    fit.num_states = n;
    fit.sigma = p.sigma;
    fit.means.resize(std::size_t(n));
    fit.transitions.resize(std::size_t(n) * n);
    for (int k = 0; k < n; ++k) {
        fit.means[std::size_t(k)] = p.means[std::size_t(order[std::size_t(k)])];
        for (int l = 0; l < n; ++l)
            fit.transitions[std::size_t(k * n + l)] =
                p.transitions[std::size_t(order[std::size_t(k)] * n + order[std::size_t(l)])];
    }
    fit.sigma_at_floor = floors.sigma;
    for (const auto& [i, j] : floors.transitions)
        fit.transitions_at_floor.emplace_back(rank[std::size_t(i)], rank[std::size_t(j)]);
    std::sort(fit.transitions_at_floor.begin(), fit.transitions_at_floor.end());
    for (int i : floors.empty_states) fit.states_without_frames.push_back(rank[std::size_t(i)]);
    std::sort(fit.states_without_frames.begin(), fit.states_without_frames.end());
    return fit;
}

}  // namespace

BaumWelchFit baum_welch(std::span<const double> ratio, std::span<const double> start_means, double start_sigma,
                        double start_transition, const BaumWelchOptions& options,
                        std::span<const unsigned char> unobserved) {
    const int n = static_cast<int>(start_means.size());
    const int frames = static_cast<int>(ratio.size());
    if (n < 1) throw std::invalid_argument("Baum-Welch needs at least one state");
    if (frames < 1) throw std::invalid_argument("Baum-Welch needs at least one frame");
    if (!unobserved.empty() && unobserved.size() != ratio.size())
        throw std::invalid_argument("Baum-Welch needs one unobserved mark per frame");
    if (!(start_transition * (n - 1) < 1.0) || !(options.min_transition * n < 1.0))
        throw std::invalid_argument("the transition probabilities of a row must leave room for staying");

    Parameters p;
    p.means.assign(start_means.begin(), start_means.end());
    p.sigma = std::max(start_sigma, options.min_sigma);
    p.transitions.assign(std::size_t(n) * n, start_transition);
    for (int i = 0; i < n; ++i) p.transitions[std::size_t(i * n + i)] = 1.0 - start_transition * (n - 1);

    Workspace w(n, frames);
    Floors floors;
    double log_likelihood = expectation(ratio, unobserved, p, w);
    if (!std::isfinite(log_likelihood)) {
        BaumWelchFit fit = sorted_result(p, floors);
        fit.log_likelihood = log_likelihood;
        return fit;
    }
    std::vector<double> history;
    if (options.keep_history) history.push_back(log_likelihood);

    BaumWelchStatus status = BaumWelchStatus::IterationLimit;
    int iterations = 0;
    while (iterations < options.max_iterations) {
        const Parameters previous = p;
        const Floors previous_floors = floors;
        maximisation(ratio, unobserved, w, options, p, floors);
        ++iterations;
        const double next = expectation(ratio, unobserved, p, w);
        if (!std::isfinite(next)) {
            // Cannot happen with every transition and width at or above its floor; keep the last
            // model whose likelihood is known rather than return a broken one.
            p = previous;
            floors = previous_floors;
            --iterations;
            status = BaumWelchStatus::Converged;
            break;
        }
        const double gain = next - log_likelihood;
        log_likelihood = next;
        if (options.keep_history) history.push_back(log_likelihood);
        if (gain < options.tolerance_per_frame * frames) {
            status = BaumWelchStatus::Converged;
            break;
        }
    }

    BaumWelchFit fit = sorted_result(p, floors);
    fit.status = status;
    fit.log_likelihood = log_likelihood;
    fit.iterations = iterations;
    fit.history = std::move(history);
    return fit;
}

}  // namespace engine
