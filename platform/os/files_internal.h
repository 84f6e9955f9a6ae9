// What the file services' sources share (the drive table, path helpers); platform/os only.
#pragma once

#include <array>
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

}  // namespace plat::files_detail
