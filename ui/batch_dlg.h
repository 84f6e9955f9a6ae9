// CBatchDlg: the base of a dialog that takes a list of input files, processes each into a
// temporary file on a worker thread, plays inputs and results, and finally saves or
// discards the results. It owns that state and is told its texts by message number.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/waveform.h"
#include "platform/gui/afxwin.h"
#include "platform/os/guarded_files.h"
#include "ui/picture_button.h"

// Inputs of one list; the string arrays have one entry more for the terminating "".
inline constexpr int kMaxInputs = 2048;

struct SaveMessages;
struct TempFolderMessages;

// The string-table numbers of the window's texts, by what each says; a window gives them
// by name (designated initialisers), in this order. Saving and the temporary folder take
// their own numbers from here.
struct BatchMessages {
    UINT aboutText;           // the About entry of the system menu
    UINT helpMissing;         // the help page does not lie beside the program file
    UINT wavFilter;           // the filter of the file dialogs
    UINT readOnly;            // saving: the target is read-only
    UINT cannotDeleteOld;     // saving: the old file cannot be deleted
    UINT cannotDeleteTemp;    // saving: a temporary file cannot be deleted
    UINT cannotRename;        // saving: the result cannot take the name
    UINT overwriteAsk;        // saving: "Overwrite %s ?"
    UINT overwriteOne;        // saving: the question to overwrite one input
    UINT overwriteTwo;        // ... two inputs
    UINT overwriteThree;      // ... three inputs
    UINT overwriteMany;       // ... more inputs
    UINT cannotOpen;          // "Cannot open\n\r%s"
    UINT stopText;            // "Stop" on a Play button while it plays
    UINT cannotPlay;          // "Cannot play %s"
    UINT playSourceText;      // "Play" of the inputs' button
    UINT playResultText;      // "Play" of the results' button
    UINT needSpace;           // the temporary folder's drive needs more space
    UINT noCapacity;          // the drive's capacity cannot be read
    UINT cannotCreateFolder;  // the temporary folder cannot be created
    UINT badDrive;            // the temporary folder names no drive
    UINT cdromDrive;          // the temporary folder is on a CD-ROM drive
    UINT removableDrive;      // the temporary folder is on a removable drive
    UINT noHomepage;          // the home page cannot be opened
    UINT progressTime;        // the status line with the time left
    UINT progressNoTime;      // the status line before the time left is known

    SaveMessages Save() const;
    TempFolderMessages TempFolder() const;
};

class CBatchDlg : public CDialog {
  public:
    // `title` is the first part of the caption; `batchEndCmd` is posted when an automatic
    // run ends.
    CBatchDlg(const char* title, UINT templateId, UINT aboutCmd, const BatchMessages& messages,
              UINT batchEndCmd);
    ~CBatchDlg() override;

    BOOL OnInitDialog() override;
    // The worker thread's work: every input into its temporary output.
    virtual void ProcessFiles() = 0;

    // Free space of the drive whose root is `root` (D:\), as plat::GetDiskFreeSpace: the
    // one platform query of the free-space check, kept apart so that a test can refuse it.
    virtual bool DiskFreeSpace(const char* root, uint32_t* sectorsPerCluster,
                               uint32_t* bytesPerSector, uint32_t* freeClusters,
                               uint32_t* totalClusters);

    // The temporary folder (work/temp_folder.h) with this window as the owner of the
    // messages and the caption. ValidateTempFolder runs on the user-interface thread and
    // keeps the shortened m_tempDir; TempOutputFor runs on the worker thread.
    int ValidateTempFolder();
    char* MakeTempName(char* buffer);
    CString TempOutputFor(const CString& input);

    // The warning beep, then `text` in a box owned by this window with the title as caption,
    // an OK button and `icon` (none by default). From the worker thread the box is shown by
    // the user-interface thread while the worker waits.
    void Warn(const CString& text, UINT icon = 0);
    // String `textId` with the path `drivePath` in place of its "%s", as the person reads the
    // path (host form).
    static CString PathMessage(UINT textId, const CString& drivePath);

    // The window caption for the inputs: the title, " : " and the first input's file name.
    CString InputsCaption() const;
    // Whether some input has a result on disk to play (m_resultPaths), and one not yet
    // saved (m_tempOutputs with m_hasOutput): the two buttons of the results are offered
    // only then.
    bool HasPlayableResult() const;
    bool HasUnsavedResult() const;

    // ---- Saving and leaving (ui/save.cpp, work/save_results.h) ---------------------------
    // Deletes the temporary results that were not saved (playback of the results stops
    // first). m_resultPaths is left alone.
    void DiscardResults();
    // Removes the hidden backups and copies that saves which did not end left beside the
    // inputs, where no live instance holds them.
    void SweepInputFolders();
    // At the start of a run: m_inputsReadOnly when some input cannot be overwritten (it
    // opens for reading only, or lies on a CD-ROM drive: then m_inputsOnCdRom too). A
    // shortcut in the list becomes its target. What each input is now is kept in
    // m_inputStamps: Save replaces only an input that is still that.
    void CheckInputMedia();

    // ---- Help pages and the home page (ui/about_dlg.cpp) ----------------------------------
    // Opens `page` of the folder of the program file with the desktop's handler, the folder
    // as working folder; TRUE when the handler took it, else message helpMissing.
    BOOL OpenHelpPage(HINSTANCE instance, CWnd* owner, const char* page);
    // Opens `address` in the web browser; TRUE when taken, else message noHomepage.
    BOOL OpenWebPage(HINSTANCE instance, CWnd* owner, const char* address);

    // ---- Input selection (ui/input_selection.cpp) ----------------------------------------
    // Each replaces the list as a whole: at most kMaxInputs entries, sorted, Start and input
    // Play on, Save and result Play off, the caption for the first input. A running run is
    // stopped first, and the list changes only once the worker has ended.

    // The Open dialog (several .wav files); ignored within half a second of its last close.
    void OpenInputs();
    // Files and folders dropped on the window, taken as they are; releases `drop`.
    void DropInputs(HDROP drop);
    // The program's arguments, one input each; "-b" or "-B" switches on automatic mode and
    // gives its place to the argument after it ("" after a final one), and automatic mode
    // posts Start. FALSE, with no inputs, when the first argument is missing or empty.
    BOOL TakeCommandLine(const std::vector<CString>& arguments);
    // m_lastFolder when nothing came on the command line: the setting "dir" (default
    // `defaultFolder`), or its nearest existing parent when it has vanished.
    void FindStartFolder(const CString& defaultFolder);
    // Byte order of the full paths (upper case before lower case).
    void SortInputs();
    // Removes the inputs whose file has vanished, with their entries of the parallel arrays,
    // and forgets result files that are gone. While a worker runs, the list is left alone
    // unless an input has vanished; then this waits (dispatching) for the worker. Always 1.
    int PruneInputs();

    // ---- The run seen from the window (ui/progress.cpp) -----------------------------------
    // Starts the worker and the 250 ms progress timer, or stops the running run.
    void StartRun();
    // One tick of the progress timer: bar, percentage and time left, the end of the run.
    void UpdateProgress();
    // Seconds since 1970 with milliseconds (the clock of the Open guard and of the time
    // left). Tests replace it.
    virtual double ClockSeconds();
    // Whether a worker thread exists (from StartRun until its body has returned).
    bool WorkerActive() const { return m_workerActive.load() != 0; }
    // Dispatches messages until no worker exists. On the user-interface thread.
    void WaitForWorker();
    // Copies the options the run reads (the check boxes' members after StartRun's data
    // exchange) into the members only the worker reads.
    virtual void TakeRunOptions() {}

    // ---- The two Play buttons (ui/play_controls.cpp) --------------------------------------
    // A press plays the whole list through m_player, one file after the other: the inputs
    // (pruned first) or the results. While anything plays, a press on either button stops it.
    void PlayOriginal();
    void PlayResults();
    // The device has closed (message 200): the next file of the list, or the end of the
    // sequence with both buttons reading "Play" and the caption for the inputs.
    void PlaybackEnded();

    UINT m_aboutCmd;
    const BatchMessages m_messages;  // the texts, as constructed
    UINT m_batchEndCmd;
    HICON m_hIcon = nullptr;
    CPictureButton m_btnStart;
    CPictureButton m_btnPlaySource;
    CPictureButton m_btnPlayResult;
    CPictureButton m_btnSave;
    CString m_title;
    int m_outBits = 0;                // output sample width: 8, 16, 0 = as each input
    int m_keepLastFolder = 0;         // remember the input folder between runs
    CString m_tempDir;                // folder of the temporary results
    int m_noSpaceCheck = 0;           // skip the free-space check
    CString m_lastFolder;             // folder of the last inputs
    int m_fileCount;                  // inputs, 0 ... kMaxInputs
    std::atomic<int> m_fileIndex{0};  // input being processed (worker writes, timer reads)
    uint8_t m_playList = 0;           // which list the player walks
    int m_playIndex = 0;              // entry being played
    std::array<CString, kMaxInputs + 1> m_inputs;
    Waveform_ m_source;    // the input being processed
    int m_inputsReadOnly;  // the inputs cannot be overwritten
    int m_inputsOnCdRom;   // an input lies on a CD-ROM drive
    // The per-input results. A run's worker writes an input's three entries (when it names
    // the input's temporary output and when it forgets it) only while it holds
    // m_resultsMutex, and the user-interface thread reads them during a run only through
    // ResultOf, which holds it too; with no worker running the user-interface thread alone
    // uses them, without the lock.
    std::array<CString, kMaxInputs + 1> m_tempOutputs;  // "" when none
    Waveform_ m_target;                                 // the output being written
    std::array<int, kMaxInputs> m_hasOutput{};          // input i has an unsaved temporary output
    std::array<CString, kMaxInputs + 1> m_resultPaths;  // file the result of i plays from
    mutable std::mutex m_resultsMutex;
    // Input i's result as the worker has left it: the file it plays from and whether it is
    // unsaved.
    struct ResultEntry {
        CString path;
        int unsaved = 0;
    };
    ResultEntry ResultOf(int i) const;
    // What input i was when the run started (CheckInputMedia); none when it could not be
    // looked at.
    std::array<std::optional<plat::FileStamp>, kMaxInputs> m_inputStamps{};
    Waveform_ m_player;      // the file being played
    int m_batchMode = 0;     // automatic mode
    UINT_PTR m_timerId = 0;  // id of the progress timer
    int32_t m_runStart = 0;  // start of the run, calendar seconds
    CProgressCtrl m_progress;
    CString m_statusText;
    // Shared with the worker thread, which runs while the user-interface thread goes on.
    std::atomic<int> m_running{0};               // the worker runs ProcessFiles
    std::atomic<int> m_stopRequested{0};         // polled by the run
    std::atomic<int> m_runFinished;              // a file pipeline has ended since Start
    std::atomic<double> m_progressPercent{0.0};  // progress of the current input
    std::atomic<int> m_workerActive{0};          // set by StartRun, cleared by the worker
    int m_waitingForWorker = 0;  // WaitForWorker is dispatching (user-interface thread only)
    // The run's results are being discarded: its end must not offer them again.
    std::atomic<int> m_runDiscarded{0};

  protected:
    void OnOK() override;
    void OnCancel() override;

    // Stops a running run (OnCancel) and waits, dispatching, until its worker has ended;
    // the run's end then leaves result Play and Save as they are.
    void StopAndWait();

  private:
    // Shortcuts in the list become their targets before a run, so that the worker, which
    // would replace them as it opens them, never writes the list while this thread reads it.
    // An unreadable shortcut stays, for the run to report.
    void ResolveShortcutInputs();
    // The common end of every new list of `count` inputs.
    void TakeNewList(int count, bool stopPlayback);

    // Play controls: stops a sequence that plays (true) or does nothing (false); both
    // buttons back to "Play"; Play of m_player, "Cannot play" when it fails.
    bool StopPlaying();
    void ShowPlayTexts();
    bool StartPlayer(const CString& path);
    // From a successful Play until its close message has been handled: the sequence goes
    // on, even in the moment between the device's close and that message.
    bool m_playbackPending = false;
};

// The worker thread's body (AfxBeginThread with the window as `dialog`): clears the stop
// flag, marks the run as running, runs ProcessFiles and marks it as ended. Returns 0.
UINT ProcessingThreadMain(LPVOID dialog);
