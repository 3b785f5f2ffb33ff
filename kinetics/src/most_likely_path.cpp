#include "kinetics/most_likely_path.h"

#include <cmath>
#include <limits>

#include "kinetics/count_density.h"
#include "kinetics/frame_density.h"
#include "kinetics/rate_matrix.h"

namespace kinetics {

std::vector<int> most_likely_path(const double* values, int frames, const Model& model, double dt, bool blur,
                                  const unsigned char* unobserved, const PhotonCount* photons) {
    const int n = model.num_states();
    const SmallMatrix rates = model.rates;
    const SmallMatrix a = transition_matrix(rates, dt);
    const SmallVector pi = stationary_distribution(rates);
    SmallMatrix log_a(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) log_a(i, j) = a(i, j) > 0.0 ? std::log(a(i, j)) : -std::numeric_limits<double>::infinity();
    const FrameModel frame_model{n, model.levels.data(), model.sigma, blur};

    std::vector<double> score(n), next(n);  // best log-probability of a path ending in each state
    std::vector<int> from(static_cast<long>(frames) * n);  // best predecessor of (boundary t + 1, state)
    for (int i = 0; i < n; ++i) score[i] = pi(i) > 0.0 ? std::log(pi(i)) : -std::numeric_limits<double>::infinity();
    double log_f[kMaxStates * kMaxStates], f[kMaxStates * kMaxStates];
    for (int t = 0; t < frames; ++t) {
        // The linear densities cost a fraction of the log-space ones; those are only needed when
        // some pair's density nears the bottom of the double range, where it loses its relative
        // precision (the pass tolerates that: such a pair adds nothing to a sum).
        const bool observed = !unobserved || !unobserved[t];
        const double log_scale = !observed ? 0.0
                                 : photons ? count_pair_densities(photons[t], n, model.levels.data(), blur, f)
                                           : frame_densities(values[t], frame_model, f);
        bool representable = true;
        for (int k = 0; k < n * n; ++k) representable = representable && f[k] > 1e-250;
        if (!observed) {
            for (int k = 0; k < n * n; ++k) log_f[k] = 0.0;
        } else if (representable || photons) {
            // A count's densities are relative to its largest, so only pairs that cannot explain the
            // frame at all can be 0 (log -inf: never on the path).
            for (int k = 0; k < n * n; ++k) log_f[k] = std::log(f[k]) + log_scale;
        } else {
            frame_log_densities(values[t], frame_model, log_f);
        }
        for (int j = 0; j < n; ++j) {
            double best = -std::numeric_limits<double>::infinity();
            int arg = 0;
            for (int i = 0; i < n; ++i) {
                const double s = score[i] + log_a(i, j) + log_f[i * n + j];
                if (s > best) {
                    best = s;
                    arg = i;
                }
            }
            next[j] = best;
            from[static_cast<long>(t) * n + j] = arg;
        }
        score.swap(next);
    }
    std::vector<int> path(frames + 1);
    int state = 0;
    for (int i = 1; i < n; ++i)
        if (score[i] > score[state]) state = i;
    path[frames] = state;
    for (int t = frames - 1; t >= 0; --t) {
        state = from[static_cast<long>(t) * n + state];
        path[t] = state;
    }
    return path;
}

void add_dwells(const std::vector<int>& path, double dt, DwellTimes& dwells, const unsigned char* unobserved) {
    // The jump into boundary b happened during frame b - 1.
    auto jump_seen = [&](std::size_t b) { return !unobserved || !unobserved[b - 1]; };
    std::size_t start = 0;  // first boundary of the current run
    bool first_run = true;
    for (std::size_t t = 1; t <= path.size(); ++t) {
        if (t < path.size() && path[t] == path[start]) continue;
        const bool last_run = t == path.size();
        if (!first_run && !last_run && jump_seen(start) && jump_seen(t))
            dwells.per_state[path[start]].push_back(static_cast<double>(t - start) * dt);
        first_run = false;
        start = t;
    }
}

}  // namespace kinetics
