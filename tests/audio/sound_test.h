// What the playback tests share: whether a sound server answers, and a tap on the messages
// that the playback engine posts to its window, which the test then dispatches as the
// window would.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/waveform.h"
#include "platform/base/post.h"
#include "tests/ci.h"

namespace soundtest {

// True when a PulseAudio or PipeWire server answers, which ALSA's "default" then reaches.
inline bool ServerAnswers() {
    return std::system("pactl info >/dev/null 2>&1") == 0;
}

// Skips the test with `reason`, or fails it in CI (tests/ci.h).
#define SKIP_OR_FAIL_IN_CI(reason)                           \
    do {                                                     \
        if (testci::InCi()) {                                \
            GTEST_FAIL() << (reason) << " (in CI, a fault)"; \
        }                                                    \
        GTEST_SKIP() << (reason);                            \
    } while (0)

// The one reason a playback test may skip.
#define SKIP_WITHOUT_SOUND_SERVER()                                \
    do {                                                           \
        if (!soundtest::ServerAnswers()) {                         \
            SKIP_OR_FAIL_IN_CI(                                    \
                "no sound server answers (\"pactl info\" fails): " \
                "nothing to play to. scripts/test starts one.");   \
        }                                                          \
    } while (0)

// The environment variable for one test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_had = true;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_had) {
            setenv(m_name, m_old.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

  private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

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

// The output of a shell command, or "" when it failed.
inline std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        if (pclose(pipe) != 0) {
            out.clear();
        }
    }
    return out;
}

using Clock = std::chrono::steady_clock;

// A null sink of the sound server for one test: 16-bit stereo at 44 100 Hz, no rewinds (so
// that its monitor shows every frame as it was mixed, and a stream starts at once).
class NullSink {
  public:
    NullSink() : m_name("tidalux_test_" + std::to_string(getpid()) + "_" + std::to_string(Next())) {
        // Servers that do not know "norewinds" (PipeWire's) get the sink without it.
        for (const char* rewinds : {" norewinds=1", ""}) {
            const std::string module =
                Output("pactl load-module module-null-sink sink_name=" + m_name + rewinds +
                       " format=s16le rate=44100 channels=2 2>/dev/null");
            if (!module.empty() && std::isdigit(static_cast<unsigned char>(module[0]))) {
                m_module = std::atoi(module.c_str());
                break;
            }
        }
    }
    ~NullSink() {
        if (m_module >= 0) {
            [[maybe_unused]] const int ignored =
                std::system(("pactl unload-module " + std::to_string(m_module)).c_str());
        }
    }
    bool Loaded() const { return m_module >= 0; }
    const std::string& Name() const { return m_name; }

  private:
    static int Next() {
        static int count = 0;
        return ++count;
    }
    std::string m_name;
    int m_module = -1;
};

// parec recording a sink's monitor into a file, as 16-bit stereo at 44 100 Hz.
class Recorder {
  public:
    Recorder(const std::string& sink, const std::string& file) : m_file(file) {
        m_pid = fork();
        if (m_pid == 0) {
            const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            const std::string device = "--device=" + sink + ".monitor";
            execlp("parec", "parec", device.c_str(), "--format=s16le", "--rate=44100",
                   "--channels=2", "--raw", "--latency-msec=10", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Recorder() { Stop(); }

    int64_t Frames() const {
        struct stat st;
        return stat(m_file.c_str(), &st) == 0 ? st.st_size / 4 : 0;
    }
    // Waits until the recording has `frames` more frames than now; false after `limit`.
    bool Grow(int64_t frames, Clock::duration limit = std::chrono::seconds(20)) const {
        const int64_t want = Frames() + frames;
        const Clock::time_point until = Clock::now() + limit;
        while (Frames() < want) {
            if (Clock::now() > until || Exited()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGINT);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    // The recording as interleaved left/right samples.
    std::vector<int16_t> Samples() const {
        std::ifstream in(m_file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 4 * 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

  private:
    bool Exited() const { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; }
    std::string m_file;
    pid_t m_pid = -1;
};

// A sound server of the test's own (PulseAudio with a null sink), which the test can kill
// to take the device away.
class PrivateServer {
  public:
    explicit PrivateServer(const std::string& folder) : m_socket(folder + "/native") {
        m_pid = fork();
        if (m_pid == 0) {
            setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
            setenv("PULSE_RUNTIME_PATH", folder.c_str(), 1);
            setenv("HOME", folder.c_str(), 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string socket =
                "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket;
            execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                   "--disallow-exit", "--use-pid-file=no",
                   "--load=module-null-sink sink_name=doomed norewinds=1",
                   ("--load=" + socket).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const Clock::time_point until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until && !Answers()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PrivateServer() { Kill(); }
    bool Answers() const {
        return std::system(
                   ("PULSE_SERVER=unix:" + m_socket + " pactl info >/dev/null 2>&1").c_str()) == 0;
    }
    std::string Server() const { return "unix:" + m_socket; }
    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

  private:
    std::string m_socket;
    pid_t m_pid = -1;
};

#define SKIP_WITHOUT_PULSEAUDIO()                                       \
    do {                                                                \
        if (std::system("command -v pulseaudio >/dev/null") != 0) {     \
            SKIP_OR_FAIL_IN_CI(                                         \
                "pulseaudio is not installed: no sound server to take " \
                "away (Debian package pulseaudio, in scripts/deps.sh "  \
                "test)");                                               \
        }                                                               \
    } while (0)

// The numbers the tests give InitPlayback.
inline constexpr UINT kCloseMessage = 200;
inline constexpr UINT kDoneMessage = 102;
inline const HWND kWindow = reinterpret_cast<HWND>(0x5150);

// What came back from the device while a test dispatched like the main window.
struct Played {
    std::vector<uint32_t> lengths;  // bytes of each buffer, in the order they came back
    std::vector<uintptr_t> indices;
    bool closed = false;         // the close message arrived
    Clock::time_point closedAt;  // when
};

// Dispatches as the main window does (102 to OnBufferDone) until the close message or
// `until`, adding to `played`; `afterDone` runs after each buffer with the count so far.
// True when the close message came.
inline bool DispatchUntil(AudioStream& stream, MessageTap& tap, Clock::time_point until,
                          Played& played, const std::function<void(int)>& afterDone = {}) {
    Posted m;
    for (;;) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero() ||
            !tap.Next(&m, std::chrono::duration_cast<std::chrono::milliseconds>(left))) {
            return false;
        }
        EXPECT_EQ(m.window, kWindow);
        if (m.message == kDoneMessage) {
            auto* header = reinterpret_cast<plat::WAVEHDR*>(m.wParam);
            played.lengths.push_back(header->dwBufferLength);
            played.indices.push_back(header->dwUser);
            EXPECT_TRUE(header->dwFlags & plat::WHDR_DONE);
            EXPECT_EQ(m.lParam, 0);
            stream.OnBufferDone(header);
            if (afterDone) {
                afterDone(static_cast<int>(played.lengths.size()));
            }
        } else if (m.message == kCloseMessage) {
            EXPECT_EQ(m.wParam, 0u);
            played.closed = true;
            played.closedAt = Clock::now();
            return true;
        } else {
            ADD_FAILURE() << "message " << m.message;
        }
    }
}

// The same until the close message, which must come within 20 s.
inline Played Dispatch(AudioStream& stream, MessageTap& tap,
                       const std::function<void(int)>& afterDone = {}) {
    Played played;
    EXPECT_TRUE(
        DispatchUntil(stream, tap, Clock::now() + std::chrono::seconds(20), played, afterDone))
        << "no close message within 20 s";
    return played;
}

}  // namespace soundtest
