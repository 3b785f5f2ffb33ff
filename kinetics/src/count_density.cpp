#include "kinetics/count_density.h"

#include <algorithm>
#include <cmath>

#include <boost/math/special_functions/beta.hpp>

#include "kinetics/frame_density.h"

namespace kinetics {
namespace {

// Below this gap between two efficiencies the average over the jump time is taken by quadrature:
// the closed form's difference of incomplete betas then loses digits (relative error about
// 1e-16 / gap), and four Gauss-Legendre nodes are exact to about gap^8 times the eighth derivative
// of the binomial, far below double precision for any count a frame can hold.
constexpr double kCloseEfficiencies = 1e-3;

// Gauss-Legendre nodes and weights on [0, 1].
constexpr double kNodes[4] = {0.06943184420297371, 0.33000947820757187, 0.66999052179242813, 0.93056815579702629};
constexpr double kWeights[4] = {0.17392742256872693, 0.32607257743127307, 0.32607257743127307, 0.17392742256872693};

// Efficiencies are kept strictly inside (0, 1): a logistic of a large parameter rounds to 1.
double inside(double e) { return std::clamp(e, 1e-15, 1.0 - 1e-15); }

// ln Binomial(a; n, e) without its ln C(n, a).
double log_kernel(PhotonCount c, double e) {
    return c.acceptor * std::log(e) + (c.total - c.acceptor) * std::log1p(-e);
}

// d ln Binomial(a; n, e) / de.
double log_slope(PhotonCount c, double e) { return c.acceptor / e - (c.total - c.acceptor) / (1.0 - e); }

// The binomial of the frame averaged over efficiencies from e_i to e_j, relative to exp(top), for a
// frame whose incomplete betas underflow (many photons far from every level): ln Binomial is taken
// as linear in e on each of kPieces pieces, whose exponentials integrate exactly. ln Binomial is
// concave with curvature about n / (e (1 - e)), so the relative error is below about
// 0.02 n / kPieces^2: a per cent for thousands of photons, in a pair that explains such a frame
// far worse than staying in the nearest state does.
double piecewise_average(PhotonCount c, double e_i, double e_j, double top) {
    constexpr int kPieces = 256;
    const double width = (e_j - e_i) / kPieces;
    double sum = 0.0;
    double left = log_kernel(c, e_i) - top;
    for (int k = 1; k <= kPieces; ++k) {
        const double right = log_kernel(c, e_i + k * width) - top;
        const double rise = right - left;
        // exp(left) times the mean of exp(rise * u) over u in [0, 1].
        sum += std::exp(left) * (std::abs(rise) < 1e-8 ? 1.0 + 0.5 * rise : std::expm1(rise) / rise);
        left = right;
    }
    return sum / kPieces;
}

}  // namespace

double count_pair_densities(PhotonCount c, int states, const double* efficiencies, bool blur, double* density,
                            double* d_start, double* d_end) {
    const int n = states;
    if (c.total == 0) {
        for (int k = 0; k < n * n; ++k) density[k] = 1.0;
        if (d_start)
            for (int k = 0; k < n * n; ++k) d_start[k] = d_end[k] = 0.0;
        return 0.0;
    }
    // Everything relative to the largest binomial of the frame, so that a frame with many photons
    // far from every level stays within the double range.
    const double log_choose =
        std::lgamma(c.total + 1.0) - std::lgamma(c.acceptor + 1.0) - std::lgamma(c.total - c.acceptor + 1.0);
    double e[kMaxStates], p[kMaxStates];  // efficiency and scaled binomial of each state
    double top = -INFINITY;
    for (int k = 0; k < n; ++k) {
        e[k] = inside(efficiencies[k]);
        top = std::max(top, log_kernel(c, e[k]));
    }
    for (int k = 0; k < n; ++k) p[k] = std::exp(log_kernel(c, e[k]) - top);
    const double log_scale = log_choose + top;
    // For the incomplete betas, which carry no scale (inf for a frame where they underflow anyway).
    const double unscale = std::exp(-log_scale);
    const double a1 = c.acceptor + 1.0, b1 = c.total - c.acceptor + 1.0;
    const double mode = c.acceptor / static_cast<double>(c.total);

    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const int k = i * n + j;
            if (i == j || !blur) {
                density[k] = p[i];
                if (d_start) {
                    d_start[k] = p[i] * log_slope(c, e[i]);
                    d_end[k] = 0.0;
                }
                continue;
            }
            const double gap = e[j] - e[i];
            if (std::abs(gap) < kCloseEfficiencies) {
                double f = 0.0, by_start = 0.0, by_end = 0.0;
                for (int q = 0; q < 4; ++q) {
                    const double u = kNodes[q];
                    const double x = e[i] + u * gap;
                    const double px = std::exp(log_kernel(c, x) - top);
                    const double slope = px * log_slope(c, x);
                    f += kWeights[q] * px;
                    by_start += kWeights[q] * (1.0 - u) * slope;
                    by_end += kWeights[q] * u * slope;
                }
                density[k] = f;
                if (d_start) {
                    d_start[k] = by_start;
                    d_end[k] = by_end;
                }
                continue;
            }
            // I_hi - I_lo from the lower tails, or from the upper ones when both efficiencies lie
            // above the mode (there the lower tails are both near 1 and their difference cancels).
            const double lo = std::min(e[i], e[j]), hi = std::max(e[i], e[j]);
            const double mass = lo > mode ? boost::math::ibetac(a1, b1, lo) - boost::math::ibetac(a1, b1, hi)
                                          : boost::math::ibeta(a1, b1, hi) - boost::math::ibeta(a1, b1, lo);
            double f = mass * unscale / ((c.total + 1.0) * (hi - lo));
            if (!(mass > 1e-280) || !std::isfinite(f)) f = piecewise_average(c, e[i], e[j], top);
            density[k] = f;
            if (d_start) {
                d_start[k] = (f - p[i]) / gap;
                d_end[k] = (p[j] - f) / gap;
            }
        }
    }
    return log_scale;
}

}  // namespace kinetics
