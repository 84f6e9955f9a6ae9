#include "dsp/noise_tracking.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

constexpr double kHistogramLowDb = -200.0;
constexpr double kHistogramStepDb = 0.1;
constexpr int32_t kHistogramSteps = 3000;

// exp(E1(v) / 2) on a grid of log2 v, kGainSteps steps per octave from 2^kGainLow up.
constexpr double kGainLow = -27.0;
constexpr int32_t kGainSteps = 128;
constexpr double kGainHigh = 6.0;  // E1(64) ~ 2e-30: the factor is 1 beyond

class GainTable {
  public:
    GainTable() {
        const int32_t n = static_cast<int32_t>((kGainHigh - kGainLow) * kGainSteps) + 2;
        m_half.resize(n);
        for (int32_t i = 0; i < n; ++i) {
            m_half[i] = 0.5 * ExponentialIntegral(std::exp2(kGainLow + double(i) / kGainSteps));
        }
    }
    // exp(E1(v) / 2), v >= 1e-8.
    double Factor(double v) const {
        const double u = (std::log2(v) - kGainLow) * kGainSteps;
        if (u >= static_cast<double>(m_half.size() - 1)) {
            return 1.0;
        }
        const double clamped = std::max(u, 0.0);
        const int32_t i = static_cast<int32_t>(clamped);
        const double f = clamped - i;
        return std::exp(m_half[i] + f * (m_half[i + 1] - m_half[i]));
    }

  private:
    std::vector<double> m_half;
};

const GainTable& Table() {
    static const GainTable table;
    return table;
}

}  // namespace

void CentredMinimum(const float* in, int32_t n, int32_t size, float* out) {
    // Monotone queue of indices over the clamped window [i - size/2, i - size/2 + size - 1].
    std::deque<int32_t> queue;
    const int32_t lead = size - 1 - size / 2;  // how far the window reaches ahead
    int32_t next = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t last = std::min(n - 1, i + lead);
        for (; next <= last; ++next) {
            while (!queue.empty() && in[queue.back()] >= in[next]) {
                queue.pop_back();
            }
            queue.push_back(next);
        }
        const int32_t first = i - size / 2;
        while (queue.front() < first) {
            queue.pop_front();
        }
        out[i] = in[queue.front()];
    }
}

void CentredMean(const double* in, int32_t n, int32_t size, double* out) {
    if (n <= 0) {
        return;
    }
    // Prefix sums over the series extended by its edge values, in long double so that a loud
    // stretch does not swamp the quiet windows after it.
    const int32_t before = size / 2, after = size - 1 - size / 2;
    std::vector<long double> prefix(static_cast<size_t>(n) + before + after + 1);
    long double sum = 0.0L;
    prefix[0] = 0.0L;
    for (int32_t j = 0; j < n + before + after; ++j) {
        sum += in[std::clamp(j - before, 0, n - 1)];
        prefix[j + 1] = sum;
    }
    for (int32_t i = 0; i < n; ++i) {
        out[i] = static_cast<double>((prefix[i + size] - prefix[i]) / size);
    }
}

void SmoothedPower(const float* power, int32_t n, double alpha, float* out) {
    double s = n > 0 ? power[0] : 0.0;
    for (int32_t i = 0; i < n; ++i) {
        s = (1.0 - alpha) * power[i] + alpha * s;
        out[i] = static_cast<float>(s);
    }
}

void TrackNoise(const float* power, const float* smoothed, const uint8_t* silent, int32_t n,
                double floor, double frameRate, const NoiseTrackSettings& p, double* noise) {
    if (n <= 0) {
        return;
    }
    std::vector<float> marked(n), minimum(n);
    for (int32_t i = 0; i < n; ++i) {
        marked[i] = silent[i] ? INFINITY : smoothed[i];
    }
    CentredMinimum(marked.data(), n, std::max(3, static_cast<int32_t>(p.minimumWindow * frameRate)),
                   minimum.data());
    std::vector<double> lambda0(n), smooth0(n);
    for (int32_t i = 0; i < n; ++i) {
        lambda0[i] = std::min(p.minimumBias * minimum[i], floor);
    }
    CentredMean(lambda0.data(), n, std::max(1, static_cast<int32_t>(p.floorSmooth * frameRate)),
                smooth0.data());
    std::vector<double> alone(n), alonePower(n), share(n), mean(n);
    for (int32_t i = 0; i < n; ++i) {
        const double s = silent[i] ? 0.0 : smoothed[i];
        alone[i] = s < p.noiseFrames * smooth0[i] ? 1.0 : 0.0;
        alonePower[i] = alone[i] * power[i];
    }
    const int32_t w = std::max(3, static_cast<int32_t>(p.average * frameRate));
    CentredMean(alonePower.data(), n, w, mean.data());
    CentredMean(alone.data(), n, w, share.data());
    for (int32_t i = 0; i < n; ++i) {
        const double lambda = share[i] > 0.1 ? mean[i] / std::max(share[i], 1e-9) : smooth0[i];
        noise[i] = std::max(std::min(lambda, floor), 1e-14);
    }
}

double ExponentialIntegral(double x) {
    return -std::expint(-x);
}

double LogMmseGainExact(double xi, double gamma) {
    const double v = std::max(xi * gamma / (1.0 + xi), 1e-8);
    return xi / (1.0 + xi) * std::exp(0.5 * ExponentialIntegral(v));
}

double LogMmseGain(double xi, double gamma) {
    const double v = std::max(xi * gamma / (1.0 + xi), 1e-8);
    return xi / (1.0 + xi) * Table().Factor(v);
}

void BinGains(const float* power, const double* noise, int32_t n, const NoiseTrackSettings& p,
              float* gain) {
    const double xiMin = std::pow(10.0, p.xiMinDb / 10.0);
    const double gMin = std::pow(10.0, p.gainFloorDb / 20.0);
    double previousGain = 1.0, previousGamma = 1.0;
    for (int32_t i = 0; i < n; ++i) {
        const double gamma = power[i] / noise[i];
        const double xi = std::max(p.ddAlpha * previousGain * previousGain * previousGamma +
                                       (1.0 - p.ddAlpha) * std::max(gamma - 1.0, 0.0),
                                   xiMin);
        const double g = std::clamp(LogMmseGain(xi, gamma), gMin, 1.0);
        gain[i] = static_cast<float>(g);
        previousGain = g;
        previousGamma = gamma;
    }
}

PowerHistogram::PowerHistogram() : m_counts(kHistogramSteps, 0) {}

void PowerHistogram::Add(double value) {
    const double db = value > 0.0 ? 10.0 * std::log10(value) : kHistogramLowDb;
    const double step = (db - kHistogramLowDb) / kHistogramStepDb;
    const int32_t i = static_cast<int32_t>(std::clamp(step, 0.0, kHistogramSteps - 1.0));
    ++m_counts[i];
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
    // The value of rank q/100 (count - 1), spread evenly through its step.
    const double rank = q / 100.0 * static_cast<double>(m_count - 1);
    int64_t below = 0;
    for (int32_t i = 0; i < kHistogramSteps; ++i) {
        if (m_counts[i] > 0 && rank < static_cast<double>(below + m_counts[i])) {
            const double within = (rank - below + 0.5) / m_counts[i];
            const double db = kHistogramLowDb + (i + within) * kHistogramStepDb;
            return std::pow(10.0, db / 10.0);
        }
        below += m_counts[i];
    }
    return std::pow(10.0, (kHistogramLowDb + kHistogramSteps * kHistogramStepDb) / 10.0);
}
