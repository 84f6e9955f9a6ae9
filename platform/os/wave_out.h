// The wave-out device: buffers of PCM frames played in the order written, on an ALSA PCM.
//
// The device name is $TIDALUX_SOUND_DEVICE, or ALSA's "default" (which reaches PipeWire or
// PulseAudio through their ALSA plugins). Each open device has a thread of its own that
// feeds the PCM and runs the callback: WOM_OPEN before WaveOutOpen returns, one WOM_DONE
// per written buffer in the order written, and WOM_CLOSE before WaveOutClose returns. The
// callback must not call the device's functions.
//
// A buffer is done once its last frame is in the PCM's ring, which holds about 100 ms, so
// a done buffer is heard within about that time; the last buffer of the queue is done only
// when the ring has played out, so the end of the sound is announced when it has been
// heard. WaveOutReset silences the device and gives every queued buffer back at once.
//
// All functions are called from one thread (the owner's); the callback runs on the device's.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/wave_types.h"

namespace plat {

using MMRESULT = unsigned;
enum : MMRESULT {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_ERROR = 1,        // the device failed (the reason is in WaveOutLastError)
    MMSYSERR_BADDEVICEID = 2,  // no such device number
    MMSYSERR_INVALHANDLE = 5,  // no device
    MMSYSERR_NODRIVER = 6,     // no sound device or server answers, or it went away
    MMSYSERR_NOMEM = 7,
    MMSYSERR_INVALFLAG = 10,
    MMSYSERR_INVALPARAM = 11,
    WAVERR_BADFORMAT = 32,     // the format cannot be played
    WAVERR_STILLPLAYING = 33,  // buffers are still queued
    WAVERR_UNPREPARED = 34,    // the buffer was not prepared
};

// Callback messages; the first parameter of WOM_DONE is the buffer's WAVEHDR*.
enum : unsigned {
    WOM_OPEN = 0x3BB,
    WOM_CLOSE = 0x3BC,
    WOM_DONE = 0x3BD,
};

inline constexpr unsigned WAVE_MAPPER = 0xFFFFFFFFu;  // the one device this layer has
inline constexpr unsigned CALLBACK_FUNCTION = 0x30000;
inline constexpr unsigned WAVE_ALLOWSYNC = 0x2;

// device, message, the instance value given to WaveOutOpen, two message parameters.
using WaveOutProcPtr = void (*)(HWAVEOUT device, unsigned message, uintptr_t instance,
                                uintptr_t parameter1, uintptr_t parameter2);

// Opens the device for `format` (8-bit unsigned or 16-bit signed little-endian PCM, any
// channel count and rate ALSA takes; ALSA resamples). `deviceId` is WAVE_MAPPER or 0,
// `flags` CALLBACK_FUNCTION, optionally with WAVE_ALLOWSYNC. The device starts playing
// as soon as buffers are written, unless paused. On failure `*device` is null.
MMRESULT WaveOutOpen(HWAVEOUT* device, unsigned deviceId, const WAVEFORMATEX* format,
                     WaveOutProcPtr callback, uintptr_t instance, unsigned flags);

// Marks the buffer as ready to be written. Its data must stay in place until it is done
// and unprepared.
MMRESULT WaveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header);
// WAVERR_STILLPLAYING while the buffer is queued.
MMRESULT WaveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header);
// Queues a prepared buffer of whole frames. MMSYSERR_NODRIVER, buffer not taken, once the
// device has failed (its queued buffers have then come back as done).
MMRESULT WaveOutWrite(HWAVEOUT device, WAVEHDR* header);
// Holds the sound where it is; nothing queued is lost.
MMRESULT WaveOutPause(HWAVEOUT device);
MMRESULT WaveOutRestart(HWAVEOUT device);
// Silences the device and gives every queued buffer back (WOM_DONE each, in order) before
// it returns. A paused device stays paused.
MMRESULT WaveOutReset(HWAVEOUT device);
// Closes the device and frees the handle: WAVERR_STILLPLAYING, nothing changed, while
// buffers are queued.
MMRESULT WaveOutClose(HWAVEOUT device);

// Why the last failing call failed (the layer, the step and ALSA's words), for logs.
std::string WaveOutLastError();
// The ALSA device name WaveOutOpen uses.
std::string WaveOutDeviceName();

// The wave-in side exists only as far as the playback state refers to it: no device is
// ever opened, so these fail with MMSYSERR_INVALHANDLE.
MMRESULT WaveInPrepareHeader(HWAVEIN device, WAVEHDR* header);
MMRESULT WaveInAddBuffer(HWAVEIN device, WAVEHDR* header);
MMRESULT WaveInStop(HWAVEIN device);

}  // namespace plat
