// What the file services' sources share (the drive table, path helpers); platform/os only.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/files.h"

namespace plat::files_detail {

struct Drive {
    bool mapped = false;
    std::string folder;             // absolute, normalised, no trailing '/' except for "/"
    unsigned type = DRIVE_UNKNOWN;  // DRIVE_UNKNOWN: ask the host file system
};

struct DriveTable {
    std::mutex lock;
    std::array<Drive, 26> drives;
    bool loaded = false;
};

// The table, and the table locked, loaded from the environment on first use.
DriveTable& Table();
std::unique_lock<std::mutex> Locked(DriveTable& t);
// The mapping of `letter`; false for a letter that is not mapped.
bool LookupDrive(char letter, Drive* out);

inline bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline int LetterIndex(char c) {
    return (c >= 'a') ? c - 'a' : c - 'A';
}
inline bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Splits `text` at any of the separators, dropping empty parts, "." and resolving ".."
// (never above the first part). Used for absolute paths only.
std::vector<std::string_view> Components(std::string_view text, bool backslashToo);
std::string NormaliseHostFolder(std::string_view folder);
// The current folder in host form.
bool HostCwd(std::string* out);
// The letter of the drive that holds the current folder.
bool CurrentDriveLetter(char* letter);

// fsync of a descriptor; file systems that cannot sync one (EINVAL) count as synced.
bool SyncDescriptor(int fd);

// Copies every byte of `in` to `out` (through the fault seam); false with errno when a read or
// write fails. The bytes copied in `*copied`.
bool CopyBytes(int in, int out, int64_t* copied);
// Whether two looks at a file saw the same file.
bool SameFile(const struct stat& a, const struct stat& b);
// Removes `path` when it is a regular file of ours that nobody holds a lock on, and it is
// still the file we looked at when we unlink it. True when removed.
bool RemoveIfUnheld(const std::string& path);

}  // namespace plat::files_detail
