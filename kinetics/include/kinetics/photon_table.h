#pragma once
// The photon counts of a batch in the form the likelihood reads them (WeightedTrace::photon_index
// into one table of the distinct counts). The analysis builds its batch with it, and so does
// anything that later reruns the likelihood on the same traces (intervals computed after the fit).

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/analysis.h"
#include "kinetics/count_density.h"

namespace kinetics {

struct PhotonCounts {
    std::vector<PhotonCount> table;                 // every distinct count of the batch
    std::map<std::pair<int, int>, int> position;    // (acceptor, total) -> its entry in table
    std::vector<std::vector<int>> index;            // per trace added: each frame's entry in table
    std::vector<std::vector<unsigned char>> masks;  // per trace added: 1 where the frame is unobserved
                                                    // or has no photons
    std::vector<std::vector<double>> shares;        // per trace added: acceptor / total (0.5 without photons)

    // Adds the trace's arrays, or says why its counts cannot be used (and adds nothing).
    std::string add(const Trace& trace);
};

}  // namespace kinetics
