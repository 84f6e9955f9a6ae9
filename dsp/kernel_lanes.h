// Internal interface between kernels.cpp and the kernels' bulk passes, which are compiled
// once per instruction set (kernels_sse2.cpp, kernels_avx2.cpp) from kernel_lanes.inc,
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

#include <cstdint>

#include "dsp/fft_stages.h"  // the arithmetic checks (no x87, no fast-math, no FMA)

namespace kernel_detail {

// m[k] = hypot(double(x[2k]), double(x[2k + 1])) for k < count; x interleaved complex.
void MagnitudesScalar(const float* x, int32_t count, double* m);
// ratio[k] = m[k] / limit[k] where that is below 1, else exactly 1.0 (also for NaN).
void QuotientsScalar(const double* m, const float* limit, int32_t count, double* ratio);
// gain[k] = m[k] * g where m[k] < threshold, else exactly 1.0.
void GateGainsScalar(const double* m, double threshold, float g, int32_t count, double* gain);
// For k < count: a ratio below 1 and below state[k] becomes 0.7 state[k] + 0.3 ratio;
// state[k] = float(ratio[k]).
void SmoothScalar(double* ratio, float* state, int32_t count);
// Both parts of every element k < count whose gain is not exactly 1 times gain[k], each
// product rounded to float; the others are not written.
void ScaleScalar(float* x, const double* gain, int32_t count);
// x[4096 - k] = conj(x[k]) for k = 1 .. 2048 (x: 4096 interleaved complex values).
void MirrorScalar(float* x);

// How many of a fixed set of arguments (hard cases of the correction step, zeros, the
// smallest and largest floats, infinities, NaN, a spread of magnitudes) get other bits
// from magnitudes than from hypot.
int32_t MagnitudeMismatches(void (*magnitudes)(const float*, int32_t, double*));

#if defined(__x86_64__)
void MagnitudesSse2(const float* x, int32_t count, double* m);
void QuotientsSse2(const double* m, const float* limit, int32_t count, double* ratio);
void GateGainsSse2(const double* m, double threshold, float g, int32_t count, double* gain);
void SmoothSse2(double* ratio, float* state, int32_t count);
void ScaleSse2(float* x, const double* gain, int32_t count);
void MirrorSse2(float* x);

void MagnitudesAvx2(const float* x, int32_t count, double* m);
void QuotientsAvx2(const double* m, const float* limit, int32_t count, double* ratio);
void GateGainsAvx2(const double* m, double threshold, float g, int32_t count, double* gain);
void SmoothAvx2(double* ratio, float* state, int32_t count);
void ScaleAvx2(float* x, const double* gain, int32_t count);
void MirrorAvx2(float* x);
#endif

}  // namespace kernel_detail
