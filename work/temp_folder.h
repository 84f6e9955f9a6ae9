// The temporary folder: where every result is written until it is saved. Validating and
// creating the folder, naming its files, and the free-space check made before each input.
//
// These functions belong to the main window (CBatchDlg forwards its members to them); they
// reach the window only through TempFolderHost, so this folder stays free of the GUI.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Longest temporary folder, in characters, that leaves room in a 260-character path for
// the separator and the longest name ("x!" + 8 hex digits + "-" + 8 hex digits).
inline constexpr int kMaxTempFolderLength = 260 - 1 - 20;

// String-table numbers of the messages shown here; the window gives them.
struct TempFolderMessages {
    unsigned badDrive;            // "Temporary folder's drive name\n\r%s\n\ris not correct."
    unsigned removableDrive;      // "%s\n\ris a removable drive. ..."
    unsigned cdromDrive;          // "%s\n\ris a CD-ROM drive and ..."
    unsigned cannotCreateFolder;  // "Cannot create temporary folder\n\r%s\n\r..."
    unsigned noCapacity;          // "Cannot read disk capacity.\n\r..."
    unsigned cannotOpen;          // "Cannot open\n\r%s"
    unsigned needSpace;           // "Needs disk space\n\rmore than  %ld bytes. ..."
};

// What the temporary-folder functions need of the window that owns them.
class TempFolderHost {
  public:
    virtual ~TempFolderHost() = default;

    // The temporary-folder setting (m_tempDir); ValidateTempFolder shortens it in place.
    virtual std::string& TempDir() = 0;
    // Nonzero turns the free-space check off (m_noSpaceCheck).
    virtual int NoSpaceCheck() const = 0;
    // The application's title (m_title): the first part of the caption.
    virtual const std::string& Title() const = 0;
    // The message numbers the window was constructed with.
    virtual TempFolderMessages Messages() const = 0;
    // The string-table text of `id`.
    virtual std::string LoadText(unsigned id) = 0;
    // The warning beep, then a message box owned by the window: the title as caption, no
    // icon, an OK button. Called from the thread that runs the function.
    virtual void Warn(const std::string& text) = 0;
    // Sets the window's caption.
    virtual void SetCaption(const std::string& caption) = 0;

    // Platform services, real by default; tests give their own.
    // Free space of the file system that holds `root`, a drive root or a folder, as
    // plat::GetDiskFreeSpace.
    virtual bool DiskFreeSpace(const char* root, uint32_t* sectorsPerCluster,
                               uint32_t* bytesPerSector, uint32_t* freeClusters,
                               uint32_t* totalClusters);
    // Calendar time in seconds, as time().
    virtual std::time_t CalendarTime();
};

// Checks the temporary folder before a run (and after Preferences): it must start with a
// drive letter and a colon, must not be on a removable or CD-ROM drive, and must exist or
// be creatable, and must not let others replace our files in it (writable by others
// without the sticky bit, or another user's). Trailing "\" are removed from the setting. 1 when the
// folder exists, 0 after one message. The process's current folder is the same afterwards. A folder
// too long to hold the temporary names is refused as one that cannot be created.
int ValidateTempFolder(TempFolderHost& host);

// Makes `path` and every missing parent folder (paths in drive form, at most 258
// characters). 1 when all exist now, 0 when one cannot be made. Changes the current folder
// as it goes and does not restore it.
int CreateFolderPath(std::string path);

// Writes into `buffer` (at least 260 characters) "<folder>\x!<time>-<n>" in lowercase hex
// for the first n from 0 that no file or folder has, and returns `buffer`. The name is
// taken by creating an empty file there exclusively (never through a link), so no other
// run can have it; a name that exists is skipped. When the folder is too long for the
// name, `buffer` holds "".
char* MakeTempName(TempFolderHost& host, char* buffer);

// The temporary output path for `input`, after checking (unless NoSpaceCheck) that the
// temporary folder's file system has room for a file of the input's length; sets the
// caption to "<title> : <input's file name> *". The name is taken (MakeTempName). "" after
// one message; no file is created then.
std::string TempOutputFor(TempFolderHost& host, const std::string& input);
