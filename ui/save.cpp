// The window's side of saving and leaving: Save, Exit (or Stop), discarding the results and
// the check of the inputs at the start of a run. The file work is in work/save_results.
#include <cstdio>
#include <set>
#include <string>

#include "platform/gui/afxwin.h"
#include "platform/os/files.h"
#include "platform/os/guarded_files.h"
#include "ui/batch_dlg.h"
#include "ui/main_dlg.h"
#include "work/save_results.h"

namespace {

// The window's parallel arrays as the saving functions take them.
SaveList TakeList(const CBatchDlg& dlg) {
    SaveList list;
    list.entries.resize(dlg.m_fileCount);
    for (int i = 0; i < dlg.m_fileCount; ++i) {
        SaveEntry& e = list.entries[i];
        e.input = dlg.m_inputs[i].str();
        e.tempOutput = dlg.m_tempOutputs[i].str();
        e.hasOutput = dlg.m_hasOutput[i];
        e.resultPath = dlg.m_resultPaths[i].str();
        e.stamped = dlg.m_inputStamps[i].has_value();
        e.seen = dlg.m_inputStamps[i].value_or(plat::FileStamp{});
    }
    list.inputsReadOnly = dlg.m_inputsReadOnly;
    list.inputsOnCdRom = dlg.m_inputsOnCdRom;
    return list;
}

void PutList(CBatchDlg& dlg, const SaveList& list) {
    for (int i = 0; i < dlg.m_fileCount && i < static_cast<int>(list.entries.size()); ++i) {
        const SaveEntry& e = list.entries[i];
        dlg.m_inputs[i] = e.input;
        dlg.m_tempOutputs[i] = e.tempOutput;
        dlg.m_hasOutput[i] = e.hasOutput;
        dlg.m_resultPaths[i] = e.resultPath;
        dlg.m_inputStamps[i] = e.stamped ? std::optional(e.seen) : std::nullopt;
    }
    dlg.m_inputsReadOnly = list.inputsReadOnly;
    dlg.m_inputsOnCdRom = list.inputsOnCdRom;
}

// The window as the saving functions see it.
class SaveWindow final : public SaveHost {
  public:
    explicit SaveWindow(CBatchDlg& dlg) : m_dlg(dlg) {}

    std::string TempDir() override { return m_dlg.m_tempDir.str(); }
    bool BatchMode() override { return m_dlg.m_batchMode == 1; }
    bool Unattended() override { return AfxIsUnattended(); }
    SaveMessages Messages() const override { return m_dlg.m_messages.Save(); }
    std::string LoadText(unsigned id) override {
        CString text;
        text.LoadString(id);
        return text.str();
    }
    void Warn(const std::string& text) override { m_dlg.Warn(CString(text)); }
    void Beep() override { MessageBeep(MB_ICONWARNING); }
    bool AskOverwriteInputs(const std::string& question) override {
        return AfxMessageBox(question.c_str(), MB_YESNO | MB_DEFBUTTON2) == IDYES;
    }
    bool AskOverwriteFile(const std::string& question) override {
        return m_dlg.MessageBox(question.c_str(), m_dlg.m_title, MB_YESNO) == IDYES;
    }
    bool ChooseSaveName(const std::string& proposed, const std::string& filter,
                        std::string* chosen) override {
        CFileDialog dialog(FALSE, ".wav", proposed.c_str(), OFN_LONGNAMES, filter.c_str(), nullptr);
        if (dialog.DoModal() != IDOK) {
            return false;
        }
        *chosen = dialog.GetPathName().str();
        return true;
    }
    void DisableSave() override { m_dlg.m_btnSave.EnableWindow(FALSE); }
    std::string MakeTempName() override {
        char name[MAX_PATH];
        return m_dlg.MakeTempName(name);
    }
    void PrintError(const std::string& line) override {
        std::fprintf(stderr, "%s: %s\n", m_dlg.m_title.GetString(), line.c_str());
    }
    void SetExitStatus(int status) override { AfxSetExitStatus(status); }

  private:
    CBatchDlg& m_dlg;
};

}  // namespace

void CBatchDlg::CheckInputMedia() {
    SaveList list = TakeList(*this);
    ::CheckInputMedia(list);
    PutList(*this, list);
}

void CBatchDlg::DiscardResults() {
    SaveList list = TakeList(*this);
    bool removesOne = false;
    for (const SaveEntry& e : list.entries) {
        removesOne = removesOne || (!e.tempOutput.empty() && e.hasOutput == 1);
    }
    // The results' playback ends first, as a press on Play would end it: the sequence stops
    // after this file instead of going on to results that are gone.
    if (removesOne && m_playList == 'O' && Waveform_::s_deviceOpen != 0) {
        m_playIndex = m_fileCount - 1;
        m_player.StopPlayback();
        m_player.Close();
    }
    ::DiscardResults(list);
    PutList(*this, list);
    // Results of an earlier, longer list (a drop of fewer files while no run went on) lie
    // beyond the entries: they go too.
    for (int i = m_fileCount; i < kMaxInputs; ++i) {
        if (m_hasOutput[i] == 1 && !m_tempOutputs[i].IsEmpty()) {
            plat::Remove(m_tempOutputs[i]);
        }
        m_tempOutputs[i].Empty();
        m_hasOutput[i] = 0;
    }
}

void CBatchDlg::SweepInputFolders() {
    std::set<std::string> folders;
    for (int i = 0; i < m_fileCount; ++i) {
        const std::string path = m_inputs[i].str();
        const size_t slash = path.rfind('\\');
        folders.insert(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    }
    for (const std::string& folder : folders) {
        plat::SweepHiddenCopies(folder.c_str());
    }
}

void CBatchDlg::OnOK() {
    if (m_batchMode != 1 && m_fileCount == 0) {
        return;
    }
    SaveList list = TakeList(*this);
    SaveWindow host(*this);
    const SaveEnd end = SaveResults(host, list);
    PutList(*this, list);
    if (end == SaveEnd::EndProgram) {
        PostQuitMessage(0);
        return;
    }
    if (m_batchMode != 1) {
        SetWindowText(InputsCaption());
        // A result saved over its input plays from there; with nothing left to play the
        // button goes off.
        m_btnPlayResult.EnableWindow(HasPlayableResult());
    }
}

void CBatchDlg::OnCancel() {
    if (m_running == 1) {
        // Stop: the run ends by itself, the window stays.
        m_stopRequested = 1;
        KillTimer(m_timerId);
        SetWindowText("");
        return;
    }
    bool unsaved = false;
    for (int i = 0; i < m_fileCount; ++i) {
        unsaved = unsaved || ResultOf(i).unsaved == 1;  // a worker may be about to begin
    }
    if (unsaved) {
        MessageBeep(MB_ICONWARNING);
        if (MessageBox("Exit without saving output file(s)?", m_title, MB_YESNO | MB_DEFBUTTON2) !=
            IDYES) {
            return;
        }
    }
    CDialog::OnCancel();  // OnDestroy discards what was not saved
}

void CMainDlg::OnOK() {
    if (m_sessionEnded != 0) {
        return;  // the automatic Save posted before a stop signal: nothing is replaced
    }
    CBatchDlg::OnOK();
}

void CMainDlg::OnCancel() {
    CBatchDlg::OnCancel();
}
