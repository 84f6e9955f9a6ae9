// The drive table: letters mapped to host folders, from TIDALUX_DRIVES or MapDrive.
#include "platform/os/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/os/files_internal.h"

namespace plat {

using namespace files_detail;

namespace {

// Keeps one shared table of 26 drive letters, filled from a configuration string and changed one
// letter at a time. The functions with names ending in Locked expect the caller to hold the
// table's mutex. Lookups and single changes pass through Locked(), which loads the environment's
// setting before the first use, while LoadDriveTable replaces the whole table. A reset leaves only
// Z, mapped to "/", and marks the table loaded so that a later access does not load it again.
void ResetLocked(DriveTable& t) {
    for (Drive& d : t.drives) {
        d = Drive{};
    }
    t.drives['Z' - 'A'] = Drive{true, "/", DRIVE_UNKNOWN};
    t.loaded = true;
}

// Leaves `*type` unchanged when the name is not in the list; the comparison is case-sensitive.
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
    if (entry.size() < 3 || !IsLetter(entry[0]) || entry[1] != '=' || entry[2] != '/') {
        return false;
    }
    std::string_view folder = entry.substr(2);
    unsigned type = DRIVE_UNKNOWN;
    // The last colon starts the type, so a folder with a colon in its name needs one:
    // "D=/a:b:fixed" maps "/a:b", but "D=/a:b" is refused because "b" is no type.
    size_t colon = folder.rfind(':');
    if (colon != std::string_view::npos) {
        if (!ParseType(folder.substr(colon + 1), &type)) {
            return false;
        }
        folder = folder.substr(0, colon);
    }
    t.drives[LetterIndex(entry[0])] = Drive{true, NormaliseHostFolder(folder), type};
    return true;
}

// Starts from the reset table, so earlier mappings are dropped. Entries apply from left to right:
// a later one for the same letter wins, and Z can be remapped. A bad entry is reported and skipped
// without stopping the rest.
void LoadLocked(DriveTable& t, const char* config) {
    ResetLocked(t);
    if (config == nullptr) {
        return;
    }
    std::string_view rest(config);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        if (!entry.empty() && !ApplyEntryLocked(t, entry)) {
            std::fprintf(stderr, "Tidalux: TIDALUX_DRIVES: ignoring \"%.*s\"\n",
                         static_cast<int>(entry.size()), entry.data());
        }
        rest = (comma == std::string_view::npos) ? std::string_view() : rest.substr(comma + 1);
    }
}

}  // namespace

namespace files_detail {

DriveTable& Table() {
    static DriveTable table;
    return table;
}

// Locks the table, loading it from the environment on first use.
std::unique_lock<std::mutex> Locked(DriveTable& t) {
    std::unique_lock<std::mutex> guard(t.lock);
    // Tested under the lock, so that two threads arriving first cannot both load.
    if (!t.loaded) {
        LoadLocked(t, std::getenv("TIDALUX_DRIVES"));
    }
    return guard;
}

// Copies the entry out while the lock is held, so the caller's Drive stays valid if another thread
// remaps the letter. False leaves errno to the caller.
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

}  // namespace files_detail

bool MapDrive(char letter, std::string_view hostFolder, unsigned driveType) {
    if (!IsLetter(letter) || hostFolder.empty() || hostFolder[0] != '/' ||
        driveType == DRIVE_NO_ROOT_DIR || driveType > DRIVE_RAMDISK) {
        errno = EINVAL;
        return false;
    }
    DriveTable& t = Table();
    // Loading comes before the change; otherwise the first later access would load the environment
    // and wipe this mapping.
    auto guard = Locked(t);
    t.drives[LetterIndex(letter)] = Drive{true, NormaliseHostFolder(hostFolder), driveType};
    return true;
}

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

void LoadDriveTable(const char* config) {
    DriveTable& t = Table();
    // Takes the mutex directly, since reading the environment first would be wasted on a table
    // about to be replaced.
    std::lock_guard<std::mutex> guard(t.lock);
    LoadLocked(t, config);
}

std::string DriveFolder(char letter) {
    Drive d;
    return LookupDrive(letter, &d) ? d.folder : std::string();
}

}  // namespace plat
