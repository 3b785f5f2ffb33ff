#pragma once
// Curation of a recorded FRET trace: where the acceptor and the donor bleached, where the acceptor
// blinked, which frames an analysis should use, and whether the trace should be used at all.
//
// The rules, all from the trace itself (noise widths from its frame-to-frame differences):
//   - The total intensity, donor + acceptor, does not change with the FRET state or a blink (the
//     two channels are taken as equally detected). Its change points (penalty 3 ln n, the leading
//     term of MBIC, as a false step changes a verdict) that drop for good mark bleaching steps: the
//     last is the donor's; more than one means more than one molecule.
//   - Donor and acceptor together are cut into segments of constant mean (penalty (2 + 1) ln n:
//     BIC for two means and one position per change point). A segment is dark when the acceptor's
//     share of the intensity above background, (A - A_bg) / (D + A - T_bg), is below dark_fret.
//     The background is the level after the donor bleached, else 0 (background-subtracted data).
//   - With an acceptor-excitation channel (Iaa) the acceptor's own signal decides instead: it is
//     cut the same way (one channel: penalty 2 ln n) and a segment is dark when it lies closer to
//     the background than to the brightest segment.
//   - The dark run that reaches the end of the active part is the acceptor's bleaching; earlier
//     dark runs are blinks. The active part ends two frames before the first bleaching (the frame
//     in which a step falls mixes both sides) and blinks are widened by a frame on each side for
//     the same reason; blinks are marked, not cut.
// Signal-to-noise is the mean total intensity of the active part above background over the noise
// width of the total.

#include <optional>
#include <string>
#include <vector>

namespace curation {

// The intensities of one trace, one value per frame. acceptor_direct is empty when the file has no
// acceptor-excitation channel.
struct Channels {
    std::vector<double> donor;
    std::vector<double> acceptor;
    std::vector<double> acceptor_direct;
};

struct Options {
    int min_frames = 2;               // an active part shorter than this is too short to fit
    double min_signal_to_noise = 3.0; // below this a trace is refused: 3 noise widths is the usual
                                      // limit of detection, and bleaching steps are not found reliably
    double dark_fret = 0.1;           // acceptor share below which a segment is dark (blink or bleached);
                                      // FRET levels of the molecule must lie above it
};

enum class Verdict {
    Kept,
    TooShort,        // fewer than Options::min_frames frames before the first bleaching
    NoAcceptor,      // no acceptor signal from the start
    SeveralSteps,    // more than one bleaching step in a channel: more than one molecule
    LowSignal,       // signal-to-noise below Options::min_signal_to_noise
};

// "kept", "too-short", "no-acceptor", "several-steps", "low-signal": the reason column of the table.
const char* verdict_code(Verdict verdict);
// The same in words, for messages and reports.
const char* verdict_words(Verdict verdict);

// Frames first..last (0-based, inclusive).
struct FrameSpan {
    int first = 0;
    int last = 0;

    friend bool operator==(const FrameSpan&, const FrameSpan&) = default;
};

struct TraceCuration {
    Verdict verdict = Verdict::Kept;
    std::string reason;                  // verdict_words plus the detail that decided it
    int first = 0, last = -1;            // active part used (inclusive); last < first when none
    std::optional<int> acceptor_bleach;  // first frame of the acceptor's bleached part
    std::optional<int> donor_bleach;     // first frame of the donor's bleached part
    std::vector<FrameSpan> blinks;       // acceptor dark spells inside the active part
    double signal_to_noise = 0.0;

    bool kept() const { return verdict == Verdict::Kept; }
};

// Curates one trace. donor and acceptor must have the same length (acceptor_direct too when given).
TraceCuration curate(const Channels& channels, const Options& options = {});

}  // namespace curation
