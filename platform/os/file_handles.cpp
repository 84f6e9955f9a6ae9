// File handles on drive paths: open, seek, read, write, sync and close.
#include "platform/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/file_faults.h"
#include "platform/os/files_internal.h"

namespace plat {

namespace files_detail {

bool SyncDescriptor(int fd) {
    if (faults::Check(faults::Op::Sync) < 0) {
        return false;
    }
    return fsync(fd) == 0 || errno == EINVAL;
}

}  // namespace files_detail

using namespace files_detail;

namespace {

// An existing file opened for writing only once a look that opens nothing (O_PATH) has
// found a regular file there: a device or a FIFO is never opened for writing, and the file
// opened must be the one looked at.
int OpenForWriting(const std::string& host, int flags) {
    const int look = open(host.c_str(), O_PATH | O_CLOEXEC);
    if (look < 0) {
        return -1;
    }
    struct stat seen;
    const bool statFailed = fstat(look, &seen) != 0;
    const int statError = errno;
    close(look);
    if (statFailed || !S_ISREG(seen.st_mode)) {
        errno = statFailed                                         ? statError
                : S_ISDIR(seen.st_mode)                            ? EISDIR
                : S_ISFIFO(seen.st_mode) || S_ISSOCK(seen.st_mode) ? ESPIPE
                                                                   : ENODEV;
        return -1;
    }
    const int fd = open(host.c_str(), flags | O_RDWR | O_NOCTTY);
    struct stat opened;
    if (fd >= 0 &&
        (fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)) {
        close(fd);
        errno = ESTALE;  // another file took the name between the look and the open
        return -1;
    }
    return fd;
}

// A new file, never through a link. Where the name exists already, only a regular file of
// ours with no other name is taken, emptied: never a link someone planted, another user's
// file, or a second name of another file. A descriptor of this process named by its /proc
// path is opened as it is.
int CreateExclusively(const std::string& host, int flags) {
    int fd = open(host.c_str(), flags | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) {
        return fd;
    }
    if (host.rfind("/proc/self/fd/", 0) == 0) {
        return open(host.c_str(), flags | O_RDWR | O_TRUNC);
    }
    // A look that opens nothing first: a device or FIFO under the name is never opened.
    const int look = open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat seen;
    if (look < 0 || fstat(look, &seen) != 0) {
        if (look >= 0) {
            close(look);
        }
        return -1;
    }
    close(look);
    if (S_ISLNK(seen.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (!S_ISREG(seen.st_mode)) {
        errno = S_ISDIR(seen.st_mode)                              ? EISDIR
                : S_ISFIFO(seen.st_mode) || S_ISSOCK(seen.st_mode) ? ESPIPE
                                                                   : ENODEV;
        return -1;
    }
    if (seen.st_uid == geteuid() && seen.st_nlink == 1) {
        fd = open(host.c_str(), flags | O_RDWR | O_NOFOLLOW | O_NOCTTY);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == seen.st_dev &&
            st.st_ino == seen.st_ino && ftruncate(fd, 0) == 0) {
            return fd;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

FileHandle FileOpen(const char* drivePath, OpenMode mode) {
    std::string host;
    if (drivePath == nullptr) {
        errno = ENOENT;
        return kNoFile;
    }
    if (!ToHostPath(drivePath, host)) {
        return kNoFile;
    }
    return FileOpenHost(host.c_str(), mode);
}

FileHandle FileOpenHost(const char* hostPath, OpenMode mode) {
    const std::string host = hostPath;
    if (faults::Check(faults::Op::Open) < 0) {
        return kNoFile;
    }
    int flags = O_CLOEXEC | O_NONBLOCK;  // O_NONBLOCK only keeps a FIFO from hanging the open
    int fd = -1;
    switch (mode) {
        case OpenMode::ReadExisting:
            fd = open(host.c_str(), flags | O_RDONLY);
            break;
        case OpenMode::ReadWriteExisting:
            fd = OpenForWriting(host, flags);
            break;
        case OpenMode::CreateAlways:
            fd = CreateExclusively(host, flags);
            break;
    }
    if (fd < 0) {
        return kNoFile;
    }
    struct stat st;
    const bool statFailed = fstat(fd, &st) != 0;
    if (statFailed || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        int saved = statFailed ? errno : S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
        close(fd);
        errno = saved;
        return kNoFile;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

bool FileSeek(FileHandle file, uint32_t offset) {
    return lseek(file, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

bool FileRead(FileHandle file, void* destination, uint32_t count, uint32_t* done) {
    if (const int fault = faults::Check(faults::Op::Read); fault != 0) {
        if (done != nullptr) {
            *done = 0;
        }
        return fault > 0;
    }
    uint32_t total = 0;
    char* p = static_cast<char*>(destination);
    bool ok = true;
    while (total < count) {
        ssize_t n = read(file, p + total, count - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        total += static_cast<uint32_t>(n);
    }
    if (done != nullptr) {
        *done = total;
    }
    return ok;
}

bool FileWrite(FileHandle file, const void* source, uint32_t count, uint32_t* done) {
    if (const int fault = faults::Check(faults::Op::Write); fault != 0) {
        if (done != nullptr) {
            *done = fault > 0 ? count : 0;
        }
        return fault > 0;
    }
    uint32_t total = 0;
    const char* p = static_cast<const char*>(source);
    bool ok = true;
    while (total < count) {
        ssize_t n = write(file, p + total, count - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            ok = false;
            break;
        }
        total += static_cast<uint32_t>(n);
    }
    if (done != nullptr) {
        *done = total;
    }
    return ok;
}

bool FileSync(FileHandle file) {
    return SyncDescriptor(file);
}

bool FileClose(FileHandle file) {
    // On Linux the descriptor is released even when close reports EINTR.
    return close(file) == 0 || errno == EINTR;
}

}  // namespace plat
