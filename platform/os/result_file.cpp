// Results that appear complete or not at all: O_TMPFILE and linkat, or a locked hidden name.
#include "platform/os/result_file.h"

#include <dirent.h>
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
namespace {

constexpr const char* kMarker = ".tidalux-";
constexpr const char* kSuffix = ".part";
constexpr int kHiddenNames = 1000;  // .NAME.tidalux-0.part ... -999.part

std::string FolderOf(const std::string& host) {
    const size_t slash = host.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : host.substr(0, slash);
}

std::string NameOf(const std::string& host) {
    const size_t slash = host.rfind('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string HiddenName(const std::string& name, int n) {
    return "." + name + kMarker + std::to_string(n) + kSuffix;
}

bool SyncFd(int fd) {
    if (faults::Check(faults::Op::Sync) < 0) {
        return false;
    }
    while (fsync(fd) != 0) {
        if (errno == EINTR) {
            continue;
        }
        // File systems that cannot sync (some FUSE and network ones) say so; their files
        // are as durable as they get.
        return errno == EINVAL || errno == EROFS;
    }
    return true;
}

bool SyncFolderPath(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = SyncFd(fd);
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

}  // namespace

bool IsHiddenResultName(const std::string& name) {
    // "." NAME ".tidalux-" digits ".part", NAME not empty.
    const size_t suffix = std::strlen(kSuffix);
    if (name.size() < 1 + 1 + std::strlen(kMarker) + 1 + suffix || name[0] != '.' ||
        name.compare(name.size() - suffix, suffix, kSuffix) != 0) {
        return false;
    }
    const size_t digitsEnd = name.size() - suffix;
    size_t digits = digitsEnd;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') {
        --digits;
    }
    const size_t marker = std::strlen(kMarker);
    return digits < digitsEnd && digitsEnd - digits <= 3 && digits >= 1 + 1 + marker &&
           name.compare(digits - marker, marker, kMarker) == 0;
}

int RemoveStaleResults(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    int removed = 0;
    while (const struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (IsHiddenResultName(name) && files_detail::RemoveIfUnheld(Join(folder, name))) {
            ++removed;
        }
    }
    closedir(dir);
    return removed;
}

ResultFile::~ResultFile() {
    Discard();
}

bool ResultFile::Create(const std::string& outputHost, bool allowUnnamed) {
    Discard();
    m_outputHost = outputHost;
    m_folder = FolderOf(outputHost);
    const std::string name = NameOf(outputHost);
    if (name.empty()) {
        errno = EISDIR;
        return false;
    }
    if (allowUnnamed) {
        // A fault of EOPNOTSUPP stands for a file system without unnamed files.
        const int fault = faults::Check(faults::Op::Open);
        if (fault < 0 && errno != EOPNOTSUPP) {
            return false;
        }
        m_fd = fault < 0 ? -1 : open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_writePath = "/proc/self/fd/" + std::to_string(m_fd);
            if (access(m_writePath.c_str(), W_OK) == 0) {
                m_unnamed = true;
                // Locked like a hidden name, for the moment of a replacing commit in which
                // it has one (see LinkHidden).
                flock(m_fd, LOCK_EX);
                return true;
            }
            // No /proc to reach it through: a hidden name will do.
            close(m_fd);
            m_fd = -1;
            m_writePath.clear();
            errno = EOPNOTSUPP;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return false;  // the folder itself is the trouble (missing, not writable, ...)
        }
    }
    return CreateNamed(m_folder, name);
}

bool ResultFile::CreateNamed(const std::string& folder, const std::string& name) {
    // Runs that were killed left their hidden files here: take them away first.
    RemoveStaleResults(folder);
    for (int n = 0; n < kHiddenNames; ++n) {
        const std::string path = Join(folder, HiddenName(name, n));
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;  // a live run's, since the stale ones are gone
            }
            return false;
        }
        struct stat held, named;
        // Between the creation and the lock another run may have taken the file for a dead
        // one's and removed it: the name must still be ours once we hold the lock.
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0 || lstat(path.c_str(), &named) != 0 ||
            !files_detail::SameFile(held, named)) {
            close(fd);
            --n;  // try the same name again
            continue;
        }
        m_fd = fd;
        m_unnamed = false;
        m_hiddenHost = path;
        m_writePath = path;
        return true;
    }
    errno = EEXIST;
    return false;
}

bool ResultFile::LinkHidden(std::string* hiddenHost) {
    const std::string name = NameOf(m_outputHost);
    for (int n = 0; n < kHiddenNames; ++n) {
        const std::string path = Join(m_folder, HiddenName(name, n));
        if (linkat(AT_FDCWD, m_writePath.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *hiddenHost = path;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
        if (files_detail::RemoveIfUnheld(path)) {
            --n;
        }
    }
    errno = EEXIST;
    return false;
}

CommitEnd ResultFile::Commit(bool replace) {
    if (m_fd < 0) {
        errno = EBADF;
        return CommitEnd::Failed;
    }
    auto fail = [this](CommitEnd end) {
        const int saved = errno;
        Discard();
        errno = saved;
        return end;
    };
    struct stat existing;
    const bool exists = lstat(m_outputHost.c_str(), &existing) == 0;
    if (exists && !replace) {
        errno = EEXIST;
        return fail(CommitEnd::Exists);
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        errno = EEXIST;
        return fail(CommitEnd::NotRegular);
    }
    if (exists) {
        // The replacement keeps what the user gave the old file: its permission bits.
        fchmod(m_fd, existing.st_mode & 07777);
    }
    if (!SyncFd(m_fd)) {
        return fail(CommitEnd::Failed);
    }
    if (faults::Check(faults::Op::Rename) < 0) {
        return fail(CommitEnd::Failed);
    }

    if (!replace) {
        int linked;
        if (m_unnamed) {
            // linkat never replaces: an output that appeared meanwhile is kept.
            linked = linkat(AT_FDCWD, m_writePath.c_str(), AT_FDCWD, m_outputHost.c_str(),
                            AT_SYMLINK_FOLLOW);
        } else {
            linked = renameat2(AT_FDCWD, m_hiddenHost.c_str(), AT_FDCWD, m_outputHost.c_str(),
                               RENAME_NOREPLACE);
            if (linked != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // No refusing rename here: a hard link refuses as well, where there are
                // any; else a check just before is the best the file system allows.
                linked = link(m_hiddenHost.c_str(), m_outputHost.c_str());
                if (linked == 0) {
                    unlink(m_hiddenHost.c_str());
                } else if (errno == EPERM || errno == EOPNOTSUPP) {
                    struct stat st;
                    linked = lstat(m_outputHost.c_str(), &st) == 0
                                 ? (errno = EEXIST, -1)
                                 : rename(m_hiddenHost.c_str(), m_outputHost.c_str());
                }
            }
        }
        if (linked != 0) {
            return fail(errno == EEXIST ? CommitEnd::Exists : CommitEnd::Failed);
        }
    } else {
        std::string hidden = m_hiddenHost;
        if (m_unnamed && !LinkHidden(&hidden)) {
            return fail(CommitEnd::Failed);
        }
        // Check once more just before the step: what is there now must still be a
        // regular file, else it is kept.
        if (lstat(m_outputHost.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
            unlink(hidden.c_str());
            errno = EEXIST;
            return fail(CommitEnd::NotRegular);
        }
        if (rename(hidden.c_str(), m_outputHost.c_str()) != 0) {
            const int saved = errno;
            unlink(hidden.c_str());
            errno = saved;
            return fail(CommitEnd::Failed);
        }
    }
    // The result has its name: from here on it is the user's file, not ours to remove.
    close(m_fd);
    m_fd = -1;
    m_hiddenHost.clear();
    m_writePath.clear();
    if (!SyncFolderPath(m_folder)) {
        return CommitEnd::NotDurable;
    }
    return CommitEnd::Done;
}

void ResultFile::Discard() {
    if (m_fd < 0) {
        return;
    }
    if (!m_hiddenHost.empty()) {
        struct stat held, named;
        if (fstat(m_fd, &held) == 0 && lstat(m_hiddenHost.c_str(), &named) == 0 &&
            files_detail::SameFile(held, named)) {
            unlink(m_hiddenHost.c_str());
        }
    }
    // The unnamed file goes with its last descriptor.
    close(m_fd);
    m_fd = -1;
    m_hiddenHost.clear();
    m_writePath.clear();
}

}  // namespace plat
