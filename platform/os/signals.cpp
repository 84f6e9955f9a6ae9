// Stop signals on POSIX sigaction.
#include "platform/os/signals.h"

#include <signal.h>

#include <cstdio>

namespace plat {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM};

std::atomic<int>* g_stop = nullptr;
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// Only the first signal is kept: the exchange succeeds while g_caught is still 0, so SIGINT
// followed by SIGTERM leaves SIGINT there. The handler does nothing but lock-free atomic
// operations, as a signal may interrupt any code.
extern "C" void OnStopSignal(int signal) {
    int none = 0;
    g_caught.compare_exchange_strong(none, signal);
    if (g_stop != nullptr) {
        g_stop->store(1);
    }
}

}  // namespace

void CatchStopSignals(std::atomic<int>* stop) {
    // Set before the handlers are installed, so that the first signal already finds the flag.
    g_stop = stop;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Each stop signal blocks the others while the handler runs, so handlers do not nest on one
    // thread.
    for (int s : kStopSignals) {
        sigaddset(&action.sa_mask, s);
    }
    // Calls in progress go on: the run looks at the flag between frames.
    action.sa_flags = SA_RESTART;
    for (int s : kStopSignals) {
        sigaction(s, &action, nullptr);
    }
}

int CaughtSignal() {
    return g_caught.load();
}

void EndBySignal(int signal) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // A blocked signal would stay pending after raise instead of ending the process.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

void IgnoreFileSizeSignal() {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGPIPE:
            return "SIGPIPE";
        case SIGALRM:
            return "SIGALRM";
        default: {
            // The next unlisted number on the same thread overwrites this text; the listed names
            // are literals and stay valid.
            thread_local char text[24];
            std::snprintf(text, sizeof text, "signal %d", signal);
            return text;
        }
    }
}

}  // namespace plat
