// sorvan._core.fit: the classic per-trace fit of `sorvan fit` (engine::analyze_trace), kept in
// memory: the idealised path, the dwells and the values of the report file.
#include <pybind11/stl.h>

#include <algorithm>

#include "arrays.h"
#include "bindings.h"
#include "engine/fit_driver.h"
#include "engine/model.h"
#include "engine/result_files.h"
#include "interruptible.h"
#include "trace_input.h"
#include "trace_io/fit_input.h"

namespace py = pybind11;

namespace sorvan_python {
namespace {

// The one trace to fit: the only trace of a file, or the arrays of one trace.
trace_io::Trace one_trace(const py::object& source, const trace_io::ReadOptions& read) {
    // Anything with __fspath__, such as a pathlib.Path, counts as a file name; every other object
    // is taken as the arrays of one trace.
    if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
        const std::string path = py::str(py::module_::import("os").attr("fspath")(source));
        trace_io::TraceFile file;
        {
            // path is already a C++ string and the reader works on C++ data, so other Python
            // threads can run during the file access.
            py::gil_scoped_release release;
            file = trace_io::read_trace_file(path, read);
        }
        if (!file.ok()) {
            // The single error is wrapped as a load with one failed file, so that it is raised by
            // the function that also serves batches.
            prepare::TraceLoad failed;
            failed.errors.push_back(file.error);
            failed.failed_files.push_back(path);
            raise_read_errors(failed);
        }
        // A file with no trace is refused here as well as one with several, which makes front()
        // below valid.
        if (file.traces.size() != 1)
            throw py::value_error(path + " holds " + std::to_string(file.traces.size()) +
                                  " traces: read them with sorvan.read_traces and fit each");
        return std::move(file.traces.front());
    }
    // load_traces takes a list, so the one trace is wrapped in a list of length one and read back
    // from the front of each result.
    py::list one;
    one.append(source);
    bool from_files = false;
    std::vector<std::string> files;
    prepare::TraceLoad load = load_traces(one, read, from_files, files);
    // A load keeps its traces, intensities and frame times in parallel lists; entry 0 of each is
    // joined into the single record that fit_points takes. Without donor values the trace is
    // marked as FRET only.
    trace_io::Trace t;
    t.id = load.traces.front().id;
    t.fret = std::move(load.traces.front().fret);
    t.donor = std::move(load.intensities.front().donor);
    t.acceptor = std::move(load.intensities.front().acceptor);
    t.fret_only = t.donor.empty();
    const double dt = load.frame_times.front().dt;
    // The times are made up from the frame number: with dt 0.1 they run 0, 0.1, 0.2, and with no
    // known frame time they are the frame numbers 0, 1, 2.
    for (std::size_t f = 0; f < t.fret.size(); ++f) t.time.push_back(dt > 0.0 ? static_cast<double>(f) * dt : f);
    return t;
}

// points must be the ones the fit used, since they are set against its state path. The result is
// taken apart on the way: the three vectors handed to numpy at the end are moved out, so whatever
// reads state_path has to come before that.
py::dict result_dict(engine::FitResult&& r, const std::vector<engine::TracePoint>& points) {
    const int n = r.num_states;
    // The fitted values again as the vector type that transition_stats takes. The width sits at
    // index n, and transition_index finds the probability of going from i to j.
    minimise::RealVector p(static_cast<int>(r.fitted.size()));
    std::copy(r.fitted.begin(), r.fitted.end(), p.data());
    py::dict d;
    d["name"] = r.file;
    d["states"] = n;
    d["method"] = engine::method_name(r.method);
    d["points"] = r.num_points;
    d["max_log_probability"] = r.max_probability();
    d["means"] = r.frets;
    d["width"] = r.fitted[n];
    // The full matrix per point: the diagonal is what its row leaves.
    py::array_t<double> transitions({n, n});
    auto matrix = transitions.mutable_unchecked<2>();
    for (int i = 0; i < n; ++i) {
        // Each off-diagonal value is stored and subtracted in one step. With three states and 0.1
        // and 0.05 for leaving, the diagonal gets 0.85. The array starts uninitialised, and the
        // two loops together write every cell.
        double stay = 1.0;
        for (int j = 0; j < n; ++j)
            if (i != j) stay -= (matrix(i, j) = p[engine::transition_index(n, i, j)]);
        matrix(i, i) = stay;
    }
    d["transition_probabilities"] = transitions;
    d["signal_sigma"] = engine::signal_sigma(points, r.state_path, r.frets);
    py::list stats;
    for (const engine::TransitionStat& s : engine::transition_stats(r.state_path, r.frets, p))
        stats.append(py::make_tuple(s.from_fret, s.to_fret, s.probability, s.dwell_fraction, s.transitions));
    d["report_rows"] = stats;
    py::list dwells;
    for (const engine::Dwell& w : engine::path_dwells(r.state_path, r.frets))
        dwells.append(py::make_tuple(w.from_fret, w.to_fret, w.points));
    d["dwells"] = dwells;
    d["iterations"] = r.iterations;
    d["evaluations"] = r.evaluations;
    d["messages"] = r.messages;
    d["fret"] = to_numpy(std::move(r.ratio));
    d["path_values"] = to_numpy(std::move(r.path_values));
    d["path"] = to_numpy(std::move(r.state_path));
    return d;
}

}  // namespace

void bind_fit(py::module_& m) {
    m.def(
        "fit",
        [](const py::object& trace, int states, const std::string& method, const py::object& guesses,
           const std::string& layout, const py::object& time, const py::dict& columns) {
            // The settings are checked before the trace is touched, so a wrong option fails
            // without reading a file. The messages use the command's option names.
            if (states < engine::kMinStates || states > engine::kMaxStates)
                throw py::value_error("--states must be " + std::to_string(engine::kMinStates) + " to " +
                                      std::to_string(engine::kMaxStates) + ", not " + std::to_string(states));
            engine::FitSettings settings;
            settings.num_states = states;
            if (method == "traditional") settings.method = engine::FitMethod::Traditional;
            else if (method == "baum-welch") settings.method = engine::FitMethod::BaumWelch;
            else throw py::value_error("--method: \"" + method + "\" is not one of traditional, baum-welch");
            if (!guesses.is_none()) {
                const std::vector<double> values = guesses.cast<std::vector<double>>();
                if (static_cast<int>(values.size()) != states)
                    throw py::value_error("--guesses has " + std::to_string(values.size()) +
                                          " values but --states is " + std::to_string(states));
                settings.use_guesses = true;
                // The count was compared with states above, and states with kMaxStates before
                // that, so the length of this copy is bounded.
                std::copy(values.begin(), values.end(), settings.fret_guesses.begin());
            }
            // Reading the trace may touch Python objects and stays on the calling thread; from the
            // points onwards the data is plain C++ and can go to the worker.
            const trace_io::Trace t = one_trace(trace, read_options(layout, time, columns, 0.0));
            const std::vector<engine::TracePoint> points = trace_io::fit_points(t);
            engine::FitResult result;
            run_interruptible(
                [&](const std::atomic<bool>&, ProgressSlot&) {
                    // The fit is not given the cancel flag, so Ctrl-C is raised only after
                    // analyze_trace has returned. There is no progress to hand on, hence None as
                    // the callback.
                    result = engine::analyze_trace(t.id, points, false, engine::ResultFileNames{}, settings);
                },
                py::none());
            if (!result.ok()) {
                // A failed fit becomes a ValueError with its messages joined by "; ", or with the
                // trace's id when it left none.
                std::string message;
                for (const std::string& line : result.messages) message += (message.empty() ? "" : "; ") + line;
                throw py::value_error(message.empty() ? t.id + ": could not be fitted" : message);
            }
            // The points the fit used (the traditional fit takes at most its limit of them).
            const std::vector<engine::TracePoint> used(points.begin(), points.begin() + result.num_points);
            // used is a copy made before the result is given away, as its length comes from
            // result.num_points.
            return result_dict(std::move(result), used);
        },
        py::arg("trace"), py::arg("states") = 2, py::arg("method") = "traditional", py::arg("guesses") = py::none(),
        py::arg("layout") = "auto", py::arg("time") = py::none(), py::arg("columns") = py::dict(),
        "The classic per-trace fit of `sorvan fit`, kept in memory.");
}

}  // namespace sorvan_python
