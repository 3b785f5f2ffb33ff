#pragma once
// The search over kinetic schemes: N states spread over L FRET levels (states that share a level
// are told apart only by their kinetics) and the pairs of states that may jump, each fitted as a
// global model and ranked by BIC.
//
// Schemes are enumerated up to relabelling of the states that share a level: a level map lists
// the states level by level (sizes s_1 + ... + s_L = N, each >= 1), and of the edge sets that a
// permutation within the levels maps onto each other only the smallest (as a bit mask) is kept.
// Edge sets that leave some state unreachable are pruned. Schemes are fitted in order of their
// number of edges; each fit also starts from the best fitted scheme of the same level map with
// one edge fewer, so that a richer scheme begins where the simpler one ended. Schemes of one
// edge count are fitted in parallel; each depends only on fits of fewer edges, so the result
// does not depend on the number of jobs.

#include <utility>
#include <vector>

#include "kinetics/analysis.h"
#include "kinetics/likelihood.h"

namespace kinetics {

inline constexpr int kMaxSearchStates = 5;  // 2^(N(N-1)/2) edge sets: 1024 at N = 5

struct SchemeCandidate {
    std::vector<int> level_of;                     // zero-based level of each state, non-decreasing
    std::vector<std::pair<int, int>> connections;  // pairs i < j that may jump both ways
};

struct SchemeEnumeration {
    std::vector<SchemeCandidate> schemes;
    int pruned = 0;        // edge sets with some state cut off
    int relabellings = 0;  // edge sets that are another's relabelling
};

// Every scheme of `states` states on `levels` levels (1 <= levels <= states <= kMaxSearchStates).
SchemeEnumeration enumerate_schemes(int states, int levels);

// The ordered pairs (i, j), i != j, that a scheme does not connect: its forbidden rates.
std::vector<std::pair<int, int>> forbidden_pairs(const SchemeCandidate& scheme);

struct SchemeSearchOutcome {
    SchemeSearch search;
    std::vector<StateCountRow> best_per_count;  // the best scheme of each N, as a state-count row
    SchemeCandidate chosen;                     // lowest BIC among fits whose rates stay off the bound
    FitResult chosen_fit;
};

// Fits every scheme of first..last states on `levels` levels to the batch. fit.forbidden and
// fit.level_of are ignored (each scheme sets them). Reports ("schemes", done, total) through
// hooks.progress; throws Cancelled when hooks.cancel is set.
SchemeSearchOutcome search_schemes(const std::vector<WeightedTrace>& batch, int first, int last, int levels,
                                   const FitOptions& fit, long frames, int jobs, int reported,
                                   const AnalysisHooks& hooks);

}  // namespace kinetics
