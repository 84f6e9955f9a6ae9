// AudioStream's playback: the class-wide buffer ring and device state, and the operations
// that start, pause, restart and stop the wave-out device.
#include "audio/waveform.h"

#include <new>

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
int32_t AudioStream::s_instanceCount = 0;

AudioStream::AudioStream() {
    ++s_instanceCount;
}

AudioStream::~AudioStream() {
    if (--s_instanceCount == 0) {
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

// There is no wave-out device in this build yet: nothing can be opened, so nothing plays,
// and the operations below report that as the device failures they stand for.
int AudioStream::Play(int64_t, int64_t) {
    return 0;
}
int AudioStream::PauseOutput() {
    return 0;
}
int AudioStream::RestartOutput() {
    return 0;
}
int AudioStream::OnBufferDone(plat::WAVEHDR*) {
    return 0;
}

int AudioStream::StopPlayback() {
    if (s_current.load() != this) {
        return 0;
    }
    s_stopping = 1;
    // With no device there is nothing to reset: a device that claims to be open is a failure.
    return s_deviceOpen.load() ? 0 : 1;
}

void AudioStream::OnWaveMessage(unsigned message, uintptr_t) {
    constexpr unsigned kOpen = 0x3BB, kClose = 0x3BC;
    if (message == kOpen) {
        s_current = this;
        s_deviceOpen = 1;
        s_stopping = 0;
    } else if (message == kClose) {
        s_current = nullptr;
        s_deviceOpen = 0;
        s_stopping = 0;
    }
}

void AudioStream::WaveOutProc(plat::HWAVEOUT, unsigned message, uintptr_t instance,
                              uintptr_t parameter1, uintptr_t) {
    reinterpret_cast<AudioStream*>(instance)->OnWaveMessage(message, parameter1);
}

int Waveform_::QueuePlayBuffer(int) {
    return 0;
}
int Waveform_::QueueRecordBuffer(int) {
    return 0;
}
