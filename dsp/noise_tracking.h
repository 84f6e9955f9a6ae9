// Per-bin noise tracking and the log-MMSE gain: the arithmetic of the adaptive cleaning on
// one frequency bin's series of frame powers |Y|^2, frame after frame.
//
// The noise power of a bin is followed by minimum statistics on a smoothed power, capped by
// a floor measured over the whole recording, and refined by averaging the frames that look
// like noise alone; the gain is Ephraim and Malah's log-spectral amplitude estimator with a
// decision-directed a-priori SNR.
#pragma once

#include <cstdint>
#include <vector>

// The tracker's settings (seconds are converted to frames by the caller's frame rate).
struct NoiseTrackSettings {
    double smoothing = 0.7;      // first-order recursion of the power over frames
    double minimumWindow = 3.0;  // s, centred window of the minimum statistics
    double minimumBias = 3.0;    // lambda0 = bias * minimum
    double floorSmooth = 0.2;    // s, average of lambda0
    double noiseFrames = 3.0;    // a frame is noise alone where smoothed power < this * lambda0
    double average = 0.4;        // s, average of the noise-alone frames' powers
    double floorFactor = 2.16;   // file-wide floor = this * 5th percentile of smoothed power
    double floorPercentile = 5.0;
    double ddAlpha = 0.98;       // decision-directed weight of the previous frame
    double xiMinDb = -15.0;      // a-priori SNR floor
    double gainFloorDb = -20.0;  // the strongest attenuation
};

// scipy's filters with mode "nearest" over n values: output i reads the values from
// i - size / 2 to i - size / 2 + size - 1, indices clamped into the series.
void CentredMinimum(const float* in, int32_t n, int32_t size, float* out);
void CentredMean(const double* in, int32_t n, int32_t size, double* out);

// The smoothed power of one bin: s_0 = p_0, s_i = (1 - a) p_i + a s_{i-1}.
void SmoothedPower(const float* power, int32_t n, double alpha, float* out);
// The same for `count` series, side by side (their recursions overlap in the processor).
void SmoothedPowers(const float* const* power, int32_t count, int32_t n, double alpha,
                    float* const* out);

// The noise power of one bin over n frames, from its frames' powers and their smoothed
// powers (in which digital-silence frames are marked by `silent`), and the bin's file-wide
// floor. `frameRate` converts the settings' seconds.
//   lambda0 = min(bias * centred minimum of the smoothed power over the non-silent frames,
//                 floor), then averaged over floorSmooth;
//   noise-alone frames: smoothed power < noiseFrames * lambda0 (silent frames count, with
//   power 0);
//   lambda = the noise-alone frames' mean power over `average` where they are over a tenth
//   of the frames, else lambda0; then min(lambda, floor), at least 1e-14.
void TrackNoise(const float* power, const float* smoothed, const uint8_t* silent, int32_t n,
                double floor, double frameRate, const NoiseTrackSettings& settings, double* noise);

// E1(x) = integral from x to infinity of e^-t / t dt, x > 0, from the standard library.
double ExponentialIntegral(double x);

// The log-MMSE gain for a-priori SNR xi and a-posteriori SNR gamma:
//   G = xi / (1 + xi) exp(E1(v) / 2), v = xi gamma / (1 + xi) (at least 1e-8),
// computed exactly (slow), and through a table of exp(E1(v) / 2) (fast, relative error
// under 1e-4).
double LogMmseGainExact(double xi, double gamma);
double LogMmseGain(double xi, double gamma);

// The gains of one bin over n frames: decision-directed
//   xi_t = max(alpha G_{t-1}^2 gamma_{t-1} + (1 - alpha) max(gamma_t - 1, 0), xi_min),
// G_{-1} = gamma_{-1} = 1, and G_t = LogMmseGain clipped to [gain floor, 1]; gamma_t =
// power_t / noise_t. Gains go to `gain`.
void BinGains(const float* power, const double* noise, int32_t n,
              const NoiseTrackSettings& settings, float* gain);
// The same for `count` bins (at most 8) side by side, the same results.
void BinGainsGroup(const float* const* power, const double* const* noise, int32_t count, int32_t n,
                   const NoiseTrackSettings& settings, float* const* gain);

// A histogram of positive values in steps of 1/32 octave (0.07 to 0.13 dB) from 2^-100 to
// 2^40 (values outside, and 0, are counted at the ends), for percentiles of a bin's smoothed
// power over a whole recording in bounded memory.
class PowerHistogram {
  public:
    PowerHistogram();
    void Add(double value);
    void Merge(const PowerHistogram& other);
    int64_t Count() const { return m_count; }
    // The value at q percent, linear within a step (0 when empty).
    double Percentile(double q) const;

  private:
    std::vector<uint32_t> m_counts;
    int64_t m_count = 0;
};
