// The signals that end a command-line run, caught so that the run can stop cleanly: its
// unfinished result removed, its exit telling the truth, and then the process ended by the
// same signal so that a calling shell or script sees what ended it.
#pragma once

#include <atomic>

namespace plat {

// SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGALRM are handled alike: each sets `*stop` to 1
// and is remembered (the first one counts). `stop` must outlive the process's use of it.
void CatchStopSignals(std::atomic<int>* stop);

// The first stop signal caught since CatchStopSignals, 0 when none.
int CaughtSignal();

// Ends the process by `signal` with its default action. Returns only if that action does
// not end the process.
void EndBySignal(int signal);

// A write beyond the file-size limit then fails (EFBIG) instead of ending the process, so
// that it is reported and cleaned up like a full disk.
void IgnoreFileSizeSignal();

// "SIGTERM", ..., or "signal N".
const char* SignalName(int signal);

}  // namespace plat
