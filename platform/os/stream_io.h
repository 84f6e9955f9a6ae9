// Standard input and output as byte streams, and the unnamed spool files that keep what a
// stream delivered when it must be read more than once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// Reads up to `bytes` from `fd`, going on after short reads and interruptions until that
// many came or the stream ended. The bytes read, or -1 with errno when a read failed.
int64_t ReadFully(int fd, void* buffer, int64_t bytes);
// The same at byte `offset` of a file, leaving its position alone.
int64_t ReadFullyAt(int fd, void* buffer, int64_t bytes, int64_t offset);

// Writes all `bytes` to `fd`; false with errno (EPIPE: the reader went away) when it
// cannot. `offset` >= 0 writes there (a file) and leaves its position alone.
bool WriteFully(int fd, const void* buffer, int64_t bytes, int64_t offset = -1);

// True when `fd` is a regular file, which can be read again and rewritten in place.
bool IsRegularFile(int fd);
// True when `fd` is a terminal.
bool IsTerminal(int fd);

// A file of no name in the temporary folder ($TMPDIR, else /tmp), open for reading and
// writing; the system frees it when it is closed or the process ends. -1 with errno.
int OpenSpoolFile();

// Opens `path` for reading, or -1 with errno.
int OpenForReading(const char* path);
// Opens `path` for writing (an existing file, such as a result file's write path), or -1
// with errno.
int OpenForWriting(const char* path);
// Syncs and closes `fd`; false with errno when either fails.
bool SyncAndClose(int fd);
void CloseFile(int fd);

// A write to a pipe whose reader has gone then fails with EPIPE instead of raising
// SIGPIPE, so that the writer can say so and end with its own status.
void IgnoreBrokenPipe();

}  // namespace plat
