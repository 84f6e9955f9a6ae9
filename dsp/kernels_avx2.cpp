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

// The lane operations first, then the passes that use them.
#include "dsp/lanes_avx2.inc"

#include "dsp/kernel_lanes.inc"
#include "dsp/pow_lanes.inc"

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

void PassBitsAvx2(const float* x, const double* m, int32_t mCount, float threshold,
                  uint64_t* bits) {
    avx2::PassBits(x, m, mCount, threshold, bits);
}

}  // namespace kernel_detail
