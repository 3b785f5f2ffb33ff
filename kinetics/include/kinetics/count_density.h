#pragma once
// The density of one frame's photon counts given the state at its start (i) and at its end (j).
//
// A frame of photon-counting data holds a acceptor photons out of n = donor + acceptor. Given the
// mean efficiency E the frame saw, a ~ Binomial(n, E). Levels are efficiencies in (0, 1); there is
// no noise width: the binomial is the noise.
// Blurred frame: i == j gives Binomial(a; n, E_i); i != j means one jump at a time u uniform in
// the frame, E = E_i + u (E_j - E_i), and the mixture over u has a closed form through the
// regularised incomplete beta function I_x(a + 1, n - a + 1), whose x-derivative is
// (n + 1) Binomial(a; n, x):
//     f = (I_{E_j} - I_{E_i}) / ((n + 1) (E_j - E_i)),
//     df/dE_j = (p_j - f) / (E_j - E_i),   df/dE_i = (f - p_i) / (E_j - E_i),   p_k = Binomial(a; n, E_k).
// Levels closer than kCloseEfficiencies take the average over u by Gauss-Legendre instead, with
// the derivatives under the integral: no difference of nearly equal numbers, and the limit
// E_i = E_j (states that share a level) is exact.
// Plain frame (no blur): f = Binomial(a; n, E_i) for any j.
// A frame with n = 0 has f = 1 for every pair: it says nothing about the state.

namespace kinetics {

// One frame's photons.
struct PhotonCount {
    int acceptor = 0;  // a, 0 <= a <= total
    int total = 0;     // n = donor + acceptor photons

    bool operator==(const PhotonCount&) const = default;
};

// Fills density[i * n + j] with f(a | total, i, j) / exp(log_scale) for the `states` efficiencies
// (each in (0, 1), any order) and returns log_scale. When d_start is not null, also fills, in the
// same units, d_start[i * n + j] = df/dE_i (for i == j the whole derivative by E_i) and
// d_end[i * n + j] = df/dE_j (0 for i == j).
double count_pair_densities(PhotonCount count, int states, const double* efficiencies, bool blur, double* density,
                            double* d_start = nullptr, double* d_end = nullptr);

}  // namespace kinetics
