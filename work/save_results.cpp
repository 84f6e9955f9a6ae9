#include "work/save_results.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/buffered_file.h"
#include "platform/os/errno_text.h"
#include "platform/os/files.h"

namespace {

// ---- Texts ------------------------------------------------------------------------------

// `text` with its "%s" conversions replaced by `arguments`, in order, and "%%" by "%". The
// texts come from the string table: one that does not hold exactly as many "%s" as there
// are arguments, and no other conversion, is shown as it is with the arguments after it.
std::string FormatPaths(const std::string& text, const std::vector<std::string>& arguments) {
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
    SyncResult,    // making the result durable before it takes the name
    Replace,       // putting the result in the old file's place
    RemoveBackup,  // deleting the backup: the new file is in place already
};

struct Outcome {
    Step failed = Step::Done;
    int error = 0;
    std::string backup;
    bool resultMissing = false;  // SyncResult: the result could not even be opened
    bool heldInBackup = false;   // the old file could not be put back: it is at `backup`
    std::string leftover;        // a copy of the result that could not be deleted
};

// A name that no file has, hidden beside `target` (".song.wav.x!<time>-<n>" in its folder),
// so that the backup is a rename or a link within one folder and one file system. When
// that does not fit a path, the temporary folder's name.
std::string BackupNameFor(SaveHost& host, const std::string& target) {
    const std::string folder = FolderOf(target);
    std::string name = FileNameOf(target);
    if (name.size() > 200) {
        name.clear();  // keep the whole within a file name's 255 bytes
    }
    const std::string stem = folder + "." + (name.empty() ? "" : name + ".");
    const unsigned long time = static_cast<unsigned long>(host.CalendarTime());
    char buffer[plat::kMaxPath];
    for (unsigned long n = 0;; ++n) {
        const int length =
            std::snprintf(buffer, sizeof buffer, "%sx!%lx-%lx", stem.c_str(), time, n);
        if (length < 0 || length >= plat::kMaxPath) {
            return host.MakeTempName();
        }
        if (plat::Access(buffer, 0) != 0) {
            return buffer;
        }
    }
}

// Whether a failed hard link means only that this file system has none.
bool NoHardLinks(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK ||
           error == EXDEV || error == ENOSYS;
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

// Replaces the existing file `target` by `result` through a backup:
//   1. the backup: a second name for `target` (a hard link), or where the file system has
//      none, `target` renamed to it;
//   2. `result` synced to disk;
//   3. `result` put in the place of `target`: with a link, in one rename over it, so the
//      name never lacks a file; otherwise renamed into the free name;
//   4. the folder synced, the backup deleted.
// A failure in 1-3 leaves `target` as it was (the backup is undone) and `result` where it
// was. A failure in 4 leaves the result in place and the backup behind.
Outcome ReplaceByResult(SaveHost& host, const std::string& result, const std::string& target) {
    Outcome outcome;
    outcome.backup = BackupNameFor(host, target);
    const char* backup = outcome.backup.c_str();
    auto fail = [&outcome](Step step, int error) {
        outcome.failed = step;
        outcome.error = error;
        return outcome;
    };

    bool linked = plat::LinkFile(target.c_str(), backup) == 0;
    if (!linked) {
        if (!NoHardLinks(errno)) {
            return fail(Step::Backup, errno);
        }
        if (plat::Rename(target.c_str(), backup) != 0) {
            return fail(Step::Backup, errno);
        }
    }
    auto undo = [&](Step step, int error) {
        if (linked) {
            plat::Remove(backup);
        } else if (plat::Rename(backup, target.c_str()) != 0) {
            outcome.heldInBackup = true;
        }
        return fail(step, error);
    };

    if (!SyncFile(result, &outcome.resultMissing)) {
        return undo(Step::SyncResult, errno);
    }
    const int placed = linked ? plat::ReplaceFile(result.c_str(), target.c_str())
                              : plat::Rename(result.c_str(), target.c_str());
    if (placed != 0) {
        return undo(Step::Replace, errno);
    }
    // Between file systems the result was copied; its original is deleted after the
    // replacement, and stays when that fails.
    if (plat::Access(result.c_str(), 0) == 0 && plat::Remove(result.c_str()) != 0) {
        outcome.leftover = result;
    }
    // The new name is on disk unless this fails; then a power cut may bring back the old
    // file, which the backup still holds, so nothing is lost either way.
    plat::SyncFolder(target.c_str());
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

// The message of an overwrite that did not complete, naming the step by its path: the
// backup's for the backup, the input's for the result's move.
std::string OverwriteMessage(SaveHost& host, const std::string& input, const Outcome& outcome) {
    const SaveMessages ids = host.Messages();
    std::string text;
    switch (outcome.failed) {
        case Step::Done:
            return {};
        case Step::Backup:
            return CannotRename(host, outcome.backup, plat::ErrnoText(outcome.error));
        case Step::SyncResult:
            text = CannotRename(host, input,
                                outcome.resultMissing ? plat::ErrnoText(outcome.error)
                                                      : "the result cannot be synced to disk: " +
                                                            plat::ErrnoText(outcome.error));
            break;
        case Step::Replace:
            text = CannotRename(host, input, plat::ErrnoText(outcome.error));
            break;
        case Step::RemoveBackup:
            return FormatPaths(host.LoadText(ids.cannotDeleteTemp), {outcome.backup});
    }
    if (outcome.heldInBackup) {
        text += "\n\rThe former content of the input is kept in\n\r" + outcome.backup;
    }
    return text;
}

// The same for standard error, on one line.
std::string OverwriteLine(const SaveEntry& entry, const Outcome& outcome) {
    const std::string error = plat::ErrnoText(outcome.error);
    std::string line = entry.input + ": ";
    switch (outcome.failed) {
        case Step::Done:
            return {};
        case Step::Backup:
            line += "not replaced: cannot rename it to " + outcome.backup + ": " + error;
            break;
        case Step::SyncResult:
            line += "not replaced: " +
                    std::string(outcome.resultMissing ? "cannot open the result "
                                                      : "cannot sync the result ") +
                    entry.tempOutput + ": " + error;
            break;
        case Step::Replace:
            line += "not replaced: cannot move the result " + entry.tempOutput + " there: " + error;
            break;
        case Step::RemoveBackup:
            return line + "replaced, but its former content stays in " + outcome.backup + ": " +
                   error;
    }
    if (outcome.heldInBackup) {
        line += "; its former content is kept in " + outcome.backup;
    }
    return line;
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

// ---- Save's three forms -----------------------------------------------------------------

void OverwriteInputs(SaveHost& host, SaveList& list) {
    for (SaveEntry& entry : list.entries) {
        if (entry.tempOutput.empty() || entry.tempOutput == entry.input) {
            continue;
        }
        const Outcome outcome = ReplaceByResult(host, entry.tempOutput, entry.input);
        if (outcome.failed != Step::Done) {
            host.Warn(OverwriteMessage(host, entry.input, outcome));
        }
        if (outcome.failed == Step::Done || outcome.failed == Step::RemoveBackup) {
            WarnLeftover(host, outcome);
            Saved(host, entry);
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
            bool moved = false;
            if (plat::Access(path.c_str(), 0) == 0) {
                if (!host.AskOverwriteFile(FormatPaths(host.LoadText(ids.overwriteAsk), {path}))) {
                    break;
                }
                if (path == entry.tempOutput) {
                    moved = true;  // the result is already there
                } else {
                    const Outcome outcome = ReplaceByResult(host, entry.tempOutput, path);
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
                    if (outcome.failed == Step::SyncResult || outcome.failed == Step::Replace) {
                        std::string text = FormatPaths(host.LoadText(ids.cannotRename), {path});
                        if (outcome.heldInBackup) {
                            text += "\n\rThe former content of this file is kept in\n\r" +
                                    outcome.backup;
                        }
                        host.Warn(text);
                        continue;
                    }
                    if (outcome.failed == Step::RemoveBackup) {
                        host.Warn(OverwriteMessage(host, path, outcome));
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
            host.PrintError(entry.input + ": not replaced: " +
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
            host.PrintError(entry.input + ": not replaced: it has no result");
            allReplaced = false;
            continue;
        }
        const Outcome outcome = ReplaceByResult(host, entry.tempOutput, entry.input);
        if (outcome.failed != Step::Done) {
            host.PrintError(OverwriteLine(entry, outcome));
        }
        if (!outcome.leftover.empty()) {
            host.PrintError(entry.input + ": replaced, but a copy of its result stays in " +
                            outcome.leftover);
        }
        if (outcome.failed == Step::Done || outcome.failed == Step::RemoveBackup) {
            entry.tempOutput.clear();
            entry.hasOutput = 0;
        } else {
            allReplaced = false;
        }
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

void CheckInputMedia(SaveList& list) {
    list.inputsReadOnly = 0;
    list.inputsOnCdRom = 0;
    for (SaveEntry& entry : list.entries) {
        BufferedFile file;
        std::string path = entry.input;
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
