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

// Which dyes a molecule carries.
struct Labels {
    bool donor = true;
    bool acceptor = true;
};

// The dyes of one molecule: bleaching times, dark spells and FRET offset, all from the Dyes stream.
// The draws come in a fixed order whatever is switched on, so each is the same for a seed and a
// trace whatever the other options are; the dark spells come from a stream of their own.
struct Dyes {
    double acceptor_bleach = INFINITY;  // s; 0 when there is no acceptor
    double donor_bleach = INFINITY;     // s; 0 when there is no donor
    double offset = 0.0;
    double fret_end = 0.0;    // FRET needs both dyes: the first bleaching or the end
    double active_end = 0.0;  // the first bleaching of a dye the molecule has, or the end
    double lit_end = 0.0;     // the acceptor's bleaching or the end: Iaa shows it until then
    std::vector<DarkSpell> spells;  // every dark spell before lit_end, whole
    std::vector<DarkSpell> blinks;  // the spells before active_end, cut there
};

DarkSpell spell_of(double start, double end, double dt) {
    const int first = static_cast<int>(std::floor(start / dt));
    // A spell that ends exactly at a frame border does not touch the next frame.
    const int last = static_cast<int>(std::ceil(end / dt)) - 1;
    return {start, end, first, std::max(first, last)};
}

Dyes draw_dyes(const SimulationOptions& options, Labels labels, double duration, double dt, RandomStream& rng) {
    Dyes dyes;
    const double acceptor_draw = rng.exponential(1.0);
    const double donor_draw = rng.exponential(1.0);
    const double offset_draw = rng.normal();
    RandomStream blink_rng(rng.next_u64());
    if (options.acceptor_bleach_lifetime > 0.0) dyes.acceptor_bleach = acceptor_draw * options.acceptor_bleach_lifetime;
    if (options.donor_bleach_lifetime > 0.0) dyes.donor_bleach = donor_draw * options.donor_bleach_lifetime;
    // A missing dye is one that never emits: as if it bleached before the first frame.
    if (!labels.acceptor) dyes.acceptor_bleach = 0.0;
    if (!labels.donor) dyes.donor_bleach = 0.0;
    if (labels.donor && labels.acceptor) dyes.offset = options.fret_offset_sd * offset_draw;
    dyes.fret_end = std::min({dyes.acceptor_bleach, dyes.donor_bleach, duration});
    dyes.lit_end = std::min(dyes.acceptor_bleach, duration);
    dyes.active_end = !labels.acceptor ? std::min(dyes.donor_bleach, duration)
                      : !labels.donor  ? dyes.lit_end
                                       : dyes.fret_end;
    if (options.blink_rate > 0.0) {
        // The acceptor blinks on after the donor bleached; only Iaa can show those spells. A spell
        // cut by the end of the active part is the same draw as one that is not.
        double t = blink_rng.exponential(options.blink_rate);
        while (t < dyes.lit_end) {
            const double end = t + blink_rng.exponential(options.blink_return_rate);
            dyes.spells.push_back({t, end, 0, 0});
            if (t < dyes.active_end) dyes.blinks.push_back(spell_of(t, std::min(end, dyes.active_end), dt));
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
        !non_negative(options.fret_offset_sd, "the FRET offset spread") ||
        !non_negative(options.gamma_spread, "the gamma spread"))
        return message.str();
    if (!std::isfinite(options.gamma) || options.gamma <= 0.0) {
        message << "gamma is " << options.gamma << "; it must be a finite number above 0 (the acceptor's detection "
                << "efficiency x quantum yield over the donor's)";
        return message.str();
    }
    auto share = [&](double value, const char* what) {
        if (value >= 0.0 && value <= 1.0) return true;  // false for NaN too
        message << what << " is " << value << "; it must be 0 to 1";
        return false;
    };
    if (!share(options.leakage, "the leakage") || !share(options.donor_only, "the donor-only share") ||
        !share(options.acceptor_only, "the acceptor-only share") ||
        !share(options.double_molecule, "the double-molecule share"))
        return message.str();
    const double shares = options.donor_only + options.acceptor_only + options.double_molecule;
    if (shares > 1.0 + 1e-12) {
        message << "the donor-only, acceptor-only and double-molecule shares add up to " << shares
                << "; together they must be 1 at most";
        return message.str();
    }
    if (!std::isfinite(options.drift) || options.background + options.drift < 0.0) {
        message << "the drift is " << options.drift << "; the background " << options.background
                << " must stay 0 or more as it drifts";
        return message.str();
    }
    if (!std::isfinite(options.emccd_gain) || options.emccd_gain < 0.0 ||
        (options.emccd_gain > 0.0 && options.emccd_gain < 1.0)) {
        message << "the EMCCD gain is " << options.emccd_gain << "; it must be 0 (no EMCCD) or 1 or more";
        return message.str();
    }
    if (options.bleach_lifetime > 0.0 &&
        (options.acceptor_bleach_lifetime > 0.0 || options.donor_bleach_lifetime > 0.0))
        return std::string("bleaching that ends the trace cannot be combined with acceptor or donor bleaching, "
                           "which keep the frames after it");
    if (options.bleach_lifetime > 0.0 && options.mixed_spots())
        return std::string("bleaching that ends the trace cannot be combined with donor-only, acceptor-only or "
                           "double molecules, which keep the frames after their bleaching");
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

// One molecule's noiseless signals per frame, before background and camera.
struct Molecule {
    std::vector<double> donor, acceptor, direct;  // counts; direct only with direct excitation
    std::vector<double> fret;   // the acceptor's share of I0 per frame (0 while it does not emit)
    std::vector<double> alive;  // the share of each frame in which the donor emits; empty: all of it
    TraceTruth truth;
};

// Bleaching, blinking and the FRET offset of one molecule of a recorded trace: replaces fret by the
// acceptor's share of the intensity per frame, fills alive with the donor's share of each frame and
// lit (when asked for) with the share in which the acceptor shows under its own excitation, and
// restricts the truth's transitions and times to the active part, before the first bleaching.
void add_photophysics(Molecule& molecule, const std::vector<Segment>& path, const KineticModel& model,
                      const SimulationOptions& options, Labels labels, RandomStream& dye_rng,
                      std::vector<double>* lit) {
    std::vector<double>& fret = molecule.fret;
    std::vector<double>& alive = molecule.alive;
    const int frames = static_cast<int>(fret.size());
    const double dt = model.dt;
    const double duration = frames * dt;
    const Dyes dyes = draw_dyes(options, labels, duration, dt, dye_rng);

    KineticModel shifted = model;
    for (double& e : shifted.fret) e = std::clamp(e + dyes.offset, 0.0, 1.0);
    if (dyes.offset != 0.0) fret = frame_fret(path, shifted, frames, options.blur);

    // The acceptor emits under donor excitation while both dyes are alive and it is not dark. Without
    // a donor its spells darken only Iaa.
    const double acceptor_end = dyes.fret_end;
    const std::vector<DarkSpell> none;
    const std::vector<DarkSpell>& blinks = labels.donor ? dyes.blinks : none;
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
        for (const DarkSpell& b : blinks)
            if (b.end > from && b.start < to) sum -= integrated_fret(path, shifted.fret, std::max(b.start, from), std::min(b.end, to));
        return sum / (to - from);
    };
    auto dark_at = [&](double t) {
        if (t >= acceptor_end) return true;
        for (const DarkSpell& b : blinks)
            if (t >= b.start && t < b.end) return true;
        return false;
    };
    std::vector<bool> touched(frames, false);
    for (const DarkSpell& b : blinks)
        for (int f = b.first_frame; f <= b.last_frame && f < frames; ++f) touched[f] = true;
    const int first_cut = static_cast<int>(std::min(std::floor(acceptor_end / dt), static_cast<double>(frames)));
    for (int f = first_cut; f < frames; ++f) touched[f] = true;
    for (int f = 0; f < frames; ++f) {
        const double from = f * dt, to = (f + 1) * dt;
        if (options.blur) alive[f] = overlap(0.0, dyes.donor_bleach, from, to) / (to - from);
        else alive[f] = from < dyes.donor_bleach ? 1.0 : 0.0;
        if (touched[f]) fret[f] = emitted(from, to, !dark_at(from));
    }

    if (lit) {
        // Under its own excitation the acceptor needs no donor: it shows until it bleaches, dark spells
        // after the donor's bleaching included.
        lit->assign(frames, 0.0);
        for (int f = 0; f < frames; ++f) {
            const double from = f * dt, to = (f + 1) * dt;
            (*lit)[f] = options.blur ? overlap(0.0, dyes.lit_end, from, to) / (to - from) : from < dyes.lit_end ? 1.0 : 0.0;
        }
        for (const DarkSpell& s : dyes.spells) {
            const double end = std::min(s.end, dyes.lit_end);
            const DarkSpell frames_of = spell_of(s.start, end, dt);
            for (int f = frames_of.first_frame; f <= frames_of.last_frame && f < frames; ++f) {
                const double from = f * dt, to = (f + 1) * dt;
                if (options.blur) (*lit)[f] -= overlap(s.start, end, from, to) / (to - from);
                else if (from >= s.start && from < end) (*lit)[f] = 0.0;
            }
        }
    }

    TraceTruth& truth = molecule.truth;
    const TraceTruth active = summarise_path(path_before(path, dyes.active_end), model.states());
    truth.transitions = active.transitions;
    truth.time_in_state = active.time_in_state;
    truth.active_duration = active.duration;
    if (options.acceptor_bleach_lifetime > 0.0 && labels.acceptor) truth.acceptor_bleach_time = dyes.acceptor_bleach;
    if (options.donor_bleach_lifetime > 0.0 && labels.donor) truth.donor_bleach_time = dyes.donor_bleach;
    // Under donor excitation the acceptor's bleaching shows only while the donor lives; without a
    // donor, Iaa shows it.
    const double acceptor_seen_until = labels.donor ? std::min(dyes.donor_bleach, duration) : duration;
    if (labels.acceptor && dyes.acceptor_bleach < acceptor_seen_until)
        truth.acceptor_bleach_frame = static_cast<int>(std::floor(dyes.acceptor_bleach / dt));
    if (labels.donor && dyes.donor_bleach < duration)
        truth.donor_bleach_frame = static_cast<int>(std::floor(dyes.donor_bleach / dt));
    truth.blinks = dyes.blinks;
    truth.fret_offset = dyes.offset;
}

// One molecule's path, dyes and noiseless signals over `frames` frames.
Molecule simulate_molecule(const KineticModel& model, const SimulationOptions& options, int frames, double intensity,
                           double gamma, Labels labels, RandomStream& path_rng, RandomStream& dye_rng) {
    Molecule molecule;
    const auto path = simulate_path(model, frames * model.dt, path_rng);
    molecule.truth = summarise_path(path, model.states());
    molecule.truth.frames = frames;
    molecule.truth.intensity = intensity;
    molecule.truth.gamma = gamma;
    molecule.fret = frame_fret(path, model, frames, options.blur);

    std::vector<double> lit;  // empty: the acceptor shows under its own excitation in every frame
    if (options.photophysics())
        add_photophysics(molecule, path, model, options, labels, dye_rng, options.direct_excitation ? &lit : nullptr);

    // Per frame, 1 - e of the frame's donor share goes to the donor; the acceptor is seen gamma
    // times as well, and the leakage of what the donor channel gets comes on top.
    molecule.donor.resize(frames);
    molecule.acceptor.resize(frames);
    for (int f = 0; f < frames; ++f) {
        const double e = molecule.fret[f];
        const double donor_share = molecule.alive.empty() ? 1.0 - e : molecule.alive[f] - e;
        molecule.donor[f] = intensity * donor_share;
        molecule.acceptor[f] = intensity * gamma * e + options.leakage * molecule.donor[f];
    }
    if (options.direct_excitation) {
        molecule.direct.resize(frames);
        for (int f = 0; f < frames; ++f) molecule.direct[f] = intensity * gamma * (lit.empty() ? 1.0 : lit[f]);
    }
    return molecule;
}

MoleculeKind kind_of(const SimulationOptions& options, double draw) {
    if (draw < options.donor_only) return MoleculeKind::DonorOnly;
    if (draw < options.donor_only + options.acceptor_only) return MoleculeKind::AcceptorOnly;
    if (draw < options.donor_only + options.acceptor_only + options.double_molecule) return MoleculeKind::Double;
    return MoleculeKind::Single;
}

// Photons of a frame with this mean through an EMCCD: each photo-electron is multiplied in the
// register, and n of them leave it as a Gamma(n, gain) charge; divided by the gain, Gamma(n, 1).
double multiplied_photons(double mean, RandomStream& rng) {
    const double n = rng.poisson(mean);
    return n > 0.0 ? rng.gamma(n) : 0.0;
}

}  // namespace

const char* molecule_kind_name(MoleculeKind kind) {
    switch (kind) {
        case MoleculeKind::Single: return "single";
        case MoleculeKind::DonorOnly: return "donor-only";
        case MoleculeKind::AcceptorOnly: return "acceptor-only";
        case MoleculeKind::Double: return "double";
    }
    return "single";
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

    // What the spot holds, the gammas of its pairs and the seed of a second pair: drawn in this
    // order whatever is switched on.
    RandomStream molecule_rng = RandomStream::for_trace(seed, index, StreamPurpose::Molecule);
    const double kind_draw = molecule_rng.uniform();
    const double gamma_draw = molecule_rng.normal();
    const double second_gamma_draw = molecule_rng.normal();
    const std::uint64_t second_seed = molecule_rng.next_u64();
    const MoleculeKind kind = kind_of(options, kind_draw);
    auto gamma_of = [&](double draw) { return options.gamma * std::exp(options.gamma_spread * draw); };

    RandomStream dye_rng = RandomStream::for_trace(seed, index, StreamPurpose::Dyes);
    const Labels labels{kind != MoleculeKind::AcceptorOnly, kind != MoleculeKind::DonorOnly};
    Molecule molecule = simulate_molecule(model, options, frames, intensity, gamma_of(gamma_draw), labels, path_rng, dye_rng);
    molecule.truth.bleach_time = bleach_time;
    molecule.truth.kind = kind;

    SimulatedTrace trace;
    trace.fret = molecule.fret;
    if (kind == MoleculeKind::Double) {
        // A second pair in the same spot, with an intensity, a path and dyes of its own.
        RandomStream second_path = RandomStream::for_trace(second_seed, 0, StreamPurpose::Path);
        RandomStream second_photo = RandomStream::for_trace(second_seed, 0, StreamPurpose::Photophysics);
        RandomStream second_dyes = RandomStream::for_trace(second_seed, 0, StreamPurpose::Dyes);
        const double second_intensity = options.intensity * std::exp(options.intensity_spread * second_photo.normal());
        Molecule second = simulate_molecule(model, options, frames, second_intensity, gamma_of(second_gamma_draw),
                                            Labels{}, second_path, second_dyes);
        for (int f = 0; f < frames; ++f) {
            // The FRET a corrected ratio shows: the acceptors' share of what both donors give.
            const double a1 = molecule.alive.empty() ? 1.0 : molecule.alive[f];
            const double a2 = second.alive.empty() ? 1.0 : second.alive[f];
            const double given = intensity * a1 + second_intensity * a2;
            trace.fret[f] = given > 0.0 ? (intensity * molecule.fret[f] + second_intensity * second.fret[f]) / given : 0.0;
            molecule.donor[f] += second.donor[f];
            molecule.acceptor[f] += second.acceptor[f];
            if (!molecule.direct.empty()) molecule.direct[f] += second.direct[f];
        }
        molecule.truth.second.push_back(std::move(second.truth));
    } else if (!molecule.alive.empty()) {
        for (int f = 0; f < frames; ++f)
            trace.fret[f] = molecule.alive[f] > 0.0 ? trace.fret[f] / molecule.alive[f] : 0.0;
    }
    trace.truth = std::move(molecule.truth);

    // The camera: background, then photons (Poisson; through the EMCCD register when there is one),
    // then the read noise, which comes after the register's gain. Draws that older settings never
    // made come from streams of their own, so the noise of those settings stays as it was.
    const bool emccd = options.emccd_gain > 0.0;
    const double read_noise = emccd ? options.noise / options.emccd_gain : options.noise;
    RandomStream camera_rng = RandomStream::for_trace(seed, index, StreamPurpose::Camera);
    RandomStream direct_rng = RandomStream::for_trace(seed, index, StreamPurpose::AcceptorExcitation);
    trace.time.resize(frames);
    trace.donor.resize(frames);
    trace.acceptor.resize(frames);
    if (options.direct_excitation) trace.direct.resize(frames);
    for (int f = 0; f < frames; ++f) {
        // A linear drift, averaged over the frame.
        const double background = options.background + options.drift * ((f + 0.5) / options.frames);
        double donor = molecule.donor[f] + background;
        double acceptor = molecule.acceptor[f] + background;
        if (emccd) {
            donor = multiplied_photons(donor, camera_rng);
            acceptor = multiplied_photons(acceptor, camera_rng);
        } else if (options.shot_noise) {
            donor = noise_rng.poisson(donor);
            acceptor = noise_rng.poisson(acceptor);
        }
        if (options.noise > 0.0) {
            donor += read_noise * noise_rng.normal();
            acceptor += read_noise * noise_rng.normal();
        }
        trace.time[f] = f * model.dt;
        trace.donor[f] = donor;
        trace.acceptor[f] = acceptor;
        if (options.direct_excitation) {
            double direct = molecule.direct[f] + background;
            if (emccd) direct = multiplied_photons(direct, direct_rng);
            else if (options.shot_noise) direct = direct_rng.poisson(direct);
            if (options.noise > 0.0) direct += read_noise * direct_rng.normal();
            trace.direct[f] = direct;
        }
    }
    return trace;
}

void use_photon_budget(SimulationOptions& options, double photons) {
    options.intensity = photons;
    options.noise = 0.0;
    options.shot_noise = true;
}

}  // namespace simulate
