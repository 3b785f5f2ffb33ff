#include "kinetics/likelihood.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kinetics/forward_backward.h"

namespace kinetics {
namespace {
constexpr double kSmallestRate = 1e-300;  // what ln k starts from when a rate is 0
}

ParameterLayout make_layout(int states, const std::vector<std::pair<int, int>>& forbidden) {
    ParameterLayout layout;
    layout.states = states;
    for (int i = 0; i < states; ++i)
        for (int j = 0; j < states; ++j)
            if (i != j && std::find(forbidden.begin(), forbidden.end(), std::pair{i, j}) == forbidden.end())
                layout.free_rates.emplace_back(i, j);
    return layout;
}

Eigen::VectorXd pack(const Model& model, const ParameterLayout& layout) {
    Eigen::VectorXd theta(layout.size());
    for (std::size_t k = 0; k < layout.free_rates.size(); ++k) {
        const auto [i, j] = layout.free_rates[k];
        theta(k) = std::log(std::max(model.rates(i, j), kSmallestRate));
    }
    for (int i = 0; i < layout.states; ++i) theta(layout.level_index(i)) = model.levels[i];
    theta(layout.log_sigma_index()) = std::log(model.sigma);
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
    model.levels.resize(n);
    for (int i = 0; i < n; ++i) model.levels[i] = theta(layout.level_index(i));
    model.sigma = std::exp(theta(layout.log_sigma_index()));
    return model;
}

LikelihoodEvaluator::LikelihoodEvaluator(const ParameterLayout& layout, double dt, bool blur, int longest_trace)
    : layout_(layout), dt_(dt), blur_(blur), n_(layout.states) {
    const long frames = std::max(longest_trace, 1);
    weights_.resize(frames * n_ * n_);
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
    transition_ = transition_matrix(rates_, dt_);
    stationary_ = stationary_distribution(rates_);
    for (int i = 0; i < n_; ++i) levels_[i] = theta(layout_.level_index(i));
    frame_model_.sigma = std::exp(theta(layout_.log_sigma_index()));
}

double LikelihoodEvaluator::forward_trace(const WeightedTrace& trace, bool derivatives) {
    const int n = n_, nn = n_ * n_;
    frame_log_scale_ = 0.0;
    double phi[kMaxStates], tail[kMaxStates];
    for (int t = 0; t < trace.frames; ++t) {
        double* w = weights_.data() + static_cast<long>(t) * nn;
        frame_state_terms(trace.values[t], frame_model_, phi, tail);
        if (derivatives) {
            // f and its three derivatives, kept for the gradient pass: 4 n^2 values per frame.
            double* d = frame_terms_.data() + static_cast<long>(t) * 4 * nn;
            frame_log_scale_ += frame_pair_densities(trace.values[t], frame_model_, phi, tail, d, d + nn, d + 2 * nn,
                                                     d + 3 * nn);
            for (int k = 0; k < nn; ++k) w[k] = d[k];
        } else {
            frame_log_scale_ += frame_pair_densities(trace.values[t], frame_model_, phi, tail, w);
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) w[i * n + j] *= transition_(i, j);
    }
    const double log_l = forward(n, trace.frames, stationary_.data(), weights_.data(), alpha_.data(), scale_.data());
    return log_l + frame_log_scale_;
}

double LikelihoodEvaluator::evaluate(const Eigen::VectorXd& theta, const std::vector<WeightedTrace>& traces,
                                     Eigen::VectorXd* gradient) {
    set_parameters(theta);
    const int n = n_;
    double total = 0.0;

    // Accumulated over traces: dlogL/dA, dlogL/dpi, and the direct derivatives by mu and ln sigma.
    SmallMatrix d_transition = SmallMatrix::Zero(n, n);
    SmallVector d_stationary = SmallVector::Zero(n);
    double d_levels[kMaxStates] = {};
    double d_log_sigma = 0.0;

    for (const WeightedTrace& trace : traces) {
        const double log_l = forward_trace(trace, gradient != nullptr);
        total += trace.weight * log_l;
        if (!std::isfinite(log_l)) return -std::numeric_limits<double>::infinity();
        if (!gradient) continue;

        backward(n, trace.frames, weights_.data(), scale_.data(), beta_.data());
        for (int i = 0; i < n; ++i) d_stationary(i) += trace.weight * beta_[i];
        for (int t = 0; t < trace.frames; ++t) {
            const double* f = frame_terms_.data() + static_cast<long>(t) * 4 * n * n;
            const double* df_start = f + n * n;
            const double* df_end = f + 2 * n * n;
            const double* df_sigma = f + 3 * n * n;
            const double* a = alpha_.data() + t * n;
            const double* b = beta_.data() + (t + 1) * n;
            const double inv = trace.weight / scale_[t + 1];
            for (int i = 0; i < n; ++i) {
                const double ai = a[i] * inv;
                for (int j = 0; j < n; ++j) {
                    const int k = i * n + j;
                    const double lambda = ai * b[j];  // dlogL / d(A_ij f_t(i, j)), in this frame's units
                    d_transition(i, j) += lambda * f[k];
                    const double p = lambda * transition_(i, j);  // dlogL / df_t(i, j)
                    d_levels[i] += p * df_start[k];
                    d_levels[j] += p * df_end[k];
                    d_log_sigma += p * df_sigma[k];
                }
            }
        }
    }
    if (!gradient) return total;

    const SmallMatrix by_transition = transition_matrix_rate_gradient(rates_, dt_, d_transition);
    const SmallMatrix by_stationary = stationary_rate_gradient(rates_, stationary_, d_stationary);
    Eigen::VectorXd& g = *gradient;
    g.resize(layout_.size());
    for (std::size_t k = 0; k < layout_.free_rates.size(); ++k) {
        const auto [i, j] = layout_.free_rates[k];
        g(k) = rates_(i, j) * (by_transition(i, j) + by_stationary(i, j));  // chain rule for ln k
    }
    for (int i = 0; i < n; ++i) g(layout_.level_index(i)) = d_levels[i];
    g(layout_.log_sigma_index()) = d_log_sigma;
    return total;
}

Eigen::MatrixXd LikelihoodEvaluator::expected_transitions(const Eigen::VectorXd& theta,
                                                          const std::vector<WeightedTrace>& traces) {
    set_parameters(theta);
    const int n = n_;
    Eigen::MatrixXd total = Eigen::MatrixXd::Zero(n, n);
    double sums[kMaxStates * kMaxStates];
    for (const WeightedTrace& trace : traces) {
        if (!std::isfinite(forward_trace(trace, false))) continue;
        backward(n, trace.frames, weights_.data(), scale_.data(), beta_.data());
        pair_posterior_sums(n, trace.frames, weights_.data(), alpha_.data(), beta_.data(), scale_.data(), sums);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (i != j) total(i, j) += trace.weight * sums[i * n + j];
    }
    return total;
}

}  // namespace kinetics
