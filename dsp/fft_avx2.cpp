// The vector stages on AVX2 (built with -mavx2 and without FMA, see CMakeLists.txt): four
// doubles per register. Chosen at run time only where the processor has AVX2.
#include <immintrin.h>

#include "dsp/fft_stages.h"

namespace fft_detail {
namespace avx2 {

using D = __m256d;
inline D Widen(__m128 x) {
    return _mm256_cvtps_pd(x);
}
inline __m128 Narrow(D x) {
    return _mm256_cvtpd_ps(x);
}
inline D Load(const double* p) {
    return _mm256_loadu_pd(p);
}
inline D Splat(const double* p) {
    return _mm256_broadcast_sd(p);
}
inline D Pairs(const double* p) {
    return _mm256_movedup_pd(_mm256_loadu_pd(p));
}
inline D Add(D x, D y) {
    return _mm256_add_pd(x, y);
}
inline D Sub(D x, D y) {
    return _mm256_sub_pd(x, y);
}
inline D Mul(D x, D y) {
    return _mm256_mul_pd(x, y);
}

#include "dsp/fft_four_lanes.inc"

}  // namespace avx2

void TransformAvx2(const Plan& plan, const float* in, float* out, float* work) {
    avx2::Transform(plan, in, out, work);
}

void SplitAvx2(const Plan& split, const float* z, float* x) {
    avx2::Split(split, z, x);
}

}  // namespace fft_detail
