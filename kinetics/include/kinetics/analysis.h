#pragma once
// The global kinetic model of a batch of traces: what goes in, what comes out.
//
// One continuous-time Markov model (N FRET levels, one noise width, a rate matrix K shared by every
// molecule) is fitted by maximum likelihood to all traces at once. A frame is the average of the
// levels visited during it ("blur"), so jumps inside a frame and dwells shorter than a frame are
// part of the model instead of a bias. This header is plain data plus the one call a command or a
// window needs; the likelihood, the optimiser and the reports live in their own files.

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "kinetics/count_density.h"

namespace kinetics {

// What a frame's value is, given the states the frame saw.
enum class Emission {
    Gaussian,  // a FRET value with Gaussian noise of width sigma (camera data)
    Counts,    // photon counts: acceptor photons of the frame's total are binomial (count_density.h)
};

// One molecule: its FRET value per frame, in order.
struct Trace {
    std::string id;            // the file (or file#K) it came from, for messages and reports
    std::vector<double> fret;  // one value per frame
    // Per frame, 1 where the frame tells nothing about the molecule's state (an acceptor blink):
    // the state goes on evolving through it, its value is not used. Empty: every frame observed.
    std::vector<unsigned char> unobserved;
    // The photons of every frame, for the counts emission (one per frame); empty otherwise. A frame
    // without photons says nothing about the state, like an unobserved one.
    std::vector<PhotonCount> photons;
};

// A fitted (or starting) model. States are ranked by level, 0 = lowest (with a level map: by the
// level they show).
struct Model {
    std::vector<double> levels;  // mu_1 < ... < mu_N
    double sigma = 0.0;          // common Gaussian noise width (0 under the counts emission: levels are
                                 // efficiencies and the binomial is the noise)
    Eigen::MatrixXd rates;       // K in s^-1: k_ij >= 0 off the diagonal, rows sum to 0
    // Which level each state shows (zero-based, levels in increasing order) when states share
    // levels; then levels[i] is the level of state i, equal for states that share one, and the
    // states keep the numbering of the map. Empty: every state has a level of its own.
    std::vector<int> level_of;
    // Per molecule (the traces of the batch, in order), when fitted: molecule m sees every level
    // shifted by offsets[m] and noise of width widths[m]. The offsets have mean 0 and sigma is the
    // geometric mean of the widths, so levels and sigma describe the typical molecule. Empty: every
    // molecule sees levels and sigma.
    std::vector<double> offsets;
    std::vector<double> widths;

    int num_states() const { return static_cast<int>(levels.size()); }
    bool per_molecule() const { return !offsets.empty(); }
};

// What molecule m of the batch sees under `model`: its levels and width, no per-molecule values.
Model molecule_model(const Model& model, int m);

// A rate held at a value instead of fitted (zero-based states, rate > 0 in s^-1): the profile
// likelihood refits everything else with one rate held.
struct FixedRate {
    int from = 0;
    int to = 0;
    double rate = 0.0;
};

// How one model is fitted.
struct FitOptions {
    double dt = 0.0;                             // frame time in s, > 0
    bool blur = true;                            // frame = average of the levels visited (false: plain HMM)
    std::vector<std::pair<int, int>> forbidden;  // zero-based pairs (i, j) whose rate is fixed to 0
    std::vector<int> level_of;                   // zero-based level of each state when states share
                                                 // levels (a level per state when empty)
    std::vector<FixedRate> fixed;                // rates held at a value (neither forbidden nor free)
    int max_iterations = 1000;                   // quasi-Newton iterations per start
    double gradient_tolerance = 1e-6;            // converged when the gradient of the log-likelihood per
                                                 // frame, with each parameter in units of its curvature,
                                                 // is below this or below 1 % of the parameters'
                                                 // statistical error (0.01 / sqrt(frames)), the larger
    double fastest_rate = 1.0;                   // upper bound of every k_ij, in 1/dt: the frame model
                                                 // (at most one jump per frame) holds while k dt < 1
    bool molecule_offsets = true;                // each trace its own FRET offset and noise width,
                                                 // fitted with the shared rates and levels, so that a
                                                 // spread of levels between molecules is not read as
                                                 // extra states
    int jobs = 1;                                // threads of the likelihood pass (over molecules)
    Emission emission = Emission::Gaussian;      // Counts: the traces carry Trace::photons, levels are
                                                 // efficiencies, and there are no per-molecule terms
                                                 // (molecule_offsets is not used)
};

// The outcome of fitting N states.
struct FitResult {
    Model model;
    double log_likelihood = -std::numeric_limits<double>::infinity();  // summed over traces
    int num_parameters = 0;          // free rates + N levels + sigma (+ 2 (traces - 1) per-molecule)
    bool converged = false;          // the best start met the tolerance
    int iterations = 0;              // of the best start
    int evaluations = 0;             // likelihood-and-gradient passes over all starts
    int starts = 0;                  // starting points tried
    std::string message;             // why it stopped, in words
    bool rate_at_bound = false;      // some rate sits at FitOptions::fastest_rate: the data ask for
                                     // jumps faster than the frame model can describe
    Eigen::MatrixXd expected_transitions;  // expected number of i->j jumps over all traces (posterior)
};

// One row of the state-count table.
struct StateCountRow {
    int num_states = 0;
    double log_likelihood = 0.0;
    int num_parameters = 0;
    double bic = 0.0;  // -2 log L + parameters * ln(frames)
    bool converged = false;
    bool rate_at_bound = false;  // FitResult::rate_at_bound; such an N is not chosen by BIC
    // Why this N cannot be chosen whatever its BIC, in words; empty when it can. An N is passed over
    // when a rate sits at the bound (flicker that only reshapes the noise), when two of its levels
    // lie closer than one frame's noise or twice the spread of the molecules' offsets (the data
    // cannot tell them apart frame by frame: one level, widened by the noise model's misfit or by
    // differences between molecules), when one of its states is expected to be entered less than
    // once, or when a state at FRET 0 (within a frame's noise) lasts under two frames: the
    // acceptor's short blinks that curation could not mark.
    std::string passed_over;
};

// A two-sided 95 % percentile interval; NaN bounds when there was no bootstrap.
struct Interval {
    double low = std::numeric_limits<double>::quiet_NaN();
    double high = std::numeric_limits<double>::quiet_NaN();
};

struct BootstrapResult {
    int requested = 0;                   // resamples asked for
    int completed = 0;                   // resamples whose refit converged and was used
    Eigen::MatrixXd rate_low, rate_high; // N x N interval bounds of each rate (diagonal unused)
    std::vector<Interval> levels;        // one per state
    Interval sigma;
};

// 95 % intervals from the molecule-clustered sandwich covariance of the fitted parameters (what the
// bootstrap over molecules approximates, from one pass over the data): V = H^-1 B H^-1 with H the
// curvature of log L and B the sum over molecules of the outer products of their scores, times
// M / (M - 1); bounds at the 97.5 % quantile of Student's t with M - 1 degrees of freedom. Rates
// and sigma are bounded on the log scale (their parameters), levels directly; a rate's bounds stay
// within the rates the fit can reach. A rate the data hardly determine (ln k uncertain by more
// than 1) keeps its own wide interval, and the others are computed with it held at the fit. A rate
// held at a bound of the fit, and every value when the curvature is not that of a maximum, get NaN
// bounds (the analysis gives a rate at the floor its profile-likelihood interval, profile_bounds.h).
struct SandwichResult {
    bool computed = false;                // false: no intervals (note says why)
    int molecules = 0;                    // M, the clusters
    Eigen::MatrixXd rate_low, rate_high;  // N x N interval bounds of each rate (diagonal unused)
    std::vector<Interval> levels;         // one per state
    Interval sigma;
    std::string note;                     // in words: why some or all intervals are missing
};

// How the intervals are computed.
enum class IntervalChoice {
    Bootstrap,  // refits of resamples over molecules (AnalysisOptions::bootstrap of them)
    Sandwich,   // the sandwich covariance, one pass over the data
    Auto,       // the bootstrap while it is cheap (kCheapBootstrap), else the sandwich
};
enum class IntervalMethod { None, Bootstrap, Sandwich };  // what was used

// Auto takes the bootstrap when resamples x frames is at most this (200 resamples of 50,000
// frames, a few seconds on two cores), else the sandwich.
inline constexpr double kCheapBootstrap = 1e7;

// Dwell times (s) of each state along the fitted model's most likely path over all traces.
// Dwells cut by the start or end of a trace are left out: their length is not known.
struct DwellTimes {
    std::vector<std::vector<double>> per_state;
};

struct AnalysisOptions {
    FitOptions fit;
    int states = 0;          // N to fit; 0 = fit 1..max_states and take the lowest BIC
    int max_states = 4;
    // > 0: search the kinetic schemes of N states on this many FRET levels (every way of spreading
    // the states over the levels, every connected set of pairs that may jump) and rank them by BIC;
    // N is `states`, or every N from levels to max_states. fit.forbidden and fit.level_of must be
    // empty then: the search chooses both.
    int levels = 0;
    int schemes_reported = 10;  // rows of the ranking kept in the reports
    int bootstrap = 200;     // resamples over molecules; 0 = no intervals unless intervals is Sandwich
    IntervalChoice intervals = IntervalChoice::Bootstrap;
    std::uint64_t seed = 1;  // bootstrap stream; the result does not depend on jobs
    int jobs = 1;            // worker threads
    std::string dt_source;   // where fit.dt came from, in words, for the reports; empty: not said
    std::string emission_source;  // why fit.emission was used, in words, for the reports; empty: not said
};

// The method analyse() uses for the intervals of a fit of `frames` observed frames: what
// options.intervals names, Auto decided by kCheapBootstrap, None for a bootstrap of 0 resamples.
// A window that fits first and adds the intervals after asks it too, so it picks the same one.
IntervalMethod interval_method(const AnalysisOptions& options, long frames);

// Progress and cancellation, both optional. progress may be called from worker threads.
struct AnalysisHooks {
    std::function<void(const std::string& stage, int done, int total)> progress;
    const std::atomic<bool>* cancel = nullptr;  // set to stop early; analyse() then throws Cancelled
};

struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

// A trace left out of the fit, and why (fewer than 2 frames, an observed value that is not
// finite, no observed frame, an unobserved-frame list of the wrong length).
struct SkippedTrace {
    std::string id;      // Trace::id
    std::string reason;  // in words, for the message that names the file
};

// One scheme of a search: which level each state shows and which pairs may jump (both ways).
struct SchemeRow {
    int rank = 0;  // 1-based place in the ranking of every scheme fitted
    int num_states = 0;
    std::vector<int> level_of;                     // zero-based level of each state
    std::vector<std::pair<int, int>> connections;  // zero-based pairs i < j with k_ij, k_ji free
    Model model;                                   // the fit (states numbered as in level_of)
    double log_likelihood = 0.0;
    int num_parameters = 0;
    double bic = 0.0;
    double delta_bic = 0.0;  // bic minus the lowest bic of the search
    bool converged = false;
    bool rate_at_bound = false;
    // Its log-likelihood equals that of a better-ranked scheme within the search tolerance, with as
    // many parameters: the data cannot tell the two apart (aggregated Markov models have such
    // classes). The 1-based rank of the first scheme of its class in the ranking; 0: none.
    int equivalent_to = 0;
    bool equivalent_to_top = false;  // equivalent_to == 1
};

struct SchemeSearch {
    std::vector<SchemeRow> ranked;  // by BIC, lowest first; at most options.schemes_reported rows
    int fitted = 0;                 // schemes fitted
    int pruned = 0;                 // edge sets left out because some state could not reach the others
    int relabellings = 0;           // edge sets left out as relabellings of states that share a level
    double tolerance = 0.0;         // log-likelihood difference below which two schemes count as equal
    bool searched() const { return fitted > 0; }
};

// A sum of exponentials: survival(t) = sum w_c exp(-k_c t).
struct ExponentialMixture {
    std::vector<double> weights, rates;  // rates in s^-1
    double log_likelihood = 0.0;         // of the dwells (0 for a prediction)
    double bic = 0.0;
};

// The dwells at one FRET level along the most likely path, against what the fitted scheme predicts.
struct LevelDwells {
    double level = 0.0;
    std::vector<int> states;               // zero-based states that show this level
    std::vector<double> dwells;            // s, cut first and last runs left out
    ExponentialMixture predicted;          // the phase-type survival of the level's states
    std::vector<ExponentialMixture> fits;  // model-free fits of 1, 2, 3 exponentials to the dwells
    int chosen_components = 0;             // the count with the lowest BIC (0: no dwells)
};

// How the traces and frames fitted were chosen before the fit, for the reports. The caller fills
// it; analyse() leaves it empty (then every frame of every trace was given).
struct SelectionSummary {
    std::string method;  // in words, e.g. "curated: bleaching and blinking found from the intensities"
    int traces = 0;      // traces read
    int kept = 0;        // traces given to the fit
    long blink_frames = 0;                              // frames marked unobserved in the kept traces
    std::vector<std::pair<std::string, int>> dropped;   // why the others were not kept: reason, traces
    int dark_unresolved = 0;  // kept traces with short dark-looking stretches that could not be told
                              // from their lowest level (not marked)
    int gamma_measured = 0;   // kept traces whose detection ratio gamma curation measured
    double gamma_median = std::numeric_limits<double>::quiet_NaN();  // of those; NaN when none
    double gamma_low = std::numeric_limits<double>::quiet_NaN();     // 10 % and 90 % quantiles of those
    double gamma_high = std::numeric_limits<double>::quiet_NaN();
};

// Where a report came from, so that a stale one can be told from a fresh one. The caller fills it;
// every field may be empty (an analysis run from code).
struct RunOrigin {
    std::string started;        // local date and time the run began, "2026-12-18 05:12:05"
    std::string command_line;   // or the window's settings, in words
    std::vector<std::string> files;  // the trace files given, in order
    std::vector<std::pair<std::string, std::string>> refused;  // a file given but not read, and why
};

struct Analysis {
    AnalysisOptions options;
    SelectionSummary selection;          // filled by the caller
    RunOrigin origin;                    // filled by the caller
    std::vector<std::string> trace_ids;  // the traces fitted, in order
    std::vector<long> trace_frames;      // observed frames of each trace fitted, in the same order
    std::vector<SkippedTrace> skipped;   // traces not fitted, in input order
    long frames = 0;                     // observed frames summed over traces (the BIC's sample size)
    long unobserved_frames = 0;          // frames marked unobserved, not in frames
    std::vector<StateCountRow> state_counts;  // one row per N tried (just the forced N when given)
    int chosen_states = 0;
    FitResult fit;                       // the model of chosen_states
    IntervalMethod interval_method = IntervalMethod::None;  // which of the two below holds the intervals
    BootstrapResult bootstrap;
    SandwichResult sandwich;
    DwellTimes dwells;
    SchemeSearch schemes;                   // filled when options.levels > 0
    std::vector<LevelDwells> level_dwells;  // one per distinct level of the chosen model, lowest first
    // The most likely path of each trace fitted, in the order of trace_ids (most_likely_path.h: the
    // state at every frame boundary). The dwells above are read off these, and so are the figures.
    std::vector<std::vector<int>> paths;
};

// Fits the batch. Throws std::invalid_argument for options the data cannot hold (dt <= 0, a
// forced N larger than the data supports, a forbidden pair outside 0..N-1, no usable trace); the
// message says what to change. A fit that does not converge is returned with converged = false.
Analysis analyse(const std::vector<Trace>& traces, const AnalysisOptions& options, const AnalysisHooks& hooks = {});

}  // namespace kinetics
