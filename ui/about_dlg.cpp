// The About box, the help pages beside the program file and the home page.
#include "ui/about_dlg.h"

#include <cstdint>

#include "ui/main_dlg.h"
#include "ui/noise_app.h"

namespace {

// ShellExecute's result: above 32 when the desktop's handler took the request.
bool Accepted(HINSTANCE result) {
    // The handle carries a plain number here, so it is compared at pointer width. 32 itself still
    // counts as a failure.
    return reinterpret_cast<intptr_t>(result) > 32;
}

// The warning beep and `textId` in the application's message box, with an OK button.
void WarnApplication(UINT textId) {
    CString text;
    text.LoadString(textId);
    MessageBeep(MB_ICONWARNING);
    AfxMessageBox(text, MB_OK);
}

}  // namespace

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUT) {
    m_versionText = "Tidalux Version ";
    CString numbers;
    // Release 3 of version 2.1 gives "2.1.3"; release 0 gives "2.1". The text must be complete
    // before the dialog opens, because DoDataExchange copies it into the control.
    if (theApp.m_versionRelease != 0) {
        numbers.Format("%d.%d.%d", theApp.m_versionMajor, theApp.m_versionMinor,
                       theApp.m_versionRelease);
    } else {
        numbers.Format("%d.%d", theApp.m_versionMajor, theApp.m_versionMinor);
    }
    m_versionText += numbers;
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_ABOUT_VERSION, m_versionText);
}

BOOL CBatchDlg::OpenHelpPage(HINSTANCE instance, CWnd* owner, const char* page) {
    char program[MAX_PATH] = {};
    GetModuleFileNameA(reinterpret_cast<HMODULE>(instance), program, MAX_PATH);
    CString folder(program);
    // Cuts the program's own name off: in "C:\App\t.exe" the last backslash is at index 6, so
    // Left(6) leaves "C:\App". Without a backslash the string stays whole.
    const int slash = folder.ReverseFind('\\');
    if (slash >= 0) {
        folder = folder.Left(slash);
    }
    const CString path = folder + "\\" + page;
    // A null owner is allowed and gives the handler no parent window. The call returns once the
    // request is taken or refused; it doesn't wait for the page to be closed.
    if (Accepted(ShellExecuteA(owner ? owner->GetSafeHwnd() : nullptr, "open", path, nullptr,
                               folder, SW_SHOWNORMAL))) {
        return TRUE;
    }
    WarnApplication(m_messages.helpMissing);
    return FALSE;
}

BOOL CBatchDlg::OpenWebPage(HINSTANCE, CWnd* owner, const char* address) {
    // The address goes to the handler unchanged, with no working folder, since no local file is
    // involved.
    if (Accepted(ShellExecuteA(owner ? owner->GetSafeHwnd() : nullptr, "open", address, nullptr,
                               nullptr, SW_SHOWNORMAL))) {
        return TRUE;
    }
    WarnApplication(m_messages.noHomepage);
    return FALSE;
}

void CMainDlg::OnHelp() {
    OpenHelpPage(AfxGetInstanceHandle(), this, "Tidalux.htm");
}
