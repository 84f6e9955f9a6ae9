// Internal interface between kernels.cpp and the kernels' bulk passes, which are compiled
// once per instruction set (kernels_sse2.cpp, kernels_avx2.cpp, kernels_avx512.cpp) from
// kernel_lanes.inc,
// plus plain scalar versions (kernels.cpp). Every version gives the same bits: the same
// double operations lane by lane, rounded to float at the same points.
//
// Magnitudes reproduce the C library's hypot: the vector versions perform, per lane, the
// operations of glibc's hypot as built for x86-64 without FMA (the only variant glibc has
// there), which for float inputs reduces to one straight sequence of correctly rounded
// operations; lanes with an infinite or NaN part call hypot itself. kernels.cpp checks the
// vector magnitudes against hypot once, at first use, and uses hypot itself when they
// differ (another C library).
//
// Deliberately free of inline functions and templates: the AVX2 translation unit includes
// it, and nothing compiled there may be shared with the baseline code.
#pragma once

#include <cfloat>
#include <cstdint>

// The same arithmetic requirements as the transforms (see dsp/fft_stages.h): no x87, no
// fast-math, no FMA; only kernels_fma.cpp, whose pow is not held to fixed roundings (see
// pow_lanes.inc), is built with FMA (kernels_avx512.cpp's pow uses AVX-512's own).
#if FLT_EVAL_METHOD != 0
#error "dsp/ needs FLT_EVAL_METHOD 0 (SSE2 arithmetic, not x87)"
#endif
#if defined(__FAST_MATH__)
#error "dsp/ must not be built with -ffast-math"
#endif
// clang counts FMA as part of AVX-512F (see fft_stages.h).
#if defined(__FMA__) && !defined(TIDALUX_POW_FMA) && !(defined(__clang__) && defined(__AVX512F__))
#error "dsp/ must be built without FMA instructions (-mno-fma)"
#endif

namespace kernel_detail {

// m[k] = hypot(double(x[2k]), double(x[2k + 1])) for k < count; x interleaved complex.
void MagnitudesScalar(const float* x, int32_t count, double* m);
// ratio[k] = m[k] / limit[k] where that is below 1, else exactly 1.0 (also for NaN).
void QuotientsScalar(const double* m, const float* limit, int32_t count, double* ratio);
// The same with m[k] the magnitude of x[k] (interleaved complex values).
void RatiosScalar(const float* x, const float* limit, int32_t count, double* ratio);
// BasicGate's scaling: both parts of each bin k < count whose magnitude m is below the
// threshold times m * g, each product rounded to float; the others are not written.
void GateScalar(float* x, int32_t count, double threshold, float g);
// For k < count: a ratio below 1 and below state[k] becomes 0.7 state[k] + 0.3 ratio;
// state[k] = float(ratio[k]).
void SmoothScalar(double* ratio, float* state, int32_t count);
// Both parts of every element k < count whose gain is not exactly 1 times gain[k], each
// product rounded to float; the others are not written.
void ScaleScalar(float* x, const double* gain, int32_t count);
// x[4096 - k] = conj(x[k]) for k = 1 .. 2048 (x: 4096 interleaved complex values).
void MirrorScalar(float* x);
// ClarifyMask's harmonic protection on the float thresholds limit[0 .. 2048]: for each
// strong bin strong[i] (increasing, 2 .. 1024) with first factor first[i], the windows of
// its harmonics in order (see kernels.cpp). rise[w][t] = 1 - cos(2 pi t / w), w = 1 .. 4.
void HarmonicsScalar(float* limit, const int32_t* strong, const double* first, int32_t count,
                     const double (*rise)[4]);
// The bins that pass whatever their thresholds (at most threshold, a float): bit k of
// bits[k / 64] is set for k < 2048 where the larger part of x[k] exceeds threshold
// (1 + 2^-40), or k < mCount and m[k] >= threshold; bits[32] (2048 .. 2111) is all ones.
// mCount is a multiple of 8; bits has 33 words.
void PassBitsScalar(const float* x, const double* m, int32_t mCount, float threshold,
                    uint64_t* bits);

// The tables of the vector pow(x, 0.3), built once by kernels.cpp in double-double
// arithmetic (about 100 bits). With x = 2^e f, f in [1, 2) in row i = the first 7 bits
// of f's fraction, and u = f inverse[i] - 1 (exact, |u| < 2^-7.9):
//   0.3 ln x = e 0.3 ln 2 + 0.3 ln(1 / inverse[i]) + 0.3 log1p(u) = n ln 2 / 128 + r,
//   x^0.3 = 2^(n / 128) e^r.
// Each table value is hi + lo.
struct PowTables {
    double inverse[128];  // 1 / (1 + (i + 1/2) / 128) rounded to 18 significant bits
    double logHi[128];    // -0.3 ln inverse[i]
    double logLo[128];
    double expHi[128];  // 2^(i / 128)
    double expLo[128];
    double ln2Hi;  // 0.3 ln 2, the high part with 42 significant bits (e ln2Hi is exact)
    double ln2Lo;
    double stepHi;  // ln 2 / 128, the high part with 35 significant bits (n stepHi is exact)
    double stepLo;
    double inverseStep;  // 128 / ln 2, rounded
};

// y[k] = pow(x[k], 0.3) for k < count, bit for bit. The vector versions compute x^0.3 to
// within about 2^-62 of its value (two doubles per value), and take the double nearest
// to that where the exact value is certainly far enough from a half-way point between
// two doubles for the C library to round it the same way: glibc's pow stays within 0.52
// ulp, its value before the last rounding within about 0.02 ulp of the exact one (by its
// own error analysis; sweeps of hundreds of millions of values against it found none
// beyond 0.01 ulp, with and without its FMA variant); this code asks for 1/32 ulp and
// 2^-62 on top. The others (6.6 % of random values, 10 % just below 1), and any x outside
// 2^-1000 .. 2, call pow itself. Return the number of values that called pow.
int32_t Pow03Scalar(const double* x, int32_t count, double* y, const PowTables& tables);
// How many of a fixed set of arguments (powers of two, values just below 1 and 0, the
// smallest normal and subnormal numbers, a spread over every binade of (0, 2]) get other
// bits from pow03 than from pow(x, 0.3).
int32_t PowMismatches(int32_t (*pow03)(const double*, int32_t, double*, const PowTables&));
// The tables, built on first use.
const PowTables& Pow03Tables();

// How many of a fixed set of arguments (hard cases of the correction step, zeros, the
// smallest and largest floats, infinities, NaN, a spread of magnitudes) get other bits
// from magnitudes than from hypot.
int32_t MagnitudeMismatches(void (*magnitudes)(const float*, int32_t, double*));

#if defined(__x86_64__)
void MagnitudesSse2(const float* x, int32_t count, double* m);
void QuotientsSse2(const double* m, const float* limit, int32_t count, double* ratio);
void RatiosSse2(const float* x, const float* limit, int32_t count, double* ratio);
void GateSse2(float* x, int32_t count, double threshold, float g);
void SmoothSse2(double* ratio, float* state, int32_t count);
void ScaleSse2(float* x, const double* gain, int32_t count);
void MirrorSse2(float* x);
int32_t Pow03Sse2(const double* x, int32_t count, double* y, const PowTables& tables);
void HarmonicsSse2(float* limit, const int32_t* strong, const double* first, int32_t count,
                   const double (*rise)[4]);
void PassBitsSse2(const float* x, const double* m, int32_t mCount, float threshold, uint64_t* bits);

void MagnitudesAvx2(const float* x, int32_t count, double* m);
void QuotientsAvx2(const double* m, const float* limit, int32_t count, double* ratio);
void RatiosAvx2(const float* x, const float* limit, int32_t count, double* ratio);
void GateAvx2(float* x, int32_t count, double threshold, float g);
void SmoothAvx2(double* ratio, float* state, int32_t count);
void ScaleAvx2(float* x, const double* gain, int32_t count);
void MirrorAvx2(float* x);
int32_t Pow03Avx2(const double* x, int32_t count, double* y, const PowTables& tables);
// The same with FMA instructions (only where the processor has them).
int32_t Pow03Fma(const double* x, int32_t count, double* y, const PowTables& tables);
void HarmonicsAvx2(float* limit, const int32_t* strong, const double* first, int32_t count,
                   const double (*rise)[4]);
void PassBitsAvx2(const float* x, const double* m, int32_t mCount, float threshold, uint64_t* bits);

void MagnitudesAvx512(const float* x, int32_t count, double* m);
void QuotientsAvx512(const double* m, const float* limit, int32_t count, double* ratio);
void RatiosAvx512(const float* x, const float* limit, int32_t count, double* ratio);
void GateAvx512(float* x, int32_t count, double threshold, float g);
void SmoothAvx512(double* ratio, float* state, int32_t count);
void ScaleAvx512(float* x, const double* gain, int32_t count);
void MirrorAvx512(float* x);
int32_t Pow03Avx512(const double* x, int32_t count, double* y, const PowTables& tables);
void HarmonicsAvx512(float* limit, const int32_t* strong, const double* first, int32_t count,
                     const double (*rise)[4]);
void PassBitsAvx512(const float* x, const double* m, int32_t mCount, float threshold,
                    uint64_t* bits);
#endif

}  // namespace kernel_detail
