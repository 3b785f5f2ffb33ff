#include "simulate/trace_simulator.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace simulate {
namespace {

int draw_from(const std::vector<double>& probabilities, RandomStream& rng) {
    const double u = rng.uniform();
    double cumulative = 0.0;
    for (std::size_t i = 0; i < probabilities.size(); ++i) {
        cumulative += probabilities[i];
        if (u < cumulative) return static_cast<int>(i);
    }
    // Rounding can leave the sum just below 1: take the last state with any probability.
    for (std::size_t i = probabilities.size(); i-- > 0;)
        if (probabilities[i] > 0.0) return static_cast<int>(i);
    return 0;
}

int next_state(const KineticModel& model, int from, RandomStream& rng) {
    std::vector<double> jump(model.states(), 0.0);
    const double exit = model.exit_rate(from);
    for (int j = 0; j < model.states(); ++j)
        if (j != from) jump[j] = model.rates[from][j] / exit;
    return draw_from(jump, rng);
}

}  // namespace

std::optional<std::string> validate_options(const KineticModel& model, const SimulationOptions& options) {
    std::ostringstream message;
    auto non_negative = [&](double value, const char* what) {
        if (std::isfinite(value) && value >= 0.0) return true;
        message << what << " is " << value << "; it must be a finite number, 0 or more";
        return false;
    };
    if (options.frames < 1 || options.frames > kMaxFrames) {
        message << "the number of frames is " << options.frames << "; it must be 1 to " << kMaxFrames
                << " (the trace reader takes no more)";
        return message.str();
    }
    if (!std::isfinite(options.intensity) || options.intensity <= 0.0) {
        message << "the intensity is " << options.intensity << "; it must be a positive number of counts";
        return message.str();
    }
    if (!non_negative(options.intensity_spread, "the intensity spread") ||
        !non_negative(options.noise, "the noise") || !non_negative(options.background, "the background") ||
        !non_negative(options.bleach_lifetime, "the bleaching lifetime"))
        return message.str();
    double fastest = 0.0;
    for (int i = 0; i < model.states(); ++i) fastest = std::max(fastest, model.exit_rate(i));
    const double expected_jumps = fastest * model.dt * options.frames;
    if (expected_jumps > 1e7) {
        message << "the fastest state would make about " << expected_jumps
                << " jumps in one trace; use slower rates, fewer frames or a shorter dt";
        return message.str();
    }
    return std::nullopt;
}

std::vector<Segment> simulate_path(const KineticModel& model, double duration, RandomStream& rng) {
    std::vector<Segment> path;
    int state = draw_from(model.equilibrium(), rng);
    double start = 0.0;
    for (;;) {
        const double exit = model.exit_rate(state);
        const double end = exit > 0.0 ? start + rng.exponential(exit) : INFINITY;
        if (end >= duration) {
            path.push_back({state, start, duration});
            return path;
        }
        path.push_back({state, start, end});
        state = next_state(model, state, rng);
        start = end;
    }
}

std::vector<double> frame_fret(const std::vector<Segment>& path, const KineticModel& model, int frames, bool blur) {
    std::vector<double> fret(frames, 0.0);
    std::size_t seg = 0;  // first segment that may overlap the current frame
    for (int f = 0; f < frames; ++f) {
        const double from = f * model.dt;
        const double to = (f + 1) * model.dt;
        while (seg + 1 < path.size() && path[seg].end <= from) ++seg;
        if (!blur) {
            fret[f] = model.fret[path[seg].state];
            continue;
        }
        double weighted = 0.0;  // integral of E over the frame
        for (std::size_t s = seg; s < path.size() && path[s].start < to; ++s) {
            const double overlap = std::min(path[s].end, to) - std::max(path[s].start, from);
            if (overlap > 0.0) weighted += model.fret[path[s].state] * overlap;
        }
        fret[f] = weighted / (to - from);
    }
    return fret;
}

TraceTruth summarise_path(const std::vector<Segment>& path, int states) {
    TraceTruth truth;
    truth.transitions.assign(states, std::vector<long>(states, 0));
    truth.time_in_state.assign(states, 0.0);
    if (path.empty()) return truth;
    truth.initial_state = path.front().state;
    truth.duration = path.back().end;
    for (std::size_t s = 0; s < path.size(); ++s) {
        truth.time_in_state[path[s].state] += path[s].end - path[s].start;
        if (s > 0) ++truth.transitions[path[s - 1].state][path[s].state];
    }
    return truth;
}

SimulatedTrace simulate_trace(const KineticModel& model, const SimulationOptions& options, std::uint64_t seed,
                              std::uint64_t index) {
    RandomStream path_rng = RandomStream::for_trace(seed, index, StreamPurpose::Path);
    RandomStream photo_rng = RandomStream::for_trace(seed, index, StreamPurpose::Photophysics);
    RandomStream noise_rng = RandomStream::for_trace(seed, index, StreamPurpose::Noise);

    // Photophysics first, in a fixed order: the trace's I0, then its bleaching time.
    const double spread_draw = photo_rng.normal();
    const double intensity = options.intensity * std::exp(options.intensity_spread * spread_draw);
    int frames = options.frames;
    std::optional<double> bleach_time;
    if (options.bleach_lifetime > 0.0) {
        bleach_time = photo_rng.exponential(1.0 / options.bleach_lifetime);
        // The trace ends at the last whole frame before bleaching; one frame at least is kept.
        const double whole_frames = std::floor(*bleach_time / model.dt);
        if (whole_frames < frames) frames = std::max(1, static_cast<int>(whole_frames));
    }

    SimulatedTrace trace;
    const auto path = simulate_path(model, frames * model.dt, path_rng);
    trace.truth = summarise_path(path, model.states());
    trace.truth.frames = frames;
    trace.truth.intensity = intensity;
    trace.truth.bleach_time = bleach_time;
    trace.fret = frame_fret(path, model, frames, options.blur);

    trace.time.resize(frames);
    trace.donor.resize(frames);
    trace.acceptor.resize(frames);
    for (int f = 0; f < frames; ++f) {
        const double e = trace.fret[f];
        double donor = intensity * (1.0 - e) + options.background;
        double acceptor = intensity * e + options.background;
        if (options.shot_noise) {
            donor = noise_rng.poisson(donor);
            acceptor = noise_rng.poisson(acceptor);
        }
        if (options.noise > 0.0) {
            donor += options.noise * noise_rng.normal();
            acceptor += options.noise * noise_rng.normal();
        }
        trace.time[f] = f * model.dt;
        trace.donor[f] = donor;
        trace.acceptor[f] = acceptor;
    }
    return trace;
}

}  // namespace simulate
