// Internal interface between fft.cpp and the stage code, which is compiled once per
// instruction set (fft_sse2.cpp, fft_avx2.cpp, fft_avx512.cpp) from fft_stages.inc, plus a plain
// scalar version (fft_scalar.cpp). All versions give the same bits: they perform the same double
// operations in the same order and round to float at the same points; only the number of
// butterflies per instruction differs.
//
// Deliberately free of inline functions and templates: the AVX2 translation unit includes
// it, and nothing compiled there may be shared with the baseline code.
#pragma once

#include <cfloat>
#include <cstdint>

// The rounding rules need float and double operations evaluated in their own precision
// (SSE2, not x87), without fast-math reassociation and without fused multiply-add; the
// build flags of dsp/ (CMakeLists.txt) make sure of it, and these checks keep it so.
#if FLT_EVAL_METHOD != 0
#error "dsp/ needs FLT_EVAL_METHOD 0 (SSE2 arithmetic, not x87)"
#endif
#if defined(__FAST_MATH__)
#error "dsp/ must not be built with -ffast-math"
#endif
// clang counts FMA as part of AVX-512F and cannot turn it off there; its AVX-512 files rely
// on -ffp-contract=off alone, which keeps it from fusing.
#if defined(__FMA__) && !(defined(__clang__) && defined(__AVX512F__))
#error "dsp/ must be built without FMA instructions (-mno-fma)"
#endif

namespace fft_detail {

// A transform of size points (a power of two) with the tables of one cache entry.
struct Plan {
    int32_t size;
    int32_t stages;      // log2 size
    const float* table;  // size interleaved complex twiddles W[i]
    const double* re;    // W[i].re
    const double* im;    // W[i].im
    const double* sum;   // float(W[i].re + W[i].im), as a double
};

// Smallest size the vector versions handle: four butterflies per step in every stage
// (SSE2, AVX2), eight (AVX-512).
constexpr int32_t kMinVectorSize = 8;
constexpr int32_t kMinWideVectorSize = 16;

// Scratch between the two halves of the work buffer. The halves would otherwise be a
// multiple of 4 KiB apart, and loads from one would falsely wait on stores to the other
// (4K aliasing).
constexpr int32_t kWorkPadding = 40;

// in, out: plan.size interleaved complex values (they may not overlap); work:
// 4 * size + kWorkPadding floats of scratch.
void TransformScalar(const Plan& plan, const float* in, float* out, float* work);
#if defined(__x86_64__)
void TransformSse2(const Plan& plan, const float* in, float* out, float* work);
void TransformAvx2(const Plan& plan, const float* in, float* out, float* work);
void TransformAvx512(const Plan& plan, const float* in, float* out, float* work);
#endif

// RealFft's split pass for k = 1 .. h-1: z is the half-size transform (h interleaved
// complex values), plan the split table of h entries (plan.size = h), x the result
// (interleaved). The scalar version does k = begin .. end-1 only.
void SplitScalar(const Plan& split, const float* z, float* x, int32_t begin, int32_t end);
#if defined(__x86_64__)
void SplitSse2(const Plan& split, const float* z, float* x);
void SplitAvx2(const Plan& split, const float* z, float* x);
void SplitAvx512(const Plan& split, const float* z, float* x);
#endif

}  // namespace fft_detail
