#pragma once
// The log-likelihood of a batch of traces under the kinetic model and its gradient.
//
// Parameters, packed into one vector theta: ln k_ij for every pair that is not forbidden (row by
// row, i != j), then the L distinct levels, then ln sigma. Forbidden rates are exactly 0. Without
// a level map every state has a level of its own (L = N); with one, states that share a level
// share its parameter, and the level's derivative is the sum of its states' derivatives. With
// per-molecule terms, then for each trace m of the batch, in order, its FRET offset delta_m
// (trace m sees the levels mu_i + delta_m) and ln(sigma_m / sigma) (its noise width sigma_m).
// The likelihood takes these as free; the fit keeps their weighted means at 0 (model_fit.h).
// Under the counts emission (count_density.h) a level's parameter is logit E of its efficiency,
// and there is no sigma and no per-molecule term.
// The first frame starts in the stationary distribution of K; frame t is observed between the
// state at its start and at its end (frame_density.h); A = expm(K dt) moves the state across a
// frame. The gradient is exact: forward-backward gives the posterior weight of every (frame,
// start, end) triple, the rates get it through the adjoint Frechet derivative of expm and of the
// stationary distribution (rate_matrix.h).

#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "kinetics/analysis.h"
#include "kinetics/rate_matrix.h"
#include "kinetics/vector_math.h"

namespace kinetics {

// Which entries of theta are which.
struct ParameterLayout {
    int states = 0;
    int levels = 0;                               // distinct levels L (= states without a map)
    std::vector<std::pair<int, int>> free_rates;  // (i, j) of each ln k in theta, in order
    std::vector<FixedRate> fixed_rates;           // rates held at a value, not in theta
    std::vector<int> level_of;                    // state -> level 0..L-1; empty: state i has level i
    int molecules = 0;  // traces with their own offset and width, = the batch's size; 0: none
    bool counts = false;  // the counts emission: levels as logit E, no sigma

    // The parameters every trace shares: rates, levels, sigma.
    int shared_size() const { return static_cast<int>(free_rates.size()) + levels + (counts ? 0 : 1); }
    int size() const { return shared_size() + 2 * molecules; }
    int level_of_state(int i) const { return level_of.empty() ? i : level_of[i]; }
    // theta index of level l (of state l when there is no map).
    int level_index(int l) const { return static_cast<int>(free_rates.size()) + l; }
    // -1 under the counts emission.
    int log_sigma_index() const { return counts ? -1 : static_cast<int>(free_rates.size()) + levels; }
    int offset_index(int m) const { return shared_size() + 2 * m; }
    int log_width_index(int m) const { return shared_size() + 2 * m + 1; }  // ln(sigma_m / sigma)
};

// Every off-diagonal pair except the forbidden ones (zero-based; pairs outside 0..n-1 are ignored),
// per-molecule terms for `molecules` traces, and the level of each state: level_of, when not
// empty, has one entry per state and uses every level 0..max at least once (check_level_map says
// whether it does). Under the counts emission molecules must be 0. A pair in `fixed` is held at its
// rate: it is not free (and must not be forbidden).
ParameterLayout make_layout(int states, const std::vector<std::pair<int, int>>& forbidden, int molecules = 0,
                            const std::vector<int>& level_of = {}, Emission emission = Emission::Gaussian,
                            const std::vector<FixedRate>& fixed = {});

// Why a state-to-level map cannot serve `states` states, or an empty string when it can.
std::string check_level_map(const std::vector<int>& level_of, int states);

// Model <-> theta. pack takes ln of each free rate (a rate of 0 becomes a very small one) and a
// level from the first state that has it; unpack gives every state its level. A model without
// per-molecule values packs offsets 0 and widths sigma.
Eigen::VectorXd pack(const Model& model, const ParameterLayout& layout);
Model unpack(const Eigen::VectorXd& theta, const ParameterLayout& layout);

// One trace of a batch, counted `weight` times (a bootstrap resample holds some traces twice).
struct WeightedTrace {
    const double* values = nullptr;
    int frames = 0;  // >= 1
    double weight = 1.0;
    // frames flags, 1 where the frame says nothing about the state (Trace::unobserved); null: all
    // observed. Such a frame's pair density is 1: the state moves across it on A alone.
    const unsigned char* unobserved = nullptr;
    // The counts emission: frame t holds the photons (*photon_table)[photon_index[t]]. Every trace of
    // a batch refers to the same table of the distinct counts, so a pass computes each count's
    // densities once, not once per frame.
    const int* photon_index = nullptr;
    const std::vector<PhotonCount>* photon_table = nullptr;

    bool observed(int t) const { return !unobserved || !unobserved[t]; }
};

// Owns the per-frame work arrays, sized once for the longest trace: evaluate() does not allocate.
// Not shareable between threads; give each worker its own.
class LikelihoodEvaluator {
public:
    LikelihoodEvaluator(const ParameterLayout& layout, double dt, bool blur, int longest_trace);

    // Sum over traces of weight * log L(trace); fills gradient (size layout.size()) when not null.
    // -inf when some frame cannot be explained at all (then the gradient is not meaningful).
    // With per-molecule terms, traces[m] is molecule m (traces.size() == layout.molecules).
    double evaluate(const Eigen::VectorXd& theta, const std::vector<WeightedTrace>& traces,
                    Eigen::VectorXd* gradient = nullptr);

    // The same pass in three steps, so that workers can share the traces: each worker's evaluator
    // takes theta (prepare), adds traces into partial sums (add_trace, with the trace's index m in
    // the batch for its per-molecule terms: false when the trace cannot be explained at all), and
    // the sums of all workers, added together, become the shared part of the gradient (finish:
    // every step after the sums is linear in them, so the gradient of a single trace is finish of
    // its own sums).
    struct Sums {
        double log_likelihood = 0.0;                        // sum of weight * log L
        double d_transition[kMaxStates * kMaxStates] = {};  // dlogL/dA_ij
        double d_stationary[kMaxStates] = {};               // dlogL/dpi_i
        double d_levels[kMaxStates] = {};                   // dlogL/dmu_i but the closed-form pairs' f terms
        double d_log_sigma = 0.0;
        // Closed-form frames, per frame with lambda_ij = dlogL / d(A_ij f(i, j)):
        double closed_pairs[kMaxStates * kMaxStates] = {};  // sum of lambda_ij f(i, j)
        double net_phi[kMaxStates] = {};                    // sum of phi_m S_m (within one trace: its
                                                            // 1 / sigma goes in at the trace's end)
        // where S_m = sum_j lambda_mj B_mj - sum_i lambda_im B_im with B = coupling_.

        Sums& operator+=(const Sums& other);
    };
    void prepare(const Eigen::VectorXd& theta);
    // own, when derivatives: the trace's weight times d log L / d offset and d ln width of its own.
    bool add_trace(const Eigen::VectorXd& theta, int m, const WeightedTrace& trace, bool derivatives, Sums& sums,
                   std::pair<double, double>* own = nullptr);
    // Fills the shared entries of gradient (sized layout.size() by the caller).
    void finish(const Sums& sums, Eigen::VectorXd& gradient) const;

    // Expected number of i -> j jumps (i != j) over the traces: k_ij times the time the posterior
    // puts in state i (frames may hold several jumps, or none for sure). 0 for a forbidden pair.
    Eigen::MatrixXd expected_transitions(const Eigen::VectorXd& theta, const std::vector<WeightedTrace>& traces);

    const ParameterLayout& layout() const { return layout_; }

    // The vector width of the exp and erfc work (the widest this machine runs unless set; tests
    // compare widths). `width` must run here (runs_vector_width).
    void set_vector_width(VectorWidth width) { width_ = width; }

private:
    // K, A and pi of theta; the shared levels and sigma.
    void set_parameters(const Eigen::VectorXd& theta);
    // The frame model of molecule m: shared levels + its offset, its width (the shared ones when
    // the layout has no per-molecule terms).
    void set_molecule(const Eigen::VectorXd& theta, int m);
    // Forward pass of one trace; fills densities_, weights_, phi_, kind_, alpha_, scale_ (and
    // frame_terms_ of the special frames when derivatives) and returns its log-likelihood.
    double forward_trace(const WeightedTrace& trace, bool derivatives);
    // Backward pass of one trace fused with the gradient sums (after forward_trace with derivatives).
    // Returns the trace's weight times d log L / d offset and d log L / d ln width of its own.
    std::pair<double, double> backward_gradient(const WeightedTrace& trace, Sums& sums);

    ParameterLayout layout_;
    double dt_;
    bool blur_;
    int n_;
    SmallMatrix rates_, transition_;
    SmallVector stationary_;
    double shared_levels_[kMaxStates];
    double shared_sigma_ = 0.0;
    double levels_[kMaxStates];  // of the molecule being evaluated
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
    std::vector<double> tail_;         // frames * n: the smaller normal tail beyond (x_t - mu_k) / sigma
    VectorWidth width_ = widest_vector_width();
    // Per frame, how its densities are held: closed form (rebuilt from phi_), special (frame_terms_
    // holds f and its derivatives) or unobserved (f = 1, no derivatives).
    // Photon counts take their densities from count_terms_ (kCounted).
    enum FrameKind : unsigned char { kClosedForm, kSpecial, kUnobserved, kCounted };
    std::vector<unsigned char> kind_;  // frames: a FrameKind
    std::vector<double> frame_terms_;  // frames * 4 n^2: f, df/dmu_start, df/dmu_end, df/dln sigma
    std::vector<double> alpha_, beta_;  // (frames + 1) * n
    std::vector<double> scale_;        // frames + 1
    double frame_log_scale_ = 0.0;     // sum of the per-frame factors taken out of f
    // The counts emission: for each count of the table, f, df/dE_start and df/dE_end of every pair
    // (3 n^2 values) and the log of the factor taken out of them, computed once per theta.
    void fill_count_terms(const std::vector<PhotonCount>& table);
    const std::vector<PhotonCount>* counted_table_ = nullptr;  // the table count_terms_ holds; null: none yet for this theta
    std::vector<double> count_terms_;  // table size * 3 n^2
    std::vector<double> count_scale_;  // table size
};

}  // namespace kinetics
