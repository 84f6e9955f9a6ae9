/*
 * Estimates the noise power of a frequency bin over time and derives from it a gain per frame. The
 * smoothed power from SmoothedPowers goes into TrackNoise, which finds a running minimum, averages
 * the power of frames close to it and limits the result. BinGains and BinGainsGroup then divide
 * power by that noise and run a recursion in which each frame's gain depends on the previous
 * frame's, so frames must be taken in order while bins are independent. The gain formula reads a
 * table that is built on first use and constant afterwards. PowerHistogram separately gives
 * percentiles of powers without storing the values.
 */
#include "dsp/noise_tracking.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/gain_lanes.h"
#include "dsp/instruction_set.h"

namespace {

// Histogram steps: 32 per octave, read from a float's exponent and its five leading mantissa
// bits (steps of 0.07 to 0.13 dB), over 2^-100 ... 2^+40.
constexpr int32_t kStepShift = 23 - 5;
// With 140 octaves of 32 steps there are 4480 steps. The value 1.0f has the code 127 * 32 = 4064
// and kFirstCode is 27 * 32 = 864, so 1.0f falls in step 3200, which is 100 octaves above the
// start.
constexpr int32_t kLowOctave = -100, kHighOctave = 40;
constexpr int32_t kHistogramSteps = (kHighOctave - kLowOctave) * 32;
constexpr uint32_t kFirstCode = static_cast<uint32_t>(127 + kLowOctave) << 5;

// The step of a positive float: its bit pattern's leading bits.
int32_t StepOf(float value) {
    // Zero, negative values and NaN fail the comparison and go to step 0 with everything below
    // 2^-100. The test against kFirstCode must come before the subtraction, which is unsigned and
    // would wrap round to a huge step.
    const uint32_t code = std::bit_cast<uint32_t>(value) >> kStepShift;
    if (!(value > 0.0f) || code < kFirstCode) {
        return 0;
    }
    // Values of 2^40 and more, infinity included, are counted in the last step.
    return static_cast<int32_t>(std::min<uint32_t>(code - kFirstCode, kHistogramSteps - 1));
}

// The smallest value of a step.
double StepStart(int32_t step) {
    // Undoes StepOf by shifting the code back to its place in the float. The argument
    // kHistogramSteps is valid too and gives 2^40, the upper end of the last step.
    return static_cast<double>(std::bit_cast<float>((kFirstCode + step) << kStepShift));
}

// exp(E1(v) / 2) on a grid of kGainSteps steps per octave from 2^kGainLow to 2^kGainHigh,
// indexed like the histogram from a double's exponent and leading mantissa bits; linear
// between grid points.
constexpr int32_t kGainLow = -27, kGainHigh = 6;
constexpr int32_t kGainBits = 7;
constexpr int32_t kGainSteps = 1 << kGainBits;

// Replaces the costly exponential integral in the gain loops by a lookup and one linear
// interpolation.
class GainTable {
  public:
    GainTable() {
        const int32_t n = (kGainHigh - kGainLow) * kGainSteps + 1;
        m_factor.resize(n + 1);
        // Factor reads the element after the one it selects, so the grid has to reach past the
        // last step below 2^kGainHigh. Its highest selected index is 32 * 128 + 127 = 4223, and
        // the neighbour 4224 is the point at 64.
        for (int32_t i = 0; i <= n; ++i) {
            const double v =
                std::ldexp(1.0 + double(i % kGainSteps) / kGainSteps, kGainLow + i / kGainSteps);
            m_factor[i] = std::exp(0.5 * ExponentialIntegral(v));
        }
    }
    // exp(E1(v) / 2) for v >= 1e-8: the octave and step from the double's bits.
    double Factor(double v) const {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        // For v = 1.5 the octave is 0 + 27 = 27, the step is 64 and the remainder is 0, so the
        // result is element 27 * 128 + 64 = 3520 exactly.
        const int32_t octave = static_cast<int32_t>(bits >> 52) - 1023 - kGainLow;
        // From v = 64 on, E1(v) is so small that the factor rounds to 1.
        if (octave >= kGainHigh - kGainLow) {
            return 1.0;
        }
        // The grid starts at 2^-27, about 7.5e-9. Smaller arguments would give a negative index,
        // so they are computed directly.
        if (octave < 0) {
            return std::exp(0.5 * ExponentialIntegral(v));
        }
        constexpr int32_t kRest = 52 - kGainBits;
        const int32_t i = static_cast<int32_t>((bits >> kRest) & (kGainSteps - 1));
        // The 45 mantissa bits below the step, scaled to a fraction from 0 to just under 1 between
        // the two grid points.
        const double f = static_cast<double>(bits & ((uint64_t{1} << kRest) - 1)) *
                         (1.0 / static_cast<double>(uint64_t{1} << kRest));
        const double* t = &m_factor[octave * kGainSteps + i];
        return t[0] + f * (t[1] - t[0]);
    }

    const double* Values() const { return m_factor.data(); }

  private:
    std::vector<double> m_factor;
};

// The function-local static is built by the first caller, and C++ makes concurrent first calls
// wait for it.
const GainTable& Table() {
    static const GainTable table;
    return table;
}

}  // namespace

namespace {

// in[0 ... n-1] extended by `before` copies of its first value and `after` of its last.
template <typename T>
std::vector<T> Extended(const T* in, int32_t n, int32_t before, int32_t after) {
    std::vector<T> out(static_cast<size_t>(n) + before + after);
    std::fill_n(out.begin(), before, in[0]);
    std::copy_n(in, n, out.begin() + before);
    std::fill_n(out.begin() + before + n, after, in[n - 1]);
    return out;
}

}  // namespace

// For an even size the window reaches one frame further back than ahead: size 4 covers i - 2 to i
// + 1. The cost per frame does not grow with size, which must be at least 1.
void CentredMinimum(const float* in, int32_t n, int32_t size, float* out) {
    if (n <= 0) {
        return;
    }
    // van Herk / Gil-Werman over the series extended by its edge values: blocks of `size`,
    // running minima from each block's start (ahead) and from its end (behind); the window
    // [a, a + size - 1] is min(behind[a], ahead[a + size - 1]).
    const std::vector<float> v = Extended(in, n, size / 2, size - 1 - size / 2);
    const int32_t total = static_cast<int32_t>(v.size());
    std::vector<float> ahead(total), behind(total);
    // A window of `size` values touches at most two blocks, so one running minimum from each
    // covers it. With size 3 the input 5, 2, 4 becomes 5, 5, 2, 4, 4; for i = 1, behind[1] = 2 and
    // ahead[3] = 4 give 2.
    for (int32_t start = 0; start < total; start += size) {
        const int32_t end = std::min(total, start + size);
        ahead[start] = v[start];
        for (int32_t j = start + 1; j < end; ++j) {
            ahead[j] = std::min(ahead[j - 1], v[j]);
        }
        behind[end - 1] = v[end - 1];
        for (int32_t j = end - 2; j >= start; --j) {
            behind[j] = std::min(behind[j + 1], v[j]);
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        out[i] = std::min(behind[i], ahead[i + size - 1]);
    }
}

// The window is placed as in CentredMinimum. Input should be finite: an infinity entering and
// leaving the running sum would turn it into NaN until the next fresh sum.
void CentredMean(const double* in, int32_t n, int32_t size, double* out) {
    if (n <= 0) {
        return;
    }
    // A running sum over the series extended by its edge values, summed afresh every 8
    // windows so that a loud stretch leaves no rounding in the quiet windows after it.
    const std::vector<double> v = Extended(in, n, size / 2, size - 1 - size / 2);
    const double scale = 1.0 / size;
    double sum = 0.0;
    for (int32_t i0 = 0; i0 < n; i0 += 8 * size) {
        sum = 0.0;
        for (int32_t j = i0; j < i0 + size; ++j) {
            sum += v[j];
        }
        out[i0] = sum * scale;
        const int32_t i1 = std::min(n, i0 + 8 * size);
        for (int32_t i = i0 + 1; i < i1; ++i) {
            // Moving the window by one frame adds the value entering at its end and removes the
            // one just before its start.
            sum += v[i + size - 1] - v[i - 1];
            out[i] = sum * scale;
        }
    }
}

void SmoothedPower(const float* power, int32_t n, double alpha, float* out) {
    SmoothedPowers(&power, 1, n, alpha, &out);
}

namespace {

// Each value needs the one before it in its own series, so the work is spread across series
// instead of along time. The compile-time count gives the inner loop a fixed length.
template <int32_t kCount>
void SmoothedSideBySide(const float* const* power, int32_t n, double alpha, float* const* out) {
    double s[kCount];
    for (int32_t b = 0; b < kCount; ++b) {
        // Starting from the first power avoids a ramp up from zero. The state stays in double, and
        // just the output is rounded to float.
        s[b] = power[b][0];
    }
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t b = 0; b < kCount; ++b) {
            s[b] = (1.0 - alpha) * power[b][i] + alpha * s[b];
            out[b][i] = static_cast<float>(s[b]);
        }
    }
}

}  // namespace

void SmoothedPowers(const float* const* power, int32_t count, int32_t n, double alpha,
                    float* const* out) {
    if (n <= 0) {
        return;
    }
    int32_t b = 0;
    // For 19 series this makes two groups of eight and leaves three to run singly, with the same
    // recursion for each series.
    for (; b + 8 <= count; b += 8) {
        SmoothedSideBySide<8>(power + b, n, alpha, out + b);
    }
    for (; b < count; ++b) {
        SmoothedSideBySide<1>(power + b, n, alpha, out + b);
    }
}

void TrackNoise(const float* power, const float* smoothed, const uint8_t* silent, int32_t n,
                double floor, double frameRate, const NoiseTrackSettings& p, double* noise) {
    if (n <= 0) {
        return;
    }
    std::vector<float> marked(n), minimum(n);
    for (int32_t i = 0; i < n; ++i) {
        // Infinity never wins a minimum against a finite value, so silent frames cannot pull the
        // noise estimate down.
        marked[i] = silent[i] ? INFINITY : smoothed[i];
    }
    CentredMinimum(marked.data(), n, std::max(3, static_cast<int32_t>(p.minimumWindow * frameRate)),
                   minimum.data());
    std::vector<double> lambda0(n), smooth0(n);
    for (int32_t i = 0; i < n; ++i) {
        // The limit also makes the value finite where a whole window was silent and its minimum is
        // infinite, which the running sum in CentredMean depends on.
        lambda0[i] = std::min(p.minimumBias * minimum[i], floor);
    }
    CentredMean(lambda0.data(), n, std::max(1, static_cast<int32_t>(p.floorSmooth * frameRate)),
                smooth0.data());
    std::vector<double> alone(n), alonePower(n), share(n), mean(n);
    for (int32_t i = 0; i < n; ++i) {
        const double s = silent[i] ? 0.0 : smoothed[i];
        // A frame counts as noise alone when its smoothed power is below p.noiseFrames times the
        // smoothed minimum. The 1 or 0 then serves as a weight on the unsmoothed power.
        alone[i] = s < p.noiseFrames * smooth0[i] ? 1.0 : 0.0;
        alonePower[i] = alone[i] * power[i];
    }
    const int32_t w = std::max(3, static_cast<int32_t>(p.average * frameRate));
    CentredMean(alonePower.data(), n, w, mean.data());
    CentredMean(alone.data(), n, w, share.data());
    for (int32_t i = 0; i < n; ++i) {
        // Both means cover the same window, so their quotient is the average power of the marked
        // frames alone: 4 marked frames of 10 with a total power of 8 give 0.8 / 0.4 = 2. At a
        // share of a tenth or less there are too few of them, and the smoothed minimum is used.
        const double lambda = share[i] > 0.1 ? mean[i] / std::max(share[i], 1e-9) : smooth0[i];
        // The lower limit is applied last, so the noise stays positive for the division in the
        // gain recursion.
        noise[i] = std::max(std::min(lambda, floor), 1e-14);
    }
}

double ExponentialIntegral(double x) {
    // std::expint is Ei, and E1(x) = -Ei(-x) for x > 0.
    return -std::expint(-x);
}

double LogMmseGainExact(double xi, double gamma) {
    // E1 grows without bound towards 0, so the lower limit keeps the exponential finite when gamma
    // is 0.
    const double v = std::max(xi * gamma / (1.0 + xi), 1e-8);
    return xi / (1.0 + xi) * std::exp(0.5 * ExponentialIntegral(v));
}

double LogMmseGain(double xi, double gamma) {
    const double v = std::max(xi * gamma / (1.0 + xi), 1e-8);
    return xi / (1.0 + xi) * Table().Factor(v);
}

namespace {

// Computes what LogMmseGain does, apart from rounding, but reuses the quotient and takes the table
// as an argument, so the loops call Table() once and not for each value.
double TableGain(const GainTable& table, double xi, double gamma) {
    const double wiener = xi / (1.0 + xi);
    return wiener * table.Factor(std::max(wiener * gamma, 1e-8));
}

}  // namespace

void BinGains(const float* power, const double* noise, int32_t n, const NoiseTrackSettings& p,
              float* gain) {
    BinGainsGroup(&power, &noise, 1, n, p, &gain);
}

namespace {

// kCount bins' recursions side by side, unrolled: frame after frame, each bin's step.
template <int32_t kCount>
void GainsSideBySide(const float* const* power, const double* const* noise, int32_t n,
                     const NoiseTrackSettings& p, float* const* gain) {
    // xiMinDb is a power ratio and gainFloorDb an amplitude ratio, hence the divisors 10 and 20:
    // -20 dB means 0.01 for the first and 0.1 for the second.
    const double xiMin = std::pow(10.0, p.xiMinDb / 10.0);
    const double gMin = std::pow(10.0, p.gainFloorDb / 20.0);
    const double alpha = p.ddAlpha, rest = 1.0 - p.ddAlpha;
    const GainTable& table = Table();
    double previousGain[kCount], previousGamma[kCount];
    for (int32_t b = 0; b < kCount; ++b) {
        previousGain[b] = 1.0;
        previousGamma[b] = 1.0;
    }
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t b = 0; b < kCount; ++b) {
            const double gamma = power[b][i] / noise[b][i];
            // Decision-directed estimate: the previous frame's cleaned power, relative to the
            // noise, is blended with the present excess over the noise. With alpha 0.98 and a
            // first gamma of 5, the starting values of 1 give 0.98 + 0.02 * 4 = 1.06.
            const double xi =
                std::max(alpha * previousGain[b] * previousGain[b] * previousGamma[b] +
                             rest * std::max(gamma - 1.0, 0.0),
                         xiMin);
            // The formula can exceed 1 for small gamma, so the upper limit prevents amplification.
            // The limited gain, still in double, is what feeds the next frame.
            const double g = std::clamp(TableGain(table, xi, gamma), gMin, 1.0);
            gain[b][i] = static_cast<float>(g);
            previousGain[b] = g;
            previousGamma[b] = gamma;
        }
    }
}

#if defined(__x86_64__)
// Eight bins in the lanes of one register, in tiles of frames interleaved bin by bin.
void GainsInLanes(const float* const* power, const double* const* noise, int32_t n,
                  const NoiseTrackSettings& p, float* const* gain) {
    const gain_detail::GainConstants constants{p.ddAlpha,
                                               1.0 - p.ddAlpha,
                                               std::pow(10.0, p.xiMinDb / 10.0),
                                               std::pow(10.0, p.gainFloorDb / 20.0),
                                               Table().Values(),
                                               kGainLow,
                                               kGainHigh,
                                               kGainBits};
    constexpr int32_t kTile = 256;
    double powers[8 * kTile], noises[8 * kTile], state[16];
    float gains[8 * kTile];
    // Set once, before the tiles: the state carries the recursion from one tile to the next, and
    // resetting it inside the loop would restart every bin at each 256th frame.
    std::fill_n(state, 16, 1.0);
    for (int32_t i0 = 0; i0 < n; i0 += kTile) {
        const int32_t count = std::min(kTile, n - i0);
        for (int32_t b = 0; b < 8; ++b) {
            for (int32_t i = 0; i < count; ++i) {
                // The inputs are one array per bin, while a register needs eight bins of the same
                // frame side by side, so bin b of frame i goes to element 8 * i + b. The gains are
                // put back the same way below.
                powers[8 * i + b] = power[b][i0 + i];
                noises[8 * i + b] = noise[b][i0 + i];
            }
        }
        gain_detail::GainsEightAvx512(powers, noises, count, constants, state, gains);
        for (int32_t b = 0; b < 8; ++b) {
            for (int32_t i = 0; i < count; ++i) {
                gain[b][i0 + i] = gains[8 * i + b];
            }
        }
    }
}
#endif

}  // namespace

void BinGainsGroup(const float* const* power, const double* const* noise, int32_t count, int32_t n,
                   const NoiseTrackSettings& p, float* const* gain) {
#if defined(__x86_64__)
    // The processor check has to come before the call, because AVX-512 instructions fault where
    // they are not supported.
    if (count >= 8 && ActiveInstructionSet() == InstructionSet::kAvx512) {
        GainsInLanes(power, noise, n, p, gain);
        return;
    }
#endif
    if (count >= 8) {
        GainsSideBySide<8>(power, noise, n, p, gain);
        return;
    }
    for (int32_t b = 0; b < count; ++b) {
        GainsSideBySide<1>(power + b, noise + b, n, p, gain + b);
    }
}

PowerHistogram::PowerHistogram() : m_counts(kHistogramSteps, 0) {}

// Out-of-range values are counted in an end step and not dropped, so m_count stays equal to the
// sum of all steps, which Percentile relies on.
void PowerHistogram::Add(double value) {
    ++m_counts[StepOf(static_cast<float>(value))];
    ++m_count;
}

void PowerHistogram::Merge(const PowerHistogram& other) {
    for (int32_t i = 0; i < kHistogramSteps; ++i) {
        m_counts[i] += other.m_counts[i];
    }
    m_count += other.m_count;
}

double PowerHistogram::Percentile(double q) const {
    if (m_count == 0) {
        return 0.0;
    }
    // The value of rank q/100 (count - 1), the values of a step spread evenly through it.
    const double rank = q / 100.0 * static_cast<double>(m_count - 1);
    int64_t below = 0;
    for (int32_t i = 0; i < kHistogramSteps; ++i) {
        if (m_counts[i] > 0 && rank < static_cast<double>(below + m_counts[i])) {
            // Four values in one step at q = 50 have rank 1.5, so within is (1.5 + 0.5) / 4 = 0.5,
            // the middle of the step. A single value is likewise reported as the middle of its
            // step.
            const double within = (rank - below + 0.5) / m_counts[i];
            const double low = StepStart(i), high = StepStart(i + 1);
            return low + within * (high - low);
        }
        below += m_counts[i];
    }
    // Reached when the rank lies beyond the last counted value, as for q well above 100.
    return StepStart(kHistogramSteps);
}
