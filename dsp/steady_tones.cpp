/*
 * Finds tones that hold their pitch through a whole recording, then estimates their amplitudes and
 * takes them out. For the search, the steady spectrum less its local median gives an excess, peaks
 * of the spectrum with enough excess become candidates, and FindSteadyTones splits these into one
 * mains series and single tones. For the removal, data runs from BlockSums through LocalPower,
 * ToneAmplitude and ShrinkByLeakage to Subtract. BlockSums and Subtract must count phase from the
 * same absolute sample 0, so both use the demodulator's tables and Phase. Those tables are filled
 * at construction and only read afterwards.
 */
#include "dsp/steady_tones.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A block's local power must stand this far above its median before its weight drops. The
// neighbouring harmonics of a mains series leak into the 50 ms average and make it ripple a
// few per cent around the median; a weight that followed the ripple would multiply with the
// neighbours' own leakage into a steady error of the amplitude (harmonics cancelled only by
// 20 dB, against 60 without it).
constexpr double kWeightCeiling = 2.0;

// Parabolic refinement of a peak at bin i of a dB spectrum: the vertex's offset from i, in
// (-0.5, 0.5) where the three values bend downwards, else 0.
double PeakOffset(const std::vector<double>& db, int32_t i) {
    // Both neighbours are read, so i must lie in 1 ... size - 2.
    const double a = db[i - 1], b = db[i], c = db[i + 1];
    const double bend = a - 2.0 * b + c;
    // Values -3, 0, -1 give bend -4 and offset 0.5 * -2 / -4 = 0.25, towards the higher neighbour.
    // Three equal values give bend 0 and must not reach the division.
    return bend < 0.0 ? 0.5 * (a - c) / bend : 0.0;
}

// Takes a copy, because nth_element reorders what it works on.
double Median(std::vector<double> values) {
    const size_t n = values.size();
    if (n == 0) {
        return 0.0;
    }
    std::nth_element(values.begin(), values.begin() + n / 2, values.end());
    const double upper = values[n / 2];
    if (n % 2 == 1) {
        return upper;
    }
    // After nth_element nothing in the lower half exceeds the upper middle value, so its maximum
    // is the lower middle one: 4, 1, 3, 2 gives 3 and 2, hence 2.5.
    return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + n / 2));
}

// Median of the steady levels over +-20 bins, the window clamped at the spectrum's ends
// (the edge values repeated, as scipy's median_filter with mode "nearest").
std::vector<double> LocalMedian(const std::vector<double>& db) {
    const int32_t n = static_cast<int32_t>(db.size());
    std::vector<double> out(db.size()), window(41);
    for (int32_t k = 0; k < n; ++k) {
        // The window is refilled for every bin, since nth_element leaves it scrambled. At k = 0
        // the 20 places to the left all hold db[0].
        for (int32_t j = -20; j <= 20; ++j) {
            window[j + 20] = db[std::clamp(k + j, 0, n - 1)];
        }
        std::nth_element(window.begin(), window.begin() + 20, window.end());
        out[k] = window[20];
    }
    return out;
}

// Looks one bin to either side because a refined frequency may round to the bin beside the peak.
double MaxAround(const std::vector<double>& v, int32_t i) {
    const int32_t n = static_cast<int32_t>(v.size());
    double best = -INFINITY;
    for (int32_t j = std::max(0, i - 1); j <= std::min(n - 1, i + 1); ++j) {
        best = std::max(best, v[j]);
    }
    return best;
}

// The frequency of the strongest of bins i-2 ... i+2 of a half's spectrum, refined.
double HalfPeak(const std::vector<double>& db, int32_t i, double binHz) {
    // PeakOffset reads one bin beyond the chosen one, so i - 3 ... i + 3 must exist;
    // FindSteadyTones checks this before calling.
    int32_t j = i - 2;
    for (int32_t k = i - 1; k <= i + 2; ++k) {
        if (db[k] > db[j]) {
            j = k;
        }
    }
    return (j + PeakOffset(db, j)) * binHz;
}

std::vector<int32_t> CandidateBins(const std::vector<double>& p3, const std::vector<double>& ex,
                                   double df) {
    std::vector<int32_t> bins;
    const int32_t n = static_cast<int32_t>(p3.size());
    // These limits keep k - 3 ... k + 3 inside the spectrum.
    for (int32_t k = 4; k < n - 4; ++k) {
        // The negated comparison also rejects a NaN excess.
        if (!(ex[k] > 10.0) || k * df <= 20.0) {
            continue;
        }
        bool peak = true;
        for (int32_t j = -3; j <= 3 && peak; ++j) {
            // Equality passes: a strict test would lose a tone whose two top bins are equal.
            peak = j == 0 || p3[k] >= p3[k + j];
        }
        if (peak) {
            bins.push_back(k);
        }
    }
    return bins;
}

std::vector<double> Excess(const std::vector<double>& p3) {
    const std::vector<double> base = LocalMedian(p3);
    std::vector<double> ex(p3.size());
    for (size_t k = 0; k < p3.size(); ++k) {
        ex[k] = p3[k] - base[k];
    }
    return ex;
}

}  // namespace

std::vector<int32_t> ToneCandidateBins(const std::vector<double>& steady, double binHz) {
    if (steady.size() < 48) {
        return {};
    }
    return CandidateBins(steady, Excess(steady), binHz);
}

double Percentile(float* values, int32_t n, double q) {
    if (n <= 0) {
        return 0.0;
    }
    // q must lie in 0 ... 100 for the rank to stay inside the array. For 10, 20, 30, 40 and q = 50
    // the rank is 1.5, so the result is 20 + 0.5 * 10 = 25.
    const double rank = q / 100.0 * (n - 1);
    const int32_t lo = static_cast<int32_t>(std::floor(rank));
    std::nth_element(values, values + lo, values + n);
    const double low = values[lo];
    if (lo + 1 >= n) {
        return low;
    }
    // nth_element leaves nothing smaller than values[lo] behind it, so the minimum of the rest is
    // the next rank, without a full sort.
    const double high = *std::min_element(values + lo + 1, values + n);
    return low + (rank - lo) * (high - low);
}

std::vector<float> BlackmanHarrisWindow(int32_t n) {
    std::vector<float> w(static_cast<size_t>(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) {
        const double k = kTwoPi * i / n;
        // At i = 0 the terms nearly cancel, 0.35875 - 0.48829 + 0.14128 - 0.01168 = 0.00006; at i
        // = n / 2 they add up to 1.
        w[i] = static_cast<float>(0.35875 - 0.48829 * std::cos(k) + 0.14128 * std::cos(2 * k) -
                                  0.01168 * std::cos(3 * k));
    }
    return w;
}

std::vector<SteadyTone> FindSteadyTones(const ToneSpectra& s) {
    const std::vector<double>& p3 = s.steady;
    const int32_t bins = static_cast<int32_t>(p3.size());
    std::vector<SteadyTone> found;
    // The halves are indexed with bins of the steady spectrum, so the sizes must match.
    if (bins < 48 || s.first.size() != p3.size() || s.second.size() != p3.size()) {
        return found;
    }
    const double df = s.binHz;
    const std::vector<double> ex = Excess(p3);
    auto levelAt = [&](double f) {
        // The clamp keeps all three bins of MaxAround in range. Level and excess are separate
        // maxima and may come from different bins.
        const int32_t i = std::clamp(static_cast<int32_t>(std::lround(f / df)), 1, bins - 2);
        return std::make_pair(MaxAround(p3, i), MaxAround(ex, i));
    };

    std::vector<double> candidates;
    for (int32_t k : CandidateBins(p3, ex, df)) {
        candidates.push_back((k + PeakOffset(p3, k)) * df);
    }

    // The mains series that explains most candidates (50 Hz on a tie).
    auto near = [](double f, double m) {
        const double h = std::round(f / m);
        return h >= 1.0 && std::fabs(f - h * m) < 1.0;
    };
    double mains = 0.0;
    int32_t best = 0;
    for (double m : {50.0, 60.0}) {
        const int32_t count = static_cast<int32_t>(std::count_if(
            candidates.begin(), candidates.end(), [&](double f) { return near(f, m); }));
        // 50 is tried first and only a larger count replaces it, so candidates at 300, 600 and 900
        // Hz, multiples of both, lock to 50.
        if (count > best) {
            best = count;
            mains = m;
        }
    }
    std::vector<double> others = candidates;
    if (best >= 3) {
        std::vector<double> ratios;
        for (double f : candidates) {
            if (near(f, mains)) {
                // near() accepts only multiples from 1 up, so the divisor is never 0.
                ratios.push_back(f / std::round(f / mains));
            }
        }
        // Candidates at 50.02, 100.06 and 150.03 Hz give ratios 50.02, 50.03 and 50.01, so f0 is
        // 50.02. At least three ratios exist here, so the median is a real frequency.
        const double f0 = Median(ratios);
        // Truncation keeps the last harmonic at or below the limit: 4000 / 50.02 = 79.97 gives 79.
        const int32_t top = static_cast<int32_t>(std::min(4000.0, s.rate / 2) / f0);
        for (int32_t h = 1; h <= top; ++h) {
            const double f = h * f0;
            const bool candidate = std::any_of(candidates.begin(), candidates.end(),
                                               [&](double c) { return std::fabs(c - f) < 2.0; });
            const auto [level, excess] = levelAt(f);
            // A harmonic needs less excess than a single tone, since the series already fixes
            // where it must be. It is stored at h * f0, not at the candidate's own frequency.
            if (candidate || excess > 6.0) {
                found.push_back({f, level, excess, true});
            }
        }
        // Measures the distance in Hz to the nearest multiple: with f0 = 50, 148 Hz is 2.96
        // periods, 0.04 * 50 = 2 Hz away, and goes. Otherwise a harmonic could be listed again as
        // a single tone.
        std::erase_if(others,
                      [&](double f) { return std::fabs(f / f0 - std::round(f / f0)) * f0 < 3.0; });
    }
    for (double f : others) {
        const int32_t i = static_cast<int32_t>(std::lround(f / df));
        if (i < 3 || i > bins - 4 || MaxAround(ex, i) < 16.0) {
            continue;
        }
        if (std::fabs(HalfPeak(s.first, i, df) - HalfPeak(s.second, i, df)) < 0.15) {
            const auto [level, excess] = levelAt(f);
            found.push_back({f, level, excess, false});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const SteadyTone& a, const SteadyTone& b) { return a.frequency < b.frequency; });
    return found;
}

// 44100 / 200 = 220.5 rounds to 221 samples, so the true block rate is 199.55. blockRate is
// computed from blockSamples and must stay declared after it.
ToneBlocks::ToneBlocks(double rate)
    : blockSamples(std::max<int32_t>(1, static_cast<int32_t>(std::lround(rate / 200.0)))),
      blockRate(rate / blockSamples) {}

ToneDemodulator::ToneDemodulator(const std::vector<double>& frequencies, double rate,
                                 int32_t blockSamples)
    : m_frequencies(frequencies), m_rate(rate), m_blockSamples(blockSamples) {
    const size_t t = frequencies.size();
    m_re.resize(t * blockSamples);
    m_im.resize(t * blockSamples);
    // One block of turns serves the whole recording, as the phase of each block's first sample is
    // multiplied in later. The tones of one offset lie side by side for the inner loop of
    // BlockSums.
    for (int32_t m = 0; m < blockSamples; ++m) {
        for (size_t i = 0; i < t; ++i) {
            const double phase = -kTwoPi * frequencies[i] * m / rate;
            m_re[m * t + i] = static_cast<float>(std::cos(phase));
            m_im[m * t + i] = static_cast<float>(std::sin(phase));
        }
    }
}

std::complex<double> ToneDemodulator::Phase(int32_t tone, int64_t n) const {
    const long double cycles = static_cast<long double>(m_frequencies[tone]) * n / m_rate;
    // Dropping whole cycles keeps the angle small however late the sample: 50 Hz at 48000 and n =
    // 1200 is 1.25 cycles, frac 0.25, result -j.
    const double frac = static_cast<double>(cycles - std::floor(cycles));
    return {std::cos(kTwoPi * frac), -std::sin(kTwoPi * frac)};
}

void ToneDemodulator::BlockSums(const float* x, int64_t xStart, int64_t xCount, int64_t firstBlock,
                                int64_t blocks, std::complex<double>* sums) const {
    const int32_t t = Tones();
    std::vector<float> re(t), im(t);
    for (int64_t b = 0; b < blocks; ++b) {
        const int64_t n0 = (firstBlock + b) * m_blockSamples;
        const int64_t from = std::max<int64_t>(0, xStart - n0);
        // With 240-sample blocks and input ending at sample 1000, the block at 960 sums 40
        // samples. A block wholly outside x gets an empty loop and a sum of 0.
        const int64_t to = std::min<int64_t>(m_blockSamples, xStart + xCount - n0);
        std::fill(re.begin(), re.end(), 0.0f);
        std::fill(im.begin(), im.end(), 0.0f);
        for (int64_t m = from; m < to; ++m) {
            const float v = x[n0 + m - xStart];
            const float* cr = &m_re[m * t];
            const float* ci = &m_im[m * t];
            for (int32_t i = 0; i < t; ++i) {
                re[i] += v * cr[i];
                im[i] += v * ci[i];
            }
        }
        for (int32_t i = 0; i < t; ++i) {
            // Floats suffice within a short block; the turn to absolute phase is done in double.
            sums[b * t + i] = Phase(i, n0) * std::complex<double>(re[i], im[i]);
        }
    }
}

void ToneDemodulator::Subtract(const std::complex<double>* amp, int64_t firstSuper, int64_t supers,
                               int32_t perSuper, float* y, int64_t yStart, int64_t yCount) const {
    if (supers <= 0 || yCount <= 0) {
        return;
    }
    const int32_t t = Tones();
    const int64_t superSamples = int64_t{m_blockSamples} * perSuper;
    const double half = (superSamples - 1) / 2.0;
    // Tables by tone: e^(j 2 pi f m / rate) = conj of the demodulation table.
    std::vector<float> tre(static_cast<size_t>(t) * m_blockSamples),
        tim(static_cast<size_t>(t) * m_blockSamples);
    // Reordered by tone because the inner loop below runs over the samples of one tone.
    for (int32_t m = 0; m < m_blockSamples; ++m) {
        for (int32_t i = 0; i < t; ++i) {
            tre[static_cast<size_t>(i) * m_blockSamples + m] = m_re[m * t + i];
            tim[static_cast<size_t>(i) * m_blockSamples + m] = m_im[m * t + i];
        }
    }
    const int64_t firstBlock = yStart / m_blockSamples;
    const int64_t lastBlock = (yStart + yCount - 1) / m_blockSamples;
    for (int64_t b = firstBlock; b <= lastBlock; ++b) {
        const int64_t n0 = b * m_blockSamples;
        const int64_t from = std::max<int64_t>(0, yStart - n0);
        const int64_t to = std::min<int64_t>(m_blockSamples, yStart + yCount - n0);
        // The super-block centres around the block's first sample.
        const double pos = (n0 - half) / static_cast<double>(superSamples) - firstSuper;
        // With an even perSuper a centre lies half a sample before a block's start (479.5 for four
        // blocks of 240), so one slope is right for a whole block.
        int64_t s = static_cast<int64_t>(std::floor(pos));
        double frac = pos - s;
        // A held amplitude gets slope 0, and amp[s + 1] is not read, which would lie past the end
        // at the last super-block.
        bool held = false;
        if (s < 0) {
            s = 0;
            frac = 0.0;
            held = true;
        } else if (s >= supers - 1) {
            s = supers - 1;
            frac = 0.0;
            held = true;
        }
        float* out = y + (n0 - yStart);
        for (int32_t i = 0; i < t; ++i) {
            const std::complex<double> a0 = amp[s * t + i];
            const std::complex<double> step =
                held ? std::complex<double>() : (amp[(s + 1) * t + i] - a0) / double(superSamples);
            const std::complex<double> p = std::conj(Phase(i, n0));
            // a(n0 + m) = a0 + frac (a1 - a0) + m step, turned by the block's phase; with the
            // table's e^(-j w m) = tr + j ti, 2 Re(a e^(j w m)) = 2 (a.re tr + a.im ti).
            const std::complex<double> a = (a0 + frac * double(superSamples) * step) * p;
            const std::complex<double> d = step * p;
            const float c1 = static_cast<float>(2.0 * a.real());
            const float c2 = static_cast<float>(2.0 * a.imag());
            const float c3 = static_cast<float>(2.0 * d.real());
            const float c4 = static_cast<float>(2.0 * d.imag());
            const float* cr = &tre[static_cast<size_t>(i) * m_blockSamples];
            const float* ci = &tim[static_cast<size_t>(i) * m_blockSamples];
            for (int64_t m = from; m < to; ++m) {
                const float fm = static_cast<float>(m);
                out[m] -= c1 * cr[m] + c2 * ci[m] + fm * (c3 * cr[m] + c4 * ci[m]);
            }
        }
    }
}

std::vector<double> HannTaps(int32_t n) {
    // The formula would divide by zero for n = 1.
    if (n <= 1) {
        return {1.0};
    }
    std::vector<double> w(n);
    for (int32_t i = 0; i < n; ++i) {
        w[i] = 0.5 - 0.5 * std::cos(kTwoPi * i / (n - 1));
    }
    return w;
}

void LocalPower(const std::complex<double>* sums, int64_t blocks, int32_t stride,
                const std::vector<double>& taps, int32_t blockSamples, double* power) {
    const int64_t k = static_cast<int64_t>(taps.size()), h = k / 2;
    double total = 0.0;
    for (double w : taps) {
        total += w;
    }
    // A constant amplitude a gives block sums near a * blockSamples, so this scale returns |a|^2.
    // Near the ends fewer taps apply but the divisor stays whole, so the power reads lower there.
    const double scale = 1.0 / (blockSamples * total * blockSamples * total);
    for (int64_t b = 0; b < blocks; ++b) {
        std::complex<double> acc;
        // Keeps b + j - h within 0 ... blocks - 1: with 11 taps, h = 5 and b = 2, j starts at 3
        // and reads block 0.
        const int64_t j0 = std::max<int64_t>(0, h - b), j1 = std::min<int64_t>(k, blocks + h - b);
        for (int64_t j = j0; j < j1; ++j) {
            acc += sums[(b + j - h) * stride] * taps[j];
        }
        power[b] = std::norm(acc) * scale;
    }
}

void ToneAmplitude(const std::complex<double>* sums, int32_t stride, const double* localPower,
                   double median, const int32_t* counts, int64_t blocks, int32_t perSuper,
                   const std::vector<double>& longTaps, std::complex<double>* amp) {
    const int64_t supers = blocks / perSuper;
    std::vector<std::complex<double>> num(supers);
    std::vector<double> den(supers);
    // The tiny lower bound keeps the weight finite when median and power are both 0.
    const double floor = std::max(kWeightCeiling * median, 1e-30);
    for (int64_t b = 0; b < supers * perSuper; ++b) {
        // With median 1, powers 0.5 and 1.5 both weigh 1/2, while a loud block of power 20 weighs
        // 1/20.
        const double v = 1.0 / std::max(localPower[b], floor);
        num[b / perSuper] += v * sums[b * stride];
        // Counting real samples makes the quotient a mean per sample, so short or absent blocks do
        // not pull the amplitude down.
        den[b / perSuper] += v * counts[b];
    }
    const int64_t k = static_cast<int64_t>(longTaps.size()), h = k / 2;
    for (int64_t s = 0; s < supers; ++s) {
        std::complex<double> n;
        double d = 0.0;
        const int64_t j0 = std::max<int64_t>(0, h - s), j1 = std::min<int64_t>(k, supers + h - s);
        for (int64_t j = j0; j < j1; ++j) {
            n += num[s + j - h] * longTaps[j];
            d += den[s + j - h] * longTaps[j];
        }
        // Without any counted sample in reach the amplitude is 0, and nothing is subtracted there.
        amp[s] = d > 0.0 ? n / d : std::complex<double>();
    }
}

void ShrinkByLeakage(std::complex<double>* amp, const double* sidePower, int64_t supers,
                     const std::vector<double>& longTaps) {
    const int64_t k = static_cast<int64_t>(longTaps.size()), h = k / 2;
    double total = 0.0;
    for (double w : longTaps) {
        total += w;
    }
    for (int64_t s = 0; s < supers; ++s) {
        double leak = 0.0;
        const int64_t j0 = std::max<int64_t>(0, h - s), j1 = std::min<int64_t>(k, supers + h - s);
        for (int64_t j = j0; j < j1; ++j) {
            leak += sidePower[s + j - h] * longTaps[j];
        }
        leak /= total;
        // With |a|^2 = 4, a leak of 1 scales by 0.75 and a leak of 5 by 0, never below. Updating
        // in place is sound, as each step reads only its own amplitude.
        amp[s] *= std::max(0.0, 1.0 - leak / std::max(std::norm(amp[s]), 1e-30));
    }
}
