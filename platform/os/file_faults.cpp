// Call counters and armed faults of the file layer.
#include "platform/os/file_faults.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace plat::faults {
namespace {

// Counts the calls of each file operation and decides whether a given call should fail. FailNth
// stores one fault per operation under a mutex and raises a shared flag; Check counts first, then
// reads the fault only if that flag is up. Reset clears both counters and faults.
struct Armed {
    long from = 0;  // first failing call; 0 when not armed
    long count = 0;
    int error = 0;
};

struct State {
    std::array<std::atomic<long>, kOpCount> calls{};
    std::atomic<bool> anyArmed{false};
    std::mutex lock;  // guards armed
    std::array<Armed, kOpCount> armed{};
};

State& Faults() {
    static State state;
    return state;
}

}  // namespace

void FailNth(Op op, long n, int error, long count) {
    State& s = Faults();
    std::lock_guard<std::mutex> guard(s.lock);
    // An `n` or `count` below 1 is raised to 1, which keeps `from` at 0 as the mark of an unarmed
    // entry.
    s.armed[static_cast<int>(op)] = Armed{n > 0 ? n : 1, count > 0 ? count : 1, error};
    s.anyArmed.store(true, std::memory_order_release);
}

void Reset() {
    State& s = Faults();
    std::lock_guard<std::mutex> guard(s.lock);
    s.anyArmed.store(false, std::memory_order_release);
    for (int i = 0; i < kOpCount; ++i) {
        s.armed[i] = Armed{};
        s.calls[i].store(0, std::memory_order_relaxed);
    }
}

long Calls(Op op) {
    return Faults().calls[static_cast<int>(op)].load(std::memory_order_relaxed);
}

int Check(Op op) {
    State& s = Faults();
    const int i = static_cast<int>(op);
    const long call = s.calls[i].fetch_add(1, std::memory_order_relaxed) + 1;
    if (!s.anyArmed.load(std::memory_order_acquire)) {
        return 0;
    }
    Armed armed;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        armed = s.armed[i];
    }
    // With from 2 and count 3, calls 2, 3 and 4 fail; call 5 gives 5 - 2 = 3 and goes ahead.
    // Subtracting avoids the overflow that from + count could have.
    if (armed.from == 0 || call < armed.from || call - armed.from >= armed.count) {
        return 0;
    }
    if (armed.error == kKill) {
        raise(SIGKILL);
    }
    const bool transfer = op == Op::Read || op == Op::Write || op == Op::Copy;
    if (armed.error == 0 && transfer) {
        return 1;
    }
    errno = armed.error != 0 ? armed.error : EIO;
    return -1;
}

}  // namespace plat::faults
