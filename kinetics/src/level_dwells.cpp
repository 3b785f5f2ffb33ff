/*
 * Turns most likely state paths into dwell times per distinct level, then gives each level two
 * descriptions of them: the exponential mixture the rate matrix predicts, and mixtures fitted to
 * the dwells themselves. States that share a level are merged first, and the paths are relabelled
 * by level before dwells are collected. The fits treat dwells as whole numbers of frames, so they
 * use geometric distributions and convert to rates only at the end. The lowest BIC picks the
 * number of components.
 */
#include "kinetics/level_dwells.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <Eigen/Dense>

#include "kinetics/most_likely_path.h"
#include "kinetics/rate_matrix.h"

namespace kinetics {
namespace {

constexpr int kIterations = 2000;  // EM steps at most; each one raises the likelihood

// Dwells in whole frames, as the distinct lengths and how often each occurs: the fits below
// visit each length once, not each dwell (a long path has thousands of dwells, a few hundred lengths).
struct DwellCounts {
    std::vector<double> frames;  // distinct lengths, increasing
    std::vector<double> counts;  // dwells of each length
};

// Log-likelihood of whole-frame dwells under a mixture of geometrics (log_q_c = -k_c dt).
double mixture_log_likelihood(const DwellCounts& m, const std::vector<double>& w, const std::vector<double>& q,
                              const std::vector<double>& log_q) {
    double total = 0.0;
    for (std::size_t x = 0; x < m.frames.size(); ++x) {
        double p = 0.0;
        for (std::size_t c = 0; c < w.size(); ++c) p += w[c] * (1.0 - q[c]) * std::exp(log_q[c] * (m.frames[x] - 1.0));
        // The floor keeps the logarithm finite when every component underflows for a very long
        // dwell.
        total += m.counts[x] * std::log(std::max(p, std::numeric_limits<double>::min()));
    }
    return total;
}

}  // namespace

// The chance of still being inside the set after time t is entry * exp(within * t) * ones, and
// diagonalising within turns it into a sum of weight * exp(-rate * t). An empty set, or one
// holding every state, has no boundary to cross and gives no components.
ExponentialMixture level_survival(const Model& model, const std::vector<int>& states) {
    const int n = model.num_states();
    const int a = static_cast<int>(states.size());
    ExponentialMixture out;
    if (a == 0 || a == n) return out;
    SmallMatrix rates = model.rates;
    const SmallVector pi = stationary_distribution(rates);
    auto inside = [&](int j) { return std::find(states.begin(), states.end(), j) != states.end(); };
    Eigen::RowVectorXd entry = Eigen::RowVectorXd::Zero(a);
    Eigen::MatrixXd within(a, a);
    for (int x = 0; x < a; ++x) {
        // Entry probabilities follow the stationary flow from outside states into each member.
        for (int i = 0; i < n; ++i)
            if (!inside(i)) entry(x) += pi(i) * model.rates(i, states[x]);
        for (int y = 0; y < a; ++y) within(x, y) = model.rates(states[x], states[y]);
    }
    if (entry.sum() <= 0.0) return out;
    entry /= entry.sum();
    Eigen::EigenSolver<Eigen::MatrixXd> eigen(within);
    const Eigen::MatrixXd vectors = eigen.eigenvectors().real();
    const Eigen::VectorXd values = eigen.eigenvalues().real();
    const Eigen::RowVectorXd left = entry * vectors;
    // Solves V x = 1 rather than inverting V. The weights therefore sum to entry * V * V^-1 * 1 =
    // 1; a single state with exit rate 5 gives weight 1 and rate 5.
    const Eigen::VectorXd right = vectors.fullPivLu().solve(Eigen::VectorXd::Ones(a));
    for (int c = 0; c < a; ++c) {
        out.weights.push_back(left(c) * right(c));
        out.rates.push_back(-values(c));
    }
    return out;
}

// Expectation-maximisation for 1 to max_components geometrics, where a dwell of x frames has
// probability (1 - q) q^(x - 1). Entry c - 1 of the result has c components; no dwells give no
// fits.
std::vector<ExponentialMixture> fit_exponentials(const std::vector<double>& dwells, double dt, int max_components) {
    std::vector<ExponentialMixture> fits;
    if (dwells.empty()) return fits;
    std::vector<double> lengths;
    // Rounding absorbs floating-point error: 0.3 / 0.1 falls just below 3 and must count as 3
    // frames.
    for (double d : dwells) lengths.push_back(std::max(1.0, std::round(d / dt)));
    std::sort(lengths.begin(), lengths.end());
    DwellCounts m;
    for (double x : lengths) {
        if (m.frames.empty() || m.frames.back() != x) {
            m.frames.push_back(x);
            m.counts.push_back(0.0);
        }
        m.counts.back() += 1.0;
    }
    const double count = static_cast<double>(lengths.size());
    const double mean = std::accumulate(lengths.begin(), lengths.end(), 0.0) / count;
    for (int c = 1; c <= max_components; ++c) {
        // Start the components at means spread around the data's mean (a factor 4 apart).
        std::vector<double> w(c, 1.0 / c), q(c), log_q(c);
        for (int k = 0; k < c; ++k) {
            // With mean 10 and two components the starting means are 5 and 20, so q is 0.8 and
            // 0.95. The floor just above 1 keeps q positive and its logarithm finite.
            const double component_mean = std::max(1.0 + 1e-6, mean * std::pow(4.0, k - 0.5 * (c - 1)));
            q[k] = 1.0 - 1.0 / component_mean;
        }
        // When every dwell lasts one frame the best q is 0, whose logarithm is infinite. A tiny q
        // stands in and the iterations are skipped.
        if (mean <= 1.0) std::fill(q.begin(), q.end(), 1e-9);
        auto take_logs = [&] {
            for (int k = 0; k < c; ++k) log_q[k] = std::log(q[k]);
        };
        take_logs();
        double last = -std::numeric_limits<double>::infinity();
        std::vector<double> r(c);
        for (int iteration = 0; iteration < kIterations && mean > 1.0; ++iteration) {
            std::vector<double> weight_sum(c, 0.0), frame_sum(c, 0.0);
            for (std::size_t i = 0; i < m.frames.size(); ++i) {
                const double x = m.frames[i];
                double total = 0.0;
                for (int k = 0; k < c; ++k) {
                    r[k] = w[k] * (1.0 - q[k]) * std::exp(log_q[k] * (x - 1.0));
                    total += r[k];
                }
                if (total <= 0.0) continue;
                for (int k = 0; k < c; ++k) {
                    const double share = m.counts[i] * r[k] / total;
                    weight_sum[k] += share;
                    frame_sum[k] += share * x;
                }
            }
            for (int k = 0; k < c; ++k) {
                w[k] = weight_sum[k] / count;
                // The geometric's maximum-likelihood q: 1 - 1 / (its weighted mean frames).
                q[k] = weight_sum[k] > 0.0 ? std::clamp(1.0 - weight_sum[k] / frame_sum[k], 1e-12, 1.0 - 1e-12) : q[k];
            }
            take_logs();
            const double now = mixture_log_likelihood(m, w, q, log_q);
            if (now - last < 1e-9 * std::abs(now)) {
                last = now;
                break;
            }
            last = now;
        }
        ExponentialMixture fit;
        fit.log_likelihood = mixture_log_likelihood(m, w, q, log_q);
        // c rates and c - 1 free weights make 2c - 1 parameters, so two components cost 3
        // ln(count), where count is dwells, not distinct lengths.
        fit.bic = -2.0 * fit.log_likelihood + (2.0 * c - 1.0) * std::log(count);
        std::vector<int> order(c);
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return q[a] < q[b]; });  // fastest first
        for (int k : order) {
            fit.weights.push_back(w[k]);
            // Inverts q = exp(-k dt): q = 0.9 at dt = 0.1 gives a rate of about 1.05.
            fit.rates.push_back(-log_q[k] / dt);
        }
        fits.push_back(std::move(fit));
    }
    return fits;
}

std::vector<LevelDwells> level_dwells(const Model& model, const std::vector<std::vector<int>>& paths, double dt,
                                      const std::vector<const unsigned char*>& unobserved) {
    const int n = model.num_states();
    // Distinct levels, lowest first, and the states of each.
    std::vector<LevelDwells> out;
    std::vector<int> level_of_state(n, -1);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return model.levels[a] < model.levels[b]; });
    for (int i : order) {
        // Sharing is decided by the level map, not by equal values, and only against the latest
        // group, so it relies on the sort placing sharers side by side. Levels {0.2, 0.7, 0.2}
        // with map {0, 1, 0} give groups {0, 2} and {1}. Without a map each state is its own
        // group.
        const bool shares = !model.level_of.empty() && !out.empty() &&
                            model.level_of[out.back().states.front()] == model.level_of[i];
        if (!shares) {
            out.push_back({});
            out.back().level = model.levels[i];
        }
        out.back().states.push_back(i);
        level_of_state[i] = static_cast<int>(out.size()) - 1;
    }
    DwellTimes per_level;
    per_level.per_state.assign(out.size(), {});
    for (std::size_t k = 0; k < paths.size(); ++k) {
        std::vector<int> levels(paths[k].size());
        // A jump between states of one level leaves the relabelled path unchanged, so it does not
        // end a dwell.
        for (std::size_t t = 0; t < paths[k].size(); ++t) levels[t] = level_of_state[paths[k][t]];
        add_dwells(levels, dt, per_level, k < unobserved.size() ? unobserved[k] : nullptr);
    }
    for (std::size_t l = 0; l < out.size(); ++l) {
        LevelDwells& level = out[l];
        level.dwells = std::move(per_level.per_state[l]);
        level.predicted = level_survival(model, level.states);
        level.fits = fit_exponentials(level.dwells, dt);
        // chosen_components counts from 1, with 0 meaning none yet. The strict comparison gives
        // ties to the fit with fewer components.
        for (std::size_t c = 0; c < level.fits.size(); ++c)
            if (level.chosen_components == 0 || level.fits[c].bic < level.fits[level.chosen_components - 1].bic)
                level.chosen_components = static_cast<int>(c) + 1;
    }
    return out;
}

}  // namespace kinetics
