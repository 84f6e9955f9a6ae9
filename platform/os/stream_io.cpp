/*
 * Moves whole blocks through POSIX descriptors, hiding short transfers and EINTR from the caller,
 * and opens, syncs and closes those descriptors. Both read functions share one loop, in which a
 * negative offset selects the descriptor's own position; WriteFully follows the same convention.
 * Failures are reported through the return value, with the cause left in errno.
 */
#include "platform/os/stream_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

namespace plat {

namespace {

// Reads until `bytes` are in, the end, or a failure: at the descriptor's position when
// `offset` is negative, otherwise from `offset` on (pread).
int64_t ReadLoop(int fd, void* buffer, int64_t bytes, int64_t offset) {
    char* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < bytes) {
        const size_t want = static_cast<size_t>(bytes - done);
        // Each round asks only for the rest: if 60 of 100 bytes came, the next call wants 40, at p
        // + 60 and, with an offset, at offset + 60.
        const ssize_t got = offset < 0
                                ? ::read(fd, p + done, want)
                                : ::pread(fd, p + done, want, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A failure after some bytes arrived also gives -1, so the partial count is lost.
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

}  // namespace

int64_t ReadFully(int fd, void* buffer, int64_t bytes) {
    return ReadLoop(fd, buffer, bytes, -1);
}

int64_t ReadFullyAt(int fd, void* buffer, int64_t bytes, int64_t offset) {
    return ReadLoop(fd, buffer, bytes, offset);
}

bool WriteFully(int fd, const void* buffer, int64_t bytes, int64_t offset) {
    const char* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < bytes) {
        const size_t want = static_cast<size_t>(bytes - done);
        const ssize_t put = offset >= 0
                                ? ::pwrite(fd, p + done, want, static_cast<off_t>(offset + done))
                                : ::write(fd, p + done, want);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Without this a call that accepts nothing would repeat forever; errno is set because such
        // a call reports no error itself.
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        done += put;
    }
    return true;
}

bool IsRegularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

int OpenSpoolFile() {
    const char* env = std::getenv("TMPDIR");
    const std::string folder = (env != nullptr && *env != '\0') ? env : "/tmp";
    // O_TMPFILE takes the folder, not a file name.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    // A file system without unnamed files: a name that is removed at once.
    std::string name = folder + "/tidalux-spool-XXXXXX";
    // The XXXXXX is replaced in place, so name then holds the real path for unlink.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(name.c_str());
    }
    return fd;
}

int OpenForReading(const char* path) {
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

int OpenForWriting(const char* path) {
    // Without O_CREAT or O_TRUNC, a missing file is an error and existing content stays until
    // overwritten.
    return ::open(path, O_WRONLY | O_CLOEXEC);
}

bool SyncAndClose(int fd) {
    const bool synced = ::fsync(fd) == 0;
    // Saved because close may change errno; the descriptor is closed even when the sync failed.
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced) {
        errno = error;
    }
    return synced && closed;
}

void CloseFile(int fd) {
    // The -1 of a failed open may be passed here.
    if (fd >= 0) {
        ::close(fd);
    }
}

void IgnoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace plat
