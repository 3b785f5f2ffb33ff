#pragma once
// Which frame model `sorvan kinetics` fits: photon counts (a binomial per frame) or a Gaussian on
// the FRET value, given by --emission or chosen from the intensities themselves.
#include <string>

#include "kinetics/analysis.h"
#include "prepare/trace_load.h"
#include "trace_io/trace_file.h"

namespace prepare {

// Below this mean number of photons per frame, auto takes the counts model. A Gaussian on the
// ratio needs n E (1 - E) of about 10 or more before the binomial it stands for is near symmetric
// and continuous; for efficiencies from 0.2 to 0.8 that is 40 to 60 photons. Camera intensities,
// even whole numbers, are hundreds or thousands per frame.
inline constexpr double kCountsMeanPhotons = 50.0;

struct EmissionChoice {
    kinetics::Emission emission = kinetics::Emission::Gaussian;
    std::string source;  // why, in words, for the reports
    std::string error;   // a usage error naming the file and line; empty when the choice stands
};

// asked: "auto", "counts" or "gaussian". Counts asked for on values that are not photon counts
// (a FRET-only file, a value that is negative or not a whole number) is an error naming the first
// such value's file and line (read again with lines when the error is found). read: how the files
// were read.
EmissionChoice choose_emission(const TraceLoad& load, const std::string& asked,
                               const trace_io::ReadOptions& read);

// Fills every trace's photons (acceptor, donor + acceptor per frame) from its intensities; call
// only when choose_emission chose counts.
void attach_photons(TraceLoad& load);

}  // namespace prepare
