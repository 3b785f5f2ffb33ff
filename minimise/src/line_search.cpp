#include "minimise/line_search.h"

#include <cmath>
#include <limits>

#include "minimise/numerical_error.h"

namespace minimise {

namespace {
constexpr double kGolden = 1.618034;        // growth of successive bracketing steps
constexpr double kParabolicLimit = 100.0;   // largest parabolic step, in units of cx - bx
constexpr double kTiny = 1.0e-20;           // floor of the parabola's denominator
constexpr double kGoldenSection = 0.381966; // 1 - 1/golden ratio
constexpr double kAbsoluteFloor = std::numeric_limits<double>::epsilon() * 1.0e-3;
}  // namespace

double sign_of(const double& a, const double& b) {
    if (b >= 0.0) return a >= 0.0 ? a : -a;
    return a >= 0.0 ? -a : a;  // b < 0 or NaN
}

double max_of(const double& a, const double& b) { return b > a ? b : a; }

void swap_pair(double& a, double& b) {
    const double t = a;
    a = b;
    b = t;
}

void shift3(double& a, double& b, double& c, double d) {
    a = b;
    b = c;
    c = d;
}

void bracket_minimum(double& ax, double& bx, double& cx, double& fa, double& fb, double& fc,
                     const LineFunction& f) {
    fa = f(ax);
    fb = f(bx);
    if (fb > fa) {  // walk downhill from ax to bx
        swap_pair(ax, bx);
        swap_pair(fb, fa);
    }
    cx = bx + kGolden * (bx - ax);
    fc = f(cx);
    while (fb > fc) {
        const double r = (bx - ax) * (fb - fc);
        const double q = (bx - cx) * (fb - fa);
        double u = bx - ((bx - cx) * q - (bx - ax) * r) /
                            (2.0 * sign_of(max_of(std::fabs(q - r), kTiny), q - r));
        const double u_limit = bx + kParabolicLimit * (cx - bx);
        double fu;
        if ((bx - u) * (u - cx) > 0.0) {
            // parabolic u between bx and cx
            fu = f(u);
            if (fu < fc) {
                ax = bx;
                bx = u;
                fa = fb;
                fb = fu;
                return;
            } else if (fu > fb) {
                cx = u;
                fc = fu;
                return;
            }
            u = cx + kGolden * (cx - bx);
            fu = f(u);
        } else if ((cx - u) * (u - u_limit) > 0.0) {
            // parabolic u between cx and its allowed limit
            fu = f(u);
            if (fu < fc) {
                shift3(bx, cx, u, u + kGolden * (u - cx));
                shift3(fb, fc, fu, f(u));
            }
        } else if ((u - u_limit) * (u_limit - cx) >= 0.0) {
            // parabolic u at or beyond the limit: clamp it
            u = u_limit;
            fu = f(u);
        } else {
            // parabola rejected: default golden step
            u = cx + kGolden * (cx - bx);
            fu = f(u);
        }
        shift3(ax, bx, cx, u);
        shift3(fa, fb, fc, fu);
    }
}

double brent(double ax, double bx, double cx, const LineFunction& f, double tol, double& xmin,
             int max_iterations) {
    double a = ax < cx ? ax : cx;  // bracket, a <= b
    double b = ax > cx ? ax : cx;
    double x = bx;   // best point so far
    double w = bx;   // second best point
    double v = bx;   // previous value of w
    double fx = f(x);
    double fw = fx;
    double fv = fx;
    double d = 0.0;  // last step
    double e = 0.0;  // step before last
    for (int iteration = 0; iteration < max_iterations; ++iteration) {
        const double mid = 0.5 * (a + b);
        const double tol1 = tol * std::fabs(x) + kAbsoluteFloor;
        const double tol_2 = 2.0 * tol1;
        if (std::fabs(x - mid) <= tol_2 - 0.5 * (b - a)) {
            xmin = x;
            return fx;
        }
        if (std::fabs(e) > tol1) {
            // trial parabola through x, v, w
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0) p = -p;
            q = std::fabs(q);
            const double e_prev = e;
            e = d;
            if (std::fabs(p) >= std::fabs(0.5 * q * e_prev) || p <= q * (a - x) || p >= q * (b - x)) {
                // golden section:
                e = x >= mid ? a - x : b - x;
                d = kGoldenSection * e;
            } else {
                // parabolic step:
                d = p / q;
                const double u = x + d;
                if (u - a < tol_2 || b - u < tol_2) d = sign_of(tol1, mid - x);
            }
        } else {
            // golden section:
            e = x >= mid ? a - x : b - x;
            d = kGoldenSection * e;
        }
        const double u = std::fabs(d) >= tol1 ? x + d : x + sign_of(tol1, d);
        const double fu = f(u);
        if (fu <= fx) {
            if (u >= x) a = x; else b = x;
            shift3(v, w, x, u);
            shift3(fv, fw, fx, fu);
        } else {
            if (u < x) a = u; else b = u;
            if (fu <= fw || w == x) {
                v = w;
                w = u;
                fv = fw;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    numerical_error("Too many iterations in brent");
}

}  // namespace minimise
