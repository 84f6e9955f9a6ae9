// The kernels' bulk passes on SSE2, the x86-64 baseline: two doubles per register, so each
// group of four bins is two halves.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/kernel_lanes.h"

namespace kernel_detail {
namespace sse2 {

#include "dsp/four_floats.inc"

// Lanes 0 and 1 sit in lo, lanes 2 and 3 in hi. Each operation below treats the halves separately,
// so the shared passes can be written as if one register held all four doubles.
struct D {
    __m128d lo;
    __m128d hi;
};
// A lane mask: all ones or all zeros in each lane.
using Mask = D;
// The value of Bits when the mask is set in all four lanes.
constexpr int kAllLanes = 0xf;
// The conversion reads just the two low floats of its operand, so movehl first brings floats 2 and
// 3 down for the hi half.
inline D Widen(__m128 x) {
    return {_mm_cvtps_pd(x), _mm_cvtps_pd(_mm_movehl_ps(x, x))};
}
// Each conversion leaves its two rounded floats in the low half of a register; movelh joins them
// in the order 0, 1, 2, 3.
inline __m128 Narrow(D x) {
    return _mm_movelh_ps(_mm_cvtpd_ps(x.lo), _mm_cvtpd_ps(x.hi));
}
inline D Load(const double* p) {
    return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)};
}
inline void Store(double* p, D x) {
    _mm_storeu_pd(p, x.lo);
    _mm_storeu_pd(p + 2, x.hi);
}
inline D Set(double x) {
    return {_mm_set1_pd(x), _mm_set1_pd(x)};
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
inline D Div(D x, D y) {
    return {_mm_div_pd(x.lo, y.lo), _mm_div_pd(x.hi, y.hi)};
}
inline D Sqrt(D x) {
    return {_mm_sqrt_pd(x.lo), _mm_sqrt_pd(x.hi)};
}
// -0.0 has the sign bit alone set, so the and-not clears that bit and keeps the others.
inline D Abs(D x) {
    const __m128d sign = _mm_set1_pd(-0.0);
    return {_mm_andnot_pd(sign, x.lo), _mm_andnot_pd(sign, x.hi)};
}
// If either operand is NaN, the instruction returns the second one, so the order of the arguments
// matters; Min behaves the same.
inline D Max(D x, D y) {
    return {_mm_max_pd(x.lo, y.lo), _mm_max_pd(x.hi, y.hi)};
}
inline D Min(D x, D y) {
    return {_mm_min_pd(x.lo, y.lo), _mm_min_pd(x.hi, y.hi)};
}
// A lane with a NaN compares false here, in Le and in Eq, but true in Ne.
inline Mask Lt(D x, D y) {
    return {_mm_cmplt_pd(x.lo, y.lo), _mm_cmplt_pd(x.hi, y.hi)};
}
inline Mask Le(D x, D y) {
    return {_mm_cmple_pd(x.lo, y.lo), _mm_cmple_pd(x.hi, y.hi)};
}
inline Mask Ne(D x, D y) {
    return {_mm_cmpneq_pd(x.lo, y.lo), _mm_cmpneq_pd(x.hi, y.hi)};
}
inline Mask Eq(D x, D y) {
    return {_mm_cmpeq_pd(x.lo, y.lo), _mm_cmpeq_pd(x.hi, y.hi)};
}
inline D And(D x, D y) {
    return {_mm_and_pd(x.lo, y.lo), _mm_and_pd(x.hi, y.hi)};
}
// SSE2 has no blend instruction. Each mask lane must be all ones or all zeros, or bits of both
// inputs would be mixed into one number.
inline __m128d Select2(__m128d mask, __m128d yes, __m128d no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}
inline D Select(Mask mask, D yes, D no) {
    return {Select2(mask.lo, yes.lo, no.lo), Select2(mask.hi, yes.hi, no.hi)};
}
// Bit k stands for lane k: with lanes 0 and 3 set, lo gives 1 and hi gives 2, shifted to 8, so the
// result is 9.
inline int Bits(Mask mask) {
    return _mm_movemask_pd(mask.lo) | (_mm_movemask_pd(mask.hi) << 2);
}
// Takes the low 32 bits of each 64-bit lane. That loses nothing, because both halves of a mask
// lane are equal.
inline __m128 NarrowMask(Mask mask) {
    return _mm_shuffle_ps(_mm_castpd_ps(mask.lo), _mm_castpd_ps(mask.hi), _MM_SHUFFLE(2, 0, 2, 0));
}
inline F FBlend(Mask mask, F yes, F no) {
    const __m128 m = NarrowMask(mask);
    return _mm_or_ps(_mm_and_ps(m, yes), _mm_andnot_ps(m, no));
}

inline D SetBits(uint64_t bits) {
    const __m128d b = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<int64_t>(bits)));
    return {b, b};
}

// Four 64-bit integers split like D. AsBits and AsDouble reinterpret the same bits without
// converting a value, so a double's exponent and mantissa can be handled as integers.
struct I {
    __m128i lo;
    __m128i hi;
};
inline I AsBits(D x) {
    return {_mm_castpd_si128(x.lo), _mm_castpd_si128(x.hi)};
}
inline D AsDouble(I x) {
    return {_mm_castsi128_pd(x.lo), _mm_castsi128_pd(x.hi)};
}
inline I SetI(uint64_t x) {
    const __m128i v = _mm_set1_epi64x(static_cast<int64_t>(x));
    return {v, v};
}
inline I AndI(I x, I y) {
    return {_mm_and_si128(x.lo, y.lo), _mm_and_si128(x.hi, y.hi)};
}
inline I OrI(I x, I y) {
    return {_mm_or_si128(x.lo, y.lo), _mm_or_si128(x.hi, y.hi)};
}
inline I AddI(I x, I y) {
    return {_mm_add_epi64(x.lo, y.lo), _mm_add_epi64(x.hi, y.hi)};
}
inline I SubI(I x, I y) {
    return {_mm_sub_epi64(x.lo, y.lo), _mm_sub_epi64(x.hi, y.hi)};
}
// A logical shift: zeros enter from the left, so a sign bit is moved down like any other bit and
// not copied.
inline I SrlI(I x, int n) {
    return {_mm_srli_epi64(x.lo, n), _mm_srli_epi64(x.hi, n)};
}
inline I SllI(I x, int n) {
    return {_mm_slli_epi64(x.lo, n), _mm_slli_epi64(x.hi, n)};
}
// SSE2 has no gather instruction, so both indices go through general registers. They are not
// range-checked, and _mm_set_pd takes the upper lane first.
inline __m128d Gather2(const double* table, __m128i i) {
    const int64_t i0 = _mm_cvtsi128_si64(i);
    const int64_t i1 = _mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i));
    return _mm_set_pd(table[i1], table[i0]);
}
inline D Gather(const double* table, I i) {
    return {Gather2(table, i.lo), Gather2(table, i.hi)};
}

#include "dsp/kernel_lanes.inc"
#include "dsp/pow_lanes.inc"

}  // namespace sse2

// The passes are compiled once per instruction set from the same include file. The namespace keeps
// their equal names apart, so the linker cannot merge an inline function built for AVX2 into this
// baseline build; these wrappers give each set its own outside name.
void MagnitudesSse2(const float* x, int32_t count, double* m) {
    sse2::Magnitudes(x, count, m);
}
void QuotientsSse2(const double* m, const float* limit, int32_t count, double* ratio) {
    sse2::Quotients(m, limit, count, ratio);
}
void GateSse2(float* x, int32_t count, double threshold, float g) {
    sse2::Gate(x, count, threshold, g);
}
void SmoothSse2(double* ratio, float* state, int32_t count) {
    sse2::Smooth(ratio, state, count);
}
void ScaleSse2(float* x, const double* gain, int32_t count) {
    sse2::Scale(x, gain, count);
}
void MirrorSse2(float* x) {
    sse2::Mirror(x);
}

int32_t Pow03Sse2(const double* x, int32_t count, double* y, const PowTables& tables) {
    return sse2::Pow03(x, count, y, tables);
}

void HarmonicsSse2(float* limit, const int32_t* strong, const double* first, int32_t count,
                   const double (*rise)[4]) {
    sse2::Harmonics(limit, strong, first, count, rise);
}

void RatiosSse2(const float* x, const float* limit, int32_t count, double* ratio) {
    sse2::Ratios(x, limit, count, ratio);
}

void PassBitsSse2(const float* x, const double* m, int32_t mCount, float threshold,
                  uint64_t* bits) {
    sse2::PassBits(x, m, mCount, threshold, bits);
}

}  // namespace kernel_detail
