#include "kinetics/analysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "kinetics/bootstrap.h"
#include "kinetics/frame_density.h"
#include "kinetics/level_dwells.h"
#include "kinetics/likelihood.h"
#include "kinetics/model_fit.h"
#include "kinetics/most_likely_path.h"
#include "kinetics/photon_table.h"
#include "kinetics/profile_bounds.h"
#include "kinetics/sandwich.h"
#include "kinetics/scheme_search.h"
#include "worker_pool.h"

namespace kinetics {
namespace {

void check_options(const AnalysisOptions& o) {
    if (!std::isfinite(o.fit.dt) || o.fit.dt <= 0.0) throw std::invalid_argument("the frame time must be a number > 0 s (--dt)");
    if (o.states < 0 || o.states > kMaxStates)
        throw std::invalid_argument("the number of states must be 1 to " + std::to_string(kMaxStates) + " (--states)");
    if (o.states == 0 && (o.max_states < 1 || o.max_states > kMaxStates))
        throw std::invalid_argument("the largest number of states must be 1 to " + std::to_string(kMaxStates) +
                                    " (--max-states)");
    if (o.bootstrap < 0) throw std::invalid_argument("the number of bootstrap resamples must be 0 or more (--bootstrap)");
    if (o.jobs < 1) throw std::invalid_argument("the number of jobs must be 1 or more (--jobs)");
    if (o.fit.max_iterations < 1 || !(o.fit.gradient_tolerance > 0.0))
        throw std::invalid_argument("the fit needs at least one iteration and a tolerance > 0");
    const int top = o.states > 0 ? o.states : o.max_states;
    if (o.levels != 0) {
        if (o.levels < 1) throw std::invalid_argument("the number of levels must be 1 or more (--levels)");
        if (o.levels > top)
            throw std::invalid_argument("--levels " + std::to_string(o.levels) + " is more than the " + std::to_string(top) +
                                        " states: every level needs a state of its own");
        if (top > kMaxSearchStates)
            throw std::invalid_argument("the scheme search takes at most " + std::to_string(kMaxSearchStates) +
                                        " states (--states or --max-states with --levels)");
        if (!o.fit.level_of.empty() || !o.fit.forbidden.empty())
            throw std::invalid_argument("--levels searches the level map and the connections itself: give it "
                                        "without --level-of and --forbid");
    }
    if (!o.fit.level_of.empty()) {
        if (o.states == 0)
            throw std::invalid_argument("a level map (--level-of) needs the number of states (--states)");
        const std::string problem = check_level_map(o.fit.level_of, o.states);
        if (!problem.empty()) throw std::invalid_argument("--level-of: " + problem);
    }
    for (const auto& [i, j] : o.fit.forbidden) {
        if (i < 0 || j < 0 || i >= top || j >= top)
            throw std::invalid_argument("--forbid names state " + std::to_string(std::max(i, j) + 1) +
                                        ", outside 1.." + std::to_string(top));
        if (i == j) throw std::invalid_argument("--forbid " + std::to_string(i + 1) + "-" + std::to_string(j + 1) +
                                                " is not a transition");
    }
}

// Can every state reach every other through the rates left free? If not, the chain has no single
// stationary distribution and the states cut off could never be visited from the others.
bool states_communicate(int n, const std::vector<std::pair<int, int>>& forbidden) {
    auto allowed = [&](int i, int j) {
        return std::find(forbidden.begin(), forbidden.end(), std::pair{i, j}) == forbidden.end();
    };
    for (bool reverse : {false, true}) {
        std::vector<bool> seen(n, false);
        std::vector<int> stack = {0};
        seen[0] = true;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            for (int j = 0; j < n; ++j)
                if (j != i && !seen[j] && (reverse ? allowed(j, i) : allowed(i, j))) {
                    seen[j] = true;
                    stack.push_back(j);
                }
        }
        if (std::find(seen.begin(), seen.end(), false) != seen.end()) return false;
    }
    return true;
}

void check_cancel(const AnalysisHooks& hooks) {
    if (hooks.cancel && hooks.cancel->load()) throw Cancelled();
}

void fit_state_counts(const std::vector<WeightedTrace>& batch, int first, int last, const AnalysisOptions& options,
                      const AnalysisHooks& hooks, Analysis& analysis);

}  // namespace

Model molecule_model(const Model& model, int m) {
    Model own = model;
    own.offsets.clear();
    own.widths.clear();
    if (!model.per_molecule()) return own;
    for (double& level : own.levels) level += model.offsets[m];
    own.sigma = model.widths[m];
    return own;
}

// Auto: the bootstrap refits the model once per resample, so its cost grows with resamples x
// frames; past kCheapBootstrap the sandwich gives the intervals from one pass. --bootstrap 0
// asks for no intervals unless the sandwich is asked for by name.
IntervalMethod interval_method(const AnalysisOptions& o, long frames) {
    switch (o.intervals) {
        case IntervalChoice::Sandwich: return IntervalMethod::Sandwich;
        case IntervalChoice::Bootstrap: return o.bootstrap > 0 ? IntervalMethod::Bootstrap : IntervalMethod::None;
        case IntervalChoice::Auto:
            if (o.bootstrap <= 0) return IntervalMethod::None;
            return static_cast<double>(o.bootstrap) * static_cast<double>(frames) <= kCheapBootstrap
                       ? IntervalMethod::Bootstrap
                       : IntervalMethod::Sandwich;
    }
    return IntervalMethod::None;
}

Analysis analyse(const std::vector<Trace>& traces, const AnalysisOptions& options, const AnalysisHooks& hooks) {
    check_options(options);
    Analysis analysis;
    analysis.options = options;

    std::vector<WeightedTrace> batch;
    std::vector<const PhotonCount*> batch_photons;  // the counts emission: each batch trace's photons
    std::set<double> distinct;
    const bool counted = options.fit.emission == Emission::Counts;
    if (counted) analysis.options.fit.molecule_offsets = false;  // the counts emission has none
    // Photon counts: every trace refers to one table of the distinct counts; a frame without
    // photons is marked unobserved (it says nothing), and its value is the acceptor share (for the
    // starting points). The per-trace arrays live as long as the batch.
    PhotonCounts photons;
    for (const Trace& trace : traces) {
        const std::size_t length = trace.fret.size();
        const bool masked = !trace.unobserved.empty();
        if (masked && trace.unobserved.size() != length) {
            analysis.skipped.push_back({trace.id, "its unobserved-frame flags cover " +
                                                      std::to_string(trace.unobserved.size()) + " frames of " +
                                                      std::to_string(length)});
            continue;
        }
        if (counted) {
            if (length >= 2) {
                if (const std::string problem = photons.add(trace); !problem.empty()) {
                    analysis.skipped.push_back({trace.id, problem});
                    continue;
                }
            }
        }
        const std::vector<double>& values = counted && length >= 2 ? photons.shares.back() : trace.fret;
        const unsigned char* mask = counted && length >= 2 ? photons.masks.back().data()
                                    : masked             ? trace.unobserved.data()
                                                         : nullptr;
        auto observed = [&](std::size_t t) { return !mask || !mask[t]; };
        // The value of an unobserved frame is never used, so it may be anything (a blink's ratio
        // of two near-zero intensities often is not a number).
        long seen = 0;
        std::size_t bad = length;
        for (std::size_t t = 0; t < length; ++t) {
            if (!observed(t)) continue;
            ++seen;
            if (bad == length && !std::isfinite(values[t])) bad = t;
        }
        if (length < 2) {
            analysis.skipped.push_back({trace.id, "fewer than 2 frames"});
        } else if (bad != length) {
            analysis.skipped.push_back({trace.id, "frame " + std::to_string(bad + 1) + " is not a finite number"});
        } else if (seen == 0) {
            analysis.skipped.push_back({trace.id, counted ? "no frame has any photons" : "every frame is marked unobserved"});
        } else {
            WeightedTrace weighted{values.data(), static_cast<int>(length), 1.0, mask};
            if (counted) {
                weighted.photon_index = photons.index.back().data();
                weighted.photon_table = &photons.table;
            }
            batch.push_back(weighted);
            batch_photons.push_back(counted ? trace.photons.data() : nullptr);
            analysis.trace_ids.push_back(trace.id);
            analysis.trace_frames.push_back(seen);
            analysis.frames += seen;
            analysis.unobserved_frames += static_cast<long>(length) - seen;
            for (std::size_t t = 0; t < length; ++t)
                if (observed(t) && distinct.size() <= kMaxStates) distinct.insert(values[t]);
        }
    }
    if (batch.empty()) throw std::invalid_argument("no trace has 2 or more frames of finite values");

    // The states the forbid list names must exist; a smaller model cannot carry the constraint.
    int lowest = 1;
    for (const auto& [i, j] : options.fit.forbidden) lowest = std::max({lowest, i + 1, j + 1});
    // N states hold free rates + N levels + sigma: the data need more frames than that, and at
    // least N different values.
    const std::vector<int>& level_of = options.fit.level_of;
    const int molecules = options.fit.molecule_offsets ? static_cast<int>(batch.size()) : 0;
    auto holds = [&](int n) {
        const int levels = level_of.empty() ? (options.levels > 0 ? std::min(n, options.levels) : n)
                                            : *std::max_element(level_of.begin(), level_of.end()) + 1;
        return parameter_count(n, options.fit.forbidden, molecules, level_of, options.fit.emission) < analysis.frames &&
               static_cast<int>(distinct.size()) >= levels;
    };
    if (options.levels > 0) lowest = std::max(lowest, options.levels);
    int first = options.states > 0 ? options.states : lowest;
    int last = options.states > 0 ? options.states : options.max_states;
    if (options.states > 0 && !holds(options.states))
        throw std::invalid_argument(std::to_string(options.states) + " states need more data: " +
                                    std::to_string(analysis.frames) + " frames with " + std::to_string(distinct.size()) +
                                    " distinct values cannot hold " +
                                    std::to_string(parameter_count(options.states, options.fit.forbidden, molecules, level_of,
                                                                   options.fit.emission)) +
                                    " parameters; use fewer states (--states)");
    while (last >= first && !holds(last)) --last;
    if (last < first)
        throw std::invalid_argument("the data cannot hold a model with " + std::to_string(first) +
                                    " states (the states the forbid list names)");
    for (int n = first; n <= last; ++n)
        if (n > 1 && !states_communicate(n, options.fit.forbidden))
            throw std::invalid_argument("--forbid cuts some states off from the others in the " + std::to_string(n) +
                                        "-state model: every state must be reachable from every other");

    FitOptions chosen_options = options.fit;  // the chosen scheme's level map and forbidden pairs
    if (options.levels > 0) {
        SchemeSearchOutcome outcome = search_schemes(batch, first, last, options.levels, options.fit, analysis.frames,
                                                     options.jobs, options.schemes_reported, hooks);
        analysis.schemes = std::move(outcome.search);
        analysis.state_counts = std::move(outcome.best_per_count);
        analysis.chosen_states = static_cast<int>(outcome.chosen.level_of.size());
        analysis.fit = std::move(outcome.chosen_fit);
        chosen_options.level_of = outcome.chosen.level_of;
        chosen_options.forbidden = forbidden_pairs(outcome.chosen);
        // The reports state the model that was fitted.
        analysis.options.fit.level_of = chosen_options.level_of;
        analysis.options.fit.forbidden = chosen_options.forbidden;
    } else {
        fit_state_counts(batch, first, last, options, hooks, analysis);
    }

    check_cancel(hooks);
    chosen_options.jobs = options.jobs;  // the likelihood pass runs over molecules on every job
    analysis.interval_method = interval_method(options, analysis.frames);
    // Without resamples the bootstrap result still has its shape, with NaN bounds.
    const bool bootstrap = analysis.interval_method == IntervalMethod::Bootstrap;
    analysis.bootstrap = bootstrap_intervals(batch, analysis.fit.model, chosen_options,
                                             bootstrap ? options.bootstrap : 0, options.seed, options.jobs, hooks);
    if (analysis.interval_method == IntervalMethod::Sandwich)
        analysis.sandwich = sandwich_intervals(batch, analysis.fit, chosen_options, hooks);
    // Rates the fit puts at about zero: their resampled intervals would say nothing is possible.
    if (bootstrap && analysis.bootstrap.completed > 0)
        bound_rare_rates(batch, analysis.fit, chosen_options, analysis.bootstrap.rate_low, analysis.bootstrap.rate_high,
                         hooks.cancel);
    if (analysis.interval_method == IntervalMethod::Sandwich && analysis.sandwich.computed)
        bound_rare_rates(batch, analysis.fit, chosen_options, analysis.sandwich.rate_low, analysis.sandwich.rate_high,
                         hooks.cancel);

    const int n = analysis.chosen_states;
    analysis.dwells.per_state.assign(n, {});
    std::vector<std::vector<int>> paths;
    std::vector<const unsigned char*> unobserved;
    for (std::size_t k = 0; k < batch.size(); ++k) {
        check_cancel(hooks);
        paths.push_back(most_likely_path(batch[k].values, batch[k].frames,
                                         molecule_model(analysis.fit.model, static_cast<int>(k)), options.fit.dt,
                                         options.fit.blur, batch[k].unobserved, batch_photons[k]));
        unobserved.push_back(batch[k].unobserved);
        add_dwells(paths.back(), options.fit.dt, analysis.dwells, batch[k].unobserved);
    }
    analysis.level_dwells = level_dwells(analysis.fit.model, paths, options.fit.dt, unobserved);
    analysis.paths = std::move(paths);
    return analysis;
}

namespace {

// A state left faster than this many times a frame (a mean dwell under two frames) at FRET 0.
constexpr double kBlinkDwellFrames = 0.5;

// The noise of one frame of the fitted model: sigma, or under the counts emission the binomial
// width sqrt(E (1 - E) / photons) at the mean photons of a frame.
double frame_noise(const Model& model, double level, const std::vector<WeightedTrace>& batch) {
    if (model.sigma > 0.0) return model.sigma;
    double photons = 0.0, frames = 0.0;
    for (const WeightedTrace& t : batch)
        for (int f = 0; f < t.frames; ++f)
            if (t.observed(f) && t.photon_table) {
                photons += (*t.photon_table)[t.photon_index[f]].total;
                frames += 1.0;
            }
    const double mean = frames > 0.0 ? std::max(photons / frames, 1.0) : 1.0;
    const double e = std::clamp(level, 0.0, 1.0);
    return std::sqrt(e * (1.0 - e) / mean);
}

// Why a fit of N states cannot be chosen whatever its BIC (StateCountRow::passed_over), or "".
std::string passed_over(const FitResult& fit, const std::vector<WeightedTrace>& batch, double dt) {
    if (fit.rate_at_bound) return "a rate sits at the bound (faster than one jump per frame)";
    const Model& m = fit.model;
    const int n = m.num_states();
    auto words = [](double v) {
        char text[24];
        std::snprintf(text, sizeof text, "%.3g", v);
        return std::string(text);
    };
    // The molecules' spread: the standard deviation of their offsets.
    double spread = 0.0;
    if (m.per_molecule()) {
        double sum = 0.0, square = 0.0;
        for (double o : m.offsets) sum += o, square += o * o;
        const double k = static_cast<double>(m.offsets.size());
        spread = std::sqrt(std::max(square / k - (sum / k) * (sum / k), 0.0));
    }
    std::vector<double> levels = m.levels;
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    for (std::size_t k = 1; k < levels.size(); ++k) {
        const double gap = levels[k] - levels[k - 1];
        const double noise = std::min(frame_noise(m, levels[k], batch), frame_noise(m, levels[k - 1], batch));
        const double needed = std::max(noise, 2.0 * spread);
        if (gap < needed)
            return "levels " + words(levels[k - 1]) + " and " + words(levels[k]) + " lie " + words(gap) +
                   " apart, less than " + (needed == noise ? "one frame's noise (" : "twice the molecules' spread (") +
                   words(needed) + ")";
    }
    // A state at FRET 0 that lasts about a frame is the acceptor's short blinks, which curation
    // could not tell from noise: the molecule's dark dye, not a state of the molecule.
    if (n > 1 && m.sigma > 0.0)
        for (int i = 0; i < n; ++i)
            if (std::abs(m.levels[i]) < m.sigma && -m.rates(i, i) * dt > kBlinkDwellFrames)
                return "state " + std::to_string(i + 1) + " at FRET " + words(m.levels[i]) +
                       " lasts under two frames: the acceptor's short blinks, not a state of the molecule";
    if (n > 1 && fit.expected_transitions.rows() == n)
        for (int j = 0; j < n; ++j) {
            double entries = 0.0;
            for (int i = 0; i < n; ++i)
                if (i != j) entries += fit.expected_transitions(i, j);
            if (entries < 1.0) return "state " + std::to_string(j + 1) + " is expected to be entered less than once";
        }
    return {};
}

// One fit per state count first..last; the lowest BIC of the N that can be chosen
// (StateCountRow::passed_over) wins. A fit that stopped short of its maximum still counts: its
// log L is a lower bound of its maximum, so its BIC can only be lower at convergence.
void fit_state_counts(const std::vector<WeightedTrace>& batch, int first, int last, const AnalysisOptions& options,
                      const AnalysisHooks& hooks, Analysis& analysis) {
    const int tried = last - first + 1;
    // The counts are fitted side by side, the largest (slowest) first; the jobs left over go to
    // each fit's likelihood pass. A fit does not depend on its jobs, so neither does the choice.
    const int threads = std::max(1, std::min(options.jobs, tried));
    FitOptions fit_options = options.fit;
    fit_options.jobs = std::max(1, options.jobs / threads);
    std::vector<FitResult> fits(tried);
    std::atomic<int> done{0};
    if (hooks.progress) hooks.progress("states", 0, tried);
    run_side_by_side(tried, threads, [&](int k) {
        check_cancel(hooks);
        const int n = last - k;
        fits[n - first] = fit_model(batch, n, fit_options, starting_models(batch, n, fit_options), hooks.cancel);
        const int finished = ++done;
        if (hooks.progress) hooks.progress("states", finished, tried);
    });
    for (int n = first; n <= last; ++n) {
        const FitResult& fit = fits[n - first];
        StateCountRow row;
        row.num_states = n;
        row.log_likelihood = fit.log_likelihood;
        row.num_parameters = fit.num_parameters;
        row.bic = -2.0 * fit.log_likelihood + fit.num_parameters * std::log(static_cast<double>(analysis.frames));
        row.converged = fit.converged;
        row.rate_at_bound = fit.rate_at_bound;
        // A forced N is the user's choice: nothing to pass over.
        if (options.states == 0) row.passed_over = passed_over(fit, batch, options.fit.dt);
        analysis.state_counts.push_back(row);
    }
    std::size_t chosen = fits.size();
    for (std::size_t k = 0; k < fits.size(); ++k)
        if (analysis.state_counts[k].passed_over.empty() && std::isfinite(analysis.state_counts[k].bic) &&
            (chosen == fits.size() || analysis.state_counts[k].bic < analysis.state_counts[chosen].bic))
            chosen = k;
    if (chosen == fits.size()) {
        chosen = 0;
        for (std::size_t k = 1; k < fits.size(); ++k)
            if (analysis.state_counts[k].bic < analysis.state_counts[chosen].bic) chosen = k;
    }
    analysis.chosen_states = analysis.state_counts[chosen].num_states;
    analysis.fit = std::move(fits[chosen]);
}

}  // namespace

}  // namespace kinetics
