#include "ui/main_dlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/clean.h"
#include "engine/open_failure.h"
#include "engine/pipeline.h"
#include "engine/unchanged.h"
#include "engine/wave_sinks.h"
#include "platform/os/user_paths.h"
#include "ui/about_dlg.h"
#include "ui/noise_app.h"

namespace {

// The header a result is written with (fmt, fact and data chunks).
constexpr int64_t kResultHeaderBytes = 58;

// The callbacks of the window's run, as the frame pipeline takes them. They run on the
// worker thread; the button and the message box go through the window's handles.
void SetRunCallbacks(CMainDlg& dlg, CleanJob& job) {
    job.stopRequested = &dlg.m_stopRequested;
    job.progress = [&dlg](double percent) { dlg.m_progressPercent = percent; };
    job.finished = [&dlg] { dlg.m_runFinished = 1; };
    // Results that the window is discarding (the run was stopped for that) are not offered.
    job.firstBlockWritten = [&dlg] {
        if (dlg.m_runDiscarded == 0) {
            dlg.m_btnPlayResult.EnableWindow(TRUE);
        }
    };
    job.writeFailed = [&dlg] {
        CString text;
        text.LoadString(IDS_CANNOT_WRITE);
        dlg.Warn(text, MB_ICONWARNING);
    };
}

// String `id` formatted with one path.
CString FormatText(UINT id, const CString& path) {
    return CBatchDlg::PathMessage(id, path);
}

// Where the Open dialog first starts: the person's music folder (or home), or the current
// folder without either.
CString DefaultMediaFolder() {
    const std::string folder = plat::MusicFolder();
    return CString(folder.empty() ? "." : folder.c_str());
}

}  // namespace

BEGIN_MESSAGE_MAP(CMainDlg, CBatchDlg)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_DESTROY()
ON_WM_ENDSESSION()
ON_BN_CLICKED(IDC_MAIN_OPEN, OnOpen)
ON_BN_CLICKED(IDC_MAIN_START, OnStart)
ON_BN_CLICKED(IDC_MAIN_HELP, OnHelp)
ON_BN_CLICKED(IDC_MAIN_PLAY_SOURCE, OnPlayOriginal)
ON_BN_CLICKED(IDC_MAIN_PLAY_RESULT, OnPlayResults)
ON_BN_CLICKED(IDC_MAIN_PREFS, OnPreferences)
ON_COMMAND_RANGE(IDC_MAIN_CLARIFY, IDC_MAIN_SCRUB, OnOptionChanged)
ON_WM_TIMER()
ON_WM_HSCROLL()
ON_WM_DROPFILES()
ON_MESSAGE(200, OnPlaybackEnd)
ON_MESSAGE(102, OnPlayBufferDone)
END_MESSAGE_MAP()

CMainDlg::CMainDlg()
    : CBatchDlg("Tidalux", IDD_MAIN, IDM_ABOUT,
                {.aboutText = 101,
                 .helpMissing = 123,
                 .wavFilter = 125,
                 .readOnly = 133,
                 .cannotDeleteOld = 113,
                 .cannotDeleteTemp = 119,
                 .cannotRename = 114,
                 .overwriteAsk = 118,
                 .overwriteOne = 112,
                 .overwriteTwo = 120,
                 .overwriteThree = 128,
                 .overwriteMany = 129,
                 .cannotOpen = 105,
                 .stopText = 108,
                 .cannotPlay = 122,
                 .playSourceText = 109,
                 .playResultText = 110,
                 .needSpace = 103,
                 .noCapacity = 124,
                 .cannotCreateFolder = 127,
                 .badDrive = 130,
                 .cdromDrive = 132,
                 .removableDrive = 131,
                 .noHomepage = 143,
                 .progressTime = 115,
                 .progressNoTime = 134},
                // posted when an automatic run ends: Save
                IDOK),
      m_scrub(0) {
    m_statusText = "";
    m_hIcon = static_cast<HICON>(LoadImageA(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDI_MAIN),
                                            IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
}

CMainDlg::~CMainDlg() {
    m_analysisWindow.Resize(0);
    if (m_hIcon != nullptr) {
        DestroyIcon(m_hIcon);
    }
}

void CMainDlg::DoDataExchange(CDataExchange* pDX) {
    CBatchDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDCANCEL, m_btnExit);
    DDX_Control(pDX, IDC_MAIN_HELP, m_btnHelp);
    DDX_Control(pDX, IDC_MAIN_OPEN, m_btnOpen);
    DDX_Control(pDX, IDC_MAIN_PREFS, m_btnPrefs);
    DDX_Check(pDX, IDC_MAIN_CLARIFY, m_clarify);
    DDX_Check(pDX, IDC_MAIN_SCRUB, m_scrub);
    DDX_Control(pDX, IDC_MAIN_PROGRESS, m_progress);
    DDX_Control(pDX, IDOK, m_btnSave);
    DDX_Control(pDX, IDC_MAIN_START, m_btnStart);
    DDX_Control(pDX, IDC_MAIN_PLAY_RESULT, m_btnPlayResult);
    DDX_Control(pDX, IDC_MAIN_PLAY_SOURCE, m_btnPlaySource);
    DDX_Text(pDX, IDC_MAIN_STATUS, m_statusText);
}

BOOL CMainDlg::OnInitDialog() {
    if (!CBatchDlg::OnInitDialog()) {
        return FALSE;
    }

    // One picture for all three faces; caption under the picture.
    const struct {
        CPictureButton* button;
        UINT bitmap;
    } pictures[] = {
        {&m_btnOpen, IDB_OPEN}, {&m_btnPlaySource, IDB_PLAY},   {&m_btnPlayResult, IDB_PLAY},
        {&m_btnSave, IDB_SAVE}, {&m_btnPrefs, IDB_PREFERENCES}, {&m_btnHelp, IDB_HELP},
        {&m_btnExit, IDB_EXIT}, {&m_btnStart, IDB_START},
    };
    for (const auto& p : pictures) {
        p.button->LoadBitmaps(p.bitmap, p.bitmap, p.bitmap);
        p.button->SetLayout(CPictureButton::LayoutCaptionBottom);
    }

    // The strength slider takes the place of the hidden placeholder.
    if (CWnd* placeholder = GetDlgItem(IDC_MAIN_SLIDER)) {
        CRect place;
        placeholder->GetWindowRect(&place);
        ScreenToClient(&place);
        if (m_slider.Create(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS, place, this, IDC_MAIN_SLIDER)) {
            m_slider.SetTicFreq(10);
            m_slider.SetLineSize(1);
            m_slider.SetPageSize(10);
            m_slider.SetRange(0, 100, TRUE);
            m_slider.SetPos(m_strength);
        }
    }

    // Every frame is weighted by this window; a window that could not be filled would make
    // the pipeline refuse every input, so the program says so and ends instead.
    if (!FillAnalysisWindow(m_analysisWindow)) {
        Warn(CString("Not enough memory for the analysis window."), MB_ICONWARNING);
        EndDialog(IDCANCEL);
        return TRUE;
    }
    Waveform_::InitPlayback(GetSafeHwnd(), 200, 102);

    DragAcceptFiles(TRUE);

    m_running = 0;
    m_stopRequested = 0;
    m_batchMode = 0;
    m_fileCount = 0;

    // Inputs from the command line, or else the folder the Open dialog starts in.
    if (!TakeCommandLine(AfxGetApp()->GetArguments())) {
        FindStartFolder(DefaultMediaFolder());
    }
    return TRUE;
}

void CMainDlg::TakeRunOptions() {
    m_runClarify = m_clarify;
    m_runScrub = m_scrub;
    m_runAdaptive = m_adaptive;
}

void CMainDlg::ProcessFiles() {
    CRect frame;
    GetWindowRect(&frame);
    MoveWindow(frame.left, frame.top, frame.Width(), frame.Height() + kRunExtraHeight, TRUE);
    m_progress.SetPos(0);
    m_progress.ShowWindow(SW_SHOW);
    m_btnSave.EnableWindow(FALSE);
    m_btnPlayResult.EnableWindow(FALSE);
    m_btnPrefs.EnableWindow(FALSE);
    SetStartText(IDS_RUN_STOP);

    for (m_fileIndex = 0; m_fileIndex < m_fileCount; ++m_fileIndex) {
        const int i = m_fileIndex;
        const CString output = TempOutputFor(m_inputs[i]);
        {
            const std::lock_guard<std::mutex> results(m_resultsMutex);
            m_tempOutputs[i] = output;
            m_resultPaths[i] = output;
            m_hasOutput[i] = output.IsEmpty() ? m_hasOutput[i] : 1;
        }
        if (output.IsEmpty()) {
            break;  // TempOutputFor has said why
        }

        // A shortcut in the list becomes its target here.
        std::string input = m_inputs[i].str();
        const int opened = m_source.OpenRead(input, 0);
        if (input != m_inputs[i].str()) {
            m_inputs[i] = input;
        }
        if (!opened) {
            // The message says why, as it does for the refusals and failures below.
            const std::string reason = OpenFailureReason(m_source, true);
            m_source.Close();
            ForgetOutput(i);
            Warn(FormatText(m_messages.cannotOpen, m_inputs[i]) + "\n\r" + reason.c_str());
        } else if (!CleanOpenedInput(i, output)) {
            EndRun();
            m_progressPercent = 100.0;
            return;
        }
        // Also after an input that could not be read: a stop asked for while its message
        // was up must not start the next one.
        if (m_stopRequested) {
            break;
        }
    }
    EndRun();
    TellUnchanged();
}

bool CMainDlg::CleanOpenedInput(int i, const CString& output) {
    WaveformInput input(m_source, m_inputs[i].str());
    // The result can be played while it grows: its header is brought up to date after
    // every hop. What the run does not keep is removed.
    WaveFileSink result(m_target, output.str(), HeaderCommits::EveryHop);
    CleanJob job;
    job.input = &input;
    job.result = &result;
    // The threshold follows the slider's position when each input starts.
    job.settings.strength = m_slider.GetPos();
    job.settings.clarify = m_runClarify != 0;
    job.settings.scrub = m_runScrub != 0;
    // The recordings people have: 24- and 32-bit PCM and float too, up to the pipeline's
    // channels. The Preferences' width decides for 8- and 16-bit inputs; a wider input's
    // result keeps the input's own format.
    job.settings.wideFormats = true;
    const FrameFormat format = input.Format();
    const bool narrow = (format.bits == 8 || format.bits == 16) && !format.floating;
    job.settings.outBits = narrow && (m_outBits == 8 || m_outBits == 16) ? m_outBits : 0;
    // A WAV file holds less than 4 GiB: a result that would not fit (an 8-bit input of more
    // than 2 GiB made 16-bit) is refused before anything is written.
    const int64_t outBytes =
        job.settings.outBits != 0 ? job.settings.outBits / 8 : (format.bits + 7) / 8;
    const int64_t resultBytes = format.frames * format.channels * outBytes;
    if (resultBytes > Waveform_::kWholeWavData - kResultHeaderBytes) {
        m_source.Close();
        ForgetOutput(i);
        char reason[160];
        std::snprintf(reason, sizeof reason,
                      "its result would hold %lld bytes of samples, more than a WAV file can (4 "
                      "GiB)",
                      static_cast<long long>(resultBytes));
        Warn(FormatText(m_messages.cannotOpen, m_inputs[i]) + "\n\r" + reason);
        return true;
    }
    // The adaptive method needs no strength, Clarify or Scrub.
    job.settings.adaptive = m_runAdaptive != 0;
    job.window = &m_analysisWindow;
    SetRunCallbacks(*this, job);
    // The pipeline runs as RunMono or RunStereo, on the job that CleanOne prepared.
    job.runPipeline = [this](const PipelineJob& pipeline) {
        m_pipeline = &pipeline;
        const int channels = pipeline.source->Channels();
        if (channels == 1) {
            RunMono();
        } else if (channels == 2) {
            RunStereo();
        } else {
            // More channels than the two loops of the window take: the same loop for any
            // count.
            m_threshold = pipeline.threshold;
            m_pipelineResult = ::RunPipeline(pipeline);
        }
        m_pipeline = nullptr;
        return m_pipelineResult;
    };
    const CleanReport report = CleanOne(job);
    m_source.Close();
    if (report.end == CleanEnd::Completed) {
        CountResult(i, output, report);
        return true;
    }
    // Nothing is left of the result: the input keeps no output. (A player that has it open
    // goes on playing it.)
    ForgetOutput(i);
    switch (report.end) {
        case CleanEnd::Unsupported:
            // A WAV file that the pipeline has no conversion for: said before its output
            // exists.
        case CleanEnd::ReadFailed:
            // The input gave out inside its data: what was cleaned of it is no result.
            Warn(FormatText(m_messages.cannotOpen, m_inputs[i]) + "\n\r" + report.reason.c_str());
            return true;
        case CleanEnd::CannotCreate:
            Warn(FormatText(IDS_CANNOT_CREATE, output));
            return false;
        default:
            // Stopped, or the disk refused the rest (said by the pipeline's callback): the
            // file held only the input's beginning. Saved over the input it would cut the
            // recording short, so it is no result.
            return true;
    }
}

void CMainDlg::CountResult(int i, const CString& output, const CleanReport& report) {
    Unchanged& u = m_unchanged;
    ++u.results;
    u.strength = report.strength;
    u.scrub = report.scrub;
    double rms = 0.0, inputRms = 0.0;
    std::string why;
    if (!ResultChange(m_inputs[i].str(), output.str(), rms, inputRms, why) ||
        !CameOutUnchanged(rms, inputRms)) {
        return;
    }
    ++u.unchanged;
    CleanSettings settings;
    settings.clarify = m_runClarify != 0;
    settings.outBits = report.output.bits;
    settings.wideFormats = true;
    int strength = -1;
    bool scrub = false;
    if (!SuggestSetting(m_inputs[i].str(), settings, m_analysisWindow, m_stopRequested, strength,
                        scrub)) {
        return;
    }
    ++u.measured;
    const bool stronger =
        (scrub && !report.scrub) || (scrub == report.scrub && strength > report.strength);
    if (stronger) {
        u.lowest = u.lowest < 0 ? strength : std::min(u.lowest, strength);
        u.highest = std::max(u.highest, strength);
        u.withScrub = u.withScrub || scrub;
    }
}

void CMainDlg::TellUnchanged() {
    const Unchanged u = m_unchanged;
    m_unchanged = Unchanged();
    // A run whose results are being thrown away tells nothing; automatic mode's results are
    // saved while its worker ends (the window closes then, marking them discarded).
    if (u.unchanged == 0 || (m_runDiscarded != 0 && m_batchMode != 1)) {
        return;
    }
    char text[600];
    int n = u.results == 1
                ? std::snprintf(text, sizeof text,
                                "The result came out as its input to within rounding")
                : std::snprintf(text, sizeof text,
                                "%d of %d results came out as their inputs to within rounding",
                                u.unchanged, u.results);
    n += std::snprintf(text + n, sizeof text - n,
                       ": at strength %d%s next to nothing fell below the noise threshold.\n\r",
                       u.strength, u.scrub ? " with Scrub" : "");
    // One unchanged result is spoken of as "its", several as "their".
    const bool one = u.unchanged == 1;
    if (u.lowest >= 0 && u.lowest == u.highest) {
        std::snprintf(text + n, sizeof text - n,
                      "The steady noise of %s quietest stretches suggests strength %d%s.",
                      one ? "its" : "their", u.lowest, u.withScrub ? " with Scrub" : "");
    } else if (u.lowest >= 0) {
        std::snprintf(text + n, sizeof text - n,
                      "The steady noise of %s quietest stretches suggests strength %d to "
                      "%d%s.",
                      one ? "its" : "their", u.lowest, u.highest, u.withScrub ? " with Scrub" : "");
    } else if (u.measured > 0) {
        std::snprintf(text + n, sizeof text - n,
                      "%s to hold no steady noise that a stronger setting would find.",
                      one ? "It seems" : "They seem");
    } else {
        std::snprintf(text + n, sizeof text - n,
                      "For louder noise move the slider towards Hard (10 more doubles the "
                      "threshold) or tick Scrub.");
    }
    if (m_batchMode == 1) {
        // Nobody reads a box in automatic mode: one line on standard error instead.
        char* lineBreak = std::strstr(text, "\n\r");
        if (lineBreak != nullptr) {
            lineBreak[0] = ' ';
            std::memmove(lineBreak + 1, lineBreak + 2, std::strlen(lineBreak + 2) + 1);
        }
        std::fprintf(stderr, "%s: %s\n", m_title.GetString(), text);
        return;
    }
    MessageBox(text, m_title, MB_OK | MB_ICONINFORMATION);
}

void CMainDlg::RunMono() {
    m_threshold = m_pipeline->threshold;
    m_pipelineResult = ::RunMono(*m_pipeline);
}

void CMainDlg::RunStereo() {
    m_threshold = m_pipeline->threshold;
    m_pipelineResult = ::RunStereo(*m_pipeline);
}

void CMainDlg::EndRun() {
    m_progress.ShowWindow(SW_HIDE);
    CRect frame;
    GetWindowRect(&frame);
    MoveWindow(frame.left, frame.top, frame.Width(), frame.Height() - kRunExtraHeight, TRUE);
    m_strength = m_slider.GetPos();
    // Results that the window is discarding are not offered again, and buttons with no
    // result behind them (every input failed or was stopped) stay off.
    if (m_runDiscarded == 0) {
        m_btnSave.EnableWindow(HasUnsavedResult());
        m_btnPlayResult.EnableWindow(HasPlayableResult());
    }
    m_btnPrefs.EnableWindow(TRUE);
    SetStartText(IDS_RUN_START);
}

void CMainDlg::SetStartText(UINT textId) {
    CString text;
    text.LoadString(textId);
    m_btnStart.SetWindowText(text);
    m_btnStart.InvalidateRect(nullptr, TRUE);
}

void CMainDlg::ForgetOutput(int index) {
    // The name was taken by creating an empty file (TempOutputFor): it goes with the result.
    if (!m_tempOutputs[index].IsEmpty()) {
        plat::Remove(m_tempOutputs[index]);
    }
    const std::lock_guard<std::mutex> results(m_resultsMutex);
    m_tempOutputs[index].Empty();
    m_resultPaths[index].Empty();
    m_hasOutput[index] = 0;
}

void CMainDlg::OnSysCommand(UINT id, LPARAM lParam) {
    if ((id & 0xFFF0) == IDM_ABOUT) {
        CAboutDlg about;
        about.DoModal();
        return;
    }
    CBatchDlg::OnSysCommand(id, lParam);
}

void CMainDlg::OnPaint() {
    if (!IsIconic()) {
        CBatchDlg::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    CRect client;
    GetClientRect(&client);
    const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CMainDlg::OnQueryDragIcon() {
    return m_hIcon;
}

void CMainDlg::OnDestroy() {
    // A run still going (the window closed by the automatic Save, or while a run ends)
    // finishes before anything it uses goes away.
    if (WorkerActive()) {
        m_runDiscarded = 1;
        m_stopRequested = 1;
        WaitForWorker();
    }
    // The settings are stored from the members after the window has gone: take what the
    // user left on screen.
    UpdateData(TRUE);
    if (m_slider.GetSafeHwnd() != nullptr) {
        m_strength = m_slider.GetPos();
    }
    m_player.StopPlayback();
    m_player.Close();
    // The window will not see the device's last notifications: the device closes now.
    AudioStream::ClosePlayback();
    DiscardResults();
    CBatchDlg::OnDestroy();
}

void CMainDlg::OnEndSession(BOOL ending) {
    if (!ending || m_batchMode != 1) {
        return;
    }
    // Told to stop (a signal): like Stop, then leaving without Save. The window's end
    // stops the run and deletes every result (OnDestroy); the inputs stay as they are.
    m_sessionEnded = 1;
    EndDialog(IDCANCEL);
}

void CMainDlg::OnOpen() {
    if (!m_waitingForWorker) {
        OpenInputs();
    }
}

void CMainDlg::OnStart() {
    if (m_waitingForWorker || (m_running == 0 && WorkerActive())) {
        return;  // a run is beginning or ending: this press would start a second one
    }
    while (ValidateTempFolder() == 0) {
        if (m_batchMode == 1 && AfxIsUnattended()) {
            // Nobody can mend the folder in the Preferences: the reason has been printed.
            std::fprintf(stderr,
                         "%s: the temporary folder \"%s\" cannot be used; no input was "
                         "touched\n",
                         m_title.GetString(), plat::ShownPath(m_tempDir.str()).c_str());
            AfxSetExitStatus(1);
            EndDialog(IDCANCEL);
            return;
        }
        OnPreferences();
    }
    StartRun();
}

void CMainDlg::OnTimer(UINT_PTR id) {
    UpdateProgress();
    CBatchDlg::OnTimer(id);
}

void CMainDlg::OnDropFiles(HDROP drop) {
    if (m_waitingForWorker) {
        DragFinish(drop);  // a new list is being taken already
        return;
    }
    DropInputs(drop);
}

void CMainDlg::OnOptionChanged(UINT) {
    InvalidateResults();
}

void CMainDlg::OnHScroll(UINT code, UINT pos, CScrollBar* scrollBar) {
    UpdateData(TRUE);
    if (m_slider.GetPos() != m_strength) {
        InvalidateResults();
    }
    CBatchDlg::OnHScroll(code, pos, scrollBar);
}

void CMainDlg::InvalidateResults() {
    m_btnPlayResult.EnableWindow(FALSE);
    m_btnSave.EnableWindow(FALSE);
    // The run stops and ends before its files go: none is deleted while still written,
    // and the run's end does not offer the discarded results again.
    if (WorkerActive()) {
        StopAndWait();
        // Its last hops may have offered the result for playing before it stopped.
        m_btnPlayResult.EnableWindow(FALSE);
        m_btnSave.EnableWindow(FALSE);
    }
    DiscardResults();
}
