// What the host tells of a drive (its type, its free space) and the program's own folders.
#include "platform/os/files.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/files_internal.h"

namespace plat {

using namespace files_detail;

namespace {

// Parses a drive root ("D:\", "D:" or "D:/"; null or "" for the current drive).
bool RootLetter(const char* root, char* letter) {
    // Both null and "" go to the current drive's letter, so the indexing below works on at least
    // one character.
    if (root == nullptr || root[0] == '\0') {
        return CurrentDriveLetter(letter);
    }
    size_t n = std::strlen(root);
    // Lengths 2 and 3 are the only ones accepted: "D:" and "D:\" pass, while "D" and "D:\x" (4
    // characters) end in EINVAL. The length test comes before root[1] is read.
    if (!IsLetter(root[0]) || n < 2 || root[1] != ':' || n > 3 ||
        (n == 3 && !IsSeparator(root[2]))) {
        errno = EINVAL;
        return false;
    }
    *letter = root[0];
    return true;
}

// Reads a sysfs flag file holding "0" or "1".
bool SysfsFlag(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) {
        return false;
    }
    // An empty file gives EOF here, which compares unequal to '1' and so counts as not removable,
    // like a file that cannot be opened.
    int c = std::fgetc(f);
    std::fclose(f);
    return c == '1';
}

// Finds the block device behind the folder by its device number and reads that device's
// "removable" flag in sysfs. A folder with no block device behind it has no such entry, so it ends
// as false and its caller reports a fixed drive.
bool OnRemovableDevice(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        return false;
    }
    std::string dev = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                      std::to_string(minor(st.st_dev));
    if (access((dev + "/removable").c_str(), F_OK) == 0) {
        return SysfsFlag(dev + "/removable");
    }
    // A partition: the flag sits with its whole disk, the parent folder in sysfs.
    char* real = realpath(dev.c_str(), nullptr);
    // The entry under /sys/dev/block is a symbolic link, so its parent is found only after
    // resolving it: 8:1 may resolve to ".../sda/sda1", and cutting at the last slash leaves
    // ".../sda", where the flag is.
    if (real == nullptr) {
        return false;
    }
    std::string parent(real);
    std::free(real);
    size_t slash = parent.rfind('/');
    return slash != std::string::npos && SysfsFlag(parent.substr(0, slash) + "/removable");
}

// Judges by the file system's magic number first and asks for the removable flag only when the
// number is not listed, so a disc in a removable reader is still a CD-ROM.
unsigned HostDriveType(const std::string& folder) {
    struct statfs fs;
    if (statfs(folder.c_str(), &fs) != 0) {
        return DRIVE_NO_ROOT_DIR;
    }
    // Where f_type is a signed 32-bit field, a number such as 0xFF534D42 would be negative; the
    // cast lets it match its label.
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x9660:      // ISO 9660
        case 0x15013346:  // UDF
            return DRIVE_CDROM;
        case 0x6969:      // NFS
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x517B:      // SMB
            return DRIVE_REMOTE;
        case 0x01021994:  // tmpfs
        case 0x858458F6:  // ramfs
            return DRIVE_RAMDISK;
        default:
            return OnRemovableDevice(folder) ? DRIVE_REMOVABLE : DRIVE_FIXED;
    }
}

// `size` counts the terminating zero: a text of 4 characters needs a buffer of 5. On failure the
// buffer is left untouched.
bool CopyOut(const std::string& text, char* buffer, unsigned size) {
    if (buffer == nullptr || text.size() + 1 > size) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Creates `folder` and its missing parents (mode 0700, as for per-user data).
bool MakeFolders(const std::string& folder) {
    // Starting at 1 skips the leading slash, which would give an empty prefix. "/a/b" makes "/a"
    // at i = 2, then "/a/b" at i = 4, the end of the string.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            std::string prefix = folder.substr(0, i);
            if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat st;
    // EEXIST was accepted above even if the name belongs to a plain file, so the final path is
    // checked to be a folder; stat follows a link to one.
    if (stat(folder.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

}  // namespace

unsigned GetDriveType(const char* root) {
    char letter = 0;
    Drive d;
    if (!RootLetter(root, &letter) || !LookupDrive(letter, &d)) {
        return DRIVE_NO_ROOT_DIR;
    }
    // A type given with the mapping wins; DRIVE_UNKNOWN means the host is asked. `d` is a copy, so
    // the table's lock is not held during the file system calls.
    return d.type != DRIVE_UNKNOWN ? d.type : HostDriveType(d.folder);
}

bool GetDiskFreeSpace(const char* root, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                      uint32_t* freeClusters, uint32_t* totalClusters) {
    // A drive root, or any folder: on Linux one drive letter spans many file systems, and
    // the folder's own is the one that counts.
    std::string folder;
    char letter = 0;
    Drive d;
    // The longest drive root, "D:\", has 3 characters, so anything longer is converted as a path.
    if (root != nullptr && std::strlen(root) > 3) {
        if (!ToHostPath(root, folder)) {
            return false;
        }
    } else {
        if (!RootLetter(root, &letter)) {
            return false;
        }
        if (!LookupDrive(letter, &d)) {
            errno = ENOENT;
            return false;
        }
        folder = d.folder;
    }
    struct statvfs vfs;
    while (statvfs(folder.c_str(), &vfs) != 0) {
        // A folder that is not there (yet) will be made on its nearest parent's.
        const size_t slash = folder.rfind('/');
        // Only ENOENT climbs to the parent; other errors are returned. Each round shortens the
        // path, and "/" ends the climb, so the loop terminates.
        if (errno != ENOENT || slash == std::string::npos || folder == "/") {
            return false;
        }
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    // statvfs counts its blocks in units of f_frsize; f_bsize stands in only when that is 0.
    uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    uint32_t sector = 512, perCluster = 1;
    // One cluster is one file system unit, so the block counts need no conversion: a unit of 4096
    // becomes 8 sectors of 512 bytes. A unit that 512 does not divide is given as a single sector
    // of that size.
    if (unit >= 512 && unit % 512 == 0 && unit / 512 <= 0xFFFFFFFFu) {
        perCluster = static_cast<uint32_t>(unit / 512);
    } else {
        sector = static_cast<uint32_t>(unit > 0 && unit <= 0xFFFFFFFFu ? unit : 512);
    }
    auto cap = [](uint64_t v) { return static_cast<uint32_t>(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v); };
    if (sectorsPerCluster != nullptr) {
        *sectorsPerCluster = perCluster;
    }
    if (bytesPerSector != nullptr) {
        *bytesPerSector = sector;
    }
    // f_bavail leaves out the blocks reserved for privileged users. Counts beyond 32 bits are held
    // at 0xFFFFFFFF instead of wrapping round to a small number.
    if (freeClusters != nullptr) {
        *freeClusters = cap(vfs.f_bavail);
    }
    if (totalClusters != nullptr) {
        *totalClusters = cap(vfs.f_blocks);
    }
    return true;
}

// Picks a per-user data folder, creates it if needed and returns its drive path's length without
// the terminating zero, or 0 on failure.
unsigned GetWindowsDirectory(char* buffer, unsigned size) {
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored, since it would make the result depend on the current folder.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            // With HOME missing or relative, the user database supplies the home folder, which
            // must pass the same absolute path test below.
            const struct passwd* pw = getpwuid(getuid());
            home = (pw != nullptr) ? pw->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] != '/') {
            errno = ENOENT;
            return 0;
        }
        base = std::string(home) + "/.local/share";
    }
    std::string folder = NormaliseHostFolder(base + "/Tidalux");
    std::string drive;
    if (!MakeFolders(folder) || !ToDrivePath(folder, drive) || !CopyOut(drive, buffer, size)) {
        return 0;
    }
    return static_cast<unsigned>(drive.size());
}

unsigned GetModuleFileName(char* buffer, unsigned size) {
    std::vector<char> target(4096);
    ssize_t n = readlink("/proc/self/exe", target.data(), target.size() - 1);
    if (n < 0) {
        return 0;
    }
    std::string drive;
    // readlink writes no terminating zero, so the length it returned bounds the text.
    if (!ToDrivePath(std::string_view(target.data(), static_cast<size_t>(n)), drive) ||
        !CopyOut(drive, buffer, size)) {
        return 0;
    }
    return static_cast<unsigned>(drive.size());
}

}  // namespace plat
