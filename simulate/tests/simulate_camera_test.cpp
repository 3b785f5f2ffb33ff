// What a camera recording adds to the simulated traces: unequal detection (gamma), leakage, the
// acceptor under its own excitation, a drifting background, EMCCD noise and spots that are not one
// FRET pair, each measured on the traces, and the older settings' traces left as they were.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "simulate/simulation_files.h"
#include "simulate/trace_simulator.h"

using namespace simulate;

namespace {

KineticModel one_level(double fret) { return {{fret}, {{0.0}}, 0.1}; }

KineticModel cyclic_model() {
    return {{0.2, 0.5, 0.8}, {{0.0, 0.8, 0.1}, {0.1, 0.0, 0.6}, {0.4, 0.1, 0.0}}, 0.05};
}

SimulationOptions noiseless(int frames) {
    SimulationOptions options;
    options.frames = frames;
    options.noise = 0.0;
    return options;
}

double mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double variance(const std::vector<double>& values) {
    const double m = mean(values);
    double ss = 0.0;
    for (double v : values) ss += (v - m) * (v - m);
    return ss / static_cast<double>(values.size());
}

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

// The trace files and truth.json of settings that existed before the camera settings, hashed as
// they were written then: every camera setting at its default must leave them byte for byte.
struct OlderRun {
    const char* name;
    void (*set)(SimulationOptions&);
    std::uint64_t hash;
};

void PrintTo(const OlderRun& c, std::ostream* os) { *os << c.name; }

class SimulateOlderRuns : public testing::TestWithParam<OlderRun> {};

TEST_P(SimulateOlderRuns, AreWrittenAsBefore) {
    SimulationRun run;
    run.model = cyclic_model();
    run.seed = 7;
    run.traces = 3;
    run.options.frames = 300;
    GetParam().set(run.options);
    std::ostringstream out;
    std::vector<TraceTruth> truths;
    for (int t = 0; t < run.traces; ++t) {
        const SimulatedTrace trace = simulate_trace(run.model, run.options, run.seed, t);
        write_trace(out, trace);
        truths.push_back(trace.truth);
    }
    write_truth(out, run, truths);
    EXPECT_EQ(fnv1a(out.str()), GetParam().hash) << std::hex << fnv1a(out.str());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SimulateOlderRuns,
    testing::Values(
        OlderRun{"defaults", [](SimulationOptions&) {}, 0x3249160d7337205dULL},
        OlderRun{"shot noise, background, spread and bleaching",
                 [](SimulationOptions& o) {
                     o.shot_noise = true, o.background = 40.0, o.intensity_spread = 0.2, o.bleach_lifetime = 10.0;
                 },
                 0x784b99bf08cb9ae8ULL},
        OlderRun{"recorded",
                 [](SimulationOptions& o) {
                     o.acceptor_bleach_lifetime = 6.0, o.donor_bleach_lifetime = 9.0, o.blink_rate = 0.5;
                     o.blink_return_rate = 5.0, o.fret_offset_sd = 0.03, o.background = 30.0;
                 },
                 0x02e5acabd34ae2afULL},
        OlderRun{"recorded without blur, with shot noise",
                 [](SimulationOptions& o) {
                     o.acceptor_bleach_lifetime = 6.0, o.donor_bleach_lifetime = 9.0, o.blink_rate = 0.5;
                     o.blink_return_rate = 5.0, o.fret_offset_sd = 0.03, o.background = 30.0;
                     o.blur = false, o.shot_noise = true;
                 },
                 0xeefae693f1be8ab7ULL}),
    [](const testing::TestParamInfo<OlderRun>& info) { return "case" + std::to_string(info.index); });

// Each effect measured on the traces it makes, against the size the physics gives it.
struct Effect {
    const char* name;
    double (*measure)();
    double expected;
    double tolerance;
};

void PrintTo(const Effect& c, std::ostream* os) { *os << c.name; }

class SimulateCameraEffect : public testing::TestWithParam<Effect> {};

TEST_P(SimulateCameraEffect, HasItsSize) {
    const double measured = GetParam().measure();
    EXPECT_NEAR(measured, GetParam().expected, GetParam().tolerance) << GetParam().name;
}

namespace {

// When the acceptor bleaches, what it gave the acceptor channel goes to the donor: seen gamma times
// as well in one channel as in the other.
double acceptor_step_over_donor_step() {
    SimulationOptions options = noiseless(1000);
    options.gamma = 2.0;
    options.acceptor_bleach_lifetime = 30.0;
    for (int t = 0;; ++t) {
        const auto trace = simulate_trace(one_level(0.4), options, 3, t);
        const auto f = trace.truth.acceptor_bleach_frame;
        if (!f || *f < 1 || *f > 998) continue;
        return (trace.acceptor[*f + 1] - trace.acceptor[*f - 1]) / (trace.donor[*f + 1] - trace.donor[*f - 1]);
    }
}

// A donor alone: its acceptor channel holds the leakage share of its donor channel, above background.
double leaked_share_of_a_donor_only_trace() {
    SimulationOptions options = noiseless(200);
    options.donor_only = 1.0;
    options.leakage = 0.07;
    options.background = 100.0;
    const auto trace = simulate_trace(one_level(0.5), options, 4, 0);
    EXPECT_EQ(trace.truth.kind, MoleculeKind::DonorOnly);
    return (trace.acceptor[100] - 100.0) / (trace.donor[100] - 100.0);
}

// Poisson photons through an EMCCD register: the variance doubles (excess noise factor sqrt 2).
double emccd_variance_over_mean() {
    SimulationOptions options = noiseless(20000);
    options.intensity = 2000.0;
    options.emccd_gain = 100.0;
    const auto trace = simulate_trace(one_level(0.5), options, 5, 0);
    return variance(trace.acceptor) / mean(trace.acceptor);
}

// Read noise comes after the gain: 300 of it over a gain of 100 adds a variance of 9 to the 2 x 5
// of a 5-photon background (a camera without gain would show 90000).
double emccd_background_variance() {
    SimulationOptions options;
    options.frames = 20000;
    options.acceptor_only = 1.0;  // nothing under donor excitation but the background
    options.background = 5.0;
    options.noise = 300.0;
    options.emccd_gain = 100.0;
    return variance(simulate_trace(one_level(0.5), options, 6, 0).donor);
}

// Both donors of a double bleach, each in a step of its own, seen in the total.
double bleaching_steps_in_the_total_of_doubles() {
    SimulationOptions options = noiseless(1000);
    options.double_molecule = 1.0;
    options.donor_bleach_lifetime = 40.0;
    double steps = 0.0;
    int counted = 0;
    for (int t = 0; counted < 20; ++t) {
        const auto trace = simulate_trace(one_level(0.4), options, 7, t);
        const auto& truth = trace.truth;
        EXPECT_EQ(truth.kind, MoleculeKind::Double);
        if (truth.second.size() != 1 || !truth.donor_bleach_frame || !truth.second[0].donor_bleach_frame ||
            std::abs(*truth.donor_bleach_frame - *truth.second[0].donor_bleach_frame) < 2)
            continue;
        // Whole frames show I0 per living pair; the frame a donor bleaches in shows a part of it.
        double previous = -1.0;
        int drops = 0;
        for (std::size_t f = 0; f < trace.donor.size(); ++f) {
            const double total = trace.donor[f] + trace.acceptor[f];
            if (std::abs(total / 1000.0 - std::round(total / 1000.0)) > 1e-9) continue;
            if (previous >= 0.0 && total < previous - 500.0) ++drops;
            previous = total;
        }
        steps += drops;
        ++counted;
    }
    return steps / counted;
}

// Iaa shows gamma I0 above background until the acceptor bleaches, and the background after it.
double iaa_drop_at_acceptor_bleaching() {
    SimulationOptions options = noiseless(1000);
    options.gamma = 0.8;
    options.background = 50.0;
    options.direct_excitation = true;
    options.acceptor_bleach_lifetime = 30.0;
    for (int t = 0;; ++t) {
        const auto trace = simulate_trace(one_level(0.4), options, 8, t);
        const auto f = trace.truth.acceptor_bleach_frame;
        if (!f || *f < 1 || *f > 998) continue;
        EXPECT_DOUBLE_EQ(trace.direct.back(), 50.0);
        return trace.direct[*f - 1] - trace.direct[*f + 1];
    }
}

// The acceptor needs no donor under its own excitation: Iaa stays lit after the donor bleached.
double iaa_between_donor_and_acceptor_bleaching() {
    SimulationOptions options = noiseless(1000);
    options.direct_excitation = true;
    options.acceptor_bleach_lifetime = 60.0;
    options.donor_bleach_lifetime = 20.0;
    for (int t = 0;; ++t) {
        const auto trace = simulate_trace(one_level(0.4), options, 9, t);
        const auto& truth = trace.truth;
        if (!truth.donor_bleach_frame || *truth.donor_bleach_frame > 990 ||
            *truth.acceptor_bleach_time < *truth.donor_bleach_time + 1.0)
            continue;
        const int after_donor = *truth.donor_bleach_frame + 2;
        EXPECT_DOUBLE_EQ(trace.donor[after_donor] + trace.acceptor[after_donor], 0.0);
        return trace.direct[after_donor];
    }
}

// A drift of 60 over 1000 frames adds 60 (f + 1/2) / 1000 to every channel; the noise of the
// drifting trace is the noise of the other, so the difference is the drift alone.
double drift_between_first_and_last_frame() {
    SimulationOptions plain;
    plain.frames = 1000;
    plain.background = 10.0;
    SimulationOptions drifting = plain;
    drifting.drift = 60.0;
    const auto a = simulate_trace(cyclic_model(), plain, 10, 0);
    const auto b = simulate_trace(cyclic_model(), drifting, 10, 0);
    for (int f = 0; f < 1000; f += 111) EXPECT_NEAR(b.acceptor[f] - a.acceptor[f], 60.0 * (f + 0.5) / 1000, 1e-9);
    return (b.donor.back() - a.donor.back()) - (b.donor.front() - a.donor.front());
}

double sd_of_ln_gamma() {
    SimulationOptions options = noiseless(1);
    options.gamma = 0.6;
    options.gamma_spread = 0.2;
    std::vector<double> logs;
    for (int t = 0; t < 4000; ++t) logs.push_back(std::log(simulate_trace(one_level(0.4), options, 11, t).truth.gamma));
    EXPECT_NEAR(mean(logs), std::log(0.6), 5.0 * 0.2 / std::sqrt(4000.0));
    return std::sqrt(variance(logs));
}

double share_of(MoleculeKind kind) {
    SimulationOptions options = noiseless(1);
    options.donor_only = 0.2;
    options.acceptor_only = 0.1;
    options.double_molecule = 0.05;
    int count = 0;
    for (int t = 0; t < 4000; ++t) count += simulate_trace(one_level(0.4), options, 12, t).truth.kind == kind;
    return count / 4000.0;
}

// Five standard errors of a share p of 4000.
double share_bound(double p) { return 5.0 * std::sqrt(p * (1.0 - p) / 4000.0); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Effects, SimulateCameraEffect,
    testing::Values(
        Effect{"gamma 2: acceptor step / donor step at acceptor bleaching", acceptor_step_over_donor_step, -2.0, 1e-9},
        Effect{"leakage 0.07 of a donor-only trace", leaked_share_of_a_donor_only_trace, 0.07, 1e-9},
        // Five standard errors of a variance of 20000 frames: 5 sqrt(2 / 20000) of it.
        Effect{"EMCCD variance / mean", emccd_variance_over_mean, 2.0, 0.1},
        Effect{"EMCCD read noise / gain", emccd_background_variance, 19.0, 1.5},
        Effect{"two bleaching steps in a double's total", bleaching_steps_in_the_total_of_doubles, 2.0, 0.0},
        Effect{"Iaa drop at acceptor bleaching, gamma 0.8", iaa_drop_at_acceptor_bleaching, 800.0, 1e-9},
        Effect{"Iaa after the donor bleached", iaa_between_donor_and_acceptor_bleaching, 1000.0, 1e-9},
        Effect{"drift 60 over 1000 frames", drift_between_first_and_last_frame, 60.0 * 999 / 1000, 1e-9},
        Effect{"sd of ln gamma", sd_of_ln_gamma, 0.2, 0.2 * 5.0 / std::sqrt(2.0 * 4000.0)},
        Effect{"donor-only share", [] { return share_of(MoleculeKind::DonorOnly); }, 0.2, share_bound(0.2)},
        Effect{"acceptor-only share", [] { return share_of(MoleculeKind::AcceptorOnly); }, 0.1, share_bound(0.1)},
        Effect{"double share", [] { return share_of(MoleculeKind::Double); }, 0.05, share_bound(0.05)}),
    [](const testing::TestParamInfo<Effect>& info) { return "case" + std::to_string(info.index); });

// A dye that bleaches inside a frame gives that frame the share of it before the bleaching, in
// every channel and with gamma, leakage and Iaa: the frame's counts follow from the truth's times.
TEST(SimulateCamera, BleachingInsideAFrameIsIntegratedInEveryChannel) {
    const double e = 0.4, gamma = 1.5, leakage = 0.08, background = 30.0, dt = 0.1;
    SimulationOptions options = noiseless(1000);
    options.gamma = gamma;
    options.leakage = leakage;
    options.background = background;
    options.direct_excitation = true;
    options.acceptor_bleach_lifetime = 40.0;
    options.donor_bleach_lifetime = 60.0;
    int acceptor_frames = 0, donor_frames = 0;
    for (int t = 0; t < 30; ++t) {
        const auto trace = simulate_trace(one_level(e), options, 13, t);
        const auto& truth = trace.truth;
        if (truth.acceptor_bleach_frame && truth.acceptor_bleach_frame != truth.donor_bleach_frame) {
            const int f = *truth.acceptor_bleach_frame;
            const double part = (*truth.acceptor_bleach_time - f * dt) / dt;
            const double donor = 1000.0 * (1.0 - e * part);
            EXPECT_NEAR(trace.donor[f], donor + background, 1e-9) << t;
            EXPECT_NEAR(trace.acceptor[f], gamma * 1000.0 * e * part + leakage * donor + background, 1e-9) << t;
            EXPECT_NEAR(trace.direct[f], gamma * 1000.0 * part + background, 1e-9) << t;
            ++acceptor_frames;
        }
        if (truth.donor_bleach_frame) {
            const int f = *truth.donor_bleach_frame;
            const double part = (*truth.donor_bleach_time - f * dt) / dt;
            const double acceptor_bleach = *truth.acceptor_bleach_time;
            if (acceptor_bleach >= f * dt && acceptor_bleach < (f + 1) * dt) continue;  // both in one frame
            // A living acceptor takes its FRET share of the donor's part; else the donor has it all.
            const bool acceptor_lives = acceptor_bleach >= (f + 1) * dt;
            const double fret_part = acceptor_lives ? part : 0.0;
            const double donor = 1000.0 * (part - e * fret_part);
            EXPECT_NEAR(trace.donor[f], donor + background, 1e-9) << t;
            EXPECT_NEAR(trace.acceptor[f], gamma * 1000.0 * e * fret_part + leakage * donor + background, 1e-9) << t;
            EXPECT_NEAR(trace.direct[f], acceptor_lives ? gamma * 1000.0 + background : background, 1e-9) << t;
            ++donor_frames;
        }
    }
    EXPECT_GT(acceptor_frames, 10);
    EXPECT_GT(donor_frames, 10);
}

// An acceptor alone shows nothing under donor excitation, and its bleaching and blinks in Iaa.
TEST(SimulateCamera, AnAcceptorAloneShowsOnlyUnderItsOwnExcitation) {
    SimulationOptions options = noiseless(1500);
    options.acceptor_only = 1.0;
    options.direct_excitation = true;
    options.background = 20.0;
    options.acceptor_bleach_lifetime = 50.0;
    options.donor_bleach_lifetime = 50.0;
    options.blink_rate = 0.2;
    options.blink_return_rate = 2.0;
    int blinks = 0, bleached = 0;
    for (int t = 0; t < 20; ++t) {
        const auto trace = simulate_trace(one_level(0.5), options, 14, t);
        const auto& truth = trace.truth;
        ASSERT_EQ(truth.kind, MoleculeKind::AcceptorOnly);
        EXPECT_FALSE(truth.donor_bleach_time);
        for (std::size_t f = 0; f < trace.donor.size(); ++f) {
            ASSERT_DOUBLE_EQ(trace.donor[f], 20.0);
            ASSERT_DOUBLE_EQ(trace.acceptor[f], 20.0);
        }
        for (const DarkSpell& spell : truth.blinks) {
            for (int f = spell.first_frame + 1; f < spell.last_frame; ++f) EXPECT_DOUBLE_EQ(trace.direct[f], 20.0);
            ++blinks;
        }
        if (truth.acceptor_bleach_frame) {
            EXPECT_DOUBLE_EQ(trace.direct.back(), 20.0);
            ++bleached;
        }
        if (*truth.acceptor_bleach_time > 0.1 && (truth.blinks.empty() || truth.blinks[0].first_frame > 0)) {
            EXPECT_DOUBLE_EQ(trace.direct.front(), 1020.0);
        }
    }
    EXPECT_GT(blinks, 10);
    EXPECT_GT(bleached, 10);
}

// Settings that do not touch a channel leave it as it was, noise included: their draws come from
// streams of their own.
struct UntouchedChannels {
    const char* name;
    void (*set)(SimulationOptions&);
    bool acceptor_too;
};

void PrintTo(const UntouchedChannels& c, std::ostream* os) { *os << c.name; }

class SimulateCameraStreams : public testing::TestWithParam<UntouchedChannels> {};

TEST_P(SimulateCameraStreams, LeaveOtherChannelsAndThePathAlone) {
    SimulationOptions plain;  // Gaussian noise
    plain.frames = 500;
    plain.acceptor_bleach_lifetime = 10.0;
    plain.blink_rate = 0.3;
    plain.blink_return_rate = 3.0;
    SimulationOptions changed = plain;
    GetParam().set(changed);
    for (int t = 0; t < 5; ++t) {
        const auto a = simulate_trace(cyclic_model(), plain, 15, t);
        const auto b = simulate_trace(cyclic_model(), changed, 15, t);
        EXPECT_EQ(a.truth.transitions, b.truth.transitions) << GetParam().name;
        EXPECT_EQ(a.truth.blinks.size(), b.truth.blinks.size()) << GetParam().name;
        EXPECT_EQ(a.donor, b.donor) << GetParam().name;
        if (GetParam().acceptor_too) {
            EXPECT_EQ(a.acceptor, b.acceptor) << GetParam().name;
        } else {
            EXPECT_NE(a.acceptor, b.acceptor) << GetParam().name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SimulateCameraStreams,
    testing::Values(UntouchedChannels{"Iaa", [](SimulationOptions& o) { o.direct_excitation = true; }, true},
                    UntouchedChannels{"gamma", [](SimulationOptions& o) { o.gamma = 0.6; }, false},
                    UntouchedChannels{"leakage", [](SimulationOptions& o) { o.leakage = 0.07; }, false}),
    [](const testing::TestParamInfo<UntouchedChannels>& info) { return "case" + std::to_string(info.index); });
