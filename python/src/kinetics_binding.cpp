// sorvan._core.kinetics: the run of `sorvan kinetics` (cli/kinetics_command.cpp) from Python: the
// same checks, the same preparation, the same fit and the same reports, with numbers and text
// handed back instead of printed, and failures raised instead of an exit status.
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>

#include "arrays.h"
#include "bindings.h"
#include "curation/trace_selection.h"
#include "interruptible.h"
#include "kinetics/analysis.h"
#include "kinetics/report.h"
#include "prepare/model_choice.h"
#include "prepare/prepared_traces.h"
#include "prepare/run_folder.h"
#include "prepare/selection_output.h"
#include "trace_input.h"

namespace py = pybind11;

namespace sorvan_python {
namespace {

const std::string kProgram = std::string("sorvan ") + SORVAN_VERSION;

// A fitted run: the analysis and what its reports and figures need.
struct KineticsRun {
    // Holds the origin as well, which is filled in before the fit and has to survive it.
    kinetics::Analysis analysis;
    std::vector<kinetics::Trace> traces;  // every trace read, for the figures of frames and traces
    prepare::Prepared prepared;           // its rows, selected traces and the decisions' words
    std::string select;                   // as given ("" for the default)
    std::vector<std::string> notes, warnings;

    // One line, or two when the caller passed the text of its call. save_run puts them into the
    // selection file's output.
    std::vector<std::string> origin_lines() const {
        std::vector<std::string> lines = {"Written " + analysis.origin.started + " by " + kProgram};
        if (!analysis.origin.command_line.empty()) lines.push_back("command: " + analysis.origin.command_line);
        return lines;
    }
};

// Sets the Python error first, because error_already_set picks up the pending one when it is
// constructed. Needs the GIL, so the callers leave their released blocks before calling it.
[[noreturn]] void raise_os_error(const std::string& message) {
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

// An unknown name is an error and never falls back to auto.
kinetics::IntervalChoice interval_choice(const std::string& name) {
    if (name == "auto") return kinetics::IntervalChoice::Auto;
    if (name == "bootstrap") return kinetics::IntervalChoice::Bootstrap;
    if (name == "sandwich") return kinetics::IntervalChoice::Sandwich;
    throw py::value_error("--intervals: \"" + name + "\" is not one of auto, sandwich, bootstrap");
}

// Goes from cheap to costly: options, selection table, reading, preparation, fit. Each stage
// raises on failure, so a KineticsRun reaches Python only when the fit has succeeded. A dt of 0
// means none was given; NaN is refused, since it differs from 0 but is not greater than 0.
std::unique_ptr<KineticsRun> run_kinetics(const py::list& traces, double dt, bool force_dt, int states,
                                          int max_states, int levels, const std::string& level_of,
                                          const std::string& forbid, const std::string& select,
                                          const std::string& emission, const std::string& intervals, int bootstrap,
                                          int jobs, std::uint64_t seed, bool blur, bool molecule_offsets,
                                          const std::string& layout, const py::object& time, const py::dict& columns,
                                          const std::string& call, const py::object& progress) {
    // The command's checks, in its order and words, before a trace is read.
    if (dt != 0.0 && (!(dt > 0.0) || !std::isfinite(dt)))
        throw py::value_error("--dt must be a positive number of seconds (the frame time)");
    // Forcing a frame time makes sense only with one to force, and 0 means it was not given.
    if (force_dt && dt == 0.0) throw py::value_error("--force-dt needs --dt");
    if (bootstrap < 0 || bootstrap > 100000) throw py::value_error("--bootstrap must be 0 to 100000");
    if (emission != "auto" && emission != "counts" && emission != "gaussian")
        throw py::value_error("--emission: \"" + emission + "\" is not one of auto, counts, gaussian");
    if (jobs < 0) throw py::value_error("--jobs must be 1 or more (0: one per core)");
    kinetics::AnalysisOptions options;
    options.fit.blur = blur;
    options.fit.molecule_offsets = molecule_offsets;
    options.bootstrap = bootstrap;
    options.intervals = interval_choice(intervals);
    options.seed = seed;
    prepare::ModelChoices model;
    model.states = states;
    model.max_states = max_states;
    model.levels = levels;
    model.level_of = level_of;
    model.forbid = forbid;
    // choose_model both checks the choices and enters them into options; an empty string means no
    // problem.
    if (const std::string problem = prepare::choose_model(model, options); !problem.empty())
        throw py::value_error(problem);
    // hardware_concurrency may return 0 when the number of cores is unknown, so at least one job
    // is used.
    options.jobs = jobs > 0 ? jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The empty string, "none" and "curate" are keywords; any other text is the path of a table.
    const bool from_table = !select.empty() && select != "none" && select != "curate";
    // Read here just to report a bad table before the traces are loaded. The content is dropped,
    // and prepare_traces gets the same path through choices.select.
    if (from_table) {
        const curation::SelectionRead table = curation::read_selection(select);
        if (!table.ok()) throw py::value_error("--select: " + table.error);
    }

    // On the heap from the start, so the references to origin, prepared and analysis taken below
    // stay valid when the pointer is returned.
    auto run = std::make_unique<KineticsRun>();
    run->select = select;
    kinetics::RunOrigin& origin = run->analysis.origin;
    origin.started = prepare::local_time_now();
    origin.command_line = call;
    trace_io::ReadOptions read = read_options(layout, time, columns, dt);
    bool from_files = false;
    // Fills origin.files as it goes. It reads Python objects, so it runs with the GIL, unlike the
    // preparation and the fit.
    prepare::TraceLoad load = load_traces(traces, read, from_files, origin.files);
    run->warnings = load.warnings;
    // Files that failed may leave nothing behind; stopping here keeps an empty batch from the
    // preparation and the fit.
    if (load.traces.empty()) throw py::value_error("no trace could be read; nothing fitted");

    prepare::Choices choices;
    choices.dt = dt;
    choices.force_dt = force_dt;
    choices.emission = emission;
    choices.select = select;
    prepare::Prepared& prepared = run->prepared;
    {
        // Preparation works on C++ data alone, so other Python threads can run. It is not under
        // run_interruptible: Ctrl-C is noticed when the fit starts to be polled.
        py::gil_scoped_release release;
        prepared = prepare::prepare_traces(load, choices, read);
    }
    run->notes = prepared.notes;
    run->warnings.insert(run->warnings.end(), prepared.warnings.begin(), prepared.warnings.end());
    // Both kinds of failure become a ValueError. The hints are appended to the message with "; ",
    // since there is no terminal output to carry them.
    if (!prepared.usage_error.empty()) throw py::value_error(prepared.usage_error);
    if (!prepared.failure.empty()) {
        std::string message = prepared.failure;
        for (const std::string& hint : prepared.failure_hints) message += "; " + hint;
        throw py::value_error(message);
    }
    // Carries what the preparation settled into the options, so it has to follow the failure
    // checks and come before analyse.
    prepared.apply_to(options);

    kinetics::Analysis& analysis = run->analysis;
    std::string failed;
    run_interruptible(
        [&](const std::atomic<bool>& cancel, ProgressSlot& slot) {
            kinetics::AnalysisHooks hooks;
            hooks.cancel = &cancel;
            // The hook writes to the slot and never calls Python, because the fit's threads do not
            // hold the GIL; the calling thread passes the report on.
            hooks.progress = [&slot](const std::string& stage, int done, int total) { slot.report(stage, done, total); };
            try {
                // analyse returns a whole new Analysis, and assigning it would overwrite the
                // origin recorded above, so the origin is set aside and put back.
                kinetics::RunOrigin kept = std::move(analysis.origin);
                analysis = kinetics::analyse(prepared.selected, options, hooks);
                analysis.origin = std::move(kept);
            } catch (const std::invalid_argument&) {
                // Passed on unchanged, since pybind11 turns invalid_argument into ValueError; the
                // general handler below would make it a RuntimeError.
                throw;
            } catch (const kinetics::Cancelled&) {
                // Follows from the cancel flag, which is set only when the calling thread already
                // has an exception to raise. That one reaches Python, and this one is dropped
                // after the join.
                throw;
            } catch (const std::exception& e) {
                // Any other failure gets the prefix and arrives in Python as RuntimeError.
                throw std::runtime_error(std::string("the fit failed: ") + e.what());
            }
        },
        progress);
    // Traces not kept join those the fit skipped, in input order, as the command reports them.
    analysis.skipped = prepare::left_out(prepared.rows, analysis.skipped);
    // Summarises all rows, kept or not, so the traces left out are counted too.
    analysis.selection = curation::summarise_selection(prepared.rows, prepared.method);
    // The last use of load: the traces move into the run, which needs them for the figures later.
    run->traces = std::move(load.traces);
    return run;
}

// The order matters: take the folder, move earlier results aside, then write the reports and the
// selection. Moving first keeps the new files from replacing old ones, and the handle lives to the
// end of the function, so the folder stays locked through all of it. Any failure is raised as
// OSError and leaves what was already written.
py::dict save_run(KineticsRun& run, const std::string& folder_name) {
    std::string error;
    const std::unique_ptr<prepare::RunFolder> folder = prepare::RunFolder::open(folder_name, "sorvan.kinetics (Python)", error);
    if (!folder) raise_os_error(error);
    py::list kept;
    // Gives pairs of the old name and the name the file now has, which go back to the caller as
    // "kept".
    for (const auto& [name, renamed] : folder->keep_earlier(kinetics::report_file_names(), error))
        kept.append(py::make_tuple(name, renamed));
    if (!error.empty()) raise_os_error(error);
    // Holds pointers into the run, not copies, so it must not outlive it.
    const kinetics::ReportTraces shown{&run.traces, &run.prepared.rows};
    bool written = false;
    {
        // Writing the reports needs no Python object. The error is raised after this block, when
        // the GIL is held again.
        py::gil_scoped_release release;
        written = kinetics::write_reports(run.analysis, folder->path().string(), kProgram, error, shown);
    }
    if (!written) raise_os_error(error);
    const prepare::SelectionWritten selection =
        prepare::write_used_selection(*folder, run.prepared, run.origin_lines(), run.select);
    if (!selection.error.empty()) raise_os_error(selection.error);
    py::dict out;
    py::list files;
    // The paths are built from the same list of names that was used to move earlier files aside;
    // the selection file is added apart, as its name is known only once it is written.
    for (const std::string& name : kinetics::report_file_names()) files.append((folder->path() / name).string());
    files.append((folder->path() / selection.file).string());
    out["files"] = files;
    out["kept"] = kept;
    out["selection_note"] = selection.note;
    return out;
}

py::list selected_traces(const KineticsRun& run) {
    py::list out;
    for (const kinetics::Trace& t : run.prepared.selected) {
        // to_numpy takes over the vector it is given, so the run's values are copied first.
        // Handing over the original would empty it for the next call and for save.
        std::vector<double> fret = t.fret;
        std::vector<int> unobserved(t.unobserved.begin(), t.unobserved.end());
        out.append(py::make_tuple(t.id, to_numpy(std::move(fret)), to_numpy(std::move(unobserved))));
    }
    return out;
}

// Draws the figures anew on every call; nothing is cached in the run.
py::list figure_files(const KineticsRun& run) {
    std::vector<kinetics::FigureFiles> figures;
    {
        py::gil_scoped_release release;
        figures = kinetics::figures(run.analysis, kinetics::ReportTraces{&run.traces, &run.prepared.rows});
    }
    py::list out;
    // The PNG is binary and must go out as bytes: a plain std::string would be decoded as UTF-8,
    // which suits the SVG text but fails on image data.
    for (const kinetics::FigureFiles& f : figures)
        out.append(py::make_tuple(f.name, py::bytes(f.png), f.svg, f.notes));
    return out;
}

}  // namespace

void bind_kinetics(py::module_& m) {
    // No constructor is bound, so Python gets a KineticsRun only from kinetics(), and then owns it
    // through the returned unique_ptr.
    py::class_<KineticsRun>(m, "KineticsRun", "A fitted kinetic model of a batch of traces and its reports.")
        .def("json", [](const KineticsRun& r) { return kinetics::json_report(r.analysis, kProgram); },
             "kinetics.json of the run, as text.")
        .def("text", [](const KineticsRun& r) { return kinetics::text_report(r.analysis, kProgram); },
             "kinetics.txt of the run, as text.")
        .def("rate_table", [](const KineticsRun& r) { return kinetics::rate_table(r.analysis); },
             "The rate table the command prints.")
        .def("save", &save_run, py::arg("folder"),
             "Writes the command's files into folder (made when missing, locked while writing, earlier results "
             "kept under their time). Raises OSError when it cannot.")
        .def_property_readonly("rate_matrix", [](const KineticsRun& r) { return to_numpy(r.analysis.fit.model.rates); },
                               "The fitted rate matrix K in s^-1 (rows sum to 0).")
        .def_property_readonly("levels",
                               [](const KineticsRun& r) {
                                   // A copy, because the array takes over its vector and the
                                   // property may be read again.
                                   std::vector<double> levels = r.analysis.fit.model.levels;
                                   return to_numpy(std::move(levels));
                               },
                               "The FRET level (or efficiency, for photon counts) of each state.")
        .def_property_readonly("notes", [](const KineticsRun& r) { return r.notes; },
                               "Decisions made for the user on the way.")
        .def_property_readonly("warnings", [](const KineticsRun& r) { return r.warnings; },
                               "Assumptions to check and files read in part.")
        .def_property_readonly("dt", [](const KineticsRun& r) { return r.analysis.options.fit.dt; },
                               "The frame time of the fit, s.")
        .def_property_readonly("trace_ids", [](const KineticsRun& r) { return r.analysis.trace_ids; },
                               "The traces fitted, in order.")
        .def_property_readonly("paths",
                               [](const KineticsRun& r) {
                                   py::list out;
                                   for (const std::vector<int>& p : r.analysis.paths) {
                                       // Each path is copied for the same reason; every array then
                                       // has its own memory and stays valid after the run is gone.
                                       std::vector<int> copy = p;
                                       out.append(to_numpy(std::move(copy)));
                                   }
                                   return out;
                               },
                               "The most likely path of each trace fitted: the state at every frame boundary.")
        .def_property_readonly("level_dwells",
                               [](const KineticsRun& r) {
                                   py::list out;
                                   for (const kinetics::LevelDwells& l : r.analysis.level_dwells) {
                                       // Copied too, so that editing the array in Python does not
                                       // alter the dwells the reports use.
                                       std::vector<double> dwells = l.dwells;
                                       out.append(py::make_tuple(l.level, l.states, to_numpy(std::move(dwells))));
                                   }
                                   return out;
                               },
                               "Per level: (level, states, dwells in s along the most likely paths).")
        .def("selected_traces", &selected_traces,
             "The traces fitted, as (id, fret, unobserved) with the frames used.")
        .def("figure_files", &figure_files, "The command's figures as (name, PNG bytes, SVG text, notes).");

    // Argument names are matched to run_kinetics by position, so the two lists must be changed
    // together: a swap of two arguments of the same type, such as states and max_states, would
    // compile. None has a default, so the Python caller passes all of them.
    m.def("kinetics", &run_kinetics, py::arg("traces"), py::arg("dt"), py::arg("force_dt"), py::arg("states"),
          py::arg("max_states"), py::arg("levels"), py::arg("level_of"), py::arg("forbid"), py::arg("select"),
          py::arg("emission"), py::arg("intervals"), py::arg("bootstrap"), py::arg("jobs"), py::arg("seed"),
          py::arg("blur"), py::arg("molecule_offsets"), py::arg("layout"), py::arg("time"), py::arg("columns"),
          py::arg("call"), py::arg("progress"),
          "Fits one kinetic model to all traces at once, as `sorvan kinetics` does. Use sorvan.kinetics.");
}

}  // namespace sorvan_python
