/*
 * Settles the one frame time a fit uses from the traces' own time steps and the value given by the
 * user. The shared check compares the steps, and its result is turned into a dt with its source,
 * or into a refusal that leaves dt at 0. Refusals return early, so the warnings about hand-set
 * units and untimed traces are added only once a dt stands and at least one trace has a time of
 * its own.
 */
#include "prepare/frame_time.h"

#include "trace_io/frame_time_check.h"

#include <cmath>
#include <cstdio>

namespace prepare {

namespace {

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", value);
    return text;
}

}  // namespace

FrameTimeChoice choose_frame_time(const std::vector<TraceFrameTime>& traces, double given, bool force) {
    FrameTimeChoice choice;
    // The rule is shared with the window; only its wording for --dt and --force-dt is ours.
    std::vector<double> steps;
    steps.reserve(traces.size());
    // A dt that did not come from a time column is passed as 0, so it counts as unknown. There is
    // one step per trace, which lets the indices the check returns be used on traces directly.
    for (const TraceFrameTime& t : traces) steps.push_back(t.from_file ? t.dt : 0.0);
    const trace_io::FrameTimeCheck check = trace_io::check_frame_times(steps, given);
    const TraceFrameTime* first_timed = check.first_timed < 0 ? nullptr : &traces[std::size_t(check.first_timed)];
    const std::size_t untimed = check.untimed;
    choice.timed = check.first_timed;
    choice.untimed = untimed;
    // Tested before anything else, so neither a given dt nor force gets past traces whose steps
    // differ.
    if (check.disagreeing >= 0) {
        choice.problem = FrameTimeChoice::Problem::Mixed;
        choice.disagreeing = check.disagreeing;
        const TraceFrameTime& t = traces[std::size_t(check.disagreeing)];
        choice.error = first_timed->id + " has frames of " + seconds(first_timed->dt) + " and " + t.id + " of " +
                       seconds(t.dt) + " (by their time columns); one kinetic model needs one frame time: fit "
                       "them separately";
        return choice;
    }
    if (!first_timed) {
        // Written as a negation so that NaN counts as not given, along with 0 and negative values.
        if (!(given > 0.0)) choice.problem = FrameTimeChoice::Problem::Missing;
        if (given > 0.0) {
            choice.dt = given;
            choice.source = "--dt (the traces carry no frame time of their own)";
        } else {
            // The first trace's note, if it has one, is added to tell the user why no time was
            // found.
            choice.error = "--dt is needed: the traces carry no frame time of their own" +
                           (traces.empty() || traces.front().note.empty() ? std::string()
                                                                           : " (" + traces.front().id + ": " +
                                                                                 traces.front().note + ")");
        }
        return choice;
    }
    const double file_dt = first_timed->dt;
    if (check.given_disagrees) {
        // Only an unforced disagreement is a problem. A forced one goes on with the given value,
        // sets forced and leaves a warning.
        if (!force) choice.problem = FrameTimeChoice::Problem::Disagrees;
        if (!force) {
            choice.error = "--dt " + seconds(given) + " disagrees with the frame time " + seconds(file_dt) + " of " +
                           first_timed->id + " (" + first_timed->note + "); leave --dt out to use the files' " +
                           seconds(file_dt) + ", or add --force-dt to fit with " + seconds(given);
            return choice;
        }
        choice.dt = given;
        choice.forced = true;
        choice.source = "--dt, forced over the traces' time step of " + seconds(file_dt) + " (--force-dt)";
        choice.warnings.push_back("fitting with --dt " + seconds(given) + " although " + first_timed->id +
                                  " has frames of " + seconds(file_dt) + " (--force-dt)");
    } else if (given > 0.0) {
        // The given value is used as typed, not the traces' step, even though the two may differ
        // slightly within the tolerance.
        choice.dt = given;
        choice.source = "--dt, agreeing with the traces' time step of " + seconds(file_dt);
    } else {
        choice.dt = file_dt;
        choice.from_traces = true;
        choice.source = "the traces' time step (" + first_timed->id + ": " + first_timed->note + ")";
    }
    for (std::size_t k = 0; k < traces.size(); ++k) {
        const double own = traces[k].column_dt;
        // The comparison is with the dt chosen above, so it covers a given dt as well as the
        // traces' own. With a column step of 0.1 s, a dt of 0.1005 s is off by 0.0005, within the
        // allowed 0.001, and is passed over; a dt of 0.2 s is reported.
        if (!traces[k].from_file || !(own > 0.0) || std::fabs(own - choice.dt) <= 0.01 * own) continue;
        choice.unit_overrides = int(k);
        choice.warnings.push_back(traces[k].id + ": its time unit was set by hand (" + traces[k].note +
                                  "); the frame time " + seconds(choice.dt) + " differs from the " + seconds(own) +
                                  " its time column gives by itself");
        // One example is enough for the user, so unit_overrides holds the first such trace only.
        break;
    }
    if (untimed > 0)
        choice.warnings.push_back(std::to_string(untimed) + " trace(s) carry no time of their own and are taken to "
                                  "have frames of " + seconds(choice.dt) + " too");
    return choice;
}

}  // namespace prepare
