#pragma once
// The model a kinetic fit is asked for, as the user words it (--states, --max-states, --levels,
// --level-of, --forbid), checked and turned into the fit's options. The command line and the Python
// module give the same messages for the same mistakes.
#include <string>

#include "kinetics/analysis.h"

namespace prepare {

inline constexpr int kMaxKineticStates = 10;

struct ModelChoices {
    int states = 0;        // 0: the lowest BIC of 1..max_states
    int max_states = 4;
    int levels = 0;        // > 0: search the schemes of the states over this many levels
    std::string level_of;  // "1,1,2,2": the level of each state; empty: one level each
    std::string forbid;    // "1-3,3-1": transitions fixed to rate 0; empty: none
};

// Sets options.states, max_states, levels, fit.level_of and fit.forbidden, or returns what is wrong
// in the words of the command's options (empty when the choices stand).
std::string choose_model(const ModelChoices& choices, kinetics::AnalysisOptions& options);

}  // namespace prepare
