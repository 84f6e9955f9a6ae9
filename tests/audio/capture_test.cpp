// What a listener hears: files played by the engine to a null sink of the sound server,
// whose monitor parec records, compared with the files. The formats the server takes as
// they are (16-bit stereo and 8-bit mono at the sink's 44 100 Hz) must come back bit for
// bit, in order, with nothing missing, repeated or added; a 22 050 Hz file, which the server
// resamples, must follow the file's waveform closely in every 10 ms of it. A stop after one
// second must silence the sound within about 100 ms.
//
// Each test plays to a null sink of its own (no other program's sound gets into the
// recording) loaded without rewinds, so that the monitor shows every frame as it was mixed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/waveform.h"
#include "platform/os/wave_out.h"
#include "tests/audio/sound_test.h"
#include "tests/audio/wav_builder.h"
#include "tests/platform/test_folder.h"

namespace {

using soundtest::Clock;
using soundtest::NullSink;
using soundtest::Played;
using soundtest::Recorder;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kSinkRate = 44100;

// A WAV file of interleaved samples (8-bit ones unsigned; float ones given in quarters of a
// 16-bit step), and what the sink mixes from it: 16-bit stereo. 8-bit samples are shifted
// up, 24- and 32-bit ones rounded to the nearest 16-bit step, float ones scaled by 32768 and
// rounded; mono is copied to both sides, and more channels are mixed down, the even ones'
// mean to the left and the odd ones' to the right.
struct Sound {
    int channels = 2, bits = 16;
    bool floating = false;
    uint32_t rate = kSinkRate;
    std::vector<int64_t> samples;

    std::string Write(const TestFolder& folder, const std::string& name) const {
        wav::Bytes data;
        for (int64_t v : samples) {
            if (floating) {
                const float f = static_cast<float>(static_cast<double>(v) / 4.0 / 32768.0);
                uint32_t u;
                std::memcpy(&u, &f, sizeof u);
                wav::U32(data, u);
                continue;
            }
            for (int b = 0; b < bits / 8; ++b) {
                data.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * b)));
            }
        }
        wav::Spit(folder.Host(name),
                  wav::Riff({wav::Chunk("fmt ", wav::Fmt(channels, rate, bits, floating ? 3 : 1)),
                             wav::Chunk("data", data)}));
        return folder.Drive(name);
    }
    int64_t Frames() const { return static_cast<int64_t>(samples.size()) / channels; }
    int64_t Sixteen(int64_t v) const {
        if (floating) {
            return std::clamp<int64_t>(std::llround(static_cast<double>(v) / 4.0), -32768, 32767);
        }
        switch (bits) {
            case 8:
                return (v - 128) * 256;
            case 24:
                return std::clamp<int64_t>((v + 128) >> 8, -32768, 32767);
            case 32:
                return std::clamp<int64_t>((v + 32768) >> 16, -32768, 32767);
            default:
                return v;
        }
    }
    int16_t Mixed(int64_t frame, int side) const {
        const int64_t* f = &samples[frame * channels];
        if (channels <= 2) {
            return static_cast<int16_t>(Sixteen(f[channels == 2 ? side : 0]));
        }
        int64_t sum = 0, count = 0;
        for (int c = side; c < channels; c += 2, ++count) {
            sum += Sixteen(f[c]);
        }
        return static_cast<int16_t>(sum / count);
    }
};

// Noise-like samples, none of them silent, so that any frame lost, repeated or moved shows.
// Wide ones carry noise below the 16-bit step too, so that their rounding shows.
Sound Noise(int channels, int bits, double secondsLong, bool floating = false) {
    Sound s;
    s.channels = channels;
    s.bits = bits;
    s.floating = floating;
    uint32_t x = 12345;
    const int64_t count = static_cast<int64_t>(secondsLong * kSinkRate) * channels;
    for (int64_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        const int v = static_cast<int>((x >> 16) % 50001) - 25000;
        const int64_t int16 = v == 0 ? 1 : v;
        const int64_t below = x & 0xFFFF;
        s.samples.push_back(floating     ? int16 * 4 + static_cast<int64_t>(below % 3) - 1
                            : bits == 8  ? 128 + (v / 200 == 0 ? 1 : v / 200)
                            : bits == 24 ? int16 * 256 + (below & 0xFF) - 128
                            : bits == 32 ? int16 * 65536 + below - 32768
                                         : int16);
    }
    return s;
}

// A sweep from `from` to `to` Hz on each side (the right one a fifth higher), as a function
// of time, so that it can be compared with the server's resampling at any rate.
double Sweep(double t, double length, int side) {
    const double from = side == 0 ? 300.0 : 450.0, to = side == 0 ? 3000.0 : 4500.0;
    const double phase = 2 * M_PI * (from * t + (to - from) * t * t / (2 * length));
    return 12000.0 * std::sin(phase);
}

class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_SOUND_SERVER();
        ASSERT_EQ(std::system("command -v parec >/dev/null"), 0)
            << "parec is not installed (Debian package pulseaudio-utils)";
        ASSERT_TRUE(m_sink.Loaded()) << "the sound server would not load a null sink";
        setenv("TIDALUX_SOUND_DEVICE", ("pulse:" + m_sink.Name()).c_str(), 1);
        AudioStream::InitPlayback(soundtest::kWindow, soundtest::kCloseMessage,
                                  soundtest::kDoneMessage);
        m_recorder = std::make_unique<Recorder>(m_sink.Name(), m_folder.Host("monitor.raw"));
        ASSERT_TRUE(m_recorder->Grow(kSinkRate / 10)) << "parec records nothing";
    }
    void TearDown() override { unsetenv("TIDALUX_SOUND_DEVICE"); }

    // Plays the file to its end; the recording then goes on for another half second.
    std::vector<int16_t> PlayAndRecord(const std::string& path) {
        Waveform_ player;
        player.m_acceptFloat = true;
        EXPECT_EQ(player.OpenRead(const_cast<std::string&>(path), 0), 1);
        EXPECT_EQ(player.Play(0, -1), 1) << plat::WaveOutLastError();
        soundtest::Dispatch(player, m_tap);
        EXPECT_TRUE(m_recorder->Grow(kSinkRate / 2)) << "the recording stopped";
        m_recorder->Stop();
        return m_recorder->Samples();
    }

    TestFolder m_folder;
    NullSink m_sink;
    soundtest::MessageTap m_tap;
    std::unique_ptr<Recorder> m_recorder;
};

// Index of the first frame with sound in it, -1 for silence.
int64_t FirstSound(const std::vector<int16_t>& rec, int threshold = 0) {
    for (size_t i = 0; i < rec.size(); ++i) {
        if (std::abs(rec[i]) > threshold) {
            return static_cast<int64_t>(i / 2);
        }
    }
    return -1;
}

// The recording holds `frames` frames of `sound` from its first sound on, bit for bit, and
// silence after them.
void ExpectExactly(const std::vector<int16_t>& rec, const Sound& sound, int64_t frames) {
    const int64_t start = FirstSound(rec);
    ASSERT_GE(start, 0) << "nothing was heard";
    const int64_t recorded = static_cast<int64_t>(rec.size()) / 2;
    ASSERT_LE(start + frames, recorded) << "the recording ends inside the sound";
    int64_t wrong = 0, firstWrong = -1;
    for (int64_t i = 0; i < frames; ++i) {
        for (int side = 0; side < 2; ++side) {
            if (rec[2 * (start + i) + side] != sound.Mixed(i, side)) {
                ++wrong;
                if (firstWrong < 0) {
                    firstWrong = i;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "samples differ from frame " << firstWrong << " of the file on (got "
                        << rec[2 * (start + firstWrong)] << ", want "
                        << sound.Mixed(firstWrong < 0 ? 0 : firstWrong, 0) << ")";
    int64_t after = 0;
    for (int64_t i = start + frames; i < recorded; ++i) {
        after += rec[2 * i] != 0 || rec[2 * i + 1] != 0;
    }
    EXPECT_EQ(after, 0) << "sound after the file's last frame";
}

TEST_F(CaptureTest, SixteenBitStereoBitForBit) {
    const Sound sound = Noise(2, 16, 2.0);
    const std::vector<int16_t> rec = PlayAndRecord(sound.Write(m_folder, "stereo16.wav"));
    ExpectExactly(rec, sound, sound.Frames());
}

// The recordings people have: 24-bit stereo, float mono, and four and six channels mixed
// down to the device's stereo, each as the mixing rule above says, frame for frame.
TEST_F(CaptureTest, TwentyFourBitStereoAsItRounds) {
    const Sound sound = Noise(2, 24, 1.0);
    ExpectExactly(PlayAndRecord(sound.Write(m_folder, "stereo24.wav")), sound, sound.Frames());
}

TEST_F(CaptureTest, FloatMonoAsItRounds) {
    const Sound sound = Noise(1, 32, 1.0, true);
    ExpectExactly(PlayAndRecord(sound.Write(m_folder, "mono-float.wav")), sound, sound.Frames());
}

TEST_F(CaptureTest, ManyChannelsMixedDown) {
    const Sound sound = Noise(4, 16, 1.0);
    ExpectExactly(PlayAndRecord(sound.Write(m_folder, "quad16.wav")), sound, sound.Frames());
}

TEST_F(CaptureTest, SixChannels32BitMixedDown) {
    const Sound sound = Noise(6, 32, 0.5);
    ExpectExactly(PlayAndRecord(sound.Write(m_folder, "six32.wav")), sound, sound.Frames());
}

TEST_F(CaptureTest, EightBitMonoBitForBit) {
    const Sound sound = Noise(1, 8, 2.0);
    const std::vector<int16_t> rec = PlayAndRecord(sound.Write(m_folder, "mono8.wav"));
    ExpectExactly(rec, sound, sound.Frames());
}

// 22 050 Hz, resampled by the server: after the resampler's delay the recording follows the
// sweep in every 10 ms window (no gap, repeat or click can hide in one), and then is silent.
TEST_F(CaptureTest, ResampledFileFollowsTheWaveform) {
    const double length = 2.0;
    Sound sound;
    sound.rate = 22050;
    for (int64_t i = 0; i < static_cast<int64_t>(length * sound.rate); ++i) {
        for (int side = 0; side < 2; ++side) {
            sound.samples.push_back(
                static_cast<int>(std::lround(Sweep(i / 22050.0, length, side))));
        }
    }
    const std::vector<int16_t> rec = PlayAndRecord(sound.Write(m_folder, "sweep22050.wav"));
    const int64_t recorded = static_cast<int64_t>(rec.size()) / 2;
    const int64_t frames = static_cast<int64_t>(length * kSinkRate);
    auto want = [&](int64_t i, int side) {
        return Sweep(static_cast<double>(i) / kSinkRate, length, side);
    };

    // Where the sweep starts in the recording: the best match of its first 0.2 s near the
    // first sound.
    const int64_t first = FirstSound(rec, 200);
    ASSERT_GE(first, 0) << "nothing was heard";
    int64_t start = -1;
    double best = -1.0;
    for (int64_t lag = std::max<int64_t>(0, first - 400); lag <= first + 400; ++lag) {
        if (lag + frames > recorded) {
            break;
        }
        double dot = 0.0;
        for (int64_t i = 0; i < kSinkRate / 5; ++i) {
            dot += rec[2 * (lag + i)] * want(i, 0);
        }
        if (dot > best) {
            best = dot;
            start = lag;
        }
    }
    ASSERT_GE(start, 0) << "the recording ends inside the sound";

    // Every 10 ms: correlation with the sweep, and the largest difference from it.
    constexpr int64_t kWindow = kSinkRate / 100;
    double worstCorrelation = 1.0, worstDifference = 0.0;
    int64_t worstAt = 0;
    // The server's resampler keeps back the last few frames of its filter when a stream
    // ends: the last window is left out.
    for (int64_t w = 0; w + 2 * kWindow <= frames; w += kWindow) {
        for (int side = 0; side < 2; ++side) {
            double xy = 0, xx = 0, yy = 0, diff = 0;
            for (int64_t i = w; i < w + kWindow; ++i) {
                const double x = rec[2 * (start + i) + side], y = want(i, side);
                xy += x * y;
                xx += x * x;
                yy += y * y;
                diff = std::max(diff, std::fabs(x - y));
            }
            const double correlation = xy / std::sqrt(xx * yy + 1e-9);
            if (correlation < worstCorrelation) {
                worstCorrelation = correlation;
                worstAt = w;
            }
            worstDifference = std::max(worstDifference, diff);
        }
    }
    std::printf("worst correlation %.5f, largest difference %.0f of 12000\n", worstCorrelation,
                worstDifference);
    EXPECT_GT(worstCorrelation, 0.995) << "at " << worstAt / double(kSinkRate) << " s";
    EXPECT_LT(worstDifference, 0.05 * 12000) << "a click or a jump";
    int loudAfter = 0;
    for (int64_t i = start + frames + kWindow; i < recorded; ++i) {
        loudAfter = std::max({loudAfter, std::abs(int{rec[2 * i]}), std::abs(int{rec[2 * i + 1]})});
    }
    EXPECT_LT(loudAfter, 200) << "sound after the end";
}

// A stop one second in: what was heard is the file's beginning, bit for bit, and it ends at
// most about 100 ms after the stop.
TEST_F(CaptureTest, StopSilencesAtOnce) {
    const Sound sound = Noise(2, 16, 5.0);
    std::string path = sound.Write(m_folder, "long.wav");
    Waveform_ player;
    ASSERT_EQ(player.OpenRead(path, 0), 1);
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(player.Play(0, -1), 1) << plat::WaveOutLastError();
    Played played;
    ASSERT_FALSE(soundtest::DispatchUntil(player, m_tap, started + seconds(1), played))
        << "ended before the stop";
    EXPECT_EQ(player.StopPlayback(), 1);
    const Clock::time_point stopped = Clock::now();
    const int64_t recordedAtStop = m_recorder->Frames();
    EXPECT_TRUE(soundtest::DispatchUntil(player, m_tap, stopped + seconds(20), played));
    ASSERT_TRUE(m_recorder->Grow(kSinkRate / 2)) << "the recording stopped";
    m_recorder->Stop();

    const std::vector<int16_t> rec = m_recorder->Samples();
    const int64_t start = FirstSound(rec);
    ASSERT_GE(start, 0) << "nothing was heard";
    int64_t heard = 0;  // frames of the file heard, from the start on
    while (start + heard < static_cast<int64_t>(rec.size()) / 2 && heard < sound.Frames() &&
           rec[2 * (start + heard)] == sound.Mixed(heard, 0) &&
           rec[2 * (start + heard) + 1] == sound.Mixed(heard, 1)) {
        ++heard;
    }
    ExpectExactly(rec, sound, heard);  // and nothing after it
    // The recording is written as the sink plays, a little late: the frame played at the
    // moment of the stop lies at `recordedAtStop` or after it. Whatever was heard past that
    // frame came after the stop (an upper bound). And since the sound cannot have begun
    // before Play, it went on at least `heard - playing` after the stop (a lower bound).
    const double upper = static_cast<double>(start + heard - recordedAtStop) / kSinkRate;
    const double playing = std::chrono::duration<double>(stopped - started).count();
    const double heardSeconds = static_cast<double>(heard) / kSinkRate;
    std::printf(
        "stop after %.3f s; heard %.3f s of the file; sound after the stop: "
        "%.0f ms at least, %.0f ms at most\n",
        playing, heardSeconds, (heardSeconds - playing) * 1000, upper * 1000);
    EXPECT_GT(heardSeconds, 0.5) << "hardly anything was heard before the stop";
    EXPECT_LT(upper, 0.15) << "sound went on after the stop";
}

}  // namespace
