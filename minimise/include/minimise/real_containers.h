#pragma once
// Fixed-size, 0-based containers of doubles used for every parameter vector and direction set.
// Elements start at zero (the owner still writes every element before it reads it).

#include <cstddef>
#include <vector>

namespace minimise {

class RealVector {
public:
    explicit RealVector(int size = 0) : data_(static_cast<std::size_t>(size), 0.0) {}

    int size() const { return static_cast<int>(data_.size()); }
    double& operator[](int i) { return data_[static_cast<std::size_t>(i)]; }
    const double& operator[](int i) const { return data_[static_cast<std::size_t>(i)]; }
    double* data() { return data_.data(); }
    const double* data() const { return data_.data(); }

private:
    std::vector<double> data_;
};

// Row-major block of rows x cols doubles; row(i) points at the start of row i, so element (i, j)
// is row(i)[j] (or m[i][j]).
class RealMatrix {
public:
    RealMatrix(int rows, int cols)
        : rows_(rows), cols_(cols), block_(static_cast<std::size_t>(rows) * cols, 0.0) {}

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    double* row(int i) { return block_.data() + static_cast<std::size_t>(i) * cols_; }
    const double* row(int i) const { return block_.data() + static_cast<std::size_t>(i) * cols_; }
    double* operator[](int i) { return row(i); }
    const double* operator[](int i) const { return row(i); }

private:
    int rows_;
    int cols_;
    std::vector<double> block_;
};

}  // namespace minimise
