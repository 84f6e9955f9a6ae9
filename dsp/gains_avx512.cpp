// The decision-directed gains of eight bins on AVX-512 (built with -mavx512f -mavx512vl and
// without FMA contraction, see CMakeLists.txt). Chosen at run time only where the processor
// has AVX-512F and VL.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "dsp/gain_lanes.h"

namespace gain_detail {

// Lanes are independent bins, while frames run strictly one after another: a frame's gain and
// gamma (power over noise) feed the next frame's xi. Within a frame, xi gives the Wiener gain,
// that and gamma give v, and the interpolated table value at v scales the Wiener gain into the
// result.
void GainsEightAvx512(const double* power, const double* noise, int32_t n, const GainConstants& c,
                      double* state, float* gain) {
    const __m512d alpha = _mm512_set1_pd(c.alpha), rest = _mm512_set1_pd(c.rest);
    const __m512d xiMin = _mm512_set1_pd(c.xiMin), gMin = _mm512_set1_pd(c.gMin);
    const __m512d one = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd();
    const __m512d vMin = _mm512_set1_pd(1e-8);
    const int32_t rest52 = 52 - c.bits;
    const __m512i stepMask = _mm512_set1_epi64((int64_t{1} << c.bits) - 1);
    const __m512i fractionMask = _mm512_set1_epi64((int64_t{1} << rest52) - 1);
    // A fraction below 2^52 as a double: its bits under the exponent of 2^52, minus 2^52.
    const __m512i twoTo52Bits = _mm512_set1_epi64(0x4330000000000000);
    const __m512d twoTo52 = _mm512_set1_pd(4503599627370496.0);
    const __m512d fractionScale = _mm512_set1_pd(1.0 / static_cast<double>(int64_t{1} << rest52));
    const __m512i octaveBias = _mm512_set1_epi64(1023 + c.low);
    const __m512i octaves = _mm512_set1_epi64(c.high - c.low);
    // Highest index the gathers may use. They also read the entry after it, so the table must hold
    // lastIndex + 2 values.
    const __m512i lastIndex = _mm512_set1_epi64(int64_t{c.high - c.low} << c.bits);
    __m512d previousGain = _mm512_loadu_pd(state), previousGamma = _mm512_loadu_pd(state + 8);
    for (int32_t i = 0; i < n; ++i) {
        const __m512d gamma =
            _mm512_div_pd(_mm512_loadu_pd(power + 8 * i), _mm512_loadu_pd(noise + 8 * i));
        // Multiplied strictly left to right, since another grouping could round differently from
        // the scalar recursion.
        const __m512d carried = _mm512_mul_pd(
            _mm512_mul_pd(_mm512_mul_pd(alpha, previousGain), previousGain), previousGamma);
        // The constant stands second because max returns its second operand when the first is NaN:
        // a gamma of 0/0 gives 0 here.
        const __m512d fresh = _mm512_mul_pd(rest, _mm512_max_pd(_mm512_sub_pd(gamma, one), zero));
        const __m512d xi = _mm512_max_pd(_mm512_add_pd(carried, fresh), xiMin);
        const __m512d wiener = _mm512_div_pd(xi, _mm512_add_pd(one, xi));
        const __m512d v = _mm512_max_pd(_mm512_mul_pd(wiener, gamma), vMin);
        // exp(E1(v) / 2): octave and step from the bits (v >= 1e-8 lies above the table's
        // lowest octave), 1 from the table's top on.
        const __m512i bits = _mm512_castpd_si512(v);
        // v is positive, so its sign bit is 0 and the shift leaves just the biased exponent. With
        // low = -27 and bits = 2, v = 3.25 = 1.625 * 2 gives octave 28, step 2, index 114 and
        // fraction 0.5.
        const __m512i octave = _mm512_sub_epi64(_mm512_srli_epi64(bits, 52), octaveBias);
        const __mmask8 inTable = _mm512_cmplt_epi64_mask(octave, octaves);
        const __m512i step = _mm512_and_si512(_mm512_srli_epi64(bits, rest52), stepMask);
        const __m512i index =
            _mm512_min_epi64(_mm512_add_epi64(_mm512_slli_epi64(octave, c.bits), step), lastIndex);
        const __m512d fraction =
            _mm512_mul_pd(_mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(
                                            _mm512_and_si512(bits, fractionMask), twoTo52Bits)),
                                        twoTo52),
                          fractionScale);
        const __m512d t0 = _mm512_i64gather_pd(index, c.factor, 8);
        const __m512d t1 = _mm512_i64gather_pd(index, c.factor + 1, 8);
        // A set mask bit takes the interpolated value. Lanes past the top gathered at the clamped
        // index, and that value is dropped for 1.
        const __m512d factor = _mm512_mask_blend_pd(
            inTable, one, _mm512_add_pd(t0, _mm512_mul_pd(fraction, _mm512_sub_pd(t1, t0))));
        const __m512d g = _mm512_min_pd(_mm512_max_pd(_mm512_mul_pd(wiener, factor), gMin), one);
        _mm256_storeu_ps(gain + 8 * i, _mm512_cvtpd_ps(g));
        // The recursion carries the clamped gain in double, not the float just stored.
        previousGain = g;
        previousGamma = gamma;
    }
    // Saved so that a later call can continue with the next frames; with n = 0 the state stays as
    // it was.
    _mm512_storeu_pd(state, previousGain);
    _mm512_storeu_pd(state + 8, previousGamma);
}

}  // namespace gain_detail
