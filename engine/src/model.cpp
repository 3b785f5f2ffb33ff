/*
 * Converts between the minimiser's flat parameter vector and the model that the path search takes.
 * The vector holds the means, then sigma, then the off-diagonal transition entries row by row. The
 * start values and step directions are built in that layout, and fit_objective has the vector
 * unpacked again at each evaluation.
 */
#include "engine/model.h"

#include <utility>

namespace engine {

int parameter_count(int num_states) { return num_states * num_states + 1; }

// Needs from != to, since the diagonal has no slot and later columns move one left. With 3 states,
// 1 to 2 gives 4 + 2 * 1 + 1 = 7, the slot unpack_model reads.
int transition_index(int num_states, int from, int to) {
    const int column = to < from ? to : to - 1;
    return num_states + 1 + (num_states - 1) * from + column;
}

void sort_ascending(const double* source, double* destination, int n) {
    for (int i = 0; i < n; ++i) destination[i] = source[i];
    for (int i = 0; i < n; ++i) {
        double minimum = 9e200;  // larger than any mean the fit produces
        int at = i;              // position of the minimum; stays i when nothing is below 9e200
        for (int k = i; k < n; ++k) {
            if (destination[k] < minimum) {
                minimum = destination[k];
                at = k;
            }
        }
        if (at != i) std::swap(destination[i], destination[at]);
    }
}

minimise::RealVector starting_point(int num_states, const double* guesses) {
    const int n = parameter_count(num_states);
    minimise::RealVector p(n);
    for (int i = 0; i < num_states; ++i)
        p[i] = guesses != nullptr ? guesses[i] : static_cast<double>(i + 1) / (num_states + 1);
    p[num_states] = kStartSigma;
    for (int i = num_states + 1; i < n; ++i) p[i] = kStartTransition;
    return p;
}

minimise::RealMatrix initial_directions(int num_states) {
    const int n = parameter_count(num_states);
    minimise::RealMatrix xi(n, n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) xi[i][j] = 0.0;
        xi[i][i] = i < num_states ? kMeanStep : i == num_states ? kSigmaStep : kTransitionStep;
    }
    return xi;
}

void unpack_model(const minimise::RealVector& p, int num_states, UnpackedModel& model) {
    const int N = num_states;
    // Only the means are sorted, so transition row i belongs to the i-th lowest mean.
    sort_ascending(p.data(), model.fret_means.data(), N);
    model.sigma = p[N];
    int k = 0;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            if (j != i) model.transition_probs[i][j] = p[N + 1 + k++];
    for (int i = 0; i < N; ++i) {
        // Off-diagonals 0.7 and 0.6 leave -0.3, which viterbi answers with
        // kNegativeTransitionScore.
        double diagonal = 1.0;
        for (int j = 0; j < N; ++j)
            if (j != i) diagonal -= model.transition_probs[i][j];
        model.transition_probs[i][i] = diagonal;
    }
}

}  // namespace engine
