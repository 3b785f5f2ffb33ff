#include "kinetics/vector_math.h"

#include <cmath>
#include <initializer_list>

#if defined(KINETICS_HAVE_LIBMVEC) && defined(__x86_64__)
#include <immintrin.h>
#define KINETICS_VECTOR_MATH 1
// The variants of glibc's vector math library, by width. The wider ones are only called from
// functions compiled for their instruction set, after the processor has been asked.
#pragma GCC push_options
#pragma GCC target("avx2,avx512f")
extern "C" {
__m128d _ZGVbN2v_exp(__m128d);
__m128d _ZGVbN2v_erfc(__m128d);
__m256d _ZGVdN4v_exp(__m256d);
__m256d _ZGVdN4v_erfc(__m256d);
__m512d _ZGVeN8v_exp(__m512d);
__m512d _ZGVeN8v_erfc(__m512d);
}
#pragma GCC pop_options
#endif

namespace kinetics {
namespace {

constexpr double kInvSqrt2Pi = 0.39894228040143267794;  // 1 / sqrt(2 pi)
constexpr double kInvSqrt2 = 0.70710678118654752440;

void exp_scalar(double* v, long count) {
    for (long k = 0; k < count; ++k) v[k] = std::exp(v[k]);
}

void erfc_scalar(double* v, long count) {
    for (long k = 0; k < count; ++k) v[k] = std::erfc(v[k]);
}

#ifdef KINETICS_VECTOR_MATH
// f over v[0..count) in place, `lanes` at a time; the last few values go through the same vector
// call (padded with 0), so a value's result does not depend on where it sits in the array.
#define KINETICS_IN_PLACE(name, isa, lanes, load, store, call)                       \
    __attribute__((target(isa))) void name(double* v, long count) {                  \
        long k = 0;                                                                  \
        for (; k + (lanes) <= count; k += (lanes)) store(v + k, call(load(v + k)));  \
        if (k == count) return;                                                      \
        double pad[lanes] = {};                                                      \
        for (long i = k; i < count; ++i) pad[i - k] = v[i];                          \
        store(pad, call(load(pad)));                                                 \
        for (long i = k; i < count; ++i) v[i] = pad[i - k];                          \
    }

KINETICS_IN_PLACE(exp_sse2, "sse2", 2, _mm_loadu_pd, _mm_storeu_pd, _ZGVbN2v_exp)
KINETICS_IN_PLACE(erfc_sse2, "sse2", 2, _mm_loadu_pd, _mm_storeu_pd, _ZGVbN2v_erfc)
KINETICS_IN_PLACE(exp_avx2, "avx2", 4, _mm256_loadu_pd, _mm256_storeu_pd, _ZGVdN4v_exp)
KINETICS_IN_PLACE(erfc_avx2, "avx2", 4, _mm256_loadu_pd, _mm256_storeu_pd, _ZGVdN4v_erfc)
KINETICS_IN_PLACE(exp_avx512, "avx512f", 8, _mm512_loadu_pd, _mm512_storeu_pd, _ZGVeN8v_exp)
KINETICS_IN_PLACE(erfc_avx512, "avx512f", 8, _mm512_loadu_pd, _mm512_storeu_pd, _ZGVeN8v_erfc)
#undef KINETICS_IN_PLACE
#endif

void exp_in_place(double* v, long count, VectorWidth width) {
#ifdef KINETICS_VECTOR_MATH
    switch (width) {
        case VectorWidth::Avx512: return exp_avx512(v, count);
        case VectorWidth::Avx2: return exp_avx2(v, count);
        case VectorWidth::Sse2: return exp_sse2(v, count);
        case VectorWidth::Scalar: break;
    }
#endif
    (void)width;
    exp_scalar(v, count);
}

void erfc_in_place(double* v, long count, VectorWidth width) {
#ifdef KINETICS_VECTOR_MATH
    switch (width) {
        case VectorWidth::Avx512: return erfc_avx512(v, count);
        case VectorWidth::Avx2: return erfc_avx2(v, count);
        case VectorWidth::Sse2: return erfc_sse2(v, count);
        case VectorWidth::Scalar: break;
    }
#endif
    (void)width;
    erfc_scalar(v, count);
}

}  // namespace

bool runs_vector_width(VectorWidth width) {
    if (width == VectorWidth::Scalar) return true;
#ifdef KINETICS_VECTOR_MATH
    // Asks cpuid and whether the system saves the wide registers (xgetbv).
    __builtin_cpu_init();
    switch (width) {
        case VectorWidth::Sse2: return true;  // every x86-64 processor
        case VectorWidth::Avx2: return __builtin_cpu_supports("avx2");
        case VectorWidth::Avx512: return __builtin_cpu_supports("avx512f");
        case VectorWidth::Scalar: break;
    }
#endif
    return false;
}

VectorWidth widest_vector_width() {
    for (VectorWidth width : {VectorWidth::Avx512, VectorWidth::Avx2, VectorWidth::Sse2})
        if (runs_vector_width(width)) return width;
    return VectorWidth::Scalar;
}

void trace_state_terms(const double* x, int frames, const FrameModel& model, double* phi, double* tail,
                       VectorWidth width) {
    const int n = model.n;
    const long count = static_cast<long>(frames) * n;
    const double inv_s = 1.0 / model.sigma;
    // The arguments first, in one loop the compiler vectorises, then exp and erfc over whole arrays.
    for (int t = 0; t < frames; ++t)
        for (int k = 0; k < n; ++k) {
            const double z = (x[t] - model.levels[k]) * inv_s;
            phi[t * n + k] = -0.5 * z * z;
            tail[t * n + k] = std::abs(z) * kInvSqrt2;
        }
    exp_in_place(phi, count, width);
    for (long k = 0; k < count; ++k) phi[k] *= kInvSqrt2Pi;
    if (!model.blur) {
        for (long k = 0; k < count; ++k) tail[k] = 0.0;
        return;
    }
    erfc_in_place(tail, count, width);
    for (long k = 0; k < count; ++k) tail[k] *= 0.5;
}

}  // namespace kinetics
