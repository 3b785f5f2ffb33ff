#pragma once
// Maximum-likelihood fit of one trace's N-state Gaussian hidden Markov model by expectation-
// maximisation (Baum-Welch).
//
// The model is the one the Viterbi fit uses: N levels, one common width, an N x N transition
// matrix per frame and a uniform distribution of the first frame's state (kept fixed: one trace
// says nothing useful about it). Each iteration runs the scaled forward-backward pass of the
// kinetics library and then sets every parameter to the maximiser of the expected complete-data
// log-likelihood, subject to the floors below. Because the floored updates are still exact
// maximisers, the log-likelihood never decreases from one iteration to the next.
//
// Floors keep degenerate traces finite: a level that collapses onto another or a state that loses
// every frame would otherwise drive the width or a transition row to 0 or 0/0. The fit reports
// which floors bind at the end so the caller can say so.

#include <span>
#include <utility>
#include <vector>

namespace engine {

struct BaumWelchOptions {
    int max_iterations = 500;           // EM iterations at most
    double tolerance_per_frame = 1e-6;  // stop once an iteration gains less log-likelihood than this per frame
    double min_sigma = 1e-3;            // floor of the width (FRET units)
    double min_transition = 1e-6;       // floor of every transition probability per frame
    bool keep_history = false;          // record the log-likelihood before every iteration
};

enum class BaumWelchStatus {
    Converged,       // the gain fell below the tolerance
    IterationLimit,  // max_iterations done; the model is the last one, still the best so far
    NoLikelihood,    // the starting model gives some frame no positive density (the model is the start)
};

struct BaumWelchFit {
    BaumWelchStatus status = BaumWelchStatus::NoLikelihood;
    int num_states = 0;
    std::vector<double> means;        // ascending; state k has the k-th smallest level
    double sigma = 0.0;
    std::vector<double> transitions;  // N x N row-major, [from * N + to], rows sum to 1, in mean order
    double log_likelihood = 0.0;      // of the returned model (natural log, normal density)
    int iterations = 0;               // EM updates made
    std::vector<double> history;      // with keep_history: log-likelihood before update 1, 2, ..., and of the result

    // Floors that bind on the returned model, in mean order.
    bool sigma_at_floor = false;
    std::vector<std::pair<int, int>> transitions_at_floor;  // (from, to)
    std::vector<int> states_without_frames;                 // their level is carried over, not fitted
};

// Fits ratio (one FRET value per frame, at least one frame) starting from the levels start_means
// (N values, any order), the width start_sigma and every off-diagonal transition start_transition
// (the diagonal takes the rest of its row). Throws std::invalid_argument for N < 1, no frames, a
// start_means of the wrong size or a start the floors cannot hold (start_transition * (N - 1) >= 1).
// unobserved, when given (one mark per frame), marks the frames of blinks: the state goes on
// through them, but they emit alike in every state and add nothing to the levels or the width.
BaumWelchFit baum_welch(std::span<const double> ratio, std::span<const double> start_means, double start_sigma,
                        double start_transition, const BaumWelchOptions& options = {},
                        std::span<const unsigned char> unobserved = {});

}  // namespace engine
