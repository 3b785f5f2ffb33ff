// sorvan._core.read_traces and the traces every other call takes.
#include <pybind11/stl.h>

#include <filesystem>
#include <fstream>

#include "arrays.h"
#include "bindings.h"
#include "prepare/array_load.h"
#include "trace_input.h"

namespace py = pybind11;

namespace sorvan_python {

// Carries traces in both directions between Python and the reader. One route reads files and
// returns a dict per trace; the other takes paths or such dicts and builds the load the analysis
// calls work on. Both share the translation of keywords into reader options and the choice of
// exception for a failed read. The dict keys written on the way out include those read on the way
// in, so a trace that was read can be passed back as it is. Files are read with the GIL released,
// and it must be held again before anything is raised or converted.
trace_io::ReadOptions read_options(const std::string& layout, const py::object& time, const py::dict& columns,
                                   double dt) {
    trace_io::ReadOptions read;
    const auto format = trace_io::parse_format(layout);
    if (!format) throw py::value_error("layout: \"" + layout + "\" is not one of " + trace_io::format_names());
    read.format = *format;
    // None leaves the time unit at the default of ReadOptions.
    if (!time.is_none()) {
        const std::string unit = py::str(time);
        const auto parsed = trace_io::parse_time_unit(unit);
        if (!parsed) throw py::value_error("time: \"" + unit + "\" is not one of s, ms, frame");
        read.time_unit = *parsed;
    }
    for (const auto& [key, value] : columns) {
        const std::string name = py::str(key);
        // Values go through str(), so a column may be given as a number as well as a name: 2
        // becomes "2".
        const std::string column = py::str(value);
        if (name == "time") read.time_col = column;
        else if (name == "donor") read.donor_col = column;
        else if (name == "acceptor") read.acceptor_col = column;
        else if (name == "fret") read.fret_col = column;
        else throw py::value_error("columns: \"" + name + "\" is not one of time, donor, acceptor, fret");
    }
    read.dt = dt;
    return read;
}

// Returns quietly when nothing failed. Otherwise the first error supplies the message and the
// first failed file the exception type, so errors and failed_files must be filled in the same
// order. Three errors give the first message plus "(and 2 more files could not be read)".
void raise_read_errors(const prepare::TraceLoad& load) {
    if (load.errors.empty()) return;
    std::string message = load.errors.front();
    if (load.errors.size() > 1)
        message += " (and " + std::to_string(load.errors.size() - 1) + " more files could not be read)";
    const std::string& file = load.failed_files.empty() ? std::string() : load.failed_files.front();
    std::error_code ec;
    // Opens the file again to learn which kind of failure it was. The regular-file test is needed
    // as well because on some platforms a directory opens as a stream without complaint.
    const bool readable = std::filesystem::is_regular_file(file, ec) && std::ifstream(file).good();
    if (!readable) {
        // FileNotFoundError is a subclass of OSError, so callers catching OSError get both.
        // error_already_set picks up the exception set here, which requires the GIL.
        PyErr_SetString(std::filesystem::exists(file, ec) ? PyExc_OSError : PyExc_FileNotFoundError, message.c_str());
        throw py::error_already_set();
    }
    // The file opens, so it was its content that the reader refused.
    throw py::value_error(message);
}

namespace {

// A missing key and a None value both give the fallback; a value of the wrong type still fails in
// the cast.
template <class T>
T item_or(const py::dict& d, const char* key, T fallback) {
    return d.contains(key) && !d[key].is_none() ? d[key].cast<T>() : fallback;
}

prepare::ArrayTrace array_trace(const py::handle& item, std::size_t index) {
    if (!py::isinstance<py::dict>(item))
        throw py::value_error("trace " + std::to_string(index + 1) +
                              ": give a file path, a trace of sorvan.read_traces or a dict of arrays");
    // reinterpret_borrow does not check the type, so the isinstance test above has to come first.
    const py::dict d = py::reinterpret_borrow<py::dict>(item);
    prepare::ArrayTrace t;
    t.id = item_or<std::string>(d, "name", "trace " + std::to_string(index + 1));
    t.file = item_or<std::string>(d, "file", "");
    // Uses t.id to label errors, as in "trace 1: donor", so the name must be set before the first
    // call. An absent channel becomes an empty vector.
    const auto values = [&](const char* key) {
        return d.contains(key) && !d[key].is_none() ? to_vector(py::object(d[key]), t.id + ": " + key) : std::vector<double>();
    };
    t.donor = values("donor");
    t.acceptor = values("acceptor");
    t.acceptor_direct = values("acceptor_direct");
    // FRET is taken only when neither channel has values; with counts present, a "fret" entry is
    // ignored.
    if (t.donor.empty() && t.acceptor.empty()) t.fret = values("fret");
    // 0.0 stands for an unknown frame time, the counterpart of the None that trace_dict writes
    // when dt is not positive.
    t.dt = item_or<double>(d, "dt", 0.0);
    t.dt_from_file = item_or<bool>(d, "dt_from_file", false);
    t.time_note = item_or<std::string>(d, "time_note", "");
    return t;
}

// Takes the trace by rvalue because its vectors are moved into the arrays; only the strings and
// plain values are still usable afterwards.
py::dict trace_dict(trace_io::Trace&& trace, const std::string& file, trace_io::Format format) {
    py::dict d;
    d["name"] = trace.id;
    d["file"] = file;
    d["layout"] = trace_io::format_name(format);
    d["donor"] = array_or_none(std::move(trace.donor));
    d["acceptor"] = array_or_none(std::move(trace.acceptor));
    d["acceptor_direct"] = array_or_none(std::move(trace.acceptor_direct));
    d["fret"] = to_numpy(std::move(trace.fret));
    d["time"] = array_or_none(std::move(trace.time));
    d["time_unit"] = trace_io::time_unit_name(trace.time_unit);
    d["dt"] = trace.dt > 0.0 ? py::object(py::float_(trace.dt)) : py::none();
    d["dt_from_file"] = trace.dt_from_time;
    d["time_note"] = trace.time_note;
    d["fret_only"] = trace.fret_only;
    return d;
}

}  // namespace

prepare::TraceLoad load_traces(const py::list& traces, const trace_io::ReadOptions& read, bool& from_files,
                               std::vector<std::string>& files) {
    if (traces.empty()) throw py::value_error("no traces given");
    // The first item decides for the whole list. A dict after a path is refused in the loop below,
    // and a path after a dict is refused by array_trace.
    from_files = py::isinstance<py::str>(traces[0]) || py::hasattr(traces[0], "__fspath__");
    if (from_files) {
        for (const py::handle& item : traces) {
            if (!py::isinstance<py::str>(item) && !py::hasattr(item, "__fspath__"))
                throw py::value_error("give every trace as a path, or every trace as arrays, not both");
            // os.fspath returns a str unchanged and asks a path object for its text, so both kinds
            // end up as strings in files.
            files.push_back(py::str(py::module_::import("os").attr("fspath")(item)));
        }
        prepare::TraceLoad load;
        {
            // Only C++ values are touched in this block. It closes before raise_read_errors, which
            // needs the GIL to set an exception.
            py::gil_scoped_release release;
            load = prepare::read_traces(files, read);
        }
        raise_read_errors(load);
        return load;
    }
    std::vector<prepare::ArrayTrace> arrays;
    // The index is passed along to name unnamed traces and to number errors from 1.
    for (std::size_t k = 0; k < traces.size(); ++k) arrays.push_back(array_trace(traces[k], k));
    std::string error;
    prepare::TraceLoad load = prepare::load_from_arrays(std::move(arrays), error);
    if (!error.empty()) throw py::value_error(error);
    return load;
}

void bind_traces(py::module_& m) {
    m.def(
        "read_traces",
        [](const std::vector<std::string>& paths, const std::string& layout, const py::object& time,
           const py::dict& columns, double dt) {
            const trace_io::ReadOptions read = read_options(layout, time, columns, dt);
            std::vector<trace_io::TraceFile> files(paths.size());
            {
                py::gil_scoped_release release;
                // A file that fails leaves its error in its own slot and the loop goes on, so the
                // count of failures is complete.
                for (std::size_t k = 0; k < paths.size(); ++k) files[k] = trace_io::read_trace_file(paths[k], read);
            }
            // Holds nothing but the failures, to reuse raise_read_errors. One bad file raises for
            // the whole call, and no partial list is returned.
            prepare::TraceLoad failures;
            for (const trace_io::TraceFile& f : files)
                if (!f.ok()) failures.errors.push_back(f.error), failures.failed_files.push_back(f.path);
            raise_read_errors(failures);
            py::list out;
            // Flattens in the order of the paths: files with 3 and 1 traces give a list of 4, each
            // dict naming its file.
            for (trace_io::TraceFile& f : files)
                for (trace_io::Trace& t : f.traces) out.append(trace_dict(std::move(t), f.path, f.format));
            return out;
        },
        py::arg("paths"), py::arg("layout") = "auto", py::arg("time") = py::none(), py::arg("columns") = py::dict(),
        py::arg("dt") = 0.0,
        "Every trace of every file, as dicts of numpy arrays and the reader's notes. Raises OSError for a "
        "file that cannot be opened, ValueError for one whose content the reader refuses.");
}

}  // namespace sorvan_python
