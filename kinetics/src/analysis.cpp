#include "kinetics/analysis.h"

#include <stdexcept>

namespace kinetics {

// Placeholder until the fit lands: the interface links.
Analysis analyse(const std::vector<Trace>& traces, const AnalysisOptions& options, const AnalysisHooks& hooks) {
    (void)traces;
    (void)hooks;
    if (!(options.fit.dt > 0.0)) throw std::invalid_argument("the frame time must be > 0 s (--dt)");
    throw std::runtime_error("kinetics: the fit is not built yet");
}

}  // namespace kinetics
