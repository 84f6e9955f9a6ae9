// The list of inputs: the Open dialog, dropped files, the command line, sorting and pruning,
// and the folder in which the Open dialog starts.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "audio/buffered_file.h"
#include "engine/open_failure.h"
#include "engine/run_rules.h"
#include "engine/wide_frames.h"
#include "platform/os/files.h"
#include "platform/os/user_paths.h"
#include "ui/batch_dlg.h"

namespace {

// When the Open dialog last closed (ClockSeconds), for the whole process; -1 before the
// first time.
double g_openDialogClosed = -1.0;

// The Open dialog's name buffer: many files of one selection, each with its full name.
constexpr DWORD kOpenNamesSize = 65536;

// OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT.
constexpr DWORD kOpenFlags = 0x81200;

// The files of one Open or drop that the window cannot clean, found by reading each one's
// header (a folder, no WAV file, a format the pipeline has no conversion for). They stay out
// of the list and are told together, in one message.
class Refusals {
  public:
    // Whether `path` names a file the run can clean; otherwise it is noted with the reason.
    bool Cleanable(const CString& path) {
        std::string opened = path.str();  // a shortcut becomes its target here only
        Waveform_ probe;
        probe.m_acceptFloat = true;
        probe.m_dataLimit = Waveform_::kWholeWavData;
        std::string why;
        if (!probe.OpenRead(opened, 0)) {
            why = OpenFailureReason(probe, true);
        } else {
            why = WideUnsupportedReason(FrameFormatOf(probe), 0);
        }
        probe.Close();
        if (why.empty()) {
            return true;
        }
        ++m_count;
        if (m_count <= kNamed) {
            m_text += "\n\r" + plat::ShownPath(path.str()) + "\n\r    " + why;
        }
        return false;
    }
    void Tell(CBatchDlg& dlg) const {
        if (m_count == 0) {
            return;
        }
        std::string text = m_count == 1 ? "This file cannot be cleaned and was left out:"
                                        : "These files cannot be cleaned and were left out:";
        text += m_text;
        if (m_count > kNamed) {
            text += "\n\r... and " + std::to_string(m_count - kNamed) + " more";
        }
        dlg.Warn(CString(text));
    }

  private:
    static constexpr int kNamed = 10;  // files named in the message; the rest are counted
    int m_count = 0;
    std::string m_text;
};

}  // namespace

void CBatchDlg::SortInputs() {
    std::sort(m_inputs.begin(), m_inputs.begin() + m_fileCount,
              [](const CString& a, const CString& b) {
                  return std::strcmp(a.GetString(), b.GetString()) < 0;
              });
}

void CBatchDlg::TakeNewList(int count, bool stopPlayback) {
    m_fileCount = count;
    m_inputs[count] = "";
    if (count == 0) {
        return;
    }
    SortInputs();
    m_btnStart.EnableWindow(TRUE);
    m_btnPlaySource.EnableWindow(TRUE);
    m_btnSave.EnableWindow(FALSE);
    m_btnPlayResult.EnableWindow(FALSE);
    SetWindowText(InputsCaption());
    if (stopPlayback && Waveform_::s_deviceOpen != 0) {
        m_player.StopPlayback();
    }
}

void CBatchDlg::StopAndWait() {
    if (!WorkerActive()) {
        return;
    }
    // The run's end re-enables result Play and Save; these results are about to go.
    m_runDiscarded = 1;
    if (m_running == 1) {
        OnCancel();
    } else {
        m_stopRequested = 1;  // the worker has not begun yet: it must not take an input
    }
    WaitForWorker();
}

void CBatchDlg::OpenInputs() {
    if (ClockSeconds() - g_openDialogClosed < 0.5) {
        return;  // a second click right after the dialog closed
    }
    plat::ChDir(m_lastFolder);

    CString filter;
    filter.LoadString(m_messages.wavFilter);
    std::unique_ptr<char[]> names(new (std::nothrow) char[kOpenNamesSize]);
    if (names) {
        names[0] = '\0';
        CFileDialog dialog(TRUE, "wav", "*.wav", kOpenFlags, filter, nullptr);
        dialog.m_ofn.lpstrFile = names.get();
        dialog.m_ofn.nMaxFile = kOpenNamesSize - 1;
        if (dialog.DoModal() == IDOK) {
            StopAndWait();
            char folder[MAX_PATH];
            if (plat::GetCwd(folder, MAX_PATH) != nullptr) {
                m_lastFolder = folder;
            }
            DiscardResults();
            int count = 0;
            Refusals refused;
            for (POSITION pos = dialog.GetStartPosition(); pos != nullptr && count < kMaxInputs;) {
                const CString path = dialog.GetNextPathName(pos);
                if (refused.Cleanable(path)) {
                    m_inputs[count++] = path;
                }
            }
            TakeNewList(count, true);
            refused.Tell(*this);
        }
    }
    g_openDialogClosed = ClockSeconds();
}

void CBatchDlg::DropInputs(HDROP drop) {
    if (WorkerActive()) {
        StopAndWait();
        DiscardResults();
    }
    const UINT items = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    int count = 0;
    Refusals refused;
    for (UINT i = 0; i < items && count < kMaxInputs; ++i) {
        char path[MAX_PATH];
        DragQueryFileA(drop, i, path, MAX_PATH);
        if (refused.Cleanable(path)) {
            m_inputs[count++] = path;
        }
    }
    TakeNewList(count, true);
    if (count > 0) {
        const CString& last = m_inputs[count - 1];
        const int slash = last.ReverseFind('\\');
        if (slash >= 0) {
            m_lastFolder = last.Left(slash);
        }
    }
    refused.Tell(*this);
    DragFinish(drop);
}

BOOL CBatchDlg::TakeCommandLine(const std::vector<CString>& arguments) {
    m_batchMode = 0;
    if (arguments.empty() || arguments[0].IsEmpty()) {
        m_inputs[0] = "";
        return FALSE;
    }
    int count = 0;
    std::size_t next = 0;
    while (count < kMaxInputs) {
        CString token = arguments[next++];
        if (token == "-b" || token == "-B") {
            // The switch takes the next argument's place, even when there is none.
            m_batchMode = 1;
            token = next < arguments.size() ? arguments[next++] : CString();
        }
        m_inputs[count++] = token;
        if (next >= arguments.size() || arguments[next].IsEmpty()) {
            break;
        }
    }
    // Automatic mode tells of every input it will not clean: the list ends at an empty
    // argument and after the first kMaxInputs.
    bool switchLater = false;
    for (std::size_t i = next; i < arguments.size(); ++i) {
        switchLater = switchLater || arguments[i] == "-b" || arguments[i] == "-B";
    }
    if (m_batchMode == 1 || switchLater) {
        const bool emptyEnds = next < arguments.size() && arguments[next].IsEmpty();
        for (std::size_t i = next; i < arguments.size(); ++i) {
            if (arguments[i].IsEmpty() || arguments[i] == "-b" || arguments[i] == "-B") {
                continue;
            }
            std::fprintf(stderr, "%s: %s: not cleaned: %s\n", m_title.GetString(),
                         arguments[i].GetString(),
                         emptyEnds ? "an empty argument before it ends the list of inputs"
                                   : "only the first 2048 inputs are taken");
            AfxSetExitStatus(1);
        }
    }
    TakeNewList(count, false);
    if (m_batchMode == 1) {
        PostMessage(WM_COMMAND, 1004, 0);
    }
    return TRUE;
}

void CBatchDlg::FindStartFolder(const CString& defaultFolder) {
    m_lastFolder = AfxGetApp()->GetProfileString("info", "dir", defaultFolder);
    while (m_lastFolder.GetLength() > 3 && plat::Access(m_lastFolder, 0) != 0) {
        const int slash = m_lastFolder.ReverseFind('\\');
        if (slash < 0) {
            break;
        }
        m_lastFolder = m_lastFolder.Left(slash);
    }
}

int CBatchDlg::PruneInputs() {
    if (WorkerActive()) {
        // The worker reads the list and writes the result entries: nothing moves or changes
        // until it has ended, and that wait is only needed when an input has vanished.
        bool vanished = false;
        for (int i = 0; i < m_fileCount && !vanished; ++i) {
            vanished = plat::Access(m_inputs[i], 0) != 0;
        }
        if (!vanished) {
            return 1;
        }
        WaitForWorker();
    }
    int i = 0;
    while (i < m_fileCount) {
        if (plat::Access(m_inputs[i], 0) != 0) {
            if (m_batchMode == 1 && !m_inputs[i].IsEmpty()) {
                // Named, but not there: automatic mode says so and does not end with 0.
                std::fprintf(stderr, "%s: %s: not cleaned: %s\n", m_title.GetString(),
                             m_inputs[i].GetString(), std::strerror(errno));
                AfxSetExitStatus(1);
            }
            for (int j = i; j + 1 < m_fileCount; ++j) {
                m_inputs[j] = m_inputs[j + 1];
                m_tempOutputs[j] = m_tempOutputs[j + 1];
                m_hasOutput[j] = m_hasOutput[j + 1];
                m_resultPaths[j] = m_resultPaths[j + 1];
                m_inputStamps[j] = m_inputStamps[j + 1];
            }
            --m_fileCount;
            continue;
        }
        if (plat::Access(m_tempOutputs[i], 0) != 0) {
            m_tempOutputs[i] = "";
        }
        if (plat::Access(m_resultPaths[i], 0) != 0) {
            m_resultPaths[i] = "";
        }
        ++i;
    }
    return 1;
}

void CBatchDlg::ResolveShortcutInputs() {
    for (int i = 0; i < m_fileCount; ++i) {
        const std::string target = ResolveShortcutPath(m_inputs[i].str());
        if (!target.empty() && target != m_inputs[i].str()) {
            m_inputs[i] = target;
        }
    }
}
