#include "ui/prefs_dlg.h"

#include "ui/main_dlg.h"

namespace {

// The folder browser's title, "一時ファイル置き場" ("where the temporary files go"), as the
// Shift-JIS bytes the browser has always been given.
const char kFolderBrowserTitle[] =
    "\x88\xea\x8e\x9e\x83\x74\x83\x40\x83\x43\x83\x8b\x92\x75\x82\xab\x8f\xea";

}  // namespace

BEGIN_MESSAGE_MAP(CPrefsDlg, CDialog)
ON_BN_CLICKED(IDC_PREFS_HELP, OnHelp)
ON_BN_CLICKED(IDC_PREFS_SELECT, OnSelectFolder)
ON_BN_CLICKED(IDC_PREFS_HOMEPAGE, OnHomepage)
ON_BN_CLICKED(IDC_PREFS_BITS_8, OnOutBits8)
ON_BN_CLICKED(IDC_PREFS_BITS_16, OnOutBits16)
ON_BN_CLICKED(IDC_PREFS_BITS_FIT, OnOutBitsFit)
END_MESSAGE_MAP()

CPrefsDlg::CPrefsDlg(CMainDlg* mainDlg) : CDialog(IDD_PREFS, mainDlg), m_mainDlg(mainDlg) {}

CPrefsDlg::~CPrefsDlg() = default;

void CPrefsDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PREFS_HELP, m_btnHelp);
    DDX_Control(pDX, IDC_PREFS_HOMEPAGE, m_btnHomepage);
    DDX_Check(pDX, IDC_PREFS_KEEP_FOLDER, m_keepLastFolder);
    // The folder is shown as the person knows it, and typed in either form.
    DDX_PathText(pDX, IDC_PREFS_TEMP_DIR, m_tempDir);
    DDX_Check(pDX, IDC_PREFS_NO_SPACE_CHECK, m_noSpaceCheck);
    DDX_Check(pDX, IDC_PREFS_ADAPTIVE, m_adaptive);
}

BOOL CPrefsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Any width but 8 and 16 shows as "Fit to input", and stays as it is unless clicked.
    const UINT radio = m_outBits == 8    ? IDC_PREFS_BITS_8
                       : m_outBits == 16 ? IDC_PREFS_BITS_16
                                         : IDC_PREFS_BITS_FIT;
    if (CWnd* button = GetDlgItem(radio)) {
        button->SendMessage(BM_SETCHECK, 1, 0);
    }
    m_btnHomepage.LoadBitmaps(IDB_HOMEPAGE, IDB_HOMEPAGE, IDB_HOMEPAGE);
    m_btnHomepage.SetLayout(CPictureButton::LayoutCaptionBottom);
    m_btnHelp.LoadBitmaps(IDB_HELP, IDB_HELP, IDB_HELP);
    m_btnHelp.SetLayout(CPictureButton::LayoutCaptionBottom);
    return TRUE;
}

void CPrefsDlg::OnHelp() {
    m_mainDlg->OpenHelpPage(AfxGetInstanceHandle(), this, "preferences.htm");
}

void CPrefsDlg::OnSelectFolder() {
    char displayName[MAX_PATH] = {};
    BROWSEINFOA info{};
    info.hwndOwner = GetSafeHwnd();
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = kFolderBrowserTitle;
    info.ulFlags = BIF_STATUSTEXT;
    info.lpfn = nullptr;
    info.lParam = 0;
    info.iImage = 0;
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    if (item == nullptr) {
        return;
    }
    char path[MAX_PATH] = {};
    SHGetPathFromIDListA(item, path);
    CoTaskMemFree(item);
    m_tempDir = path;
    // Every exchanged control is set from its member again, the check boxes included.
    UpdateData(FALSE);
}

void CPrefsDlg::OnHomepage() {
    CString address;
    address.LoadString(IDS_HOMEPAGE);
    address += "index.htm";
    m_mainDlg->OpenWebPage(AfxGetInstanceHandle(), this, address);
}

void CPrefsDlg::OnOutBits8() {
    m_outBits = 8;
}

void CPrefsDlg::OnOutBits16() {
    m_outBits = 16;
}

void CPrefsDlg::OnOutBitsFit() {
    m_outBits = 0;
}

void CMainDlg::OnPreferences() {
    const CString keptTempDir = m_tempDir;
    CPrefsDlg dlg(this);
    dlg.m_outBits = m_outBits;
    dlg.m_keepLastFolder = m_keepLastFolder;
    dlg.m_tempDir = m_tempDir;
    dlg.m_noSpaceCheck = m_noSpaceCheck;
    dlg.m_adaptive = m_adaptive;
    for (;;) {
        if (dlg.DoModal() != IDOK) {
            m_tempDir = keptTempDir;
            return;
        }
        m_tempDir = dlg.m_tempDir;
        m_noSpaceCheck = dlg.m_noSpaceCheck;
        if (ValidateTempFolder() != 0) {
            break;
        }
        // The check has said what is wrong; the dialog comes again with what was confirmed.
    }
    m_keepLastFolder = dlg.m_keepLastFolder;
    if (m_adaptive != dlg.m_adaptive) {
        // Results of the other method are stale, as after a changed check box.
        m_adaptive = dlg.m_adaptive;
        InvalidateResults();
    }
    if (m_outBits != dlg.m_outBits) {
        // Results of the other width are stale: unplayable, unsavable and deleted (the
        // playback of results stops first).
        m_btnPlayResult.EnableWindow(FALSE);
        m_btnSave.EnableWindow(FALSE);
        m_outBits = dlg.m_outBits;
        DiscardResults();
    }
}
