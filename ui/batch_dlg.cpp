/*
 * Holds the common core of the batch dialogs: construction, start-up, queries on the result
 * arrays, warnings and the worker thread's body. The temporary-folder methods each build a
 * short-lived adapter around the dialog and pass it to the free functions of the same name, which
 * call back through it for settings, texts and messages. The result arrays are shared with the
 * worker, so ResultOf reads them under m_resultsMutex, while the two Has... queries take no lock
 * and belong to times when no worker runs.
 */
#include "ui/batch_dlg.h"

#include <string>

#include "platform/os/files.h"
#include "platform/os/user_paths.h"
#include "work/save_results.h"
#include "work/temp_folder.h"

namespace {

// The window as the temporary-folder functions see it. They work on a copy of the folder
// setting (ValidateTempFolder may shorten it); the caller takes the copy back.
class TempFolderWindow final : public TempFolderHost {
  public:
    // Holds a reference to the dialog, so it must not outlive it. The folder and title are copied
    // because the interface hands out std::string references, while the dialog stores CString.
    explicit TempFolderWindow(CBatchDlg& dlg)
        : m_dlg(dlg), m_tempDir(dlg.m_tempDir.str()), m_title(dlg.m_title.str()) {}

    // Changes made through this reference stay in the adapter and are lost with it unless the
    // caller reads them back.
    std::string& TempDir() override { return m_tempDir; }
    int NoSpaceCheck() const override { return m_dlg.m_noSpaceCheck; }
    const std::string& Title() const override { return m_title; }
    TempFolderMessages Messages() const override { return m_dlg.m_messages.TempFolder(); }
    std::string LoadText(unsigned id) override {
        CString text;
        text.LoadString(id);
        return text.str();
    }
    void Warn(const std::string& text) override { m_dlg.Warn(CString(text)); }
    void SetCaption(const std::string& caption) override { m_dlg.SetWindowText(caption.c_str()); }
    bool DiskFreeSpace(const char* root, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                       uint32_t* freeClusters, uint32_t* totalClusters) override {
        // Goes through the dialog's virtual method, so an override in a derived dialog also
        // decides the free-space check.
        return m_dlg.DiskFreeSpace(root, sectorsPerCluster, bytesPerSector, freeClusters,
                                   totalClusters);
    }

  private:
    CBatchDlg& m_dlg;
    std::string m_tempDir;
    std::string m_title;
};

}  // namespace

SaveMessages BatchMessages::Save() const {
    // Designated initialisers must follow the order in which SaveMessages declares its members; a
    // member left out would become 0.
    return {.readOnly = readOnly,
            .cannotDeleteOld = cannotDeleteOld,
            .cannotDeleteTemp = cannotDeleteTemp,
            .cannotRename = cannotRename,
            .overwriteAsk = overwriteAsk,
            .overwriteOne = overwriteOne,
            .overwriteTwo = overwriteTwo,
            .overwriteThree = overwriteThree,
            .overwriteMany = overwriteMany,
            .wavFilter = wavFilter};
}

TempFolderMessages BatchMessages::TempFolder() const {
    return {.badDrive = badDrive,
            .removableDrive = removableDrive,
            .cdromDrive = cdromDrive,
            .cannotCreateFolder = cannotCreateFolder,
            .noCapacity = noCapacity,
            .cannotOpen = cannotOpen,
            .needSpace = needSpace};
}

CBatchDlg::CBatchDlg(const char* title, UINT templateId, UINT aboutCmd,
                     const BatchMessages& messages, UINT batchEndCmd)
    : CDialog(templateId, nullptr),
      m_aboutCmd(aboutCmd),
      m_messages(messages),
      m_batchEndCmd(batchEndCmd),
      m_title(title),
      m_lastFolder("."),
      m_fileCount(0),
      m_inputsReadOnly(0),
      m_inputsOnCdRom(0),
      m_runFinished(0) {
    // Float recordings are cleaned and played too, and files up to the format's 4 GiB.
    for (Waveform_* stream : {&m_source, &m_player}) {
        // Only the two reading streams are widened; m_target, the output, is not touched here.
        stream->m_acceptFloat = true;
        stream->m_dataLimit = Waveform_::kWholeWavData;
    }
}

CBatchDlg::~CBatchDlg() = default;

BOOL CBatchDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    CString about;
    about.LoadString(m_messages.aboutText);
    // An empty text leaves the system menu as it is, without a lone separator.
    if (!about.IsEmpty()) {
        // FALSE asks for this window's own copy of the system menu, which may be changed; TRUE
        // would reset it.
        CMenu* menu = GetSystemMenu(FALSE);
        if (menu != nullptr) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, m_aboutCmd, about);
        }
    }
    // TRUE sets the large icon, FALSE the small one.
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

bool CBatchDlg::HasPlayableResult() const {
    for (int i = 0; i < m_fileCount; ++i) {
        // Mode 0 asks only whether the file exists. A path whose file has been deleted since is
        // passed over.
        if (!m_resultPaths[i].IsEmpty() && plat::Access(m_resultPaths[i], 0) == 0) {
            return true;
        }
    }
    return false;
}

bool CBatchDlg::HasUnsavedResult() const {
    for (int i = 0; i < m_fileCount; ++i) {
        // Both must hold: a set flag without a file name leaves nothing to save.
        if (m_hasOutput[i] == 1 && !m_tempOutputs[i].IsEmpty()) {
            return true;
        }
    }
    return false;
}

CString CBatchDlg::InputsCaption() const {
    const CString& first = m_inputs[0];
    // For "D:\a\song.wav" the last backslash is at 4, so Mid(5) gives "song.wav". Without a
    // backslash ReverseFind returns -1 and Mid(0) keeps the whole name.
    return m_title + " : " + first.Mid(first.ReverseFind('\\') + 1);
}

bool CBatchDlg::DiskFreeSpace(const char* root, uint32_t* sectorsPerCluster,
                              uint32_t* bytesPerSector, uint32_t* freeClusters,
                              uint32_t* totalClusters) {
    return plat::GetDiskFreeSpace(root, sectorsPerCluster, bytesPerSector, freeClusters,
                                  totalClusters);
}

int CBatchDlg::ValidateTempFolder() {
    TempFolderWindow host(*this);
    // The leading :: is needed, since the plain name would find this member, which takes no
    // argument.
    const int valid = ::ValidateTempFolder(host);
    // Taken back even when the folder is refused, so the setting then shows the same path as the
    // message.
    m_tempDir = host.TempDir();
    return valid;
}

char* CBatchDlg::MakeTempName(char* buffer) {
    TempFolderWindow host(*this);
    return ::MakeTempName(host, buffer);
}

CBatchDlg::ResultEntry CBatchDlg::ResultOf(int i) const {
    // One lock covers both reads, so path and flag belong to the same moment. The returned copy is
    // made before the lock is released.
    const std::lock_guard<std::mutex> results(m_resultsMutex);
    return {m_resultPaths[i], m_hasOutput[i]};
}

CString CBatchDlg::TempOutputFor(const CString& input) {
    TempFolderWindow host(*this);
    return CString(::TempOutputFor(host, input.str()));
}

CString CBatchDlg::PathMessage(UINT textId, const CString& drivePath) {
    CString format, text;
    format.LoadString(textId);
    // The loaded text serves as the format string, so it must hold exactly one "%s" and no other
    // conversion.
    text.Format(format.GetString(), plat::ShownPath(drivePath.str()).c_str());
    return text;
}

void CBatchDlg::Warn(const CString& text, UINT icon) {
    // The sound is the same whatever `icon` is.
    MessageBeep(MB_ICONWARNING);
    MessageBox(text, m_title, MB_OK | icon);
}

UINT ProcessingThreadMain(LPVOID dialog) {
    auto* dlg = static_cast<CBatchDlg*>(dialog);
    // Cleared before m_running is set, so a stop requested by a thread that has seen the run as
    // running isn't wiped out here.
    dlg->m_stopRequested = 0;
    dlg->m_running = 1;
    dlg->ProcessFiles();
    dlg->m_running = 0;
    return 0;
}
