// AudioStream's playback: the class-wide buffer ring and device state, and the operations
// that start, pause, restart and stop the wave-out device.
#include "audio/waveform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "audio/wav_format.h"
#include "platform/base/post.h"
#include "platform/os/wave_out.h"

// ---- Class-wide playback state ----------------------------------------------------------

std::array<uint8_t*, kPlayBufferCount> AudioStream::s_buffers{};
std::array<plat::WAVEHDR, kPlayBufferCount> AudioStream::s_outHeaders{};
std::array<plat::WAVEHDR, kPlayBufferCount> AudioStream::s_inHeaders{};
int32_t AudioStream::s_nextBuffer = 0;
int32_t AudioStream::s_queued = 0;
plat::WindowHandle AudioStream::s_notifyWnd = nullptr;
int32_t AudioStream::s_doneMsg = 0;
int32_t AudioStream::s_closeMsg = 0;
std::atomic<int32_t> AudioStream::s_deviceOpen{0};
std::atomic<int32_t> AudioStream::s_stopping{0};
int32_t AudioStream::s_recording = 0;
plat::HWAVEOUT AudioStream::s_waveOut = nullptr;
plat::HWAVEIN AudioStream::s_waveIn = nullptr;
std::atomic<AudioStream*> AudioStream::s_current{nullptr};
std::atomic<int32_t> AudioStream::s_instanceCount{0};

AudioStream::AudioStream() {
    ++s_instanceCount;
}

AudioStream::~AudioStream() {
    // A device still open for this stream, or for any stream once the buffers go, would
    // call back into a stream that is gone, or read freed buffers.
    if (s_current.load() == this || s_instanceCount.load() == 1) {
        ClosePlayback();
    }
    if (s_instanceCount.fetch_sub(1) == 1) {
        for (uint8_t*& buffer : s_buffers) {
            delete[] buffer;
            buffer = nullptr;
        }
    }
}

int AudioStream::Close() {
    return 0;
}

void AudioStream::InitPlayback(plat::WindowHandle window, int closeMessage, int doneMessage) {
    s_notifyWnd = window;
    s_closeMsg = closeMessage;
    s_doneMsg = doneMessage;
    s_queued = 0;
    s_nextBuffer = 0;
    for (uint8_t*& buffer : s_buffers) {
        if (buffer == nullptr) {
            buffer = new (std::nothrow) uint8_t[kPlayBufferBytes];
        }
    }
}

bool AudioStream::PlaysConverted() const {
    const int tag = m_formatTag == kTagExtensible ? m_subFormat : m_formatTag;
    const bool narrowPcm = (m_bits == 8 || m_bits == 16) && tag != kTagFloat;
    return m_channels > 2 || !narrowPcm;
}

namespace {

// The device's frames per second: the stream's rate truncated toward zero, 0 (which no
// device takes) for rates no 32-bit field holds.
uint32_t DeviceRate(double rate) {
    return rate >= 1.0 && rate < 4294967296.0 ? static_cast<uint32_t>(rate) : 0;
}

}  // namespace

int AudioStream::Play(int64_t startFrame, int64_t endFrame) {
    // One device at a time: a second open would orphan the first, which would play on with
    // nobody to stop or close it. A sample width with no conversion has nothing to play.
    const bool floating = (m_formatTag == kTagExtensible ? m_subFormat : m_formatTag) == kTagFloat;
    const bool playable =
        floating ? m_bits == 32 : m_bits == 8 || m_bits == 16 || m_bits == 24 || m_bits == 32;
    if (m_openMode == 0 || s_waveOut != nullptr || !playable ||
        m_bytesPerSample != (m_bits + 7) / 8) {
        return 0;
    }
    plat::WAVEFORMATEX format;
    format.wFormatTag = plat::WAVE_FORMAT_PCM;
    const int channels = DeviceChannels();
    const int bits = PlaysConverted() ? 16 : m_bits;
    format.nChannels = static_cast<uint16_t>(channels > 0 && channels <= 0xFFFF ? channels : 0);
    format.nSamplesPerSec = DeviceRate(m_sampleRate);
    format.nBlockAlign = static_cast<uint16_t>(bits > 0 ? (bits / 8) * format.nChannels : 0);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.wBitsPerSample = static_cast<uint16_t>(bits > 0 ? bits : 0);
    format.cbSize = 0;
    if (plat::WaveOutOpen(
            &s_waveOut, plat::WAVE_MAPPER, &format, &WaveOutProc, reinterpret_cast<uintptr_t>(this),
            plat::CALLBACK_FUNCTION | plat::WAVE_ALLOWSYNC) != plat::MMSYSERR_NOERROR) {
        s_waveOut = nullptr;
        return 0;
    }

    m_playPos = startFrame <= 0 ? 0 : startFrame;
    m_playEnd = endFrame < 0 || endFrame >= m_frames ? m_frames - 1 : endFrame;

    // The device starts with a full queue, so that the sound begins without a gap.
    PauseOutput();
    for (int queued = 0; queued < kPlayBufferCount && QueuePlayBuffer(2048); ++queued) {
    }
    RestartOutput();

    // Nothing to play (no frames, or the device took none): no buffer would ever come back
    // to close the device, so it closes now and the close message still follows.
    if (s_queued == 0) {
        if (plat::WaveOutClose(s_waveOut) == plat::MMSYSERR_NOERROR) {
            s_waveOut = nullptr;
            s_deviceOpen = 0;
            s_stopping = 0;
        }
    }
    return 1;
}

int AudioStream::PauseOutput() {
    if (m_openMode == 0 || plat::WaveOutPause(s_waveOut) != plat::MMSYSERR_NOERROR) {
        return 0;
    }
    return 1;
}

int AudioStream::RestartOutput() {
    if (m_openMode == 0 || plat::WaveOutRestart(s_waveOut) != plat::MMSYSERR_NOERROR) {
        return 0;
    }
    return 1;
}

int AudioStream::OnBufferDone(plat::WAVEHDR* header) {
    plat::WaveOutUnprepareHeader(s_waveOut, header);
    if (--s_queued == 0) {
        const plat::MMRESULT closed = plat::WaveOutClose(s_waveOut);
        s_waveOut = nullptr;
        if (closed != plat::MMSYSERR_NOERROR) {
            return 0;
        }
        s_deviceOpen = 0;
        s_stopping = 0;
        return 1;
    }
    if (s_stopping.load()) {
        return 1;
    }
    return QueuePlayBuffer(2048);
}

int AudioStream::StopPlayback() {
    if (s_current.load() != this) {
        return 0;
    }
    s_stopping = 1;
    if (s_deviceOpen.load() && plat::WaveOutReset(s_waveOut) != plat::MMSYSERR_NOERROR) {
        return 0;
    }
    if (s_recording && plat::WaveInStop(s_waveIn) != plat::MMSYSERR_NOERROR) {
        return 0;
    }
    return 1;
}

int AudioStream::ClosePlayback() {
    if (s_waveOut == nullptr) {
        return 1;
    }
    s_stopping = 1;
    plat::WaveOutReset(s_waveOut);
    for (plat::WAVEHDR& header : s_outHeaders) {
        plat::WaveOutUnprepareHeader(s_waveOut, &header);
    }
    s_queued = 0;
    if (plat::WaveOutClose(s_waveOut) != plat::MMSYSERR_NOERROR) {
        return 0;
    }
    s_waveOut = nullptr;
    s_deviceOpen = 0;
    s_stopping = 0;
    return 1;
}

void AudioStream::OnWaveMessage(unsigned message, uintptr_t parameter) {
    const HWND window = static_cast<HWND>(s_notifyWnd);
    if (message == plat::WOM_OPEN) {
        s_current = this;
        s_deviceOpen = 1;
        s_stopping = 0;
    } else if (message == plat::WOM_CLOSE) {
        s_current = nullptr;
        s_deviceOpen = 0;
        s_stopping = 0;
        PostMessageA(window, static_cast<UINT>(s_closeMsg), 0, 0);
    } else if (message == plat::WOM_DONE) {
        PostMessageA(window, static_cast<UINT>(s_doneMsg), static_cast<WPARAM>(parameter), 0);
    }
}

void AudioStream::WaveOutProc(plat::HWAVEOUT, unsigned message, uintptr_t instance,
                              uintptr_t parameter1, uintptr_t) {
    reinterpret_cast<AudioStream*>(instance)->OnWaveMessage(message, parameter1);
}

namespace {

// One stored sample as a 16-bit one: 8-bit moved up, wider ones rounded to the nearest
// step, float scaled by 32768; clipped to the 16-bit range.
int32_t Sample16(const uint8_t* p, int bytes, bool floating) {
    int64_t v = 0;
    if (floating) {
        float f;
        std::memcpy(&f, p, sizeof f);
        const double scaled = std::nearbyint(static_cast<double>(f) * 32768.0);
        return static_cast<int32_t>(
            std::clamp(std::isnan(scaled) ? 0.0 : scaled, -32768.0, 32767.0));
    }
    switch (bytes) {
        case 1:
            return (p[0] - 128) * 256;
        case 2:
            return static_cast<int16_t>(p[0] | (p[1] << 8));
        case 3:
            v = static_cast<int32_t>((p[0] << 8) | (p[1] << 16) |
                                     (static_cast<uint32_t>(p[2]) << 24)) >>
                8;
            v = (v + 128) >> 8;
            break;
        default:
            v = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                     (static_cast<uint32_t>(p[3]) << 24));
            v = (v + 32768) >> 16;
            break;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// `count` frames of `channels` stored samples from `in` as 16-bit frames of `outChannels`
// (1: mono, 2: the even channels' mean left, the odd ones' right) into `out`.
void ConvertFrames(const uint8_t* in, int64_t count, int channels, int bytes, bool floating,
                   int outChannels, int16_t* out) {
    const int frameBytes = channels * bytes;
    for (int64_t f = 0; f < count; ++f) {
        const uint8_t* frame = in + f * frameBytes;
        if (outChannels == channels) {
            for (int c = 0; c < channels; ++c) {
                *out++ = static_cast<int16_t>(Sample16(frame + c * bytes, bytes, floating));
            }
            continue;
        }
        int64_t sums[2] = {0, 0};
        for (int c = 0; c < channels; ++c) {
            sums[c % 2] += Sample16(frame + c * bytes, bytes, floating);
        }
        const int64_t counts[2] = {(channels + 1) / 2, channels / 2};
        for (int side = 0; side < 2; ++side) {
            *out++ = static_cast<int16_t>(sums[side] / counts[side]);
        }
    }
}

}  // namespace

int Waveform_::QueuePlayBuffer(int frames) {
    const int index = s_nextBuffer;
    uint8_t* const buffer = s_buffers[index];
    if (buffer == nullptr || m_openMode == 0 || m_playCursor < 0) {
        return 0;
    }
    const bool converted = PlaysConverted();
    const int blockAlign = converted    ? 2 * DeviceChannels()
                           : m_bits > 0 ? (m_bits / 8) * m_channels
                                        : 0;
    if (blockAlign <= 0 || m_channels <= 0 || m_bytesPerSample <= 0) {
        return 0;
    }
    int64_t count = frames;
    if (m_playEnd - m_playPos + 1 < count) {
        count = m_playEnd - m_playPos + 1;
    }
    if (kPlayBufferBytes / blockAlign < count) {
        count = kPlayBufferBytes / blockAlign;
    }
    if (count <= 0) {
        return 0;
    }
    const int64_t offset = SampleOffset(0, m_playPos);
    if (offset < 0 || m_cursors[m_playCursor].Seek(offset, 0) < 0) {
        return 0;
    }
    if (converted) {
        // The stored frames go through a buffer of their own and reach the device's buffer
        // as 16-bit frames.
        const int frameBytes = m_channels * m_bytesPerSample;
        static std::vector<uint8_t> stored;
        stored.resize(static_cast<size_t>(count) * frameBytes);
        const int read =
            m_cursors[m_playCursor].Read(static_cast<int>(count) * frameBytes, stored.data());
        if (read <= 0 || read / frameBytes == 0) {
            return 0;
        }
        count = read / frameBytes;
        const int tag = m_formatTag == kTagExtensible ? m_subFormat : m_formatTag;
        ConvertFrames(stored.data(), count, m_channels, m_bytesPerSample, tag == kTagFloat,
                      DeviceChannels(), reinterpret_cast<int16_t*>(buffer));
    } else {
        const int frameBytes = m_channels * (m_bits <= 8 ? 1 : 2);
        const int read = m_cursors[m_playCursor].Read(static_cast<int>(count) * frameBytes, buffer);
        if (read <= 0) {
            return 0;
        }
        count = read / (m_channels * m_bytesPerSample);
        if (count == 0) {
            return 0;
        }
    }
    m_playPos += count;

    plat::WAVEHDR& header = s_outHeaders[index];
    header.lpData = reinterpret_cast<char*>(buffer);
    header.dwBufferLength = static_cast<uint32_t>(blockAlign * count);
    header.dwFlags = 0;
    header.dwUser = static_cast<uintptr_t>(index);
    plat::WaveOutPrepareHeader(s_waveOut, &header);
    // A buffer the device refused never comes back: counting it would keep the device
    // open for good.
    if (plat::WaveOutWrite(s_waveOut, &header) != plat::MMSYSERR_NOERROR) {
        plat::WaveOutUnprepareHeader(s_waveOut, &header);
        return 0;
    }
    ++s_queued;
    s_deviceOpen = 1;
    s_nextBuffer = (index + 1) % kPlayBufferCount;
    return 1;
}

// The system never opens a wave-in device; this keeps the input side's bookkeeping.
int Waveform_::QueueRecordBuffer(int frames) {
    const int index = s_nextBuffer;
    uint8_t* const buffer = s_buffers[index];
    if (buffer == nullptr) {
        return 0;
    }
    plat::WAVEHDR& header = s_inHeaders[index];
    header.lpData = reinterpret_cast<char*>(buffer);
    header.dwBufferLength = static_cast<uint32_t>(m_bytesPerSample * m_channels * frames);
    header.dwFlags = 0;
    header.dwUser = static_cast<uintptr_t>(index);
    plat::WaveInPrepareHeader(s_waveIn, &header);
    plat::WaveInAddBuffer(s_waveIn, &header);
    ++s_queued;
    s_recording = 1;
    s_nextBuffer = (index + 1) % kPlayBufferCount;
    return 1;
}
