#pragma once
// The packed parameter vector of an N-state model and how it unpacks.
//
// Layout of p (n = N*N + 1): p[0..N-1] state means in any order, p[N] the common emission width,
// then the N*(N-1) off-diagonal transition probabilities per point between states ranked by mean,
// row by row (from-state), skipping the diagonal. The diagonal is 1 minus the rest of its row.

#include <array>

#include "minimise/real_containers.h"

namespace engine {

inline constexpr int kMaxModelStates = 10;
// Fractional tolerance on the objective handed to powell by the fit driver.
inline constexpr double kFitTolerance = 0.01;
// Starting values and direction scales of the fit.
inline constexpr double kStartSigma = 0.1;
inline constexpr double kStartTransition = 0.005;
inline constexpr double kMeanStep = 0.1;
inline constexpr double kSigmaStep = 0.05;
inline constexpr double kTransitionStep = 0.001;

using TransitionMatrix = std::array<std::array<double, kMaxModelStates>, kMaxModelStates>;

// n = N*N + 1.
int parameter_count(int num_states);
// Index in p of the transition probability from ranked state i to ranked state j (i != j).
int transition_index(int num_states, int from, int to);

// Copies n values of source into destination and sorts the copy ascending by selection sort with
// the running minimum starting at 9e200. Values that are NaN or not below 9e200 are never picked
// as a minimum, so they stay where the scan leaves them. source and destination may not overlap.
void sort_ascending(const double* source, double* destination, int n);

// Means (i+1)/(N+1), or guesses[0..N-1] when given; width 0.1; every transition 0.005.
minimise::RealVector starting_point(int num_states, const double* guesses = nullptr);
// Diagonal direction set: 0.1 per mean, 0.05 for the width, 0.001 per transition probability.
minimise::RealMatrix initial_directions(int num_states);

// The model a vector stands for: means sorted ascending, width, full transition matrix.
struct UnpackedModel {
    std::array<double, kMaxModelStates> fret_means{};
    double sigma = 0.0;
    TransitionMatrix transition_probs{};
};
// Diagonal entries are 1 minus the row's off-diagonal entries, subtracted one by one.
void unpack_model(const minimise::RealVector& p, int num_states, UnpackedModel& model);

}  // namespace engine
