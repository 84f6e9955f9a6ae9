// The kernels' bulk passes on AVX-512 (built with -mavx512f -mavx512vl and without FMA
// contraction, see CMakeLists.txt): eight doubles per register. pow(x, 0.3), which is not
// held to fixed roundings (see pow_lanes.inc), takes its exact products from AVX-512's own
// fused multiply-add; no other pass fuses anything. Chosen at run time only where the
// processor has AVX-512F and VL.
//
// g++ 12 reports the deliberately undefined register inside some AVX-512 intrinsics
// (_mm512_cvtps_pd and others) as (maybe) uninitialised, from the header's own lines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/kernel_lanes.h"

namespace kernel_detail {
namespace avx512 {

// The lane operations first, then the passes that use them.
#include "dsp/lanes_avx512.inc"

#include "dsp/kernel_lanes.inc"
#define TIDALUX_POW_FMA 1
#include "dsp/pow_lanes.inc"
#undef TIDALUX_POW_FMA

}  // namespace avx512

void MagnitudesAvx512(const float* x, int32_t count, double* m) {
    avx512::Magnitudes(x, count, m);
}
void QuotientsAvx512(const double* m, const float* limit, int32_t count, double* ratio) {
    avx512::Quotients(m, limit, count, ratio);
}
void RatiosAvx512(const float* x, const float* limit, int32_t count, double* ratio) {
    avx512::Ratios(x, limit, count, ratio);
}
void GateAvx512(float* x, int32_t count, double threshold, float g) {
    avx512::Gate(x, count, threshold, g);
}
void SmoothAvx512(double* ratio, float* state, int32_t count) {
    avx512::Smooth(ratio, state, count);
}
void ScaleAvx512(float* x, const double* gain, int32_t count) {
    avx512::Scale(x, gain, count);
}
void MirrorAvx512(float* x) {
    avx512::Mirror(x);
}
int32_t Pow03Avx512(const double* x, int32_t count, double* y, const PowTables& tables) {
    return avx512::Pow03(x, count, y, tables);
}
void HarmonicsAvx512(float* limit, const int32_t* strong, const double* first, int32_t count,
                     const double (*rise)[4]) {
    avx512::Harmonics(limit, strong, first, count, rise);
}

void PassBitsAvx512(const float* x, const double* m, int32_t mCount, float threshold,
                    uint64_t* bits) {
    avx512::PassBits(x, m, mCount, threshold, bits);
}

}  // namespace kernel_detail
