#pragma once
// The log-likelihood of a batch of traces under the kinetic model and its gradient.
//
// Parameters, packed into one vector theta: ln k_ij for every pair that is not forbidden (row by
// row, i != j), then the N levels mu_i, then ln sigma. Forbidden rates are exactly 0.
// The first frame starts in the stationary distribution of K; frame t is observed between the
// state at its start and at its end (frame_density.h); A = expm(K dt) moves the state across a
// frame. The gradient is exact: forward-backward gives the posterior weight of every (frame,
// start, end) triple, the rates get it through the adjoint Frechet derivative of expm and of the
// stationary distribution (rate_matrix.h).

#include <utility>
#include <vector>

#include <Eigen/Core>

#include "kinetics/analysis.h"
#include "kinetics/rate_matrix.h"

namespace kinetics {

// Which entries of theta are which.
struct ParameterLayout {
    int states = 0;
    std::vector<std::pair<int, int>> free_rates;  // (i, j) of each ln k in theta, in order

    int size() const { return static_cast<int>(free_rates.size()) + states + 1; }
    int level_index(int i) const { return static_cast<int>(free_rates.size()) + i; }
    int log_sigma_index() const { return static_cast<int>(free_rates.size()) + states; }
};

// Every off-diagonal pair except the forbidden ones (zero-based; pairs outside 0..n-1 are ignored).
ParameterLayout make_layout(int states, const std::vector<std::pair<int, int>>& forbidden);

// Model <-> theta. pack takes ln of each free rate (a rate of 0 becomes a very small one).
Eigen::VectorXd pack(const Model& model, const ParameterLayout& layout);
Model unpack(const Eigen::VectorXd& theta, const ParameterLayout& layout);

// One trace of a batch, counted `weight` times (a bootstrap resample holds some traces twice).
struct WeightedTrace {
    const double* values = nullptr;
    int frames = 0;  // >= 1
    double weight = 1.0;
};

// Owns the per-frame work arrays, sized once for the longest trace: evaluate() does not allocate.
// Not shareable between threads; give each worker its own.
class LikelihoodEvaluator {
public:
    LikelihoodEvaluator(const ParameterLayout& layout, double dt, bool blur, int longest_trace);

    // Sum over traces of weight * log L(trace); fills gradient (size layout.size()) when not null.
    // -inf when some frame cannot be explained at all (then the gradient is not meaningful).
    double evaluate(const Eigen::VectorXd& theta, const std::vector<WeightedTrace>& traces,
                    Eigen::VectorXd* gradient = nullptr);

    // The same pass in three steps, so that workers can share the traces: each worker's evaluator
    // takes theta (prepare), adds traces into partial sums (add_trace: false when the trace cannot
    // be explained at all), and the sums of all workers, added together, become the value and the
    // gradient (finish: every step after the sums is linear in them, so the gradient of a single
    // trace is finish of its own sums).
    struct Sums {
        double log_likelihood = 0.0;                        // sum of weight * log L
        double d_transition[kMaxStates * kMaxStates] = {};  // dlogL/dA_ij, special frames
        double d_stationary[kMaxStates] = {};               // dlogL/dpi_i
        double d_levels[kMaxStates] = {};                   // dlogL/dmu_i, special frames and diagonal pairs
        double d_log_sigma = 0.0;
        // Closed-form frames, per frame with lambda_ij = dlogL / d(A_ij f(i, j)):
        double closed_pairs[kMaxStates * kMaxStates] = {};  // sum of lambda_ij f(i, j)
        double net_phi[kMaxStates] = {};                    // sum of phi_m S_m
        // where S_m = sum_j lambda_mj B_mj - sum_i lambda_im B_im with B = coupling_.

        Sums& operator+=(const Sums& other);
    };
    void prepare(const Eigen::VectorXd& theta);
    bool add_trace(const WeightedTrace& trace, bool derivatives, Sums& sums);
    void finish(const Sums& sums, Eigen::VectorXd& gradient) const;

    // Expected number of i -> j jumps (i != j) over the traces, from the posterior pair weights.
    Eigen::MatrixXd expected_transitions(const Eigen::VectorXd& theta, const std::vector<WeightedTrace>& traces);

    const ParameterLayout& layout() const { return layout_; }

private:
    // K, A and pi of theta; the level and sigma view of the frame model.
    void set_parameters(const Eigen::VectorXd& theta);
    // Forward pass of one trace; fills densities_, weights_, phi_, special_, alpha_, scale_ (and
    // frame_terms_ of the special frames when derivatives) and returns its log-likelihood.
    double forward_trace(const WeightedTrace& trace, bool derivatives);
    // Backward pass of one trace fused with the gradient sums (after forward_trace with derivatives).
    void backward_gradient(const WeightedTrace& trace, Sums& sums);

    ParameterLayout layout_;
    double dt_;
    bool blur_;
    int n_;
    SmallMatrix rates_, transition_;
    SmallVector stationary_;
    double levels_[kMaxStates];
    FrameModel frame_model_;
    // Levels apart and blurred (levels_apart): most frames have the closed-form pair densities,
    // whose derivatives the backward sweep rebuilds from phi alone. The other frames are special
    // and keep all four arrays of frame_pair_densities.
    bool closed_form_ = false;
    double inv_gap_[kMaxStates * kMaxStates];   // 1 / (mu_i - mu_j), 0 on the diagonal
    double coupling_[kMaxStates * kMaxStates];  // A_ij / (mu_i - mu_j), 0 on the diagonal
    std::vector<double> densities_;    // frames * n * n: f_t(i, j), per-frame scaled
    std::vector<double> weights_;      // frames * n * n: A_ij f_t(i, j)
    std::vector<double> phi_;          // frames * n: standard normal density at (x_t - mu_k) / sigma
    std::vector<unsigned char> special_;  // frames: 1 where frame_terms_ holds the frame's derivatives
    std::vector<double> frame_terms_;  // frames * 4 n^2: f, df/dmu_start, df/dmu_end, df/dln sigma
    std::vector<double> alpha_, beta_;  // (frames + 1) * n
    std::vector<double> scale_;        // frames + 1
    double frame_log_scale_ = 0.0;     // sum of the per-frame factors taken out of f
};

}  // namespace kinetics
