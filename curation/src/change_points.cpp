#include "curation/change_points.h"

#include <algorithm>
#include <cmath>

namespace curation {

double noise_from_differences(const double* values, std::size_t count) {
    if (count < 2) return 0.0;
    std::vector<double> steps(count - 1);
    for (std::size_t t = 0; t + 1 < count; ++t) steps[t] = std::abs(values[t + 1] - values[t]);
    auto middle = steps.begin() + static_cast<long>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    double median = *middle;
    if (steps.size() % 2 == 0) median = 0.5 * (median + *std::max_element(steps.begin(), middle));
    return median / (0.6744897501960817 * std::sqrt(2.0));
}

std::vector<Segment> segment_means(const std::vector<const double*>& channels, const std::vector<double>& sigma,
                                   int frames, double penalty) {
    const std::size_t p = channels.size();
    if (frames <= 0) return {};
    // Cumulative sums of each channel scaled by its noise width: a split's gain is then the plain
    // between-group sum of squares, summed over channels.
    std::vector<double> cumulative((static_cast<std::size_t>(frames) + 1) * p, 0.0);
    for (int t = 0; t < frames; ++t)
        for (std::size_t c = 0; c < p; ++c)
            cumulative[(t + 1) * p + c] = cumulative[t * p + c] + channels[c][t] / sigma[c];
    auto sum = [&](int from, int to, std::size_t c) { return cumulative[to * p + c] - cumulative[from * p + c]; };

    std::vector<int> cuts;                              // change points: first frame of a new segment
    std::vector<std::pair<int, int>> pending = {{0, frames}};  // segments still to try to split
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        if (to - from < 2) continue;
        double best_gain = 0.0;  // reduction of -2 log L by the best split
        int best = -1;           // its first frame of the right part
        for (int k = from + 1; k < to; ++k) {
            const double left = k - from, right = to - k;
            double gain = 0.0;
            for (std::size_t c = 0; c < p; ++c) {
                // n_L n_R / n (mean_L - mean_R)^2, the drop of the sum of squares at this split
                const double difference = sum(from, k, c) / left - sum(k, to, c) / right;
                gain += difference * difference * (left * right);
            }
            gain /= (to - from);
            if (gain > best_gain) best_gain = gain, best = k;
        }
        if (best < 0 || best_gain <= penalty) continue;
        cuts.push_back(best);
        pending.push_back({from, best});
        pending.push_back({best, to});
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(frames);

    std::vector<Segment> segments;
    int first = 0;
    for (int end : cuts) {
        Segment s{first, end, std::vector<double>(p)};
        for (std::size_t c = 0; c < p; ++c) s.means[c] = sum(first, end, c) * sigma[c] / (end - first);
        segments.push_back(std::move(s));
        first = end;
    }
    return segments;
}

}  // namespace curation
