// Exclusive names, stamps, copies, owners and attributes, locks and the sweep of leftovers.
#include "platform/os/guarded_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/os/file_faults.h"
#include "platform/os/files.h"
#include "platform/os/files_internal.h"

namespace plat {
using namespace files_detail;
namespace {

// The host root gets its own case because it already ends in '/': "/" and "a" give "/a", not
// "//a".
std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Closes `fd` keeping errno.
void CloseKeepingError(int fd) {
    // close may set errno itself, and the caller's earlier error would then be lost.
    const int saved = errno;
    close(fd);
    errno = saved;
}

// Tests the half-open range [from, to) for 1 to 16 lower-case hex digits. An empty range fails, so
// a name with nothing before or after its dash is refused, and so are capitals.
bool IsHex(const std::string& text, size_t from, size_t to) {
    if (from >= to || to - from > 16) {
        return false;
    }
    for (size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// "x!<hex>-<hex>" from `at` to the end of `name`.
bool IsTempNameAt(const std::string& name, size_t at) {
    // `at` must not exceed the length of `name`, or compare throws. For "x!1f-2a" at 0 the dash is
    // at 4, so the digits tested are [2, 4) and [5, 7). A second dash would fall in the last range
    // and fail the hex test.
    if (name.compare(at, 2, "x!") != 0) {
        return false;
    }
    const size_t dash = name.find('-', at + 2);
    return dash != std::string::npos && IsHex(name, at + 2, dash) &&
           IsHex(name, dash + 1, name.size());
}

// The effective group is compared first because getgroups need not list it.
bool InGroup(gid_t group) {
    if (group == getegid()) {
        return true;
    }
    // With size 0 getgroups just reports the count. If the list no longer fits at the second call,
    // `got` is -1, the loop does not run and the answer is false.
    const int count = getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == group) {
            return true;
        }
    }
    return false;
}

// Separates a file system that lacks a feature from an operation that went wrong;
// CopyOwnerAndAttributes counts just the second as a failure.
bool Unsupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

bool StampFile(const char* drivePath, FileStamp* stamp, bool* regular) {
    std::string host;
    if (drivePath == nullptr || !ToHostPath(drivePath, host)) {
        return false;
    }
    // O_PATH gives a descriptor good enough for fstat without needing read permission on the file,
    // and it does not wait on a FIFO.
    const int fd = open(host.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    const bool ok = fstat(fd, &st) == 0;
    CloseKeepingError(fd);
    if (!ok) {
        return false;
    }
    // Device and inode show that another file took the name; size and time show a change in place.
    // `*stamp` is written only after fstat succeeded, so a failed look leaves the caller's earlier
    // stamp as it was.
    stamp->device = static_cast<uint64_t>(st.st_dev);
    stamp->inode = static_cast<uint64_t>(st.st_ino);
    stamp->size = static_cast<int64_t>(st.st_size);
    stamp->modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    stamp->modifiedNanos = static_cast<int64_t>(st.st_mtim.tv_nsec);
    if (regular != nullptr) {
        *regular = S_ISREG(st.st_mode);
    }
    return true;
}

int ReserveNewFile(const char* drivePath) {
    std::string host;
    if (drivePath == nullptr || !ToHostPath(drivePath, host)) {
        return -1;
    }
    if (faults::Check(faults::Op::Open) < 0) {
        return -1;
    }
    // O_CREAT with O_EXCL tests and creates in one kernel step, so of two processes wanting the
    // same name just one succeeds. The umask narrows 0666.
    const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return -1;
    }
    close(fd);
    return 0;
}

int CopyToNewFile(const char* from, const char* to, int* lock) {
    std::string fromHost, toHost;
    if (from == nullptr || to == nullptr) {
        errno = ENOENT;
        return -1;
    }
    if (!ToHostPath(from, fromHost) || !ToHostPath(to, toHost)) {
        return -1;
    }
    if (faults::Check(faults::Op::Open) < 0) {
        return -1;
    }
    // O_NONBLOCK keeps the open from waiting when `from` is a FIFO without a writer; the fstat
    // below then refuses it.
    const int in = open(fromHost.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        return -1;
    }
    struct stat source;
    if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        if (errno == 0 || S_ISREG(source.st_mode) == 0) {
            errno = EINVAL;
        }
        CloseKeepingError(in);
        return -1;
    }
    if (faults::Check(faults::Op::Open) < 0) {
        CloseKeepingError(in);
        return -1;
    }
    // Created with 0600 so that other users cannot open the half-written copy; the source's own
    // bits are set after the bytes are in.
    const int out = open(toHost.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        CloseKeepingError(in);
        return -1;
    }
    // For use only once `out` exists: before that, the unlink could delete a file that somebody
    // else has at `to`. The error comes in as an argument because close and unlink may change
    // errno.
    auto fail = [&](int error) {
        close(in);
        close(out);
        unlink(toHost.c_str());
        errno = error;
        return -1;
    };
    // Locked before the first byte is copied, so that RemoveIfUnheld in another instance leaves
    // the unfinished file alone. If somebody else holds the lock at this moment the call fails at
    // once instead of waiting.
    if (lock != nullptr && flock(out, LOCK_EX | LOCK_NB) != 0) {
        return fail(errno);
    }
    int64_t copied = 0;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    if (!CopyBytes(in, out, &copied) || fchmod(out, source.st_mode & 07777) != 0) {
        return fail(errno);
    }
    struct stat after;
    if (fstat(in, &after) != 0) {
        return fail(errno);
    }
    // Both lengths must equal the one seen before copying. A source of 1000 bytes that has grown
    // to 1200 by now fails, even if just 1000 bytes were copied.
    if (copied != source.st_size || after.st_size != source.st_size) {
        return fail(EIO);  // the file changed under the copy, or bytes went missing
    }
    if (!files_detail::SyncDescriptor(out)) {
        return fail(errno);
    }
    close(in);
    // With `lock` the descriptor passes to the caller, who must close it through ReleaseFileLock;
    // closing it here would drop the lock.
    if (lock != nullptr) {
        *lock = out;
    } else {
        close(out);
    }
    return 0;
}

int HoldFileLock(const char* drivePath) {
    std::string host;
    if (drivePath == nullptr || !ToHostPath(drivePath, host)) {
        return -1;
    }
    const int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // The lock belongs to this opening of the file, so it also holds against a second open in the
    // same process, such as the one RemoveIfUnheld makes.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        CloseKeepingError(fd);
        return -1;
    }
    return fd;
}

// Takes -1 as well, so the result of a failed HoldFileLock can be passed in unchecked.
void ReleaseFileLock(int lock) {
    if (lock >= 0) {
        close(lock);
    }
}

bool OnOneFileSystem(const char* a, const char* b) {
    std::string hostA, hostB;
    if (a == nullptr || b == nullptr || !ToHostPath(a, hostA) || !ToHostPath(b, hostB)) {
        return false;
    }
    struct stat sa, sb;
    // stat follows links, so it is the targets that are compared. The comparison itself sets no
    // errno: false can also mean two file systems and no error.
    return stat(hostA.c_str(), &sa) == 0 && stat(hostB.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// Opens both files once and works through the descriptors, so a rename meanwhile cannot switch
// files between steps. Attributes go first, then owner and group. A step that fails is noted in
// `detail` and the rest still run.
IdentityCopy CopyOwnerAndAttributes(const char* from, const char* to) {
    IdentityCopy copy;
    std::string fromHost, toHost;
    if (from == nullptr || to == nullptr || !ToHostPath(from, fromHost) ||
        !ToHostPath(to, toHost)) {
        copy.failed = true;
        copy.detail = std::string("the file cannot be looked at: ") + std::strerror(errno);
        return copy;
    }
    const int in = open(fromHost.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int out = open(toHost.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat source, target;
    if (in < 0 || out < 0 || fstat(in, &source) != 0 || fstat(out, &target) != 0) {
        copy.failed = true;
        copy.detail = std::string("the file cannot be looked at: ") + std::strerror(errno);
        if (in >= 0) {
            close(in);
        }
        if (out >= 0) {
            close(out);
        }
        return copy;
    }
    // Joins the messages with "; ". `failed` stays set once a real failure was noted, whatever
    // harmless remarks follow.
    auto note = [&copy](const std::string& text, bool failure) {
        if (!copy.detail.empty()) {
            copy.detail += "; ";
        }
        copy.detail += text;
        copy.failed = copy.failed || failure;
    };

    // Extended attributes first: an ACL can only be set by the file's owner.
    std::vector<char> names;
    // The first call asks for the size of the name list, the second fills the buffer. A list that
    // has grown in between makes the second call fail, which is reported below.
    ssize_t listed = flistxattr(in, nullptr, 0);
    if (listed > 0) {
        names.resize(static_cast<size_t>(listed));
        listed = flistxattr(in, names.data(), names.size());
    }
    if (listed < 0 && !Unsupported(errno)) {
        note(std::string("its extended attributes cannot be read: ") + std::strerror(errno), true);
    }
    // The names lie end to end, each closed by a zero byte. For "user.a" and "user.bc" `listed` is
    // 15 and `at` goes 0, 7, 15.
    for (ssize_t at = 0; listed > 0 && at < listed;) {
        const std::string name(names.data() + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        std::vector<char> value;
        // Size 0 is a valid empty value: the second read is skipped and the attribute is still
        // set, with no bytes.
        ssize_t size = fgetxattr(in, name.c_str(), nullptr, 0);
        if (size > 0) {
            value.resize(static_cast<size_t>(size));
            size = fgetxattr(in, name.c_str(), value.data(), value.size());
        }
        if (size < 0) {
            // ENODATA means that the attribute went away after the list was read, so there is
            // nothing to carry.
            if (errno != ENODATA) {
                note("the attribute " + name + " cannot be read: " + std::strerror(errno), true);
            }
            continue;
        }
        if (fsetxattr(out, name.c_str(), value.data(), static_cast<size_t>(size), 0) != 0) {
            if (Unsupported(errno)) {
                // The result's file system holds no such attributes: nothing to carry.
                note("the attribute " + name + " has no place on the result's file system", false);
                continue;
            }
            note("the attribute " + name + " cannot be set: " + std::strerror(errno), true);
        }
    }

    // The owner and the group.
    if (source.st_uid != target.st_uid || source.st_gid != target.st_gid) {
        if (geteuid() == 0) {
            if (fchown(out, source.st_uid, source.st_gid) != 0) {
                // A file system that keeps no owners (FAT, exFAT) refuses even root.
                if (Unsupported(errno) || errno == EPERM) {
                    note("the result's file system keeps no owner", false);
                } else {
                    note(std::string("the owner cannot be set: ") + std::strerror(errno), true);
                }
            }
        } else {
            // An owner of -1 leaves the owner unchanged. Without root a user may hand a file only
            // to a group they belong to, hence the InGroup test before the call.
            if (source.st_gid != target.st_gid && InGroup(source.st_gid) &&
                fchown(out, static_cast<uid_t>(-1), source.st_gid) != 0 && !Unsupported(errno)) {
                note(std::string("the group cannot be set: ") + std::strerror(errno), true);
            }
            // One remark at most: a differing owner takes precedence over a differing group,
            // although the group may have been carried just above.
            if (source.st_uid != target.st_uid) {
                note("the file now belongs to you: only root can give it back to its owner", false);
            } else if (source.st_gid != target.st_gid && !InGroup(source.st_gid)) {
                note("the file now has your group: you are not in its former group", false);
            }
        }
    }
    close(in);
    close(out);
    return copy;
}

// ---- Temporary folders ------------------------------------------------------------------

FolderTrust TrustOfFolder(const char* drivePath, std::string* reason) {
    std::string host;
    struct stat st;
    if (drivePath == nullptr || !ToHostPath(drivePath, host) || stat(host.c_str(), &st) != 0) {
        return FolderTrust::Own;  // the caller finds out that it cannot be used
    }
    const uid_t me = geteuid();
    // Root's folders pass, since root can change the files anyway. From here on the owner is this
    // user or root, which the sticky-bit case below relies on.
    if (st.st_uid != me && st.st_uid != 0) {
        if (reason != nullptr) {
            *reason = "It belongs to another user, who could replace the results in it.";
        }
        return FolderTrust::Foreign;
    }
    const bool othersWrite = (st.st_mode & S_IWOTH) != 0;
    // A group of our own that nobody else is in (the user private groups of Debian, with
    // a umask of 002) lets nobody else in.
    const struct group* members = getgrgid(st.st_gid);
    // With our own group and no listed members, a folder of mode 0775 ends as Own. If the group
    // lists a member, the same mode ends as Replaceable.
    const bool privateGroup = st.st_gid == getegid() && members != nullptr &&
                              (members->gr_mem == nullptr || members->gr_mem[0] == nullptr);
    const bool groupWrites = (st.st_mode & S_IWGRP) != 0 && !privateGroup;
    if (!othersWrite && !groupWrites) {
        return FolderTrust::Own;
    }
    // The sticky bit lets just the owner of an entry, the owner of the folder or root remove or
    // rename it. A root-owned folder of mode 1777 is therefore Shared, and `*reason` stays
    // untouched.
    if ((st.st_mode & S_ISVTX) != 0) {
        return FolderTrust::Shared;
    }
    if (reason != nullptr) {
        *reason = othersWrite ? "Every user can write to it, so others could replace the results "
                                "in it (it lacks the sticky bit that /tmp has)."
                              : "Its group can write to it, so others could replace the results "
                                "in it (it lacks the sticky bit that /tmp has).";
    }
    return FolderTrust::Replaceable;
}

int ClaimTemporaryFolder(const char* drivePath) {
    static std::mutex lock;
    static std::set<std::string> claimed;
    std::string host;
    if (drivePath == nullptr || !ToHostPath(drivePath, host)) {
        return 0;
    }
    // Held through the sweep too, so that two threads cannot both claim the same folder.
    std::lock_guard<std::mutex> guard(lock);
    // The key is the host path, so two drive letters that lead to the same path count as one
    // claim. A repeated claim would leave a second descriptor open for nothing.
    if (claimed.count(host) != 0) {
        return 0;
    }
    // The folder itself is the lock: each live instance that uses it, whoever runs it and
    // wherever its settings are, holds it shared; the sweep takes it exclusively.
    const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    int removed = 0;
    // Succeeds only while no other instance has its shared lock. Otherwise the sweep is skipped
    // and this instance just joins.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Alone: every result of our naming here belongs to a run that is gone.
        if (DIR* dir = opendir(host.c_str())) {
            while (const struct dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                // Matching at 0 takes "x!1f-2a" but not ".a.x!1f-2a"; hidden copies are left to
                // SweepHiddenCopies. RemoveIfUnheld still checks the file's own lock.
                if (IsTempNameAt(name, 0) && RemoveIfUnheld(Join(host, name))) {
                    ++removed;
                }
            }
            closedir(dir);
        }
    }
    // Shared from here on (a sweep that holds the lock exclusively ends soon).
    flock(fd, LOCK_SH);
    claimed.insert(host);  // the descriptor stays open for the process's life
    return removed;
}

bool IsHiddenCopyName(const std::string& name) {
    if (name.size() < 3 || name[0] != '.') {
        return false;
    }
    // The last ".x!" counts, as NAME may contain one itself. A mark above 1 demands at least one
    // character of NAME after the leading dot: in ".a.x!1f-2a" it is 2.
    const size_t mark = name.rfind(".x!");
    if (mark != std::string::npos && mark > 1 && IsTempNameAt(name, mark + 1)) {
        return true;
    }
    const size_t move = name.rfind(".move-");
    // Six characters for ".move-" and six for the ending, whose characters are not checked.
    // ".a.move-Ab12Cd" has its mark at 2 and a length of 2 + 6 + 6 = 14.
    return move != std::string::npos && move > 1 && name.size() == move + 6 + 6;
}

int SweepHiddenCopies(const char* drivePath) {
    std::string host;
    if (drivePath == nullptr || !ToHostPath(drivePath, host)) {
        return 0;
    }
    DIR* dir = opendir(host.c_str());
    if (dir == nullptr) {
        return 0;
    }
    int removed = 0;
    while (const struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsHiddenCopyName(name)) {
            continue;
        }
        const size_t mark = name.rfind(".x!");
        if (mark != std::string::npos && IsTempNameAt(name, mark + 1)) {
            // A backup: only while the file it backs up is in its place.
            struct stat original;
            // For ".song.wav.x!1f-2a" the mark is 9, and the 8 characters from 1 give "song.wav".
            // When that file is missing the backup may be the last copy, so it stays. A link under
            // the name does not count as the file.
            const std::string of = Join(host, name.substr(1, mark - 1));
            if (lstat(of.c_str(), &original) != 0 || !S_ISREG(original.st_mode)) {
                continue;
            }
        }
        if (RemoveIfUnheld(Join(host, name))) {
            ++removed;
        }
    }
    closedir(dir);
    return removed;
}

namespace files_detail {

bool SameFile(const struct stat& a, const struct stat& b) {
    // Inode numbers are unique just within one device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Checks type and owner by name, opens, locks, then compares name and descriptor again before the
// unlink. Whatever fails on the way leaves the file in place and returns false.
bool RemoveIfUnheld(const std::string& path) {
    struct stat named;
    if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != geteuid()) {
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool removed = false;
    struct stat held;
    // A writer holds its lock from the moment it made the file until it is gone; a lock we
    // can take means the writer is dead. The name must still be the file we locked.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
        lstat(path.c_str(), &named) == 0 && SameFile(held, named)) {
        // unlink works on the name, not on the locked descriptor, which is why the name was looked
        // at again under the lock.
        removed = unlink(path.c_str()) == 0;
    }
    // Closed only after the unlink: closing drops the lock, and the open descriptor keeps the
    // inode number from being reused while the two looks are compared.
    close(fd);
    return removed;
}

}  // namespace files_detail
}  // namespace plat
