#include <gtest/gtest.h>

#include <cmath>

#include "minimise/numerical_error.h"
#include "minimise/powell.h"

using namespace minimise;

namespace {
RealMatrix identity(int n, double scale = 1.0) {
    RealMatrix xi(n, n);
    for (int i = 0; i < n; ++i) xi[i][i] = scale;
    return xi;
}
}  // namespace

TEST(Powell, FindsMinimumOfCoupledQuadratic) {
    // Minimum at (3, 4): a coupled bowl, so single coordinate steps alone do not finish.
    const Objective f = [](const RealVector& p) {
        const double x = p[0] - 3.0, y = p[1] - 4.0;
        return x * x + y * y + 0.8 * x * y + 2.0;
    };
    RealVector p(2);
    RealMatrix xi = identity(2);
    int iter = -1;
    double fret = 0.0;
    powell(p, xi, 1.0e-10, iter, fret, f, kDensityToolConstants);
    EXPECT_NEAR(p[0], 3.0, 1e-4);
    EXPECT_NEAR(p[1], 4.0, 1e-4);
    EXPECT_NEAR(fret, 2.0, 1e-8);
    EXPECT_GE(iter, 1);
}

TEST(Powell, ZeroParametersEvaluatesOnce) {
    int calls = 0;
    const Objective f = [&](const RealVector&) { ++calls; return 4.5; };
    RealVector p(0);
    RealMatrix xi(1, 1);
    int iter = -1;
    double fret = 0.0;
    powell(p, xi, 0.01, iter, fret, f, kAnalysisConstants);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(iter, 0);
    EXPECT_EQ(fret, 4.5);
}

TEST(Powell, StartAtStrictMinimumChangesNothing) {
    const Objective f = [](const RealVector& p) { return p[0] * p[0] + p[1] * p[1]; };
    RealVector p(2);
    RealMatrix xi = identity(2, 0.5);
    int iter = -1;
    double fret = 1.0;
    powell(p, xi, 0.0, iter, fret, f, kAnalysisConstants);
    EXPECT_EQ(iter, 0);
    EXPECT_EQ(fret, 0.0);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], 0.0);
    EXPECT_EQ(xi[0][0], 0.5);
    EXPECT_EQ(xi[0][1], 0.0);
    EXPECT_EQ(xi[1][1], 0.5);
}

TEST(Powell, ReplacedDirectionMovesToLastColumn) {
    // A tilted valley makes the pass's net displacement worth keeping as a new direction.
    const Objective f = [](const RealVector& p) {
        const double u = p[0] + p[1] - 2.0, v = p[0] - p[1];
        return 2.0 * u * u + v * v + 1.0;
    };
    RealVector p(2);
    p[0] = 5.0;
    p[1] = -1.0;
    RealMatrix xi = identity(2);
    int iter = -1;
    double fret = 0.0;
    powell(p, xi, 1.0e-10, iter, fret, f, kDensityToolConstants);
    EXPECT_NEAR(p[0], 1.0, 1e-4);
    EXPECT_NEAR(p[1], 1.0, 1e-4);
    // Some direction is no longer a unit vector: the set was updated.
    const bool updated = xi[0][1] != 0.0 || xi[1][0] != 0.0;
    EXPECT_TRUE(updated);
}

TEST(Powell, ObjectiveFallingForeverIsReportedNotFatal) {
    // A slope that falls without end along a line exhausts the pass limit or Brent; either way
    // the library throws instead of ending the process.
    const Objective f = [](const RealVector& p) { return std::fabs(p[0]) < 1e300 ? -std::atan(p[0]) * (1 + 1e-3 * std::fabs(p[0])) : 0.0; };
    RealVector p(1);
    RealMatrix xi = identity(1);
    int iter = 0;
    double fret = 0.0;
    testing::internal::CaptureStderr();
    EXPECT_THROW(powell(p, xi, 0.0, iter, fret, f, LineSearchConstants{1e-12, 3}), NumericalError);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Numerical library run-time error..."), std::string::npos);
}

TEST(Powell, LooserLineToleranceStillConvergesNearMinimum) {
    const Objective f = [](const RealVector& p) { return (p[0] - 0.3) * (p[0] - 0.3) + 1.0; };
    RealVector p(1);
    RealMatrix xi = identity(1, 0.1);
    int iter = 0;
    double fret = 0.0;
    powell(p, xi, 0.01, iter, fret, f, kAnalysisConstants);
    EXPECT_NEAR(p[0], 0.3, 0.05);
}
