// The playback engine and the wave-out device, against the real sound device: what each
// file queues at the start and as buffers come back, stopping, the close and its message,
// and the device's own rules. The test dispatches the posted messages as the main window
// does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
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
using soundtest::Dispatch;
using soundtest::kCloseMessage;
using soundtest::kDoneMessage;
using soundtest::kWindow;
using soundtest::MessageTap;
using soundtest::Played;

// Seconds from `start` to the close message.
double SecondsToClose(Clock::time_point start, const Played& played) {
    return std::chrono::duration<double>(played.closedAt - start).count();
}

struct Format {
    int channels, bits;
    uint32_t rate;
};

// A PCM file of `frames` frames of a pattern no buffer repeats.
std::string WriteWav(const TestFolder& folder, const std::string& name, Format f, int64_t frames) {
    wav::Bytes data;
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < f.channels; ++c) {
            const int v = static_cast<int>((i * 7919 + c * 104729) % 20000) - 10000;
            if (f.bits == 8) {
                data.push_back(static_cast<uint8_t>(128 + v / 100));
            } else {
                wav::U16(data, static_cast<uint16_t>(v));
            }
        }
    }
    wav::Spit(folder.Host(name),
              wav::Riff({wav::Chunk("fmt ", wav::Fmt(f.channels, f.rate, f.bits)),
                         wav::Chunk("data", data)}));
    return folder.Drive(name);
}

void ExpectIdle() {
    EXPECT_EQ(AudioStream::s_deviceOpen, 0);
    EXPECT_EQ(AudioStream::s_stopping, 0);
    EXPECT_EQ(AudioStream::s_queued, 0);
    EXPECT_EQ(AudioStream::s_current, nullptr);
    EXPECT_EQ(AudioStream::s_waveOut, nullptr);
}

class PlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override { AudioStream::InitPlayback(kWindow, kCloseMessage, kDoneMessage); }
    TestFolder m_folder;
    MessageTap m_tap;
    Waveform_ m_stream;  // keeps the ring alive for the whole test
};

// ---- The engine on a table of files ------------------------------------------------------

struct FileCase {
    const char* name;
    Format format;
    int64_t frames;
};

class PlayFile : public PlaybackTest, public ::testing::WithParamInterface<FileCase> {};

// Each buffer holds up to 2048 whole frames and 8192 bytes; 15 go to the device at the start
// and each one that comes back is replaced until the last frame is queued; the last buffer
// back closes the device, and the close message follows once the sound has been heard.
TEST_P(PlayFile, QueuesRefillsAndCloses) {
    SKIP_WITHOUT_SOUND_SERVER();
    const FileCase& c = GetParam();
    std::string path = WriteWav(m_folder, "in.wav", c.format, c.frames);
    ASSERT_EQ(m_stream.OpenRead(path, 0), 1);

    const int frameBytes = c.format.channels * c.format.bits / 8;
    const int64_t perBuffer = std::min<int64_t>(2048, 8192 / frameBytes);
    const int64_t buffers = (c.frames + perBuffer - 1) / perBuffer;
    const int firstIndex = AudioStream::s_nextBuffer;

    const Clock::time_point start = Clock::now();
    ASSERT_EQ(m_stream.Play(0, -1), 1) << plat::WaveOutLastError();
    EXPECT_EQ(AudioStream::s_queued, std::min<int64_t>(15, buffers));
    EXPECT_EQ(m_stream.m_playPos, std::min(c.frames, 15 * perBuffer));
    EXPECT_EQ(m_stream.m_playEnd, c.frames - 1);
    EXPECT_EQ(AudioStream::s_deviceOpen, 1);
    EXPECT_EQ(AudioStream::s_current, &m_stream);

    const Played played = Dispatch(m_stream, m_tap);
    ASSERT_EQ(static_cast<int64_t>(played.lengths.size()), buffers);
    for (int64_t k = 0; k < buffers; ++k) {
        const int64_t frames = k + 1 < buffers ? perBuffer : c.frames - k * perBuffer;
        EXPECT_EQ(played.lengths[k], frames * frameBytes) << "buffer " << k;
        EXPECT_EQ(played.indices[k], static_cast<uintptr_t>((firstIndex + k) % 15)) << k;
    }
    EXPECT_EQ(m_stream.m_playPos, c.frames);
    EXPECT_EQ(AudioStream::s_nextBuffer, (firstIndex + buffers) % 15);  // the ring goes on
    ExpectIdle();
    // Announced once heard: never before the sound's own length (less the ring's 100 ms).
    const double seconds = static_cast<double>(c.frames) / c.format.rate;
    EXPECT_GE(SecondsToClose(start, played), seconds - 0.12)
        << "closed before the sound can have been heard";
    EXPECT_TRUE(m_tap.Empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlayFile,
    ::testing::Values(
        // one buffer: shorter than 2048 frames
        FileCase{"Short16Stereo", {2, 16, 44100}, 1500},
        // 15 buffers at the start, 5 more; the last holds 40000 - 19 * 2048 = 1088 frames
        FileCase{"Frames40000", {2, 16, 44100}, 40000},
        // 8-bit mono: 2048-byte buffers
        FileCase{"EightBitMono22050", {1, 8, 22050}, 5000},
        // every usual rate, each width and layout
        FileCase{"Mono16At8000", {1, 16, 8000}, 2000},
        FileCase{"Stereo8At11025", {2, 8, 11025}, 3000},
        FileCase{"Stereo16At22050", {2, 16, 22050}, 4500},
        FileCase{"Mono8At44100", {1, 8, 44100}, 9000},
        FileCase{"Stereo16At48000", {2, 16, 48000}, 9600},
        FileCase{"Mono16At96000", {1, 16, 96000}, 19200}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// ---- Stopping ------------------------------------------------------------------------------

// A stop with 15 buffers queued: all 15 come back, none is refilled, the device closes after
// the 15th and the close message follows.
TEST_F(PlaybackTest, StopWithFifteenQueued) {
    SKIP_WITHOUT_SOUND_SERVER();
    std::string path = WriteWav(m_folder, "long.wav", {2, 16, 44100}, 40000);
    ASSERT_EQ(m_stream.OpenRead(path, 0), 1);
    ASSERT_EQ(m_stream.Play(0, -1), 1) << plat::WaveOutLastError();
    ASSERT_EQ(AudioStream::s_queued, 15);
    ASSERT_EQ(m_stream.m_playPos, 30720);

    EXPECT_EQ(m_stream.StopPlayback(), 1);
    EXPECT_EQ(AudioStream::s_stopping, 1);
    const Played played = Dispatch(m_stream, m_tap, [&](int done) {
        EXPECT_EQ(AudioStream::s_queued, done == 15 ? 0 : 15 - done);
        EXPECT_EQ(m_stream.m_playPos, 30720) << "refilled while stopping";
    });
    EXPECT_EQ(played.lengths.size(), 15u);
    ExpectIdle();
    EXPECT_TRUE(m_tap.Empty());
}

// A stream that does not own the device: StopPlayback returns 0 and nothing changes, whether
// nothing plays or another stream does.
TEST_F(PlaybackTest, StopOfAStreamThatDoesNotPlay) {
    std::string path = WriteWav(m_folder, "a.wav", {2, 16, 44100}, 6000);
    Waveform_ other;
    ASSERT_EQ(other.OpenRead(path, 0), 1);
    EXPECT_EQ(other.StopPlayback(), 0);
    ExpectIdle();

    SKIP_WITHOUT_SOUND_SERVER();
    ASSERT_EQ(m_stream.OpenRead(path, 0), 1);
    const int next = AudioStream::s_nextBuffer;
    ASSERT_EQ(m_stream.Play(0, -1), 1) << plat::WaveOutLastError();
    EXPECT_EQ(other.StopPlayback(), 0);
    EXPECT_EQ(other.Close(), 1);  // closing it stops nothing either
    EXPECT_EQ(AudioStream::s_stopping, 0);
    EXPECT_EQ(AudioStream::s_queued, 3);
    EXPECT_EQ(AudioStream::s_nextBuffer, (next + 3) % 15);
    EXPECT_EQ(AudioStream::s_current, &m_stream);
    const Played played = Dispatch(m_stream, m_tap);
    EXPECT_EQ(played.lengths.size(), 3u);
    ExpectIdle();
}

// ---- Files and devices that give nothing to play -------------------------------------------

// A file without frames queues nothing: the device closes at once and the close message
// still ends the playback.
TEST_F(PlaybackTest, FileWithoutFramesClosesAtOnce) {
    SKIP_WITHOUT_SOUND_SERVER();
    std::string path = WriteWav(m_folder, "empty.wav", {2, 16, 44100}, 0);
    ASSERT_EQ(m_stream.OpenRead(path, 0), 1);
    ASSERT_EQ(m_stream.m_frames, 0);
    ASSERT_EQ(m_stream.Play(0, -1), 1) << plat::WaveOutLastError();
    ExpectIdle();
    const Played played = Dispatch(m_stream, m_tap);
    EXPECT_TRUE(played.lengths.empty());
}

// Play fails, with nothing queued, no message and the reason kept, when the stream is closed,
// when the device cannot be opened (no such device, no sound server), and for a format the
// device does not play.
TEST_F(PlaybackTest, PlayFailsCleanly) {
    std::string path = WriteWav(m_folder, "a.wav", {1, 16, 44100}, 3000);
    EXPECT_EQ(m_stream.Play(0, -1), 0);  // closed

    ASSERT_EQ(m_stream.OpenRead(path, 0), 1);
    {
        soundtest::ScopedEnv device("TIDALUX_SOUND_DEVICE", "tidalux_no_such_device");
        EXPECT_EQ(m_stream.Play(0, -1), 0);
        EXPECT_NE(plat::WaveOutLastError().find("tidalux_no_such_device"), std::string::npos)
            << plat::WaveOutLastError();
        ExpectIdle();
    }
    {
        soundtest::ScopedEnv device("TIDALUX_SOUND_DEVICE", "pulse");
        soundtest::ScopedEnv server("PULSE_SERVER", ("unix:" + m_folder.Host("no-server")).c_str());
        EXPECT_EQ(m_stream.Play(0, -1), 0);
        EXPECT_NE(plat::WaveOutLastError().find("ALSA"), std::string::npos)
            << plat::WaveOutLastError();
        ExpectIdle();
    }
    m_stream.m_bits = 12;  // a width with no format for the device
    m_stream.m_bytesPerSample = 2;
    EXPECT_EQ(m_stream.Play(0, -1), 0);
    ExpectIdle();
    EXPECT_EQ(m_stream.m_playPos, 0);
    EXPECT_TRUE(m_tap.Empty());
}

// The sound server goes away while a file plays: every buffer comes back, the device closes
// and the close message ends the playback; nothing hangs, and the next Play fails cleanly.
TEST_F(PlaybackTest, TheServerGoesAwayWhilePlaying) {
    SKIP_WITHOUT_PULSEAUDIO();
    soundtest::PrivateServer server(m_folder.host());
    ASSERT_TRUE(server.Answers()) << "the private sound server did not start";
    soundtest::ScopedEnv device("TIDALUX_SOUND_DEVICE", "pulse");
    soundtest::ScopedEnv address("PULSE_SERVER", server.Server().c_str());

    std::string path = WriteWav(m_folder, "long.wav", {2, 16, 44100}, 44100 * 5);
    ASSERT_EQ(m_stream.OpenRead(path, 0), 1);
    ASSERT_EQ(m_stream.Play(0, -1), 1) << plat::WaveOutLastError();
    Played played;
    bool killed = false;
    const bool closed = soundtest::DispatchUntil(
        m_stream, m_tap, Clock::now() + std::chrono::seconds(20), played, [&](int done) {
            if (done == 3 && !killed) {
                server.Kill();
                killed = true;
            }
        });
    ASSERT_TRUE(killed) << "nothing played";
    EXPECT_TRUE(closed) << "the playback never ended after the server went away";
    EXPECT_LT(m_stream.m_playPos, 44100 * 5) << "the whole file went as if it had played";
    ExpectIdle();
    std::fprintf(stderr, "after the server went away: %s\n", plat::WaveOutLastError().c_str());

    EXPECT_EQ(m_stream.Play(0, -1), 0);
    ExpectIdle();
    EXPECT_TRUE(m_tap.Empty());
}

// The ring lives as long as any stream: the last one releases it.
TEST(PlaybackRing, ReleasedWithTheLastStream) {
    const int32_t before = AudioStream::s_instanceCount;
    {
        Waveform_ a, b;
        EXPECT_EQ(AudioStream::s_instanceCount, before + 2);
        AudioStream::InitPlayback(kWindow, kCloseMessage, kDoneMessage);
        EXPECT_EQ(AudioStream::s_notifyWnd, kWindow);
        EXPECT_EQ(AudioStream::s_closeMsg, 200);
        EXPECT_EQ(AudioStream::s_doneMsg, 102);
        for (uint8_t* buffer : AudioStream::s_buffers) {
            EXPECT_NE(buffer, nullptr);
        }
    }
    EXPECT_EQ(AudioStream::s_instanceCount, before);
    if (before == 0) {
        for (uint8_t* buffer : AudioStream::s_buffers) {
            EXPECT_EQ(buffer, nullptr);
        }
    }
}

// ---- The device itself ---------------------------------------------------------------------

// What the device's callback saw.
struct Calls {
    std::mutex mutex;
    std::vector<unsigned> messages;
    std::vector<plat::WAVEHDR*> done;
    std::vector<std::thread::id> threads;
};

void Record(plat::HWAVEOUT, unsigned message, uintptr_t instance, uintptr_t p1, uintptr_t) {
    auto* calls = reinterpret_cast<Calls*>(instance);
    std::lock_guard<std::mutex> lock(calls->mutex);
    calls->messages.push_back(message);
    calls->threads.push_back(std::this_thread::get_id());
    if (message == plat::WOM_DONE) {
        calls->done.push_back(reinterpret_cast<plat::WAVEHDR*>(p1));
    }
}

plat::WAVEFORMATEX Pcm(int channels, int bits, uint32_t rate) {
    plat::WAVEFORMATEX f;
    f.wFormatTag = plat::WAVE_FORMAT_PCM;
    f.nChannels = static_cast<uint16_t>(channels);
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    f.wBitsPerSample = static_cast<uint16_t>(bits);
    return f;
}

size_t DoneCount(Calls& calls) {
    std::lock_guard<std::mutex> lock(calls.mutex);
    return calls.done.size();
}

// Formats the device has no PCM for are refused before anything opens.
TEST(WaveOutDevice, RefusesFormats) {
    Calls calls;
    const plat::WAVEFORMATEX bad[] = {Pcm(2, 24, 44100), Pcm(0, 16, 44100), Pcm(2, 16, 0),
                                      [] {
                                          plat::WAVEFORMATEX f = Pcm(2, 16, 44100);
                                          f.nBlockAlign = 2;
                                          return f;
                                      }(),
                                      [] {
                                          plat::WAVEFORMATEX f = Pcm(2, 16, 44100);
                                          f.wFormatTag = 3;
                                          return f;
                                      }()};
    for (const plat::WAVEFORMATEX& f : bad) {
        plat::HWAVEOUT device = reinterpret_cast<plat::HWAVEOUT>(1);
        EXPECT_EQ(plat::WaveOutOpen(&device, plat::WAVE_MAPPER, &f, &Record,
                                    reinterpret_cast<uintptr_t>(&calls), plat::CALLBACK_FUNCTION),
                  plat::WAVERR_BADFORMAT)
            << f.nChannels << " channels, " << f.wBitsPerSample << " bits, " << f.nSamplesPerSec;
        EXPECT_EQ(device, nullptr);
    }
    EXPECT_TRUE(calls.messages.empty());
}

// The callback runs on the device's thread: open before WaveOutOpen returns; buffers written
// while paused stay queued; an unprepared buffer is refused; a queued one cannot be
// unprepared and keeps the device from closing; a reset gives every one back at once, in the
// order written; the close is reported before WaveOutClose returns.
TEST(WaveOutDevice, QueueResetAndClose) {
    SKIP_WITHOUT_SOUND_SERVER();
    Calls calls;
    const plat::WAVEFORMATEX f = Pcm(2, 16, 44100);
    plat::HWAVEOUT device = nullptr;
    ASSERT_EQ(plat::WaveOutOpen(&device, plat::WAVE_MAPPER, &f, &Record,
                                reinterpret_cast<uintptr_t>(&calls),
                                plat::CALLBACK_FUNCTION | plat::WAVE_ALLOWSYNC),
              plat::MMSYSERR_NOERROR)
        << plat::WaveOutLastError();
    {
        std::lock_guard<std::mutex> lock(calls.mutex);
        ASSERT_EQ(calls.messages, std::vector<unsigned>{plat::WOM_OPEN});
        EXPECT_NE(calls.threads[0], std::this_thread::get_id());
    }

    std::vector<std::vector<char>> data(4, std::vector<char>(8192, 1));  // 4 x 46 ms
    std::vector<plat::WAVEHDR> headers(4);
    EXPECT_EQ(plat::WaveOutPause(device), plat::MMSYSERR_NOERROR);
    for (size_t k = 0; k < headers.size(); ++k) {
        headers[k].lpData = data[k].data();
        headers[k].dwBufferLength = 8192;
        EXPECT_EQ(plat::WaveOutWrite(device, &headers[k]), plat::WAVERR_UNPREPARED);
        EXPECT_EQ(plat::WaveOutPrepareHeader(device, &headers[k]), plat::MMSYSERR_NOERROR);
        EXPECT_EQ(plat::WaveOutWrite(device, &headers[k]), plat::MMSYSERR_NOERROR);
        EXPECT_TRUE(headers[k].dwFlags & plat::WHDR_INQUEUE);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(DoneCount(calls), 0u) << "played while paused";
    EXPECT_EQ(plat::WaveOutUnprepareHeader(device, &headers[0]), plat::WAVERR_STILLPLAYING);
    EXPECT_EQ(plat::WaveOutClose(device), plat::WAVERR_STILLPLAYING);

    EXPECT_EQ(plat::WaveOutRestart(device), plat::MMSYSERR_NOERROR);
    const Clock::time_point give = Clock::now() + std::chrono::seconds(20);
    while (DoneCount(calls) == 0 && Clock::now() < give) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(DoneCount(calls), 1u) << "nothing played after the restart";
    EXPECT_EQ(plat::WaveOutReset(device), plat::MMSYSERR_NOERROR);
    {
        std::lock_guard<std::mutex> lock(calls.mutex);
        ASSERT_EQ(calls.done.size(), 4u) << "the reset gives every buffer back before it returns";
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(calls.done[k], &headers[k]);
            EXPECT_EQ(headers[k].dwFlags & (plat::WHDR_DONE | plat::WHDR_INQUEUE), plat::WHDR_DONE);
        }
    }
    for (plat::WAVEHDR& h : headers) {
        EXPECT_EQ(plat::WaveOutUnprepareHeader(device, &h), plat::MMSYSERR_NOERROR);
        EXPECT_FALSE(h.dwFlags & plat::WHDR_PREPARED);
    }
    EXPECT_EQ(plat::WaveOutClose(device), plat::MMSYSERR_NOERROR);
    std::lock_guard<std::mutex> lock(calls.mutex);
    EXPECT_EQ(calls.messages.back(), plat::WOM_CLOSE);
    EXPECT_EQ(calls.messages.size(), 1u + 4u + 1u);
    for (std::thread::id id : calls.threads) {
        EXPECT_EQ(id, calls.threads[0]);
    }
}

}  // namespace
