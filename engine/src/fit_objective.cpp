#include "engine/fit_objective.h"

#include <cstdio>

namespace engine {

void FitContext::prepare() {
    num_points = static_cast<int>(trace.size());
    state_path.assign(static_cast<std::size_t>(num_points), 0);
    workspace.reserve(num_points, num_states);
}

double fit_objective(FitContext& ctx, const minimise::RealVector& p) {
    UnpackedModel model;
    unpack_model(p, ctx.num_states, model);
    const double r = viterbi(ctx.state_path, std::span<const TracePoint>(ctx.trace.data(), ctx.num_points),
                             model.transition_probs, model.fret_means.data(), model.sigma,
                             ctx.num_states, ctx.workspace);
    ++ctx.evaluations;
    if (ctx.objective_trace != nullptr) {
        // One write per line, in the stream's default notation, so lines of parallel fits that
        // share a stream never tear.
        char line[32];
        const int length = std::snprintf(line, sizeof line, "%g\n", r);
        ctx.objective_trace->write(line, length);
    }
    return -r;
}

}  // namespace engine
