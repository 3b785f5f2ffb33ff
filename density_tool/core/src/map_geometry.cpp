/*
 * Converts doubles to ints without undefined behaviour: NaN and infinities become 0, other values
 * saturate.
 */
#include "density_core/map_geometry.h"

#include <climits>
#include <cmath>

namespace density {

int truncate_to_int(double value) {
    if (!std::isfinite(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// Truncates, not rounds: 0.999 gives 199.8, hence 199.
int map_index(double value) { return truncate_to_int(value * 200); }

}  // namespace density
