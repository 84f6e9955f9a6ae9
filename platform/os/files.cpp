// The drive table, path conversion and the file services on POSIX.
#include "platform/os/files.h"

#include "platform/os/file_faults.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace plat {
namespace {

// ---- Drive table ------------------------------------------------------------------------

struct Drive {
    // False means the letter is free; lookups then refuse the drive and ignore the other fields.
    bool mapped = false;
    std::string folder;             // absolute, normalised, no trailing '/' except for "/"
    unsigned type = DRIVE_UNKNOWN;  // DRIVE_UNKNOWN: ask the host file system
};

// One table for the whole process. `lock` guards both the drives and `loaded`, and it is not
// recursive, so a function that holds it must not call LookupDrive, ToDrivePath or anything else
// that locks again.
struct DriveTable {
    std::mutex lock;
    std::array<Drive, 26> drives;
    // Set by ResetLocked, so an explicit LoadDriveTable also stops the environment from being read
    // later.
    bool loaded = false;
};

// The table is built on the first call, so code that runs during static initialisation can use it
// too.
DriveTable& Table() {
    static DriveTable table;
    return table;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Gives 0 to 25 for either case, but only for a character that IsLetter accepted; anything else
// would index outside the drive array.
int LetterIndex(char c) {
    return (c >= 'a') ? c - 'a' : c - 'A';
}
bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Splits `text` at any of the separators, dropping empty parts, "." and resolving ".."
// (never above the first part). Used for absolute paths only.
std::vector<std::string_view> Components(std::string_view text, bool backslashToo) {
    // The parts are views into `text`, not copies, so the text must outlive the returned list.
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        // A backslash separates only in drive paths. In a host path it is an ordinary character of
        // a name.
        while (j < text.size() && !(text[j] == '/' || (backslashToo && text[j] == '\\'))) {
            ++j;
        }
        std::string_view part = text.substr(i, j - i);
        // Resolved on the text alone, without looking at the disk. "/a/b/../c" gives "a", "c", and
        // a ".." with nothing before it is dropped, so "/../x" gives just "x".
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        // Steps over the separator. After the last part `j` is the text's size, so `i` passes the
        // end and the loop stops.
        i = j + 1;
    }
    return parts;
}

// Rebuilds the path from its parts, so "/games//old/../" becomes "/games". The prefix comparison
// in ToDrivePath relies on this single spelling.
std::string NormaliseHostFolder(std::string_view folder) {
    std::string out;
    for (std::string_view part : Components(folder, false)) {
        out += '/';
        out += part;
    }
    // No parts left, as for "/" or "/..", means the root itself, the one folder that keeps its
    // slash.
    return out.empty() ? std::string("/") : out;
}

// Forgets every mapping and puts Z: on the host root, so that an absolute host path has a drive
// even without any configuration. The caller holds the lock.
void ResetLocked(DriveTable& t) {
    for (Drive& d : t.drives) {
        d = Drive{};
    }
    t.drives['Z' - 'A'] = Drive{true, "/", DRIVE_UNKNOWN};
    t.loaded = true;
}

// Leaves `*type` alone when the name is not in the table. Names must match exactly, in lower case.
bool ParseType(std::string_view name, unsigned* type) {
    static const struct {
        const char* name;
        unsigned type;
    } kTypes[] = {{"removable", DRIVE_REMOVABLE},
                  {"fixed", DRIVE_FIXED},
                  {"remote", DRIVE_REMOTE},
                  {"cdrom", DRIVE_CDROM},
                  {"ramdisk", DRIVE_RAMDISK}};
    for (const auto& t : kTypes) {
        if (name == t.name) {
            *type = t.type;
            return true;
        }
    }
    return false;
}

// One "L=/folder[:type]" entry of TIDALUX_DRIVES.
bool ApplyEntryLocked(DriveTable& t, std::string_view entry) {
    // The size test comes first, since the tests after it read the first three characters. The
    // folder must be absolute.
    if (entry.size() < 3 || !IsLetter(entry[0]) || entry[1] != '=' || entry[2] != '/') {
        return false;
    }
    std::string_view folder = entry.substr(2);
    unsigned type = DRIVE_UNKNOWN;
    // The last colon starts the type, so "C=/games:fixed" maps "/games" as a fixed drive. A folder
    // whose own name has a colon needs a type after it: "C=/a:b" is refused because "b" is no
    // type, while "C=/a:b:fixed" works.
    size_t colon = folder.rfind(':');
    if (colon != std::string_view::npos) {
        if (!ParseType(folder.substr(colon + 1), &type)) {
            return false;
        }
        folder = folder.substr(0, colon);
    }
    // A later entry for the same letter replaces an earlier one, Z: included.
    t.drives[LetterIndex(entry[0])] = Drive{true, NormaliseHostFolder(folder), type};
    return true;
}

// Starts from the default table each time, so earlier mappings do not survive a load. A null
// `config` leaves just the default. The caller holds the lock.
void LoadLocked(DriveTable& t, const char* config) {
    ResetLocked(t);
    if (config == nullptr) {
        return;
    }
    std::string_view rest(config);
    while (!rest.empty()) {
        // Commas always split entries, so a folder with a comma in its name cannot be given here.
        size_t comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        // Empty entries, as from a doubled comma, are skipped silently. A bad one is reported and
        // the rest are still applied.
        if (!entry.empty() && !ApplyEntryLocked(t, entry)) {
            std::fprintf(stderr, "Tidalux: TIDALUX_DRIVES: ignoring \"%.*s\"\n",
                         static_cast<int>(entry.size()), entry.data());
        }
        rest = (comma == std::string_view::npos) ? std::string_view() : rest.substr(comma + 1);
    }
}

// Locks the table, loading it from the environment on first use.
std::unique_lock<std::mutex> Locked(DriveTable& t) {
    // The guard is returned to the caller, which keeps the table locked for as long as it holds
    // it. Loading happens under the same lock, so two threads cannot both do it.
    std::unique_lock<std::mutex> guard(t.lock);
    if (!t.loaded) {
        LoadLocked(t, std::getenv("TIDALUX_DRIVES"));
    }
    return guard;
}

// Hands out a copy, so callers can make slow file system calls on the folder without holding the
// lock. It does not set errno; callers that need one set it themselves.
bool LookupDrive(char letter, Drive* out) {
    if (!IsLetter(letter)) {
        return false;
    }
    DriveTable& t = Table();
    auto guard = Locked(t);
    const Drive& d = t.drives[LetterIndex(letter)];
    if (!d.mapped) {
        return false;
    }
    *out = d;
    return true;
}

bool HostCwd(std::string* out) {
    std::vector<char> buffer(4096);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            *out = buffer.data();
            return true;
        }
        // ERANGE means the buffer was too small. It doubles from 4096 bytes, and the last size
        // tried is 2 MiB; after that the ERANGE is passed on.
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The letter of the drive that holds the current folder.
bool CurrentDriveLetter(char* letter) {
    std::string cwd, drive;
    if (!HostCwd(&cwd)) {
        return false;
    }
    // Goes through the whole drive table, so with nested mappings the current drive is the one
    // with the deepest matching folder. It takes the table's lock.
    if (!ToDrivePath(cwd, drive)) {
        errno = ENOENT;
        return false;
    }
    *letter = drive[0];
    return true;
}

// Parses a drive root ("D:\", "D:" or "D:/"; null or "" for the current drive).
bool RootLetter(const char* root, char* letter) {
    if (root == nullptr || root[0] == '\0') {
        return CurrentDriveLetter(letter);
    }
    size_t n = std::strlen(root);
    // Accepts exactly two characters, or three when the last is a separator. "D:\games" is refused
    // with EINVAL rather than cut down to its drive.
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
    // The "e" opens the file close-on-exec, so that a child process does not inherit it.
    FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) {
        return false;
    }
    int c = std::fgetc(f);
    std::fclose(f);
    return c == '1';
}

// Finds the block device behind the folder by its device number in sysfs. A folder with no such
// device, as on a virtual file system, counts as not removable.
bool OnRemovableDevice(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        return false;
    }
    // Device 8:1 gives "/sys/dev/block/8:1", a link to the device's own sysfs folder.
    std::string dev = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                      std::to_string(minor(st.st_dev));
    if (access((dev + "/removable").c_str(), F_OK) == 0) {
        return SysfsFlag(dev + "/removable");
    }
    // A partition: the flag sits with its whole disk, the parent folder in sysfs.
    char* real = realpath(dev.c_str(), nullptr);
    // Resolving the link is what makes the parent step work: the path then ends like
    // ".../sda/sda1", and cutting the last part leaves the disk's folder. Cutting the unresolved
    // path would give "/sys/dev/block".
    if (real == nullptr) {
        return false;
    }
    std::string parent(real);
    // realpath allocated this buffer, so it must go back through free once copied.
    std::free(real);
    size_t slash = parent.rfind('/');
    return slash != std::string::npos && SysfsFlag(parent.substr(0, slash) + "/removable");
}

// Used when the mapping gives no type of its own. The file system's magic number decides first,
// and sysfs is asked only for those not listed. A folder that cannot be examined gives
// DRIVE_NO_ROOT_DIR.
unsigned HostDriveType(const std::string& folder) {
    struct statfs fs;
    if (statfs(folder.c_str(), &fs) != 0) {
        return DRIVE_NO_ROOT_DIR;
    }
    // Made unsigned so that values with the top bit set, such as 0xFF534D42, also match where the
    // field is a signed 32-bit type.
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

// Copies all or nothing: a text of 8 characters needs a size of at least 9 for its terminator, and
// a smaller buffer stays untouched.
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
    // Starts at 1 so that the leading slash does not produce an empty prefix. "/a/b" makes "/a"
    // and then "/a/b", parents always first.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            std::string prefix = folder.substr(0, i);
            // EEXIST is the normal case for the upper folders, but it is also what a plain file of
            // that name gives, which is why the result is checked with stat below.
            if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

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
    // A negative answer from Check makes the step fail without touching the system. The same test
    // stands before other file operations here, so their error paths can be run on demand.
    if (faults::Check(faults::Op::Sync) < 0) {
        return false;
    }
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    // close may change errno, and callers report the errno of the fsync.
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

// EINVAL comes from descriptors that do not support syncing and counts as success. Unlike for a
// folder, EROFS is a failure here.
bool SyncDescriptor(int fd) {
    if (faults::Check(faults::Op::Sync) < 0) {
        return false;
    }
    return fsync(fd) == 0 || errno == EINVAL;
}

// Every deletion goes through here, the clean-up of a failed move included. It removes names, not
// folders.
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
    // These two say that the flag is not supported. Any other errno is the final answer, including
    // EEXIST for a taken name and EXDEV, on which Rename switches to copying.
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

// Copies every byte of `in` to `out`; false with errno when a read or write fails. Returns
// the bytes copied in `*copied`.
bool CopyBytes(int in, int out, int64_t* copied) {
    std::vector<char> buffer(1 << 16);
    *copied = 0;
    for (;;) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        // Interrupted by a signal before any byte was read, so the read is simply repeated.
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
        // write may take less than it was given, so the remainder is offered again until the whole
        // buffer is out.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buffer.data() + done, n - done);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                // A write of 0 bytes sets no errno, so one is supplied for the caller to report.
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
    // lstat, so that a symbolic link is seen as a link and not as the file it points to.
    if (lstat(from.c_str(), &st) != 0) {
        return -1;
    }
    // Only regular files can be copied by their bytes. Folders, links and devices keep the EXDEV
    // that a plain rename across file systems gives.
    if (!S_ISREG(st.st_mode)) {
        errno = EXDEV;
        return -1;
    }
    // Taken now because `st` is reused for the destination and then for the opened source.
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
        // Only a regular file lends its bits. When `to` is a link, the copy keeps the source's
        // mode.
        if (S_ISREG(st.st_mode)) {
            mode = st.st_mode & 07777;
        }
    }
    if (faults::Check(faults::Op::Open) < 0) {
        return -1;
    }
    // O_NOFOLLOW makes the open fail if a link has taken the file's place since the lstat.
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        return -1;
    }
    // From here on `st` describes the file actually opened; its size is what the copy is measured
    // against.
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
    // With the leading dot and the 12 characters of ".move-XXXXXX" the longest result is 213
    // bytes.
    if (name.size() > 200) {
        name.resize(200);
    }
    // The copy must be in the destination's own folder, since the final rename only works within
    // one file system. For the root the folder text is dropped, to avoid a doubled slash.
    std::string copy = (folder == "/" ? "" : folder) + "/." + name + ".move-XXXXXX";
    if (to.find('/') == std::string::npos) {
        copy = "." + name + ".move-XXXXXX";
    }
    int out = -1;
    if (faults::Check(faults::Op::Open) == 0) {
        // Replaces the X's in `copy` with a unique ending and creates the file, so `copy` holds
        // the real name afterwards.
        out = mkostemp(copy.data(), O_CLOEXEC);
    }
    if (out < 0) {
        int saved = errno;
        close(in);
        errno = saved;
        return -1;
    }

    bool placed = false;  // the copy is under the name `to`
    // Common way out once the copy exists. Callers pass errno as an argument, so it is read before
    // the closes and the removal can change it.
    auto fail = [&](int error) {
        close(in);
        if (out >= 0) {
            close(out);
        }
        // Before the rename the copy has its hidden name, afterwards it is `to`. Removing the
        // wrong one would leave a stray file behind.
        RemoveHost(placed ? to : copy);
        errno = error;
        return -1;
    };

    int64_t copied = 0;
    // mkostemp creates the file with mode 0600, so the wanted bits are set explicitly. fchmod is
    // not subject to the umask, and doing it before the sync puts the bits on disk together with
    // the data.
    if (fchmod(out, mode) != 0 || !CopyBytes(in, out, &copied)) {
        return fail(errno);
    }
    // Must come before the rename: otherwise a power cut could leave the final name on a file
    // whose data never reached the disk.
    if (!SyncDescriptor(out)) {
        return fail(errno);
    }
    struct stat after, written;
    // The source is measured again after the copying, to notice a writer that changed its length
    // meanwhile.
    if (fstat(in, &after) != 0 || fstat(out, &written) != 0) {
        return fail(errno);
    }
    // With a source of 100,000 bytes, one lost buffer of 65,536 leaves 34,464 copied, and the move
    // stops here with the source intact.
    if (copied != st.st_size || written.st_size != st.st_size || after.st_size != st.st_size) {
        return fail(EIO);  // the source changed under the copy, or bytes went missing
    }
    // Some file systems report a failed write only at close, so this has to be known before the
    // copy takes the final name.
    if (close(out) != 0 && errno != EINTR) {
        // The descriptor is gone even after a failed close. Clearing `out` keeps `fail` from
        // closing it a second time, when the number might belong to another file.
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
        // Not an error when it fails: the old content of `to` no longer exists, so undoing the
        // move would lose the new content as well.
        if (RemoveHost(from) == 0) {
            SyncHostFolder(HostFolderOf(from));
        }
        return 0;
    }
    if (RenameNoReplace(copy, to) != 0) {
        return fail(errno);
    }
    // From here a failure has to remove `to`. That loses nothing, because the name was free before
    // and the source still exists.
    placed = true;
    // The new name must be on disk before the source goes, or a power cut could leave the file
    // under neither name.
    if (!SyncHostFolder(folder)) {
        return fail(errno);
    }
    // When the source cannot be deleted, the copy is taken back, so that a failed move does not
    // leave two files.
    if (RemoveHost(from) != 0) {
        return fail(errno);
    }
    close(in);
    SyncHostFolder(HostFolderOf(from));  // the source's removal; the move is done either way
    return 0;
}

}  // namespace

// ---- Drive table ------------------------------------------------------------------------

bool MapDrive(char letter, std::string_view hostFolder, unsigned driveType) {
    // DRIVE_UNKNOWN is accepted and means that the host file system is asked on each query. The
    // folder is not checked for existence.
    if (!IsLetter(letter) || hostFolder.empty() || hostFolder[0] != '/' ||
        driveType == DRIVE_NO_ROOT_DIR || driveType > DRIVE_RAMDISK) {
        errno = EINVAL;
        return false;
    }
    DriveTable& t = Table();
    // Locked reads the environment first if that has not happened yet, so a later first use cannot
    // overwrite this mapping.
    auto guard = Locked(t);
    t.drives[LetterIndex(letter)] = Drive{true, NormaliseHostFolder(hostFolder), driveType};
    return true;
}

// Any letter can be removed, Z: included. After that, host paths outside the remaining folders
// have no drive path.
bool UnmapDrive(char letter) {
    if (!IsLetter(letter)) {
        errno = EINVAL;
        return false;
    }
    DriveTable& t = Table();
    auto guard = Locked(t);
    Drive& d = t.drives[LetterIndex(letter)];
    if (!d.mapped) {
        errno = ENOENT;
        return false;
    }
    d = Drive{};
    return true;
}

// Takes the lock directly instead of through Locked, so that the environment is not read just to
// be replaced.
void LoadDriveTable(const char* config) {
    DriveTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    LoadLocked(t, config);
}

// An empty string means that the letter is not mapped; a mapped folder is at least "/".
std::string DriveFolder(char letter) {
    Drive d;
    return LookupDrive(letter, &d) ? d.folder : std::string();
}

// ---- Path conversion --------------------------------------------------------------------

bool ToHostPath(std::string_view drivePath, std::string& hostPath) {
    // kMaxPath counts the terminator, so the longest path accepted has kMaxPath - 1 characters.
    if (drivePath.size() + 1 > static_cast<size_t>(kMaxPath)) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (drivePath.empty()) {
        errno = ENOENT;
        return false;
    }
    // Host calls take C strings, so a path with a null inside would silently name a shorter one.
    if (drivePath.find('\0') != std::string_view::npos) {
        errno = EINVAL;
        return false;
    }
    char letter = 0;
    std::string_view rest;
    if (drivePath.size() >= 2 && IsLetter(drivePath[0]) && drivePath[1] == ':') {
        letter = drivePath[0];
        // Taken from the drive's root with or without a separator, so "C:file" and "C:\file" name
        // the same file. There is no current folder per drive.
        rest = drivePath.substr(2);
    } else if (IsSeparator(drivePath[0])) {
        if (drivePath.size() >= 2 && IsSeparator(drivePath[1])) {
            errno = EINVAL;  // \\server\share and \\?\ forms name no local file
            return false;
        }
        // A path like "\data" is rooted but names no drive, so it belongs to the drive of the
        // current folder.
        if (!CurrentDriveLetter(&letter)) {
            return false;
        }
        rest = drivePath;
    } else {
        // Relative: stays relative to the current folder.
        std::string out(drivePath);
        // Only the separators change; "." and ".." stay for the host to resolve against its
        // current folder.
        for (char& c : out) {
            if (c == '\\') {
                c = '/';
            }
        }
        hostPath = std::move(out);
        return true;
    }
    Drive d;
    if (!LookupDrive(letter, &d)) {
        errno = ENOENT;
        return false;
    }
    std::string out = d.folder;
    // Since ".." is resolved among the parts before they are appended, it cannot cut into the
    // drive's folder: with C: on "/games", "C:\a\..\..\b" gives "/games/b".
    for (std::string_view part : Components(rest, true)) {
        // Only the folder "/" already ends in a slash; without the test Z:\tmp would become
        // "//tmp".
        if (out.back() != '/') {
            out += '/';
        }
        out += part;
    }
    hostPath = std::move(out);
    return true;
}

bool ToDrivePath(std::string_view hostPath, std::string& drivePath) {
    if (hostPath.empty()) {
        errno = ENOENT;
        return false;
    }
    // A backslash in a host name would read back as a separator, so such a file has no drive path.
    if (hostPath.find('\\') != std::string_view::npos ||
        hostPath.find('\0') != std::string_view::npos) {
        errno = EINVAL;
        return false;
    }
    std::string out;
    if (hostPath[0] != '/') {
        if (hostPath.size() >= 2 && IsLetter(hostPath[0]) && hostPath[1] == ':') {
            errno = EINVAL;  // would read back as a drive path
            return false;
        }
        out.assign(hostPath);
        for (char& c : out) {
            if (c == '/') {
                c = '\\';
            }
        }
    } else {
        std::string normal = NormaliseHostFolder(hostPath);
        int best = -1;
        size_t bestLength = 0;
        {
            DriveTable& t = Table();
            auto guard = Locked(t);
            for (int i = 0; i < 26; ++i) {
                const Drive& d = t.drives[i];
                if (!d.mapped) {
                    continue;
                }
                size_t n = d.folder.size();
                // The character after the prefix must be a slash or the end. With a drive on
                // "/data/games", "/data/games/x" is inside but "/data/gamesold" is not.
                bool inside = d.folder == "/" || (normal.compare(0, n, d.folder) == 0 &&
                                                  (normal.size() == n || normal[n] == '/'));
                // The longest folder wins. With Z: on "/" and C: on "/data/games", "/data/games/x"
                // becomes "C:\x", as 11 beats 1. When two letters share a folder, the earlier one
                // wins.
                if (inside && (best < 0 || n > bestLength)) {
                    best = i;
                    bestLength = n;
                }
            }
        }
        if (best < 0) {
            errno = ENOENT;
            return false;
        }
        out = std::string(1, static_cast<char>('A' + best)) + ":\\";
        // For the root folder nothing is cut; for others the rest starts with the slash after the
        // prefix or is empty.
        std::string_view rest = std::string_view(normal).substr(bestLength == 1 ? 0 : bestLength);
        for (std::string_view part : Components(rest, false)) {
            // The root already ends in a backslash, so the first part needs none and a drive's own
            // folder stays "C:\".
            if (out.back() != '\\') {
                out += '\\';
            }
            out += part;
        }
    }
    if (out.size() + 1 > static_cast<size_t>(kMaxPath)) {
        errno = ENAMETOOLONG;
        return false;
    }
    drivePath = std::move(out);
    return true;
}

// ---- File handles -----------------------------------------------------------------------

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
    // open succeeds on a folder in read-only mode, so the type has to be checked afterwards. FIFOs
    // and sockets are refused because they cannot seek.
    if (statFailed || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        int saved = statFailed ? errno : S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
        close(fd);
        errno = saved;
        return kNoFile;
    }
    // The flag has done its work; from here reads and writes wait as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Only a hint to read ahead. Its result is ignored, since the file works the same without it.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// The offset is absolute and unsigned. A position past the end is accepted: reads there find
// nothing, and a write extends the file.
bool FileSeek(FileHandle file, uint32_t offset) {
    return lseek(file, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

bool FileRead(FileHandle file, void* destination, uint32_t count, uint32_t* done) {
    // A positive fault reports success with 0 bytes, which looks to the caller like the end of the
    // file.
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
        // End of file is a success with a short count, so callers must compare `*done` with what
        // they asked for.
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
    // A positive fault claims that everything was written while nothing was, so only a later check
    // of the file can notice.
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
    // Set on failure too, to the bytes that were written before the error.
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

// ---- Run-time library helpers -----------------------------------------------------------

int Access(const char* path, int mode) {
    std::string host;
    // Only the bits 2 (write) and 4 (read) are allowed, alone or together; 0 asks just whether the
    // path exists.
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
    // Changes the folder of the whole process, and with it the drive used for "\name" paths and
    // the base of relative ones.
    return chdir(host.c_str());
}

int MkDir(const char* path) {
    std::string host;
    if (path == nullptr || !ToHostPath(path, host)) {
        return -1;
    }
    // Makes only the last folder of the path, so its parent must exist. The umask reduces the
    // mode.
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
    // "C:\Games" has 8 characters and needs a size of 9. The buffer is not written when it is too
    // small.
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

// Asks the descriptor instead of seeking to the end, so the read position does not move.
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
    // Renaming a file to itself would otherwise fail with EEXIST, as the name is taken. This way
    // it succeeds if the file exists.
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
    // Checked before the comparison of names, so that a missing source is an error even when both
    // paths are equal.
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
    // Different devices are already known here, so the copy is started directly and the source's
    // permission bits are left alone.
    if (haveTarget && target.st_dev != source.st_dev) {
        return MoveAcrossFileSystems(from, to, true);
    }
    // A rename brings the source's own mode along, so the target's bits are put on it first: a
    // 0600 source that replaces a 0644 file ends up as 0644.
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
    // Fails with EEXIST when the new name is taken, and with EXDEV across file systems; no copy is
    // attempted.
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
    // For a file, or a name that has just been removed, the folder that holds it is synced, so
    // callers can pass the path they changed.
    const bool isFolder = stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return SyncHostFolder(isFolder ? host : HostFolderOf(host)) ? 0 : -1;
}

// ---- Drives and system folders ----------------------------------------------------------

unsigned GetDriveType(const char* root) {
    char letter = 0;
    Drive d;
    if (!RootLetter(root, &letter) || !LookupDrive(letter, &d)) {
        return DRIVE_NO_ROOT_DIR;
    }
    // A type given with the mapping wins; otherwise the host is examined anew on each call.
    return d.type != DRIVE_UNKNOWN ? d.type : HostDriveType(d.folder);
}

bool GetDiskFreeSpace(const char* root, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                      uint32_t* freeClusters, uint32_t* totalClusters) {
    char letter = 0;
    Drive d;
    if (!RootLetter(root, &letter)) {
        return false;
    }
    if (!LookupDrive(letter, &d)) {
        errno = ENOENT;
        return false;
    }
    struct statvfs vfs;
    if (statvfs(d.folder.c_str(), &vfs) != 0) {
        return false;
    }
    // Block counts are given in units of f_frsize; f_bsize stands in only when that is 0.
    uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    uint32_t sector = 512, perCluster = 1;
    // A unit of 4096 bytes is reported as 8 sectors of 512. One that is not a multiple of 512
    // becomes a single sector of its own size.
    if (unit >= 512 && unit % 512 == 0 && unit / 512 <= 0xFFFFFFFFu) {
        perCluster = static_cast<uint32_t>(unit / 512);
    } else {
        sector = static_cast<uint32_t>(unit > 0 && unit <= 0xFFFFFFFFu ? unit : 512);
    }
    // Larger counts stop at the 32-bit maximum instead of wrapping to a small number. With
    // 4096-byte units that is reached at about 16 TiB.
    auto cap = [](uint64_t v) { return static_cast<uint32_t>(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v); };
    if (sectorsPerCluster != nullptr) {
        *sectorsPerCluster = perCluster;
    }
    if (bytesPerSector != nullptr) {
        *bytesPerSector = sector;
    }
    if (freeClusters != nullptr) {
        *freeClusters = cap(vfs.f_bavail);
    }
    if (totalClusters != nullptr) {
        *totalClusters = cap(vfs.f_blocks);
    }
    return true;
}

unsigned GetWindowsDirectory(char* buffer, unsigned size) {
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored, as if the variable were not set.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            // Without a usable HOME the user database gives the home folder.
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
    // The order matters: the folder is created even if the buffer then proves too small.
    // ToDrivePath needs a mapped drive that contains it, which the default Z: provides.
    if (!MakeFolders(folder) || !ToDrivePath(folder, drive) || !CopyOut(drive, buffer, size)) {
        return 0;
    }
    // The length without the terminator; 0 is kept for failure.
    return static_cast<unsigned>(drive.size());
}

unsigned GetModuleFileName(char* buffer, unsigned size) {
    std::vector<char> target(4096);
    ssize_t n = readlink("/proc/self/exe", target.data(), target.size() - 1);
    if (n < 0) {
        return 0;
    }
    std::string drive;
    // readlink adds no terminator, so the length it returned marks the end of the path.
    if (!ToDrivePath(std::string_view(target.data(), static_cast<size_t>(n)), drive) ||
        !CopyOut(drive, buffer, size)) {
        return 0;
    }
    return static_cast<unsigned>(drive.size());
}

}  // namespace plat
