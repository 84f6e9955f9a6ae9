// CMainDlg: the program's main window (dialog 102) with the controls and settings of the
// noise reduction on top of CBatchDlg.
#pragma once

#include "dsp/kernels.h"
#include "dsp/vector.h"
#include "platform/gui/afxwin.h"
#include "ui/batch_dlg.h"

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

// Samples of the analysis window.
inline constexpr int kAnalysisWindowSize = 3800;

class CMainDlg : public CBatchDlg {
  public:
    CMainDlg();
    ~CMainDlg() override;

    BOOL OnInitDialog() override;
    void ProcessFiles() override;

    // The kernels with this input's threshold.
    int BasicGate(ComplexVector& spectrum);
    int ClarifyMask(ComplexVector& spectrum, ClarifyState& state);

    CPictureButton m_btnExit;
    CPictureButton m_btnHelp;
    CPictureButton m_btnOpen;
    CPictureButton m_btnPrefs;
    CSliderCtrl m_slider;
    int m_clarify = 0;         // "Clarify" check box (setting "clarity")
    int m_scrub;               // "Scrub" check box (setting "hard")
    int m_strength = 0;        // slider position of the current results, and the setting
    double m_threshold = 0.0;  // noise threshold of the current input
    RealVector m_analysisWindow;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;

    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnDestroy();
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
    // Stale results after an option change: result playback and Save off, a running run
    // stopped, the results discarded.
    void InvalidateResults();
};
