#pragma once
// The parts of the module sorvan._core, one file each; module.cpp puts them together.
#include <pybind11/pybind11.h>

namespace sorvan_python {

void bind_traces(pybind11::module_& m);
void bind_kinetics(pybind11::module_& m);
void bind_curate(pybind11::module_& m);
void bind_simulate(pybind11::module_& m);
void bind_fit(pybind11::module_& m);

}  // namespace sorvan_python
