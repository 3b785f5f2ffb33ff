// The simulated paths, frames and intensities, against what the kinetic model implies.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "simulate/trace_simulator.h"

using namespace simulate;

namespace {

KineticModel make_model(std::vector<double> fret, std::vector<std::vector<double>> rates, double dt) {
    KineticModel model;
    model.fret = std::move(fret);
    model.rates = std::move(rates);
    model.dt = dt;
    return model;
}

KineticModel cyclic_model() {
    return make_model({0.2, 0.5, 0.8}, {{0.0, 0.8, 0.1}, {0.1, 0.0, 0.6}, {0.4, 0.1, 0.0}}, 0.05);
}

double mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

}  // namespace

// Over some 10^4 dwells per state, the mean dwell must be 1 / (exit rate) and the share of jumps
// to each state rate(i, j) / exit rate. Bounds are five standard errors (an exponential's standard
// deviation equals its mean; a share's is sqrt(p (1 - p) / n)).
TEST(SimulatePath, DwellsAndJumpSharesFollowTheRates) {
    const KineticModel model = cyclic_model();
    RandomStream rng(99);
    const auto path = simulate_path(model, 40000.0, rng);
    std::vector<std::vector<double>> dwells(3);
    std::vector<std::vector<double>> jumps(3, std::vector<double>(3, 0.0));
    for (std::size_t s = 0; s + 1 < path.size(); ++s) {  // the last dwell is cut by the end
        ASSERT_NE(path[s].state, path[s + 1].state);
        ASSERT_EQ(path[s].end, path[s + 1].start);
        dwells[path[s].state].push_back(path[s].end - path[s].start);
        jumps[path[s].state][path[s + 1].state] += 1.0;
    }
    for (int i = 0; i < 3; ++i) {
        const double n = static_cast<double>(dwells[i].size());
        ASSERT_GT(n, 5000) << "state " << i;
        const double expected = 1.0 / model.exit_rate(i);
        EXPECT_NEAR(mean(dwells[i]), expected, 5.0 * expected / std::sqrt(n)) << "state " << i;
        for (int j = 0; j < 3; ++j) {
            if (j == i) continue;
            const double p = model.rates[i][j] / model.exit_rate(i);
            EXPECT_NEAR(jumps[i][j] / n, p, 5.0 * std::sqrt(p * (1 - p) / n)) << i << "->" << j;
        }
    }
}

TEST(SimulatePath, TruthCountsTheJumpsAndTimesOfThePath) {
    const std::vector<Segment> path{{0, 0.0, 0.15}, {1, 0.15, 0.3}, {0, 0.3, 0.32}, {1, 0.32, 0.5}};
    const TraceTruth truth = summarise_path(path, 2);
    EXPECT_EQ(truth.initial_state, 0);
    EXPECT_DOUBLE_EQ(truth.duration, 0.5);
    EXPECT_EQ(truth.transitions, (std::vector<std::vector<long>>{{0, 2}, {1, 0}}));
    EXPECT_NEAR(truth.time_in_state[0], 0.17, 1e-12);
    EXPECT_NEAR(truth.time_in_state[1], 0.33, 1e-12);
}

// A frame's FRET is the time-weighted mean of E over the frame; without blur, the E of the state
// at the frame's start.
TEST(SimulateFrames, BlurAveragesWithinFramesAndNoBlurSamplesFrameStarts) {
    const KineticModel model = make_model({0.2, 0.8}, {{0.0, 1.0}, {1.0, 0.0}}, 0.1);
    const std::vector<Segment> path{{0, 0.0, 0.15}, {1, 0.15, 0.3}, {0, 0.3, 0.32}, {1, 0.32, 0.5}};
    const auto blurred = frame_fret(path, model, 5, true);
    const std::vector<double> expected_blurred{0.2, 0.5, 0.8, 0.2 * 0.2 + 0.8 * 0.8, 0.8};
    const auto sampled = frame_fret(path, model, 5, false);
    const std::vector<double> expected_sampled{0.2, 0.2, 0.8, 0.2, 0.8};
    for (int f = 0; f < 5; ++f) {
        EXPECT_NEAR(blurred[f], expected_blurred[f], 1e-12) << "frame " << f;
        EXPECT_NEAR(sampled[f], expected_sampled[f], 1e-12) << "frame " << f;
    }
}

TEST(SimulateTrace, SameSeedSameTraceAndEachTraceIndependentOfTheOthers) {
    const KineticModel model = cyclic_model();
    SimulationOptions options;
    options.frames = 500;
    const auto a = simulate_trace(model, options, 17, 3);
    const auto b = simulate_trace(model, options, 17, 3);
    EXPECT_EQ(a.donor, b.donor);
    EXPECT_EQ(a.acceptor, b.acceptor);
    EXPECT_EQ(a.truth.transitions, b.truth.transitions);
    EXPECT_NE(simulate_trace(model, options, 17, 4).acceptor, a.acceptor);
    EXPECT_NE(simulate_trace(model, options, 18, 3).acceptor, a.acceptor);
}

// Noise and blur change what the camera sees, never what the molecule did.
TEST(SimulateTrace, NoiseAndBlurLeaveThePathUnchanged) {
    const KineticModel model = cyclic_model();
    SimulationOptions plain;
    plain.frames = 2000;
    plain.noise = 0.0;
    SimulationOptions other = plain;
    other.noise = 150.0;
    other.shot_noise = true;
    other.background = 50.0;
    other.blur = false;
    const auto a = simulate_trace(model, plain, 5, 0);
    const auto b = simulate_trace(model, other, 5, 0);
    EXPECT_EQ(a.truth.transitions, b.truth.transitions);
    EXPECT_EQ(a.truth.time_in_state, b.truth.time_in_state);
    EXPECT_NE(a.acceptor, b.acceptor);
}

// Without noise, acceptor / (donor + acceptor) is the frame's FRET, and with two states the
// blurred FRET measures the time in the upper state exactly: sum over frames of
// (E_f - E_1) / (E_2 - E_1) * dt is the time in state 2.
TEST(SimulateTrace, NoiselessBlurredFramesAddUpToTheTrueTimes) {
    const KineticModel model = make_model({0.25, 0.75}, {{0.0, 5.0}, {8.0, 0.0}}, 0.1);
    SimulationOptions options;
    options.frames = 3000;
    options.noise = 0.0;
    const auto trace = simulate_trace(model, options, 3, 0);
    ASSERT_GT(trace.truth.transitions[0][1], 100);
    double upper_time = 0.0;
    int mixed_frames = 0;
    for (int f = 0; f < options.frames; ++f) {
        const double e = trace.acceptor[f] / (trace.donor[f] + trace.acceptor[f]);
        ASSERT_NEAR(e, trace.fret[f], 1e-12);
        upper_time += (e - 0.25) / 0.5 * model.dt;
        if (e > 0.25 + 1e-9 && e < 0.75 - 1e-9) ++mixed_frames;
    }
    EXPECT_NEAR(upper_time, trace.truth.time_in_state[1], 1e-9);
    EXPECT_GT(mixed_frames, 100);  // rates near 1/dt: many frames blur
}

// The default noise is meant to give a FRET noise of about 0.07 at the default intensity.
TEST(SimulateTrace, DefaultNoiseGivesFretNoiseNearPointZeroSeven) {
    const KineticModel model = make_model({0.25}, {{0.0}}, 0.1);
    SimulationOptions options;
    options.frames = 20000;
    const auto trace = simulate_trace(model, options, 8, 0);
    std::vector<double> ratio(options.frames);
    for (int f = 0; f < options.frames; ++f)
        ratio[f] = trace.acceptor[f] / (trace.donor[f] + trace.acceptor[f]);
    const double m = mean(ratio);
    double ss = 0.0;
    for (double r : ratio) ss += (r - m) * (r - m);
    const double sd = std::sqrt(ss / ratio.size());
    // First-order propagation: 90 * sqrt(0.25^2 + 0.75^2) / 1000 = 0.0712
    EXPECT_NEAR(sd, 0.0712, 0.003);
    // The ratio of noisy counts is biased by about -(1 - 2E) * (noise / I0)^2 = -0.004.
    EXPECT_NEAR(m, 0.25, 0.006);
}

TEST(SimulateTrace, ShotNoiseAndBackgroundSetTheChannelStatistics) {
    const KineticModel model = make_model({0.2}, {{0.0}}, 0.1);
    SimulationOptions options;
    options.frames = 20000;
    options.noise = 0.0;
    options.shot_noise = true;
    options.background = 100.0;
    const auto trace = simulate_trace(model, options, 9, 0);
    const double m = mean(trace.acceptor);
    double ss = 0.0;
    for (double a : trace.acceptor) ss += (a - m) * (a - m);
    // Poisson with mean I0 * E + background = 300: variance equals the mean.
    EXPECT_NEAR(m, 300.0, 5.0 * std::sqrt(300.0 / options.frames));
    EXPECT_NEAR(ss / options.frames, 300.0, 300.0 * 5.0 * std::sqrt(2.0 / options.frames));
}

// Bleaching ends a trace at the last whole frame before the bleaching time, and the truth covers
// only the frames written. With lifetime tau the mean number of frames is about tau / dt - 1/2.
TEST(SimulateTrace, BleachingShortensTracesAndTheirTruth) {
    const KineticModel model = cyclic_model();
    SimulationOptions options;
    options.frames = 49999;
    options.bleach_lifetime = 10.0;  // 200 frames of 0.05 s
    double total_frames = 0.0;
    const int traces = 2000;
    for (int t = 0; t < traces; ++t) {
        const auto trace = simulate_trace(model, options, 21, t);
        const auto& truth = trace.truth;
        ASSERT_TRUE(truth.bleach_time);
        ASSERT_EQ(static_cast<int>(trace.donor.size()), truth.frames);
        ASSERT_GE(truth.frames, 1);
        if (*truth.bleach_time >= model.dt) {
            ASSERT_EQ(truth.frames, static_cast<int>(std::floor(*truth.bleach_time / model.dt)));
        }
        ASSERT_NEAR(truth.duration, truth.frames * model.dt, 1e-9);
        const double time = std::accumulate(truth.time_in_state.begin(), truth.time_in_state.end(), 0.0);
        ASSERT_NEAR(time, truth.duration, 1e-9);
        total_frames += truth.frames;
    }
    EXPECT_NEAR(total_frames / traces, 199.5, 5.0 * 200.0 / std::sqrt(traces));
}

TEST(SimulateTrace, IntensitySpreadVariesIntensityPerTrace) {
    const KineticModel model = cyclic_model();
    SimulationOptions options;
    options.frames = 10;
    options.intensity_spread = 0.2;
    std::vector<double> logs;
    for (int t = 0; t < 4000; ++t) logs.push_back(std::log(simulate_trace(model, options, 2, t).truth.intensity));
    const double m = mean(logs);
    double ss = 0.0;
    for (double l : logs) ss += (l - m) * (l - m);
    EXPECT_NEAR(m, std::log(1000.0), 5.0 * 0.2 / std::sqrt(4000.0));
    EXPECT_NEAR(std::sqrt(ss / logs.size()), 0.2, 0.2 * 5.0 / std::sqrt(2.0 * 4000.0));
}

struct BadOptions {
    const char* name;
    void (*spoil)(SimulationOptions&);
    const char* message_part;
};

void PrintTo(const BadOptions& c, std::ostream* os) { *os << c.name; }

class SimulateBadOptions : public testing::TestWithParam<BadOptions> {};

TEST_P(SimulateBadOptions, AreRejectedWithTheReason) {
    SimulationOptions options;
    GetParam().spoil(options);
    const auto error = validate_options(cyclic_model(), options);
    ASSERT_TRUE(error) << GetParam().name;
    EXPECT_NE(error->find(GetParam().message_part), std::string::npos) << *error;
}

INSTANTIATE_TEST_SUITE_P(
    Options, SimulateBadOptions,
    testing::Values(
        BadOptions{"no frames", [](SimulationOptions& o) { o.frames = 0; }, "1 to 49999"},
        BadOptions{"too many frames", [](SimulationOptions& o) { o.frames = 50000; }, "1 to 49999"},
        BadOptions{"zero intensity", [](SimulationOptions& o) { o.intensity = 0.0; }, "intensity is 0"},
        BadOptions{"negative noise", [](SimulationOptions& o) { o.noise = -1.0; }, "the noise is -1"},
        BadOptions{"negative background", [](SimulationOptions& o) { o.background = -5.0; }, "background"},
        BadOptions{"infinite bleaching", [](SimulationOptions& o) { o.bleach_lifetime = INFINITY; }, "bleaching"},
        BadOptions{"negative spread", [](SimulationOptions& o) { o.intensity_spread = -0.1; }, "spread"},
        BadOptions{"ending and kept bleaching",
                   [](SimulationOptions& o) { o.bleach_lifetime = 10.0, o.acceptor_bleach_lifetime = 20.0; },
                   "cannot be combined"},
        BadOptions{"blinks without return", [](SimulationOptions& o) { o.blink_rate = 0.1; }, "rate back"},
        BadOptions{"negative offset spread", [](SimulationOptions& o) { o.fret_offset_sd = -0.01; }, "offset"},
        BadOptions{"negative gamma", [](SimulationOptions& o) { o.gamma = -0.5; }, "gamma is -0.5"},
        BadOptions{"zero gamma", [](SimulationOptions& o) { o.gamma = 0.0; }, "gamma is 0"},
        BadOptions{"negative gamma spread", [](SimulationOptions& o) { o.gamma_spread = -0.1; }, "gamma spread"},
        BadOptions{"leakage above 1", [](SimulationOptions& o) { o.leakage = 1.5; }, "the leakage is 1.5; it must be 0 to 1"},
        BadOptions{"negative leakage", [](SimulationOptions& o) { o.leakage = -0.01; }, "the leakage is -0.01"},
        BadOptions{"leakage not a number", [](SimulationOptions& o) { o.leakage = NAN; }, "the leakage is nan"},
        BadOptions{"donor-only share above 1", [](SimulationOptions& o) { o.donor_only = 1.2; }, "donor-only share"},
        BadOptions{"negative double share", [](SimulationOptions& o) { o.double_molecule = -0.1; }, "double-molecule share"},
        BadOptions{"shares above 1 together",
                   [](SimulationOptions& o) { o.donor_only = 0.5, o.acceptor_only = 0.3, o.double_molecule = 0.3; },
                   "add up to 1.1"},
        BadOptions{"drift below zero background", [](SimulationOptions& o) { o.background = 10.0, o.drift = -20.0; },
                   "the drift is -20"},
        BadOptions{"gain below 1", [](SimulationOptions& o) { o.emccd_gain = 0.5; }, "EMCCD gain is 0.5"},
        BadOptions{"spot kinds and ending bleaching",
                   [](SimulationOptions& o) { o.bleach_lifetime = 10.0, o.donor_only = 0.1; }, "cannot be combined"}),
    [](const testing::TestParamInfo<BadOptions>& info) { return "case" + std::to_string(info.index); });

TEST(SimulateTrace, RejectsModelsTooFastToSimulate) {
    const KineticModel fast = make_model({0.2, 0.8}, {{0.0, 1e6}, {1e6, 0.0}}, 0.1);
    SimulationOptions options;
    const auto error = validate_options(fast, options);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("jumps in one trace"), std::string::npos) << *error;
}

// A recorded trace keeps all its frames: the acceptor gives everything to the donor after it
// bleaches and while it is dark, and both channels are empty once the donor bleached. Without noise
// the frames away from the photophysics must equal those of the same trace without it (the path
// and the intensity do not depend on the photophysics), and the truth covers the active part only.
TEST(SimulateTrace, RecordedTracesShowBleachingAndBlinksWhereTheTruthSays) {
    const KineticModel model = make_model({0.3, 0.7}, {{0.0, 1.0}, {2.0, 0.0}}, 0.1);
    SimulationOptions plain;
    plain.frames = 1500;
    plain.noise = 0.0;
    SimulationOptions recorded = plain;
    recorded.acceptor_bleach_lifetime = 50.0;
    recorded.donor_bleach_lifetime = 90.0;
    recorded.blink_rate = 0.2;
    recorded.blink_return_rate = 4.0;
    int acceptor_bleached = 0, donor_bleached = 0, blinks = 0;
    for (int t = 0; t < 40; ++t) {
        const auto a = simulate_trace(model, plain, 5, t);
        const auto b = simulate_trace(model, recorded, 5, t);
        const auto& truth = b.truth;
        ASSERT_EQ(b.donor.size(), 1500u);
        ASSERT_TRUE(truth.acceptor_bleach_time && truth.donor_bleach_time);
        const double active_end = std::min({*truth.acceptor_bleach_time, *truth.donor_bleach_time, 150.0});
        EXPECT_NEAR(truth.active_duration, active_end, 1e-9);
        EXPECT_NEAR(std::accumulate(truth.time_in_state.begin(), truth.time_in_state.end(), 0.0), active_end, 1e-9);
        std::vector<bool> dark(1500, false);
        for (const DarkSpell& spell : truth.blinks) {
            EXPECT_LT(spell.end, active_end + 1e-12);
            for (int f = spell.first_frame; f <= spell.last_frame; ++f) dark[f] = true;
            // Frames wholly inside a spell: no acceptor signal, the donor has it all.
            for (int f = spell.first_frame + 1; f < spell.last_frame; ++f) {
                EXPECT_NEAR(b.acceptor[f], 0.0, 1e-3) << t << " frame " << f;
                EXPECT_NEAR(b.donor[f], 1000.0, 1e-3);
            }
            ++blinks;
        }
        const int first_cut = static_cast<int>(std::floor(active_end / 0.1));
        for (int f = 0; f < std::min(first_cut, 1500); ++f)
            if (!dark[f]) {
                ASSERT_EQ(b.donor[f], a.donor[f]) << t << " frame " << f;
                ASSERT_EQ(b.acceptor[f], a.acceptor[f]);
            }
        if (truth.acceptor_bleach_frame) {
            ++acceptor_bleached;
            EXPECT_EQ(*truth.acceptor_bleach_frame, static_cast<int>(std::floor(*truth.acceptor_bleach_time / 0.1)));
            const int end = truth.donor_bleach_frame ? *truth.donor_bleach_frame : 1500;
            for (int f = *truth.acceptor_bleach_frame + 1; f < end; ++f) {
                EXPECT_NEAR(b.acceptor[f], 0.0, 1e-3);
                EXPECT_NEAR(b.donor[f], 1000.0, 1e-3);
            }
        }
        if (truth.donor_bleach_frame) {
            ++donor_bleached;
            for (int f = *truth.donor_bleach_frame + 1; f < 1500; ++f) {
                EXPECT_NEAR(b.acceptor[f], 0.0, 1e-3);
                EXPECT_NEAR(b.donor[f], 0.0, 1e-3);
            }
        }
    }
    // Lifetimes of 500 and 900 frames in traces of 1500: most traces show both.
    EXPECT_GT(acceptor_bleached, 20);
    EXPECT_GT(donor_bleached, 20);
    EXPECT_GT(blinks, 20);
}

// The offset moves every level of a molecule by the same amount, with the spread asked for.
TEST(SimulateTrace, FretOffsetShiftsEveryLevelOfAMolecule) {
    const KineticModel model = make_model({0.3, 0.7}, {{0.0, 1.0}, {2.0, 0.0}}, 0.1);
    SimulationOptions options;
    options.frames = 50;
    options.noise = 0.0;
    options.blur = false;
    options.fret_offset_sd = 0.03;
    std::vector<double> offsets;
    for (int t = 0; t < 2000; ++t) {
        const auto trace = simulate_trace(model, options, 8, t);
        const double offset = trace.truth.fret_offset;
        for (double e : trace.fret)
            ASSERT_TRUE(std::abs(e - 0.3 - offset) < 1e-12 || std::abs(e - 0.7 - offset) < 1e-12) << e;
        offsets.push_back(offset);
    }
    const double m = mean(offsets);
    double ss = 0.0;
    for (double o : offsets) ss += (o - m) * (o - m);
    EXPECT_NEAR(m, 0.0, 5.0 * 0.03 / std::sqrt(2000.0));
    EXPECT_NEAR(std::sqrt(ss / offsets.size()), 0.03, 0.03 * 5.0 / std::sqrt(2.0 * 2000.0));
}
