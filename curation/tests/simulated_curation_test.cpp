// Curation of `sorvan simulate` traces against the simulator's truth: bleaching frames on recorded
// traces, and what is kept of clean traces that were cut before bleaching.
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "curation/curation.h"
#include "simulate/trace_simulator.h"

using namespace curation;

namespace {

simulate::KineticModel two_states() { return {{0.3, 0.7}, {{0.0, 1.0}, {2.0, 0.0}}, 0.1}; }
simulate::KineticModel three_states_cyclic() {
    return {{0.2, 0.5, 0.8}, {{0.0, 0.8, 0.1}, {0.1, 0.0, 0.6}, {0.4, 0.1, 0.0}}, 0.05};
}
simulate::KineticModel four_states_in_a_line() {
    return {{0.15, 0.4, 0.65, 0.9}, {{0.0, 1.0, 0.0, 0.0}, {0.8, 0.0, 0.7, 0.0}, {0.0, 1.0, 0.0, 0.9}, {0.0, 0.0, 0.6, 0.0}}, 0.1};
}

Channels channels_of(const simulate::SimulatedTrace& trace) { return {trace.donor, trace.acceptor, {}}; }

// Within `tolerance` frames of the truth, or both absent.
bool matches(const std::optional<int>& found, const std::optional<int>& truth, int tolerance) {
    if (found.has_value() != truth.has_value()) return false;
    return !found || std::abs(*found - *truth) <= tolerance;
}

struct RecordedCase {
    const char* name;
    simulate::KineticModel model;
    int frames;
    double acceptor_bleach, donor_bleach;  // mean times, s
};

void PrintTo(const RecordedCase& c, std::ostream* os) { *os << c.name; }

class CurateRecorded : public testing::TestWithParam<RecordedCase> {};

// Recorded traces as a camera gives them (blinks 0.1 s^-1 of 0.25 s, FRET offset sd 0.03, noise
// 9 % of the intensity): the bleaching frames found must be within 2 frames of the truth for at least
// 95 % of the traces, and most traces are kept. A trace whose donor bleached in its first two frames
// shows no step to find and is not kept; it is left out of the count.
TEST_P(CurateRecorded, BleachingFramesWithinTwoFramesOfTheTruth) {
    const RecordedCase& c = GetParam();
    simulate::SimulationOptions options;
    options.frames = c.frames;
    options.acceptor_bleach_lifetime = c.acceptor_bleach;
    options.donor_bleach_lifetime = c.donor_bleach;
    options.blink_rate = 0.1;
    options.blink_return_rate = 4.0;
    options.fret_offset_sd = 0.03;
    const int traces = 200;
    int right = 0, kept = 0, counted = 0;
    std::string misses;
    for (int t = 0; t < traces; ++t) {
        const auto trace = simulate::simulate_trace(c.model, options, 11, t);
        const TraceCuration r = curate(channels_of(trace));
        if (r.kept()) ++kept;
        if (trace.truth.donor_bleach_frame && *trace.truth.donor_bleach_frame < 2) {
            EXPECT_FALSE(r.kept()) << "trace " << t;
            continue;
        }
        ++counted;
        const bool acceptor_right = matches(r.acceptor_bleach, trace.truth.acceptor_bleach_frame, 2);
        const bool donor_right = matches(r.donor_bleach, trace.truth.donor_bleach_frame, 2);
        if (acceptor_right && donor_right) ++right;
        else
            misses += "trace " + std::to_string(t) + ": acceptor " + std::to_string(r.acceptor_bleach.value_or(-1)) +
                      " (truth " + std::to_string(trace.truth.acceptor_bleach_frame.value_or(-1)) + "), donor " +
                      std::to_string(r.donor_bleach.value_or(-1)) + " (truth " +
                      std::to_string(trace.truth.donor_bleach_frame.value_or(-1)) + ")\n";
    }
    EXPECT_GE(right, 0.95 * counted) << misses;
    EXPECT_GE(kept, 0.9 * traces);
}

INSTANTIATE_TEST_SUITE_P(Sets, CurateRecorded,
                         testing::Values(RecordedCase{"two_states", two_states(), 1500, 50.0, 90.0},
                                         RecordedCase{"three_states_cyclic", three_states_cyclic(), 3000, 50.0, 90.0}),
                         [](const testing::TestParamInfo<RecordedCase>& info) { return std::string(info.param.name); });

struct CleanCase {
    const char* name;
    simulate::KineticModel model;
    int frames;
    double noise;   // counts of 1000
    double bleach;  // s; the trace ends there (0: never)
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class CurateClean : public testing::TestWithParam<CleanCase> {};

// The pre-cut sets of the kinetics tests: curation keeps at least 98 % of the traces and cuts
// nothing from at least 95 % of them.
TEST_P(CurateClean, KeepsNearlyEveryTrace) {
    const CleanCase& c = GetParam();
    simulate::SimulationOptions options;
    options.frames = c.frames;
    options.noise = c.noise;
    options.bleach_lifetime = c.bleach;
    const int traces = 200;
    int kept = 0, whole = 0;
    for (int t = 0; t < traces; ++t) {
        const auto trace = simulate::simulate_trace(c.model, options, 1, t);
        const TraceCuration r = curate(channels_of(trace));
        if (r.kept()) ++kept;
        if (r.kept() && r.last == static_cast<int>(trace.donor.size()) - 1) ++whole;
        if (!r.kept() && trace.donor.size() >= 20) ADD_FAILURE() << "trace " << t << ": " << r.reason;
    }
    EXPECT_GE(kept, 0.98 * traces);
    EXPECT_GE(whole, 0.95 * traces);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, CurateClean,
    testing::Values(CleanCase{"two_state_demo", {{0.25, 0.75}, {{0.0, 1.0}, {2.0, 0.0}}, 0.1}, 1000, 90.0, 0.0},
                    CleanCase{"cyclic_demo", three_states_cyclic(), 1500, 90.0, 0.0},
                    CleanCase{"four_states_in_a_line", four_states_in_a_line(), 1000, 90.0, 0.0},
                    CleanCase{"noisier_bleached", {{0.25, 0.75}, {{0.0, 1.0}, {2.0, 0.0}}, 0.1}, 1000, 150.0, 40.0}),
    [](const testing::TestParamInfo<CleanCase>& info) { return std::string(info.param.name); });

}  // namespace
