#pragma once
// Curation of a recorded FRET trace: where the acceptor and the donor bleached, where the acceptor
// blinked, which frames an analysis should use, and whether the trace should be used at all.
//
// The rules, all from the trace itself (noise widths from its frame-to-frame differences):
//   - The two channels are rarely detected equally: the acceptor's counts per photon emitted over the
//     donor's are gamma (0.5-2 is usual). At a FRET jump, a blink or the acceptor's bleaching the
//     acceptor changes by -gamma times the donor's change, so gamma is measured from those changes
//     (least squares over the changes where the two channels move opposite ways; with donor leakage
//     into the acceptor channel this gives gamma minus the leakage, which is what keeps the total
//     flat). Without such a change gamma is taken as 1. The total acceptor + gamma donor then does
//     not change with the FRET state or a blink.
//   - Its change points (penalty 3 ln n, the leading term of MBIC, as a false step changes a
//     verdict) that drop for good, by at least a quarter of the brightest level and three noise
//     widths, mark bleaching steps: the last is the donor's; more than one means more than one
//     molecule. A camera integrates: a step inside a frame leaves that frame between the two levels,
//     and the two drops around it are one step. What follows the last step is background: where
//     donor and acceptor still change in opposite ways there (a FRET jump or a blink, each channel
//     by more than its noise, between segments of three frames or more), a second pair in the spot
//     outlasts the trace, and the trace holds more than one molecule.
//   - Donor and acceptor together are cut into segments of constant mean (penalty (2 + 1) ln n:
//     BIC for two means and one position per change point). A segment is dark when the acceptor's
//     share of the intensity above background, (A - A_bg) / (D - D_bg + A - A_bg), is near the dark
//     level: the share of the trace's last frames when they lie clearly below the lowest level
//     seen before them (the acceptor bleached), else 0. Those last frames are the trailing
//     segments each within half a dark_fret of the mean of those after it, so that a drifting
//     background, which cuts the bleached part into several segments, does not hide it. The background is the level after the
//     donor bleached, else 0 (background-subtracted data). The lowest level the molecule visits is
//     the share below which 5 % of the frames of the segments clearly above the dark level lie. A
//     stretch is marked dark only where it lies nearer the dark level than that lowest level and
//     below it by two noise widths of its mean (a frame or two that far below it are a blink caught
//     part-way by the camera): a dip that could be the low-FRET state's own noise is not marked,
//     and the curation says so.
//   - With an acceptor-excitation channel (Iaa) the acceptor's own signal decides instead: it is
//     cut the same way (one channel: penalty 2 ln n) and a segment is dark when it lies closer to
//     the background than to the brightest segment.
//   - The dark run that reaches the end of the active part is the acceptor's bleaching; earlier
//     dark runs are blinks. The active part ends two frames before the first bleaching (the frame
//     in which a step falls mixes both sides) and blinks are widened by a frame on each side for
//     the same reason; blinks are marked, not cut.
//   - Photon counts of a few per frame hold no visible step frame by frame: the frames are summed
//     in bins of about 100 photons, the decisions are made on the sums and then applied to the
//     frames as recorded, so that one photon stream read at 1 ms or at 10 ms gets one verdict.
// Signal-to-noise is the mean total intensity of the active part above background over the noise
// width of the total (of the sums, for photon counts); never below 0.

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
    // The dark level of the recording, for a trace whose acceptor is not seen dark at its end: the
    // median share of the dark ends of the recording's traces whose donor bleached after them (a
    // dark end that lasts until the donor goes out is the acceptor's bleaching, not a dwell in a
    // low-FRET state), above the background seen after the donor bleached. A trace whose donor did
    // not bleach takes 0 (its values as recorded are taken as background-subtracted). Unset, for a
    // trace on its own: 0 is taken. NaN: no trace of the recording showed its dark level, a
    // stretch near 0 cannot be told from a low-FRET state, and no blink is marked (dark_unresolved
    // says so).
    std::optional<double> recording_dark;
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
    double gamma = 1.0;                  // acceptor over donor detection used in the total
    bool gamma_measured = false;         // gamma came from the trace's own changes (else taken as 1)
    bool dark_unresolved = false;        // some dark-looking stretch was not marked: it could not be told
                                         // from the lowest FRET level without an acceptor-excitation channel
    int binned = 1;                      // frames summed for the decisions (photon counts)
    std::optional<double> dark_level;    // the acceptor share of the trace's own dark end, when it shows one
    bool background_measured = false;    // shares taken above the background seen after the donor bleached


    bool kept() const { return verdict == Verdict::Kept; }
};

// Curates one trace. donor and acceptor must have the same length (acceptor_direct too when given).
TraceCuration curate(const Channels& channels, const Options& options = {});

// Curates the traces of one recording: those whose acceptor is not seen dark at the end take the
// dark level the others showed (Options::recording_dark) instead of assuming 0. A trace with an
// acceptor-excitation channel needs none.
std::vector<TraceCuration> curate_recording(const std::vector<Channels>& traces, const Options& options = {});

}  // namespace curation
