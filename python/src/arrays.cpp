/*
 * Moves numbers between C++ vectors or matrices and numpy arrays. On the way out a vector's buffer
 * is adopted by the array, while a matrix is copied element by element; on the way in the input is
 * converted to contiguous doubles, checked for its shape and copied. All of it creates or reads
 * Python objects, so the caller must hold the GIL.
 */
#include "arrays.h"

#include <memory>

namespace py = pybind11;

namespace sorvan_python {
namespace {

// The vector moves to the heap and a capsule becomes the array's base object. numpy keeps the
// capsule alive while the array or a view of it exists, and the capsule then deletes the vector;
// without a base, pybind11 would copy the data.
template <class T>
py::array_t<T> owned_array(std::vector<T>&& values) {
    auto* held = new std::vector<T>(std::move(values));
    py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>({static_cast<py::ssize_t>(held->size())}, {static_cast<py::ssize_t>(sizeof(T))},
                          held->data(), owner);
}

}  // namespace

py::array_t<double> to_numpy(std::vector<double>&& values) { return owned_array(std::move(values)); }
py::array_t<long> to_numpy(std::vector<long>&& values) { return owned_array(std::move(values)); }
py::array_t<int> to_numpy(std::vector<int>&& values) { return owned_array(std::move(values)); }

// Eigen stores a matrix by columns unless told otherwise, so copying by index, not by memory
// block, gives the row order numpy expects.
py::array_t<double> to_numpy(const Eigen::MatrixXd& matrix) {
    py::array_t<double> out({matrix.rows(), matrix.cols()});
    auto view = out.mutable_unchecked<2>();
    for (Eigen::Index i = 0; i < matrix.rows(); ++i)
        for (Eigen::Index j = 0; j < matrix.cols(); ++j) view(i, j) = matrix(i, j);
    return out;
}

std::vector<double> to_vector(const py::handle& values, const std::string& what) {
    py::array_t<double, py::array::c_style | py::array::forcecast> array;
    try {
        array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
    } catch (const py::error_already_set&) {
        array = {};
    }
    // ensure gives an empty array when the conversion fails, and the catch above ends in the same
    // state, so this one test covers both.
    if (!array) throw py::value_error(what + ": not an array of numbers");
    if (array.ndim() != 1)
        throw py::value_error(what + ": one value per frame expected, got an array of " +
                              std::to_string(array.ndim()) + " dimensions");
    // c_style makes the data contiguous, which is what allows a strided input such as a[::2] to be
    // copied as one range here.
    const double* data = array.data();
    return std::vector<double>(data, data + array.size());
}

py::object array_or_none(std::vector<double>&& values) {
    if (values.empty()) return py::none();
    return to_numpy(std::move(values));
}

}  // namespace sorvan_python
