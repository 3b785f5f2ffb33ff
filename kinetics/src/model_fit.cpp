#include "kinetics/model_fit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include <LBFGSB.h>

#include "kinetics/batch_likelihood.h"
#include "worker_pool.h"

namespace kinetics {
namespace {

constexpr int kRestarts = 3;               // solver runs when its line search gives up
constexpr int kScoutIterations = 10;       // iterations each start gets before the best goes on
constexpr double kScoutFrames = 100000.0;  // frames of the sample the starts are scouted on
// Weak priors on each molecule's own terms about the population's: offset ~ N(0, 0.2^2) in FRET
// units and ln(width / sigma) ~ N(0, 0.5^2). Against a trace of hundreds of frames they weigh
// nothing (its offset's curvature is frames / width^2, some 10^5); a trace of a few frames cannot
// carry its own width (two equal values make its likelihood grow without bound as the width goes to
// 0) and is held near the population's instead of running away.
constexpr double kOffsetPrior = 0.2;
constexpr double kLogWidthPrior = 0.5;
// A fit whose gradient promises less than this gain of log L if followed to the optimum (half the
// squared gradient in units of each parameter's curvature) has converged on the problem's scale,
// whatever the gradient test of the solver says: nothing reported would change.
constexpr double kNegligibleGain = 0.05;

int longest(const std::vector<WeightedTrace>& traces) {
    int frames = 1;
    for (const auto& t : traces) frames = std::max(frames, t.frames);
    return frames;
}

double total_frames(const std::vector<WeightedTrace>& traces) {
    double frames = 0.0;
    for (const auto& t : traces) frames += t.weight * t.frames;
    return frames;
}

bool is_forbidden(const FitOptions& options, int i, int j) {
    return std::find(options.forbidden.begin(), options.forbidden.end(), std::pair{i, j}) != options.forbidden.end();
}

// Every observed value once, sorted (ignoring the weights: they only repeat traces).
std::vector<double> pooled_sorted(const std::vector<WeightedTrace>& traces) {
    std::vector<double> values;
    for (const auto& t : traces)
        for (int f = 0; f < t.frames; ++f)
            if (t.observed(f)) values.push_back(t.values[f]);
    std::sort(values.begin(), values.end());
    return values;
}

double quantile(const std::vector<double>& sorted, double q) {
    const double pos = q * (sorted.size() - 1);
    const std::size_t lo = static_cast<std::size_t>(pos);
    const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (pos - lo) * (sorted[hi] - sorted[lo]);
}

int nearest(const std::vector<double>& levels, double x) {
    int best = 0;
    for (int k = 1; k < static_cast<int>(levels.size()); ++k)
        if (std::abs(x - levels[k]) < std::abs(x - levels[best])) best = k;
    return best;
}

Eigen::MatrixXd equal_rates(int n, double rate_out, const FitOptions& options) {
    Eigen::MatrixXd k = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j && !is_forbidden(options, i, j)) k(i, j) = rate_out / (n - 1);
    return k;
}

void fill_diagonal(Eigen::MatrixXd& k) {
    for (int i = 0; i < k.rows(); ++i) {
        k(i, i) = 0.0;
        k(i, i) = -k.row(i).sum();
    }
}

// Per-molecule values as the fit keeps them: a molecule's offset relative to the others and its
// width relative to sigma. Shifting every offset by c and every level by -c (or scaling every
// width and sigma alike) gives the same likelihood, so the offsets' and the log widths' means over
// the molecules, weighted as the traces are, are held at 0.
double weighted_mean(const std::vector<double>& values, const std::vector<WeightedTrace>& traces) {
    double sum = 0.0, weight = 0.0;
    for (std::size_t m = 0; m < values.size(); ++m) {
        sum += traces[m].weight * values[m];
        weight += traces[m].weight;
    }
    return sum / weight;
}

// The same model with centred per-molecule values (the levels and sigma take up the means).
Model centred(Model model, const std::vector<WeightedTrace>& traces) {
    if (!model.per_molecule()) return model;
    const double shift = weighted_mean(model.offsets, traces);
    for (double& level : model.levels) level += shift;
    for (double& offset : model.offsets) offset -= shift;
    std::vector<double> log_widths;
    for (double w : model.widths) log_widths.push_back(std::log(w));
    model.sigma = std::exp(weighted_mean(log_widths, traces));
    return model;
}

// Starting offsets and widths of every trace under the shared levels: the offset that centres the
// trace's observed values on their nearest shifted levels (a few rounds), the width from what is left.
Model with_molecule_estimates(Model model, const std::vector<WeightedTrace>& traces) {
    model.offsets.assign(traces.size(), 0.0);
    model.widths.assign(traces.size(), model.sigma);
    std::vector<double> shifted(model.levels.size());
    for (std::size_t m = 0; m < traces.size(); ++m) {
        const WeightedTrace& t = traces[m];
        double offset = 0.0, square = 0.0;
        for (int round = 0; round < 4; ++round) {
            for (std::size_t i = 0; i < shifted.size(); ++i) shifted[i] = model.levels[i] + offset;
            double sum = 0.0, count = 0.0;
            square = 0.0;
            for (int f = 0; f < t.frames; ++f) {
                if (!t.observed(f)) continue;
                const double r = t.values[f] - shifted[nearest(shifted, t.values[f])];
                sum += r;
                square += r * r;
                count += 1.0;
            }
            if (count == 0.0) break;
            square = square / count - (sum / count) * (sum / count);  // the spread about the new offset
            offset += sum / count;
        }
        model.offsets[m] = offset;
        // A trace with one value (or all on one level) has no spread of its own: start it at sigma's tenth.
        model.widths[m] = std::max(std::sqrt(std::max(square, 0.0)), 0.1 * model.sigma);
    }
    return model;
}

// The solver works on y: theta with the levels written as mu_1 and ln(mu_{k+1} - mu_k), so the
// states never swap places during a fit and a forbidden pair keeps meaning the pair it names; and
// with the per-molecule values free, theta's being y's minus their weighted mean.
Eigen::VectorXd to_search(const Eigen::VectorXd& theta, const ParameterLayout& layout) {
    Eigen::VectorXd y = theta;
    for (int k = 1; k < layout.levels; ++k)
        y(layout.level_index(k)) = std::log(std::max(theta(layout.level_index(k)) - theta(layout.level_index(k - 1)), 1e-300));
    return y;
}

Eigen::VectorXd from_search(const Eigen::VectorXd& y, const ParameterLayout& layout,
                            const std::vector<WeightedTrace>& traces) {
    Eigen::VectorXd theta = y;
    for (int k = 1; k < layout.levels; ++k)
        theta(layout.level_index(k)) = theta(layout.level_index(k - 1)) + std::exp(y(layout.level_index(k)));
    if (layout.molecules > 0) {
        double offsets = 0.0, log_widths = 0.0, weight = 0.0;
        for (int m = 0; m < layout.molecules; ++m) {
            offsets += traces[m].weight * y(layout.offset_index(m));
            log_widths += traces[m].weight * y(layout.log_width_index(m));
            weight += traces[m].weight;
        }
        for (int m = 0; m < layout.molecules; ++m) {
            theta(layout.offset_index(m)) -= offsets / weight;
            theta(layout.log_width_index(m)) -= log_widths / weight;
        }
    }
    return theta;
}

// d/dy from d/dtheta: mu_m depends on y_k for every m >= k, with d mu_m / d y_k = exp(y_k) (k >= 1);
// a per-molecule theta_m = y_m - sum_k w_k y_k / W, so d/dy_m = g_m - w_m (sum_k g_k) / W.
void gradient_to_search(const Eigen::VectorXd& y, const ParameterLayout& layout, const std::vector<WeightedTrace>& traces,
                        Eigen::VectorXd& gradient) {
    double tail = 0.0;
    for (int k = layout.levels - 1; k >= 0; --k) {
        tail += gradient(layout.level_index(k));
        gradient(layout.level_index(k)) = k == 0 ? tail : tail * std::exp(y(layout.level_index(k)));
    }
    if (layout.molecules > 0) {
        double offsets = 0.0, log_widths = 0.0, weight = 0.0;
        for (int m = 0; m < layout.molecules; ++m) {
            offsets += gradient(layout.offset_index(m));
            log_widths += gradient(layout.log_width_index(m));
            weight += traces[m].weight;
        }
        for (int m = 0; m < layout.molecules; ++m) {
            gradient(layout.offset_index(m)) -= traces[m].weight * offsets / weight;
            gradient(layout.log_width_index(m)) -= traces[m].weight * log_widths / weight;
        }
    }
}

// Photons per observed frame over the traces of the counts emission.
double mean_photons(const std::vector<WeightedTrace>& traces) {
    double photons = 0.0, frames = 0.0;
    for (const auto& t : traces)
        for (int f = 0; f < t.frames; ++f)
            if (t.observed(f)) {
                photons += t.weight * (*t.photon_table)[t.photon_index[f]].total;
                frames += t.weight;
            }
    return frames > 0.0 ? photons / frames : 0.0;
}

// Efficiencies a fit can start from: inside (0, 1), on the logit scale at most 4 from 0 and the
// distinct levels in order at least 0.05 apart (starts made from ratios of few photons can sit at 0
// or 1, or coincide). States that share a level keep sharing it.
Model inside_unit_interval(Model model, const ParameterLayout& layout) {
    std::vector<double> level(layout.levels, 0.5);
    for (int i = layout.states - 1; i >= 0; --i) level[layout.level_of_state(i)] = model.levels[i];
    double previous = -1e300;
    for (double& e : level) {
        const double inside = std::clamp(e, 1e-6, 1.0 - 1e-6);  // also a NaN-free logit below
        const double y = std::max(std::clamp(std::log(inside / (1.0 - inside)), -4.0, 4.0), previous + 0.05);
        e = 1.0 / (1.0 + std::exp(-y));
        previous = y;
    }
    for (int i = 0; i < layout.states; ++i) model.levels[i] = level[layout.level_of_state(i)];
    return model;
}

// L-BFGS minimises the negative log-likelihood per frame (so the tolerance means the same for any
// amount of data). Remembers the best point evaluated: a line search that gives up leaves its last
// trial in x, not the best one.
//
// The solver's variables are u = y / unit, where unit ~ 1 / sqrt(curvature per frame) of each
// parameter at the start: ln k_ij near its expected jumps per frame, levels near 1 / sigma^2,
// ln sigma near 2. Without it the rates, whose curvature is a thousand times smaller than the
// levels', take most of the iterations; with it the gradient test in u asks for about the same
// precision of every parameter relative to its statistical error.
Eigen::VectorXd parameter_units(const Model& start, const ParameterLayout& layout, const std::vector<WeightedTrace>& traces,
                                double dt, double frames) {
    Eigen::VectorXd unit(layout.size());
    const int n = layout.states, levels = layout.levels;
    SmallMatrix rates = start.rates;
    const SmallVector pi = stationary_distribution(rates);
    for (std::size_t k = 0; k < layout.free_rates.size(); ++k) {
        const auto [i, j] = layout.free_rates[k];
        unit(k) = 1.0 / std::sqrt(std::max(start.rates(i, j) * pi(i) * dt, 1.0 / frames));
    }
    // Per level: its value and the share of time spent there (states that share it add up).
    std::vector<double> value(levels, 0.0), share(levels, 0.0);
    for (int i = 0; i < n; ++i) {
        const double e = start.levels[i];
        value[layout.level_of_state(i)] = layout.counts ? std::log(e / (1.0 - e)) : e;
        share[layout.level_of_state(i)] += pi(i);
    }
    // Photon counts: a frame of n photons has curvature n E (1 - E) in logit E, about n / 5.
    const double inv_var = layout.counts ? std::max(0.2 * mean_photons(traces), 1e-3) : 1.0 / (start.sigma * start.sigma);
    unit(layout.level_index(0)) = 1.0 / std::sqrt(inv_var);
    double above = 1.0;  // share of time in levels k and up
    for (int k = 1; k < levels; ++k) {
        above -= share[k - 1];
        const double gap = value[k] - value[k - 1];
        unit(layout.level_index(k)) = 1.0 / std::sqrt(std::max(gap * gap * std::max(above, 0.01) * inv_var, 1e-12));
    }
    if (!layout.counts) unit(layout.log_sigma_index()) = 1.0 / std::sqrt(2.0);
    // A molecule's offset has curvature about its frames / width^2, its ln width about 2 frames.
    for (int m = 0; m < layout.molecules; ++m) {
        const double share = frames / std::max(traces[m].weight * traces[m].frames, 1.0);
        unit(layout.offset_index(m)) = start.widths[m] * std::sqrt(share);
        unit(layout.log_width_index(m)) = std::sqrt(share / 2.0);
    }
    return unit;
}

// The log of the priors on the per-molecule terms of theta, and its gradient added to `gradient`.
double molecule_prior(const Eigen::VectorXd& theta, const ParameterLayout& layout, const std::vector<WeightedTrace>& traces,
                      Eigen::VectorXd& gradient) {
    double log_prior = 0.0;
    for (int m = 0; m < layout.molecules; ++m) {
        const double w = traces[m].weight;  // a trace drawn twice by a resample weighs twice, prior too
        const double offset = theta(layout.offset_index(m)) / kOffsetPrior;
        const double log_width = theta(layout.log_width_index(m)) / kLogWidthPrior;
        log_prior -= 0.5 * w * (offset * offset + log_width * log_width);
        gradient(layout.offset_index(m)) -= w * offset / kOffsetPrior;
        gradient(layout.log_width_index(m)) -= w * log_width / kLogWidthPrior;
    }
    return log_prior;
}

// The solver minimises minus the log posterior per frame (log-likelihood plus the per-molecule
// priors); the likelihood alone is what the fit reports.
struct Objective {
    BatchLikelihood& evaluator;
    const std::vector<WeightedTrace>& traces;
    double frames;
    const std::atomic<bool>* cancel;
    Eigen::VectorXd unit;  // y = u * unit
    Eigen::VectorXd best_x, best_gradient;
    double best_value = std::numeric_limits<double>::infinity();
    double best_log_likelihood = -std::numeric_limits<double>::infinity();
    int evaluations = 0;

    double operator()(const Eigen::VectorXd& u, Eigen::VectorXd& gradient) {
        if (cancel && cancel->load(std::memory_order_relaxed)) throw Cancelled();
        ++evaluations;
        const Eigen::VectorXd y = u.cwiseProduct(unit);
        const Eigen::VectorXd theta = from_search(y, evaluator.layout(), traces);
        const double log_l = evaluator.evaluate(theta, traces, &gradient);
        if (!std::isfinite(log_l) || !gradient.allFinite()) {
            gradient.setZero();
            return std::numeric_limits<double>::infinity();
        }
        const double log_prior = molecule_prior(theta, evaluator.layout(), traces, gradient);
        const double value = -(log_l + log_prior) / frames;
        gradient_to_search(y, evaluator.layout(), traces, gradient);
        gradient = gradient.cwiseProduct(unit) * (-1.0 / frames);
        if (value < best_value) {
            best_value = value;
            best_log_likelihood = log_l;
            best_x = u;
            best_gradient = gradient;
        }
        return value;
    }
};

struct StartOutcome {
    Eigen::VectorXd theta;
    double log_likelihood = -std::numeric_limits<double>::infinity();
    bool converged = false;
    int iterations = 0;
    int evaluations = 0;
    std::string message;
};

ParameterLayout layout_for(const std::vector<WeightedTrace>& traces, int states, const FitOptions& options) {
    return make_layout(states, options.forbidden, options.molecule_offsets ? static_cast<int>(traces.size()) : 0,
                       options.level_of, options.emission, options.fixed);
}

// Runs one L-BFGS-B fit from `start` (the best point it evaluated, and whether it converged). A
// start without per-molecule values for these traces gets estimates when the fit has them.
StartOutcome fit_from(const std::vector<WeightedTrace>& traces, int states, const Model& start,
                      const FitOptions& options, const std::atomic<bool>* cancel) {
    const ParameterLayout layout = layout_for(traces, states, options);
    BatchLikelihood evaluator(layout, options.dt, options.blur, longest(traces), options.jobs);
    const int size = layout.size();
    // States that share levels keep the numbering of the map (ordering them would reorder it).
    Model ordered = layout.level_of.empty() ? ordered_by_level(start) : start;
    if (layout.molecules == 0) {
        ordered.offsets.clear();
        ordered.widths.clear();
    } else {
        if (ordered.offsets.size() != traces.size()) ordered = with_molecule_estimates(ordered, traces);
        ordered = centred(ordered, traces);
    }
    if (layout.counts) ordered = inside_unit_interval(ordered, layout);
    const double frames = total_frames(traces);
    const Eigen::VectorXd unit = parameter_units(ordered, layout, traces, options.dt, frames);
    const Eigen::VectorXd y_start = to_search(pack(ordered, layout), layout);
    Objective objective{evaluator, traces, frames, cancel, unit, {}, {}};
    // In u the objective per frame has a curvature near 1 in every direction, so the gradient is
    // about the distance left to the optimum, and a parameter's statistical error is about
    // 1 / sqrt(frames). Closer than 1 % of that changes no reported digit that means anything.
    const double tolerance = std::max(options.gradient_tolerance, 0.01 / std::sqrt(frames));

    // Rates stay within [0.01 / (frames dt), fastest_rate / dt]: above, frames hold several jumps
    // the frame model does not know, and a fit can use absurdly fast flicker between extra states
    // to mimic the shape of the noise; below, the whole dataset expects less than 0.01 jumps: the
    // rate is 0 for these data, the likelihood is flat, and without the bound the solver would
    // spend its iterations chasing it towards -infinity.
    const double top = std::log(options.fastest_rate / options.dt);
    const double bottom = std::min(std::log(0.01 / (frames * options.dt)), top - 1.0);
    Eigen::VectorXd lower = Eigen::VectorXd::Constant(size, -1e10), upper = Eigen::VectorXd::Constant(size, 1e10);
    for (std::size_t k = 0; k < layout.free_rates.size(); ++k) {
        lower(k) = bottom / unit(k);
        upper(k) = top / unit(k);
    }

    StartOutcome out;
    double fx = 0.0;
    bool line_search_failed = false;
    Eigen::VectorXd x = y_start.cwiseQuotient(unit).cwiseMax(lower).cwiseMin(upper);
    LBFGSpp::LBFGSBParam<double> param;
    param.epsilon = tolerance;
    param.epsilon_rel = 0.0;
    param.max_iterations = options.max_iterations;
    param.max_linesearch = 40;
    // A curvature memory as long as the parameter list: the last stretch to the optimum (the fit on
    // all frames, from the sample's optimum) then takes a fifth fewer passes than with the default 6.
    // Per-molecule values each touch one trace: they need no memory of their own.
    param.m = std::max(6, layout.shared_size());
    // A line search that fails far from the optimum usually met a stale curvature memory: the
    // solver starts again from the best point with a fresh one, a few times at most.
    for (int attempt = 0; attempt < kRestarts; ++attempt) {
        try {
            LBFGSpp::LBFGSBSolver<double> solver(param);
            out.iterations += solver.minimize(objective, x, fx, lower, upper);
            out.message = "gradient below tolerance";
            line_search_failed = false;
            break;
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& e) {
            out.message = std::string("line search stopped: ") + e.what();
            line_search_failed = true;
            if (objective.best_x.size() == 0) break;
            x = objective.best_x;
        }
    }
    out.evaluations = objective.evaluations;
    if (objective.best_x.size() == 0) {
        out.message = "the likelihood is zero at the starting point";
        return out;
    }
    const Eigen::VectorXd y_best = objective.best_x.cwiseProduct(unit);
    out.theta = from_search(y_best, layout, traces);
    out.log_likelihood = objective.best_log_likelihood;
    // The gradient along the bounds that hold a rate does not count (it points out of the box).
    Eigen::VectorXd projected = objective.best_gradient;
    for (int k = 0; k < size; ++k) {
        const double u = objective.best_x(k);
        if ((u >= upper(k) - 1e-9 * std::abs(upper(k)) && projected(k) < 0.0) ||
            (u <= lower(k) + 1e-9 * std::abs(lower(k)) && projected(k) > 0.0))
            projected(k) = 0.0;
    }
    const double gnorm = projected.lpNorm<Eigen::Infinity>();  // the solver's own test
    // In u the curvature per frame is about 1 in every direction: following the gradient to the
    // optimum would gain about frames |g|^2 / 2 of log L.
    const double gain_left = 0.5 * frames * projected.squaredNorm();
    out.converged = gnorm <= tolerance || gain_left <= kNegligibleGain;
    if (!out.converged) {
        std::ostringstream text;
        text << out.message << "; gradient " << gnorm << " above the tolerance " << tolerance
             << ", log L could still gain about " << gain_left;
        if (!line_search_failed && out.iterations >= options.max_iterations)
            text << " after " << options.max_iterations << " iterations";
        out.message = text.str();
    }
    return out;
}

// Starts for states that share levels: the starts of one state per level, spread over the states.
// The states of one level must not start alike: with equal rates they would stay alike (the
// likelihood is symmetric in them), so each gets its own speed, the first of a level the
// slowest. A pair within one level starts at the level's exit rate.
std::vector<Model> tied_starts(const std::vector<WeightedTrace>& traces, int n, const FitOptions& options);

}  // namespace

int parameter_count(int states, const std::vector<std::pair<int, int>>& forbidden, int molecules,
                    const std::vector<int>& level_of, Emission emission) {
    // Each of offsets and widths loses one degree of freedom to its mean held at 0.
    const ParameterLayout layout = make_layout(states, forbidden, molecules, level_of, emission);
    return layout.shared_size() + 2 * std::max(layout.molecules - 1, 0);
}

Model ordered_by_level(const Model& model) {
    const int n = model.num_states();
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return model.levels[a] < model.levels[b]; });
    Model out;
    out.sigma = model.sigma;
    out.offsets = model.offsets;
    out.widths = model.widths;
    out.levels.resize(n);
    if (!model.level_of.empty()) out.level_of.resize(n);
    out.rates.resize(n, n);
    for (int a = 0; a < n; ++a) {
        out.levels[a] = model.levels[order[a]];
        if (!model.level_of.empty()) out.level_of[a] = model.level_of[order[a]];
        for (int b = 0; b < n; ++b) out.rates(a, b) = model.rates(order[a], order[b]);
    }
    return out;
}

std::vector<Model> starting_models(const std::vector<WeightedTrace>& traces, int n, const FitOptions& options) {
    if (!options.level_of.empty()) return tied_starts(traces, n, options);
    const std::vector<double> pooled = pooled_sorted(traces);
    const double mean = std::accumulate(pooled.begin(), pooled.end(), 0.0) / pooled.size();
    double var = 0.0;
    for (double v : pooled) var += (v - mean) * (v - mean);
    const double sd = std::max(std::sqrt(var / pooled.size()), 1e-6);
    const double dt = options.dt;
    std::vector<Model> starts;

    if (n == 1) {
        Model m;
        m.levels = {mean};
        m.sigma = sd;
        m.rates = Eigen::MatrixXd::Zero(1, 1);
        return {m};
    }

    // 1. k-means from quantiles, then the idealised path's counts.
    {
        std::vector<double> levels(n);
        for (int k = 0; k < n; ++k) levels[k] = quantile(pooled, (k + 0.5) / n);
        for (int round = 0; round < 50; ++round) {
            std::vector<double> sum(n, 0.0), count(n, 0.0);
            for (double v : pooled) {
                const int k = nearest(levels, v);
                sum[k] += v;
                count[k] += 1.0;
            }
            const std::vector<double> before = levels;
            for (int k = 0; k < n; ++k)
                if (count[k] > 0) levels[k] = sum[k] / count[k];
            if (levels == before) break;  // a fixed point: further rounds change nothing
        }
        std::sort(levels.begin(), levels.end());
        double residual = 0.0;
        for (double v : pooled) residual += std::pow(v - levels[nearest(levels, v)], 2);
        Eigen::MatrixXd jumps = Eigen::MatrixXd::Zero(n, n);
        std::vector<double> dwell(n, 0.0);  // frames spent in each state
        // Unobserved frames are passed over: the state is taken to stay until the next observed
        // frame says otherwise.
        for (const auto& t : traces) {
            int previous = -1;
            for (int f = 0; f < t.frames; ++f) {
                if (!t.observed(f)) {
                    if (previous >= 0) dwell[previous] += 1.0;
                    continue;
                }
                const int now = nearest(levels, t.values[f]);
                if (previous >= 0) {
                    dwell[previous] += 1.0;
                    if (now != previous) jumps(previous, now) += 1.0;
                }
                previous = now;
            }
        }
        Model m;
        m.levels = levels;
        m.sigma = std::max(std::sqrt(residual / pooled.size()), 1e-3 * sd);
        m.rates = Eigen::MatrixXd::Zero(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (i != j && !is_forbidden(options, i, j))
                    // Half a jump where none was seen, so no rate starts at 0 (ln k = -inf).
                    m.rates(i, j) = std::max(jumps(i, j), 0.5) / ((dwell[i] + 1.0) * dt);
        fill_diagonal(m.rates);
        starts.push_back(m);
    }
    // 2. Quantile levels, one jump per 20 frames.
    {
        Model m;
        for (int k = 0; k < n; ++k) m.levels.push_back(quantile(pooled, (k + 0.5) / n));
        m.sigma = sd / n;
        m.rates = equal_rates(n, 0.05 / dt, options);
        fill_diagonal(m.rates);
        starts.push_back(m);
    }
    // 3. Evenly spaced levels, one jump per 5 frames, narrow.
    {
        Model m;
        const double lo = quantile(pooled, 0.05), hi = quantile(pooled, 0.95);
        for (int k = 0; k < n; ++k) m.levels.push_back(lo + (hi - lo) * (k + 0.5) / n);
        m.sigma = std::max((hi - lo) / (4.0 * n), 1e-3 * sd);
        m.rates = equal_rates(n, 0.2 / dt, options);
        fill_diagonal(m.rates);
        starts.push_back(m);
    }
    // Distinct levels are needed: with fewer distinct values than states, spread them a little.
    for (Model& m : starts)
        for (int k = 1; k < n; ++k)
            if (m.levels[k] <= m.levels[k - 1]) m.levels[k] = m.levels[k - 1] + 1e-3 * sd;
    return starts;
}

namespace {

std::vector<Model> tied_starts(const std::vector<WeightedTrace>& traces, int n, const FitOptions& options) {
    const std::vector<int>& level_of = options.level_of;
    const int levels = *std::max_element(level_of.begin(), level_of.end()) + 1;
    FitOptions plain = options;
    plain.forbidden.clear();
    plain.level_of.clear();
    std::vector<int> size(levels, 0), rank(n, 0);
    for (int i = 0; i < n; ++i) rank[i] = size[level_of[i]]++;
    std::vector<Model> starts;
    for (const Model& by_level : starting_models(traces, levels, plain)) {
        Model m;
        m.sigma = by_level.sigma;
        m.level_of = level_of;
        m.rates = Eigen::MatrixXd::Zero(n, n);
        for (int i = 0; i < n; ++i) {
            const int a = level_of[i];
            m.levels.push_back(by_level.levels[a]);
            const double exit = levels > 1 ? -by_level.rates(a, a) : 0.2 / options.dt;
            // Speeds 1/2, 1, 2, ... times the level's within one level, the first slowest.
            const double speed = std::pow(2.0, rank[i] - 0.5 * (size[a] - 1));
            for (int j = 0; j < n; ++j) {
                if (i == j || is_forbidden(options, i, j)) continue;
                const int b = level_of[j];
                const double base = a == b ? std::max(exit, 0.02 / options.dt) : by_level.rates(a, b);
                m.rates(i, j) = speed * std::max(base, 1e-3 / options.dt) / size[b];
            }
        }
        fill_diagonal(m.rates);
        starts.push_back(m);
    }
    return starts;
}

}  // namespace

FitResult fit_model(const std::vector<WeightedTrace>& traces, int states, const FitOptions& options,
                    const std::vector<Model>& starts, const std::atomic<bool>* cancel) {
    const ParameterLayout layout = layout_for(traces, states, options);
    FitResult result;
    result.num_parameters = parameter_count(states, options.forbidden, layout.molecules, options.level_of, options.emission);
    StartOutcome best;
    // A model fitted to other traces (the scouting sample) starts these with fresh per-molecule values.
    auto shared_only = [](Model m) {
        m.offsets.clear();
        m.widths.clear();
        return m;
    };
    if (starts.size() == 1) {
        best = fit_from(traces, states, starts[0], options, cancel);
        result.starts = 1;
        result.evaluations = best.evaluations;
    } else {
        // Scout: a few iterations from every start, on a sample of the traces when there are many
        // frames; then only the best scout is fitted to convergence on all traces. Starts that end
        // in the same optimum (the usual case) then cost a few iterations each instead of a fit.
        std::vector<WeightedTrace> sample;
        const double frames = total_frames(traces);
        const int stride = frames > 2 * kScoutFrames ? static_cast<int>(std::ceil(frames / kScoutFrames)) : 1;
        for (std::size_t k = 0; k < traces.size(); k += stride) sample.push_back(traces[k]);
        FitOptions scout = options;
        scout.max_iterations = std::min(options.max_iterations, kScoutIterations);
        StartOutcome leader;
        const ParameterLayout sample_layout = layout_for(sample, states, options);
        // The scouts run side by side, the jobs left over going to each one's likelihood pass; a
        // scout does not depend on its jobs, and the leader is picked in the order of the starts.
        const int count = static_cast<int>(starts.size());
        const int threads = std::max(1, std::min(options.jobs, count));
        scout.jobs = std::max(1, options.jobs / threads);
        std::vector<StartOutcome> scouts(count);
        run_side_by_side(count, threads, [&](int k) {
            scouts[k] = fit_from(sample, states, stride > 1 ? shared_only(starts[k]) : starts[k], scout, cancel);
        });
        for (StartOutcome& out : scouts) {
            ++result.starts;
            result.evaluations += out.evaluations;
            if (out.theta.size() > 0 && (leader.theta.size() == 0 || out.log_likelihood > leader.log_likelihood))
                leader = std::move(out);
        }
        if (leader.theta.size() > 0 && stride > 1) {
            // Converge on the sample first: the fit on all frames then starts next to its optimum.
            StartOutcome refined = fit_from(sample, states, unpack(leader.theta, sample_layout), options, cancel);
            result.evaluations += refined.evaluations;
            if (refined.theta.size() > 0) {
                const Model near = shared_only(unpack(refined.theta, sample_layout));
                best = fit_from(traces, states, near, options, cancel);
                result.evaluations += best.evaluations;
            }
        }
        if (best.theta.size() == 0 && leader.theta.size() > 0) {
            Model from_leader = unpack(leader.theta, sample_layout);
            best = fit_from(traces, states, stride > 1 ? shared_only(from_leader) : from_leader, options, cancel);
            result.evaluations += best.evaluations;
        }
    }
    if (best.theta.size() == 0) {
        result.message = "no starting point had a finite likelihood";
        return result;
    }
    result.log_likelihood = best.log_likelihood;
    const double top = options.fastest_rate / options.dt;
    for (std::size_t k = 0; k < layout.free_rates.size(); ++k)
        if (std::exp(best.theta(k)) >= top * (1.0 - 1e-6)) result.rate_at_bound = true;
    result.converged = best.converged;
    result.iterations = best.iterations;
    result.message = best.message;
    BatchLikelihood evaluator(layout, options.dt, options.blur, longest(traces), options.jobs);
    const Eigen::MatrixXd expected = evaluator.expected_transitions(best.theta, traces);
    const Model fitted = unpack(best.theta, layout);
    // States that share levels keep the numbering of the map (their levels are in order already).
    const bool keep_order = !layout.level_of.empty();
    result.model = keep_order ? fitted : ordered_by_level(fitted);
    // Permute the expected counts the same way as the states.
    std::vector<int> order(states);
    std::iota(order.begin(), order.end(), 0);
    if (!keep_order)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return fitted.levels[a] < fitted.levels[b]; });
    result.expected_transitions.resize(states, states);
    for (int a = 0; a < states; ++a)
        for (int b = 0; b < states; ++b) result.expected_transitions(a, b) = expected(order[a], order[b]);
    return result;
}

}  // namespace kinetics
