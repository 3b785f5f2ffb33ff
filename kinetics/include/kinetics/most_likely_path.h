#pragma once
// The most likely sequence of states of one trace under a fitted model (Viterbi over the same
// frame model as the likelihood), and the dwell times along such paths.

#include <vector>

#include "kinetics/analysis.h"

namespace kinetics {

// States at the frame boundaries: entry t is the state at the start of frame t, entry `frames`
// the state at the end of the last frame (frames + 1 entries). Ties go to the lower state.
// unobserved (frames flags, or null) marks frames whose value is not used: the path crosses them
// on the transition matrix alone. photons (frames entries, or null) gives the frames' photon counts
// for the counts emission (Emission::Counts): then values is not used and the levels are efficiencies.
std::vector<int> most_likely_path(const double* values, int frames, const Model& model, double dt, bool blur,
                                  const unsigned char* unobserved = nullptr, const PhotonCount* photons = nullptr);

// Adds the dwells of one path to `dwells` (per_state sized to the number of states). A run of
// L equal boundary states lasted L frames on average (it was entered and left at uniform times
// inside a frame), so its dwell is L dt. The first and the last run of the path are cut by the
// trace and left out; so is a run entered or left during an unobserved frame (unobserved: the
// path's frames flags, or null), since when that jump happened is not seen.
void add_dwells(const std::vector<int>& path, double dt, DwellTimes& dwells,
                const unsigned char* unobserved = nullptr);

}  // namespace kinetics
