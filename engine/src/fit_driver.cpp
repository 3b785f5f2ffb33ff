/*
 * Turns one trace, read from a file or handed over in memory, into a fitted model, an idealised
 * path and up to three result files. Both entry points end in fit_points_with, which screens the
 * points, fits by minimisation or by Baum-Welch, and then fills the result, writes the files and
 * draws the view. The two methods meet in a shared FitContext and the parameter vector p:
 * whichever ran, ctx.state_path must describe the final p before anything is written. Unusable
 * traces and failed fits come back as a status and messages, whereas an invalid state count
 * throws.
 */
#include "engine/fit_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <sstream>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "minimise/atomic_file.h"
#include "engine/baum_welch.h"
#include "engine/fit_objective.h"
#include "fit_driver_internal.h"
#include "engine/model.h"
#include "engine/result_files.h"
#include "minimise/numerical_error.h"
#include "minimise/powell.h"

namespace engine {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// WriteFailed counts as having a model because the status becomes Fitted before the files are
// written, and a failed write only replaces that status; the fitted values stay complete.
bool has_model(const FitResult& result) {
    return result.status == FitStatus::Fitted || result.status == FitStatus::WriteFailed;
}

// Throws instead of returning a result with a message, since a wrong count is the caller's mistake
// and not a property of the trace. The range is spelled out in the text, so it must change
// together with kMinStates and kMaxStates.
void check_states(int num_states) {
    if (num_states < kMinStates || num_states > kMaxStates)
        throw std::invalid_argument("number of states must be 2 to 10, not " + std::to_string(num_states));
}

// A result that names its trace and result files but holds no fit yet.
FitResult unfitted(const std::string& name, int num_states, const ResultFileNames& outputs) {
    FitResult result;
    result.file = name;
    result.num_states = num_states;
    result.path_file = outputs.path_file;
    result.dwell_file = outputs.dwell_file;
    result.report_file = outputs.report_file;
    return result;
}

// Wraps powell behind the Minimiser signature so that the fitting code can run with any other
// minimiser. The fitted vector, iteration count and minimum come back through the reference
// parameters; a NumericalError is caught by fit_points_with.
internal::Minimiser powell_minimiser() {
    return [](minimise::RealVector& p, minimise::RealMatrix& xi, int& iter, double& fret,
              const minimise::Objective& objective) {
        minimise::powell(p, xi, kFitTolerance, iter, fret, objective, minimise::kAnalysisConstants);
    };
}

std::ostream* objective_stream(const FitSettings& settings) {
    return settings.objective_stream != nullptr ? settings.objective_stream : &std::cout;
}

// States are counted from 0 in the code and from 1 in messages: the pairs (0,1) and (2,0) give
// "1->2, 3->1".
std::string floored_pairs(const std::vector<std::pair<int, int>>& pairs) {
    std::string text;
    for (const auto& [from, to] : pairs)
        text += (text.empty() ? "" : ", ") + std::to_string(from + 1) + "->" + std::to_string(to + 1);
    return text;
}

// What a fitted trace's user should hear about a Baum-Welch fit: floors that bind and an
// iteration limit reached. The files are written as usual.
void note_baum_welch(const BaumWelchFit& fit, const BaumWelchOptions& options, FitResult& result) {
    const std::string& file = result.file;
    // A stream rather than std::to_string for the floors and levels: to_string prints six fixed
    // decimals, so a floor of 1e-7 would read 0.000000. str("") empties the stream before each
    // message.
    std::ostringstream text;
    if (fit.status == BaumWelchStatus::IterationLimit)
        result.messages.push_back(file + ": Baum-Welch stopped after " + std::to_string(fit.iterations) +
                                  " iterations with the log-likelihood still rising; the files hold the last model");
    // These indices are ranks, already renumbered by ascending level in baum_welch, so they index
    // fit.means directly and match the states in the files.
    for (int state : fit.states_without_frames) {
        text.str("");
        text << file << ": Baum-Welch: state " << state + 1 << " took no points; its level "
             << fit.means[std::size_t(state)] << " was carried over from the start, not fitted";
        result.messages.push_back(text.str());
    }
    if (fit.sigma_at_floor) {
        text.str("");
        text << file << ": Baum-Welch: the width was held at its floor " << options.min_sigma
             << " (the points hardly spread around their levels)";
        result.messages.push_back(text.str());
    }
    if (!fit.transitions_at_floor.empty()) {
        text.str("");
        text << file << ": Baum-Welch: transition probabilities held at their floor " << options.min_transition
             << " per point (too few or no such transitions): " << floored_pairs(fit.transitions_at_floor);
        result.messages.push_back(text.str());
    }
}

// Fits the model of p by expectation-maximisation from p's starting point, leaves the fitted
// model in p (layout of model.h) and its best path in ctx.state_path, and sets fret to minus the
// maximum log-likelihood. Returns false, with the result's status and message set, when nothing
// can be written.
bool fit_by_baum_welch(FitContext& ctx, const FitSettings& settings, minimise::RealVector& p, int& iterations,
                       double& fret, FitResult& result) {
    const int N = ctx.num_states;
    std::vector<double> ratio(ctx.trace.size());
    std::vector<unsigned char> unobserved;
    for (std::size_t t = 0; t < ratio.size(); ++t) ratio[t] = ctx.trace[t].ratio;
    // The marks stay empty when nothing is unobserved, which baum_welch takes as every frame seen.
    // Otherwise it demands exactly one mark per frame and throws on any other length.
    if (unobserved_points(ctx.trace) > 0)
        for (const TracePoint& point : ctx.trace) unobserved.push_back(point.unobserved ? 1 : 0);
    BaumWelchOptions options;
    options.keep_history = settings.trace_objective;
    // The first N entries of p are the starting means and p[N] is the starting width. The
    // transitions in p are not passed on; each off-diagonal one starts at kStartTransition.
    const BaumWelchFit fit = baum_welch(ratio, std::span<const double>(p.data(), std::size_t(N)), p[N],
                                        kStartTransition, options, unobserved);
    // One likelihood evaluation precedes the first iteration and each iteration adds one, so 12
    // iterations make 13 evaluations.
    result.evaluations = fit.iterations + 1;
    if (settings.trace_objective) {
        std::ostream& out = *objective_stream(settings);
        // The values are log-likelihoods, which rise towards the maximum, while fret below holds
        // the negated final value.
        for (double value : fit.history) {
            // %g gives at most 13 characters for a double, as in -1.23457e-308, so with the
            // newline the text fits and length stays below the buffer size.
            char line[32];
            const int length = std::snprintf(line, sizeof line, "%g\n", value);
            out.write(line, length);
        }
    }
    if (fit.status == BaumWelchStatus::NoLikelihood) {
        result.status = FitStatus::NotConverged;
        result.messages.push_back(result.file +
                                  ": fit did not converge: the starting model gives some point no probability "
                                  "(the starting means may be far from every point); no files written");
        return false;
    }
    // The fit comes back sorted by level, so p receives ascending means and transitions that
    // belong to those ranks. The diagonal is not stored in p; it is what the rest of a row leaves.
    for (int k = 0; k < N; ++k) p[k] = fit.means[std::size_t(k)];
    p[N] = fit.sigma;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            if (i != j) p[transition_index(N, i, j)] = fit.transitions[std::size_t(i * N + j)];
    // Baum-Welch sums over all paths and produces none itself. This one evaluation finds the best
    // path of the fitted model and leaves it in ctx.state_path, which the files and path values
    // need; a penalty value means there is no such path.
    if (fit_objective(ctx, p) >= kNegativeTransitionPenalty) {
        result.status = FitStatus::NotConverged;
        result.messages.push_back(result.file +
                                  ": the Baum-Welch model gives no state path a finite probability "
                                  "(some point lies too far from every level); no files written");
        return false;
    }
    iterations = fit.iterations;
    // This is the likelihood summed over all state paths, not the score of the best path just
    // computed, so the maximum in the report means something different from that of the
    // Traditional fit.
    fret = -fit.log_likelihood;
    note_baum_welch(fit, options, result);
    return true;
}

}  // namespace

int unobserved_points(const std::vector<TracePoint>& points) {
    return static_cast<int>(std::count_if(points.begin(), points.end(), [](const TracePoint& p) { return p.unobserved; }));
}

const char* method_name(FitMethod method) {
    switch (method) {
        case FitMethod::Traditional: return "Traditional";
        case FitMethod::BaumWelch: return "Baum-Welch";
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers can warn
    // when a new method has no case.
    return "unknown";
}

const char* status_name(FitStatus status) {
    switch (status) {
        case FitStatus::Fitted: return "fitted";
        case FitStatus::EmptyTrace: return "empty trace";
        case FitStatus::NotConverged: return "not converged";
        case FitStatus::WriteFailed: return "write failed";
    }
    return "unknown";
}

// The Viterbi fit keeps its historical limit; Baum-Welch works on traces of any length.
static std::size_t point_limit(FitMethod method) {
    return method == FitMethod::BaumWelch ? std::numeric_limits<std::size_t>::max()
                                          : static_cast<std::size_t>(kMaxTracePoints);
}

FitResult analyze_trace(const std::string& file, const FitSettings& settings, TraceView* view) {
    return internal::analyze_trace_with(file, settings, view, powell_minimiser());
}

// Takes the points by value so that a caller can move a long trace in. Empty names in outputs skip
// the corresponding files.
FitResult analyze_trace(const std::string& name, std::vector<TracePoint> points, bool truncated,
                        const ResultFileNames& outputs, const FitSettings& settings, TraceView* view) {
    return internal::fit_points_with(name, std::move(points), truncated, outputs, settings, view, powell_minimiser());
}

FitResult internal::analyze_trace_with(const std::string& file, const FitSettings& settings, TraceView* view,
                                       const Minimiser& minimiser) {
    // Checked before the file is touched, so a bad count throws without any reading.
    check_states(settings.num_states);
    const auto start = std::chrono::steady_clock::now();
    std::vector<TracePoint> points;
    const TraceReadResult read = read_trace(file, points, point_limit(settings.method));
    if (!read.opened || !read.fault.empty() || read.num_points == 0) {
        FitResult result = unfitted(file, settings.num_states, output_names(file));
        // The first reason that applies is reported: a file that did not open also has no points,
        // and a fault leaves none either, so the empty case must come last.
        const std::string why = !read.opened         ? "cannot open: " + read.open_error
                                : !read.fault.empty() ? read.fault
                                                      : std::string("no trace points (the file is empty)");
        result.messages.push_back(file + ": " + why + "; nothing fitted, no files written");
        result.seconds = seconds_since(start);
        return result;
    }
    // The points are already cut to the limit here, so their number can no longer show that more
    // existed; read.truncated carries that fact along.
    FitResult result = fit_points_with(file, std::move(points), read.truncated, output_names(file), settings, view,
                                       minimiser);
    // Replaces the time set by fit_points_with, which leaves out the reading of the file.
    result.seconds = seconds_since(start);
    return result;
}

FitResult internal::fit_points_with(const std::string& name, std::vector<TracePoint> points, bool truncated,
                                    const ResultFileNames& outputs, const FitSettings& settings, TraceView* view,
                                    const Minimiser& minimiser) {
    check_states(settings.num_states);
    const int N = settings.num_states;
    const auto start = std::chrono::steady_clock::now();
    const std::string& file = name;
    const ResultFileNames& names = outputs;

    FitResult result = unfitted(name, N, outputs);
    // Matters for points handed over in memory, since read_trace applies the same limit itself.
    // With the Traditional method 60000 points are cut to the first 49999.
    if (points.size() > point_limit(settings.method)) {
        points.resize(point_limit(settings.method));
        truncated = true;
    }
    result.num_points = static_cast<int>(points.size());
    result.truncated = truncated;
    if (truncated) {
        result.messages.push_back(file + ": holds more than " + std::to_string(kMaxTracePoints) +
                                  " points; only the first " + std::to_string(kMaxTracePoints) +
                                  " were fitted, the rest was ignored");
    }
    if (points.empty()) {
        result.messages.push_back(file + ": no trace points; nothing fitted, no files written");
        result.seconds = seconds_since(start);
        return result;
    }
    // Fewer frames than states leave states without a frame: the fit would still give N means and
    // rates, none of them from the data. Frames of blinks show no level.
    const int blinks = unobserved_points(points);
    // Cannot wrap below zero, because the blinks are counted among these same points. For example,
    // 10 points with 8 in blinks leave 2 seen, too few for a 3-state fit.
    const std::size_t seen = points.size() - static_cast<std::size_t>(blinks);
    if (seen < static_cast<std::size_t>(N)) {
        result.messages.push_back(file + ": " + std::to_string(seen) + (seen == 1 ? " frame" : " frames") +
                                  (blinks > 0 ? " outside blinks" : "") + ", fewer than the " + std::to_string(N) +
                                  " states to fit; nothing fitted, no files written");
        result.seconds = seconds_since(start);
        return result;
    }

    FitContext ctx;
    ctx.num_states = N;
    // The points now belong to ctx; the moved-from vector must not be read again below.
    ctx.trace = std::move(points);
    ctx.prepare();
    // A null pointer asks for the default starting means instead of the user's guesses.
    minimise::RealVector p = starting_point(N, settings.use_guesses ? settings.fret_guesses.data() : nullptr);
    int iter = 0;
    double fret = 0.0;
    result.method = settings.method;
    if (settings.method == FitMethod::BaumWelch) {
        if (!fit_by_baum_welch(ctx, settings, p, iter, fret, result)) {
            result.seconds = seconds_since(start);
            return result;
        }
    } else {
        if (settings.trace_objective) ctx.objective_trace = objective_stream(settings);
        minimise::RealMatrix xi = initial_directions(N);
        // Captures ctx by reference: each evaluation overwrites ctx.state_path and adds to
        // ctx.evaluations, so the context must outlive the minimiser call and its path belongs to
        // the vector evaluated last.
        const minimise::Objective objective = [&ctx](const minimise::RealVector& v) { return fit_objective(ctx, v); };
        try {
            minimiser(p, xi, iter, fret, objective);
            // The minimiser's last evaluation is a trial point, not necessarily the returned one:
            // evaluate the returned vector so that state_path and every file describe the fitted model.
            fret = fit_objective(ctx, p);
        } catch (const minimise::NumericalError& error) {
            // Only numerical failures become a result; any other exception passes through to the
            // caller. The evaluations made so far are still reported.
            result.status = FitStatus::NotConverged;
            result.messages.push_back(file + ": fit did not converge: " + error.what() + "; no files written");
            result.evaluations = ctx.evaluations;
            result.seconds = seconds_since(start);
            return result;
        }
        result.evaluations = ctx.evaluations;
    }
    // Stored before the penalty check, so a fit rejected there still shows its iterations,
    // objective value and parameter vector.
    result.iterations = iter;
    result.fret = fret;
    result.fitted.assign(p.data(), p.data() + p.size());
    if (fret >= kNegativeTransitionPenalty) {
        // Only penalty values reach this size: a real path scores above -745 per point.
        result.status = FitStatus::NotConverged;
        result.messages.push_back(file + ": fit did not converge: no model with a finite path probability was found "
                                         "(the starting means may be far from every point); no files written");
        result.seconds = seconds_since(start);
        return result;
    }

    result.frets.resize(static_cast<std::size_t>(N));
    // The minimiser may leave the means in any order, while state_path holds ranks. Means of 0.7
    // and 0.3 in p give frets 0.3 and 0.7, and state 0 of the path then stands for 0.3. Indexing p
    // directly with a path state would pick the wrong level.
    sort_ascending(p.data(), result.frets.data(), N);
    result.ratio.resize(ctx.trace.size());
    result.path_values.resize(ctx.trace.size());
    result.times.resize(ctx.trace.size());
    for (std::size_t t = 0; t < ctx.trace.size(); ++t) {
        result.ratio[t] = ctx.trace[t].ratio;
        result.times[t] = ctx.trace[t].time;
        result.path_values[t] = result.frets[static_cast<std::size_t>(ctx.state_path[t])];
    }
    // Copied, not moved, because the writers below still read ctx.state_path.
    result.state_path = ctx.state_path;
    // Must precede the writes: a failed one downgrades the status to WriteFailed, and setting
    // Fitted afterwards would hide it.
    result.status = FitStatus::Fitted;

    // Path, dwell, report: each written whole or not at all; a failure does not stop the others.
    // A caller that keeps the result in memory names no files.
    const auto write = [&result](const std::string& path, const std::function<void(std::ostream&)>& writer) {
        if (path.empty()) return;
        std::string error;
        if (!minimise::write_file_atomically(path, writer, error)) {
            result.status = FitStatus::WriteFailed;
            result.messages.push_back(result.file + ": " + error);
        }
    };
    write(names.path_file, [&](std::ostream& out) { write_path_file(out, ctx.trace, ctx.state_path, result.frets); });
    write(names.dwell_file, [&](std::ostream& out) { write_dwell_file(out, ctx.state_path, result.frets); });
    write(names.report_file, [&](std::ostream& out) {
        // fret is minimised, so its negation is the maximum the report shows. p[N] is the fitted
        // width, while signal_sigma measures the spread of the observed points around the path;
        // the report carries both.
        write_report_file(out, N, -fret, result.frets, p[N], signal_sigma(ctx.trace, ctx.state_path, result.frets),
                          transition_stats(ctx.state_path, result.frets, p));
    });
    // Comes after the writes and also runs when one of them failed, as the model is still valid. A
    // null view means no drawing.
    if (view != nullptr) replay_on(*view, result);
    result.seconds = seconds_since(start);
    return result;
}

// Draws from the result alone, without the fit's context, so a kept result can be shown again
// later. A result without a model leaves the view untouched, so an earlier plot stays.
void replay_on(TraceView& view, const FitResult& result) {
    if (!has_model(result)) return;
    view.plot_trace(result.ratio);
    // The x axis counts points, from 0 to num_points, not the times of the trace.
    view.set_x_range(0.0, static_cast<double>(result.num_points));
    view.autoscale_y();
    view.plot_path(result.path_values);
    view.show_max_probability(result.max_probability());
}

}  // namespace engine
