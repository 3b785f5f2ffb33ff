#pragma once
// What a time column holds (seconds, milliseconds, frame numbers) and the frame time it gives.

#include <string>
#include <vector>

#include "trace_io/trace_file.h"

namespace trace_io::detail {

// At least two values, each step within 5 % of the mean step, and rising.
bool rises_evenly(const std::vector<double>& values);

// Sets trace.time, time_unit, time_note, dt and dt_from_time from a time column as written.
// seconds_per_unit comes from the column's header (0: the header gives no unit); the user's
// options.time_unit overrides both the header and the step. column names it in notes.
void set_time_axis(Trace& trace, std::vector<double> values, double seconds_per_unit, const ReadOptions& options,
                   const std::string& column);

// No time column: the frame time is the user's, if any.
void set_no_time_axis(Trace& trace, const ReadOptions& options);

}  // namespace trace_io::detail
