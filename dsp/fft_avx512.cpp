// The vector stages on AVX-512 (built with -mavx512f -mavx512vl and without FMA, see
// CMakeLists.txt): eight doubles per register, eight butterflies per step, blocks of eight
// in the work buffers. Chosen at run time only where the processor has AVX-512F and VL.
// g++ 12 reports the deliberately undefined register inside some AVX-512 intrinsics
// (_mm512_cvtps_pd and others) as (maybe) uninitialised, from the header's own lines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "dsp/fft_stages.h"

namespace fft_detail {
namespace avx512 {

#include "dsp/eight_floats.inc"

using D = __m512d;

inline D Widen(F x) {
    return _mm512_cvtps_pd(x);
}
inline F Narrow(D x) {
    return _mm512_cvtpd_ps(x);
}
inline D Load(const double* p) {
    return _mm512_loadu_pd(p);
}
inline D Splat(const double* p) {
    return _mm512_set1_pd(*p);
}
inline D Add(D x, D y) {
    return _mm512_add_pd(x, y);
}
inline D Sub(D x, D y) {
    return _mm512_sub_pd(x, y);
}
inline D Mul(D x, D y) {
    return _mm512_mul_pd(x, y);
}
// p[0] in lanes 0 .. 3, q[0] in lanes 4 .. 7.
inline D SplatHalves(const double* p, const double* q) {
    return _mm512_insertf64x4(_mm512_set1_pd(*p), _mm256_set1_pd(*q), 1);
}

#include "dsp/fft_stages.inc"

namespace {

// The stage with m = 4: two groups per step. The block src[8g .. 8g+7] is a(g, 0 .. 3) then
// b(g, 0 .. 3); the twiddle of group g is W[4g].
void StageFour(const Plan& plan, ConstBlocks src, Blocks dst, int32_t h) {
    const int32_t l = h / 4;
    for (int32_t g = 0; g < l; g += 2) {
        const C lo = LoadC(src, 8 * g);
        const C hi = LoadC(src, 8 * g + 8);
        const C a{_mm256_permute2f128_ps(lo.re, hi.re, 0x20),
                  _mm256_permute2f128_ps(lo.im, hi.im, 0x20)};
        const C b{_mm256_permute2f128_ps(lo.re, hi.re, 0x31),
                  _mm256_permute2f128_ps(lo.im, hi.im, 0x31)};
        const int32_t i = 4 * g;
        const Twiddle w{SplatHalves(plan.re + i, plan.re + i + 4),
                        SplatHalves(plan.im + i, plan.im + i + 4),
                        SplatHalves(plan.sum + i, plan.sum + i + 4)};
        C d0, d1;
        Butterfly(a, b, w, d0, d1);
        StoreC(dst, i, d0);
        StoreC(dst, h + i, d1);
    }
    PlainGroupZero(src, dst, h, 4);
}

// The stage with m = 2: four groups per step. src[4g .. 4g+3] is a(g,0), a(g,1), b(g,0),
// b(g,1); the twiddle of group g is W[2g].
void StageTwo(const Plan& plan, ConstBlocks src, Blocks dst, int32_t h) {
    const int32_t l = h / 2;
    for (int32_t g = 0; g < l; g += 4) {
        const C lo = LoadC(src, 4 * g);
        const C hi = LoadC(src, 4 * g + 8);
        const C a{Pick(lo.re, hi.re, 0, 1, 4, 5, 8, 9, 12, 13),
                  Pick(lo.im, hi.im, 0, 1, 4, 5, 8, 9, 12, 13)};
        const C b{Pick(lo.re, hi.re, 2, 3, 6, 7, 10, 11, 14, 15),
                  Pick(lo.im, hi.im, 2, 3, 6, 7, 10, 11, 14, 15)};
        // Twiddles W[2g], W[2g], W[2g + 2], W[2g + 2], .. W[2g + 6], W[2g + 6]
        const Twiddle w{_mm512_movedup_pd(Load(plan.re + 2 * g)),
                        _mm512_movedup_pd(Load(plan.im + 2 * g)),
                        _mm512_movedup_pd(Load(plan.sum + 2 * g))};
        C d0, d1;
        Butterfly(a, b, w, d0, d1);
        StoreC(dst, 2 * g, d0);
        StoreC(dst, h + 2 * g, d1);
    }
    PlainGroupZero(src, dst, h, 2);
}

// The last stage, m = 1: eight groups per step, a = src[2g], b = src[2g + 1], twiddle W[g].
// It writes the result straight into the interleaved output.
void StageOne(const Plan& plan, ConstBlocks src, float* out, int32_t h) {
    for (int32_t g = 0; g < h; g += 8) {
        const C lo = LoadC(src, 2 * g);
        const C hi = LoadC(src, 2 * g + 8);
        const C a{Evens(lo.re, hi.re), Evens(lo.im, hi.im)};
        const C b{Odds(lo.re, hi.re), Odds(lo.im, hi.im)};
        const Twiddle w{Load(plan.re + g), Load(plan.im + g), Load(plan.sum + g)};
        C d0, d1;
        Butterfly(a, b, w, d0, d1);
        StoreInterleaved(out + 2 * g, d0.re, d0.im);
        StoreInterleaved(out + 2 * (h + g), d1.re, d1.im);
    }
    // Group 0 has no twiddle product.
    out[0] = Re(src, 0) + Re(src, 1);
    out[1] = Im(src, 0) + Im(src, 1);
    out[2 * h] = Re(src, 0) - Re(src, 1);
    out[2 * h + 1] = Im(src, 0) - Im(src, 1);
}

void TailStages(const Plan& plan, Blocks src, Blocks spare, float* out, int32_t h) {
    // src -> spare (m = 4) -> src (m = 2) -> out (m = 1).
    StageFour(plan, {src.data}, spare, h);
    StageTwo(plan, {spare.data}, src, h);
    StageOne(plan, {src.data}, out, h);
}

}  // namespace
}  // namespace avx512

void TransformAvx512(const Plan& plan, const float* in, float* out, float* work) {
    avx512::Transform(plan, in, out, work);
}

void SplitAvx512(const Plan& split, const float* z, float* x) {
    avx512::Split(split, z, x);
}

}  // namespace fft_detail
