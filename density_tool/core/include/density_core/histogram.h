#pragma once
// Histograms of ln(probability) per pair: 50 bins of width 0.2 from -10 to 0, bin k centred at
// k * 0.2 - 10 + 0.1. A value v goes to bin trunc((ln v + 10) / 0.2) when that lies in 0..49 (so ln v
// just above -10.2 still counts in bin 0); v <= 0 and v >= 1 are never counted.

#include <array>
#include <vector>

#include "density_core/map_geometry.h"

namespace density {

inline constexpr int kHistogramBins = 50;

using BinArray = std::array<double, kHistogramBins>;
// [from][to][bin], as the tool keeps hist_centres and hist_counts.
using HistogramTable = std::array<std::array<BinArray, kMaxStates>, kMaxStates>;

double bin_centre(int k);

// The bin of v, or -1 when v is not counted.
int histogram_bin(double v);

// Sets the 50 centres, clears the counts, then bins every value of the list.
void build_histogram(const std::vector<double>& values, BinArray& centres, BinArray& counts);

}  // namespace density
