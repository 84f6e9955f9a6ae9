// Message boxes, calls from a worker thread, the settings store, file dialogs, the folder
// browser and the shell.
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "tests/gui/fixture.h"

namespace {

using fixture::Gui;

// Turns an absolute host path into the drive form the Win32-style calls take: /tmp/x becomes
// Z:\tmp\x. A relative path would get the drive without a leading backslash and so not name a full
// path.
std::string DriveForm(const QString& host) {
    std::string d = "Z:" + host.toStdString();
    for (char& c : d) {
        if (c == '/')
            c = '\\';
    }
    return d;
}

// Starts without a name; the tests supply one through SetStartupInfo, as captions and the settings
// file name depend on it.
class App : public CWinApp {
  public:
    App() : CWinApp(nullptr) {}
};

// A scripted answer serves one box. The first box uses it up, so the other two fall back to their
// default buttons and print to standard error, which is captured from the second box on.
TEST_F(Gui, MessageBoxesTakeScriptedAnswersElseTheirDefaultButton) {
    guitest::AnswerNextMessageBox(IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "Overwrite x ?", "Tidalux", MB_YESNO), IDYES);

    ::testing::internal::CaptureStderr();
    // MB_DEFBUTTON2 makes No the default, so an unanswered question about losing output ends in
    // IDNO.
    EXPECT_EQ(MessageBoxA(nullptr, "Exit without saving output file(s)?", "Tidalux",
                          MB_YESNO | MB_DEFBUTTON2),
              IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Cannot open\n\rZ:\\a.wav", "Tidalux", MB_OK), IDOK);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Tidalux: Exit without saving output file(s)?"), std::string::npos) << err;
    // The printed copy has a plain "\n" where the box text has "\n\r"; the record checked below
    // keeps the text unchanged.
    EXPECT_NE(err.find("Cannot open\nZ:\\a.wav"), std::string::npos) << err;

    const auto boxes = guitest::MessageBoxes();
    // Stops the test here if the count is off, since the next lines index into the list.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes[0].scripted);
    EXPECT_FALSE(boxes[1].scripted);
    EXPECT_EQ(boxes[2].text, "Cannot open\n\rZ:\\a.wav");
}

TEST_F(Gui, ApplicationBoxUsesTheApplicationNameAndTheWarningIcon) {
    App app;
    // The caption comes from the registered application object, so the test means something only
    // when that object is this one.
    if (AfxGetApp() != &app)
        GTEST_SKIP() << "another application object is registered";
    app.SetStartupInfo("Tidalux", "Tidalux", "");
    guitest::AnswerNextMessageBox(IDNO);
    // The number is looked up in the string table. Nothing fills in the text, so "%s" is still
    // there in the recorded box.
    EXPECT_EQ(AfxMessageBox(118, MB_YESNO | MB_DEFBUTTON2), IDNO);
    MessageBeep(MB_ICONWARNING);
    const auto boxes = guitest::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Tidalux");
    EXPECT_EQ(boxes[0].text, "Overwrite %s ?");
    // The caller passed no icon; AfxMessageBox added the warning one.
    EXPECT_EQ(boxes[0].type, UINT{MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING});
    // Only the explicit MessageBeep counts, so showing the box must not add a beep.
    EXPECT_EQ(guitest::BeepCount(), 1);
}

class ThreadDlg : public CDialog {
  public:
    ThreadDlg() : CDialog(fixture::kDialog) {}
    // A plain member is enough because the handler is expected to write it on the same thread that
    // reads it after the wait.
    std::thread::id handledOn;

  protected:
    // Doubling the argument shows that it reached the handler and that the result travelled back
    // to the sender: 21 gives 42.
    afx_msg LRESULT OnAsk(WPARAM w, LPARAM) {
        handledOn = std::this_thread::get_id();
        return static_cast<LRESULT>(w * 2);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ThreadDlg, CDialog)
ON_MESSAGE(WM_USER + 50, OnAsk)
END_MESSAGE_MAP()

TEST_F(Gui, WorkerCallsRunOnTheInterfaceThreadWhileItKeepsDispatching) {
    ThreadDlg dlg;
    fixture::RunModal(dlg, [&](HWND h) {
        std::atomic<bool> done{false};
        std::atomic<int> answer{0};
        std::atomic<LRESULT> sent{0};
        std::atomic<BOOL> againDisabled{FALSE};
        RECT grown{};
        // Scripted before the worker starts, so the answer is already waiting when its message box
        // comes up.
        guitest::AnswerNextMessageBox(IDOK);
        // A worker changes captions, buttons, the progress bar and the window size, asks a
        // question and sends a message, as the processing run does.
        AfxBeginThread(
            [](LPVOID p) -> UINT {
                // AfxBeginThread takes a plain function and one pointer, so the capturing closure
                // travels on the heap. The unique_ptr takes ownership here and deletes it when the
                // thread function returns.
                std::unique_ptr<std::function<void()>> ctx(static_cast<std::function<void()>*>(p));
                (*ctx)();
                return 0;
            },
            new std::function<void()>([&, h] {
                SetWindowTextA(GetDlgItem(h, fixture::kStatus), "from the worker");
                EnableWindow(GetDlgItem(h, IDOK), FALSE);
                // EnableWindow reports whether the window was disabled before the call, so the
                // second of two identical calls returns TRUE.
                againDisabled =
                    EnableWindow(GetDlgItem(h, IDOK), FALSE);  // no change: was disabled
                // The bar starts hidden; its position is set first and has to survive being shown.
                SendMessageA(GetDlgItem(h, fixture::kProgress), PBM_SETPOS, 40, 0);
                ShowWindow(GetDlgItem(h, fixture::kProgress), SW_SHOW);
                RECT r;
                GetWindowRect(h, &r);
                MoveWindow(h, r.left, r.top, r.right - r.left, r.bottom - r.top + 50, TRUE);
                GetWindowRect(h, &grown);
                // Subtracting the old height leaves the growth as bottom minus top. With top 100,
                // an old bottom of 300 and a new one of 350, bottom becomes 350 - 200 = 150, and
                // 150 - 100 = 50.
                grown.bottom -= r.bottom - r.top;  // the growth
                answer = MessageBoxA(h, "Cannot create\n\rx", "Tidalux", MB_OK);
                sent = SendMessageA(h, WM_USER + 50, 21, 0);
                // Stored last: once the waiting thread sees true, the earlier writes are visible
                // to it too, including grown, which is not atomic.
                done = true;
            }));
        // This body runs on the interface thread, which has to carry out the worker's calls.
        // Joining the worker instead of pumping messages would leave the two waiting for each
        // other.
        EXPECT_TRUE(AfxPumpMessagesUntil([&] { return done.load(); }, 5000));
        char text[64];
        GetWindowTextA(GetDlgItem(h, fixture::kStatus), text, sizeof text);
        EXPECT_STREQ(text, "from the worker");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDOK)));
        EXPECT_TRUE(againDisabled.load());
        EXPECT_EQ(SendMessageA(GetDlgItem(h, fixture::kProgress), PBM_GETPOS, 0, 0), 40);
        EXPECT_TRUE(guitest::Widget(GetDlgItem(h, fixture::kProgress))->isVisible());
        EXPECT_EQ(grown.bottom - grown.top, 50);
        EXPECT_EQ(answer.load(), IDOK);
        EXPECT_EQ(sent.load(), 42);
        EXPECT_EQ(dlg.handledOn, std::this_thread::get_id());
    });
}

TEST_F(Gui, SettingsRoundTripKeepsIntegersAndStrings) {
    QTemporaryDir config;
    // Set before a key is chosen, so the settings file lands in the temporary folder and not in
    // the user's own configuration.
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    App app;
    app.SetStartupInfo("Tidalux", "Tidalux", "");
    app.SetRegistryKey("Orvatek\\QX4");
    // The backslash in the key becomes a folder level, and the application name becomes the file
    // name.
    EXPECT_EQ(QString::fromStdString(app.GetProfileFilePath().str()),
              config.path() + "/Orvatek/QX4/Tidalux.ini");
    EXPECT_EQ(app.GetProfileInt("info", "strength", 25), 25u);  // absent: the default
    EXPECT_STREQ(app.GetProfileString("info", "dir", "Z:\\Media"), "Z:\\Media");

    EXPECT_TRUE(app.WriteProfileInt("info", "strength", 140));
    // The reader returns an unsigned value, so -1 comes back as 4294967295 and needs the cast
    // below to compare equal.
    EXPECT_TRUE(app.WriteProfileInt("info", "out_bit", -1));
    // The comma, semicolon, equals sign and backslash have special meaning in INI files and must
    // be stored so that they read back unchanged.
    EXPECT_TRUE(app.WriteProfileString("info", "temp_dir", "Z:\\tmp\\a, b;c=d"));
    // Digits written as a string must still read back as a string.
    EXPECT_TRUE(app.WriteProfileString("info", "dir", "25"));

    // A second object has to find the values in the file. The first one is still alive, so its
    // writes must be readable before it is destroyed.
    App again;
    again.SetStartupInfo("Tidalux", "Tidalux", "");
    again.SetRegistryKey("Orvatek\\QX4");
    EXPECT_EQ(again.GetProfileInt("info", "strength", 0), 140u);
    EXPECT_EQ(static_cast<int>(again.GetProfileInt("info", "out_bit", 16)), -1);
    EXPECT_STREQ(again.GetProfileString("info", "temp_dir"), "Z:\\tmp\\a, b;c=d");
    EXPECT_STREQ(again.GetProfileString("info", "dir"), "25");
    EXPECT_EQ(again.GetProfileInt("info", "temp_dir", 7), 7u) << "a string is no integer";

    QSettings raw(config.path() + "/Orvatek/QX4/Tidalux.ini", QSettings::IniFormat);
    EXPECT_EQ(raw.value("info/strength").toString(), QString("140"));

    // Another program name is another file.
    App other;
    other.SetStartupInfo("Renamed", "Renamed", "");
    other.SetRegistryKey("Orvatek\\QX4");
    EXPECT_EQ(other.GetProfileInt("info", "strength", 25), 25u);
    // The folder it names disappears when config goes out of scope, so later tests must not
    // inherit the setting.
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Gui, OpenDialogYieldsFullPathsAndLeavesTheCurrentFolderThere) {
    QTemporaryDir dir;
    const std::string folder = DriveForm(dir.path());
    // Zeroed because lpstrFile also carries the initial file name into the dialog; an empty one
    // gives the empty fileName checked below.
    char buffer[65536] = {};
    CFileDialog open(TRUE, "wav", "*.wav", OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT,
                     "Waveform files (*.wav)|*.wav||", nullptr);
    // The paths are later read out of this buffer, so it has to stay in place until the loop over
    // them is finished.
    open.m_ofn.lpstrFile = buffer;
    open.m_ofn.nMaxFile = 65535;
    guitest::AnswerNextFileDialog({folder + "\\b.wav", folder + "\\a.wav", folder + "\\C.wav"});
    ASSERT_EQ(open.DoModal(), IDOK);
    std::vector<std::string> paths;
    // GetNextPathName moves pos forward and sets it to null after the last path, which ends the
    // loop.
    for (POSITION pos = open.GetStartPosition(); pos;)
        paths.push_back(open.GetNextPathName(pos).str());
    // The order is that of the selection, not alphabetical.
    EXPECT_EQ(paths, (std::vector<std::string>{folder + "\\b.wav", folder + "\\a.wav",
                                               folder + "\\C.wav"}));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Both sides are made canonical because a temporary path may pass through symbolic links,
    // which getcwd resolves.
    EXPECT_EQ(QDir(cwd).canonicalPath(), QDir(dir.path()).canonicalPath());
    const auto calls = guitest::FileDialogs();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].filter, "Waveform files (*.wav)");
    EXPECT_EQ(calls[0].fileName, "");

    // A selection that does not fit the buffer fails like a cancel; so does no answer.
    CFileDialog small(TRUE, "wav", nullptr, OFN_EXPLORER | OFN_ALLOWMULTISELECT, nullptr, nullptr);
    char tiny[16];
    small.m_ofn.lpstrFile = tiny;
    small.m_ofn.nMaxFile = sizeof tiny;
    guitest::AnswerNextFileDialog({folder + "\\long-name-1.wav", folder + "\\long-name-2.wav"});
    // Sixteen bytes cannot hold even one of these names. The call fails as a whole, so there is no
    // partial list to walk through.
    EXPECT_EQ(small.DoModal(), IDCANCEL);
    EXPECT_EQ(small.GetStartPosition(), nullptr);
    // The failed call used up its scripted answer, so this one has none and cancels.
    EXPECT_EQ(small.DoModal(), IDCANCEL);
}

TEST_F(Gui, SaveDialogAddsTheDefaultExtension) {
    QTemporaryDir dir;
    const std::string folder = DriveForm(dir.path());
    // The extension is given with its dot, yet the result has to be "renamed.wav" and not
    // "renamed..wav". The initial path is split into the folder and the name that the dialog
    // receives.
    CFileDialog save(FALSE, ".wav", (folder + "\\song.wav").c_str(), OFN_LONGNAMES,
                     "Waveform files (*.wav)|*.wav||", nullptr);
    guitest::AnswerNextFileDialog({folder + "\\renamed"});
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName().str(), folder + "\\renamed.wav");
    const auto calls = guitest::FileDialogs();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].initialFolder, folder);
    EXPECT_EQ(calls[0].fileName, "song.wav");
}

TEST_F(Gui, FolderBrowserAndShellOpen) {
    char name[MAX_PATH] = {};
    BROWSEINFOA info{nullptr,
                     nullptr,
                     name,
                     "\x88\xea\x8e\x9e\x83\x74\x83\x40\x83\x43\x83\x8b\x92\x75\x82\xab\x8f\xea",
                     BIF_STATUSTEXT,
                     nullptr,
                     0,
                     0};
    EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);  // unanswered on offscreen: cancelled
    guitest::AnswerNextFolderBrowser("Z:\\tmp\\work");
    LPITEMIDLIST item = SHBrowseForFolderA(&info);
    ASSERT_NE(item, nullptr);
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListA(item, path));
    // The returned item belongs to the caller; its path has already been copied into the local
    // buffer.
    CoTaskMemFree(item);
    EXPECT_STREQ(path, "Z:\\tmp\\work");
    // The display name is the last component of the chosen folder, written to the buffer set in
    // info.
    EXPECT_STREQ(name, "work");
    const auto titles = guitest::FolderBrowsers();
    // The cancelled call is recorded as well, so there are two titles.
    ASSERT_EQ(titles.size(), 2u);
    // The title comes as Shift-JIS bytes (code page 932) and is shown as its characters.
    EXPECT_EQ(titles[0], "一時ファイル置き場");

    QTemporaryDir dir;
    // The page has to exist, since opening a local file that is missing fails, as the second call
    // shows.
    QFile page(dir.filePath("Tidalux.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    const std::string folder = DriveForm(dir.path());
    guitest::AnswerNextShellOpen(true);
    // ShellExecuteA signals success with a value above 32; anything up to 32 is an error code.
    EXPECT_GT(
        reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", (folder + "\\Tidalux.htm").c_str(),
                                                nullptr, folder.c_str(), SW_SHOWNORMAL)),
        32);
    EXPECT_LE(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open",
                                                      (folder + "\\preferences.htm").c_str(),
                                                      nullptr, folder.c_str(), SW_SHOWNORMAL)),
              32);
    guitest::AnswerNextShellOpen(false);
    EXPECT_LE(
        reinterpret_cast<INT_PTR>(ShellExecuteA(
            nullptr, "open", "https://tidalux.example/index.htm", nullptr, nullptr, SW_SHOWNORMAL)),
        32);
    const auto opens = guitest::ShellOpens();
    // Three calls leave two records: the missing page is turned down before it counts as an open.
    // The scripted refusal of the web address is recorded.
    ASSERT_EQ(opens.size(), 2u);
    // A local target is recorded as a host path, while the web address below stays as it was
    // passed.
    EXPECT_EQ(QString::fromStdString(opens[0].target), dir.filePath("Tidalux.htm"));
    EXPECT_EQ(opens[1].target, "https://tidalux.example/index.htm");
}

}  // namespace
