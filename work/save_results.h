// Saving the results of a run over the inputs or under new names, discarding them, and the
// check made at the start of a run of whether the inputs can be overwritten at all.
//
// These functions belong to the main window (CBatchDlg forwards its members to them). They
// work on a copy of the window's per-input arrays (SaveList) and reach the window only
// through SaveHost, so this folder stays free of the GUI.
//
// No input is ever lost: a result replaces its input only once it is synced to disk, in one
// rename that leaves the old or the new file under the input's name whatever happens, and a
// failing step leaves every input with its former content or its result.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/os/guarded_files.h"

// One input and its result: the four parallel arrays of the window at one index.
struct SaveEntry {
    std::string input;       // m_inputs[i]
    std::string tempOutput;  // m_tempOutputs[i]: the unsaved result, "" when none
    int hasOutput = 0;       // m_hasOutput[i]: the result is neither saved nor discarded
    std::string resultPath;  // m_resultPaths[i]: what the result's Play button plays
    // What the run saw of the input at its start (CheckInputMedia); an input that is no
    // longer that file, or has changed, is not replaced.
    plat::FileStamp seen;
    bool stamped = false;
};

struct SaveList {
    std::vector<SaveEntry> entries;  // entries 0 ... m_fileCount - 1
    int inputsReadOnly = 0;          // some input cannot be overwritten
    int inputsOnCdRom = 0;           // some input lies on a CD-ROM drive
};

// String-table numbers of the messages shown here; the window gives them.
struct SaveMessages {
    unsigned readOnly;          // "%s\n\ris read only and cannot be deleted. ..."
    unsigned cannotDeleteOld;   // "Cannot delete old %s."
    unsigned cannotDeleteTemp;  // "Cannot delete temporary file\n\r%s"
    unsigned cannotRename;      // "Cannot rename to %s."
    unsigned overwriteAsk;      // "Overwrite %s ?"
    unsigned overwriteOne;      // the question for one input
    unsigned overwriteTwo;      // ... for two
    unsigned overwriteThree;    // ... for three
    unsigned overwriteMany;     // ... for more
    unsigned wavFilter;         // "Waveform files (*.wav)|*.wav||"
};

// What saving needs of the window that owns it.
class SaveHost {
  public:
    virtual ~SaveHost() = default;

    // The temporary folder (m_tempDir), in which results wait and where the name of a
    // result from a CD-ROM is proposed.
    virtual std::string TempDir() = 0;
    // Automatic mode (m_batchMode): no questions, the results replace the inputs.
    virtual bool BatchMode() = 0;
    // Nobody can answer a window (automatic mode without a display).
    virtual bool Unattended() = 0;
    // The message numbers the window was constructed with.
    virtual SaveMessages Messages() const = 0;
    virtual std::string LoadText(unsigned id) = 0;

    // The warning beep, then a message box owned by the window: the title as caption, no
    // icon, an OK button.
    virtual void Warn(const std::string& text) = 0;
    // The warning beep alone.
    virtual void Beep() = 0;
    // The question whether to overwrite the inputs: the application's box, Yes and No with
    // No as the default. True for Yes.
    virtual bool AskOverwriteInputs(const std::string& question) = 0;
    // "Overwrite <path> ?": Yes and No with Yes as the default, no icon, no beep.
    virtual bool AskOverwriteFile(const std::string& question) = 0;
    // The save dialog with `proposed` as the name, the default extension ".wav" and
    // `filter`. False when cancelled; otherwise the chosen full path in `*chosen`.
    virtual bool ChooseSaveName(const std::string& proposed, const std::string& filter,
                                std::string* chosen) = 0;
    // A result was saved: the Save button is disabled.
    virtual void DisableSave() = 0;
    // A temporary name in the temporary folder (the window's MakeTempName).
    virtual std::string MakeTempName() = 0;
    // One line on standard error.
    virtual void PrintError(const std::string& line);
    // The status the program ends with.
    virtual void SetExitStatus(int status) = 0;
    // Calendar time in seconds, for the names of backups.
    virtual std::time_t CalendarTime();
    // Free bytes of the file system that holds the folder `folder`, as plat::GetDiskFreeSpace;
    // false when it cannot tell.
    virtual bool FreeBytes(const std::string& folder, uint64_t* free);
};

// Decides at the start of a run whether the inputs can be overwritten: inputsReadOnly when
// an input can be read but not opened for writing, or lies on a CD-ROM drive (then also
// inputsOnCdRom); the scan stops at the first such input, and at an input without a drive
// ("X:\"). Each input that is a shortcut is replaced by its target.
void CheckInputMedia(SaveList& list);

// Deletes every unsaved result (failures are ignored) and forgets it; resultPath is kept.
// True when some entry had an unsaved result.
bool DiscardResults(SaveList& list);

// True when some entry has an unsaved result.
bool HasUnsavedResults(const SaveList& list);

// The question asked before the inputs are overwritten, composed from their paths.
std::string OverwriteQuestion(SaveHost& host, const SaveList& list);

// What the window does after Save.
enum class SaveEnd {
    StayOpen,    // interactive Save, or automatic Save refused with somebody at the window
    EndProgram,  // automatic Save has ended: the program ends (its exit status is set)
};

// Save (the window's OnOK). Interactively: the question; Yes replaces the inputs by their
// results, No (or inputs that cannot be overwritten) saves each result under a name chosen
// in the save dialog. Automatic mode replaces the inputs without a question; every input
// not replaced is named on standard error and the exit status becomes 1. Read-only inputs
// in automatic mode: a beep and the window stays open, or without anybody at the window, a
// line on standard error, exit status 1 and nothing touched.
SaveEnd SaveResults(SaveHost& host, SaveList& list);
