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

FileHandle FileOpen(const char* drivePath, OpenMode mode) {
    std::string host;
    if (drivePath == nullptr) {
        errno = ENOENT;
        return kNoFile;
    }
    if (!ToHostPath(drivePath, host)) {
        return kNoFile;
    }
    if (faults::Check(faults::Op::Open) < 0) {
        return kNoFile;
    }
    int flags = O_CLOEXEC | O_NONBLOCK;  // O_NONBLOCK only keeps a FIFO from hanging the open
    switch (mode) {
        case OpenMode::ReadExisting:
            flags |= O_RDONLY;
            break;
        case OpenMode::ReadWriteExisting:
            flags |= O_RDWR;
            break;
        case OpenMode::CreateAlways:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
    }
    int fd = open(host.c_str(), flags, 0666);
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
