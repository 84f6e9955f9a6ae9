// CMainDlg: the program's main window (dialog 102) with the controls and settings of the
// noise reduction on top of CBatchDlg.
#pragma once

#include <atomic>

#include "dsp/vector.h"
#include "engine/pipeline.h"
#include "platform/gui/afxwin.h"
#include "ui/batch_dlg.h"

struct CleanReport;

// Controls of dialog 102.
enum : UINT {
    IDC_MAIN_OPEN = 1000,
    IDC_MAIN_SLIDER = 1002,  // hidden placeholder; the slider is created over it
    IDC_MAIN_PREFS = 1003,
    IDC_MAIN_START = 1004,
    IDC_MAIN_PLAY_SOURCE = 1005,
    IDC_MAIN_PLAY_RESULT = 1006,
    IDC_MAIN_PROGRESS = 1007,
    IDC_MAIN_STATUS = 1008,
    IDC_MAIN_CLARIFY = 1012,
    IDC_MAIN_SCRUB = 1013,
    IDC_MAIN_HELP = 57670,
    IDD_MAIN = 102,
    IDI_MAIN = 128,
    IDM_ABOUT = 16,  // system-menu entry of the About box
};

// Pictures of the buttons (bitmap resources).
enum : UINT {
    IDB_PREFERENCES = 134,
    IDB_OPEN = 135,
    IDB_SAVE = 136,
    IDB_PLAY = 137,
    IDB_HELP = 138,
    IDB_EXIT = 139,
    IDB_START = 140,
    IDB_HOMEPAGE = 141,
};

// Texts of the processing run (string table).
enum : UINT {
    IDS_RUN_STOP = 104,       // "Stop" on the Start button during a run
    IDS_RUN_START = 106,      // "Start"
    IDS_CANNOT_WRITE = 111,   // "Cannot write WAV.\n\rDisk might be full..."
    IDS_CANNOT_CREATE = 116,  // "Cannot create\n\r%s"
};

// Samples of the analysis window.
inline constexpr int kAnalysisWindowSize = 3800;

// Pixels the window grows by during a run, to show the progress bar and the status line.
inline constexpr int kRunExtraHeight = 50;

class CMainDlg : public CBatchDlg {
  public:
    CMainDlg();
    ~CMainDlg() override;

    BOOL OnInitDialog() override;
    // Every input into its temporary output, on the worker thread, with the window showing
    // the run: taller, with the progress bar, "Stop" on Start, Save, result Play and
    // Preferences disabled until the end.
    void ProcessFiles() override;

    // The frame pipeline of the input being cleaned, for a one-channel and a two-channel
    // input, on the job that CleanOne (engine/clean.h) prepared from m_source into the
    // result it created: m_threshold takes the threshold it runs with; progress into
    // m_progressPercent, m_runFinished at the end, result Play enabled once the first block
    // is on disk, and message 111 when the output cannot be written. Worker thread only.
    void RunMono();
    void RunStereo();

    CPictureButton m_btnExit;
    CPictureButton m_btnHelp;
    CPictureButton m_btnOpen;
    CPictureButton m_btnPrefs;
    CSliderCtrl m_slider;
    int m_clarify = 0;   // "Clarify" check box (setting "clarity")
    int m_scrub;         // "Scrub" check box (setting "hard")
    int m_adaptive = 0;  // Preferences' "Adaptive noise tracking" (setting "adaptive")
    // Clarify and Scrub as the run started (TakeRunOptions): what the worker reads, never
    // the two members above, which the check boxes' data exchange writes at any time.
    std::atomic<int> m_runClarify{0};
    std::atomic<int> m_runScrub{0};
    std::atomic<int> m_runAdaptive{0};
    // Slider position of the current results, and the setting. The run stores it at its end
    // while the slider's handler may compare with it.
    std::atomic<int> m_strength{0};
    double m_threshold = 0.0;  // noise threshold of the current input (worker thread)
    RealVector m_analysisWindow;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void TakeRunOptions() override;
    void OnOK() override;
    void OnCancel() override;

    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnDestroy();
    // Automatic mode told to stop (a signal): leaves without Save, its results deleted.
    afx_msg void OnEndSession(BOOL ending);
    afx_msg void OnOpen();
    afx_msg void OnStart();
    afx_msg void OnHelp();
    afx_msg void OnPlayOriginal();
    afx_msg void OnPlayResults();
    afx_msg void OnPreferences();
    afx_msg void OnOptionChanged(UINT id);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* scrollBar);
    afx_msg void OnDropFiles(HDROP drop);
    afx_msg LRESULT OnPlaybackEnd(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPlayBufferDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

  private:
    // The end of a run: progress bar hidden, the window's height back, m_strength from the
    // slider, Save, result Play and Preferences enabled, "Start" on the button.
    void EndRun();
    void SetStartText(UINT textId);
    // Input `index` got a temporary path but no output file: it has no result after all.
    void ForgetOutput(int index);
    // Cleans input i, opened in m_source, into its temporary result `output` and says what
    // failed. False when the run must end (the result could not be created).
    bool CleanOpenedInput(int i, const CString& output);

    // Results that came out as their inputs (engine/unchanged.h), counted over one run by
    // the worker, with the strengths the inputs' noise suggests instead; told once at the
    // run's end (TellUnchanged).
    struct Unchanged {
        int results = 0;    // results made by the run
        int unchanged = 0;  // of them, the same as their inputs to within rounding
        int strength = 0;   // the setting they were made with
        bool scrub = false;
        int measured = 0;  // unchanged inputs whose noise could be measured
        int lowest = -1;   // the weakest and strongest stronger setting suggested
        int highest = -1;
        bool withScrub = false;  // a suggestion needs Scrub
    };
    void CountResult(int i, const CString& output, const CleanReport& report);
    void TellUnchanged();
    Unchanged m_unchanged;

    // The pipeline job that RunMono and RunStereo run, and what came of it (worker thread).
    const PipelineJob* m_pipeline = nullptr;
    PipelineResult m_pipelineResult;

    // Stale results after an option change: result playback and Save off, a running run
    // stopped, the results discarded.
    void InvalidateResults();

    int m_sessionEnded = 0;  // OnEndSession: the automatic Save is not to replace anything
};
