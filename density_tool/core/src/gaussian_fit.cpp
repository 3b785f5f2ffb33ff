/*
 * Fits a bell curve to a histogram over ln values by least squares and turns the result into a
 * rate. fit_gaussian hands Powell's method a start point and a GaussianObjective, which scores a
 * trial by its squared residuals against gaussian_value. The fitted centre and width then feed
 * kinetic_rate_of and rate_stdev_of.
 */
#include "density_core/gaussian_fit.h"

#include <cmath>

#include "minimise/numerical_error.h"
#include "minimise/powell.h"

namespace density {

// The factor -2 makes width twice the standard deviation, which is why rate_stdev_of halves it.
double gaussian_value(double area, double centre, double width, double x) {
    const double z = (x - centre) / width;
    return area / (std::sqrt(kHalfPi) * width) * std::exp(-2 * z * z);
}

GaussianObjective::GaussianObjective(const BinArray& centres, const BinArray& counts)
    : centres_(centres), counts_(counts) {}

double GaussianObjective::operator()(const minimise::RealVector& p) {
    // These members hold the latest trial, not necessarily the best one, so fit_gaussian reads its
    // result from p.
    fit_area = p[0];
    fit_centre = p[1];
    fit_width = p[2];
    double s = 0.0;
    for (int k = 0; k < kHistogramBins; ++k) {
        const auto b = static_cast<std::size_t>(k);
        const double residual = counts_[b] - gaussian_value(fit_area, fit_centre, fit_width, centres_[b]);
        s += residual * residual;
    }
    // Plain comparisons: the boundary values themselves are allowed.
    if (fit_width < kMinWidth || fit_area < kMinArea || fit_centre < kMinCentre || fit_centre > kMaxCentre)
        return kPenalty;
    return s;
}

FitValues select_fit_values(const std::vector<double>& list) {
    FitValues selected;
    for (const double v : list) {
        // Zero gives -inf and a negative value NaN, and both fail the test below. The limits are
        // exclusive: 0.5 (ln -0.693) is kept, 1 (ln 0) is not.
        const double l = std::log(v);
        if (l > -10 && l < 0) {
            selected.values.push_back(v);
            selected.sum_ln += l;
            ++selected.m;
        }
    }
    return selected;
}

GaussianFitSummary fit_gaussian(const BinArray& centres, const BinArray& counts, double start_centre) {
    GaussianFitSummary summary;
    summary.start_centre = start_centre;
    minimise::RealVector p(3);
    p[0] = kStartArea;
    p[1] = start_centre;
    p[2] = kStartWidth;
    minimise::RealMatrix xi(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) xi[i][j] = (i == j) ? kStartStep : 0.0;
    GaussianObjective objective(centres, counts);
    // Captured by reference because operator() writes to the objective, which a const copy would
    // forbid.
    const minimise::Objective call = [&objective](const minimise::RealVector& q) { return objective(q); };
    try {
        minimise::powell(p, xi, kFitTolerance, summary.iterations, summary.final_value, call,
                         minimise::kDensityToolConstants);
    } catch (const minimise::NumericalError& e) {
        summary.status = GaussianFitSummary::Status::numerical_error;
        summary.message = e.what();
        // Area, centre and width keep their defaults here, so check status before using them.
        return summary;
    }
    summary.area = p[0];
    summary.centre = p[1];
    summary.width = p[2];
    return summary;
}

double kinetic_rate_of(double centre, double exposure_time) { return std::exp(centre) / exposure_time; }

// First-order error propagation through exp: width 0.4 at rate 1.0 gives 0.2.
double rate_stdev_of(double width, double kinetic_rate) { return width / 2 * kinetic_rate; }

}  // namespace density
