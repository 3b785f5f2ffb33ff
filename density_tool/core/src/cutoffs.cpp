/*
 * Divides the value axis into states by an ascending row of cutoffs, and maps values, labels,
 * lines and bands onto that division. Entry k is the upper border of 0-based state k; state_band
 * alone counts states from 1.
 */
#include "density_core/cutoffs.h"

#include <algorithm>

namespace density {

bool is_valid_state_count(int n) { return n >= kMinStateCount && n <= kMaxStateCount; }

std::string state_count_range_message() {
    return "Number of states must be a whole number from " + std::to_string(kMinStateCount) + " to " +
           std::to_string(kMaxStateCount) + ".";
}

void set_even_cutoffs(Cutoffs& cutoffs, int n) {
    if (!is_valid_state_count(n)) return;
    // For n = 4 this gives 0.25, 0.5 and 0.75; the closing 1.0 goes into entry 3.
    for (int k = 0; k < n - 1; ++k) cutoffs[static_cast<std::size_t>(k)] = (1.0 / n) * (k + 1);
    cutoffs[static_cast<std::size_t>(n - 1)] = 1.0;
}

// With cutoffs 0.5 and 1.0, 0.5 gives state 0, 0.7 gives state 1 and 1.2 gives -1, no state.
int state_of_value(double v, const Cutoffs& cutoffs, int n) {
    n = std::clamp(n, 0, kMaxCutoffs);
    for (int k = 0; k < n; ++k)
        if (!(v > cutoffs[static_cast<std::size_t>(k)])) return k;  // a value on a cutoff is the lower state
    return -1;
}

std::vector<std::string> cutoff_labels(int n) {
    std::vector<std::string> labels;
    for (int k = 0; k < std::min(n, kMaxCutoffs) - 1; ++k)
        labels.push_back(std::to_string(k + 1) + "->" + std::to_string(k + 2));
    return labels;
}

void draw_cutoff_lines(MapImage& image, const Cutoffs& cutoffs, int n, bool locked, PackedPixel line) {
    n = std::min(n, kMaxCutoffs);
    for (int k = 0; k < n - 1; ++k) {
        const int g = map_index(cutoffs[static_cast<std::size_t>(k)]);
        if (g < 0 || g >= kMapSize) continue;
        for (int r = 0; r < kMapSize; ++r) image.cell(r, g) = line;  // the border on the value-after axis
        if (locked)
            for (int c = 0; c < kMapSize; ++c) image.cell(g, c) = line;  // and on the value-before axis
    }
}

// Half-open range of map cells: for n = 2 and a cutoff of 0.5, state 1 is 0..99 and state 2 is
// 100..200.
Band state_band(int s, const Cutoffs& cutoffs, int n) {
    if (s < 1 || s > kMaxStates) return {};
    auto cut = [&](int k) { return map_index(cutoffs[static_cast<std::size_t>(k)]); };
    if (s == 1) return {0, cut(0)};
    if (s == n) return {cut(n - 2), kMapSize};  // the last band reaches the map's edge
    return {cut(s - 2), cut(s - 1)};
}

}  // namespace density
