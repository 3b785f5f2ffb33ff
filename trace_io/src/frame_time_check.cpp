/*
 * Finds the first trace with a time step and measures the later steps, then the given frame time,
 * against it.
 */
#include "trace_io/frame_time_check.h"

#include <cmath>

namespace trace_io {

bool frame_times_agree(double value, double reference) {
    return std::fabs(value - reference) <= kFrameTimeAgreement * std::fabs(reference);
}

FrameTimeCheck check_frame_times(const std::vector<double>& steps, double given) {
    FrameTimeCheck check;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        // Written as a negation so that NaN also counts as untimed.
        if (!(steps[k] > 0.0)) {
            ++check.untimed;
            continue;
        }
        if (check.first_timed < 0) {
            check.first_timed = int(k);
        } else if (!frame_times_agree(steps[k], steps[std::size_t(check.first_timed)])) {
            check.disagreeing = int(k);
            // Returns before the given value is compared, so given_disagrees stays false here.
            return check;
        }
    }
    if (check.first_timed >= 0 && given > 0.0)
        check.given_disagrees = !frame_times_agree(given, steps[std::size_t(check.first_timed)]);
    return check;
}

}  // namespace trace_io
