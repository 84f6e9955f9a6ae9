// The adaptive cleaning on synthetic recordings whose parts are known: hum and its harmonics
// go, a held note and sustained music stay, noise of a known spectrum is measured, silence
// stays silence, and every rate, channel count and length is handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "engine/adaptive.h"
#include "tests/ci.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Frame values (full scale 32768) in memory, channel after channel within a frame.
class FloatSource : public FrameSource {
  public:
    FloatSource(std::vector<float> samples, int channels, int64_t failAt = -1)
        : m_samples(std::move(samples)), m_channels(channels), m_failAt(failAt) {}
    bool Usable() const override { return true; }
    int Channels() const override { return m_channels; }
    int64_t Frames() const override { return static_cast<int64_t>(m_samples.size()) / m_channels; }
    int32_t FrameBytes() const override { return 4 * m_channels; }
    int32_t Read(int64_t first, int32_t count, void* block) override {
        int64_t end = Frames();
        if (m_failAt >= 0) {
            end = std::min(end, m_failAt);
        }
        const int32_t got = static_cast<int32_t>(std::clamp<int64_t>(end - first, 0, count));
        std::copy_n(m_samples.begin() + first * m_channels, int64_t{got} * m_channels,
                    static_cast<float*>(block));
        return got;
    }
    const char* ReadFailure() const override { return "cut short"; }
    void Convert(const void* block, int32_t count, int channel, float* out) const override {
        const float* in = static_cast<const float*>(block);
        for (int32_t i = 0; i < count; ++i) {
            out[i] = in[int64_t{i} * m_channels + channel];
        }
    }

  private:
    std::vector<float> m_samples;
    int m_channels;
    int64_t m_failAt;
};

class DoubleTarget : public FrameTarget {
  public:
    explicit DoubleTarget(int channels) : m_channels(channels) {}
    bool Usable() const override { return true; }
    int Channels() const override { return m_channels; }
    int32_t FrameBytes() const override { return 8 * m_channels; }
    void Convert(const double* values, int32_t count, int channel, void* block) const override {
        double* out = static_cast<double*>(block);
        for (int32_t i = 0; i < count; ++i) {
            out[int64_t{i} * m_channels + channel] = values[i];
        }
    }
    int32_t Write(int32_t count, const void* block) override {
        const double* in = static_cast<const double*>(block);
        samples.insert(samples.end(), in, in + int64_t{count} * m_channels);
        return count;
    }
    bool CommitHop(int64_t) override { return true; }
    bool Finish(int64_t frames, bool done) override {
        finished = frames;
        completed = done;
        return true;
    }
    std::vector<double> samples;
    int64_t finished = -1;
    bool completed = false;

  private:
    int m_channels;
};

struct Cleaned {
    AdaptiveResult result;
    std::vector<double> samples;  // interleaved, full scale 1
    bool completed = false;
};

// `x`: interleaved, full scale 1.
Cleaned Clean(const std::vector<double>& x, int channels, double rate, int threads = 0,
              int64_t failAt = -1, double reductionDb = 20.0) {
    std::vector<float> values(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        values[i] = static_cast<float>(x[i] * 32768.0);
    }
    FloatSource source(values, channels, failAt);
    DoubleTarget target(channels);
    AdaptiveJob job;
    job.source = &source;
    job.target = &target;
    job.sampleRate = rate;
    job.threads = threads;
    job.reductionDb = reductionDb;
    Cleaned out;
    out.result = RunAdaptive(job);
    for (double v : target.samples) {
        out.samples.push_back(v / 32768.0);
    }
    out.completed = target.completed;
    return out;
}

std::vector<double> WhiteNoise(size_t n, double rms, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, rms);
    std::vector<double> v(n);
    for (double& s : v) {
        s = normal(random);
    }
    return v;
}

// Pink noise by Paul Kellett's filter of white noise, scaled to `rms`.
std::vector<double> PinkNoise(size_t n, double rms, unsigned seed) {
    std::vector<double> w = WhiteNoise(n, 1.0, seed), p(n);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, power = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = w[i];
        b0 = 0.99886 * b0 + x * 0.0555179;
        b1 = 0.99332 * b1 + x * 0.0750759;
        b2 = 0.96900 * b2 + x * 0.1538520;
        b3 = 0.86650 * b3 + x * 0.3104856;
        b4 = 0.55000 * b4 + x * 0.5329522;
        b5 = -0.7616 * b5 - x * 0.0168980;
        p[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + x * 0.5362;
        b6 = x * 0.115926;
        power += p[i] * p[i];
    }
    const double scale = rms / std::sqrt(power / n);
    for (double& s : p) {
        s *= scale;
    }
    return p;
}

// The amplitude of the sine of frequency f in x[from ... to) (one channel of `channels`).
double Amplitude(const std::vector<double>& x, int channels, int channel, double f, double rate,
                 size_t from, size_t to) {
    std::complex<double> sum;
    for (size_t i = from; i < to; ++i) {
        sum += x[i * channels + channel] * std::polar(1.0, -2.0 * kPi * f * i / rate);
    }
    return 2.0 * std::abs(sum) / double(to - from);
}

double Rms(const std::vector<double>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
        sum += x[i] * x[i];
    }
    return std::sqrt(sum / double(to - from));
}

double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

struct HumCase {
    const char* name;
    double mains;
    double silentSeconds;  // at the start and at the end
};

class HumRemoval : public testing::TestWithParam<HumCase> {};

TEST_P(HumRemoval, EveryHarmonicGoesWhileItsAmplitudeDrifts) {
    const HumCase c = GetParam();
    const double rate = 16000.0;
    const size_t n = static_cast<size_t>(12.0 * rate);
    const size_t edge = static_cast<size_t>(c.silentSeconds * rate);
    std::vector<double> x = WhiteNoise(n, 0.001, 5);
    for (size_t i = 0; i < n; ++i) {
        const double t = i / rate;
        const double drift = 1.0 + 0.3 * std::sin(2.0 * kPi * t / 9.0);
        for (int h = 1; h <= 11; ++h) {
            x[i] += drift * 0.05 / h * std::sin(2.0 * kPi * c.mains * 1.0003 * h * t + h);
        }
        if (i < edge || i >= n - edge) {
            x[i] = 0.0;
        }
    }
    const Cleaned out = Clean(x, 1, rate);
    ASSERT_EQ(out.result.end, AdaptiveEnd::Completed);
    ASSERT_EQ(out.samples.size(), n);
    const auto& tones = out.result.analysis.channels.at(0).tones;
    int mains = 0;
    for (const AdaptiveTone& t : tones) {
        mains += t.mains ? 1 : 0;
    }
    EXPECT_GE(mains, 11);
    // The middle: each harmonic at least 25 dB down.
    const size_t from = edge + static_cast<size_t>(rate), to = n - edge - static_cast<size_t>(rate);
    for (int h = 1; h <= 11; ++h) {
        const double f = c.mains * 1.0003 * h;
        const double before = Amplitude(x, 1, 0, f, rate, from, to);
        const double after = Amplitude(out.samples, 1, 0, f, rate, from, to);
        EXPECT_LT(Db(after / before), -25.0) << "harmonic " << h;
    }
    // Digital silence stays (nearly) silent.
    if (edge > 0) {
        EXPECT_LT(Rms(out.samples, 0, edge / 2), 1e-4);
        EXPECT_LT(Rms(out.samples, n - edge / 2, n), 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Mains, HumRemoval,
                         testing::Values(HumCase{"fifty", 50.0, 0.0}, HumCase{"sixty", 60.0, 0.0},
                                         HumCase{"silentEdges", 50.0, 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdaptiveTones, AHeldOrganNoteIsKept) {
    // A note with harmonics held through most of the recording over white noise: steady
    // enough to look like a tone in part of the file, but it is music and must stay.
    const double rate = 16000.0;
    const size_t n = static_cast<size_t>(12.0 * rate);
    std::vector<double> x = WhiteNoise(n, 0.003, 9), note(n, 0.0);
    for (size_t i = static_cast<size_t>(2.0 * rate); i < static_cast<size_t>(9.0 * rate); ++i) {
        const double t = i / rate;
        for (int h = 1; h <= 4; ++h) {
            note[i] += 0.08 / h * std::sin(2.0 * kPi * 261.63 * h * t);
        }
        x[i] += note[i];
    }
    const Cleaned out = Clean(x, 1, rate);
    ASSERT_EQ(out.result.end, AdaptiveEnd::Completed);
    const size_t from = static_cast<size_t>(3.0 * rate), to = static_cast<size_t>(8.0 * rate);
    for (int h = 1; h <= 4; ++h) {
        const double f = 261.63 * h;
        EXPECT_NEAR(Db(Amplitude(out.samples, 1, 0, f, rate, from, to) /
                       Amplitude(note, 1, 0, f, rate, from, to)),
                    0.0, 1.0)
            << "harmonic " << h;
    }
}

TEST(AdaptiveMusic, SustainedChordsKeepTheirLevelInPinkNoise) {
    // Chords held for 2 s with a breath of 0.5 s between them, over pink noise 20 dB below.
    const double rate = 22050.0;
    const size_t span = static_cast<size_t>(2.5 * rate), held = static_cast<size_t>(2.0 * rate);
    const size_t n = 6 * span;
    const double chords[][3] = {{261.63, 329.63, 392.0},  {293.66, 369.99, 440.0},
                                {246.94, 311.13, 369.99}, {220.0, 277.18, 329.63},
                                {196.0, 246.94, 293.66},  {261.63, 329.63, 392.0}};
    std::vector<double> music(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        if (i % span >= held) {
            continue;
        }
        const double* chord = chords[i / span];
        for (int k = 0; k < 3; ++k) {
            music[i] += 0.08 * std::sin(2.0 * kPi * chord[k] * i / rate + k);
        }
    }
    std::vector<double> x = PinkNoise(n, Rms(music, 0, n) / 10.0, 11);
    for (size_t i = 0; i < n; ++i) {
        x[i] += music[i];
    }
    const Cleaned out = Clean(x, 1, rate);
    ASSERT_EQ(out.result.end, AdaptiveEnd::Completed);
    for (size_t c = 0; c < 6; ++c) {
        const size_t from = c * span + held / 5, to = c * span + held - held / 5;
        for (int k = 0; k < 3; ++k) {
            const double f = chords[c][k];
            EXPECT_NEAR(Db(Amplitude(out.samples, 1, 0, f, rate, from, to) /
                           Amplitude(music, 1, 0, f, rate, from, to)),
                        0.0, 1.0)
                << "chord " << c << " note " << k;
        }
    }
}

struct NoiseCase {
    const char* name;
    bool pink;
    double rms;
    double slopeLow, slopeHigh;  // dB per octave
    double leftDb;               // the most that noise alone keeps of its level
};

class NoiseMeasure : public testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseMeasure, LevelAndShapeAsAPersonWouldReadThem) {
    const NoiseCase c = GetParam();
    const double rate = 44100.0;
    const size_t n = static_cast<size_t>(8.0 * rate);
    const std::vector<double> x = c.pink ? PinkNoise(n, c.rms, 2) : WhiteNoise(n, c.rms, 2);
    const Cleaned out = Clean(x, 1, rate);
    ASSERT_EQ(out.result.end, AdaptiveEnd::Completed);
    const AdaptiveChannel& ch = out.result.analysis.channels.at(0);
    EXPECT_TRUE(ch.tones.empty());
    EXPECT_NEAR(ch.noiseDbfs, Db(c.rms), 1.0);
    EXPECT_GT(ch.slopeDbPerOctave, c.slopeLow);
    EXPECT_LT(ch.slopeDbPerOctave, c.slopeHigh);
    // Noise alone goes most of the way to the gain floor's 20 dB (pink noise's strong low
    // bins vary more from frame to frame, and keep more).
    EXPECT_LT(Db(Rms(out.samples, n / 4, 3 * n / 4) / c.rms), c.leftDb);
}

INSTANTIATE_TEST_SUITE_P(Spectra, NoiseMeasure,
                         testing::Values(NoiseCase{"white", false, 0.01, -1.0, 1.0, -15.0},
                                         NoiseCase{"pink", true, 0.003, -4.0, -2.0, -10.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdaptiveNoise, TheReductionSetsHowFarNoiseAloneGoes) {
    // The floor binds where it lies above what the a-priori SNR's floor of -15 dB leaves
    // (about -17 dB of gain); deeper floors change little.
    const double rate = 16000.0;
    const size_t n = static_cast<size_t>(6.0 * rate);
    const std::vector<double> x = WhiteNoise(n, 0.01, 6);
    double previous = 0.0;
    for (double reduction : {3.0, 8.0, 14.0}) {
        const Cleaned out = Clean(x, 1, rate, 0, -1, reduction);
        ASSERT_EQ(out.result.end, AdaptiveEnd::Completed);
        const double left = Db(Rms(out.samples, n / 4, 3 * n / 4) / 0.01);
        EXPECT_LT(left, -reduction + 1.0) << reduction;
        EXPECT_GT(left, -reduction - 6.0) << reduction;
        if (reduction > 3.0) {
            EXPECT_LT(left, previous - 3.0) << reduction;
        }
        previous = left;
    }
}

TEST(AdaptiveNoise, ANotchInTheNoiseIsNotFilledIn) {
    // White noise with a deep notch around 2 kHz (a two-pole band stop): what the cleaning
    // leaves in the notch is no louder than what was there.
    const double rate = 16000.0;
    const size_t n = static_cast<size_t>(8.0 * rate);
    const std::vector<double> w = WhiteNoise(n, 0.01, 4);
    std::vector<double> x(n);
    const double w0 = 2.0 * kPi * 2000.0 / rate, r = 0.9;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double y =
            w[i] - 2.0 * std::cos(w0) * x1 + x2 + 2.0 * r * std::cos(w0) * y1 - r * r * y2;
        x2 = x1;
        x1 = w[i];
        y2 = y1;
        y1 = y;
        x[i] = y;
    }
    const Cleaned out = Clean(x, 1, rate);
    ASSERT_EQ(out.result.end, AdaptiveEnd::Completed);
    const size_t from = n / 4, to = 3 * n / 4;
    EXPECT_LE(Amplitude(out.samples, 1, 0, 2000.0, rate, from, to),
              1.1 * Amplitude(x, 1, 0, 2000.0, rate, from, to) + 1e-6);
    EXPECT_LT(Db(Rms(out.samples, from, to) / Rms(x, from, to)), -15.0);
}

TEST(AdaptiveShapes, SilenceStaysSilenceAndShortFilesKeepTheirLength) {
    for (size_t frames :
         {size_t{0}, size_t{1}, size_t{2}, size_t{100}, size_t{5000}, size_t{40000}}) {
        const std::vector<double> silence(2 * frames, 0.0);
        const Cleaned quiet = Clean(silence, 2, 48000.0);
        ASSERT_EQ(quiet.result.end, AdaptiveEnd::Completed) << frames;
        ASSERT_EQ(quiet.samples.size(), 2 * frames);
        EXPECT_TRUE(quiet.completed);
        for (double v : quiet.samples) {
            ASSERT_EQ(v, 0.0) << frames;
        }
        // Shorter than the tone search's frames: noise still goes, nothing breaks.
        const std::vector<double> noise = WhiteNoise(2 * frames, 0.01, 1);
        const Cleaned cleaned = Clean(noise, 2, 48000.0);
        ASSERT_EQ(cleaned.samples.size(), 2 * frames);
        for (double v : cleaned.samples) {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_LT(std::fabs(v), 0.1);
        }
    }
}

TEST(AdaptiveShapes, EveryRateAndChannelCount) {
    // A note in the middle of 4 s of noise (a sine through the whole file would be a
    // steady tone, and go).
    // In CI, where the sanitizers run it on two cores, the lowest, a middle and the highest
    // rate.
    const std::vector<double> rates =
        testci::Reduced()
            ? std::vector<double>{8000.0, 44100.0, 192000.0}
            : std::vector<double>{8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
    for (double rate : rates) {
        for (int channels : {1, 2, 3}) {
            const size_t n = static_cast<size_t>(4.0 * rate);
            std::vector<double> x = WhiteNoise(n * channels, 0.005, channels);
            for (size_t i = n / 4; i < 3 * n / 4; ++i) {
                for (int c = 0; c < channels; ++c) {
                    x[i * channels + c] += 0.2 * std::sin(2.0 * kPi * (500.0 + 100 * c) * i / rate);
                }
            }
            const Cleaned out = Clean(x, channels, rate);
            ASSERT_EQ(out.result.end, AdaptiveEnd::Completed) << rate << " Hz, " << channels;
            ASSERT_EQ(out.samples.size(), x.size());
            for (int c = 0; c < channels; ++c) {
                const double f = 500.0 + 100 * c;
                EXPECT_NEAR(
                    Db(Amplitude(out.samples, channels, c, f, rate, 3 * n / 8, 5 * n / 8) / 0.2),
                    0.0, 0.5)
                    << rate << " Hz, channel " << c;
                // The noise alone, before the note: well down.
                std::vector<double> one;
                for (size_t i = n / 16; i < 3 * n / 16; ++i) {
                    one.push_back(out.samples[i * channels + c]);
                }
                EXPECT_LT(Db(Rms(one, 0, one.size()) / 0.005), -12.0) << rate << " Hz";
            }
        }
    }
}

TEST(AdaptiveRuns, TheResultDoesNotDependOnTheThreadsAndSpansSegments) {
    // 100 s at 8 kHz: three segments. Hum goes and a note that sounds one second in two keeps
    // its level in every second, across the segments' seams.
    const double rate = 8000.0;
    const size_t n = static_cast<size_t>(100.0 * rate);
    std::vector<double> x = WhiteNoise(n, 0.003, 8), hum(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        for (int h = 1; h <= 3; ++h) {
            hum[i] += 0.02 / h * std::sin(2.0 * kPi * 50.0 * h * i / rate);
        }
        const bool on = std::fmod(i / rate, 2.0) < 1.0;
        x[i] += hum[i] + (on ? 0.1 * std::sin(2.0 * kPi * 700.0 * i / rate) : 0.0);
    }
    const Cleaned one = Clean(x, 1, rate, 1);
    const Cleaned many = Clean(x, 1, rate, 5);
    ASSERT_EQ(one.result.end, AdaptiveEnd::Completed);
    ASSERT_EQ(one.samples, many.samples);
    const size_t second = static_cast<size_t>(rate);
    for (size_t s = 2; s + 2 < 100; s += 2) {
        const size_t from = s * second + second / 8, to = from + 3 * second / 4;
        ASSERT_NEAR(Db(Amplitude(one.samples, 1, 0, 700.0, rate, from, to) / 0.1), 0.0, 0.5)
            << "second " << s;
        ASSERT_LT(Db(Amplitude(one.samples, 1, 0, 50.0, rate, from, to) / 0.02), -25.0)
            << "second " << s;
    }
}

TEST(AdaptiveRuns, AShortReadEndsTheRunAndTheResultIsNotComplete) {
    const std::vector<double> x = WhiteNoise(48000 * 5, 0.01, 3);
    const Cleaned out = Clean(x, 1, 48000.0, 0, 100000);
    EXPECT_EQ(out.result.end, AdaptiveEnd::ReadFailed);
    EXPECT_FALSE(out.completed);
}

}  // namespace
