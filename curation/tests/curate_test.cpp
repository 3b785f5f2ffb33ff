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
        if (layout.molecules > 1 && f < layout.extra_bleach) total += (layout.molecules - 1) * layout.intensity;
        if (!acceptor_on) e = 0.0;
        c.donor.push_back(total * (1.0 - e) + kNoise * rng.normal());
        c.acceptor.push_back(total * e + kNoise * rng.normal());
        if (layout.with_direct) c.acceptor_direct.push_back((acceptor_alive ? 800.0 : 0.0) + kNoise * rng.normal());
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
};

class CurateTrace : public testing::TestWithParam<CurationCase> {};

TEST_P(CurateTrace, FindsTheStepsAndTheVerdict) {
    const CurationCase& c = GetParam();
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TraceCuration r = curate(make_trace(c.layout, seed));
        EXPECT_EQ(r.verdict, c.verdict) << r.reason;
        EXPECT_FALSE(r.reason.empty());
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

INSTANTIATE_TEST_SUITE_P(Synthetic, CurateTrace, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CurationCase>& info) { return std::string(info.param.name); });

}  // namespace
