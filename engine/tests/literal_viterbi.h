#pragma once
// The idealisation computed step by step as first described: every candidate is
// log(gaussian * entry), and every survivor stores its whole path, which is copied into the
// survivor it extends. Slow (the copying grows with T^2 when survivors do not merge) and used only
// as the reference of the tests and the baseline of the benchmarks.

#include <vector>

#include "engine/model.h"
#include "engine/trace.h"

namespace engine::literal {

enum class Copying {
    Whole,          // copy every survivor path whole: the reference result
    FromCopyStart,  // the original routine: each source examined is copied into v_path, the best
                    // so far into argmax, and argmax into the new survivor, each only from
                    // copy_start on
};

// Storage of the survivors, reused between calls so that timing measures the algorithm.
struct LiteralWorkspace {
    struct SurvivorPath {
        std::vector<int> states;
        double score = 0.0;
        int length = 0;
    };
    std::vector<SurvivorPath> current, next;  // T and U of the description
    std::vector<int> v_path, argmax;          // source under examination, best candidate so far
};

// Same contract as engine::viterbi: returns the log probability of the best path, or -1e10 / log(1/N)
// / -1e100 with output_path untouched.
double viterbi(std::vector<int>& output_path, const std::vector<TracePoint>& points,
               const TransitionMatrix& transition_probs, const double* fret_means, double sigma, int num_states,
               Copying copying, LiteralWorkspace& work);

}  // namespace engine::literal
