#pragma once
// The traces `sorvan kinetics` fits: the FRET ratio of every point of every file, read the way
// `sorvan fit` reads them. Kept in one place so that another trace format only changes this.
#include <string>
#include <vector>

#include "kinetics/analysis.h"

namespace cli {

struct KineticsTraceLoad {
    std::vector<kinetics::Trace> traces;  // one per file that could be opened, in input order
    std::vector<std::string> errors;      // files that could not be read, each named
    std::vector<std::string> warnings;    // files read only in part, each named
};

KineticsTraceLoad read_kinetics_traces(const std::vector<std::string>& files);

}  // namespace cli
