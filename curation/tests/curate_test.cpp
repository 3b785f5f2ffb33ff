// Curation of synthetic traces whose structure is known frame by frame: a two-level FRET signal
// with Gaussian noise, bleaching steps, dark spells and extra molecules placed where the case says.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curation/curation.h"
#include "simulate/random_stream.h"

using namespace curation;

namespace {

constexpr int kFrames = 600;
constexpr double kIntensity = 1000.0;
constexpr double kNoise = 70.0;  // per channel: signal-to-noise of the total about 10

struct Layout {
    double intensity = kIntensity;      // of one molecule
    int molecules = 1;                  // extra molecules bleach (donor) at extra_bleach
    int extra_bleach = 0;
    std::optional<int> acceptor_bleach; // first bleached frame
    std::optional<int> donor_bleach;
    std::vector<FrameSpan> dark;        // acceptor dark spells
    double low = 0.3, high = 0.7;       // FRET levels, switching every 23 / 31 frames
    bool with_direct = false;           // an acceptor-excitation channel
    int frames = kFrames;
    double noise = kNoise;              // per channel
    // The camera: acceptor counts per photon over the donor's, the share of the donor's light seen in
    // the acceptor channel, and counts added to each channel.
    double gamma = 1.0, leakage = 0.0, background = 0.0;
    // The share of the donor's bleaching frame before it bleached (0: at the frame's start): the
    // camera integrates, so that frame lies between the two levels.
    double donor_bleach_part = 0.0;
    int bump_frames = 0;                // the first frames are this much brighter (focus, laser)
    double bump = 0.0;
    double drift = 0.0;                 // change of the background over the frames, linear
    bool second_pair = false;           // a second pair in the spot, FRET 0.3/0.7 on its own schedule, that
                                        // outlasts the trace
};

Channels make_trace(const Layout& layout, std::uint64_t seed) {
    simulate::RandomStream rng(seed);
    Channels c;
    for (int f = 0; f < layout.frames; ++f) {
        const bool high = (f % 54) >= 23;
        double e = high ? layout.high : layout.low;
        const bool donor_on = !layout.donor_bleach || f < *layout.donor_bleach;
        bool acceptor_on = donor_on && (!layout.acceptor_bleach || f < *layout.acceptor_bleach);
        for (const FrameSpan& s : layout.dark)
            if (f >= s.first && f <= s.last) acceptor_on = false;
        const bool acceptor_alive = !layout.acceptor_bleach || f < *layout.acceptor_bleach;
        double total = donor_on ? layout.intensity : 0.0;
        if (layout.donor_bleach && f == *layout.donor_bleach) total = layout.donor_bleach_part * layout.intensity;
        if (layout.molecules > 1 && f < layout.extra_bleach) total += (layout.molecules - 1) * layout.intensity;
        if (!acceptor_on) e = 0.0;
        if (f < layout.bump_frames) total += layout.bump;
        const double donor_light = total * (1.0 - e);
        const double background = layout.background + layout.drift * f / layout.frames;
        const double e2 = (f % 38) >= 17 ? 0.7 : 0.3;
        const double second = layout.second_pair ? layout.intensity : 0.0;
        c.donor.push_back(donor_light + second * (1.0 - e2) + background + layout.noise * rng.normal());
        c.acceptor.push_back(layout.gamma * (total * e + second * e2) + layout.leakage * donor_light + background +
                             layout.noise * rng.normal());
        if (layout.with_direct) c.acceptor_direct.push_back((acceptor_alive ? 800.0 : 0.0) + layout.noise * rng.normal());
    }
    return c;
}

struct CurationCase {
    const char* name;
    Layout layout;
    Verdict verdict;
    std::optional<int> acceptor_bleach;  // expected within one frame
    std::optional<int> donor_bleach;
    std::vector<FrameSpan> blinks;       // each must lie inside a reported blink
    // Whether a dark-looking stretch was left unmarked (not checked when not given).
    std::optional<bool> dark_unresolved = false;
};

void PrintTo(const CurationCase& c, std::ostream* os) { *os << c.name; }

Layout with(Layout l, void (*change)(Layout&)) {
    change(l);
    return l;
}

const Layout kClean{};

const CurationCase kCases[] = {
    {"clean", kClean, Verdict::Kept, std::nullopt, std::nullopt, {}},
    {"acceptor_bleach", with(kClean, [](Layout& l) { l.acceptor_bleach = 400; }), Verdict::Kept, 400, std::nullopt, {}},
    {"donor_bleach", with(kClean, [](Layout& l) { l.donor_bleach = 450; }), Verdict::Kept, std::nullopt, 450, {}},
    {"both_bleach", with(kClean, [](Layout& l) { l.acceptor_bleach = 300, l.donor_bleach = 500; }), Verdict::Kept,
     300, 500, {}},
    {"blinks", with(kClean, [](Layout& l) { l.dark = {{100, 104}, {250, 252}, {430, 437}}; }), Verdict::Kept,
     std::nullopt, std::nullopt, {{100, 104}, {250, 252}, {430, 437}}},
    {"blinks_then_bleach", with(kClean, [](Layout& l) { l.dark = {{120, 125}}, l.acceptor_bleach = 350, l.donor_bleach = 520; }),
     Verdict::Kept, 350, 520, {{120, 125}}},
    {"two_molecules", with(kClean, [](Layout& l) { l.molecules = 2, l.extra_bleach = 300, l.donor_bleach = 480; }),
     Verdict::SeveralSteps, std::nullopt, 480, {}},
    // Two pairs whose second outlasts the trace: one step down, after which FRET still jumps.
    {"second_pair_outlasts_the_trace", with(kClean, [](Layout& l) { l.second_pair = true, l.donor_bleach = 350; }),
     Verdict::SeveralSteps, std::nullopt, 350, {}, std::nullopt},
    // A background that was not subtracted and falls while the acceptor is dark cuts the dark end
    // into segments of slightly different shares: still the acceptor's bleaching.
    {"acceptor_bleach_under_a_drifting_background",
     with(kClean, [](Layout& l) { l.leakage = 0.08, l.background = 300.0, l.drift = -100.0, l.frames = 1500,
                                  l.acceptor_bleach = 120, l.donor_bleach = 1470, l.noise = 90.0; }),
     Verdict::Kept, 120, 1470, {}, std::nullopt},
    {"all_background", with(kClean, [](Layout& l) { l.donor_bleach = 0; }), Verdict::LowSignal, std::nullopt,
     std::nullopt, {}},
    {"dim", with(kClean, [](Layout& l) { l.intensity = 150.0; }), Verdict::LowSignal, std::nullopt, std::nullopt, {}},
    {"all_donor", with(kClean, [](Layout& l) { l.acceptor_bleach = 0; }), Verdict::NoAcceptor, 0, std::nullopt, {}},
    {"no_acceptor_then_donor_bleach", with(kClean, [](Layout& l) { l.acceptor_bleach = 0, l.donor_bleach = 350; }),
     Verdict::NoAcceptor, 0, 350, {}},
    {"too_short_before_bleaching", with(kClean, [](Layout& l) { l.low = 0.7, l.acceptor_bleach = 2; }),
     Verdict::TooShort, 2, std::nullopt, {}},
    {"one_frame", with(kClean, [](Layout& l) { l.frames = 1; }), Verdict::TooShort, std::nullopt, std::nullopt, {}},
    // A level of FRET 0.05 looks dark in donor and acceptor alone; the acceptor-excited channel
    // shows the acceptor alive until it bleaches.
    {"low_fret_with_direct_excitation",
     with(kClean, [](Layout& l) { l.low = 0.05, l.high = 0.05, l.with_direct = true, l.acceptor_bleach = 420; }),
     Verdict::Kept, 420, std::nullopt, {}},
    // The camera caught the donor's bleaching part-way through a frame: one step, not two.
    {"donor_bleach_inside_a_frame",
     with(kClean, [](Layout& l) { l.noise = 30.0, l.donor_bleach = 450, l.donor_bleach_part = 0.5; }), Verdict::Kept,
     std::nullopt, 450, {}},
    {"both_bleach_inside_frames",
     with(kClean, [](Layout& l) { l.noise = 30.0, l.acceptor_bleach = 300, l.donor_bleach = 500, l.donor_bleach_part = 0.4; }),
     Verdict::Kept, 300, 500, {}},
    // Unequal detection: at gamma 0.5 the total drops by a third at every jump to high FRET, at 2
    // it rises by two thirds; neither is bleaching.
    {"gamma_half", with(kClean, [](Layout& l) { l.gamma = 0.5; }), Verdict::Kept, std::nullopt, std::nullopt, {}},
    {"gamma_two", with(kClean, [](Layout& l) { l.gamma = 2.0; }), Verdict::Kept, std::nullopt, std::nullopt, {}},
    {"gamma_half_with_bleaching", with(kClean, [](Layout& l) { l.gamma = 0.5, l.acceptor_bleach = 300, l.donor_bleach = 500; }),
     Verdict::Kept, 300, 500, {}},
    {"gamma_two_with_blinks",
     with(kClean, [](Layout& l) { l.gamma = 2.0, l.dark = {{100, 104}, {430, 437}}, l.donor_bleach = 520; }),
     Verdict::Kept, std::nullopt, 520, {{100, 104}, {430, 437}}},
    // Leakage of the donor into the acceptor channel and a background that was not subtracted.
    {"leakage_and_background",
     with(kClean, [](Layout& l) { l.leakage = 0.08, l.background = 600.0, l.acceptor_bleach = 320, l.donor_bleach = 510; }),
     Verdict::Kept, 320, 510, {}},
    // A steady dim trace (signal-to-noise about 4) whose first frames are two noise widths of the
    // total brighter: a wander of the illumination, not a bleaching step.
    {"noise_bump_is_not_bleaching",
     with(kClean, [](Layout& l) { l.intensity = 400.0, l.frames = 176, l.bump_frames = 9, l.bump = 200.0, l.low = 0.3, l.high = 0.3; }),
     Verdict::Kept, std::nullopt, std::nullopt, {}},
    // Beside a low-FRET state at 0.1 by donor and acceptor alone: the low state's own dwells, the
    // trace's end among them, are never marked dark; a dark spell of 15 frames still is.
    {"low_fret_state_near_the_dark_level",
     with(kClean, [](Layout& l) { l.low = 0.1, l.high = 0.6, l.dark = {{240, 254}}; }), Verdict::Kept, std::nullopt,
     std::nullopt, {{240, 254}}, std::nullopt},
};

class CurateTrace : public testing::TestWithParam<CurationCase> {};

TEST_P(CurateTrace, FindsTheStepsAndTheVerdict) {
    const CurationCase& c = GetParam();
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TraceCuration r = curate(make_trace(c.layout, seed));
        EXPECT_EQ(r.verdict, c.verdict) << r.reason;
        EXPECT_FALSE(r.reason.empty());
        if (c.dark_unresolved) {
            EXPECT_EQ(r.dark_unresolved, *c.dark_unresolved);
        }
        ASSERT_EQ(r.acceptor_bleach.has_value(), c.acceptor_bleach.has_value())
            << "acceptor bleaching found at " << r.acceptor_bleach.value_or(-1);
        if (c.acceptor_bleach) {
            EXPECT_NEAR(*r.acceptor_bleach, *c.acceptor_bleach, 1);
        }
        ASSERT_EQ(r.donor_bleach.has_value(), c.donor_bleach.has_value())
            << "donor bleaching found at " << r.donor_bleach.value_or(-1);
        if (c.donor_bleach) {
            EXPECT_NEAR(*r.donor_bleach, *c.donor_bleach, 1);
        }
        if (r.verdict == Verdict::Kept) {
            const int first_bleach = std::min(c.acceptor_bleach.value_or(c.layout.frames),
                                               c.donor_bleach.value_or(c.layout.frames));
            EXPECT_EQ(r.first, 0);
            // The part used ends before the first bleaching, and loses at most 3 frames to it.
            EXPECT_LT(r.last, first_bleach);
            EXPECT_GE(r.last, first_bleach - 4);
        }
        for (const FrameSpan& dark : c.blinks) {
            const bool covered = std::any_of(r.blinks.begin(), r.blinks.end(), [&](const FrameSpan& b) {
                return b.first <= dark.first && b.last >= dark.last;
            });
            EXPECT_TRUE(covered) << "dark " << dark.first << "-" << dark.last << " not marked";
        }
        // Nothing else is marked: every reported blink is within a frame of a true dark spell.
        for (const FrameSpan& b : r.blinks) {
            const bool real = std::any_of(c.blinks.begin(), c.blinks.end(), [&](const FrameSpan& dark) {
                return b.first >= dark.first - 2 && b.last <= dark.last + 2;
            });
            EXPECT_TRUE(real || r.verdict != Verdict::Kept) << "blink " << b.first << "-" << b.last << " is not dark";
        }
    }
}

// gamma is measured from the trace's own changes: FRET jumps, blinks, the acceptor's bleaching.
TEST(CurateGamma, MeasuredFromTheOppositeChangesOfTheChannels) {
    for (double gamma : {0.5, 1.0, 2.0}) {
        Layout l;
        l.gamma = gamma;
        l.acceptor_bleach = 450;
        const TraceCuration r = curate(make_trace(l, 7));
        EXPECT_TRUE(r.gamma_measured) << gamma;
        EXPECT_NEAR(r.gamma, gamma, 0.05 * gamma);
    }
    Layout steady;
    steady.low = steady.high = 0.5;  // no change at all: nothing to measure, 1 is taken
    const TraceCuration r = curate(make_trace(steady, 7));
    EXPECT_FALSE(r.gamma_measured);
    EXPECT_EQ(r.gamma, 1.0);
}

// Signal-to-noise is never negative, even where the background is brighter than the trace's start.
TEST(CurateSignal, SignalToNoiseIsNeverNegative) {
    Layout l;
    l.intensity = 0.0;
    l.background = -200.0;  // over-subtracted
    l.bump_frames = 300;
    l.bump = 150.0;
    const TraceCuration r = curate(make_trace(l, 3));
    EXPECT_GE(r.signal_to_noise, 0.0);
    EXPECT_EQ(r.verdict, Verdict::LowSignal);
}

// Photon counts: one photon stream read at 1 ms and summed to 10 ms gets one verdict, with the
// bleaching frames in the same place (in time) and the frames as recorded.
TEST(CuratePhotons, OneStreamAtTwoFrameTimesGetsOneVerdict) {
    simulate::RandomStream rng(5);
    Channels fine;
    const int frames = 40000, acceptor_bleach = 21000, donor_bleach = 33000;
    for (int f = 0; f < frames; ++f) {
        const double e = f >= acceptor_bleach ? 0.0 : ((f / 700) % 2 ? 0.75 : 0.3);
        const double photons = f >= donor_bleach ? 0.05 : 2.0;
        fine.donor.push_back(rng.poisson(photons * (1.0 - e) + 0.02));
        fine.acceptor.push_back(rng.poisson(photons * e + 0.02));
    }
    Channels coarse;
    for (int f = 0; f + 10 <= frames; f += 10) {
        double d = 0.0, a = 0.0;
        for (int k = 0; k < 10; ++k) d += fine.donor[f + k], a += fine.acceptor[f + k];
        coarse.donor.push_back(d);
        coarse.acceptor.push_back(a);
    }
    const TraceCuration at_1ms = curate(fine), at_10ms = curate(coarse);
    EXPECT_EQ(at_1ms.verdict, Verdict::Kept) << at_1ms.reason;
    EXPECT_EQ(at_10ms.verdict, Verdict::Kept) << at_10ms.reason;
    EXPECT_GT(at_1ms.binned, 1);
    ASSERT_TRUE(at_1ms.acceptor_bleach && at_10ms.acceptor_bleach);
    ASSERT_TRUE(at_1ms.donor_bleach && at_10ms.donor_bleach);
    // Within one decision bin (about 100 photons: 50 ms) of the truth, in each frame time.
    EXPECT_NEAR(*at_1ms.acceptor_bleach, acceptor_bleach, 60);
    EXPECT_NEAR(*at_1ms.donor_bleach, donor_bleach, 60);
    EXPECT_NEAR(*at_10ms.acceptor_bleach * 10, acceptor_bleach, 60);
    EXPECT_NEAR(*at_10ms.donor_bleach * 10, donor_bleach, 60);
    EXPECT_LT(at_1ms.last, acceptor_bleach);
    EXPECT_GT(at_1ms.last, acceptor_bleach - 150);
}

// A recording whose traces never show the acceptor dark until the donor bleaches: a state near
// FRET 0 cannot be told from a blink, and nothing is marked. Where other traces show the dark
// level, the blinks are marked.
TEST(CurateRecording, MarksBlinksOnlyWhereTheRecordingShowsItsDarkLevel) {
    Layout near_zero;
    near_zero.low = 0.02;   // the low state's dwells lie at the assumed dark level
    near_zero.frames = 590; // ending in the high state
    std::vector<Channels> none_dark;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) none_dark.push_back(make_trace(near_zero, seed));
    ASSERT_FALSE(curate(none_dark.front()).blinks.empty());  // on its own, 0 is taken as dark
    for (const TraceCuration& r : curate_recording(none_dark)) {
        EXPECT_EQ(r.verdict, Verdict::Kept) << r.reason;
        EXPECT_TRUE(r.blinks.empty());
        EXPECT_TRUE(r.dark_unresolved);
    }

    Layout blinking;
    blinking.dark = {{100, 104}, {430, 437}};
    blinking.donor_bleach = 560;
    Layout bleached = blinking;
    bleached.acceptor_bleach = 450;  // dark until the donor bleaches: the recording's dark level
    std::vector<Channels> some_dark{make_trace(blinking, 1), make_trace(bleached, 2), make_trace(bleached, 3)};
    const TraceCuration r = curate_recording(some_dark).front();
    EXPECT_EQ(r.verdict, Verdict::Kept) << r.reason;
    ASSERT_EQ(r.blinks.size(), 2u);
    EXPECT_LE(r.blinks[0].first, 100);
    EXPECT_GE(r.blinks[1].last, 437);
}

INSTANTIATE_TEST_SUITE_P(Synthetic, CurateTrace, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CurationCase>& info) { return std::string(info.param.name); });

}  // namespace
