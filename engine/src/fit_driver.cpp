#include "engine/fit_driver.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "engine/atomic_file.h"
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

bool has_model(const FitResult& result) {
    return result.status == FitStatus::Fitted || result.status == FitStatus::WriteFailed;
}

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

internal::Minimiser powell_minimiser() {
    return [](minimise::RealVector& p, minimise::RealMatrix& xi, int& iter, double& fret,
              const minimise::Objective& objective) {
        minimise::powell(p, xi, kFitTolerance, iter, fret, objective, minimise::kAnalysisConstants);
    };
}

}  // namespace

const char* status_name(FitStatus status) {
    switch (status) {
        case FitStatus::Fitted: return "fitted";
        case FitStatus::EmptyTrace: return "empty trace";
        case FitStatus::NotConverged: return "not converged";
        case FitStatus::WriteFailed: return "write failed";
    }
    return "unknown";
}

FitResult analyze_trace(const std::string& file, const FitSettings& settings, TraceView* view) {
    return internal::analyze_trace_with(file, settings, view, powell_minimiser());
}

FitResult analyze_trace(const std::string& name, std::vector<TracePoint> points, bool truncated,
                        const ResultFileNames& outputs, const FitSettings& settings, TraceView* view) {
    return internal::fit_points_with(name, std::move(points), truncated, outputs, settings, view, powell_minimiser());
}

FitResult internal::analyze_trace_with(const std::string& file, const FitSettings& settings, TraceView* view,
                                       const Minimiser& minimiser) {
    check_states(settings.num_states);
    const auto start = std::chrono::steady_clock::now();
    std::vector<TracePoint> points;
    const TraceReadResult read = read_trace(file, points);
    if (!read.opened || read.num_points == 0) {
        FitResult result = unfitted(file, settings.num_states, output_names(file));
        result.messages.push_back(
            file + (!read.opened ? ": cannot open: " + read.open_error + "; nothing fitted, no files written"
                                 : std::string(": no trace points (the file is empty or does not begin with three "
                                               "numbers); nothing fitted, no files written")));
        result.seconds = seconds_since(start);
        return result;
    }
    FitResult result = fit_points_with(file, std::move(points), read.truncated, output_names(file), settings, view,
                                       minimiser);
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
    if (points.size() > static_cast<std::size_t>(kMaxTracePoints)) {
        points.resize(static_cast<std::size_t>(kMaxTracePoints));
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

    FitContext ctx;
    ctx.num_states = N;
    ctx.trace = std::move(points);
    ctx.prepare();
    if (settings.trace_objective)
        ctx.objective_trace = settings.objective_stream != nullptr ? settings.objective_stream : &std::cout;
    minimise::RealVector p = starting_point(N, settings.use_guesses ? settings.fret_guesses.data() : nullptr);
    minimise::RealMatrix xi = initial_directions(N);
    const minimise::Objective objective = [&ctx](const minimise::RealVector& v) { return fit_objective(ctx, v); };
    int iter = 0;
    double fret = 0.0;
    try {
        minimiser(p, xi, iter, fret, objective);
        // The minimiser's last evaluation is a trial point, not necessarily the returned one:
        // evaluate the returned vector so that state_path and every file describe the fitted model.
        fret = fit_objective(ctx, p);
    } catch (const minimise::NumericalError& error) {
        result.status = FitStatus::NotConverged;
        result.messages.push_back(file + ": fit did not converge: " + error.what() + "; no files written");
        result.evaluations = ctx.evaluations;
        result.seconds = seconds_since(start);
        return result;
    }
    result.evaluations = ctx.evaluations;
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
    sort_ascending(p.data(), result.frets.data(), N);
    result.ratio.resize(ctx.trace.size());
    result.path_values.resize(ctx.trace.size());
    result.times.resize(ctx.trace.size());
    for (std::size_t t = 0; t < ctx.trace.size(); ++t) {
        result.ratio[t] = ctx.trace[t].ratio;
        result.times[t] = ctx.trace[t].time;
        result.path_values[t] = result.frets[static_cast<std::size_t>(ctx.state_path[t])];
    }
    result.state_path = ctx.state_path;
    result.status = FitStatus::Fitted;

    // Path, dwell, report: each written whole or not at all; a failure does not stop the others.
    const auto write = [&result](const std::string& path, const std::function<void(std::ostream&)>& writer) {
        std::string error;
        if (!write_file_atomically(path, writer, error)) {
            result.status = FitStatus::WriteFailed;
            result.messages.push_back(result.file + ": " + error);
        }
    };
    write(names.path_file, [&](std::ostream& out) { write_path_file(out, ctx.trace, ctx.state_path, result.frets); });
    write(names.dwell_file, [&](std::ostream& out) { write_dwell_file(out, ctx.state_path, result.frets); });
    write(names.report_file, [&](std::ostream& out) {
        write_report_file(out, N, -fret, result.frets, p[N], signal_sigma(ctx.trace, ctx.state_path, result.frets),
                          transition_stats(ctx.state_path, result.frets, p));
    });
    if (view != nullptr) replay_on(*view, result);
    result.seconds = seconds_since(start);
    return result;
}

void replay_on(TraceView& view, const FitResult& result) {
    if (!has_model(result)) return;
    view.plot_trace(result.ratio);
    view.set_x_range(0.0, static_cast<double>(result.num_points));
    view.autoscale_y();
    view.plot_path(result.path_values);
    view.show_max_probability(result.max_probability());
}

}  // namespace engine
