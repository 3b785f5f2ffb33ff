#include "kinetics/sandwich.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <Eigen/Cholesky>
#include <Eigen/Dense>

#include "kinetics/batch_likelihood.h"

namespace kinetics {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An efficiency from its logit (the counts emission's level parameter).
double logistic(double y) { return 1.0 / (1.0 + std::exp(-y)); }

int longest(const std::vector<WeightedTrace>& traces) {
    int frames = 1;
    for (const auto& t : traces) frames = std::max(frames, t.frames);
    return frames;
}

}  // namespace

double student_t_975(int dof) {
    constexpr double q = 0.975;
    if (dof <= 1) return std::tan(std::numbers::pi * (q - 0.5));
    if (dof == 2) return (2.0 * q - 1.0) / std::sqrt(2.0 * q * (1.0 - q));
    // Abramowitz and Stegun 26.7.5.
    const double z = 1.959963984540054, v = dof;
    const double z2 = z * z, z3 = z2 * z, z5 = z3 * z2, z7 = z5 * z2, z9 = z7 * z2;
    const double g1 = (z3 + z) / 4.0;
    const double g2 = (5.0 * z5 + 16.0 * z3 + 3.0 * z) / 96.0;
    const double g3 = (3.0 * z7 + 19.0 * z5 + 17.0 * z3 - 15.0 * z) / 384.0;
    const double g4 = (79.0 * z9 + 776.0 * z7 + 1482.0 * z5 - 1920.0 * z3 - 945.0 * z) / 92160.0;
    return z + g1 / v + g2 / (v * v) + g3 / (v * v * v) + g4 / (v * v * v * v);
}

SandwichResult sandwich_intervals(const std::vector<WeightedTrace>& traces, const FitResult& fit,
                                  const FitOptions& options, const AnalysisHooks& hooks) {
    const Model& model = fit.model;
    const int n = model.num_states();
    SandwichResult result;
    result.molecules = static_cast<int>(traces.size());
    result.rate_low = Eigen::MatrixXd::Constant(n, n, kNaN);
    result.rate_high = result.rate_low;
    result.levels.assign(n, Interval{});
    if (result.molecules < 2) {
        result.note = "the sandwich needs at least 2 molecules";
        return result;
    }

    // With per-molecule offsets and widths the model holds one of each per trace; they stay at their
    // fitted values here (only the shared parameters are varied).
    const int molecules = model.per_molecule() ? static_cast<int>(traces.size()) : 0;
    const ParameterLayout layout = make_layout(n, options.forbidden, molecules, options.level_of, options.emission);
    const int size = layout.shared_size();
    const Eigen::VectorXd theta = pack(model, layout);

    // A rate the fit holds at one of its bounds (model_fit.cpp: 1/dt above, 0.01 expected jumps in
    // all the data below) is not at a maximum of log L: it stays out of the covariance.
    double frames = 0.0;
    for (const auto& t : traces) frames += t.weight * t.frames;
    const double top = std::log(options.fastest_rate / options.dt);
    const double bottom = std::min(std::log(0.01 / (frames * options.dt)), top - 1.0);
    std::vector<int> free;
    int held = 0;  // at the top; a rate at the floor gets its interval from the profile (profile_bounds.h)
    for (int k = 0; k < size; ++k) {
        const bool rate = k < static_cast<int>(layout.free_rates.size());
        if (rate && (theta(k) >= top - 1e-6 || theta(k) <= bottom + 1e-6)) {
            held += theta(k) >= top - 1e-6 ? 1 : 0;
            continue;
        }
        free.push_back(k);
    }
    const int p = static_cast<int>(free.size());

    BatchLikelihood likelihood(layout, options.dt, options.blur, longest(traces), options.jobs);
    // Curvature: central differences of the analytic gradient. The steps are small against any
    // parameter's statistical error (ln k and ln sigma in natural units, levels in sigma).
    Eigen::MatrixXd hessian(p, p);
    Eigen::VectorXd up_gradient, down_gradient;
    for (int a = 0; a < p; ++a) {
        if (hooks.cancel && hooks.cancel->load()) throw Cancelled();
        if (hooks.progress) hooks.progress("intervals", a, p + 1);
        const int k = free[a];
        // Photon counts have their levels on the logit scale, in natural units like ln k.
        const bool level = k >= layout.level_index(0) && k < layout.level_index(layout.levels);
        const double h = 1e-4 * (level && !layout.counts ? model.sigma : 1.0);
        Eigen::VectorXd up = theta, down = theta;
        up(k) += h;
        down(k) -= h;
        const double l_up = likelihood.evaluate(up, traces, &up_gradient);
        const double l_down = likelihood.evaluate(down, traces, &down_gradient);
        if (!std::isfinite(l_up) || !std::isfinite(l_down)) {
            result.note = "the likelihood is not finite next to the fitted point";
            return result;
        }
        for (int b = 0; b < p; ++b) hessian(b, a) = (up_gradient(free[b]) - down_gradient(free[b])) / (2.0 * h);
    }
    const Eigen::MatrixXd information = -0.5 * (hessian + hessian.transpose());
    if (hooks.progress) hooks.progress("intervals", p, p + 1);
    const Eigen::MatrixXd all_scores = likelihood.trace_gradients(theta, traces);
    if (hooks.progress) hooks.progress("intervals", p + 1, p + 1);
    if (!all_scores.allFinite()) {
        result.note = "some molecule has no finite likelihood at the fitted point";
        return result;
    }
    Eigen::MatrixXd scores(all_scores.rows(), p);
    for (int a = 0; a < p; ++a) scores.col(a) = all_scores.col(free[a]);
    const double m = result.molecules;
    const Eigen::MatrixXd meat = scores.transpose() * scores * (m / (m - 1.0));

    // The variances of the parameters in `kept` (positions in free), the others held at the fit.
    auto variances = [&](const std::vector<int>& kept, Eigen::VectorXd& out) {
        const int q = static_cast<int>(kept.size());
        Eigen::MatrixXd info(q, q), b(q, q);
        for (int x = 0; x < q; ++x)
            for (int y = 0; y < q; ++y) {
                info(x, y) = information(kept[x], kept[y]);
                b(x, y) = meat(kept[x], kept[y]);
            }
        const Eigen::LLT<Eigen::MatrixXd> cholesky(info);
        if (cholesky.info() != Eigen::Success) return false;
        const Eigen::MatrixXd bread = cholesky.solve(Eigen::MatrixXd::Identity(q, q));
        out = (bread * b * bread).diagonal();
        return true;
    };
    std::vector<int> all(p);
    for (int a = 0; a < p; ++a) all[a] = a;
    Eigen::VectorXd variance;
    if (!variances(all, variance)) {
        result.note = "log L is not curved like a maximum at the fitted point (a parameter the data do not determine)";
        return result;
    }
    // A rate the data hardly determine (ln k uncertain by more than 1: an interval wider than a
    // factor of 50, typically a path almost never taken) is far from the quadratic the sandwich
    // assumes; its wide interval stands, but the others are computed with it held at the fit, as
    // the bootstrap sees it: its wandering over decades of tiny rates hardly moves them.
    std::vector<int> determined;
    for (int a = 0; a < p; ++a)
        if (!(free[a] < static_cast<int>(layout.free_rates.size()) && variance(a) > 1.0)) determined.push_back(a);
    if (static_cast<int>(determined.size()) < p) {
        Eigen::VectorXd part;
        if (variances(determined, part))
            for (std::size_t x = 0; x < determined.size(); ++x) variance(determined[x]) = part(x);
    }

    const double t = student_t_975(result.molecules - 1);
    for (int a = 0; a < p; ++a) {
        const int k = free[a];
        const double half = t * std::sqrt(std::max(variance(a), 0.0));
        if (k < static_cast<int>(layout.free_rates.size())) {
            // Within the rates the fit can reach: a rate the data hardly determine can have a log-scale
            // interval that spans many decades.
            const auto [i, j] = layout.free_rates[k];
            result.rate_low(i, j) = std::exp(std::max(theta(k) - half, bottom));
            result.rate_high(i, j) = std::exp(std::min(theta(k) + half, top));
        } else if (molecules > 0) {
            // Held at their fitted values, the offsets would leave out most of the levels' and
            // sigma's uncertainty (the spread between molecules): no interval rather than a narrow one.
        } else if (k == layout.log_sigma_index()) {
            result.sigma = {std::exp(theta(k) - half), std::exp(theta(k) + half)};
        } else {
            // A level shared by several states gives each of them its interval.
            for (int i = 0; i < n; ++i)
                if (layout.level_index(layout.level_of_state(i)) == k)
                    result.levels[i] = layout.counts ? Interval{logistic(theta(k) - half), logistic(theta(k) + half)}
                                                     : Interval{theta(k) - half, theta(k) + half};
        }
    }
    result.computed = true;
    if (held > 0) result.note = "a rate held at the fastest rate the fit allows has no interval";
    if (molecules > 0)
        result.note += std::string(result.note.empty() ? "" : "; ") +
                       "levels and sigma have no sandwich interval with per-molecule offsets (the bootstrap gives them)";
    return result;
}

}  // namespace kinetics
