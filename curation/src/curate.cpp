#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "curation/change_points.h"
#include "curation/curation.h"

namespace curation {
namespace {

// A bleaching step takes at least this share of the brightest level above background away: one dye
// of up to four. Slow drifts of the laser or focus, cut into small steps, do not count.
constexpr double kSmallestStep = 0.25;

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
// its brightest level above zero (or above its lowest level, when that is below zero): the first
// frames of its bleaching steps, in order.
std::vector<int> bleaching_steps(const std::vector<Segment>& segments) {
    double floor = 0.0, brightest = 0.0;
    for (const Segment& s : segments) {
        floor = std::min(floor, s.means[0]);
        brightest = std::max(brightest, s.means[0]);
    }
    std::vector<int> steps;
    for (std::size_t k = 1; k < segments.size(); ++k) {
        const double before = segments[k - 1].means[0];
        double later = segments[k].means[0];  // the highest level from here on
        for (std::size_t j = k; j < segments.size(); ++j) later = std::max(later, segments[j].means[0]);
        if (before - later >= kSmallestStep * (brightest - floor)) steps.push_back(segments[k].first);
    }
    return steps;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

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
    std::vector<double> total(n);
    for (int t = 0; t < n; ++t) total[t] = donor[t] + acceptor[t];
    const double log_n = std::log(static_cast<double>(n));

    // The donor's bleaching: the total intensity drops to background for good.
    const double sigma_total = usable_sigma(noise_from_differences(total.data(), n), total);
    const std::vector<Segment> total_segments = segment_means({total.data()}, {sigma_total}, n, 3.0 * log_n);
    const std::vector<int> total_steps = bleaching_steps(total_segments);
    const int donor_end = total_steps.empty() ? n : total_steps.back();
    if (!total_steps.empty()) result.donor_bleach = donor_end;
    const double total_background = total_steps.empty() ? 0.0 : mean_of(total, donor_end, n);
    const double acceptor_background = total_steps.empty() ? 0.0 : mean_of(acceptor, donor_end, n);

    result.signal_to_noise = (mean_of(total, 0, donor_end) - total_background) / sigma_total;
    if (donor_end == 0) result.signal_to_noise = 0.0;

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
        acceptor_steps = static_cast<int>(bleaching_steps(whole).size());
        segments = segment_means({direct.data()}, {sigma}, acceptor_end, 2.0 * log_n);
        double brightest = 0.0;
        for (const Segment& s : segments) brightest = std::max(brightest, s.means[0]);
        for (const Segment& s : segments) dark_segment.push_back(s.means[0] < 0.5 * brightest);
    } else {
        const double sigma_donor = usable_sigma(noise_from_differences(donor.data(), n), donor);
        const double sigma_acceptor = usable_sigma(noise_from_differences(acceptor.data(), n), acceptor);
        segments = segment_means({donor.data(), acceptor.data()}, {sigma_donor, sigma_acceptor}, acceptor_end,
                                 3.0 * log_n);
        for (const Segment& s : segments) {
            const double signal = s.means[0] + s.means[1] - total_background;
            const double share = signal > 0.0 ? (s.means[1] - acceptor_background) / signal : 0.0;
            dark_segment.push_back(share < options.dark_fret);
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
        return decide(Verdict::LowSignal,
                      "signal-to-noise " + number(result.signal_to_noise) + ", below " + number(options.min_signal_to_noise));
    }
    if (total_steps.size() > 1)
        return decide(Verdict::SeveralSteps, std::to_string(total_steps.size()) + " steps down in the total intensity");
    if (acceptor_steps > 1)
        return decide(Verdict::SeveralSteps, std::to_string(acceptor_steps) + " steps down in the acceptor-excited signal");
    if (result.acceptor_bleach && *result.acceptor_bleach == 0) return decide(Verdict::NoAcceptor, "");
    const int used = result.last - result.first + 1;
    if (used < options.min_frames)
        return decide(Verdict::TooShort, std::to_string(std::max(used, 0)) + " frames before the first bleaching");
    return decide(Verdict::Kept, "");
}

}  // namespace curation
