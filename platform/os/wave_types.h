// Types of the wave-audio device interface that the playback engine keeps in its
// class-wide state. The device itself is not part of this layer yet.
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

struct WaveOutDevice;
struct WaveInDevice;
using HWAVEOUT = WaveOutDevice*;
using HWAVEIN = WaveInDevice*;

// An opaque window handle: the playback engine only passes it back to the windowing
// layer when it posts its notifications.
using WindowHandle = void*;

}  // namespace plat
