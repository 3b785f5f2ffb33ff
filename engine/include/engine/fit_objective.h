#pragma once
// The function the minimiser drives for one trace: minus the log probability of the best state
// path of the trace under the model a parameter vector stands for (a Viterbi fit).

#include <ostream>
#include <vector>

#include "engine/model.h"
#include "engine/trace.h"
#include "engine/viterbi.h"
#include "minimise/real_containers.h"

namespace engine {

inline constexpr double kNegativeTransitionPenalty = 1e10;  // minus kNegativeTransitionScore
inline constexpr double kNoPathPenalty = 1e100;             // minus kNoPathScore

// Everything one fit works on. One context per trace being fitted; contexts share nothing, so
// fits run in parallel on different threads.
struct FitContext {
    std::vector<TracePoint> trace;  // the points of the trace
    int num_points = 0;             // trace.size()
    int num_states = 2;             // N, 2..10
    std::vector<int> state_path;    // idealised path of the last evaluation (when it completed)
    ViterbiWorkspace workspace;     // idealisation memory, sized by prepare()
    std::ostream* objective_trace = nullptr;  // when set, each evaluation writes its log probability
    long evaluations = 0;           // objective evaluations so far

    // Sizes state_path and the workspace for the trace and N; call after filling trace.
    void prepare();
};

// Unpacks p (layout of model.h), idealises ctx.trace and returns minus the log probability of the
// best path. Penalties: kNegativeTransitionPenalty for a negative probability (diagonal
// included), kNoPathPenalty when no path has a finite score. Writes ctx.state_path when the
// idealisation completes. Allocates nothing once ctx is prepared.
double fit_objective(FitContext& ctx, const minimise::RealVector& p);

}  // namespace engine
