// CAboutDlg: the About box (template 100), opened from the system menu's About entry: the
// program's icon, its version line and a notice line.
#pragma once

#include "platform/gui/afxwin.h"

enum : UINT {
    IDD_ABOUT = 100,
    IDC_ABOUT_VERSION = 1013,
};

class CAboutDlg : public CDialog {
  public:
    // Builds the version line from the application's version numbers: "Tidalux Version "
    // and major.minor.release, or major.minor when the release is 0.
    CAboutDlg();
    ~CAboutDlg() override;

    CString m_versionText;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()
};
