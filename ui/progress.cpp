// The run as the window sees it: the start of the worker, the 250 ms progress timer with
// the percentage and the time left, and the end of the run.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "ui/batch_dlg.h"

namespace {

// The progress timer's number.
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressInterval = 250;

// The whole percentage last shown, for the whole process (not reset between runs).
int g_shownPercent = -1;

// The worker's body: the run, then the mark that no worker exists any more. The mark comes
// last, after ProcessingThreadMain has stopped touching the list and the window.
UINT RunWorker(LPVOID dialog) {
    auto* dlg = static_cast<CBatchDlg*>(dialog);
    ProcessingThreadMain(dlg);
    dlg->m_workerActive = 0;
    return 0;
}

}  // namespace

double CBatchDlg::ClockSeconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) *
           0.001;
}

void CBatchDlg::WaitForWorker() {
    ++m_waitingForWorker;
    AfxPumpMessagesUntil([this] { return !WorkerActive(); });
    --m_waitingForWorker;
}

void CBatchDlg::StartRun() {
    if (m_running == 1) {
        OnCancel();  // the button reads "Stop"
        return;
    }
    if (WorkerActive()) {
        // The worker has been started but has not begun yet (or has just ended its run): a
        // second press must not start a second one.
        return;
    }
    PruneInputs();
    SweepInputFolders();
    CheckInputMedia();
    m_runStart = static_cast<int32_t>(std::floor(ClockSeconds()));
    m_runFinished = 0;
    DiscardResults();
    UpdateData(TRUE);
    TakeRunOptions();
    ResolveShortcutInputs();
    m_progressPercent = 0.0;
    m_runDiscarded = 0;
    m_workerActive = 1;
    if (AfxBeginThread(RunWorker, this) == nullptr) {
        m_workerActive = 0;
    }
    m_timerId = SetTimer(kProgressTimer, kProgressInterval, nullptr);
}

void CBatchDlg::UpdateProgress() {
    // Ticks that piled up while this thread was busy collapse into this one.
    MSG pending;
    while (PeekMessage(&pending, GetSafeHwnd(), WM_TIMER, WM_TIMER, PM_REMOVE)) {
    }

    double q = m_progressPercent;
    if (q <= 0.0) {
        q = 0.0;
    } else if (q >= 100.0) {
        q = 100.0;
    }
    m_progressPercent = q;

    const int p = static_cast<int>(q);
    if (p != g_shownPercent) {
        g_shownPercent = p;
        m_progress.SetPos(p);
        const int32_t elapsed = static_cast<int32_t>(std::floor(ClockSeconds())) - m_runStart;
        CString format, text;
        if (q > 0.0) {
            const int left = static_cast<int>((100.0 - q) * elapsed / q);
            format.LoadString(m_messages.progressTime);
            text.Format(format.GetString(), q, left / 3600, left % 3600 / 60, left % 60);
        } else {
            format.LoadString(m_messages.progressNoTime);
            text.Format(format.GetString(), q);
        }
        m_statusText = text;
        UpdateData(FALSE);
    }

    if (m_fileIndex == m_fileCount && m_runFinished == 1) {
        KillTimer(m_timerId);
        m_statusText = "";
        UpdateData(FALSE);
        if (m_batchMode == 1) {
            PostMessage(WM_COMMAND, m_batchEndCmd, 0);
        }
        SetWindowText(InputsCaption());
    } else if (m_batchMode == 1 && !WorkerActive() && AfxIsUnattended()) {
        // The run ended before it had taken every input (no temporary path, an output that
        // could not be created, no input left): nobody is there to look at the window.
        KillTimer(m_timerId);
        std::fprintf(stderr, "%s: %s\n", m_title.GetString(),
                     m_fileCount == 0
                         ? "no input to clean (none of the files named exists)"
                         : "the run ended before every input was cleaned; no input was replaced");
        AfxSetExitStatus(1);
        EndDialog(IDCANCEL);
    }
}
