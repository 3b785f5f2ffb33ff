#pragma once
// The rate fit: a Gaussian in ln(probability) fitted to a pair's histogram by Powell's method,
// G(x) = A / (sqrt(1.5707963267945) * w) * exp(-2 * ((x - mu) / w)^2), parameters (A, mu, w).
// The fitted centre gives the kinetic rate e^mu / exposure time, in s^-1.

#include <string>
#include <vector>

#include "density_core/histogram.h"
#include "minimise/real_containers.h"

namespace density {

inline constexpr double kHalfPi = 1.5707963267945;   // pi / 2 to 13 decimal places, as fitted before
inline constexpr double kPenalty = 1e300;            // objective value outside the allowed region
inline constexpr double kMinWidth = 0.5;             // w below it is penalised
inline constexpr double kMinArea = 1.0;              // A below it is penalised
inline constexpr double kMinCentre = -9.0;           // mu outside [-9, -1] is penalised
inline constexpr double kMaxCentre = -1.0;
inline constexpr double kStartArea = 20.0;           // start A; start mu is the mean ln of the values
inline constexpr double kStartWidth = 0.5;
inline constexpr double kStartStep = 0.1;            // diagonal of the direction set
inline constexpr double kFitTolerance = 1e-80;       // stops only when a pass brings practically nothing

double gaussian_value(double area, double centre, double width, double x);

// The objective handed to powell. It reads one pair's histogram and remembers the parameters of
// its most recent evaluation (fit_area, fit_centre, fit_width). Owned per fit, so fits may run in
// parallel.
class GaussianObjective {
public:
    GaussianObjective(const BinArray& centres, const BinArray& counts);

    // S = sum over bins of (count - G(centre))^2, or kPenalty when w < 0.5, A < 1, mu < -9 or mu > -1
    // (the boundaries themselves are allowed).
    double operator()(const minimise::RealVector& p);

    double fit_area = 0.0;
    double fit_centre = 0.0;
    double fit_width = 0.0;

private:
    const BinArray& centres_;
    const BinArray& counts_;
};

// The values of a list that the fit uses: 0 < v with -10 < ln v < 0 (both strict), in list order.
struct FitValues {
    std::vector<double> values;
    double sum_ln = 0.0;
    int m = 0;
    bool usable() const { return m > 0; }
    double mean_ln() const { return sum_ln / m; }  // the start centre mu0; needs usable()
};
FitValues select_fit_values(const std::vector<double>& list);

// A fitted pair as the log lists it.
struct RateFitResult {
    bool fitted = false;
    double rate = 0.0;   // kinetic rate, s^-1
    double width = 0.0;  // standard deviation of the rate, s^-1
    int count = 0;       // values in the pair's list when fitted, usable or not
};

struct GaussianFitSummary {
    enum class Status { converged, numerical_error };
    Status status = Status::converged;
    double start_centre = 0.0;   // mu0
    double area = 0.0;           // returned A
    double centre = 0.0;         // returned mu
    double width = 0.0;          // returned w
    int iterations = 0;          // powell's pass index
    double final_value = 0.0;    // objective at the returned point
    std::string message;         // the minimiser's complaint when it gave up
};

// Runs powell from (20, mu0, 0.5) with directions 0.1 * I, tolerance 1e-80 and the line-search
// constants of this tool. Never throws on non-convergence: the status says so.
GaussianFitSummary fit_gaussian(const BinArray& centres, const BinArray& counts, double start_centre);

// e^centre / exposure_time, and width / 2 times that.
double kinetic_rate_of(double centre, double exposure_time);
double rate_stdev_of(double width, double kinetic_rate);

}  // namespace density
