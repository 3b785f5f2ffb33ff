/*
 * Finds the likeliest state path by keeping one survivor per state: for each point, every target
 * state extends its best-scoring source from current into next, and next then becomes current. A
 * point's density is charged to the source state, so a live survivor holds one state more than the
 * points consumed. LiteralWorkspace is overwritten by each call, so calls sharing one must not
 * overlap. Copying changes how paths move between buffers, while scoring and tie-breaking stay the
 * same.
 */
#include "literal_viterbi.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/viterbi.h"

namespace engine::literal {

double viterbi(std::vector<int>& output_path, const std::vector<TracePoint>& points,
               const TransitionMatrix& transition_probs, const double* fret_means, double sigma, int num_states,
               Copying copying, LiteralWorkspace& work) {
    const int N = num_states;
    const int T = static_cast<int>(points.size());
    auto& current = work.current;
    auto& next = work.next;
    current.resize(static_cast<std::size_t>(N));
    next.resize(static_cast<std::size_t>(N));
    for (int s = 0; s < N; ++s) {
        // T + 1 entries: the starting state plus one appended per point. Buffers only grow, so
        // length, not size(), marks the end of a path.
        if (static_cast<int>(current[s].states.size()) < T + 1) current[s].states.resize(static_cast<std::size_t>(T) + 1);
        if (static_cast<int>(next[s].states.size()) < T + 1) next[s].states.resize(static_cast<std::size_t>(T) + 1);
        current[s].states[0] = s;
        current[s].score = std::log(1.0 / N);
        current[s].length = 1;
    }
    int copy_start = 0;
    if (static_cast<int>(work.v_path.size()) < T + 1) work.v_path.resize(static_cast<std::size_t>(T) + 1);
    if (static_cast<int>(work.argmax.size()) < T + 1) work.argmax.resize(static_cast<std::size_t>(T) + 1);

    // A negative entry can make the logarithm NaN, which would lose each comparison below
    // unnoticed, so the matrix is checked before the first point.
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            if (transition_probs[i][j] < 0.0) return -1e10;

    for (int t = 0; t < T; ++t) {
        const double x = points[static_cast<std::size_t>(t)].ratio;
        for (int s = 0; s < N; ++s) {
            next[s].score = 0.0;
            next[s].length = 0;
        }
        int prev_max_state = -1;  // source chosen by target 0; -1 once another target differs
        bool all_same = true;
        int last_choice = -1;     // a target without a candidate counts as the one before it
        for (int j = 0; j < N; ++j) {
            double best = -1e300;
            int chosen = -1;
            int argmax_length = 0;
            for (int i = 0; i < N; ++i) {
                const auto& source = current[i];
                if (copying == Copying::FromCopyStart && source.length > copy_start)
                    std::copy(source.states.begin() + copy_start, source.states.begin() + source.length,
                              work.v_path.begin() + copy_start);
                // The product is formed before the logarithm, so factors of 1e-200 and 1e-200
                // underflow to 0 and give minus infinity, which cannot beat -1e300. A dead source,
                // already at -1e300, cannot either: a log of ordinary size is rounded away at that
                // magnitude.
                const double candidate =
                    source.score + std::log(gaussian(x, fret_means[i], sigma) * transition_probs[i][j]);
                // Strictly greater, so of equal candidates the lowest source index wins; comparing
                // paths state by state depends on this.
                if (candidate > best) {
                    best = candidate;
                    chosen = i;
                    if (copying == Copying::FromCopyStart) {
                        if (source.length > copy_start)
                            std::copy(work.v_path.begin() + copy_start, work.v_path.begin() + source.length,
                                      work.argmax.begin() + copy_start);
                        argmax_length = source.length;
                    }
                }
            }
            auto& target = next[j];
            if (chosen >= 0) {
                const auto& source = current[chosen];
                if (copying == Copying::Whole) {
                    std::copy(source.states.begin(), source.states.begin() + source.length, target.states.begin());
                } else if (argmax_length > copy_start) {
                    std::copy(work.argmax.begin() + copy_start, work.argmax.begin() + argmax_length,
                              target.states.begin() + copy_start);
                }
                target.states[static_cast<std::size_t>(source.length)] = j;
                target.length = source.length + 1;
                target.score = best;
                last_choice = chosen;
            } else {
                target.length = 0;
                target.score = -1e300;
            }
            if (j == 0) prev_max_state = last_choice;
            else if (last_choice != prev_max_state) all_same = false;
        }
        if (copying == Copying::Whole) {
            std::swap(current, next);  // whole paths: the survivors simply change places
        } else {
            // Every current survivor takes the contents of the new one, from copy_start on.
            for (int s = 0; s < N; ++s) {
                if (next[s].length > copy_start)
                    std::copy(next[s].states.begin() + copy_start, next[s].states.begin() + next[s].length,
                              current[s].states.begin() + copy_start);
                current[s].score = next[s].score;
                current[s].length = next[s].length;
            }
            if (t >= 1 && all_same) copy_start = t - 1;
        }
    }

    double result = -1e100;
    int winner = -1;
    // A dead survivor at -1e300 stays below the starting -1e100, so winner remains -1 if none is
    // alive. With no points every score is log(1/N) and state 0 wins.
    for (int s = 0; s < N; ++s) {
        if (current[s].score > result) {
            result = current[s].score;
            winner = s;
        }
    }
    if (winner < 0) return -1e100;
    // The state at index T was entered after the last point and has no density of its own, so it
    // is left out. output_path is not resized here and must already hold T entries.
    for (int t = 0; t < T; ++t) output_path[static_cast<std::size_t>(t)] = current[winner].states[static_cast<std::size_t>(t)];
    return result;
}

}  // namespace engine::literal
