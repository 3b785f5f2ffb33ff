#pragma once
// State count and cutoffs: c[k] (k < N - 1) is the border between states k + 1 and k + 2 (states
// numbered from 1 on screen), c[N - 1] the upper limit of the last state. Cutoffs are not kept in
// order nor limited to 0..1.

#include <array>
#include <string>
#include <vector>

#include "density_core/map_geometry.h"

namespace density {

using Cutoffs = std::array<double, kMaxCutoffs>;

inline constexpr int kMinStateCount = 1;
inline constexpr int kMaxStateCount = kMaxStates;
inline constexpr double kCutoffStep = 0.005;  // one map cell

bool is_valid_state_count(int n);
// "Number of states must be a whole number from 1 to 10."
std::string state_count_range_message();

// c[k] = (1 / N) * (k + 1) for k < N - 1, c[N - 1] = 1.0; entries from N on are left as they are.
void set_even_cutoffs(Cutoffs& cutoffs, int n);

// 0-based state of v: the first k < N for which v > c[k] does not hold (a value equal to a cutoff
// belongs to the lower state); -1 when v is above every c[k].
int state_of_value(double v, const Cutoffs& cutoffs, int n);

// The entries of the cutoff list: "1->2", "2->3", ... (N - 1 of them).
std::vector<std::string> cutoff_labels(int n);

// Draws the borders c[0..N-2] with colour line: column map_index(c[k]) on every row, and when
// locked also row map_index(c[k]) on every column. Borders outside 0..200 draw nothing.
void draw_cutoff_lines(MapImage& image, const Cutoffs& cutoffs, int n, bool locked, PackedPixel line);

// The band of cells of a 1-based state s (state 1: 0 to cut(c[0]); state N: cut(c[N-2]) to 201;
// otherwise cut(c[s-2]) to cut(c[s-1])), as a half-open range [first, last).
struct Band {
    int first = 0;
    int last = 0;
};
Band state_band(int s, const Cutoffs& cutoffs, int n);

}  // namespace density
