/*
 * Fills the identity from a single stat, and leaves the caller's value untouched when the path is
 * empty or stat fails.
 */
#include "platform/os/file_identity.h"

#include <sys/stat.h>

namespace plat {

bool IdentifyFile(const std::string& hostPath, FileIdentity& identity) {
    struct stat info;
    if (hostPath.empty() || ::stat(hostPath.c_str(), &info) != 0) {
        return false;
    }
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    return true;
}

}  // namespace plat
