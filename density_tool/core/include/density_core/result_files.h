#pragma once
// The text files the tool writes besides "3dgrid.dat": the values of a fitted pair
// ("<from>,<to>rates.dat") and the log of all fitted rates ("log.dat"). All are written atomically
// with the stream's default notation (6 significant digits).

#include <array>
#include <string>
#include <vector>

#include "density_core/gaussian_fit.h"
#include "density_core/map_geometry.h"

namespace density {

using FitResultTable = std::array<std::array<RateFitResult, kMaxStates>, kMaxStates>;

// output_dir + "1,2rates.dat" for the 0-based pair (0, 1).
std::string rates_file_name(const std::string& output_dir, int from, int to);
std::string log_file_name(const std::string& output_dir);
std::string grid_file_name(const std::string& output_dir);

// One value per line.
bool write_rates_file(const std::string& path, const std::vector<double>& values, std::string& error);

// "Assumed there were N real states", an empty line, the label line, then for from = 0..N-1 and
// to = 0..N-1 every fitted pair: "from->to" (1-based, unpadded), rate, width and count each
// right-aligned in 25 characters. N is clamped to 0..10.
std::string format_log(const FitResultTable& results, int state_count);
bool write_log(const std::string& path, const FitResultTable& results, int state_count, std::string& error);

}  // namespace density
