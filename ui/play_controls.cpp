// The two Play buttons: the inputs or the results played one after the other through
// m_player, the stop, and the end of each file.
#include <cstdio>
#include <string>

#include "platform/os/user_paths.h"
#include "platform/os/wave_out.h"
#include "ui/batch_dlg.h"
#include "ui/main_dlg.h"

namespace {

// The text after the path's last "\", or all of it.
CString FileName(const CString& path) {
    return path.Mid(path.ReverseFind('\\') + 1);
}

void SetText(CPictureButton& button, UINT textId) {
    CString text;
    text.LoadString(textId);
    button.SetWindowText(text);
    button.InvalidateRect(nullptr, TRUE);
}

}  // namespace

bool CBatchDlg::StopPlaying() {
    if (AudioStream::s_deviceOpen.load() == 0 && !m_playbackPending) {
        return false;
    }
    // The device closes once the reset buffers are back; PlaybackEnded then finds no next
    // file and ends the sequence.
    m_playIndex = m_fileCount - 1;
    m_player.StopPlayback();
    m_player.Close();
    return true;
}

void CBatchDlg::ShowPlayTexts() {
    SetText(m_btnPlaySource, m_messages.playSourceText);
    SetText(m_btnPlayResult, m_messages.playResultText);
}

bool CBatchDlg::StartPlayer(const CString& path) {
    if (!m_player.Play(0, -1)) {
        // The device's own words are for the log; the box names the file.
        std::fprintf(stderr, "%s: cannot play %s: %s\n", m_title.GetString(),
                     plat::ShownPath(path.str()).c_str(), plat::WaveOutLastError().c_str());
        Warn(PathMessage(m_messages.cannotPlay, path));
        return false;
    }
    m_playbackPending = true;
    return true;
}

void CBatchDlg::PlayOriginal() {
    if (StopPlaying() || m_waitingForWorker) {
        return;  // a press while the window waits starts nothing
    }
    // The pruning may wait for a run's worker, dispatching: presses meanwhile are ignored
    // (above), and nothing may have begun to play when it returns.
    PruneInputs();
    if (AudioStream::s_deviceOpen.load() != 0 || m_playbackPending) {
        return;
    }
    m_playList = 'I';
    m_playIndex = 0;
    // Opened through the entry itself, so a shortcut in the list becomes its target; not
    // while a run's worker reads the list, which resolves the entry itself.
    std::string path = m_inputs[0].str();
    const int opened = m_player.OpenRead(path, 0);
    if (path != m_inputs[0].str() && !WorkerActive()) {
        m_inputs[0] = path;
    }
    if (!opened) {
        Warn(PathMessage(m_messages.cannotOpen, CString(path.c_str())));
        return;
    }
    SetWindowText(m_title + " : " + FileName(m_inputs[0]));
    if (StartPlayer(m_inputs[0])) {
        SetText(m_btnPlaySource, m_messages.stopText);
    }
}

void CBatchDlg::PlayResults() {
    if (StopPlaying() || m_waitingForWorker) {
        return;
    }
    m_playList = 'O';
    m_playIndex = 0;
    ResultEntry first = ResultOf(0);
    std::string path = first.path.str();
    const int opened = m_player.OpenRead(path, 0);
    if (path != first.path.str() && !WorkerActive()) {
        // A shortcut: its target plays from now on.
        first.path = path;
        m_resultPaths[0] = first.path;
    }
    if (!opened) {
        Warn(PathMessage(m_messages.cannotOpen, CString(path.c_str())));
        return;
    }
    // An unsaved result is its input's, with a star; a saved one has its own name.
    SetWindowText(first.unsaved ? m_title + " : " + FileName(m_inputs[0]) + " *"
                                : m_title + " : " + FileName(first.path));
    if (StartPlayer(first.path)) {
        SetText(m_btnPlayResult, m_messages.stopText);
    }
}

void CBatchDlg::PlaybackEnded() {
    m_playbackPending = false;
    m_player.Close();
    ++m_playIndex;
    if (m_playIndex >= m_fileCount) {
        ShowPlayTexts();
        SetWindowText(InputsCaption());
        return;
    }
    const bool results = m_playList == 'O';
    const int i = m_playIndex;
    const ResultEntry result = results ? ResultOf(i) : ResultEntry{};
    const CString entry = results ? result.path : m_inputs[i];
    std::string copy = entry.str();  // the list keeps its entry
    if (!m_player.OpenRead(copy, 0)) {
        // A result that was never made ends the sequence quietly.
        if (!results) {
            Warn(PathMessage(m_messages.cannotOpen, CString(copy.c_str())));
        }
        ShowPlayTexts();
        return;
    }
    SetWindowText(results && result.unsaved ? m_title + " : " + FileName(m_inputs[i]) + " *"
                                            : m_title + " : " + FileName(entry));
    if (!StartPlayer(entry)) {
        ShowPlayTexts();
    }
}

void CMainDlg::OnPlayOriginal() {
    PlayOriginal();
}

void CMainDlg::OnPlayResults() {
    PlayResults();
}

LRESULT CMainDlg::OnPlaybackEnd(WPARAM, LPARAM) {
    PlaybackEnded();
    return 0;
}

LRESULT CMainDlg::OnPlayBufferDone(WPARAM wParam, LPARAM) {
    m_player.OnBufferDone(reinterpret_cast<plat::WAVEHDR*>(wParam));
    return 0;
}
