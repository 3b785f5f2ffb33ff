#pragma once
// Scaled forward-backward over per-step pair weights, for any hidden Markov chain with n states.
//
// The chain has hidden states s_0, s_1, ..., s_steps. The caller supplies
//   initial[i]           the weight of s_0 = i (a probability times anything known about s_0),
//   weights[t][i][j]     the weight of the step s_t = i -> s_{t+1} = j, t = 0..steps-1,
//                        stored row-major: weights[(t * n + i) * n + j],
// and the likelihood is sum over all paths of initial[s_0] * prod_t weights[t][s_t][s_{t+1}].
// Everything is scaled step by step (each alpha sums to 1; scale[t] is the factor taken out), so
// long sequences neither underflow nor overflow as long as every step has some positive weight.
//
// Two ways to use it:
//  - Frames observed between two hidden states (the blurred frame of the kinetic model): s_t is
//    the state at the start of frame t, weights[t][i][j] = A[i][j] * f_t(x_t | i, j),
//    initial = the first frame's state distribution, steps = frames.
//  - The classic Gaussian HMM of a per-trace Baum-Welch fit (state s_t emits frame t):
//    initial[i] = pi[i] * e_0(i), weights[t][i][j] = A[i][j] * e_{t+1}(j), steps = frames - 1,
//    where e_t(i) is the emission density of frame t in state i. Then
//      log-likelihood            = forward(...)
//      P(state of frame t = i)   = state_posteriors(...)[t * n + i]          (t = 0..frames-1)
//      expected i -> j jumps     = pair_posterior_sums(...)[i * n + j]        (for the new A)
//    and the Baum-Welch update is pi = posterior of frame 0, A_ij = sums_ij / sum_j sums_ij,
//    levels and width from the state posteriors weighted over the frames.
//
// No function allocates: every array belongs to the caller and is sized as documented, so a fit
// that evaluates millions of times reuses one workspace per thread.

namespace minimise {

// Forward pass. alpha: (steps + 1) * n, alpha[t * n + i] = P(s_t = i | first t observations);
// scale: steps + 1, scale[0] = sum of initial and scale[t + 1] = the normaliser of step t.
// Returns the log-likelihood, sum of log scale[t]; -inf if some step has no positive weight left
// (the caller's weights then cannot explain that step).
double forward(int n, int steps, const double* initial, const double* weights, double* alpha, double* scale);

// Backward pass with the scales of forward(). beta: (steps + 1) * n, scaled so that
// alpha[t * n + i] * beta[t * n + i] is the posterior of s_t = i. beta[steps * n + i] = 1.
void backward(int n, int steps, const double* weights, const double* scale, double* beta);

// gamma: (steps + 1) * n, gamma[t * n + i] = P(s_t = i | everything).
void state_posteriors(int n, int steps, const double* alpha, const double* beta, double* gamma);

// sums: n * n, sums[i * n + j] = sum over t of P(s_t = i, s_{t+1} = j | everything).
// Overwrites sums (does not add to it).
void pair_posterior_sums(int n, int steps, const double* weights, const double* alpha, const double* beta,
                         const double* scale, double* sums);

}  // namespace minimise
