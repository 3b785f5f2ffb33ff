/*
 * Tests the small comparison helpers, then the two stages of a line search: bracket_minimum, which
 * must enclose a minimum, and brent, which must refine one. Call counters pin down the cases that
 * should finish without further evaluations, and the last test forces the iteration limit to check
 * both the exception and the stderr report.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "minimise/line_search.h"
#include "minimise/numerical_error.h"

using namespace minimise;

TEST(SignOf, MagnitudeOfAWithSignOfB) {
    struct Case { double a, b, expected; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{3, 1, 3}, Case{-3, 1, 3}, Case{3, -1, -3}, Case{-3, -1, -3},
                          Case{-3, 0.0, 3}, Case{3, nan, -3}}) {
        EXPECT_EQ(sign_of(c.a, c.b), c.expected) << c.a << " " << c.b;
    }
}

TEST(MaxOf, SecondOnlyWhenStrictlyGreater) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(max_of(1.0, 2.0), 2.0);
    EXPECT_EQ(max_of(2.0, 1.0), 2.0);
    // Comparisons with NaN are false, so max_of returns its first argument in both of these cases,
    // whichever one is NaN.
    EXPECT_TRUE(std::isnan(max_of(nan, 1.0)));
    EXPECT_EQ(max_of(1.0, nan), 1.0);
}

TEST(Shift3, ShiftsLeft) {
    double a = 1, b = 2, c = 3;
    shift3(a, b, c, 4);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 4);
}

TEST(BracketMinimum, ConstantFunctionReturnsAtOnce) {
    int calls = 0;
    double ax = 0.0, bx = 1.0, cx, fa, fb, fc;
    bracket_minimum(ax, bx, cx, fa, fb, fc, [&](double) { ++calls; return 5.0; });
    // The calls are at 0, 1 and 2.618034; equal values count as a bracket, so the downhill loop is
    // not entered.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(ax, 0.0);
    EXPECT_EQ(bx, 1.0);
    EXPECT_DOUBLE_EQ(cx, 1.0 + 1.618034);
}

TEST(BracketMinimum, BracketsAParabolaEitherWay) {
    // From 0 and 1, the centres -7.3 and 0.4 make the search turn round, while 12.0 lies ahead and
    // is reached by a parabolic step.
    for (double centre : {-7.3, 0.4, 12.0}) {
        auto f = [centre](double x) { return (x - centre) * (x - centre); };
        double ax = 0.0, bx = 1.0, cx, fa, fb, fc;
        bracket_minimum(ax, bx, cx, fa, fb, fc, f);
        // The product is positive only if bx lies strictly between ax and cx, in either direction.
        EXPECT_TRUE((ax - bx) * (bx - cx) > 0.0) << centre;
        EXPECT_LE(fb, fa);
        EXPECT_LE(fb, fc);
        EXPECT_LE(std::min(ax, cx), centre);
        EXPECT_GE(std::max(ax, cx), centre);
    }
}

TEST(BracketMinimum, SwapsWhenStartGoesUphill) {
    // f(0) < f(1): the walk must turn round and go past 0.
    double ax = 0.0, bx = 1.0, cx, fa, fb, fc;
    // f(0) = 9 and f(1) = 16 swap the two points, so the first golden step lands at -1.618034,
    // where the value is still falling towards -3.
    bracket_minimum(ax, bx, cx, fa, fb, fc, [](double x) { return (x + 3) * (x + 3); });
    EXPECT_LT(cx, 0.0);
    EXPECT_LE(fb, fa);
    EXPECT_LE(fb, fc);
}

TEST(Brent, FindsKnownMinima) {
    struct Case { double (*f)(double); double ax, bx, cx, xmin; };
    const Case cases[] = {
        {[](double x) { return (x - 2.0) * (x - 2.0) + 1.0; }, 0.0, 1.0, 5.0, 2.0},
        {[](double x) { return std::tgamma(x); }, 1.0, 1.5, 2.0, 1.461632144968362},
        {[](double x) { return -std::cos(x); }, -1.0, 0.3, 2.0, 0.0},
    };
    for (const Case& c : cases) {
        double xmin = 0.0;
        const double fmin = brent(c.ax, c.bx, c.cx, c.f, 1.0e-8, xmin, 100);
        // The check is looser than the 1e-8 tolerance because a function is nearly flat around its
        // minimum, which limits how exactly rounded values can locate it.
        EXPECT_NEAR(xmin, c.xmin, 1e-6);
        EXPECT_DOUBLE_EQ(fmin, c.f(xmin));
    }
}

TEST(Brent, NarrowBracketReturnsMiddleAfterOneEvaluation) {
    int calls = 0;
    double xmin = 0.0;
    // The tolerance at 1.01 is 0.101, and 2 * 0.101 - 0.5 * 0.02 = 0.192 exceeds the distance to
    // the middle, so brent returns bx at once although 3x is lower at 1.0.
    const double f = brent(1.0, 1.01, 1.02, [&](double x) { ++calls; return x * 3; }, 0.1, xmin, 300);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(xmin, 1.01);
    EXPECT_DOUBLE_EQ(f, 3.03);
}

TEST(Brent, IterationLimitRaisesNumericalError) {
    double xmin = 0.0;
    testing::internal::CaptureStderr();
    try {
        // Two iterations cannot shrink the bracket 0..5 to a tolerance of 1e-12, so the loop runs
        // out.
        brent(0.0, 1.0, 5.0, [](double x) { return (x - 2.0) * (x - 2.0); }, 1.0e-12, xmin, 2);
        FAIL() << "expected NumericalError";
    } catch (const NumericalError& e) {
        EXPECT_STREQ(e.what(), "Too many iterations in brent");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Numerical library run-time error...\nToo many iterations in brent\n...now exiting to system...\n");
}
