// The vector stages on SSE2, the x86-64 baseline: two doubles per register, so each group
// of four butterflies is two halves.
#include <emmintrin.h>

#include "dsp/fft_stages.h"

namespace fft_detail {
namespace sse2 {

struct D {
    __m128d lo;
    __m128d hi;
};
inline D Widen(__m128 x) {
    return {_mm_cvtps_pd(x), _mm_cvtps_pd(_mm_movehl_ps(x, x))};
}
inline __m128 Narrow(D x) {
    return _mm_movelh_ps(_mm_cvtpd_ps(x.lo), _mm_cvtpd_ps(x.hi));
}
inline D Load(const double* p) {
    return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)};
}
inline D Splat(const double* p) {
    return {_mm_load1_pd(p), _mm_load1_pd(p)};
}
inline D Pairs(const double* p) {
    return {_mm_load1_pd(p), _mm_load1_pd(p + 2)};
}
inline D Add(D x, D y) {
    return {_mm_add_pd(x.lo, y.lo), _mm_add_pd(x.hi, y.hi)};
}
inline D Sub(D x, D y) {
    return {_mm_sub_pd(x.lo, y.lo), _mm_sub_pd(x.hi, y.hi)};
}
inline D Mul(D x, D y) {
    return {_mm_mul_pd(x.lo, y.lo), _mm_mul_pd(x.hi, y.hi)};
}

#include "dsp/fft_four_lanes.inc"

}  // namespace sse2

void TransformSse2(const Plan& plan, const float* in, float* out, float* work) {
    sse2::Transform(plan, in, out, work);
}

void SplitSse2(const Plan& split, const float* z, float* x) {
    sse2::Split(split, z, x);
}

}  // namespace fft_detail
