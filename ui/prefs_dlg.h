// CPrefsDlg: the Preferences dialog (template 131). It edits copies of five settings of the
// main window: whether the input folder is remembered, the sample width of the results,
// the temporary folder, the free-space switch and the adaptive method;
// CMainDlg::OnPreferences applies them.
#pragma once

#include "platform/gui/afxwin.h"
#include "ui/picture_button.h"

class CMainDlg;

// Controls of dialog 131.
enum : UINT {
    IDD_PREFS = 131,
    IDC_PREFS_KEEP_FOLDER = 1001,
    IDC_PREFS_BITS_8 = 1002,
    IDC_PREFS_BITS_16 = 1003,
    IDC_PREFS_BITS_FIT = 1004,
    IDC_PREFS_NO_SPACE_CHECK = 1006,
    IDC_PREFS_HOMEPAGE = 1013,
    IDC_PREFS_TEMP_DIR = 1014,
    IDC_PREFS_SELECT = 1015,
    IDC_PREFS_ADAPTIVE = 1016,
    IDC_PREFS_HELP = 57670,
};

// The home-page address (string table); "index.htm" is appended.
inline constexpr UINT IDS_HOMEPAGE = 144;

class CPrefsDlg : public CDialog {
  public:
    // `mainDlg` is the dialog's parent and serves its Help and Homepage buttons.
    explicit CPrefsDlg(CMainDlg* mainDlg);
    ~CPrefsDlg() override;

    CMainDlg* m_mainDlg;
    CPictureButton m_btnHelp;
    CPictureButton m_btnHomepage;
    int m_keepLastFolder = 0;  // check box 1001
    CString m_tempDir;         // edit box 1014
    int m_noSpaceCheck = 0;    // check box 1006
    int m_adaptive = 0;        // check box 1016: clean with the adaptive method
    int m_outBits = 0;         // 8, 16 or 0 ("Fit to input"): changed only by a radio click

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnHelp();
    afx_msg void OnSelectFolder();
    afx_msg void OnHomepage();
    afx_msg void OnOutBits8();
    afx_msg void OnOutBits16();
    afx_msg void OnOutBitsFit();
    DECLARE_MESSAGE_MAP()
};
