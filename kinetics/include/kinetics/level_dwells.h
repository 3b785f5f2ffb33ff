#pragma once
// Dwell times per FRET level: when states share a level, the time spent at the level is the time
// the molecule spends among its states before leaving for another level, whose distribution is a
// sum of exponentials (a phase-type distribution) and not one exponential. Its shape is the
// evidence for states hidden behind one level.

#include <vector>

#include "kinetics/analysis.h"

namespace kinetics {

// The survival of a visit to the states `states` of the model: entered from outside in proportion
// to the equilibrium flux into each of them, left by any rate to a state outside. Written as
// sum w_c exp(-k_c t) from the eigenvalues of the rates among the level's states (their real
// parts: a scheme whose rates within one level circulate has damped oscillations this leaves out).
ExponentialMixture level_survival(const Model& model, const std::vector<int>& states);

// Maximum-likelihood mixtures of 1..max_components exponentials fitted to dwells that are whole
// numbers of frames (each dwell m dt, m >= 1: a mixture of geometric distributions, so the
// frames the path cannot resolve are part of the model), with BIC = -2 log L + (2c - 1) ln(count).
std::vector<ExponentialMixture> fit_exponentials(const std::vector<double>& dwells, double dt, int max_components = 3);

// The dwells at each level of the model along the paths (one per trace, as most_likely_path
// gives them; unobserved: each path's frames flags or null, as add_dwells takes them, or empty),
// the predicted survival and the model-free fits. Levels are the distinct values of model.levels
// (the level map when the model has one), lowest first.
std::vector<LevelDwells> level_dwells(const Model& model, const std::vector<std::vector<int>>& paths, double dt,
                                      const std::vector<const unsigned char*>& unobserved = {});

}  // namespace kinetics
