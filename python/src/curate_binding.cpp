// sorvan._core.curate: the selection rows the command writes to selection.tsv, from the traces'
// intensities (prepare::curated_rows, the curation of `sorvan kinetics` and `sorvan select`).
#include <pybind11/stl.h>

#include <cmath>

#include "bindings.h"
#include "curation/selection_table.h"
#include "interruptible.h"
#include "prepare/selection_rows.h"
#include "trace_input.h"

namespace py = pybind11;

namespace sorvan_python {
namespace {

py::object optional_frame(const std::optional<int>& frame) { return frame ? py::object(py::int_(*frame)) : py::none(); }
// NaN and infinity both become None, so Python code tests for a missing measurement in one way.
py::object measured(double value) { return std::isfinite(value) ? py::object(py::float_(value)) : py::none(); }

// Builds Python objects, so it needs the GIL and runs after the curation thread has ended. A blink
// becomes a (first, last) tuple, and a bleach frame that was not found becomes None.
py::dict row_dict(const curation::SelectionRow& row) {
    py::dict d;
    d["id"] = row.id;
    d["kept"] = row.kept;
    d["reason"] = row.reason;
    d["first"] = row.first;
    d["last"] = row.last;
    d["acceptor_bleach"] = optional_frame(row.acceptor_bleach);
    d["donor_bleach"] = optional_frame(row.donor_bleach);
    py::list blinks;
    for (const curation::FrameSpan& s : row.blinks) blinks.append(py::make_tuple(s.first, s.last));
    d["blinks"] = blinks;
    d["signal_to_noise"] = measured(row.signal_to_noise);
    d["gamma"] = measured(row.gamma);
    d["note"] = row.note;
    return d;
}

}  // namespace

void bind_curate(py::module_& m) {
    m.def(
        "curate",
        [](const py::list& traces, const std::string& layout, const py::object& time, const py::dict& columns,
           const py::object& progress) {
            // load_traces fills these two, but curation has no use for them. It reads Python
            // objects and therefore runs here, with the GIL, before the work goes to its thread.
            bool from_files = false;
            std::vector<std::string> files;
            const prepare::TraceLoad load =
                load_traces(traces, read_options(layout, time, columns, 0.0), from_files, files);
            std::vector<curation::SelectionRow> rows;
            // The work uses neither the cancel flag nor the slot: the callback is never called,
            // and Ctrl-C is raised once curated_rows has returned. rows is safe to fill by
            // reference because run_interruptible joins the thread before it returns or throws.
            run_interruptible([&](const std::atomic<bool>&, ProgressSlot&) { rows = prepare::curated_rows(load); },
                              progress);
            py::list out;
            for (const curation::SelectionRow& row : rows) out.append(row_dict(row));
            // The dicts and the text come from the same rows, so the two agree in content and
            // order.
            return py::make_tuple(out, curation::selection_text(rows));
        },
        py::arg("traces"), py::arg("layout") = "auto", py::arg("time") = py::none(), py::arg("columns") = py::dict(),
        py::arg("progress") = py::none(),
        "The selection row of every trace, curated from its intensities, and the selection.tsv text of them.");
}

}  // namespace sorvan_python
