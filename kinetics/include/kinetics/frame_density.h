#pragma once
// The density of one frame's value given the state at its start (i) and at its end (j).
//
// Blurred frame (the camera integrates over the frame): i == j gives the Gaussian N(mu_i, sigma^2);
// i != j means one jump at a time uniform in the frame, so the frame shows mu_i + u (mu_j - mu_i)
// plus noise with u uniform on [0, 1], whose density is
//     f = (Phi((x - mu_j) / sigma) - Phi((x - mu_i) / sigma)) / (mu_i - mu_j),
// the Gaussian averaged over the levels between the two. The model is right while two or more
// jumps inside one frame are rare: k dt well below 1 for every exit rate k. Near k dt ~ 1 a frame
// often holds several jumps and the fitted rates of fast states come out too low.
// Plain frame (no blur): the frame shows the state at its start, f = N(mu_i, sigma^2) for any j.
//
// Numerically: a difference of Phi's is taken on the side of the tail where it does not cancel,
// levels closer than about 1e-3 sigma use the Taylor series of the average (the limit mu_i = mu_j
// is the Gaussian), and a frame far from every level (where every density would underflow) is
// computed in logs and returned relative to a per-frame factor exp(log_scale).

namespace kinetics {

inline constexpr int kMaxStates = 10;  // the most states a model may have (the fit is O(N^2) per frame)

struct FrameModel {
    int n = 0;                       // states
    const double* levels = nullptr;  // n levels, any order
    double sigma = 0.0;              // > 0
    bool blur = true;
};

// Fills density[i * n + j] with f(x | i, j) / exp(log_scale) and returns log_scale (0 for almost
// every frame). When d_start is not null, also fills, in the same units,
//   d_start[i * n + j]     = d f / d mu_i      (for i == j: the whole derivative by mu_i)
//   d_end[i * n + j]       = d f / d mu_j      (0 for i == j)
//   d_log_sigma[i * n + j] = d f / d ln sigma.
double frame_densities(double x, const FrameModel& model, double* density, double* d_start = nullptr,
                       double* d_end = nullptr, double* d_log_sigma = nullptr);

// The same in two steps, so a caller can keep the costly part of a frame: frame_state_terms does
// all the exp and erfc work (phi: standard normal density at (x - mu_k) / sigma, tail: the smaller
// normal tail beyond it; n values each), frame_pair_densities only arithmetic (except for levels
// closer than about 1e-3 sigma and frames far from every level).
void frame_state_terms(double x, const FrameModel& model, double* phi, double* tail);
double frame_pair_densities(double x, const FrameModel& model, const double* phi, const double* tail, double* density,
                            double* d_start = nullptr, double* d_end = nullptr, double* d_log_sigma = nullptr);

// The fast form of frame_pair_densities (density only) for a blurred model whose levels are all at
// least 2 kCloseLevels sigma apart (levels_apart), where every pair has the closed form
// f = (Phi(z_j) - Phi(z_i)) / (mu_i - mu_j), symmetric in i and j. inv_gap[i * n + j] = 1 / (mu_i - mu_j).
// Returns false, leaving density unspecified, for a frame so far from every level that it needs
// the log-scaled form: the caller then uses frame_pair_densities.
bool levels_apart(const FrameModel& model);
bool apart_pair_densities(double x, const FrameModel& model, const double* phi, const double* tail,
                          const double* inv_gap, double* density);

// log f(x | i, j) for every pair, without a common factor (for the most likely path).
void frame_log_densities(double x, const FrameModel& model, double* log_density);

// The Mills ratio (1 - Phi(z)) / phi(z) for z >= 0, accurate in the far tail.
double mills_ratio(double z);

}  // namespace kinetics
