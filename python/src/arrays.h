#pragma once
// numpy arrays in and out. A vector the module made is handed to numpy as it is (the array owns
// it, nothing is copied); an array coming in is copied once into the vector the libraries take.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include <Eigen/Core>

namespace sorvan_python {

// The values as a numpy array that owns them.
pybind11::array_t<double> to_numpy(std::vector<double>&& values);
pybind11::array_t<long> to_numpy(std::vector<long>&& values);
pybind11::array_t<int> to_numpy(std::vector<int>&& values);
// A matrix as a new C-ordered numpy array (small: N x N).
pybind11::array_t<double> to_numpy(const Eigen::MatrixXd& matrix);

// A one-dimensional array-like of numbers as doubles; `what` names it in the ValueError for
// anything else ("trace 3: donor").
std::vector<double> to_vector(const pybind11::handle& values, const std::string& what);

// A numpy array, or None for no values.
pybind11::object array_or_none(std::vector<double>&& values);

}  // namespace sorvan_python
