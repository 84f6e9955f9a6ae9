// The run-time library's calls on drive paths: access, folders, rename, replace, link, remove.
#include "platform/os/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os/file_faults.h"
#include "platform/os/files_internal.h"

namespace plat {

using namespace files_detail;

namespace {

// The folder part of a host path: "." for a bare name, "/" for "/name".
std::string HostFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// fsync of the folder `folder` (host form). File systems that cannot sync a folder (EINVAL)
// or are read-only (EROFS, so nothing of ours is waiting to be written) count as synced.
bool SyncHostFolder(const std::string& folder) {
    if (faults::Check(faults::Op::Sync) < 0) {
        return false;
    }
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

int RemoveHost(const std::string& path) {
    if (faults::Check(faults::Op::Remove) < 0) {
        return -1;
    }
    return unlink(path.c_str());
}

// rename(2) that never replaces `to`, on file systems with and without RENAME_NOREPLACE.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (faults::Check(faults::Op::Rename) < 0) {
        return -1;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // The file system cannot refuse to replace by itself.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

// rename(2), replacing `to` when it exists.
int RenameReplacing(const std::string& from, const std::string& to) {
    if (faults::Check(faults::Op::Rename) < 0) {
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

// A move between file systems that never leaves the file half-way: the copy is written
// under a hidden name in the destination folder, synced, checked against the source's
// length, renamed to `to`, and the folder synced; only then is the source deleted. On any
// failure the copy is removed, the source stays as it was, and -1 is returned with the
// errno of the step that failed.
// Without `replace` an existing `to` is never replaced (EEXIST), and the copy keeps the
// source's permission bits. With `replace` the copy takes an existing `to`'s permission
// bits and replaces it in one rename; from then on the move counts as done, so a source
// that cannot be deleted afterwards stays behind and the result is still 0.
int MoveAcrossFileSystems(const std::string& from, const std::string& to, bool replace) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) {
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EXDEV;
        return -1;
    }
    mode_t mode = st.st_mode & 07777;
    if (lstat(to.c_str(), &st) == 0) {
        if (!replace) {
            errno = EEXIST;
            return -1;
        }
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (S_ISREG(st.st_mode)) {
            mode = st.st_mode & 07777;
        }
    }
    if (faults::Check(faults::Op::Open) < 0) {
        return -1;
    }
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        return -1;
    }
    if (fstat(in, &st) != 0) {
        int saved = errno;
        close(in);
        errno = saved;
        return -1;
    }

    // Hidden name beside the destination: ".<name>.move-XXXXXX", the name shortened so that
    // the whole stays within a file name's 255 bytes.
    const std::string folder = HostFolderOf(to);
    std::string name = to.substr(to.rfind('/') == std::string::npos ? 0 : to.rfind('/') + 1);
    if (name.size() > 200) {
        name.resize(200);
    }
    std::string copy = (folder == "/" ? "" : folder) + "/." + name + ".move-XXXXXX";
    if (to.find('/') == std::string::npos) {
        copy = "." + name + ".move-XXXXXX";
    }
    int out = -1;
    if (faults::Check(faults::Op::Open) == 0) {
        out = mkostemp(copy.data(), O_CLOEXEC);
    }
    if (out < 0) {
        int saved = errno;
        close(in);
        errno = saved;
        return -1;
    }
    // Locked while it lives, so that the sweep of leftovers by another instance leaves it
    // alone (a second descriptor keeps the lock when `out` is closed to see its errors).
    struct HeldLock {
        int fd = -1;
        ~HeldLock() {
            if (fd >= 0) {
                close(fd);
            }
        }
    } held;
    if (flock(out, LOCK_EX | LOCK_NB) == 0) {
        held.fd = dup(out);
    }

    bool placed = false;  // the copy is under the name `to`
    auto fail = [&](int error) {
        close(in);
        if (out >= 0) {
            close(out);
        }
        RemoveHost(placed ? to : copy);
        errno = error;
        return -1;
    };

    int64_t copied = 0;
    if (fchmod(out, mode) != 0 || !CopyBytes(in, out, &copied)) {
        return fail(errno);
    }
    if (!SyncDescriptor(out)) {
        return fail(errno);
    }
    struct stat after, written;
    if (fstat(in, &after) != 0 || fstat(out, &written) != 0) {
        return fail(errno);
    }
    if (copied != st.st_size || written.st_size != st.st_size || after.st_size != st.st_size) {
        return fail(EIO);  // the source changed under the copy, or bytes went missing
    }
    if (close(out) != 0 && errno != EINTR) {
        out = -1;
        return fail(errno);
    }
    out = -1;
    if (replace) {
        if (RenameReplacing(copy, to) != 0) {
            return fail(errno);
        }
        // `to` has its new content: nothing can be undone from here on. Without the folder's
        // sync a power cut keeps the old or the new file under the name, never neither.
        SyncHostFolder(folder);
        close(in);
        if (RemoveHost(from) == 0) {
            SyncHostFolder(HostFolderOf(from));
        }
        return 0;
    }
    if (RenameNoReplace(copy, to) != 0) {
        return fail(errno);
    }
    placed = true;
    if (!SyncHostFolder(folder)) {
        return fail(errno);
    }
    if (RemoveHost(from) != 0) {
        return fail(errno);
    }
    close(in);
    SyncHostFolder(HostFolderOf(from));  // the source's removal; the move is done either way
    return 0;
}

}  // namespace

int Access(const char* path, int mode) {
    std::string host;
    if (path == nullptr || (mode & ~6) != 0) {
        errno = EINVAL;
        return -1;
    }
    if (!ToHostPath(path, host)) {
        return -1;
    }
    int amode = F_OK;
    if (mode & 2) {
        amode |= W_OK;
    }
    if (mode & 4) {
        amode |= R_OK;
    }
    return access(host.c_str(), amode);
}

int ChDir(const char* path) {
    std::string host;
    if (path == nullptr || !ToHostPath(path, host)) {
        return -1;
    }
    return chdir(host.c_str());
}

int MkDir(const char* path) {
    std::string host;
    if (path == nullptr || !ToHostPath(path, host)) {
        return -1;
    }
    return mkdir(host.c_str(), 0777);
}

char* GetCwd(char* buffer, int size) {
    std::string host, drive;
    if (buffer == nullptr || size < 1) {
        errno = EINVAL;
        return nullptr;
    }
    if (!HostCwd(&host) || !ToDrivePath(host, drive)) {
        return nullptr;
    }
    if (drive.size() + 1 > static_cast<size_t>(size)) {
        errno = ERANGE;
        return nullptr;
    }
    std::memcpy(buffer, drive.c_str(), drive.size() + 1);
    return buffer;
}

int OpenReadOnly(const char* path) {
    return FileOpen(path, OpenMode::ReadExisting);
}

int64_t FileLength64(int descriptor) {
    struct stat st;
    if (fstat(descriptor, &st) != 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

int Close(int descriptor) {
    return FileClose(descriptor) ? 0 : -1;
}

namespace {

// Both paths of a two-path call in host form; false with errno (ENOENT for a null path).
bool HostPair(const char* first, const char* second, std::string& firstHost,
              std::string& secondHost) {
    if (first == nullptr || second == nullptr) {
        errno = ENOENT;
        return false;
    }
    return ToHostPath(first, firstHost) && ToHostPath(second, secondHost);
}

}  // namespace

int Rename(const char* oldPath, const char* newPath) {
    std::string from, to;
    if (!HostPair(oldPath, newPath, from, to)) {
        return -1;
    }
    if (from == to) {
        return access(from.c_str(), F_OK);
    }
    if (RenameNoReplace(from, to) == 0) {
        return 0;
    }
    if (errno == EXDEV) {
        return MoveAcrossFileSystems(from, to, false);
    }
    return -1;
}

int ReplaceFile(const char* oldPath, const char* newPath) {
    std::string from, to;
    if (!HostPair(oldPath, newPath, from, to)) {
        return -1;
    }
    struct stat source, target;
    if (lstat(from.c_str(), &source) != 0) {
        return -1;
    }
    if (from == to) {
        return 0;
    }
    const bool haveTarget = lstat(to.c_str(), &target) == 0;
    if (haveTarget && S_ISDIR(target.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (haveTarget && target.st_dev != source.st_dev) {
        return MoveAcrossFileSystems(from, to, true);
    }
    if (haveTarget && S_ISREG(target.st_mode) && S_ISREG(source.st_mode) &&
        (source.st_mode & 07777) != (target.st_mode & 07777) &&
        chmod(from.c_str(), target.st_mode & 07777) != 0) {
        return -1;
    }
    if (RenameReplacing(from, to) == 0) {
        return 0;
    }
    if (errno == EXDEV) {  // a target that did not exist, on another file system
        return MoveAcrossFileSystems(from, to, true);
    }
    return -1;
}

int LinkFile(const char* existingPath, const char* newPath) {
    std::string from, to;
    if (!HostPair(existingPath, newPath, from, to)) {
        return -1;
    }
    if (faults::Check(faults::Op::Link) < 0) {
        return -1;
    }
    return link(from.c_str(), to.c_str());
}

int Remove(const char* path) {
    std::string host;
    if (path == nullptr || !ToHostPath(path, host)) {
        return -1;
    }
    return RemoveHost(host);
}

int SyncFolder(const char* drivePath) {
    std::string host;
    if (drivePath == nullptr || !ToHostPath(drivePath, host)) {
        return -1;
    }
    struct stat st;
    const bool isFolder = stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return SyncHostFolder(isFolder ? host : HostFolderOf(host)) ? 0 : -1;
}

namespace files_detail {

// Copies every byte of `in` to `out`; false with errno when a read or write fails. Returns
// the bytes copied in `*copied`.
bool CopyBytes(int in, int out, int64_t* copied) {
    std::vector<char> buffer(1 << 16);
    *copied = 0;
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        const int fault = faults::Check(faults::Op::Copy);
        if (fault < 0) {
            return false;
        }
        if (fault > 0) {
            continue;  // a lost buffer: the length check must see it
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer.data() + done, n - done);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                if (w == 0) {
                    errno = ENOSPC;
                }
                return false;
            }
            done += w;
        }
        *copied += n;
    }
}

}  // namespace files_detail
}  // namespace plat
