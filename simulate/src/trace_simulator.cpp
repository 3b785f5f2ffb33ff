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

// Integral of E(t) over [from, to) along a path (levels given per state).
double integrated_fret(const std::vector<Segment>& path, const std::vector<double>& levels, double from, double to) {
    double sum = 0.0;
    if (to <= from) return sum;
    for (const Segment& s : path) {
        if (s.end <= from) continue;
        if (s.start >= to) break;
        sum += levels[s.state] * (std::min(s.end, to) - std::max(s.start, from));
    }
    return sum;
}

// Length of [a, b) within [from, to).
double overlap(double a, double b, double from, double to) { return std::max(0.0, std::min(b, to) - std::max(a, from)); }

// The dyes of one molecule: bleaching times, dark spells and FRET offset, all from the Dyes stream.
// The draws come in a fixed order whatever is switched on, so each is the same for a seed and a
// trace whatever the other options are; the dark spells come from a stream of their own.
struct Dyes {
    double acceptor_bleach = INFINITY;  // s
    double donor_bleach = INFINITY;     // s
    double offset = 0.0;
    std::vector<DarkSpell> blinks;      // within [0, first bleaching or end)
};

Dyes draw_dyes(const SimulationOptions& options, double duration, double dt, RandomStream& rng) {
    Dyes dyes;
    const double acceptor_draw = rng.exponential(1.0);
    const double donor_draw = rng.exponential(1.0);
    const double offset_draw = rng.normal();
    RandomStream blink_rng(rng.next_u64());
    if (options.acceptor_bleach_lifetime > 0.0) dyes.acceptor_bleach = acceptor_draw * options.acceptor_bleach_lifetime;
    if (options.donor_bleach_lifetime > 0.0) dyes.donor_bleach = donor_draw * options.donor_bleach_lifetime;
    dyes.offset = options.fret_offset_sd * offset_draw;
    const double active_end = std::min({dyes.acceptor_bleach, dyes.donor_bleach, duration});
    if (options.blink_rate > 0.0) {
        double t = blink_rng.exponential(options.blink_rate);
        while (t < active_end) {
            const double end = std::min(t + blink_rng.exponential(options.blink_return_rate), active_end);
            const int first = static_cast<int>(std::floor(t / dt));
            // A spell that ends exactly at a frame border does not touch the next frame.
            const int last = static_cast<int>(std::ceil(end / dt)) - 1;
            dyes.blinks.push_back({t, end, first, std::max(first, last)});
            t = end + blink_rng.exponential(options.blink_rate);
        }
    }
    return dyes;
}

}  // namespace

std::vector<Segment> path_before(const std::vector<Segment>& path, double end) {
    std::vector<Segment> cut;
    for (const Segment& s : path) {
        if (s.start >= end) break;
        cut.push_back({s.state, s.start, std::min(s.end, end)});
    }
    return cut;
}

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
        !non_negative(options.bleach_lifetime, "the bleaching lifetime") ||
        !non_negative(options.acceptor_bleach_lifetime, "the acceptor bleaching lifetime") ||
        !non_negative(options.donor_bleach_lifetime, "the donor bleaching lifetime") ||
        !non_negative(options.blink_rate, "the blinking rate") ||
        !non_negative(options.blink_return_rate, "the rate back from a blink") ||
        !non_negative(options.fret_offset_sd, "the FRET offset spread"))
        return message.str();
    if (options.bleach_lifetime > 0.0 &&
        (options.acceptor_bleach_lifetime > 0.0 || options.donor_bleach_lifetime > 0.0))
        return std::string("bleaching that ends the trace cannot be combined with acceptor or donor bleaching, "
                           "which keep the frames after it");
    if (options.blink_rate > 0.0 && options.blink_return_rate <= 0.0)
        return std::string("blinking needs a rate back from the dark state above 0");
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

namespace {

// Bleaching, blinking and the FRET offset of a recorded trace: replaces trace.fret by the acceptor's
// share of the intensity per frame, fills alive with the donor's share of each frame, and restricts
// the truth's transitions and times to the active part, before the first bleaching.
void add_photophysics(SimulatedTrace& trace, const std::vector<Segment>& path, const KineticModel& model,
                      const SimulationOptions& options, std::uint64_t seed, std::uint64_t index,
                      std::vector<double>& alive) {
    const int frames = static_cast<int>(trace.fret.size());
    const double dt = model.dt;
    const double duration = frames * dt;
    RandomStream dye_rng = RandomStream::for_trace(seed, index, StreamPurpose::Dyes);
    const Dyes dyes = draw_dyes(options, duration, dt, dye_rng);

    KineticModel shifted = model;
    for (double& e : shifted.fret) e = std::clamp(e + dyes.offset, 0.0, 1.0);
    if (dyes.offset != 0.0) trace.fret = frame_fret(path, shifted, frames, options.blur);

    // The acceptor emits while both dyes are alive and it is not dark.
    const double acceptor_end = std::min({dyes.acceptor_bleach, dyes.donor_bleach, duration});
    alive.assign(frames, 1.0);
    auto level_at = [&](double t) {
        for (const Segment& s : path)
            if (t < s.end) return shifted.fret[s.state];
        return shifted.fret[path.back().state];
    };
    // The emitting share of [from, to): blurred, the integral of E over the emitting time; else
    // E at the frame's start when the acceptor emits then.
    auto emitted = [&](double from, double to, bool emitting_at_start) {
        if (!options.blur) return emitting_at_start ? level_at(from) : 0.0;
        double sum = integrated_fret(path, shifted.fret, from, std::min(to, acceptor_end));
        for (const DarkSpell& b : dyes.blinks)
            if (b.end > from && b.start < to) sum -= integrated_fret(path, shifted.fret, std::max(b.start, from), std::min(b.end, to));
        return sum / (to - from);
    };
    auto dark_at = [&](double t) {
        if (t >= acceptor_end) return true;
        for (const DarkSpell& b : dyes.blinks)
            if (t >= b.start && t < b.end) return true;
        return false;
    };
    std::vector<bool> touched(frames, false);
    for (const DarkSpell& b : dyes.blinks)
        for (int f = b.first_frame; f <= b.last_frame && f < frames; ++f) touched[f] = true;
    const int first_cut = static_cast<int>(std::min(std::floor(acceptor_end / dt), static_cast<double>(frames)));
    for (int f = first_cut; f < frames; ++f) touched[f] = true;
    for (int f = 0; f < frames; ++f) {
        const double from = f * dt, to = (f + 1) * dt;
        if (options.blur) alive[f] = overlap(0.0, dyes.donor_bleach, from, to) / (to - from);
        else alive[f] = from < dyes.donor_bleach ? 1.0 : 0.0;
        if (touched[f]) trace.fret[f] = emitted(from, to, !dark_at(from));
    }

    TraceTruth& truth = trace.truth;
    const double active_end = std::min({dyes.acceptor_bleach, dyes.donor_bleach, duration});
    const TraceTruth active = summarise_path(path_before(path, active_end), model.states());
    truth.transitions = active.transitions;
    truth.time_in_state = active.time_in_state;
    truth.active_duration = active.duration;
    if (options.acceptor_bleach_lifetime > 0.0) truth.acceptor_bleach_time = dyes.acceptor_bleach;
    if (options.donor_bleach_lifetime > 0.0) truth.donor_bleach_time = dyes.donor_bleach;
    if (dyes.acceptor_bleach < std::min(dyes.donor_bleach, duration))
        truth.acceptor_bleach_frame = static_cast<int>(std::floor(dyes.acceptor_bleach / dt));
    if (dyes.donor_bleach < duration) truth.donor_bleach_frame = static_cast<int>(std::floor(dyes.donor_bleach / dt));
    truth.blinks = dyes.blinks;
    truth.fret_offset = dyes.offset;
}

}  // namespace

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

    // Per frame, the share of the intensity the acceptor emits and the share of the frame the
    // donor is alive; 1 - e of the latter goes to the donor.
    std::vector<double> alive;
    if (options.photophysics()) add_photophysics(trace, path, model, options, seed, index, alive);

    trace.time.resize(frames);
    trace.donor.resize(frames);
    trace.acceptor.resize(frames);
    for (int f = 0; f < frames; ++f) {
        const double e = trace.fret[f];
        const double donor_share = alive.empty() ? 1.0 - e : alive[f] - e;
        double donor = intensity * donor_share + options.background;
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
    if (!alive.empty())
        for (int f = 0; f < frames; ++f) trace.fret[f] = alive[f] > 0.0 ? trace.fret[f] / alive[f] : 0.0;
    return trace;
}

}  // namespace simulate
