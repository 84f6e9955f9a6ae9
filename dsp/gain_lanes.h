// The decision-directed log-MMSE recursion of eight bins in the lanes of one register
// (dsp/noise_tracking.cpp's BinGainsGroup chooses it where the processor has AVX-512).
// Internal to dsp/.
#pragma once

#include <cstdint>

namespace gain_detail {

// The recursion's constants and exp(E1(v) / 2)'s table (see noise_tracking.cpp).
struct GainConstants {
    double alpha, rest, xiMin, gMin;
    const double* factor;  // the table's values, octave * steps + step
    int32_t low, high, bits;
};

// n frames of eight bins, interleaved: power[8 i + b], noise[8 i + b], gain[8 i + b]; the
// previous frame's gains and a-posteriori SNRs in state[0 ... 7] and state[8 ... 15], updated.
// The same operations in the same order as the scalar recursion, so the same bits.
void GainsEightAvx512(const double* power, const double* noise, int32_t n,
                      const GainConstants& constants, double* state, float* gain);

}  // namespace gain_detail
