// Files, folders and drives for the rest of the program, in the drive form its code is
// written for: a letter, a colon and backslashes ("D:\music\song.wav"), at most 259
// characters plus the terminator.
//
// A drive table maps letters to host folders. Z: is the host root unless configured
// otherwise, so "/a/b" is "Z:\a\b". More drives come from the environment variable
// TIDALUX_DRIVES ("D=/mnt/data,E=/media/cd:cdrom") or from MapDrive. See docs/files.md.
//
// Every call here that fails leaves errno set; callers keep it as their error detail
// and show it with std::strerror.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Longest path of the drive form, terminator included.
inline constexpr int kMaxPath = 260;

// Drive types, as GetDriveType reports them.
enum : unsigned {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// ---- Drive table ------------------------------------------------------------------------

// Maps `letter` (either case) to the absolute host folder `hostFolder`, replacing an earlier
// mapping of that letter. `driveType` DRIVE_UNKNOWN means "ask the host file system";
// DRIVE_REMOVABLE ... DRIVE_RAMDISK fix the type. Returns false (errno EINVAL) for a bad
// letter, a relative folder or a type out of range. The folder need not exist.
bool MapDrive(char letter, std::string_view hostFolder, unsigned driveType = DRIVE_UNKNOWN);

// Removes the mapping of `letter`; false (errno ENOENT) when it had none.
bool UnmapDrive(char letter);

// Rebuilds the table from scratch: Z: = "/", then the entries of `config` in the
// TIDALUX_DRIVES syntax. Malformed entries are skipped with a line on standard error.
// The table is built this way from the environment on first use.
void LoadDriveTable(const char* config);

// The host folder of a mapped letter, "" when the letter is not mapped.
std::string DriveFolder(char letter);

// ---- Path conversion --------------------------------------------------------------------

// Drive form to host form. "X:\a\b" becomes the folder of X: joined with "a/b"; "X:" and
// "X:a" are taken from the root of X:; "\a" is on the drive of the current folder; a
// relative "a\b" stays relative ("a/b"). "." and ".." are resolved inside absolute paths
// and never climb above the drive root. '/' is accepted as a separator.
// Fails with ENAMETOOLONG when `drivePath` does not fit kMaxPath, ENOENT for an empty path
// or an unmapped letter, EINVAL for forms that name no local file (\\server\share).
bool ToHostPath(std::string_view drivePath, std::string& hostPath);

// Host form to drive form: an absolute path goes to the mapped drive whose folder is its
// longest leading part; a relative path stays relative with '/' turned into '\'.
// Fails with ENAMETOOLONG when the result does not fit kMaxPath, ENOENT when no drive
// holds the path, EINVAL when the path cannot be written in drive form (a name with '\',
// a relative path that would read as a drive path).
bool ToDrivePath(std::string_view hostPath, std::string& drivePath);

// A path that enters the program (an argument, a drop, a dialog's choice) to drive form, as
// the kernel would resolve it: the folder through realpath, so that ".." after a link means
// what it means to every other program, the last name as given. Fails with EINVAL for a
// name holding '\\' (which the drive form would read as a separator, naming another
// file), with the error of realpath when the folder cannot be found, and as ToDrivePath.
// A relative path stays relative, as in ToDrivePath.
bool ToDrivePathAsKernel(std::string_view hostPath, std::string& drivePath);

// ---- File handles -----------------------------------------------------------------------

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

enum class OpenMode {
    ReadExisting,       // existing file, reading only
    ReadWriteExisting,  // existing file, reading and writing
    CreateAlways,       // reading and writing; created, or truncated to 0 bytes; never
                        // through a link (ELOOP), and an existing file only when it is a
                        // regular file of ours with no second name (EEXIST otherwise).
                        // This process's /proc/self/fd paths are opened as they are
};

// Opens a regular file named in drive form; for writing only once a look that opens
// nothing has found a regular file (ENODEV for a device, ESPIPE for a FIFO, EISDIR). Other handles,
// in this process or another, may read and write the same file at the same time. Returns kNoFile
// with errno on failure (EISDIR for a folder, ESPIPE for a FIFO or a socket: their reads and writes
// would wait for another process, and the block cache needs a file it can seek in).
FileHandle FileOpen(const char* drivePath, OpenMode mode);
// The same for a file named in host form, which need not lie on any drive (a result file's
// /proc/self/fd path).
FileHandle FileOpenHost(const char* hostPath, OpenMode mode);

// Moves the handle's file position to `offset` bytes from the start.
bool FileSeek(FileHandle file, uint32_t offset);

// Reads up to `count` bytes at the file position; `*done` gets the bytes read (0 at the
// end of the file). False with errno only when the system refused the read.
bool FileRead(FileHandle file, void* destination, uint32_t count, uint32_t* done);

// Writes `count` bytes at the file position; `*done` gets the bytes written. False with
// errno when fewer than `count` went (a full disk): the bytes that went stay written.
bool FileWrite(FileHandle file, const void* source, uint32_t count, uint32_t* done);

// Makes what was written through the handle durable (fsync): false with errno when the
// system cannot. A file is synced before it takes a name that a person relies on.
bool FileSync(FileHandle file);

// Closes the handle; false with errno when the system reports a failure.
bool FileClose(FileHandle file);

// ---- Run-time library helpers (paths in drive form) -------------------------------------
// Results as the C run-time functions of the same purpose: 0 or a descriptor on success,
// -1 with errno on failure.

// Existence and permission test. `mode`: 0 exists, 2 writable, 4 readable, 6 both.
// Works for folders too.
int Access(const char* path, int mode);
int ChDir(const char* path);
int MkDir(const char* path);
// The current folder in drive form into `buffer` of `size` characters (terminator
// included); nullptr with errno ERANGE when it does not fit.
char* GetCwd(char* buffer, int size);
// Opens an existing file for reading only; returns a descriptor for FileLength64 and Close.
int OpenReadOnly(const char* path);
// Length in bytes of the file behind a descriptor of OpenReadOnly.
int64_t FileLength64(int descriptor);
int Close(int descriptor);
// Moves a file, also to a folder on another drive or host file system. Like the C
// run-time of the drive-letter platforms it refuses (EEXIST) to replace an existing
// `newPath`.
// Within one file system this is one rename(2); to make the new name survive a power cut,
// sync the file before (FileSync) and the folder after (SyncFolder).
// Between file systems a regular file is copied to a hidden name in the destination
// folder, synced, checked against the source's length, renamed to `newPath`, and the
// folder synced; only then is the source deleted. Any failure removes the copy and leaves
// the source as it was: -1 always means that nothing moved.
int Rename(const char* oldPath, const char* newPath);
// Puts the file `oldPath` in the place of `newPath` in one step, replacing the file there
// (rename(2)): at no moment is `newPath` missing, and a power cut leaves the old or the new
// file under the name. The file takes the permission bits of the one it replaces. Between
// file systems the copy is made as by Rename, beside `newPath`, and then replaces it; once
// it has, the call succeeds even if the source cannot be deleted (it then stays). A folder
// at `newPath` is refused (EISDIR). -1: `newPath` is as it was. Sync the file before and
// the folder after, as for Rename.
int ReplaceFile(const char* oldPath, const char* newPath);
// A second name `newPath` for the file `existingPath` (a hard link, within one file system).
// EEXIST when `newPath` exists; file systems without hard links refuse (EPERM, ENOTSUP).
int LinkFile(const char* existingPath, const char* newPath);
// Deletes a file (not a folder).
int Remove(const char* path);
// Makes the entries of a folder durable (fsync of the folder): of the folder that holds
// `drivePath`'s entry, or of `drivePath` itself when it is a folder. A path that no longer
// exists names its folder, so this also makes a removal or a rename away durable. File
// systems that cannot sync folders count as synced.
int SyncFolder(const char* drivePath);

// ---- Drives and system folders ----------------------------------------------------------

// Type of the drive whose root is `root` ("D:\" or "D:"; nullptr or "" for the drive of
// the current folder). An unmapped letter, or anything but a drive root, gives
// DRIVE_NO_ROOT_DIR.
unsigned GetDriveType(const char* root);

// Free space of the drive whose root is `root` (as GetDriveType), from statvfs of its
// folder; or, for a longer path ("D:\work\tmp"), of the file system that holds that folder. Free
// space in bytes is bytesPerSector × sectorsPerCluster × freeClusters; cluster counts are capped at
// 0xFFFFFFFF. False with errno on failure.
bool GetDiskFreeSpace(const char* root, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                      uint32_t* freeClusters, uint32_t* totalClusters);

// The per-user data folder ($XDG_DATA_HOME/Tidalux, else ~/.local/share/Tidalux) in drive
// form, created when missing, into `buffer` of `size` characters. Returns its length, 0
// with errno on failure or when it does not fit.
unsigned GetWindowsDirectory(char* buffer, unsigned size);

// The full path of the running program file (/proc/self/exe) in drive form, as
// GetWindowsDirectory.
unsigned GetModuleFileName(char* buffer, unsigned size);

}  // namespace plat
