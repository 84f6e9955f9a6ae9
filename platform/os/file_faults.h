// A seam in the file layer for tests: make the n-th call of a file operation fail with a
// chosen errno, to see what the code above does with a failing disk.
//
// Every operation of platform/os/files.h that reaches the system counts its calls here, and
// fails without touching the system when its call number has been armed. Counting is always
// on and costs one relaxed atomic increment per call; nothing fails until a test arms it.
// Calls from all threads are counted together, in the order they arrive.
//
//     plat::faults::Scope faults;                      // counters at 0, nothing armed
//     plat::faults::FailNth(plat::faults::Op::Rename, 2, EIO);
//     ... the second rename from now fails with EIO ...
//     EXPECT_EQ(plat::faults::Calls(plat::faults::Op::Rename), 3);
#pragma once

namespace plat::faults {

// The operations that can be made to fail, and which calls count as each:
enum class Op {
    Open,    // FileOpen, OpenReadOnly, and the two opens of a move between file systems
    Read,    // FileRead
    Write,   // FileWrite
    Sync,    // FileSync, SyncFolder, and the syncs of a move between file systems
    Rename,  // every rename(2) of Rename and ReplaceFile (a move between file systems makes
             // a second one)
    Remove,  // Remove, and the deletions of a move between file systems
    Copy,    // one buffer (up to 64 KiB) copied by a move between file systems
    Link,    // LinkFile
};
inline constexpr int kOpCount = 8;

// Makes calls n, n+1, ..., n+count-1 of `op`, counted since the last Reset (the first call
// is 1), fail with `error`. A later FailNth of the same op replaces the earlier one.
//
// `error` 0 makes a transfer come out short instead of failing: a Read returns 0 bytes with
// success (as at the end of the file), a Write reports every byte written but writes none,
// a Copy reports its buffer copied but skips it. For the other operations 0 means EIO.
// `error` kKill ends the process by SIGKILL at that call instead, before it does anything:
// the moment a person pulls the plug, for tests that check what is left afterwards.
void FailNth(Op op, long n, int error, long count = 1);
inline constexpr int kKill = -9;

// Disarms every fault and sets every counter to 0.
void Reset();

// Calls of `op` since the last Reset.
long Calls(Op op);

// Resets on construction and again on destruction, so that a test leaves nothing armed.
class Scope {
  public:
    Scope() { Reset(); }
    ~Scope() { Reset(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// For platform/os only: counts one call of `op`. Returns 0 when the call goes ahead, -1
// when it must fail (errno is set), +1 when it must come out short (see FailNth).
int Check(Op op);

}  // namespace plat::faults
