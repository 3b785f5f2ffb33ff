#pragma once
// Most probable state path of a trace under an N-state model with Gaussian emissions (Viterbi).
//
// The score of a path s_0 .. s_T is log(1/N) + sum over t of log(emission of s_t at point t times
// the transition probability s_t -> s_{t+1}); s_T follows the last point and emits nothing. An
// unobserved point (a blink) adds its transition alone: its emission is the same in every state.
// Candidates are compared strictly, sources in ascending order, so ties go to the lower index.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/model.h"
#include "engine/trace.h"

namespace engine {

inline constexpr double kNegativeTransitionScore = -1e10;  // some transition entry below 0
inline constexpr double kNoPathScore = -1e100;             // no end state scores above this
inline constexpr double kEmptySurvivorScore = -1e300;      // a state no path can reach

// The emission density as the fit defines it: the normal density with the constant 0.39894228
// (not full-precision 1/sqrt(2 pi)) and the square taken with pow(., 2.0).
double gaussian(double x, double mean, double sigma);

// Working memory of viterbi: one back-pointer per point and state (the source of the best path
// into each state, four bits each, packed in one word per point). Sized once per fit; calls
// within the reserved size allocate nothing.
class ViterbiWorkspace {
public:
    ViterbiWorkspace() = default;
    ViterbiWorkspace(int num_points, int num_states) { reserve(num_points, num_states); }
    void reserve(int num_points, int num_states);

private:
    friend double viterbi(std::span<int>, std::span<const TracePoint>, const TransitionMatrix&,
                          const double*, double, int, ViterbiWorkspace&);
    std::vector<std::uint64_t> back_;  // bits 4j..4j+3 of [t]: state of point t on the best path into j
};

// Idealises points (T = points.size()) with the ascending means fret_means[0..N-1], the width
// sigma and transition_probs. Returns the log probability of the best path and writes its states
// into output_path[0..T-1] (output_path must hold T entries). Special results:
//   kNegativeTransitionScore  an entry (i, j < N) is negative; output_path untouched
//   log(1/N)                  zero points; output_path untouched
//   kNoPathScore              no path has a finite score (sigma not positive, every density
//                             underflowing somewhere, ...); output_path untouched
// A density or density-times-transition that underflows to 0 is never taken, exactly as when
// every candidate is computed as log(gaussian * entry); steps where that can matter are computed
// that way, all others from precomputed log-densities and log-transitions.
double viterbi(std::span<int> output_path, std::span<const TracePoint> points,
               const TransitionMatrix& transition_probs, const double* fret_means, double sigma,
               int num_states, ViterbiWorkspace& work);

}  // namespace engine
