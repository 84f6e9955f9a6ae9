// --strength auto: the measurement of the steady noise and the strength it chooses.
#include "engine/noise_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "dsp/fft.h"
#include "engine/run_rules.h"
#include "tests/engine/engine_fixture.h"

namespace {

using enginefix::Clean;
using enginefix::Encode;
using enginefix::WriteFile;

// The rule of engine/noise_analysis.h written out directly: every frame's magnitudes kept,
// the frames sorted, the magnitudes sorted.
struct Expected {
    int strength;
    bool scrub;
};

Expected RuleByHand(const std::vector<double>& interleaved, int channels, bool scrubOnly) {
    const int64_t length = static_cast<int64_t>(interleaved.size()) / channels;
    std::vector<int64_t> starts;  // first input frame of each analysis frame
    if (length >= kWindowSize) {
        for (int64_t s = 0; s + kWindowSize <= length; s += kHopSize) {
            starts.push_back(s);
        }
    } else {
        for (int64_t pos = 0;; pos += kHopSize) {
            starts.push_back(pos - kHopSize);
            if (pos >= length) {
                break;
            }
        }
    }
    struct Frame {
        double power = 0;
        std::vector<double> m2;
    };
    std::vector<Frame> frames;
    RealVector x;
    x.Resize(kFrameSize);
    for (int64_t start : starts) {
        Frame f;
        for (int c = 0; c < channels; ++c) {
            x.Fill(0.0);
            for (int i = 0; i < kWindowSize; ++i) {
                const int64_t at = start + i;
                const float v = (at >= 0 && at < length)
                                    ? static_cast<float>(interleaved[at * channels + c])
                                    : 0.0f;
                x[i] = v * enginefix::Window()[i];
            }
            const ComplexVector X = RealFft(x);
            for (int k = 1; k < 2048; ++k) {
                const double m2 = double(X[k].re) * X[k].re + double(X[k].im) * X[k].im;
                f.m2.push_back(m2);
                f.power += m2;
            }
        }
        frames.push_back(std::move(f));
    }
    std::stable_sort(frames.begin(), frames.end(),
                     [](const Frame& a, const Frame& b) { return a.power < b.power; });
    const size_t keep = std::max<size_t>(1, (frames.size() + 9) / 10);
    std::vector<double> pooled;
    for (size_t i = 0; i < keep; ++i) {
        pooled.insert(pooled.end(), frames[i].m2.begin(), frames[i].m2.end());
    }
    std::sort(pooled.begin(), pooled.end());
    const double n2 = pooled[(9 * pooled.size() + 9) / 10 - 1];
    auto fits = [n2](double t) { return (t / 5) * (t / 5) >= n2; };
    if (!scrubOnly) {
        for (int s = 0; s <= 100; ++s) {
            if (fits(NoiseThreshold(s, false, 16, 16))) {
                return {s, false};
            }
        }
    }
    for (int s = 0; s <= 100; ++s) {
        if (NoiseThreshold(s, true, 16, 16) > NoiseThreshold(100, false, 16, 16) || scrubOnly) {
            if (fits(NoiseThreshold(s, true, 16, 16))) {
                return {s, true};
            }
        }
    }
    return {100, true};
}

class AutoStrength : public ::testing::Test {
  protected:
    fixture::ScratchFolder scratch;
};

// White noise of a known level: the strength of the rule, the level in dBFS, and a result
// equal to the run with that strength given by hand.
TEST_F(AutoStrength, ChoosesTheRulesStrengthAndCleansLikeItByHand) {
    struct Case {
        double sigma;  // RMS in the 16-bit scale
        int channels;
        SampleFormat format;
        bool scrub;  // Scrub asked for
        bool clarify;
    } cases[] = {
        {20.0, 1, SampleFormat::Signed16, false, true},
        {300.0, 2, SampleFormat::Signed16, false, true},
        {300.0, 1, SampleFormat::Signed24, false, false},
        {2500.0, 2, SampleFormat::Float32, false, true},  // beyond strength 100: Scrub
        {20.0, 1, SampleFormat::Signed16, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sigma " + std::to_string(c.sigma) + ", " + std::to_string(c.channels) +
                     " channels, " + SampleFormatName(c.format, 0));
        // Noise alone, and for the middle third a loud tone over it: the quietest tenth is
        // the noise.
        const size_t frames = 60 * kHopSize + 555;
        std::vector<double> in = enginefix::Gaussian(frames * c.channels, c.sigma, 5);
        for (size_t i = frames / 3; i < 2 * frames / 3; ++i) {
            for (int ch = 0; ch < c.channels; ++ch) {
                in[i * c.channels + ch] += 10000.0 * std::sin(i * 0.07);
            }
        }
        for (double& v : in) {
            v = std::clamp(std::round(v), -32768.0, 32767.0);
        }
        const std::string inHost = scratch.Path("in.wav");
        WriteFile(inHost, c.channels, c.format, Encode(in, c.format), false);

        const Expected expected = RuleByHand(in, c.channels, c.scrub);
        // What the rule says for Gaussian noise: 90 % of the magnitudes lie below
        // sigma * sqrt(ln 10 * sum w^2).
        double energy = 0;
        for (int i = 0; i < kWindowSize; ++i) {
            energy += double(enginefix::Window()[i]) * enginefix::Window()[i];
        }
        const double theory = 5 * c.sigma * std::sqrt(std::log(10.0) * energy);
        const double t = NoiseThreshold(expected.strength, expected.scrub, 16, 16);
        if (!c.scrub) {  // with Scrub asked for, T is at least 2.5
            EXPECT_GE(t, theory * 0.85);
            EXPECT_LE(t, theory * 1.25);
        }

        CleanSettings s;
        s.wideFormats = true;
        s.autoStrength = true;
        s.scrub = c.scrub;
        s.clarify = c.clarify;
        s.outBits = kOutDefault;
        const CleanReport automatic = Clean(inHost, scratch.Path("auto.wav"), s);
        ASSERT_EQ(automatic.end, CleanEnd::Completed) << automatic.reason;
        EXPECT_TRUE(automatic.measured);
        EXPECT_EQ(automatic.strength, expected.strength);
        EXPECT_EQ(automatic.scrub, expected.scrub);
        EXPECT_EQ(automatic.noise.frames, static_cast<int64_t>(frames / kHopSize - 1));
        EXPECT_EQ(automatic.noise.quietFrames, (automatic.noise.frames + 9) / 10);
        EXPECT_NEAR(automatic.noise.levelDb, 20 * std::log10(c.sigma / 32768), 0.5);

        CleanSettings byHand = s;
        byHand.autoStrength = false;
        byHand.strength = automatic.strength;
        byHand.scrub = automatic.scrub;
        ASSERT_EQ(Clean(inHost, scratch.Path("hand.wav"), byHand).end, CleanEnd::Completed);
        EXPECT_EQ(enginefix::FileBytes(scratch.Path("auto.wav")),
                  enginefix::FileBytes(scratch.Path("hand.wav")));

        // The measurement alone says the same and writes nothing.
        Waveform_ source, target;
        source.m_acceptFloat = true;
        std::string path = enginefix::Drive(inHost);
        ASSERT_EQ(source.OpenRead(path, 0), 1);
        WaveformInput input(source, path);
        WaveFileSink result(target, enginefix::Drive(scratch.Path("measured.wav")),
                            HeaderCommits::AtEnd);
        CleanJob job;
        job.input = &input;
        job.result = &result;
        job.settings = s;
        job.window = &enginefix::Window();
        const CleanReport measured = MeasureInput(job);
        EXPECT_EQ(measured.end, CleanEnd::Completed);
        EXPECT_EQ(measured.strength, automatic.strength);
        EXPECT_EQ(measured.scrub, automatic.scrub);
        EXPECT_EQ(target.m_cursorCount, 0) << "nothing was created";
        EXPECT_FALSE(std::filesystem::exists(scratch.Path("measured.wav")));
    }
}

// Short inputs use the cleaning's frames; silence asks for the weakest setting; an 8-bit
// input measured for a 16-bit result gets the strength of its own 8-bit range. Inputs of one
// frame whose magnitudes next to the percentile's rank lie in other strengths' steps (the
// one below it, the one above it): the rank itself decides; and with a loud constant offset
// or a loud tone at half the sampling rate, bins 0 and 2048 would move it.
TEST_F(AutoStrength, ShortSilentAndEightBitInputs) {
    struct Case {
        size_t frames;
        double sigma;
        SampleFormat format;
        int outBits;
        uint32_t seed = 9;
        double offset = 0.0;   // added to every sample
        double nyquist = 0.0;  // the amplitude of a tone at half the sampling rate
    } cases[] = {
        {0, 0.0, SampleFormat::Signed16, 16},
        {1, 100.0, SampleFormat::Signed16, 16},
        {3799, 100.0, SampleFormat::Signed16, 16},
        {20000, 0.0, SampleFormat::Signed24, 0},
        {40000, 2000.0, SampleFormat::Unsigned8, 16},
        {40000, 2000.0, SampleFormat::Unsigned8, 8},
        {kWindowSize, 400.0, SampleFormat::Signed16, 16, 16},  // the rank's lower neighbour
        {kWindowSize, 30.0, SampleFormat::Signed16, 16, 1},    // its upper neighbour
        {kWindowSize, 30.0, SampleFormat::Signed16, 16, 24, 8000.0},
        {kWindowSize, 100.0, SampleFormat::Signed16, 16, 44, 0.0, 8000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, sigma " + std::to_string(c.sigma) + ", " +
                     SampleFormatName(c.format, 0) + " to " + std::to_string(c.outBits));
        std::vector<double> in = enginefix::Gaussian(c.frames, c.sigma, c.seed);
        for (size_t i = 0; i < in.size(); ++i) {
            in[i] += c.offset + (i % 2 != 0 ? c.nyquist : -c.nyquist);
        }
        for (double& v : in) {
            v = std::clamp(
                c.format == SampleFormat::Unsigned8 ? std::round(v / 256) * 256 : std::round(v),
                -32768.0, 32767.0);
        }
        const std::string inHost = scratch.Path("in.wav");
        WriteFile(inHost, 1, c.format, Encode(in, c.format), false);
        CleanSettings s;
        s.wideFormats = true;
        s.autoStrength = true;
        s.outBits = c.outBits;
        const CleanReport r = Clean(inHost, scratch.Path("out.wav"), s);
        ASSERT_EQ(r.end, CleanEnd::Completed) << r.reason;
        if (c.sigma == 0.0) {
            EXPECT_EQ(r.strength, 0);
            EXPECT_FALSE(r.scrub);
            EXPECT_TRUE(std::isinf(r.noise.levelDb) && r.noise.levelDb < 0);
            continue;
        }
        // An 8-bit input is measured in its own range: with an 8-bit result the frames are
        // in that range, with a 16-bit one they and T are 256 times larger.
        std::vector<double> scaled = in;
        if (c.format == SampleFormat::Unsigned8) {
            for (double& v : scaled) {
                v /= 256;
            }
        }
        const Expected expected = RuleByHand(scaled, 1, false);
        const double factor = c.format == SampleFormat::Unsigned8 && c.outBits == 16 ? 256 : 1;
        const double want = NoiseThreshold(expected.strength, expected.scrub, 16, 16) * factor;
        EXPECT_EQ(r.threshold, want);
        if (c.frames < kWindowSize) {
            EXPECT_EQ(r.noise.frames,
                      static_cast<int64_t>((c.frames + kHopSize - 1) / kHopSize + 1));
        }
    }
}

}  // namespace

namespace {

// Interleaved float frame values in memory; reads from `failAt` on come back short.
class MemorySource : public FrameSource {
  public:
    MemorySource(std::vector<float> values, int channels, int64_t failAt)
        : m_values(std::move(values)), m_channels(channels), m_failAt(failAt) {}
    bool Usable() const override { return true; }
    int Channels() const override { return m_channels; }
    int64_t Frames() const override { return static_cast<int64_t>(m_values.size()) / m_channels; }
    int32_t FrameBytes() const override { return m_channels * static_cast<int32_t>(sizeof(float)); }
    int32_t Read(int64_t first, int32_t count, void* block) override {
        const int64_t end = std::min<int64_t>(first + count, m_failAt);
        const int32_t got = static_cast<int32_t>(std::max<int64_t>(0, end - first));
        std::copy_n(m_values.data() + first * m_channels, static_cast<size_t>(got) * m_channels,
                    static_cast<float*>(block));
        return got;
    }
    const char* ReadFailure() const override { return "short"; }
    void Convert(const void* block, int32_t count, int channel, float* out) const override {
        const float* v = static_cast<const float*>(block);
        for (int32_t i = 0; i < count; ++i) {
            out[i] = v[i * m_channels + channel];
        }
    }

  private:
    std::vector<float> m_values;
    int m_channels;
    int64_t m_failAt;
};

// The measurement on the process's pool, and on 2 or 3 threads, gives what the caller's
// thread alone gives, bit for bit (the quiet frames' power is summed in the order they
// joined), also where a read fails part way or a stop comes; lengths around the frames'
// edges and a loud tone over most frames, so that the quietest frames join late.
TEST(PooledMeasurement, GivesTheSingleThreadsResultBitForBit) {
    const auto threshold = [](int strength, bool scrub) {
        return NoiseThreshold(strength, scrub, 16, 16);
    };
    struct Case {
        int64_t frames;
        int channels;
        int64_t failAt;  // frames from which a read fails (INT64_MAX: none)
    } cases[] = {
        {250 * kHopSize + 77, 2, INT64_MAX},
        {250 * kHopSize, 1, INT64_MAX},
        {3800, 2, INT64_MAX},
        {3799, 1, INT64_MAX},
        {7599, 2, INT64_MAX},
        {120 * kHopSize, 2, 57 * kHopSize + 3},
        {120 * kHopSize, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.channels
                                        << " channels, failing at " << c.failAt);
        const std::vector<double> noise =
            enginefix::Gaussian(static_cast<size_t>(c.frames) * c.channels, 40.0, 9);
        std::vector<float> values(noise.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const int64_t frame = static_cast<int64_t>(i) / c.channels;
            const bool loud = frame % (40 * kHopSize) < 33 * kHopSize;
            values[i] = static_cast<float>(noise[i] + (loud ? 3000.0 * std::sin(frame * 0.05) : 0));
        }
        NoiseMeasure alone;
        MemorySource serial(values, c.channels, c.failAt);
        const AnalysisEnd aloneEnd =
            MeasureNoise(serial, enginefix::Window(), threshold, false, 32768.0, nullptr, alone, 1);
        EXPECT_EQ(aloneEnd, c.failAt < c.frames ? AnalysisEnd::ReadFailed : AnalysisEnd::Completed);
        for (int threads : {0, 2, 3}) {
            MemorySource pooled(values, c.channels, c.failAt);
            NoiseMeasure m;
            EXPECT_EQ(MeasureNoise(pooled, enginefix::Window(), threshold, false, 32768.0, nullptr,
                                   m, threads),
                      aloneEnd)
                << threads;
            EXPECT_EQ(m.frames, alone.frames);
            EXPECT_EQ(m.quietFrames, alone.quietFrames);
            EXPECT_EQ(std::memcmp(&m.levelDb, &alone.levelDb, sizeof(double)), 0) << threads;
            EXPECT_EQ(m.strength, alone.strength);
            EXPECT_EQ(m.scrub, alone.scrub);
            EXPECT_EQ(std::memcmp(&m.threshold, &alone.threshold, sizeof(double)), 0);
        }
        if (aloneEnd == AnalysisEnd::Completed) {
            EXPECT_GT(alone.frames, 0);
        }
    }
    // A stop before the first frame ends every version alike.
    std::atomic<int> stop{1};
    MemorySource source(std::vector<float>(20 * kHopSize, 1.0f), 1, INT64_MAX);
    NoiseMeasure m;
    EXPECT_EQ(MeasureNoise(source, enginefix::Window(), threshold, false, 32768.0, &stop, m, 0),
              AnalysisEnd::Stopped);
}

}  // namespace
