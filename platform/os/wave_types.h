// Types of the wave-audio device interface (platform/os/wave_out.h) that the playback
// engine also keeps in its class-wide state.
#pragma once

#include <cstdint>

namespace plat {

// Describes one buffer handed to a wave-out or wave-in device.
struct WAVEHDR {
    char* lpData = nullptr;        // the samples
    uint32_t dwBufferLength = 0;   // bytes in lpData
    uint32_t dwBytesRecorded = 0;  // bytes filled by a wave-in device
    uintptr_t dwUser = 0;          // the owner's value (the buffer's index)
    uint32_t dwFlags = 0;          // WHDR_* state bits, owned by the device
    uint32_t dwLoops = 0;
};

// dwFlags: the device sets and clears these; the owner only clears them before preparing.
enum : uint32_t {
    WHDR_DONE = 0x1,      // given back by the device
    WHDR_PREPARED = 0x2,  // prepared, may be written
    WHDR_INQUEUE = 0x10,  // with the device, not yet given back
};

// The sample format asked of a device: PCM only.
struct WAVEFORMATEX {
    uint16_t wFormatTag = 0;      // WAVE_FORMAT_PCM
    uint16_t nChannels = 0;       // interleaved channels per frame
    uint32_t nSamplesPerSec = 0;  // frames per second
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;  // bytes per frame
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;  // bytes of extra format data (none for PCM)
};

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WaveOutDevice;
struct WaveInDevice;
using HWAVEOUT = WaveOutDevice*;
using HWAVEIN = WaveInDevice*;

// An opaque window handle: the playback engine only passes it back to the windowing
// layer when it posts its notifications.
using WindowHandle = void*;

}  // namespace plat
