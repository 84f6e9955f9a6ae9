// Which file a path names: the device and inode behind it, so that many paths can be
// compared with one look-up each instead of one pair of stats per pair of paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
    size_t operator()(const FileIdentity& id) const noexcept {
        return static_cast<size_t>(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

// The identity of the existing file (of any type) that the host path `hostPath` names,
// symbolic links followed. False when there is none or it cannot be looked at.
bool IdentifyFile(const std::string& hostPath, FileIdentity& identity);

}  // namespace plat
