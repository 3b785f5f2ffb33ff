#pragma once
// Traces with a known answer for the fit tests, from the project's simulator (frame averaging on).

#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "kinetics/analysis.h"
#include "simulate/trace_simulator.h"

namespace kinetics::testing {

struct SimulatedSet {
    std::vector<Trace> traces;
    Eigen::MatrixXd realised;  // jumps i -> j over the time spent in i, s^-1, from the true paths
};

inline SimulatedSet simulate_set(const simulate::KineticModel& model, int traces, int frames, std::uint64_t seed,
                                 double noise = 90.0) {
    simulate::SimulationOptions options;
    options.frames = frames;
    options.noise = noise;
    const int n = model.states();
    SimulatedSet set;
    Eigen::MatrixXd jumps = Eigen::MatrixXd::Zero(n, n);
    Eigen::VectorXd time = Eigen::VectorXd::Zero(n);
    for (int k = 0; k < traces; ++k) {
        const simulate::SimulatedTrace s = simulate::simulate_trace(model, options, seed, k);
        Trace t;
        t.id = "trace" + std::to_string(k);
        for (std::size_t f = 0; f < s.donor.size(); ++f) t.fret.push_back(s.acceptor[f] / (s.acceptor[f] + s.donor[f]));
        set.traces.push_back(std::move(t));
        for (int i = 0; i < n; ++i) {
            time(i) += s.truth.time_in_state[i];
            for (int j = 0; j < n; ++j) jumps(i, j) += s.truth.transitions[i][j];
        }
    }
    set.realised = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j) set.realised(i, j) = jumps(i, j) / time(i);
    return set;
}

// The same paths with plain Gaussian noise of width sigma on the frame-averaged FRET: data that
// follow the fitted model exactly (the simulator's ratio of noisy counts is skewed at high and
// low FRET). offset_sd > 0 shifts every level of a trace by its own normal draw of that sd, as a
// molecule's surroundings do.
inline SimulatedSet simulate_gaussian_set(const simulate::KineticModel& model, int traces, int frames,
                                          std::uint64_t seed, double sigma, double offset_sd = 0.0) {
    const int n = model.states();
    SimulatedSet set;
    Eigen::MatrixXd jumps = Eigen::MatrixXd::Zero(n, n);
    Eigen::VectorXd time = Eigen::VectorXd::Zero(n);
    for (int k = 0; k < traces; ++k) {
        simulate::RandomStream path_rng = simulate::RandomStream::for_trace(seed, k, simulate::StreamPurpose::Path);
        simulate::RandomStream noise_rng = simulate::RandomStream::for_trace(seed, k, simulate::StreamPurpose::Noise);
        const auto path = simulate::simulate_path(model, frames * model.dt, path_rng);
        const std::vector<double> clean = simulate::frame_fret(path, model, frames, true);
        Trace t;
        t.id = "trace" + std::to_string(k);
        const double offset =
            offset_sd > 0.0
                ? offset_sd * simulate::RandomStream::for_trace(seed, k, simulate::StreamPurpose::Photophysics).normal()
                : 0.0;
        for (double e : clean) t.fret.push_back(e + offset + sigma * noise_rng.normal());
        set.traces.push_back(std::move(t));
        const simulate::TraceTruth truth = simulate::summarise_path(path, n);
        for (int i = 0; i < n; ++i) {
            time(i) += truth.time_in_state[i];
            for (int j = 0; j < n; ++j) jumps(i, j) += truth.transitions[i][j];
        }
    }
    set.realised = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j) set.realised(i, j) = jumps(i, j) / time(i);
    return set;
}

inline simulate::KineticModel two_state_demo() {
    return {{0.25, 0.75}, {{0, 1.0}, {2.0, 0}}, 0.1};
}

inline simulate::KineticModel cyclic_three_state() {
    return {{0.2, 0.5, 0.8}, {{0, 0.8, 0.1}, {0.1, 0, 0.6}, {0.4, 0.1, 0}}, 0.05};
}

// 1 <-> 2 <-> 3, no direct 1 <-> 3.
inline simulate::KineticModel linear_three_state() {
    return {{0.2, 0.5, 0.8}, {{0, 1.0, 0}, {0.8, 0, 1.2}, {0, 1.5, 0}}, 0.1};
}

}  // namespace kinetics::testing
