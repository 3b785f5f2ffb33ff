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
// Each trace draws from three streams of its own (path, photophysics, noise; see RandomStream),
// so trace i is the same whatever the number of traces, and the path is the same whatever the
// noise or blur settings.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulate/kinetic_model.h"
#include "simulate/random_stream.h"

namespace simulate {

inline constexpr int kMaxFrames = 49999;  // the trace reader takes no more points per file

struct SimulationOptions {
    int frames = 1000;              // frames per trace before bleaching
    double intensity = 1000.0;      // I0: donor + acceptor counts of one frame without noise
    double intensity_spread = 0.0;  // per-trace spread of I0: standard deviation of ln I0
    double noise = 90.0;            // Gaussian noise per channel and frame, counts (90 of 1000
                                    // gives a FRET noise of 0.064 at E = 0.5, 0.071 at 0.25/0.75)
    bool shot_noise = false;        // Poisson counts on each channel before the Gaussian noise
    double background = 0.0;        // counts per frame added to each channel (not subtracted)
    double bleach_lifetime = 0.0;   // mean time to photobleaching in s; 0: no bleaching
    bool blur = true;               // time-weighted FRET within a frame; false: state at frame start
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
};

struct SimulatedTrace {
    std::vector<double> time;      // start of each frame, s
    std::vector<double> donor;     // counts
    std::vector<double> acceptor;  // counts
    std::vector<double> fret;      // noiseless FRET of each frame (after blur)
    TraceTruth truth;
};

// Problems with the options for this model, or nothing: frames 1..kMaxFrames, I0 > 0, spread,
// noise, background and bleaching lifetime finite and >= 0, and a model whose fastest state does
// not make more than 1e7 jumps in one trace.
std::optional<std::string> validate_options(const KineticModel& model, const SimulationOptions& options);

// The path over [0, duration): the first state drawn from the equilibrium, then exponential dwells.
// Consecutive segments differ in state; the last one ends at duration.
std::vector<Segment> simulate_path(const KineticModel& model, double duration, RandomStream& rng);

// Noiseless FRET of each of `frames` frames of length dt along a path.
std::vector<double> frame_fret(const std::vector<Segment>& path, const KineticModel& model, int frames, bool blur);

// Transitions and time per state of a path.
TraceTruth summarise_path(const std::vector<Segment>& path, int states);

// Trace number `index` (0-based) of a simulation with this seed. Model and options must be valid.
SimulatedTrace simulate_trace(const KineticModel& model, const SimulationOptions& options, std::uint64_t seed,
                              std::uint64_t index);

}  // namespace simulate
