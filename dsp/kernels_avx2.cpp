// The kernels' bulk passes on AVX2 (built with -mavx2 and without FMA, see
// CMakeLists.txt): four doubles per register. Chosen at run time only where the processor
// has AVX2.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/kernel_lanes.h"

namespace kernel_detail {
namespace avx2 {

using D4 = __m256d;
inline D4 Widen(__m128 x) {
    return _mm256_cvtps_pd(x);
}
inline __m128 Narrow(D4 x) {
    return _mm256_cvtpd_ps(x);
}
inline D4 Load(const double* p) {
    return _mm256_loadu_pd(p);
}
inline void Store(double* p, D4 x) {
    _mm256_storeu_pd(p, x);
}
inline D4 Set(double x) {
    return _mm256_set1_pd(x);
}
inline D4 Add(D4 x, D4 y) {
    return _mm256_add_pd(x, y);
}
inline D4 Sub(D4 x, D4 y) {
    return _mm256_sub_pd(x, y);
}
inline D4 Mul(D4 x, D4 y) {
    return _mm256_mul_pd(x, y);
}
inline D4 Div(D4 x, D4 y) {
    return _mm256_div_pd(x, y);
}
inline D4 Sqrt(D4 x) {
    return _mm256_sqrt_pd(x);
}
inline D4 Abs(D4 x) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
}
inline D4 Max(D4 x, D4 y) {
    return _mm256_max_pd(x, y);
}
inline D4 Min(D4 x, D4 y) {
    return _mm256_min_pd(x, y);
}
inline D4 Lt(D4 x, D4 y) {
    return _mm256_cmp_pd(x, y, _CMP_LT_OQ);
}
inline D4 Le(D4 x, D4 y) {
    return _mm256_cmp_pd(x, y, _CMP_LE_OQ);
}
inline D4 Ne(D4 x, D4 y) {
    return _mm256_cmp_pd(x, y, _CMP_NEQ_UQ);
}
inline D4 Eq(D4 x, D4 y) {
    return _mm256_cmp_pd(x, y, _CMP_EQ_OQ);
}
inline D4 And(D4 x, D4 y) {
    return _mm256_and_pd(x, y);
}
inline D4 Select(D4 mask, D4 yes, D4 no) {
    return _mm256_blendv_pd(no, yes, mask);
}
inline int Bits(D4 mask) {
    return _mm256_movemask_pd(mask);
}
inline __m128 NarrowMask(D4 mask) {
    const __m256 m = _mm256_castpd_ps(mask);
    return _mm_shuffle_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1),
                          _MM_SHUFFLE(2, 0, 2, 0));
}

inline D4 SetBits(uint64_t bits) {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<int64_t>(bits)));
}

using I4 = __m256i;
inline I4 AsBits(D4 x) {
    return _mm256_castpd_si256(x);
}
inline D4 AsDouble(I4 x) {
    return _mm256_castsi256_pd(x);
}
inline I4 SetI(uint64_t x) {
    return _mm256_set1_epi64x(static_cast<int64_t>(x));
}
inline I4 AndI(I4 x, I4 y) {
    return _mm256_and_si256(x, y);
}
inline I4 OrI(I4 x, I4 y) {
    return _mm256_or_si256(x, y);
}
inline I4 AddI(I4 x, I4 y) {
    return _mm256_add_epi64(x, y);
}
inline I4 SubI(I4 x, I4 y) {
    return _mm256_sub_epi64(x, y);
}
inline I4 SrlI(I4 x, int n) {
    return _mm256_srli_epi64(x, n);
}
inline I4 SllI(I4 x, int n) {
    return _mm256_slli_epi64(x, n);
}
inline D4 Gather(const double* table, I4 i) {
    return _mm256_i64gather_pd(table, i, 8);
}

#include "dsp/kernel_lanes.inc"

}  // namespace avx2

void MagnitudesAvx2(const float* x, int32_t count, double* m) {
    avx2::Magnitudes(x, count, m);
}
void QuotientsAvx2(const double* m, const float* limit, int32_t count, double* ratio) {
    avx2::Quotients(m, limit, count, ratio);
}
void GateAvx2(float* x, int32_t count, double threshold, float g) {
    avx2::Gate(x, count, threshold, g);
}
void SmoothAvx2(double* ratio, float* state, int32_t count) {
    avx2::Smooth(ratio, state, count);
}
void ScaleAvx2(float* x, const double* gain, int32_t count) {
    avx2::Scale(x, gain, count);
}
void MirrorAvx2(float* x) {
    avx2::Mirror(x);
}

int32_t Pow03Avx2(const double* x, int32_t count, double* y, const PowTables& tables) {
    return avx2::Pow03(x, count, y, tables);
}

void HarmonicsAvx2(float* limit, const int32_t* strong, const double* first, int32_t count,
                   const double (*rise)[4]) {
    avx2::Harmonics(limit, strong, first, count, rise);
}

void RatiosAvx2(const float* x, const float* limit, int32_t count, double* ratio) {
    avx2::Ratios(x, limit, count, ratio);
}

}  // namespace kernel_detail
