// A program on the platform's main, for the start-up tests: it prints what the platform
// gave its application object, and in automatic mode asks a question nobody answers.
// "-status N" makes it end with status N through AfxSetExitStatus.
#include <cstdio>
#include <cstdlib>

#include "platform/gui/afxwin.h"

class CProbeApp : public CWinApp {
  public:
    BOOL InitInstance() override {
        const CString cmd = m_lpCmdLine ? m_lpCmdLine : "";
        const int answer =
            cmd.Find("-b") >= 0 ? AfxMessageBox("Overwrite?", MB_YESNO | MB_DEFBUTTON2) : 0;
        std::printf("%s|%s|%d\n", m_pszAppName, m_lpCmdLine, answer);
        if (const int at = cmd.Find("-status "); at >= 0)
            AfxSetExitStatus(std::atoi(cmd.Mid(at + 8).GetString()));
        return FALSE;
    }
};

CProbeApp theApp;
