#include "work/save_results.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/buffered_file.h"
#include "platform/os/errno_text.h"
#include "platform/os/files.h"
#include "platform/os/guarded_files.h"
#include "platform/os/user_paths.h"

namespace {

// ---- Texts ------------------------------------------------------------------------------

// `path` as the person reads it (host form).
std::string Shown(const std::string& path) {
    return plat::ShownPath(path);
}

// `text` with its "%s" conversions replaced by the paths `drivePaths` as the person reads
// them, in order, and "%%" by "%". The texts come from the string table: one that does not
// hold exactly as many "%s" as there are arguments, and no other conversion, is shown as it
// is with the arguments after it.
std::string FormatPaths(const std::string& text, const std::vector<std::string>& drivePaths) {
    std::vector<std::string> arguments;
    for (const std::string& path : drivePaths) {
        arguments.push_back(Shown(path));
    }
    std::string out;
    size_t used = 0;
    bool wellFormed = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (i + 1 < text.size() && text[i + 1] == 's' && used < arguments.size()) {
            out += arguments[used++];
            ++i;
        } else {
            wellFormed = false;
            break;
        }
    }
    if (wellFormed && used == arguments.size()) {
        return out;
    }
    out = text;
    for (const std::string& argument : arguments) {
        out += "\n\r" + argument;
    }
    return out;
}

// The text after the last "\", or the whole path.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text before the last "\" with it ("D:\music\"), or "" for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ---- Replacing one file by a result -----------------------------------------------------

// The steps of a replacement, in their order.
enum class Step {
    Done,
    Backup,        // keeping the old file under a backup name
    Changed,       // the old file is not the one the run read
    SyncResult,    // making the result durable before it takes the name
    Identity,      // giving the result the old file's owner and attributes
    Replace,       // putting the result in the old file's place
    SyncFolder,    // making the new name durable: the backup stays until it is
    RemoveBackup,  // deleting the backup: the new file is in place already
};

struct Outcome {
    Step failed = Step::Done;
    int error = 0;
    std::string backup;
    std::string detail;          // Changed, Identity: what; also a note that is no failure
    bool resultMissing = false;  // SyncResult: the result could not even be opened
    std::string leftover;        // a copy of the result that could not be deleted
};

// The n-th name for a hidden copy beside `target` (".song.wav.x!<time>-<n>" in its folder),
// so that a backup is a link or a copy within one folder and one file system. When that
// does not fit a path, a name in the temporary folder; "" when neither fits.
std::string HiddenNameFor(SaveHost& host, const std::string& target, unsigned long time,
                          unsigned long n) {
    std::string name = FileNameOf(target);
    if (name.size() > 200) {
        name.clear();  // keep the whole within a file name's 255 bytes
    }
    const std::string stem = FolderOf(target) + "." + (name.empty() ? "" : name + ".");
    char buffer[plat::kMaxPath];
    int length = std::snprintf(buffer, sizeof buffer, "%sx!%lx-%lx", stem.c_str(), time, n);
    if (length >= 0 && length < plat::kMaxPath) {
        return buffer;
    }
    length = std::snprintf(buffer, sizeof buffer, "%s\\x!%lx-%lx", host.TempDir().c_str(), time, n);
    return length >= 0 && length < plat::kMaxPath ? buffer : std::string();
}

// Whether a failed hard link means only that this file system has none.
bool NoHardLinks(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK ||
           error == EXDEV || error == ENOSYS;
}

// Makes a hidden file beside `target` by `make(name)` (0, or -1 with errno) under the
// first name that nothing has. The name in `*made`; false with errno.
template <typename Make>
bool MakeHidden(SaveHost& host, const std::string& target, Make make, std::string* made) {
    const unsigned long time = static_cast<unsigned long>(host.CalendarTime());
    for (unsigned long n = 0; n < 100000; ++n) {
        const std::string name = HiddenNameFor(host, target, time, n);
        if (name.empty()) {
            errno = ENAMETOOLONG;
            return false;
        }
        *made = name;  // on failure, the name that was refused
        if (make(name) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// fsync of the file `path`.
bool SyncFile(const std::string& path, bool* missing) {
    const plat::FileHandle file = plat::FileOpen(path.c_str(), plat::OpenMode::ReadExisting);
    if (file == plat::kNoFile) {
        *missing = true;
        return false;
    }
    const bool synced = plat::FileSync(file);
    const int error = errno;
    plat::FileClose(file);
    errno = error;
    return synced;
}

// What differs between what the run saw of an input and what is there now, in words; ""
// when nothing does.
std::string ChangeOf(const plat::FileStamp& seen, const std::string& path) {
    plat::FileStamp now;
    if (!plat::StampFile(path.c_str(), &now)) {
        return "it cannot be looked at any more: " + plat::ErrnoText(errno);
    }
    if (now.device != seen.device || now.inode != seen.inode) {
        return "another file has taken its name";
    }
    if (now.size != seen.size) {
        return "its length changed from " + std::to_string(seen.size) + " to " +
               std::to_string(now.size) + " bytes";
    }
    if (now.modifiedSeconds != seen.modifiedSeconds || now.modifiedNanos != seen.modifiedNanos) {
        return "it was written to";
    }
    return {};
}

// The locks held on our hidden files while a replacement goes on, so that the sweep of
// another instance leaves them alone; released when the replacement ends.
struct HeldLocks {
    int backup = -1;
    int staged = -1;
    ~HeldLocks() {
        plat::ReleaseFileLock(backup);
        plat::ReleaseFileLock(staged);
    }
};

// Replaces the existing file `target` by `result`, so that the name never lacks a file:
//   1. the backup, hidden beside `target`: a second name for it (a hard link), or where
//      the file system has none, a synced copy; `target` itself stays where it is;
//   2. when `seen` is given, `target` must still be the file the run read;
//   3. `result` synced, or where it lies on another file system, copied beside `target`
//      under a hidden name and synced there;
//   4. that file given the owner and the attributes of `target`;
//   5. that file renamed over `target`, in one step;
//   6. the folder synced, then the backup deleted.
// A failure in 1-5 leaves `target` as it was and `result` where it was, and removes what
// was made. A failure in 6 leaves the result in place and the backup behind.
Outcome ReplaceByResult(SaveHost& host, const std::string& result, const std::string& target,
                        const plat::FileStamp* seen) {
    Outcome outcome;
    HeldLocks locks;
    auto fail = [&outcome](Step step, int error) {
        outcome.failed = step;
        outcome.error = error;
        return outcome;
    };
    auto changed = [&]() {
        outcome.detail = seen != nullptr ? ChangeOf(*seen, target) : std::string();
        return !outcome.detail.empty();
    };
    if (changed()) {
        return fail(Step::Changed, 0);
    }

    const char* from = target.c_str();
    const bool made = MakeHidden(
        host, target,
        [&](const std::string& name) {
            if (plat::LinkFile(from, name.c_str()) == 0) {
                locks.backup = plat::HoldFileLock(name.c_str());
                return 0;
            }
            if (errno == EEXIST || !NoHardLinks(errno)) {
                return -1;
            }
            return plat::CopyToNewFile(from, name.c_str(), &locks.backup);
        },
        &outcome.backup);
    if (!made) {
        return fail(Step::Backup, errno);
    }
    const char* backup = outcome.backup.c_str();
    std::string staged;  // the copy of the result beside `target`, when it was made
    auto undo = [&](Step step, int error) {
        if (!staged.empty()) {
            plat::Remove(staged.c_str());
        }
        plat::Remove(backup);
        return fail(step, error);
    };
    if (changed()) {
        return undo(Step::Changed, 0);  // changed while the backup was made
    }

    if (plat::OnOneFileSystem(result.c_str(), target.c_str())) {
        if (!SyncFile(result, &outcome.resultMissing)) {
            return undo(Step::SyncResult, errno);
        }
    } else {
        if (plat::Access(result.c_str(), 0) != 0) {
            outcome.resultMissing = true;
            return undo(Step::SyncResult, errno);
        }
        const bool copied = MakeHidden(
            host, target,
            [&](const std::string& name) {
                return plat::CopyToNewFile(result.c_str(), name.c_str(), &locks.staged);
            },
            &staged);
        if (!copied) {
            return undo(Step::SyncResult, errno);
        }
    }
    const std::string& placed = staged.empty() ? result : staged;

    const plat::IdentityCopy identity = plat::CopyOwnerAndAttributes(from, placed.c_str());
    outcome.detail = identity.detail;
    if (identity.failed) {
        return undo(Step::Identity, 0);
    }
    std::string note = outcome.detail;
    if (changed()) {
        return undo(Step::Changed, 0);
    }
    outcome.detail = note;
    if (plat::ReplaceFile(placed.c_str(), from) != 0) {
        return undo(Step::Replace, errno);
    }
    // A copy was made from the result: the result itself is deleted once it replaced the
    // old file, and stays when that fails.
    if (!staged.empty() && plat::Remove(result.c_str()) != 0) {
        outcome.leftover = result;
    }
    // Until the folder is on disk a power cut may bring the old file back under its name;
    // the backup still holds it then.
    if (plat::SyncFolder(from) != 0) {
        return fail(Step::SyncFolder, errno);
    }
    if (plat::Remove(backup) != 0) {
        return fail(Step::RemoveBackup, errno);
    }
    plat::SyncFolder(backup);
    return outcome;
}

// Moves `result` to the free name `target`: synced first, the folder synced after.
bool MoveResultTo(const std::string& result, const std::string& target, int* error) {
    bool missing = false;
    if (!SyncFile(result, &missing) || plat::Rename(result.c_str(), target.c_str()) != 0) {
        *error = errno;
        return false;
    }
    plat::SyncFolder(target.c_str());
    return true;
}

// Text 114 ("Cannot rename to %s.") for `path`, with the reason in brackets.
std::string CannotRename(SaveHost& host, const std::string& path, const std::string& reason) {
    return FormatPaths(host.LoadText(host.Messages().cannotRename), {path}) + "\n\r[" + reason +
           "]";
}

// Whether the input holds its result after `outcome` (perhaps with a message).
bool Replaced(const Outcome& outcome) {
    return outcome.failed == Step::Done || outcome.failed == Step::SyncFolder ||
           outcome.failed == Step::RemoveBackup;
}

// The message of an overwrite that did not complete, naming the step by its path: the
// backup's for the backup, the input's for the others.
std::string OverwriteMessage(SaveHost& host, const std::string& input, const Outcome& outcome) {
    const SaveMessages ids = host.Messages();
    switch (outcome.failed) {
        case Step::Done:
            return {};
        case Step::Backup:
            return CannotRename(host, outcome.backup.empty() ? input : outcome.backup,
                                plat::ErrnoText(outcome.error));
        case Step::Changed:
            return CannotRename(host, input, "it changed since the run read it: " + outcome.detail);
        case Step::SyncResult:
            return CannotRename(host, input,
                                outcome.resultMissing ? plat::ErrnoText(outcome.error)
                                                      : "the result cannot be synced to disk: " +
                                                            plat::ErrnoText(outcome.error));
        case Step::Identity:
            return CannotRename(host, input, "the result cannot take its place: " + outcome.detail);
        case Step::Replace:
            return CannotRename(host, input, plat::ErrnoText(outcome.error));
        case Step::SyncFolder:
            return FormatPaths(host.LoadText(ids.cannotDeleteTemp), {outcome.backup}) + "\n\r[" +
                   input + " holds the result, but its folder cannot be synced to disk: " +
                   plat::ErrnoText(outcome.error) + "; the former content stays in the backup]";
        case Step::RemoveBackup:
            return FormatPaths(host.LoadText(ids.cannotDeleteTemp), {outcome.backup});
    }
    return {};
}

// The same for standard error, on one line.
std::string OverwriteLine(const SaveEntry& entry, const Outcome& outcome) {
    const std::string error = plat::ErrnoText(outcome.error);
    const std::string line = Shown(entry.input) + ": ";
    switch (outcome.failed) {
        case Step::Done:
            return {};
        case Step::Backup:
            return line + "not replaced: cannot make its backup " + Shown(outcome.backup) + ": " +
                   error;
        case Step::Changed:
            return line + "not replaced: it changed since the run read it (" + outcome.detail + ")";
        case Step::SyncResult:
            return line + "not replaced: " +
                   (outcome.resultMissing ? "cannot open the result " : "cannot sync the result ") +
                   Shown(entry.tempOutput) + ": " + error;
        case Step::Identity:
            return line + "not replaced: the result cannot take its place: " + outcome.detail;
        case Step::Replace:
            return line + "not replaced: cannot move the result " + Shown(entry.tempOutput) +
                   " there: " + error;
        case Step::SyncFolder:
            return line + "replaced, but its folder cannot be synced to disk: " + error +
                   "; its former content stays in " + Shown(outcome.backup);
        case Step::RemoveBackup:
            return line + "replaced, but its former content stays in " + Shown(outcome.backup) +
                   ": " + error;
    }
    return {};
}

// Message 119 for a copy of a result that stayed in the temporary folder.
void WarnLeftover(SaveHost& host, const Outcome& outcome) {
    if (!outcome.leftover.empty()) {
        host.Warn(FormatPaths(host.LoadText(host.Messages().cannotDeleteTemp), {outcome.leftover}));
    }
}

void Saved(SaveHost& host, SaveEntry& entry) {
    entry.tempOutput.clear();
    entry.hasOutput = 0;
    host.DisableSave();
}

// Whether the file system of `target`'s folder has room for `result` where the result must
// be copied there (another file system than its own); when it has not, says how much is
// missing. A file system that cannot tell its free space is given the benefit of the doubt:
// the copy itself then finds out, and leaves nothing half-way.
bool RoomFor(SaveHost& host, const std::string& result, const std::string& target) {
    const std::string within = FolderOf(target);
    // "D:\music\" -> "D:\music"; a root keeps its "\"; a bare name is in the current folder.
    const std::string folder = within.empty()      ? std::string(1, '.')
                               : within.size() > 3 ? within.substr(0, within.size() - 1)
                                                   : within;
    if (plat::OnOneFileSystem(result.c_str(), folder.c_str())) {
        return true;
    }
    plat::FileStamp stamp;
    uint64_t free = 0;
    if (!plat::StampFile(result.c_str(), &stamp) || !host.FreeBytes(folder, &free) ||
        static_cast<uint64_t>(stamp.size) <= free) {
        return true;
    }
    std::string text = target;
    text.append("\n\rneeds ")
        .append(std::to_string(static_cast<uint64_t>(stamp.size) - free))
        .append(" more bytes than are free there.\n\rPlease choose another place.");
    host.Warn(text);
    return false;
}

// ---- Save's three forms -----------------------------------------------------------------

void OverwriteInputs(SaveHost& host, SaveList& list) {
    for (SaveEntry& entry : list.entries) {
        if (entry.tempOutput.empty() || entry.tempOutput == entry.input) {
            continue;
        }
        const Outcome outcome = ReplaceByResult(host, entry.tempOutput, entry.input,
                                                entry.stamped ? &entry.seen : nullptr);
        if (outcome.failed != Step::Done) {
            host.Warn(OverwriteMessage(host, entry.input, outcome));
        } else if (!outcome.detail.empty()) {
            host.Warn(Shown(entry.input) + "\n\rholds its result; " + outcome.detail + ".");
        }
        if (Replaced(outcome)) {
            WarnLeftover(host, outcome);
            Saved(host, entry);
            // The result now lives at the input's name: that is what its Play button plays
            // (the moved-away temporary name holds nothing any more).
            entry.resultPath = entry.input;
        }
    }
}

void SaveUnderOtherNames(SaveHost& host, SaveList& list) {
    const SaveMessages ids = host.Messages();
    const std::string filter = host.LoadText(ids.wavFilter);
    for (SaveEntry& entry : list.entries) {
        if (entry.tempOutput.empty()) {
            continue;
        }
        const std::string proposed =
            list.inputsOnCdRom ? host.TempDir() + "\\" + FileNameOf(entry.input) : entry.input;
        for (;;) {
            std::string path;
            if (!host.ChooseSaveName(proposed, filter, &path)) {
                break;  // this result stays unsaved
            }
            if (path != entry.tempOutput && !RoomFor(host, entry.tempOutput, path)) {
                continue;  // said; the dialog again, for a place with room
            }
            bool moved = false;
            if (plat::Access(path.c_str(), 0) == 0) {
                if (!host.AskOverwriteFile(FormatPaths(host.LoadText(ids.overwriteAsk), {path}))) {
                    break;
                }
                if (path == entry.tempOutput) {
                    moved = true;  // the result is already there
                } else {
                    const Outcome outcome = ReplaceByResult(host, entry.tempOutput, path, nullptr);
                    if (outcome.failed == Step::Backup) {
                        // The old file cannot leave its name: tell why, and ask again.
                        BufferedFile probe;
                        std::string probePath = path;
                        const bool writable = probe.OpenExisting(probePath, 1) != 0;
                        probe.CloseFile();
                        probePath = path;
                        const bool readable = !writable && probe.OpenExisting(probePath, 0) != 0;
                        probe.CloseFile();
                        host.Warn(FormatPaths(
                            host.LoadText(readable ? ids.readOnly : ids.cannotDeleteOld), {path}));
                        continue;
                    }
                    if (!Replaced(outcome)) {
                        std::string text = FormatPaths(host.LoadText(ids.cannotRename), {path});
                        if (outcome.failed == Step::Identity) {
                            text += "\n\r[" + outcome.detail + "]";
                        }
                        host.Warn(text);
                        continue;
                    }
                    if (outcome.failed != Step::Done) {
                        host.Warn(OverwriteMessage(host, path, outcome));
                    } else if (!outcome.detail.empty()) {
                        host.Warn(Shown(path) + "\n\rholds the result; " + outcome.detail + ".");
                    }
                    WarnLeftover(host, outcome);
                    moved = true;
                }
            }
            if (!moved) {
                int error = 0;
                if (!MoveResultTo(entry.tempOutput, path, &error)) {
                    host.Warn(FormatPaths(host.LoadText(ids.cannotRename), {path}));
                    continue;
                }
            }
            Saved(host, entry);
            entry.resultPath = path;
            break;
        }
    }
}

SaveEnd SaveAutomatically(SaveHost& host, SaveList& list) {
    if (list.inputsReadOnly) {
        host.Beep();
        host.SetExitStatus(1);
        if (!host.Unattended()) {
            return SaveEnd::StayOpen;  // somebody can still save them under other names
        }
        for (const SaveEntry& entry : list.entries) {
            host.PrintError(Shown(entry.input) + ": not replaced: " +
                            (list.inputsOnCdRom ? "the inputs lie on a CD-ROM drive"
                                                : "the inputs cannot be written") +
                            "; no input was changed");
        }
        return SaveEnd::EndProgram;
    }
    bool allReplaced = true;
    for (SaveEntry& entry : list.entries) {
        if (entry.tempOutput == entry.input) {
            continue;
        }
        if (entry.tempOutput.empty()) {
            host.PrintError(Shown(entry.input) + ": not replaced: it has no result");
            allReplaced = false;
            continue;
        }
        const Outcome outcome = ReplaceByResult(host, entry.tempOutput, entry.input,
                                                entry.stamped ? &entry.seen : nullptr);
        if (outcome.failed != Step::Done) {
            host.PrintError(OverwriteLine(entry, outcome));
        } else if (!outcome.detail.empty()) {
            host.PrintError(Shown(entry.input) + ": replaced; " + outcome.detail);
        }
        if (!outcome.leftover.empty()) {
            host.PrintError(Shown(entry.input) + ": replaced, but a copy of its result stays in " +
                            Shown(outcome.leftover));
        }
        if (Replaced(outcome)) {
            entry.tempOutput.clear();
            entry.hasOutput = 0;
        }
        // A replacement whose folder is not on disk is no success.
        allReplaced =
            allReplaced && (outcome.failed == Step::Done || outcome.failed == Step::RemoveBackup);
    }
    if (!allReplaced) {
        host.SetExitStatus(1);
    }
    return SaveEnd::EndProgram;
}

}  // namespace

void SaveHost::PrintError(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::time_t SaveHost::CalendarTime() {
    return std::time(nullptr);
}

bool SaveHost::FreeBytes(const std::string& folder, uint64_t* free) {
    uint32_t perCluster = 0, sector = 0, freeClusters = 0, total = 0;
    if (!plat::GetDiskFreeSpace(folder.c_str(), &perCluster, &sector, &freeClusters, &total)) {
        return false;
    }
    *free = uint64_t{perCluster} * sector * freeClusters;
    return true;
}

void CheckInputMedia(SaveList& list) {
    list.inputsReadOnly = 0;
    list.inputsOnCdRom = 0;
    // What the run reads, as it is now: Save replaces only an input that is still this.
    for (SaveEntry& entry : list.entries) {
        const std::string target = ResolveShortcutPath(entry.input);
        entry.stamped = plat::StampFile(target.c_str(), &entry.seen);
    }
    for (SaveEntry& entry : list.entries) {
        BufferedFile file;
        std::string path = entry.input;
        bool regular = false;
        plat::FileStamp stamp;
        const std::string target = ResolveShortcutPath(path);
        if (plat::StampFile(target.c_str(), &stamp, &regular) && !regular) {
            // A device, a FIFO or a folder is never opened for writing; the run says why it
            // cannot be cleaned.
            entry.input = target;
            continue;
        }
        const bool writable = file.OpenExisting(path, 1) != 0;
        file.CloseFile();
        const bool readable = file.OpenExisting(path, 0) != 0;
        file.CloseFile();
        entry.input = path;  // a shortcut is now its target
        if (!writable && readable) {
            list.inputsReadOnly = 1;
            return;
        }
        const size_t root = path.find(":\\");
        if (root == std::string::npos) {
            return;
        }
        if (plat::GetDriveType(path.substr(0, root + 2).c_str()) == plat::DRIVE_CDROM) {
            list.inputsOnCdRom = 1;
            list.inputsReadOnly = 1;
            return;
        }
    }
}

bool DiscardResults(SaveList& list) {
    bool any = false;
    for (SaveEntry& entry : list.entries) {
        if (!entry.tempOutput.empty() && entry.hasOutput == 1) {
            plat::Remove(entry.tempOutput.c_str());
            entry.tempOutput.clear();
            entry.hasOutput = 0;
            any = true;
        }
    }
    return any;
}

bool HasUnsavedResults(const SaveList& list) {
    for (const SaveEntry& entry : list.entries) {
        if (entry.hasOutput == 1) {
            return true;
        }
    }
    return false;
}

std::string OverwriteQuestion(SaveHost& host, const SaveList& list) {
    const SaveMessages ids = host.Messages();
    const auto& e = list.entries;
    switch (e.size()) {
        case 0:
            return {};
        case 1:
            return FormatPaths(host.LoadText(ids.overwriteOne), {e[0].input});
        case 2:
            return FormatPaths(host.LoadText(ids.overwriteTwo), {e[0].input, e[1].input});
        case 3:
            return FormatPaths(host.LoadText(ids.overwriteThree),
                               {e[0].input, e[1].input, e[2].input});
        default:
            return FormatPaths(host.LoadText(ids.overwriteMany),
                               {e[0].input, e[1].input, e.back().input});
    }
}

SaveEnd SaveResults(SaveHost& host, SaveList& list) {
    if (host.BatchMode()) {
        return SaveAutomatically(host, list);
    }
    if (list.entries.empty()) {
        return SaveEnd::StayOpen;
    }
    const std::string question = OverwriteQuestion(host, list);
    if (list.inputsReadOnly == 0 && host.AskOverwriteInputs(question)) {
        OverwriteInputs(host, list);
    } else {
        SaveUnderOtherNames(host, list);
    }
    return SaveEnd::StayOpen;
}
