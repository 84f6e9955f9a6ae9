// Files of ours in folders that others share: names taken only by exclusive creation, never
// through a link; a look at a file without opening it for writing; a copy made under a new
// name; the owner and extended attributes carried from one file to another; the locks by
// which a live instance keeps its files from the sweep of another; and that sweep.
//
// Paths are in drive form, as everywhere in platform/os/files.h; failures leave errno set.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// What a run saw of a file: a later look that differs names another file or one changed.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanos = 0;
    bool operator==(const FileStamp&) const = default;
};

// Looks at the file `drivePath` names, links followed, without opening it for reading or
// writing (a device or FIFO is not opened at all). False with errno when there is none.
// `*regular` tells whether it is a regular file.
bool StampFile(const char* drivePath, FileStamp* stamp, bool* regular = nullptr);

// Takes the name `drivePath` by creating an empty file there, never over an existing name
// or through a link (EEXIST then).
int ReserveNewFile(const char* drivePath);

// A new file `to` (never replacing a name, never through a link) holding the bytes and the
// permission bits of the regular file `from`, synced. Any failure leaves no file at `to`.
// With `lock`, *lock receives a descriptor that holds an exclusive lock on the new file
// (see HoldFileLock); without, none is held.
int CopyToNewFile(const char* from, const char* to, int* lock = nullptr);

// A descriptor holding an exclusive lock on the file `drivePath` (not followed when it is a
// link), -1 with errno. The sweep of another instance leaves a locked file alone; closing
// the descriptor (ReleaseFileLock, or the process's end) lets it go.
int HoldFileLock(const char* drivePath);
void ReleaseFileLock(int lock);

// Whether the existing files or folders `a` and `b` lie on one file system. False with
// errno also when one cannot be looked at.
bool OnOneFileSystem(const char* a, const char* b);

// How the owner, the group and the extended attributes (ACLs among them) of one file were
// given to another.
struct IdentityCopy {
    bool failed = false;  // an attribute both files hold could not be set: `detail` says
    std::string detail;   // what failed, or what could not be carried (not a failure)
};

// Gives `to` the owner and group of `from` (root always; another user keeps the group
// where they belong to it, and otherwise the file stays theirs: said in `detail`) and its
// extended attributes (where the file system of `from` holds none, or that of `to` cannot
// hold them, nothing is carried, and that is no failure).
IdentityCopy CopyOwnerAndAttributes(const char* from, const char* to);

// ---- Temporary folders ------------------------------------------------------------------

enum class FolderTrust {
    Own,          // nobody but us (or root) can add, remove or rename entries in it
    Shared,       // others may create files, but the sticky bit keeps ours ours
    Replaceable,  // others may remove or rename our files in it
    Foreign,      // owned by another user, who may replace our files
};

// Who can change the entries of the existing folder `drivePath`. Replaceable and Foreign
// are unfit for results; `*reason` then says why in a person's words.
FolderTrust TrustOfFolder(const char* drivePath, std::string* reason);

// Joins this instance to the users of the temporary folder `drivePath` for the process's
// life (once per folder): a shared flock on the folder itself, held until the process ends.
// When no other live instance uses it, the results and backups of runs that ended without
// removing theirs ("x!<hex>-<hex>", regular files of ours) are removed first. Returns the
// number removed.
int ClaimTemporaryFolder(const char* drivePath);

// Removes, in the folder `drivePath`, the hidden backups and copies of saves that did not
// end (".NAME.x!<hex>-<hex>", ".NAME.move-XXXXXX", regular files of ours that no live
// instance holds a lock on). A backup goes only while NAME is there beside it. Returns the
// number removed.
int SweepHiddenCopies(const char* drivePath);

// True for names of the hidden backups and copies that SweepHiddenCopies removes.
bool IsHiddenCopyName(const std::string& name);

}  // namespace plat
