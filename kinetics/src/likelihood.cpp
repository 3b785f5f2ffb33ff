#include "kinetics/likelihood.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "minimise/forward_backward.h"

namespace kinetics {
namespace {
constexpr double kSmallestRate = 1e-300;  // what ln k starts from when a rate is 0

// An efficiency's parameter under the counts emission, and back.
double logit(double e) { return std::log(e / (1.0 - e)); }
double logistic(double y) { return 1.0 / (1.0 + std::exp(-y)); }
}

std::string check_level_map(const std::vector<int>& level_of, int states) {
    if (static_cast<int>(level_of.size()) != states)
        return "the level map names " + std::to_string(level_of.size()) + " states but the model has " +
               std::to_string(states);
    const int levels = level_of.empty() ? 0 : *std::max_element(level_of.begin(), level_of.end()) + 1;
    for (int level : level_of)
        if (level < 0) return "the level map holds a level below 1";
    for (int l = 0; l < levels; ++l)
        if (std::find(level_of.begin(), level_of.end(), l) == level_of.end())
            return "level " + std::to_string(l + 1) + " of the level map has no state";
    return {};
}

ParameterLayout make_layout(int states, const std::vector<std::pair<int, int>>& forbidden, int molecules,
                            const std::vector<int>& level_of, Emission emission, const std::vector<FixedRate>& fixed) {
    ParameterLayout layout;
    layout.states = states;
    layout.counts = emission == Emission::Counts;
    layout.molecules = layout.counts ? 0 : molecules;
    layout.level_of = level_of;
    layout.levels = level_of.empty() ? states : *std::max_element(level_of.begin(), level_of.end()) + 1;
    auto held = [&](int i, int j) {
        return std::any_of(fixed.begin(), fixed.end(), [&](const FixedRate& f) { return f.from == i && f.to == j; });
    };
    for (int i = 0; i < states; ++i)
        for (int j = 0; j < states; ++j)
            if (i != j && std::find(forbidden.begin(), forbidden.end(), std::pair{i, j}) == forbidden.end() &&
                !held(i, j))
                layout.free_rates.emplace_back(i, j);
    for (const FixedRate& f : fixed)
        if (f.from != f.to && f.from >= 0 && f.to >= 0 && f.from < states && f.to < states) layout.fixed_rates.push_back(f);
    return layout;
}

Eigen::VectorXd pack(const Model& model, const ParameterLayout& layout) {
    Eigen::VectorXd theta(layout.size());
    for (std::size_t k = 0; k < layout.free_rates.size(); ++k) {
        const auto [i, j] = layout.free_rates[k];
        theta(k) = std::log(std::max(model.rates(i, j), kSmallestRate));
    }
    for (int i = layout.states - 1; i >= 0; --i)
        theta(layout.level_index(layout.level_of_state(i))) = layout.counts ? logit(model.levels[i]) : model.levels[i];
    if (!layout.counts) theta(layout.log_sigma_index()) = std::log(model.sigma);
    for (int m = 0; m < layout.molecules; ++m) {
        const bool own = model.per_molecule();
        theta(layout.offset_index(m)) = own ? model.offsets[m] : 0.0;
        theta(layout.log_width_index(m)) = own ? std::log(model.widths[m] / model.sigma) : 0.0;
    }
    return theta;
}

Model unpack(const Eigen::VectorXd& theta, const ParameterLayout& layout) {
    Model model;
    const int n = layout.states;
    model.rates = Eigen::MatrixXd::Zero(n, n);
    for (std::size_t k = 0; k < layout.free_rates.size(); ++k) {
        const auto [i, j] = layout.free_rates[k];
        model.rates(i, j) = std::exp(theta(k));
        model.rates(i, i) -= model.rates(i, j);
    }
    for (const FixedRate& f : layout.fixed_rates) {
        model.rates(f.from, f.to) = f.rate;
        model.rates(f.from, f.from) -= f.rate;
    }
    model.levels.resize(n);
    for (int i = 0; i < n; ++i) {
        const double level = theta(layout.level_index(layout.level_of_state(i)));
        model.levels[i] = layout.counts ? logistic(level) : level;
    }
    model.level_of = layout.level_of;
    model.sigma = layout.counts ? 0.0 : std::exp(theta(layout.log_sigma_index()));
    for (int m = 0; m < layout.molecules; ++m) {
        model.offsets.push_back(theta(layout.offset_index(m)));
        model.widths.push_back(model.sigma * std::exp(theta(layout.log_width_index(m))));
    }
    return model;
}

LikelihoodEvaluator::LikelihoodEvaluator(const ParameterLayout& layout, double dt, bool blur, int longest_trace)
    : layout_(layout), dt_(dt), blur_(blur), n_(layout.states) {
    const long frames = std::max(longest_trace, 1);
    densities_.resize(frames * n_ * n_);
    weights_.resize(frames * n_ * n_);
    phi_.resize(frames * n_);
    tail_.resize(frames * n_);
    kind_.resize(frames);
    frame_terms_.resize(frames * 4 * n_ * n_);
    alpha_.resize((frames + 1) * n_);
    beta_.resize((frames + 1) * n_);
    scale_.resize(frames + 1);
    frame_model_ = {n_, levels_, 1.0, blur_};
}

void LikelihoodEvaluator::set_parameters(const Eigen::VectorXd& theta) {
    rates_ = SmallMatrix::Zero(n_, n_);
    for (std::size_t k = 0; k < layout_.free_rates.size(); ++k) {
        const auto [i, j] = layout_.free_rates[k];
        const double rate = std::exp(theta(k));
        rates_(i, j) = rate;
        rates_(i, i) -= rate;
    }
    for (const FixedRate& f : layout_.fixed_rates) {
        rates_(f.from, f.to) = f.rate;
        rates_(f.from, f.from) -= f.rate;
    }
    transition_ = transition_matrix(rates_, dt_);
    stationary_ = stationary_distribution(rates_);
    for (int i = 0; i < n_; ++i) {
        const double level = theta(layout_.level_index(layout_.level_of_state(i)));
        shared_levels_[i] = layout_.counts ? logistic(level) : level;
    }
    shared_sigma_ = layout_.counts ? 1.0 : std::exp(theta(layout_.log_sigma_index()));
    counted_table_ = nullptr;
    // The gaps between levels are the same for every molecule. Equal levels (states that share a
    // level) get 0, never used: levels_apart then sends every frame through the general form, whose
    // close-level branch is the Gaussian of the shared level.
    for (int i = 0; i < n_; ++i)
        for (int j = 0; j < n_; ++j) {
            const double gap = shared_levels_[i] - shared_levels_[j];
            inv_gap_[i * n_ + j] = i != j && gap != 0.0 ? 1.0 / gap : 0.0;
            coupling_[i * n_ + j] = transition_(i, j) * inv_gap_[i * n_ + j];
        }
    set_molecule(theta, -1);
}

void LikelihoodEvaluator::set_molecule(const Eigen::VectorXd& theta, int m) {
    const bool own = m >= 0 && layout_.molecules > 0;
    const double offset = own ? theta(layout_.offset_index(m)) : 0.0;
    for (int i = 0; i < n_; ++i) levels_[i] = shared_levels_[i] + offset;
    frame_model_.sigma = own ? shared_sigma_ * std::exp(theta(layout_.log_width_index(m))) : shared_sigma_;
    closed_form_ = levels_apart(frame_model_);
}

double LikelihoodEvaluator::forward_trace(const WeightedTrace& trace, bool derivatives) {
    const int n = n_, nn = n_ * n_;
    frame_log_scale_ = 0.0;
    if (!layout_.counts) trace_state_terms(trace.values, trace.frames, frame_model_, phi_.data(), tail_.data(), width_);
    for (int t = 0; t < trace.frames; ++t) {
        double* f = densities_.data() + static_cast<long>(t) * nn;
        double* w = weights_.data() + static_cast<long>(t) * nn;
        if (!trace.observed(t)) {
            kind_[t] = kUnobserved;
            for (int k = 0; k < nn; ++k) f[k] = 1.0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) w[i * n + j] = transition_(i, j);
            continue;
        }
        if (layout_.counts) {
            const int c = trace.photon_index[t];
            kind_[t] = kCounted;
            const double* terms = count_terms_.data() + static_cast<long>(c) * 3 * nn;
            frame_log_scale_ += count_scale_[c];
            for (int k = 0; k < nn; ++k) f[k] = terms[k];
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) w[i * n + j] = f[i * n + j] * transition_(i, j);
            continue;
        }
        const double x = trace.values[t];
        const double* phi = phi_.data() + static_cast<long>(t) * n;
        const double* tail = tail_.data() + static_cast<long>(t) * n;
        const bool special = !(closed_form_ && apart_pair_densities(x, frame_model_, phi, tail, inv_gap_, f));
        kind_[t] = special ? kSpecial : kClosedForm;
        if (special && derivatives) {
            // f and its three derivatives, kept for the gradient pass: 4 n^2 values per frame.
            double* d = frame_terms_.data() + static_cast<long>(t) * 4 * nn;
            frame_log_scale_ += frame_pair_densities(x, frame_model_, phi, tail, d, d + nn, d + 2 * nn, d + 3 * nn);
            for (int k = 0; k < nn; ++k) f[k] = d[k];
        } else if (special) {
            frame_log_scale_ += frame_pair_densities(x, frame_model_, phi, tail, f);
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) w[i * n + j] = f[i * n + j] * transition_(i, j);
    }
    const double log_l = minimise::forward(n, trace.frames, stationary_.data(), weights_.data(), alpha_.data(), scale_.data());
    return log_l + frame_log_scale_;
}

LikelihoodEvaluator::Sums& LikelihoodEvaluator::Sums::operator+=(const Sums& other) {
    log_likelihood += other.log_likelihood;
    for (int k = 0; k < kMaxStates * kMaxStates; ++k) {
        d_transition[k] += other.d_transition[k];
        closed_pairs[k] += other.closed_pairs[k];
    }
    for (int k = 0; k < kMaxStates; ++k) {
        d_stationary[k] += other.d_stationary[k];
        d_levels[k] += other.d_levels[k];
        net_phi[k] += other.net_phi[k];
    }
    d_log_sigma += other.d_log_sigma;
    return *this;
}

// For a closed-form pair i != j, with inv_d = 1 / (mu_i - mu_j) and p = lambda_ij A_ij,
//   p df/dmu_i = p (phi_i / sigma - f) inv_d,   p df/dmu_j = p (f - phi_j / sigma) inv_d,
//   p df/dln sigma = p (z_i phi_i - z_j phi_j) inv_d.
// Summed over pairs the phi terms become phi_m S_m / sigma and z_m phi_m S_m per state, and the f
// terms depend on the frame only through lambda_ij f, so they are summed over frames first.
std::pair<double, double> LikelihoodEvaluator::backward_gradient(const WeightedTrace& trace, Sums& sums) {
    const int n = n_, nn = n_ * n_;
    const double inv_s = 1.0 / frame_model_.sigma;
    // A local copy of the sums: the compiler can then keep them apart from the arrays read here.
    // The level and sigma sums start from 0, so this trace's own share can be read off at the end.
    Sums local = sums;
    for (int m = 0; m < n; ++m) local.d_levels[m] = local.net_phi[m] = 0.0;
    local.d_log_sigma = 0.0;
    double stay[kMaxStates];  // A_mm
    for (int m = 0; m < n; ++m) stay[m] = transition_(m, m);
    double* beta = beta_.data();
    for (int i = 0; i < n; ++i) beta[trace.frames * n + i] = 1.0;
    for (int t = trace.frames - 1; t >= 0; --t) {
        const double* next = beta + (t + 1) * n;  // beta of the state at the end of frame t
        double* here = beta + t * n;
        const double* w = weights_.data() + static_cast<long>(t) * nn;
        const double* a = alpha_.data() + t * n;
        const double inv = 1.0 / scale_[t + 1];
        const double g = trace.weight * inv;
        double ga[kMaxStates];
        for (int i = 0; i < n; ++i) {
            const double* row = w + i * n;
            double s = 0.0;
            for (int j = 0; j < n; ++j) s += row[j] * next[j];
            here[i] = s * inv;
            ga[i] = a[i] * g;
        }
        if (kind_[t] == kUnobserved) {
            // f = 1 for every pair: the frame's only parameters are A's.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) local.d_transition[i * n + j] += ga[i] * next[j];
            continue;
        }
        if (kind_[t] == kClosedForm) {
            const double* f = densities_.data() + static_cast<long>(t) * nn;
            const double* phi = phi_.data() + static_cast<long>(t) * n;
            double u[kMaxStates], v[kMaxStates] = {};
            for (int i = 0; i < n; ++i) {
                const double* b_row = coupling_ + i * n;
                double* pairs = local.closed_pairs + i * n;
                const double* f_row = f + i * n;
                double ui = 0.0;
                for (int j = 0; j < n; ++j) {
                    pairs[j] += ga[i] * next[j] * f_row[j];
                    ui += b_row[j] * next[j];
                    v[j] += ga[i] * b_row[j];
                }
                u[i] = ui;
            }
            const double x = trace.values[t];
            for (int m = 0; m < n; ++m) {
                const double z = (x - levels_[m]) * inv_s;
                const double net = phi[m] * (ga[m] * u[m] - next[m] * v[m]);
                local.net_phi[m] += net;
                local.d_log_sigma += z * net;
                // The pair m -> m: f = phi_m / sigma.
                const double q = stay[m] * ga[m] * next[m] * f[m * n + m];
                local.d_levels[m] += q * z * inv_s;
                local.d_log_sigma += q * (z * z - 1.0);
            }
            continue;
        }
        if (kind_[t] == kCounted) {
            const double* f = count_terms_.data() + static_cast<long>(trace.photon_index[t]) * 3 * nn;
            const double* df_start = f + nn;
            const double* df_end = f + 2 * nn;
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    const int k = i * n + j;
                    const double lambda = ga[i] * next[j];
                    local.d_transition[k] += lambda * f[k];
                    const double p = lambda * transition_(i, j);  // dlogL / df_t(i, j), by efficiencies
                    local.d_levels[i] += p * df_start[k];
                    local.d_levels[j] += p * df_end[k];
                }
            }
            continue;
        }
        const double* f = frame_terms_.data() + static_cast<long>(t) * 4 * nn;
        const double* df_start = f + nn;
        const double* df_end = f + 2 * nn;
        const double* df_sigma = f + 3 * nn;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const int k = i * n + j;
                const double lambda = ga[i] * next[j];  // dlogL / d(A_ij f_t(i, j)), in this frame's units
                local.d_transition[k] += lambda * f[k];
                const double p = lambda * transition_(i, j);  // dlogL / df_t(i, j)
                local.d_levels[i] += p * df_start[k];
                local.d_levels[j] += p * df_end[k];
                local.d_log_sigma += p * df_sigma[k];
            }
        }
    }
    for (int i = 0; i < n; ++i) local.d_stationary[i] += trace.weight * beta[i];
    // The phi terms carry this trace's 1 / sigma. The pair terms summed in closed_pairs move level
    // derivative from one state to another and add nothing to the offset's.
    double d_offset = 0.0;
    for (int m = 0; m < n; ++m) {
        const double own = local.d_levels[m] + local.net_phi[m] * inv_s;
        d_offset += own;
        local.d_levels[m] = sums.d_levels[m] + own;
        local.net_phi[m] = 0.0;
    }
    const double d_log_width = local.d_log_sigma;
    local.d_log_sigma += sums.d_log_sigma;
    sums = local;
    return {d_offset, d_log_width};
}

double LikelihoodEvaluator::evaluate(const Eigen::VectorXd& theta, const std::vector<WeightedTrace>& traces,
                                     Eigen::VectorXd* gradient) {
    prepare(theta);
    Sums sums;
    if (gradient) gradient->resize(layout_.size());
    const bool per_molecule = layout_.molecules > 0;
    assert(!per_molecule || static_cast<int>(traces.size()) == layout_.molecules);
    std::pair<double, double> own;
    for (std::size_t m = 0; m < traces.size(); ++m) {
        if (!add_trace(theta, static_cast<int>(m), traces[m], gradient != nullptr, sums, &own))
            return -std::numeric_limits<double>::infinity();
        if (gradient && per_molecule) {
            (*gradient)(layout_.offset_index(static_cast<int>(m))) = own.first;
            (*gradient)(layout_.log_width_index(static_cast<int>(m))) = own.second;
        }
    }
    if (gradient) finish(sums, *gradient);
    return sums.log_likelihood;
}

void LikelihoodEvaluator::prepare(const Eigen::VectorXd& theta) { set_parameters(theta); }

bool LikelihoodEvaluator::add_trace(const Eigen::VectorXd& theta, int m, const WeightedTrace& trace, bool derivatives,
                                    Sums& sums, std::pair<double, double>* own) {
    if (layout_.molecules > 0) set_molecule(theta, m);
    assert(!layout_.counts || (trace.photon_table && trace.photon_index));
    if (layout_.counts && trace.photon_table != counted_table_) fill_count_terms(*trace.photon_table);
    const double log_l = forward_trace(trace, derivatives);
    if (!std::isfinite(log_l)) return false;
    sums.log_likelihood += trace.weight * log_l;
    if (derivatives) {
        const std::pair<double, double> mine = backward_gradient(trace, sums);
        if (own) *own = mine;
    }
    return true;
}

void LikelihoodEvaluator::finish(const Sums& sums, Eigen::VectorXd& gradient) const {
    const int n = n_;
    SmallMatrix d_transition(n, n);
    SmallVector d_stationary(n);
    double d_levels[kMaxStates];
    for (int m = 0; m < n; ++m) {
        d_stationary(m) = sums.d_stationary[m];
        d_levels[m] = sums.d_levels[m];
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int k = i * n + j;
            d_transition(i, j) = sums.d_transition[k] + sums.closed_pairs[k];
            const double by_f = sums.closed_pairs[k] * coupling_[k];  // sum of p f inv_d over frames
            d_levels[i] -= by_f;
            d_levels[j] += by_f;
        }

    const SmallMatrix by_transition = transition_matrix_rate_gradient(rates_, dt_, d_transition);
    const SmallMatrix by_stationary = stationary_rate_gradient(rates_, stationary_, d_stationary);
    Eigen::VectorXd& g = gradient;
    for (std::size_t k = 0; k < layout_.free_rates.size(); ++k) {
        const auto [i, j] = layout_.free_rates[k];
        g(k) = rates_(i, j) * (by_transition(i, j) + by_stationary(i, j));  // chain rule for ln k
    }
    for (int l = 0; l < layout_.levels; ++l) g(layout_.level_index(l)) = 0.0;
    for (int i = 0; i < n; ++i) {
        // Under the counts emission d_levels is by the efficiency E, and dE / d logit E = E (1 - E).
        const double e = shared_levels_[i];
        const double by_parameter = layout_.counts ? e * (1.0 - e) : 1.0;
        g(layout_.level_index(layout_.level_of_state(i))) += d_levels[i] * by_parameter;
    }
    if (!layout_.counts) g(layout_.log_sigma_index()) = sums.d_log_sigma;
}

void LikelihoodEvaluator::fill_count_terms(const std::vector<PhotonCount>& table) {
    const int nn = n_ * n_;
    // Sized by the first table; a later pass over the same table reuses the arrays.
    count_terms_.resize(table.size() * 3 * nn);
    count_scale_.resize(table.size());
    for (std::size_t c = 0; c < table.size(); ++c) {
        double* terms = count_terms_.data() + c * 3 * nn;
        count_scale_[c] = count_pair_densities(table[c], n_, levels_, blur_, terms, terms + nn, terms + 2 * nn);
    }
    counted_table_ = &table;
}

Eigen::MatrixXd LikelihoodEvaluator::expected_transitions(const Eigen::VectorXd& theta,
                                                          const std::vector<WeightedTrace>& traces) {
    set_parameters(theta);
    const int n = n_;
    Eigen::MatrixXd pairs = Eigen::MatrixXd::Zero(n, n);
    double sums[kMaxStates * kMaxStates];
    for (std::size_t m = 0; m < traces.size(); ++m) {
        const WeightedTrace& trace = traces[m];
        if (layout_.molecules > 0) set_molecule(theta, static_cast<int>(m));
        if (layout_.counts && trace.photon_table != counted_table_) fill_count_terms(*trace.photon_table);
        if (!std::isfinite(forward_trace(trace, false))) continue;
        minimise::backward(n, trace.frames, weights_.data(), scale_.data(), beta_.data());
        minimise::pair_posterior_sums(n, trace.frames, weights_.data(), alpha_.data(), beta_.data(), scale_.data(), sums);
        for (int k = 0; k < n * n; ++k) pairs(k / n, k % n) += trace.weight * sums[k];
    }
    // pairs(a, b) is the expected number of frames that start in a and end in b. Counting the
    // frames with a != b would miss the jumps of frames that leave and come back (a -> c -> a) and
    // count a -> c -> b as one a -> b jump, and no frame is ever certain to hold just one jump; the
    // jumps the fitted rate stands for are k_ij times the time spent in i, which at the maximum of
    // a fully observed chain is the count itself (k_ij = jumps / time).
    Eigen::MatrixXd total = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) {
        const double time_in_state = dt_ * pairs.row(i).sum();
        for (int j = 0; j < n; ++j)
            if (i != j) total(i, j) = rates_(i, j) * time_in_state;
    }
    return total;
}

}  // namespace kinetics
