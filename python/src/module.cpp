// sorvan._core: conversions between Python and the libraries behind `sorvan`. Every decision
// (reading, frame time, frame model, selection, the fit, the reports) is the libraries'; this module
// only moves values across and turns failures into Python exceptions.
#include <pybind11/pybind11.h>

#include "bindings.h"

PYBIND11_MODULE(_core, m) {
    m.doc() =
        "The compiled part of sorvan: the libraries behind the sorvan command, called from Python. Use the "
        "functions of the sorvan package; these take and return plain values.";
    m.attr("__version__") = SORVAN_VERSION;
    sorvan_python::bind_traces(m);
    sorvan_python::bind_kinetics(m);
    sorvan_python::bind_curate(m);
    sorvan_python::bind_simulate(m);
    sorvan_python::bind_fit(m);
}
