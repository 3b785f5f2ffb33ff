#pragma once
// Simulates single-molecule FRET traces from a kinetic model, keeping the true answer.
//
// The molecule moves between states in continuous time: it stays in state i for an exponential
// time of mean 1 / (sum of the rates out of i) and then jumps to j with probability
// rate(i, j) / (that sum). A camera frame integrates over its exposure, so a frame's FRET is the
// time-weighted mean of E over the frame and transitions faster than a frame blur; without blur a
// frame shows the state at its start. Intensities: acceptor = I0 * E + noise, donor =
// I0 * (1 - E) + noise.
//
// A camera does not see both dyes alike. The counts are normalised to the donor channel: donor =
// I0 (1 - E), acceptor = gamma I0 E + leakage I0 (1 - E), where gamma is the acceptor's detection
// efficiency times quantum yield over the donor's and leakage the share of the donor's signal that
// also reaches the acceptor channel; so I0 stays the donor's signal without FRET and the total
// changes with E unless gamma = 1. Under its own excitation (Iaa) the acceptor shows gamma I0,
// what it shows under donor excitation at E = 1. Background (with a linear drift) comes on top,
// then the camera: Gaussian read noise, Poisson photons, or an EMCCD whose register multiplies
// each photo-electron (gamma-distributed output of shape n for n photons) before the read noise.
//
// Each trace draws from streams of its own (path, photophysics, noise and more; see RandomStream),
// so trace i is the same whatever the number of traces, and the path is the same whatever the
// noise or blur settings. Every camera setting at its default gives the traces of before.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulate/kinetic_model.h"
#include "simulate/random_stream.h"

namespace simulate {

inline constexpr int kMaxFrames = 49999;  // the trace reader takes no more points per file
// The noise per channel and frame when none is given, as a share of I0: a FRET noise of about 0.07.
inline constexpr double kDefaultNoiseShare = 0.09;

struct SimulationOptions {
    int frames = 1000;              // frames per trace before bleaching
    double intensity = 1000.0;      // I0: donor + acceptor counts of one frame without noise
    double intensity_spread = 0.0;  // per-trace spread of I0: standard deviation of ln I0
    double noise = 90.0;            // Gaussian noise per channel and frame, counts (90 of 1000
                                    // gives a FRET noise of 0.064 at E = 0.5, 0.071 at 0.25/0.75)
    bool shot_noise = false;        // Poisson counts on each channel before the Gaussian noise
    double background = 0.0;        // counts per frame added to each channel (not subtracted)
    double bleach_lifetime = 0.0;   // mean time to photobleaching in s; the trace ends there; 0: never
    bool blur = true;               // time-weighted FRET within a frame; false: state at frame start

    // Photophysics of a recorded trace, which keeps all its frames (0: off). Excludes bleach_lifetime.
    double acceptor_bleach_lifetime = 0.0;  // mean time to acceptor bleaching, s; after it the donor
                                            // carries the whole intensity and the acceptor shows nothing
    double donor_bleach_lifetime = 0.0;     // mean time to donor bleaching, s; after it both channels
                                            // show background and noise only
    double blink_rate = 0.0;                // acceptor blinking: rate into the dark state, s^-1
    double blink_return_rate = 0.0;         // rate back from the dark state, s^-1 (> 0 with blink_rate)
    double fret_offset_sd = 0.0;            // per-molecule shift of every FRET level: standard deviation

    // Spots that do not hold one FRET pair, each a share of the traces (0..1, summing to 1 at most).
    // They are recorded traces too: they keep all their frames and exclude bleach_lifetime.
    double donor_only = 0.0;       // a donor without acceptor: FRET 0, the donor shows everything
    double acceptor_only = 0.0;    // an acceptor without donor: nothing under donor excitation
    double double_molecule = 0.0;  // two independent pairs in one spot, each with its own path and dyes

    // The camera (each off at its default).
    double gamma = 1.0;            // acceptor over donor detection efficiency x quantum yield
    double gamma_spread = 0.0;     // per-molecule spread of gamma: standard deviation of ln gamma
    double leakage = 0.0;          // share of the donor's signal also detected in the acceptor channel
    bool direct_excitation = false;  // also record the acceptor under its own excitation (Iaa)
    double drift = 0.0;            // change of the background over options.frames frames, counts per
                                   // frame in each channel: from background to background + drift
    double emccd_gain = 0.0;       // EMCCD gain (0: no electron multiplication); the read noise comes
                                   // after it, so it counts noise / gain in photons

    // Any of the photophysics above is on, or the spots are not all single pairs.
    bool photophysics() const {
        return acceptor_bleach_lifetime > 0.0 || donor_bleach_lifetime > 0.0 || blink_rate > 0.0 ||
               fret_offset_sd > 0.0 || mixed_spots();
    }
    bool mixed_spots() const { return donor_only > 0.0 || acceptor_only > 0.0 || double_molecule > 0.0; }
    // Any camera setting or spot kind is away from its default.
    bool camera() const {
        return gamma != 1.0 || gamma_spread > 0.0 || leakage > 0.0 || direct_excitation || drift != 0.0 ||
               emccd_gain > 0.0 || mixed_spots();
    }
};

// What a spot holds.
enum class MoleculeKind { Single, DonorOnly, AcceptorOnly, Double };

// "single", "donor-only", "acceptor-only", "double".
const char* molecule_kind_name(MoleculeKind kind);

// A dark spell of the acceptor: [start, end) in seconds and the frames it touches (first..last).
struct DarkSpell {
    double start = 0.0;
    double end = 0.0;
    int first_frame = 0;
    int last_frame = 0;
};

// One stay in one state: [start, end) in seconds.
struct Segment {
    int state = 0;
    double start = 0.0;
    double end = 0.0;
};

// What really happened in the observed part of one trace.
struct TraceTruth {
    int initial_state = 0;                         // 0-based
    int frames = 0;                                // frames written (fewer when bleached)
    double duration = 0.0;                         // frames * dt: the time the frames cover
    std::vector<std::vector<long>> transitions;    // [from][to]: jumps within the duration
    std::vector<double> time_in_state;             // seconds spent in each state within the duration
    double intensity = 0.0;                        // I0 of this trace
    std::optional<double> bleach_time;             // when the dye bleached, if bleaching is on

    // Photophysics (SimulationOptions::photophysics()). transitions and time_in_state then cover
    // only the active part, before the first bleaching: all that an analysis can see of the path.
    double active_duration = 0.0;                  // seconds before the first bleaching (or the end)
    std::optional<double> acceptor_bleach_time;    // s, when acceptor bleaching is on
    std::optional<double> donor_bleach_time;       // s, when donor bleaching is on
    std::optional<int> acceptor_bleach_frame;      // frame in which the acceptor bleached, if that is
                                                   // seen: within the trace and before the donor bleached
    std::optional<int> donor_bleach_frame;         // frame in which the donor bleached, within the trace
    std::vector<DarkSpell> blinks;                 // acceptor dark spells before the first bleaching
    double fret_offset = 0.0;                      // this molecule's shift of every FRET level

    MoleculeKind kind = MoleculeKind::Single;      // what the spot holds; a double's first pair is here
    double gamma = 1.0;                            // this molecule's gamma
    std::vector<TraceTruth> second;                // a double's second pair (else empty); its path
                                                   // is not counted in the pooled truth
};

struct SimulatedTrace {
    std::vector<double> time;      // start of each frame, s
    std::vector<double> donor;     // counts
    std::vector<double> acceptor;  // counts
    std::vector<double> direct;    // acceptor under its own excitation (Iaa), counts; empty unless
                                   // SimulationOptions::direct_excitation
    std::vector<double> fret;      // noiseless FRET of each frame (after blur; with photophysics the
                                   // apparent FRET acceptor / (donor + acceptor) as gamma 1 and no
                                   // leakage would show it, 0 once the donor is out)
    TraceTruth truth;
};

// A photon budget of `photons` per frame: Poisson counts of the frame's mean efficiency and no other
// noise (the intensities are then whole numbers of photons).
void use_photon_budget(SimulationOptions& options, double photons);

// Problems with the options for this model, or nothing: frames 1..kMaxFrames, I0 > 0, spread,
// noise, background and bleaching lifetime finite and >= 0, gamma > 0, leakage and the spot shares
// 0..1 (shares adding up to 1 at most), a background that stays >= 0 as it drifts, an EMCCD gain
// of 0 or 1 and more, and a model whose fastest state does not make more than 1e7 jumps in one trace.
std::optional<std::string> validate_options(const KineticModel& model, const SimulationOptions& options);

// The path over [0, duration): the first state drawn from the equilibrium, then exponential dwells.
// Consecutive segments differ in state; the last one ends at duration.
std::vector<Segment> simulate_path(const KineticModel& model, double duration, RandomStream& rng);

// Noiseless FRET of each of `frames` frames of length dt along a path.
std::vector<double> frame_fret(const std::vector<Segment>& path, const KineticModel& model, int frames, bool blur);

// Transitions and time per state of a path.
TraceTruth summarise_path(const std::vector<Segment>& path, int states);

// The part of a path before time `end`: segments cut there, those after it dropped.
std::vector<Segment> path_before(const std::vector<Segment>& path, double end);

// Trace number `index` (0-based) of a simulation with this seed. Model and options must be valid.
SimulatedTrace simulate_trace(const KineticModel& model, const SimulationOptions& options, std::uint64_t seed,
                              std::uint64_t index);

}  // namespace simulate
