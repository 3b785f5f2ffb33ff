#pragma once
// The exp and erfc work of a whole trace at the widest vector width the processor has.
//
// glibc's vector math library has each function at 2, 4 and 8 doubles (SSE2, AVX2, AVX-512); the
// width is picked at run time from the processor, so one x86-64 binary (and the Debian package)
// runs everywhere and uses what it finds. Chosen over a SIMD library (Highway, xsimd, SLEEF)
// because the library is already linked, its functions are as accurate as the scalar ones (an ulp
// or two), and the rest of the pass is short loops over N states that gain nothing from a wider
// abstraction. Every width gives the same values to a few ulps; the scalar width is std::exp and
// std::erfc.

#include "kinetics/frame_density.h"

namespace kinetics {

enum class VectorWidth { Scalar = 1, Sse2 = 2, Avx2 = 4, Avx512 = 8 };

// The widest width both this build (glibc's vector math library linked) and this processor
// support; Scalar elsewhere.
VectorWidth widest_vector_width();

// Whether this processor and build can run `width`.
bool runs_vector_width(VectorWidth width);

// For every frame t of `frames` values x and every state k of the model, with
// z = (x[t] - levels[k]) / sigma:
//   phi[t * n + k]  = the standard normal density at z,
//   tail[t * n + k] = 0.5 erfc(|z| / sqrt 2), the smaller tail beyond z (0 for a plain frame),
// as frame_state_terms gives them frame by frame. `width` must run here (runs_vector_width).
void trace_state_terms(const double* x, int frames, const FrameModel& model, double* phi, double* tail,
                       VectorWidth width);

}  // namespace kinetics
