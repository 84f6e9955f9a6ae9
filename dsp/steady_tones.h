// Steady tones: finding the tones that sound through a whole recording (mains hum with its
// harmonics, a fan's whine) in percentile spectra, and the block arithmetic that follows each
// tone's slowly changing complex amplitude so that it can be subtracted.
//
// Finding works on long Blackman-Harris frames (32768 points at 48 kHz): a tone must show in
// nearly every frame, so the spectrum used is a low percentile over frames, in dB. Following
// works at two block rates: blocks of about 5 ms hold the demodulated sums of each tone, and
// super-blocks of four blocks carry its amplitude, which a Hann window of one or two seconds
// averages.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// ---- Finding ----------------------------------------------------------------------------

// The value at q percent of values[0 .. n-1] with linear interpolation between the two
// nearest ranks (rank q / 100 * (n - 1)); reorders the values. 0 for n == 0.
double Percentile(float* values, int32_t n, double q);

// Periodic four-term Blackman-Harris window of n points.
std::vector<float> BlackmanHarrisWindow(int32_t n);

struct SteadyTone {
    double frequency = 0.0;  // Hz
    double levelDb = 0.0;    // peak of the low-percentile spectrum, dB of |X|^2
    double excessDb = 0.0;   // over the median of the bins around it
    bool mains = false;      // a harmonic of the locked 50 or 60 Hz series
};

// What the tone search takes: per bin k = 0 ... bins-1, dB of |X|^2 of the long frames.
struct ToneSpectra {
    std::vector<double> steady;  // 3rd percentile over all frames
    std::vector<double> first;   // 5th percentile over the frames of the first half
    std::vector<double> second;  // ... and of the second half
    double binHz = 0.0;          // sample rate / frame length
    double rate = 0.0;           // sample rate
};

// The tones to cancel, by frequency.
//   Candidates: local maxima over +-3 bins above 20 Hz whose excess (steady level minus the
//   median of the steady levels over +-20 bins) is over 10 dB, frequency by parabolic
//   interpolation.
//   Mains: when at least 3 candidates lie within 1 Hz of multiples of 50 (or 60) Hz, the
//   series with more of them gets f0 = median(f / round(f / mains)) and every harmonic up to
//   4 kHz whose bin (+-1) has an excess over 6 dB or which has a candidate within 2 Hz.
//   Other candidates within 3 Hz of a harmonic of f0 are dropped.
//   Others: kept only with an excess of 16 dB and the same frequency (within 0.15 Hz) in
//   both halves of the recording, which held notes of music do not have.
std::vector<SteadyTone> FindSteadyTones(const ToneSpectra& spectra);

// The bins of the candidates above (local maxima over +-3 bins above 20 Hz with an excess
// over 10 dB), from the steady spectrum alone: FindSteadyTones reads the halves' spectra
// only within 3 bins of them.
std::vector<int32_t> ToneCandidateBins(const std::vector<double>& steady, double binHz);

// ---- Following --------------------------------------------------------------------------

// The block geometry at a sample rate: blocks of about 5 ms, four to a super-block.
struct ToneBlocks {
    int32_t blockSamples = 1;  // samples per block
    int32_t perSuper = 4;      // blocks per super-block
    double blockRate = 0.0;    // blocks per second
    explicit ToneBlocks(double rate);
    int64_t SuperSamples() const { return int64_t{blockSamples} * perSuper; }
};

// Demodulated block sums of several tones at once:
//   sums[b * tones + t] = sum over the samples n of block b of x[n] e^(-j 2 pi f_t n / rate),
// for blocks firstBlock ... firstBlock + blocks - 1 (absolute block numbers; a block reaches
// past `x` only at the recording's end, where it simply holds fewer samples). `x` holds the
// samples from absolute sample xStart on, xCount of them.
class ToneDemodulator {
  public:
    ToneDemodulator(const std::vector<double>& frequencies, double rate, int32_t blockSamples);
    void BlockSums(const float* x, int64_t xStart, int64_t xCount, int64_t firstBlock,
                   int64_t blocks, std::complex<double>* sums) const;
    // Subtracts from y (samples from yStart on, yCount of them) 2 Re(a_t(n) e^(j 2 pi f_t n /
    // rate)) of every tone, where a_t(n) is amp[s * tones + t] at the centre of super-block
    // firstSuper + s, interpolated linearly between centres and held beyond the first and
    // last (supers of them).
    void Subtract(const std::complex<double>* amp, int64_t firstSuper, int64_t supers,
                  int32_t perSuper, float* y, int64_t yStart, int64_t yCount) const;
    int32_t Tones() const { return static_cast<int32_t>(m_frequencies.size()); }

  private:
    // e^(-j 2 pi f n / rate) for the sample n, with the phase reduced in long double.
    std::complex<double> Phase(int32_t tone, int64_t n) const;

    std::vector<double> m_frequencies;
    double m_rate;
    int32_t m_blockSamples;
    // Per offset m in a block and tone t: e^(-j 2 pi f_t m / rate) at [m * tones + t].
    std::vector<float> m_re, m_im;
};

// Symmetric Hann taps as numpy.hanning(n): 0.5 - 0.5 cos(2 pi i / (n - 1)); {1} for n == 1.
std::vector<double> HannTaps(int32_t n);

// The local power at one frequency, per block: |sum_j sums[b + j - h] taps[j]|^2 divided by
// (blockSamples * sum of taps)^2, h = taps / 2 (zero outside `blocks`): the power of the
// demodulated signal averaged over about 50 ms. `stride` steps through interleaved sums.
void LocalPower(const std::complex<double>* sums, int64_t blocks, int32_t stride,
                const std::vector<double>& taps, int32_t blockSamples, double* power);

// One tone's amplitude per super-block from its block sums:
//   v_b = 1 / max(local power_b, 2 median), the weight that keeps loud passages near the
//   tone's frequency from pulling its estimate;
//   a_s = sum_j (v Z)_{s+j-h} w_j / sum_j (v count)_{s+j-h} w_j over the super-blocks,
//   w the long Hann taps. `counts` holds the samples of each block (a block past the end of
//   the recording has 0). `blocks` is a multiple of perSuper; amp gets blocks / perSuper
//   values.
void ToneAmplitude(const std::complex<double>* sums, int32_t stride, const double* localPower,
                   double median, const int32_t* counts, int64_t blocks, int32_t perSuper,
                   const std::vector<double>& longTaps, std::complex<double>* amp);

// Shrinks amplitudes by the leakage measured beside the tone, where there is none:
//   a_s <- a_s max(0, 1 - L_s / |a_s|^2), L = (the mean of |a|^2 at the side frequencies)
//   averaged with the long Hann taps normalised to sum 1.
void ShrinkByLeakage(std::complex<double>* amp, const double* sidePower, int64_t supers,
                     const std::vector<double>& longTaps);
