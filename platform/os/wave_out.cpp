// The wave-out device on ALSA. The owner's thread only queues buffers and asks for pause,
// restart, reset and close; the device's thread alone touches the PCM (opened before it
// starts), feeds it without blocking, and runs the callback.
#include "platform/os/wave_out.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace plat {

namespace {

// What the ring may hold: a done buffer is heard within about this time.
constexpr unsigned kRingMicroseconds = 100000;
constexpr unsigned kPeriodMicroseconds = 25000;
// How often the last buffer looks whether the ring has played out.
constexpr int kDrainPollMs = 5;
// The longest wait for room in the ring. The PCM's poll descriptors are waited on too, but
// the PulseAudio plugin does not always signal them in time.
constexpr int kFeedPollMs = 10;
// The last buffer is given back at the latest this long after its frames went into the
// ring, should the PCM never report that it has played them.
constexpr auto kDrainGiveUp = std::chrono::seconds(2);

std::mutex g_errorMutex;
std::string g_lastError;
std::string g_alsaSays;  // what ALSA's library last reported itself, until it is used

void SetLastError(std::string text) {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    g_lastError = std::move(text);
}

// ALSA's library reports its own errors through this instead of standard error: the words
// go into the reason of the failure that follows.
void KeepAlsaMessage(const char*, int, const char*, int, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_errorMutex);
    g_alsaSays = text;
}

std::string AlsaError(const std::string& step, int code) {
    std::string text = "ALSA: " + step + ": " + snd_strerror(code);
    std::lock_guard<std::mutex> lock(g_errorMutex);
    if (!g_alsaSays.empty()) {
        text += " (" + g_alsaSays + ")";
        g_alsaSays.clear();
    }
    return text;
}

}  // namespace

struct WaveOutDevice {
    snd_pcm_t* pcm = nullptr;
    WaveOutProcPtr callback = nullptr;
    uintptr_t instance = 0;
    unsigned frameBytes = 1;
    bool canPause = false;
    int wake = -1;  // eventfd: the owner has asked for something
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    // Under the mutex: written and not yet done, in order; the front is being fed.
    std::deque<WAVEHDR*> queue;
    uint32_t frontFed = 0;  // bytes of the front already in the ring
    bool paused = false;
    bool resetAsked = false;
    uint64_t resets = 0;  // resets carried out
    bool closeAsked = false;
    bool failed = false;  // the PCM failed: nothing more is taken
    bool opened = false;  // WOM_OPEN has been delivered

    void Wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }
    void Notify(unsigned message, uintptr_t parameter) {
        callback(this, message, instance, parameter, 0);
    }

    void Run();
    // Steps of Run, on the device's thread.
    // Waits for a wake-up, room in the ring (`withPcm`) or `timeoutMs` (-1: no limit).
    void Wait(bool withPcm, int timeoutMs);
    // The ring has played out (or `givenUp`). Starts a PCM that holds too little to start.
    bool PlayedOut(bool givenUp);
    // Every queued buffer back as done, in order; `fail`: and nothing more is taken.
    void GiveBack(bool fail);
    // Handles a failed PCM call: true when playing can go on.
    bool Recover(int code, const char* step);
};

void WaveOutDevice::Wait(bool withPcm, int timeoutMs) {
    std::vector<pollfd> fds(1);
    fds[0] = {wake, POLLIN, 0};
    if (withPcm) {
        const int count = snd_pcm_poll_descriptors_count(pcm);
        if (count > 0) {
            fds.resize(1 + count);
            snd_pcm_poll_descriptors(pcm, fds.data() + 1, count);
        }
    }
    ::poll(fds.data(), fds.size(), timeoutMs);
    if (fds.size() > 1) {
        unsigned short events = 0;
        snd_pcm_poll_descriptors_revents(pcm, fds.data() + 1, fds.size() - 1, &events);
    }
}

bool WaveOutDevice::Recover(int code, const char* step) {
    if (code == -EAGAIN) {
        return true;
    }
    int again = code;
    if (code == -EPIPE && (again = snd_pcm_prepare(pcm)) == 0) {
        return true;  // an underrun: the sound goes on after a gap
    }
    if (code == -ESTRPIPE) {
        while ((again = snd_pcm_resume(pcm)) == -EAGAIN) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (again == 0 || (again = snd_pcm_prepare(pcm)) == 0) {
            return true;  // the machine was suspended
        }
    }
    std::string why = AlsaError(step, code);
    if (again != code) {
        why += "; cannot go on: " + std::string(snd_strerror(again));
    }
    SetLastError(why);
    return false;
}

void WaveOutDevice::Run() {
    Notify(WOM_OPEN, 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
    }
    changed.notify_all();

    bool pcmPaused = false;
    bool lastFed = false;  // the last buffer is all in the ring, since `fedSince`
    auto fedSince = std::chrono::steady_clock::now();
    for (;;) {
        uint64_t cleared;
        [[maybe_unused]] const ssize_t n = ::read(wake, &cleared, sizeof cleared);

        std::unique_lock<std::mutex> lock(mutex);
        if (resetAsked) {
            lock.unlock();
            snd_pcm_drop(pcm);
            snd_pcm_prepare(pcm);
            pcmPaused = false;
            lastFed = false;
            GiveBack(false);
            lock.lock();
            resetAsked = false;
            ++resets;
            lock.unlock();
            changed.notify_all();
            continue;
        }
        if (closeAsked) {
            break;
        }
        const bool wantPause = paused;
        WAVEHDR* const front = failed || queue.empty() ? nullptr : queue.front();
        const uint32_t fed = frontFed;
        const bool more = queue.size() > 1;
        lock.unlock();

        // Pause and restart act on a PCM that plays; before it starts, not feeding it is
        // pause enough.
        if (wantPause != pcmPaused) {
            const snd_pcm_state_t state = snd_pcm_state(pcm);
            if (wantPause && state == SND_PCM_STATE_RUNNING && canPause) {
                snd_pcm_pause(pcm, 1);
            } else if (!wantPause && state == SND_PCM_STATE_PAUSED) {
                snd_pcm_pause(pcm, 0);
            }
            pcmPaused = wantPause;
        }
        if (wantPause || front == nullptr) {
            Wait(false, -1);
            continue;
        }

        const uint32_t usable = front->dwBufferLength - front->dwBufferLength % frameBytes;
        if (fed >= usable) {
            // All of the front is in the ring. With more to come it is done now; the last one
            // is done once the ring has played out.
            if (!more) {
                if (!lastFed) {
                    lastFed = true;
                    fedSince = std::chrono::steady_clock::now();
                }
                if (!PlayedOut(std::chrono::steady_clock::now() - fedSince > kDrainGiveUp)) {
                    Wait(false, kDrainPollMs);
                    continue;
                }
            }
            lastFed = false;
            lock.lock();
            front->dwFlags = (front->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
            queue.pop_front();
            frontFed = 0;
            lock.unlock();
            Notify(WOM_DONE, reinterpret_cast<uintptr_t>(front));
            continue;
        }
        lastFed = false;

        // Room in the ring. (Not less because of what the sound server says is still to be
        // heard: that includes the server's own latency, which no waiting brings down, so a
        // limit on it could stop the feeding for good.)
        const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm);
        if (room < 0) {
            if (!Recover(static_cast<int>(room), "available frames")) {
                GiveBack(true);
            }
            continue;
        }
        if (room == 0) {
            Wait(true, kFeedPollMs);
            continue;
        }
        const snd_pcm_uframes_t left = (usable - fed) / frameBytes;
        const snd_pcm_uframes_t count = std::min<snd_pcm_uframes_t>(left, room);
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm, front->lpData + fed, count);
        if (written == -EAGAIN) {
            Wait(true, kFeedPollMs);
        } else if (written < 0) {
            if (!Recover(static_cast<int>(written), "write")) {
                GiveBack(true);
            }
        } else {
            lock.lock();
            frontFed += static_cast<uint32_t>(written) * frameBytes;
        }
    }

    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    pcm = nullptr;
    Notify(WOM_CLOSE, 0);
}

bool WaveOutDevice::PlayedOut(bool givenUp) {
    snd_pcm_state_t state = snd_pcm_state(pcm);
    if (state == SND_PCM_STATE_PREPARED) {
        snd_pcm_start(pcm);  // fewer frames than the start threshold
        state = snd_pcm_state(pcm);
    }
    snd_pcm_sframes_t delay = 0;
    return state != SND_PCM_STATE_RUNNING || snd_pcm_delay(pcm, &delay) < 0 || delay <= 0 ||
           givenUp;
}

void WaveOutDevice::GiveBack(bool fail) {
    std::unique_lock<std::mutex> lock(mutex);
    if (fail) {
        failed = true;
    }
    std::vector<WAVEHDR*> done(queue.begin(), queue.end());
    for (WAVEHDR* header : done) {
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    }
    queue.clear();
    frontFed = 0;
    lock.unlock();
    for (WAVEHDR* header : done) {
        Notify(WOM_DONE, reinterpret_cast<uintptr_t>(header));
    }
}

namespace {

// The hardware and software parameters for `format`, or the reason they cannot be set.
MMRESULT Configure(snd_pcm_t* pcm, const WAVEFORMATEX& format, bool* canPause) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    const snd_pcm_format_t sampleFormat =
        format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    unsigned ringUs = kRingMicroseconds, periodUs = kPeriodMicroseconds;
    int dir = 0, code;
    if ((code = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
        (code = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1)) < 0 ||
        (code = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
        SetLastError(AlsaError("hardware parameters", code));
        return MMSYSERR_ERROR;
    }
    if ((code = snd_pcm_hw_params_set_format(pcm, hw, sampleFormat)) < 0 ||
        (code = snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels)) < 0 ||
        (code = snd_pcm_hw_params_set_rate(pcm, hw, format.nSamplesPerSec, 0)) < 0) {
        SetLastError(AlsaError(std::to_string(format.nChannels) + " channels of " +
                                   std::to_string(format.wBitsPerSample) + " bits at " +
                                   std::to_string(format.nSamplesPerSec) + " Hz",
                               code));
        return WAVERR_BADFORMAT;
    }
    if ((code = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &ringUs, &dir)) < 0 ||
        (code = snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, &dir)) < 0 ||
        (code = snd_pcm_hw_params(pcm, hw)) < 0) {
        SetLastError(
            AlsaError("buffer of " + std::to_string(kRingMicroseconds / 1000) + " ms", code));
        return MMSYSERR_ERROR;
    }
    *canPause = snd_pcm_hw_params_can_pause(hw) != 0;
    snd_pcm_uframes_t period = 0;
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);

    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    if ((code = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
        (code = snd_pcm_sw_params_set_start_threshold(pcm, sw, period)) < 0 ||
        (code = snd_pcm_sw_params_set_avail_min(pcm, sw, period)) < 0 ||
        (code = snd_pcm_sw_params(pcm, sw)) < 0) {
        SetLastError(AlsaError("software parameters", code));
        return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
}

bool Valid(HWAVEOUT device) {
    return device != nullptr;
}

}  // namespace

std::string WaveOutDeviceName() {
    const char* name = std::getenv("TIDALUX_SOUND_DEVICE");
    return name != nullptr && name[0] != '\0' ? name : "default";
}

std::string WaveOutLastError() {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    return g_lastError;
}

MMRESULT WaveOutOpen(HWAVEOUT* device, unsigned deviceId, const WAVEFORMATEX* format,
                     WaveOutProcPtr callback, uintptr_t instance, unsigned flags) {
    if (device == nullptr || format == nullptr || callback == nullptr) {
        SetLastError("wave-out: no handle, format or callback");
        return MMSYSERR_INVALPARAM;
    }
    *device = nullptr;
    if (deviceId != WAVE_MAPPER && deviceId != 0) {
        SetLastError("wave-out: no device " + std::to_string(deviceId));
        return MMSYSERR_BADDEVICEID;
    }
    if ((flags & ~WAVE_ALLOWSYNC) != CALLBACK_FUNCTION) {
        SetLastError("wave-out: only a callback function is supported");
        return MMSYSERR_INVALFLAG;
    }
    const unsigned sampleBytes = format->wBitsPerSample / 8u;
    if (format->wFormatTag != WAVE_FORMAT_PCM ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) || format->nChannels == 0 ||
        format->nSamplesPerSec == 0 || format->nBlockAlign != sampleBytes * format->nChannels) {
        SetLastError("wave-out: not 8- or 16-bit PCM (" + std::to_string(format->nChannels) +
                     " channels, " + std::to_string(format->wBitsPerSample) + " bits, " +
                     std::to_string(format->nSamplesPerSec) + " Hz)");
        return WAVERR_BADFORMAT;
    }

    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(&KeepAlsaMessage); });
    const std::string name = WaveOutDeviceName();
    snd_pcm_t* pcm = nullptr;
    int code = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (code < 0) {
        SetLastError(AlsaError("cannot open \"" + name + "\"", code));
        return MMSYSERR_NODRIVER;
    }
    bool canPause = false;
    if (const MMRESULT configured = Configure(pcm, *format, &canPause);
        configured != MMSYSERR_NOERROR) {
        snd_pcm_close(pcm);
        return configured;
    }
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        SetLastError(std::string("wave-out: eventfd: ") + std::strerror(errno));
        snd_pcm_close(pcm);
        return MMSYSERR_NOMEM;
    }

    auto* d = new WaveOutDevice;
    d->pcm = pcm;
    d->callback = callback;
    d->instance = instance;
    d->frameBytes = format->nBlockAlign;
    d->canPause = canPause;
    d->wake = wake;
    try {
        d->thread = std::thread([d] { d->Run(); });
    } catch (const std::system_error& e) {
        SetLastError(std::string("wave-out: cannot start the device thread: ") + e.what());
        snd_pcm_close(pcm);
        ::close(wake);
        delete d;
        return MMSYSERR_NOMEM;
    }
    std::unique_lock<std::mutex> lock(d->mutex);
    d->changed.wait(lock, [d] { return d->opened; });
    *device = d;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header) {
    if (!Valid(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr || header->lpData == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    std::lock_guard<std::mutex> lock(device->mutex);
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header) {
    if (!Valid(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    std::lock_guard<std::mutex> lock(device->mutex);
    if (header->dwFlags & WHDR_INQUEUE) {
        return WAVERR_STILLPLAYING;
    }
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutWrite(HWAVEOUT device, WAVEHDR* header) {
    if (!Valid(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (!(header->dwFlags & WHDR_PREPARED)) {
            return WAVERR_UNPREPARED;
        }
        if (header->dwFlags & WHDR_INQUEUE) {
            return WAVERR_STILLPLAYING;
        }
        if (device->failed) {
            return MMSYSERR_NODRIVER;
        }
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        device->queue.push_back(header);
    }
    device->Wake();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutPause(HWAVEOUT device) {
    if (!Valid(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        device->paused = true;
    }
    device->Wake();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutRestart(HWAVEOUT device) {
    if (!Valid(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        device->paused = false;
    }
    device->Wake();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutReset(HWAVEOUT device) {
    if (!Valid(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    std::unique_lock<std::mutex> lock(device->mutex);
    const uint64_t target = device->resets + 1;
    device->resetAsked = true;
    device->Wake();
    device->changed.wait(lock, [&] { return device->resets >= target; });
    return MMSYSERR_NOERROR;
}

MMRESULT WaveOutClose(HWAVEOUT device) {
    if (!Valid(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (!device->queue.empty()) {
            SetLastError("wave-out: close with " + std::to_string(device->queue.size()) +
                         " buffers queued");
            return WAVERR_STILLPLAYING;
        }
        device->closeAsked = true;
    }
    device->Wake();
    device->thread.join();
    ::close(device->wake);
    delete device;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInPrepareHeader(HWAVEIN, WAVEHDR*) {
    return MMSYSERR_INVALHANDLE;
}
MMRESULT WaveInAddBuffer(HWAVEIN, WAVEHDR*) {
    return MMSYSERR_INVALHANDLE;
}
MMRESULT WaveInStop(HWAVEIN) {
    return MMSYSERR_INVALHANDLE;
}

}  // namespace plat
