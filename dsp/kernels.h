// Noise-reduction kernels: attenuate, in place, the spectrum of one windowed 4096-sample
// frame (as produced by RealFft: bins 0 .. 2048 valid) against the noise threshold, then
// write bins 2049 .. 4095 as the conjugate mirror of the lower half so that the inverse
// transform yields real samples.
#pragma once

#include <cstdint>

#include "dsp/vector.h"

constexpr int32_t kSpectrumSize = 4096;
constexpr int32_t kSpectrumBins = kSpectrumSize / 2 + 1;  // bins 0 .. 2048

// Per-channel smoothing state of ClarifyMask: element k (1 .. 2048) is the gain bin k got
// in the previous frame; element 0 is unused. Starts (and Reset() returns) at -1, so the
// first frame of a file is never smoothed.
class ClarifyState {
  public:
    ClarifyState() { Reset(); }
    void Reset();

    float& operator[](int32_t k) { return m_gain[k]; }
    const float& operator[](int32_t k) const { return m_gain[k]; }
    float* Data() { return m_gain; }
    const float* Data() const { return m_gain; }

  private:
    float m_gain[kSpectrumBins];
};

// Bins below the threshold T get magnitude |X|^2 / T with the phase unchanged; bins at or
// above it pass. Returns 1, or 0 without touching a spectrum that does not have 4096
// elements.
int BasicGate(ComplexVector& spectrum, double threshold);

// Per-bin thresholds that dip around the harmonics of strong bins, gains that fall only
// 30 % of the way to their new value per frame (state), and the same mirror. Returns 1,
// or 0 without touching anything when the spectrum does not have 4096 elements.
//
// The same as the three stages below called in order with a buffer of kSpectrumBins
// doubles; only ClarifySmooth depends on the previous frame, so the other two may run for
// several frames at once (on different buffers).
int ClarifyMask(ComplexVector& spectrum, ClarifyState& state, double threshold);

// Stage 1, independent of other frames: ratio[k] = |X[k]| / M[k] for k = 0 .. 2048, where
// M[k] is bin k's threshold after the harmonic protection, rounded to float; exactly 1.0
// where that quotient is not below 1 (the bin passes). The spectrum is only read. Returns
// 1, or 0 without writing ratio when the spectrum does not have 4096 elements.
int ClarifyRatios(const ComplexVector& spectrum, double threshold, double* ratio);

// Stage 2, frame after frame: turns ratio[1 .. 2048] into the final gains (a ratio below
// 1 that is below the previous frame's gain moves only 30 % of the way down) and stores
// them, rounded to float, in the state. ratio[0] is left as it is: bin 0 has no state.
void ClarifySmooth(double* ratio, ClarifyState& state);

// Stage 3, per frame: both parts of every bin 0 .. 2048 whose gain is not exactly 1 times
// that gain, each product rounded to float, and the conjugate mirror. Returns 1, or 0
// without touching the spectrum when it does not have 4096 elements.
int ApplyRatios(ComplexVector& spectrum, const double* ratio);
