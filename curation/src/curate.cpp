#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "curation/change_points.h"
#include "curation/curation.h"

namespace curation {
namespace {

// A bleaching step takes at least this share of the brightest level above background away: one dye
// of up to four. Slow drifts of the laser or focus, cut into small steps, do not count.
constexpr double kSmallestStep = 0.25;
// ... and at least this many noise widths of one frame: a step smaller than the noise of a frame is
// a wander of the baseline, not a dye going out (a few long segments can make such a step
// significant in the segmentation without it being one).
constexpr double kStepNoiseWidths = 3.0;
// A segment this short between two drops is the frame in which the camera caught the step.
constexpr int kStepFrames = 2;
// A segment counts as a level the molecule visits, and the acceptor's bleached end as dark, when
// they lie this many noise widths of their means above the dark level or below the lowest level.
constexpr double kDarkSeparation = 3.0;
// A stretch nearer the dark level than the lowest level is dark when it lies this many noise widths
// of its mean below that level: a one-frame blink from a high level is marked.
constexpr double kDarkBelow = 2.0;
// The lowest level a molecule visits is the one below which this share of its bright frames lie.
constexpr double kLowestLevelShare = 0.05;
// gamma outside this range is not a detection ratio but a misread trace: it is then taken as 1.
constexpr double kLowestGamma = 0.2, kHighestGamma = 5.0;
// The changes that measure gamma must hold this much signal (sum of squared donor changes over the
// donor's noise variance): a single jump of a couple of noise widths says nothing.
constexpr double kGammaEvidence = 25.0;
// Photon counts: frames are summed to about this many photons for the decisions (signal-to-noise
// of a sum about 10), keeping at least kMinimumBins sums.
constexpr double kPhotonsPerBin = 100.0;
constexpr double kPhotonFrames = 50.0;  // below this many photons a frame on average, counts are binned
constexpr int kMinimumBins = 20;

// A noise width for the change-point costs: the measured one, or a tiny share of the signal's size
// for noiseless (synthetic) data, so that every real step counts and rounding does not.
double usable_sigma(double measured, const std::vector<double>& values) {
    double scale = 1.0;
    for (double v : values) scale = std::max(scale, std::abs(v));
    return std::max(measured, 1e-9 * scale);
}

double mean_of(const std::vector<double>& values, int from, int to) {
    if (to <= from) return 0.0;
    double sum = 0.0;
    for (int t = from; t < to; ++t) sum += values[t];
    return sum / (to - from);
}

// Change points after which a one-channel signal stays lower for good by at least kSmallestStep of
// its brightest level above zero (or above its lowest level, when that is below zero) and
// kStepNoiseWidths of its noise: the first frames of its bleaching steps, in order. A drop through
// a segment of at most kStepFrames frames that itself began with a drop is the same step.
std::vector<int> bleaching_steps(const std::vector<Segment>& segments, double sigma) {
    double floor = 0.0, brightest = 0.0;
    for (const Segment& s : segments) {
        floor = std::min(floor, s.means[0]);
        brightest = std::max(brightest, s.means[0]);
    }
    const double smallest = std::max(kSmallestStep * (brightest - floor), kStepNoiseWidths * sigma);
    std::vector<int> steps;
    for (std::size_t k = 1; k < segments.size(); ++k) {
        const double before = segments[k - 1].means[0];
        double later = segments[k].means[0];  // the highest level from here on
        for (std::size_t j = k; j < segments.size(); ++j) later = std::max(later, segments[j].means[0]);
        if (before - later < smallest) continue;
        const Segment& between = segments[k - 1];
        if (!steps.empty() && steps.back() == between.first && between.frames() <= kStepFrames) continue;
        // The frame that caught a step part-way may have dropped too little to count on its own.
        if (k >= 2 && between.frames() <= kStepFrames && segments[k - 2].means[0] > before) {
            steps.push_back(between.first);
            continue;
        }
        steps.push_back(segments[k].first);
    }
    return steps;
}

// gamma from the changes between adjacent segments of donor and acceptor where the two move in
// opposite ways, each by more than its noise: the slope of -dA on dD through 0. Nothing when the changes hold too little signal.
std::optional<double> gamma_from_changes(const std::vector<Segment>& joint, double sigma_donor, double sigma_acceptor) {
    double cross = 0.0, square = 0.0;
    for (std::size_t k = 1; k < joint.size(); ++k) {
        const double d_donor = joint[k].means[0] - joint[k - 1].means[0];
        const double d_acceptor = joint[k].means[1] - joint[k - 1].means[1];
        if (d_donor * d_acceptor >= 0.0) continue;
        // Both channels must move by more than a frame's noise: the donor's bleaching after the
        // acceptor's moves the donor alone, with the acceptor's mean a little up or down by chance.
        if (std::abs(d_donor) < sigma_donor || std::abs(d_acceptor) < sigma_acceptor) continue;
        cross -= d_donor * d_acceptor;
        square += d_donor * d_donor;
    }
    if (square < kGammaEvidence * sigma_donor * sigma_donor) return std::nullopt;
    const double gamma = cross / square;
    if (!(gamma >= kLowestGamma && gamma <= kHighestGamma)) return std::nullopt;
    return gamma;
}

// Whether donor and acceptor still change in opposite ways, each by more than a frame's noise and
// between segments of more than kStepFrames frames, among these segments: a FRET jump or a blink of
// a pair that still emits. A background only drifts, both channels the same way.
bool still_emitting(const std::vector<Segment>& joint, double sigma_donor, double sigma_acceptor) {
    for (std::size_t k = 1; k < joint.size(); ++k) {
        if (joint[k - 1].frames() <= kStepFrames || joint[k].frames() <= kStepFrames) continue;
        const double d_donor = joint[k].means[0] - joint[k - 1].means[0];
        const double d_acceptor = joint[k].means[1] - joint[k - 1].means[1];
        if (d_donor * d_acceptor < 0.0 && std::abs(d_donor) >= sigma_donor && std::abs(d_acceptor) >= sigma_acceptor)
            return true;
    }
    return false;
}

// Counts of a few photons per frame: whole numbers >= 0, fewer than kPhotonFrames a frame.
bool few_photons(const Channels& c) {
    double photons = 0.0;
    for (std::size_t t = 0; t < c.donor.size(); ++t) {
        const double d = c.donor[t], a = c.acceptor[t];
        if (!(d >= 0.0 && a >= 0.0) || d != std::floor(d) || a != std::floor(a)) return false;
        photons += d + a;
    }
    return !c.donor.empty() && photons < kPhotonFrames * static_cast<double>(c.donor.size());
}

// Every `bin` frames summed into one (a last part shorter than a bin left out).
Channels summed(const Channels& c, int bin) {
    Channels out;
    const std::size_t bins = c.donor.size() / bin;
    auto sum_of = [&](const std::vector<double>& v, std::vector<double>& into) {
        if (v.empty()) return;
        into.assign(bins, 0.0);
        for (std::size_t b = 0; b < bins; ++b)
            for (int k = 0; k < bin; ++k) into[b] += v[b * bin + k];
    };
    sum_of(c.donor, out.donor);
    sum_of(c.acceptor, out.acceptor);
    sum_of(c.acceptor_direct, out.acceptor_direct);
    return out;
}

// A curation of the sums applied to the `frames` frames as recorded.
TraceCuration on_frames(TraceCuration r, int bin, int frames) {
    const int bins = frames / bin;
    auto frame = [&](int b) { return b * bin; };
    r.binned = bin;
    r.first = frame(r.first);
    // A part used up to the last sum takes the frames left over after it too.
    r.last = r.last >= bins - 1 ? frames - 1 : frame(r.last + 1) - 1;
    if (r.acceptor_bleach) r.acceptor_bleach = frame(*r.acceptor_bleach);
    if (r.donor_bleach) r.donor_bleach = frame(*r.donor_bleach);
    for (FrameSpan& s : r.blinks) s = {frame(s.first), std::min(frame(s.last + 1) - 1, frames - 1)};
    return r;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

TraceCuration curate_frames(const Channels& channels, const Options& options);

}  // namespace

const char* verdict_code(Verdict verdict) {
    switch (verdict) {
        case Verdict::Kept: return "kept";
        case Verdict::TooShort: return "too-short";
        case Verdict::NoAcceptor: return "no-acceptor";
        case Verdict::SeveralSteps: return "several-steps";
        case Verdict::LowSignal: return "low-signal";
    }
    return "kept";
}

const char* verdict_words(Verdict verdict) {
    switch (verdict) {
        case Verdict::Kept: return "kept";
        case Verdict::TooShort: return "too short";
        case Verdict::NoAcceptor: return "no acceptor signal from the start";
        case Verdict::SeveralSteps: return "more than one bleaching step in a channel (more than one molecule)";
        case Verdict::LowSignal: return "signal-to-noise too low";
    }
    return "kept";
}

TraceCuration curate(const Channels& channels, const Options& options) {
    const int frames = static_cast<int>(channels.donor.size());
    if (few_photons(channels)) {
        double photons = 0.0;
        for (int t = 0; t < frames; ++t) photons += channels.donor[t] + channels.acceptor[t];
        const double per_frame = std::max(photons / frames, 1e-3);
        const int bin = std::min(static_cast<int>(std::ceil(kPhotonsPerBin / per_frame)), frames / kMinimumBins);
        if (bin >= 2) {
            Options on_sums = options;
            on_sums.min_frames = std::max(2, (options.min_frames + bin - 1) / bin);
            return on_frames(curate_frames(summed(channels, bin), on_sums), bin, frames);
        }
    }
    return curate_frames(channels, options);
}

std::vector<TraceCuration> curate_recording(const std::vector<Channels>& traces, const Options& options) {
    std::vector<TraceCuration> results;
    results.reserve(traces.size());
    for (const Channels& c : traces) results.push_back(curate(c, options));
    // The dark ends that lasted until the donor bleached, of single molecules whose acceptor signal
    // was told from noise.
    std::vector<double> dark;
    for (const TraceCuration& r : results)
        if (r.dark_level && r.donor_bleach && r.background_measured && r.verdict != Verdict::LowSignal &&
            r.verdict != Verdict::SeveralSteps)
            dark.push_back(*r.dark_level);
    Options with_recording = options;
    with_recording.recording_dark = std::numeric_limits<double>::quiet_NaN();
    if (!dark.empty()) {
        std::sort(dark.begin(), dark.end());
        const std::size_t m = dark.size() / 2;
        with_recording.recording_dark = dark.size() % 2 ? dark[m] : 0.5 * (dark[m - 1] + dark[m]);
    }
    for (std::size_t k = 0; k < traces.size(); ++k)
        if (!results[k].dark_level && traces[k].acceptor_direct.empty())
            results[k] = curate(traces[k], with_recording);
    return results;
}

namespace {

TraceCuration curate_frames(const Channels& channels, const Options& options) {
    TraceCuration result;
    const int n = static_cast<int>(channels.donor.size());
    auto decide = [&](Verdict verdict, const std::string& detail) {
        result.verdict = verdict;
        result.reason = verdict_words(verdict);
        if (!detail.empty()) result.reason += ": " + detail;
        return result;
    };
    result.last = n - 1;
    if (n < std::max(2, options.min_frames))
        return decide(Verdict::TooShort, std::to_string(n) + (n == 1 ? " frame" : " frames"));

    const std::vector<double>& donor = channels.donor;
    const std::vector<double>& acceptor = channels.acceptor;
    const double log_n = std::log(static_cast<double>(n));
    const double sigma_donor = usable_sigma(noise_from_differences(donor.data(), n), donor);
    const double sigma_acceptor = usable_sigma(noise_from_differences(acceptor.data(), n), acceptor);

    // gamma from the whole trace's opposite changes of the two channels.
    {
        const std::vector<Segment> joint =
            segment_means({donor.data(), acceptor.data()}, {sigma_donor, sigma_acceptor}, n, 3.0 * log_n);
        if (const std::optional<double> gamma = gamma_from_changes(joint, sigma_donor, sigma_acceptor)) {
            result.gamma = *gamma;
            result.gamma_measured = true;
        }
    }
    std::vector<double> total(n);
    for (int t = 0; t < n; ++t) total[t] = acceptor[t] + result.gamma * donor[t];

    // The donor's bleaching: the total intensity drops to background for good.
    const double sigma_total = usable_sigma(noise_from_differences(total.data(), n), total);
    const std::vector<Segment> total_segments = segment_means({total.data()}, {sigma_total}, n, 3.0 * log_n);
    const std::vector<int> total_steps = bleaching_steps(total_segments, sigma_total);
    const int donor_end = total_steps.empty() ? n : total_steps.back();
    if (!total_steps.empty()) result.donor_bleach = donor_end;
    // The background is measured where the molecule is out, past the frame that caught the step.
    const int background_from = std::min(n, donor_end + 1);
    const bool has_background = !total_steps.empty() && background_from < n;
    const double total_background = has_background ? mean_of(total, background_from, n) : 0.0;
    const double donor_background = has_background ? mean_of(donor, background_from, n) : 0.0;
    const double acceptor_background = has_background ? mean_of(acceptor, background_from, n) : 0.0;
    // What follows the last step down must be background. Where a FRET pair still shows its jumps
    // there, the step was one of two molecules in the spot (the other outlasts the trace).
    const bool emits_after_last_step =
        has_background &&
        still_emitting(segment_means({donor.data() + background_from, acceptor.data() + background_from},
                                     {sigma_donor, sigma_acceptor}, n - background_from,
                                     3.0 * std::log(static_cast<double>(n - background_from))),
                       sigma_donor, sigma_acceptor);

    result.signal_to_noise = donor_end == 0 ? 0.0 : std::max(0.0, (mean_of(total, 0, donor_end) - total_background) / sigma_total);

    // Where the acceptor is dark, before the donor bleached. The frame in which the donor bleached
    // holds part of the intensity only, so its acceptor share says nothing: it is left out.
    const int acceptor_end = total_steps.empty() ? n : std::max(0, donor_end - 1);
    std::vector<bool> dark_segment;
    std::vector<Segment> segments;
    int acceptor_steps = 0;
    if (!channels.acceptor_direct.empty()) {
        const std::vector<double>& direct = channels.acceptor_direct;
        const double sigma = usable_sigma(noise_from_differences(direct.data(), n), direct);
        // Over the whole trace: the acceptor's own signal does not need the donor.
        const std::vector<Segment> whole = segment_means({direct.data()}, {sigma}, n, 2.0 * log_n);
        acceptor_steps = static_cast<int>(bleaching_steps(whole, sigma).size());
        segments = segment_means({direct.data()}, {sigma}, acceptor_end, 2.0 * log_n);
        // Dark is nearer the background than the brightest level; the acceptor channel's background,
        // measured once the donor is out, stands for the channel's own (else 0: subtracted).
        const double floor = acceptor_background;
        double brightest = floor;
        for (const Segment& s : segments) brightest = std::max(brightest, s.means[0]);
        for (const Segment& s : segments) dark_segment.push_back(s.means[0] - floor < 0.5 * (brightest - floor));
    } else {
        segments = segment_means({donor.data(), acceptor.data()}, {sigma_donor, sigma_acceptor}, acceptor_end,
                                 3.0 * log_n);
        auto share_of = [&](double d, double a) {
            const double signal = (d - donor_background) + (a - acceptor_background);
            return signal > 0.0 ? (a - acceptor_background) / signal : 0.0;
        };
        std::vector<double> share;
        for (const Segment& s : segments) share.push_back(share_of(s.means[0], s.means[1]));
        std::vector<double> frame_share(acceptor_end);
        for (int t = 0; t < acceptor_end; ++t) frame_share[t] = share_of(donor[t], acceptor[t]);
        const double sigma_share = noise_from_differences(frame_share.data(), frame_share.size());
        // The lowest level the molecule visits, the last `skip` frames left out: among the segments
        // that lie above `reference` by three noise widths of their mean and half a dark_fret (a
        // short dip does not), the share below which kLowestLevelShare of their frames lie, and the
        // frames at or below it. A blink
        // caught part-way by the camera's frames leaves a segment between the dark and the bright
        // level; blinks hold a few percent of the frames at most, a visited state more.
        auto lowest_visited = [&](double reference, int skip) {
            std::vector<std::pair<double, int>> visited;  // share, frames
            int visited_frames = 0;
            for (std::size_t k = 0; k < segments.size(); ++k) {
                if (segments[k].end > acceptor_end - skip) continue;
                const double margin =
                    std::max(kDarkSeparation * sigma_share / std::sqrt(static_cast<double>(segments[k].frames())),
                             0.5 * options.dark_fret);
                if (share[k] < reference + margin) continue;
                visited.emplace_back(share[k], segments[k].frames());
                visited_frames += segments[k].frames();
            }
            std::sort(visited.begin(), visited.end());
            int below = 0;
            for (const auto& [level, frames] : visited) {
                below += frames;
                if (below >= kLowestLevelShare * visited_frames) return std::pair{level, below};
            }
            return std::pair{static_cast<double>(INFINITY), 0};
        };
        // The dark level: the share after the acceptor bleached. The trace's last segments of about
        // one share (within half a dark_fret of the last) are the acceptor's bleached part when they
        // lie a dark_fret (and three noise widths of the means) below the lowest level seen before them
        // (else the end may be a dwell in a low-FRET state), or, with nothing before them, below
        // dark_fret; otherwise the dark level is
        // 0, no acceptor signal above background. A background that was not subtracted lifts the
        // dark share above 0: what counts is its distance from the levels.
        // A background that drifts cuts the bleached part into several segments whose shares wander
        // a little: each is held against the mean of those gathered so far, not the last one alone.
        int dark_frames = 0;
        double dark_sum = 0.0;
        for (std::size_t k = segments.size(); k-- > 0;) {
            if (dark_frames > 0 && std::abs(share[k] - dark_sum / dark_frames) >= 0.5 * options.dark_fret) break;
            dark_frames += segments[k].frames();
            dark_sum += share[k] * segments[k].frames();
        }
        const double final_share = dark_frames > 0 ? dark_sum / dark_frames : 0.0;
        const auto [before, before_frames] = lowest_visited(0.0, dark_frames);
        // Apart by a dark_fret, and by three noise widths of the difference of the two means.
        const double apart =
            std::max(options.dark_fret, kDarkSeparation * sigma_share *
                                            std::sqrt(1.0 / std::max(before_frames, 1) + 1.0 / std::max(dark_frames, 1)));
        const bool final_is_dark =
            dark_frames >= 3 && (std::isfinite(before) ? before - final_share >= apart : final_share < options.dark_fret);
        result.background_measured = has_background;
        double dark_level = 0.0;
        bool dark_known = true;  // else a stretch near 0 may as well be the lowest FRET level
        if (final_is_dark) {
            dark_level = final_share;
            result.dark_level = final_share;
        } else if (options.recording_dark) {
            dark_known = std::isfinite(*options.recording_dark);
            if (dark_known && has_background) dark_level = *options.recording_dark;
        }
        const double lowest = lowest_visited(dark_level, 0).first;
        if (!std::isfinite(lowest)) {
            // Nothing but dark: no acceptor signal at all.
            dark_segment.assign(segments.size(), true);
        } else {
            // Dark: nearer the dark level than the lowest level, and below that level by more than
            // the noise of the segment's mean. A short dip that the noise could make from the lowest
            // level is left alone, and said to be.
            const double cut = 0.5 * (dark_level + lowest);
            for (std::size_t k = 0; k < segments.size(); ++k) {
                // A frame or two below the lowest level by more than their noise is a blink the
                // camera caught part-way, whatever share of the frame it took.
                const bool dark_looking = share[k] < cut || segments[k].frames() <= kStepFrames;
                const bool clear =
                    lowest - share[k] >= kDarkBelow * sigma_share / std::sqrt(static_cast<double>(segments[k].frames()));
                dark_segment.push_back(dark_known && dark_looking && clear);
                if ((share[k] < cut && !clear) || (!dark_known && dark_looking && clear)) result.dark_unresolved = true;
            }
        }
    }

    // Dark runs: consecutive dark segments.
    std::vector<FrameSpan> dark_runs;  // first .. last frame
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (!dark_segment[k]) continue;
        if (!dark_runs.empty() && dark_runs.back().last + 1 == segments[k].first)
            dark_runs.back().last = segments[k].end - 1;
        else
            dark_runs.push_back({segments[k].first, segments[k].end - 1});
    }
    if (!dark_runs.empty() && dark_runs.back().last == acceptor_end - 1) {
        result.acceptor_bleach = dark_runs.back().first;
        dark_runs.pop_back();
    }

    const int active_end = result.acceptor_bleach ? *result.acceptor_bleach : donor_end;  // first frame not used
    result.first = 0;
    // The frame in which a step falls mixes both sides: the last frame before it is left out too.
    result.last = active_end < n ? active_end - 2 : n - 1;
    for (const FrameSpan& run : dark_runs) {
        const FrameSpan widened{std::max(run.first - 1, result.first), std::min(run.last + 1, result.last)};
        if (widened.last < widened.first) continue;
        if (!result.blinks.empty() && result.blinks.back().last + 1 >= widened.first)
            result.blinks.back().last = std::max(result.blinks.back().last, widened.last);
        else
            result.blinks.push_back(widened);
    }

    if (!(result.signal_to_noise >= options.min_signal_to_noise)) {
        // Too little signal to tell a dark acceptor from noise: report no acceptor steps.
        result.acceptor_bleach.reset();
        result.blinks.clear();
        result.dark_unresolved = false;
        return decide(Verdict::LowSignal,
                      "signal-to-noise " + number(result.signal_to_noise) + ", below " + number(options.min_signal_to_noise));
    }
    if (total_steps.size() > 1)
        return decide(Verdict::SeveralSteps, std::to_string(total_steps.size()) + " steps down in the total intensity");
    if (emits_after_last_step)
        return decide(Verdict::SeveralSteps, "a FRET pair still emits after the step down in the total intensity at frame " +
                                                 std::to_string(donor_end));
    if (acceptor_steps > 1)
        return decide(Verdict::SeveralSteps, std::to_string(acceptor_steps) + " steps down in the acceptor-excited signal");
    if (result.acceptor_bleach && *result.acceptor_bleach == 0) return decide(Verdict::NoAcceptor, "");
    const int used = result.last - result.first + 1;
    if (used < options.min_frames)
        return decide(Verdict::TooShort, std::to_string(std::max(used, 0)) + " frames before the first bleaching");
    return decide(Verdict::Kept, "");
}

}  // namespace

}  // namespace curation
