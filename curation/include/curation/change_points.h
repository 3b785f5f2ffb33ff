#pragma once
// Change points of piecewise-constant means, the building block of trace curation.
//
// A signal of one or more channels (frames in rows) is cut into segments of constant mean by
// binary segmentation: the split of a segment that lowers the noise-weighted sum of squares,
// sum over channels of SSE_c / sigma_c^2 (that is -2 log L of Gaussian noise of known width), the
// most is taken when it lowers it by more than the penalty per change point, and each half is cut
// again the same way. With known noise widths this is the BIC/MBIC choice of the number of changes.
// Each split is found in one pass over cumulative sums, so a trace costs O(frames x depth).

#include <cstddef>
#include <vector>

namespace curation {

// One segment [first, end) of frames and the mean of each channel over it.
struct Segment {
    int first = 0;
    int end = 0;                // one past the last frame
    std::vector<double> means;  // one per channel

    int frames() const { return end - first; }
};

// Noise width of a signal from the median absolute first difference: for white Gaussian noise of
// width sigma, x[t+1] - x[t] has width sigma*sqrt(2) and median absolute value 0.6745*sigma*sqrt(2);
// the steps of a piecewise-constant signal are too rare to move the median. 0 for < 2 values.
double noise_from_differences(const double* values, std::size_t count);

// Segments of channels[c][t] (every channel of the same length, with noise widths sigma[c] > 0),
// in order and covering every frame, when each change point costs `penalty` in -2 log L units.
std::vector<Segment> segment_means(const std::vector<const double*>& channels, const std::vector<double>& sigma,
                                   int frames, double penalty);

}  // namespace curation
