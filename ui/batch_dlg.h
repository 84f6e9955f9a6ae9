// CBatchDlg: the base of a dialog that takes a list of input files, processes each into a
// temporary file on a worker thread, plays inputs and results, and finally saves or
// discards the results. It owns that state and is told its texts by message number.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/waveform.h"
#include "platform/gui/afxwin.h"
#include "ui/picture_button.h"

// Inputs of one list; the string arrays have one entry more for the terminating "".
inline constexpr int kMaxInputs = 2048;

class CBatchDlg : public CDialog {
  public:
    // `title` is the first part of the caption. The message numbers follow in the order of
    // the members below; `batchEndCmd` is posted when an automatic run ends.
    CBatchDlg(const char* title, UINT templateId, UINT aboutCmd, UINT aboutTextId,
              UINT helpMissingId, UINT wavFilterId, UINT readOnlyId, UINT cannotDeleteOldId,
              UINT cannotDeleteTempId, UINT cannotRenameId, UINT overwriteAskId,
              UINT overwriteOneId, UINT overwriteTwoId, UINT overwriteThreeId, UINT overwriteManyId,
              UINT cannotOpenId, UINT stopTextId, UINT cannotPlayId, UINT playSourceTextId,
              UINT playResultTextId, UINT needSpaceId, UINT noCapacityId, UINT cannotCreateFolderId,
              UINT badDriveId, UINT cdromDriveId, UINT removableDriveId, UINT noHomepageId,
              UINT progressTimeId, UINT progressNoTimeId, UINT batchEndCmd);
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

    // The window caption for the inputs: the title, " : " and the first input's file name.
    CString InputsCaption() const;

    // Deletes the temporary results that were not saved. Not built yet: it comes with
    // saving, and until Start begins runs from the window no run leaves results here.
    void DiscardResults();

    UINT m_aboutCmd;
    UINT m_aboutTextId;
    UINT m_helpMissingId;
    UINT m_wavFilterId;
    UINT m_readOnlyId;
    UINT m_cannotDeleteOldId;
    UINT m_cannotDeleteTempId;
    UINT m_cannotRenameId;
    UINT m_overwriteAskId;
    UINT m_overwriteOneId;
    UINT m_overwriteTwoId;
    UINT m_overwriteThreeId;
    UINT m_overwriteManyId;
    UINT m_cannotOpenId;
    UINT m_stopTextId;
    UINT m_cannotPlayId;
    UINT m_playSourceTextId;
    UINT m_playResultTextId;
    UINT m_needSpaceId;
    UINT m_noCapacityId;
    UINT m_cannotCreateFolderId;
    UINT m_badDriveId;
    UINT m_cdromDriveId;
    UINT m_removableDriveId;
    UINT m_noHomepageId;
    UINT m_progressTimeId;
    UINT m_progressNoTimeId;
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
    Waveform_ m_source;                                 // the input being processed
    int m_inputsReadOnly;                               // the inputs cannot be overwritten
    int m_inputsOnCdRom;                                // an input lies on a CD-ROM drive
    std::array<CString, kMaxInputs + 1> m_tempOutputs;  // "" when none
    Waveform_ m_target;                                 // the output being written
    std::array<int, kMaxInputs> m_hasOutput{};          // input i has an unsaved temporary output
    std::array<CString, kMaxInputs + 1> m_resultPaths;  // file the result of i plays from
    Waveform_ m_player;                                 // the file being played
    int m_batchMode = 0;                                // automatic mode
    UINT_PTR m_timerId = 0;                             // id of the progress timer
    int32_t m_runStart = 0;                             // start of the run, calendar seconds
    CProgressCtrl m_progress;
    CString m_statusText;
    // Shared with the worker thread, which runs while the user-interface thread goes on.
    std::atomic<int> m_running{0};               // the worker runs ProcessFiles
    std::atomic<int> m_stopRequested{0};         // polled by the run
    std::atomic<int> m_runFinished;              // a file pipeline has ended since Start
    std::atomic<double> m_progressPercent{0.0};  // progress of the current input

  protected:
    void OnOK() override;
    void OnCancel() override;
};

// The worker thread's body (AfxBeginThread with the window as `dialog`): clears the stop
// flag, marks the run as running, runs ProcessFiles and marks it as ended. Returns 0.
UINT ProcessingThreadMain(LPVOID dialog);
