/*
 * Decides which unit a time column is in and what frame time in seconds follows, and records the
 * reasoning in the trace's note. The unit comes from the user, else from the header, else from the
 * size of the step. The frame time is then taken from the column only if the unit is a real time
 * and the steps are even; otherwise the one in the options stands.
 */
#include "time_axis.h"

#include <cmath>
#include <cstdio>

namespace trace_io::detail {

namespace {

// Times written with few decimals (0.033, 0.067, 0.100 for 30 frames a second) step unevenly by
// their rounding; a gap of a dropped frame does not pass.
constexpr double kStepTolerance = 0.05;

// Six significant digits, meant for the notes and not for calculation.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Near 9e15 doubles stop holding every integer, so being whole says nothing beyond it. NaN fails
// the first test and infinity the second.
bool whole_numbers(const std::vector<double>& values) {
    for (double v : values)
        if (v != std::floor(v) || std::fabs(v) > 9.0e15) return false;
    return true;
}

// The inner values cancel out, so the two ends suffice. Needs at least two values; the callers
// check.
double mean_step(const std::vector<double>& values) {
    return (values.back() - values.front()) / double(values.size() - 1);
}

}  // namespace

bool rises_evenly(const std::vector<double>& values) {
    if (values.size() < 2) return false;
    const double step = mean_step(values);
    // Written as a negation so that a NaN step is refused too.
    if (!(step > 0.0) || !std::isfinite(step)) return false;
    // For 0.033, 0.067, 0.100 the mean is 0.0335 and the steps may be off by 0.0017; 0.034 and
    // 0.033 pass. For 0, 1, 2, 4 the mean is 1.33 and the step of 2 fails.
    for (std::size_t k = 1; k < values.size(); ++k)
        if (std::fabs(values[k] - values[k - 1] - step) > kStepTolerance * step) return false;
    return true;
}

void set_no_time_axis(Trace& trace, const ReadOptions& options) {
    trace.time.clear();
    trace.time_unit = TimeUnit::Unknown;
    trace.dt = options.dt;
    trace.dt_from_time = false;
    trace.time_note = options.dt > 0.0 ? "no time column; frame time " + number(options.dt) + " s as given"
                                       : "no time column; frame time unknown";
}

void set_time_axis(Trace& trace, std::vector<double> values, double seconds_per_unit, const ReadOptions& options,
                   const std::string& column) {
    trace.time = std::move(values);
    trace.dt = options.dt;
    trace.dt_from_time = false;
    // Both are taken from the values as written, before the header's unit rescales them below.
    const bool even = rises_evenly(trace.time);
    const double step = trace.time.size() >= 2 ? mean_step(trace.time) : 0.0;
    double own_dt = 0.0;  // the frame time the column gives without the unit set by hand
    // The same rules as the branches below: a step of 33 gives 0.033 s, a step of 0.033 stays, and
    // frame numbers leave 0 because they carry no time.
    if (even && seconds_per_unit > 0.0) own_dt = step * seconds_per_unit;
    else if (even && !(whole_numbers(trace.time) && step == 1.0)) own_dt = step >= 1.0 ? step * 0.001 : step;
    trace.column_dt = 0.0;
    if (options.time_unit != TimeUnit::Unknown) {
        // The values stay as written; only their unit is set.
        trace.time_unit = options.time_unit;
        trace.time_note = column + " in " + time_unit_name(options.time_unit) + ", as set";
    } else if (seconds_per_unit > 0.0) {
        // The values become seconds here, so a header in milliseconds (0.001) also ends as
        // Seconds.
        for (double& t : trace.time) t *= seconds_per_unit;
        trace.time_unit = TimeUnit::Seconds;
        trace.time_note = column + " in " + (seconds_per_unit == 1.0 ? "s" : number(seconds_per_unit) + " s") +
                          " by its header";
    } else if (trace.time.size() < 2) {
        trace.time_unit = TimeUnit::Unknown;
        trace.time_note = column + ": one frame, no step to tell its unit";
    } else if (!even) {
        trace.time_unit = TimeUnit::Unknown;
        trace.time_note = column + " does not rise evenly: not a time axis";
    } else if (whole_numbers(trace.time) && step == 1.0) {
        trace.time_unit = TimeUnit::Frames;
        trace.time_note = column + ": whole numbers rising by 1, taken as frame numbers (they may be "
                                   "milliseconds: set the time unit to ms if so)";
    } else if (step >= 1.0) {
        trace.time_unit = TimeUnit::Milliseconds;
        trace.time_note = column + ": rising by " + number(step) +
                          ", taken as milliseconds (set the time unit to s if they are seconds)";
    } else {
        trace.time_unit = TimeUnit::Seconds;
        trace.time_note = column + ": rising by " + number(step) +
                          ", taken as seconds (set the time unit to ms if they are milliseconds)";
    }
    const bool timed = trace.time_unit == TimeUnit::Seconds || trace.time_unit == TimeUnit::Milliseconds;
    // A unit from the user or the header says nothing about evenness, so it is tested here for
    // those as well.
    if (timed && rises_evenly(trace.time)) {
        trace.dt = mean_step(trace.time) * (trace.time_unit == TimeUnit::Milliseconds ? 0.001 : 1.0);
        trace.dt_from_time = true;
        trace.time_note += "; frame time " + number(trace.dt) + " s from its step";
        // If the step is 33 and the user sets s, dt is 33 s while the column alone suggests 0.033
        // s; column_dt then keeps the latter. Within 1 % it stays 0.
        if (options.time_unit != TimeUnit::Unknown && own_dt > 0.0 && std::fabs(own_dt - trace.dt) > 0.01 * own_dt) {
            trace.column_dt = own_dt;
            trace.time_note += std::string("; by its ") + (seconds_per_unit > 0.0 ? "header" : "step") +
                               " alone the frame time would be " + number(own_dt) + " s";
        }
    } else if (timed) {
        trace.time_note += "; it does not rise evenly, so the frame time is not taken from it";
    }
}

}  // namespace trace_io::detail
