// What the playback tests share: whether a sound server answers, and a tap on the messages
// that the playback engine posts to its window, which the test then dispatches as the
// window would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/gui/post.h"

namespace soundtest {

// True when a PulseAudio or PipeWire server answers, which ALSA's "default" then reaches.
inline bool ServerAnswers() {
    return std::system("pactl info >/dev/null 2>&1") == 0;
}

// The one reason a playback test may skip.
#define SKIP_WITHOUT_SOUND_SERVER()                                                       \
    do {                                                                                  \
        if (!soundtest::ServerAnswers()) {                                                \
            GTEST_SKIP() << "no sound server answers (\"pactl info\" fails): nothing to " \
                            "play to. scripts/test starts one.";                          \
        }                                                                                 \
    } while (0)

struct Posted {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Takes every message posted in the process while it lives.
class MessageTap {
  public:
    MessageTap() { m_previous = SetPostMessageHook(&Hook); }
    ~MessageTap() { SetPostMessageHook(m_previous); }
    MessageTap(const MessageTap&) = delete;
    MessageTap& operator=(const MessageTap&) = delete;

    // The next message, waiting up to `timeout`; false when none came.
    bool Next(Posted* out, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(Mutex());
        if (!Arrived().wait_for(lock, timeout, [] { return !Queue().empty(); })) {
            return false;
        }
        *out = Queue().front();
        Queue().pop_front();
        return true;
    }
    bool Empty() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Queue().empty();
    }

  private:
    static BOOL Hook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        {
            std::lock_guard<std::mutex> lock(Mutex());
            Queue().push_back({window, message, wParam, lParam});
        }
        Arrived().notify_all();
        return TRUE;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::condition_variable& Arrived() {
        static std::condition_variable arrived;
        return arrived;
    }
    static std::deque<Posted>& Queue() {
        static std::deque<Posted> queue;
        return queue;
    }
    PostMessageHook m_previous = nullptr;
};

}  // namespace soundtest
