/*
 * Counts values into bins 0.2 wide in ln v, starting at ln v = -10.
 */
#include "density_core/histogram.h"

#include <cmath>

namespace density {

double bin_centre(int k) { return k * 0.2 - 10 + 0.1; }

// For v = 0.5, ln v is -0.693 and 9.307 / 0.2 = 46.5, hence bin 46, centred at -0.7.
int histogram_bin(double v) {
    const double l = std::log(v);
    if (!std::isfinite(l)) return -1;  // v <= 0
    const int b = truncate_to_int((l + 10) / 0.2);  // toward zero: ln v down to just above -10.2 is bin 0
    return (b < 0 || b >= kHistogramBins) ? -1 : b;
}

void build_histogram(const std::vector<double>& values, BinArray& centres, BinArray& counts) {
    for (int k = 0; k < kHistogramBins; ++k) {
        centres[static_cast<std::size_t>(k)] = bin_centre(k);
        counts[static_cast<std::size_t>(k)] = 0.0;
    }
    for (const double v : values) {
        const int b = histogram_bin(v);
        // Values without a bin are dropped, so the counts may sum to less than values.size().
        if (b >= 0) counts[static_cast<std::size_t>(b)] += 1.0;
    }
}

}  // namespace density
