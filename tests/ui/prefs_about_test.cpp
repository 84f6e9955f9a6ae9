// The Preferences dialog opened from the main window, the About box from the system menu,
// and the help pages and home page through the desktop's handler. Real windows on the
// offscreen platform, driven inside their modal loops.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/gui/testing.h"
#include "platform/os/files.h"
#include "tests/shown_modal.h"
#include "tests/ui/drive_paths.h"
#include "tests/ui/private_home.h"
#include "ui/about_dlg.h"
#include "ui/main_dlg.h"
#include "ui/noise_app.h"
#include "ui/prefs_dlg.h"

namespace fs = std::filesystem;

namespace {

std::string Text(HWND dialog, int id) {
    char text[MAX_PATH] = {};
    GetWindowTextA(GetDlgItem(dialog, id), text, MAX_PATH);
    return text;
}

bool Checked(HWND dialog, int id) {
    return SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void ClickItem(HWND dialog, int id) {
    guitest::Click(GetDlgItem(dialog, id));
    guitest::ProcessEvents();
}

// The folder of the running program, in host form.
fs::path ProgramFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guitest::EnsureApplication();
        guitest::Reset();
        theApp.SetArguments({});
        m_temp = m_home.Root() / "temp";
        fs::create_directories(m_temp);
        dlg.m_tempDir = Drive(m_temp);
        dlg.m_outBits = 16;
    }

    // Opens the main window; inside it, opens Preferences with the button and runs `inPrefs`
    // on each showing of the dialog in turn (each must close it); then `after` runs in the
    // main window, which is closed afterwards.
    void WithPreferences(const std::vector<std::function<void(HWND)>>& inPrefs,
                         const std::function<void()>& before, const std::function<void()>& after) {
        RunShownModal(
            dlg,
            [&](HWND) {
                before();
                for (const auto& step : inPrefs) {
                    guitest::OnNextDialog(step);
                }
                shown = 0;
                guitest::Click(dlg.m_btnPrefs.GetSafeHwnd());
                guitest::ProcessEvents();
                after();
                dlg.m_hasOutput.fill(0);  // nothing to ask about when closing
                dlg.EndDialog(IDCANCEL);
            },
            IDCANCEL);
    }

    // A result of input 0 as a run leaves it, with result Play and Save enabled.
    fs::path FakeResult() {
        const fs::path result = m_temp / "x!1-0";
        std::ofstream(result) << "result";
        dlg.m_fileCount = 1;
        dlg.m_inputs[0] = Drive(m_home.Root() / "a.wav").c_str();
        dlg.m_tempOutputs[0] = Drive(result).c_str();
        dlg.m_resultPaths[0] = dlg.m_tempOutputs[0];
        dlg.m_hasOutput[0] = 1;
        dlg.m_btnSave.EnableWindow(TRUE);
        dlg.m_btnPlayResult.EnableWindow(TRUE);
        return result;
    }

    PrivateHome m_home;
    fs::path m_temp;
    CMainDlg dlg;
    int shown = 0;
};

TEST_F(PrefsTest, AnUnknownStoredWidthShowsFitToInputAndOkKeepsIt) {
    dlg.m_outBits = 24;
    WithPreferences(
        {[&](HWND prefs) {
            std::string caption(64, '\0');
            caption.resize(GetWindowTextA(prefs, caption.data(), 64));
            EXPECT_EQ(caption, "Preferences");
            EXPECT_FALSE(Checked(prefs, IDC_PREFS_BITS_8));
            EXPECT_FALSE(Checked(prefs, IDC_PREFS_BITS_16));
            EXPECT_TRUE(Checked(prefs, IDC_PREFS_BITS_FIT));
            EXPECT_EQ(Text(prefs, IDC_PREFS_TEMP_DIR), m_temp.string());
            ClickItem(prefs, IDOK);
        }},
        [] {}, [&] { EXPECT_EQ(dlg.m_outBits, 24); });
}

// Each stored setting shows in its control when the dialog opens, and OK stores what the
// controls show then (Cancel nothing): the width's radio buttons and the three check boxes.
TEST_F(PrefsTest, TheControlsShowTheStoredSettingsAndOkStoresThem) {
    const struct {
        int bits;      // stored
        int shown;     // the radio button checked at the start
        int click;     // the radio button clicked, or 0
        int keep;      // the check boxes as stored; both are clicked once
        bool ok;       // OK, or else Cancel
        int bitsThen;  // the width stored afterwards
    } cases[] = {
        {8, IDC_PREFS_BITS_8, 0, 0, true, 8},
        {16, IDC_PREFS_BITS_16, 0, 1, true, 16},
        {0, IDC_PREFS_BITS_FIT, 0, 0, true, 0},
        {16, IDC_PREFS_BITS_16, IDC_PREFS_BITS_8, 1, true, 8},
        {8, IDC_PREFS_BITS_8, IDC_PREFS_BITS_16, 0, true, 16},
        {8, IDC_PREFS_BITS_8, IDC_PREFS_BITS_FIT, 1, true, 0},
        {0, IDC_PREFS_BITS_FIT, IDC_PREFS_BITS_16, 0, false, 0},
    };
    const int radios[] = {IDC_PREFS_BITS_8, IDC_PREFS_BITS_16, IDC_PREFS_BITS_FIT};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.bits << " bits, boxes " << c.keep
                                        << ", clicked " << c.click << (c.ok ? ", OK" : ", Cancel"));
        dlg.m_outBits = c.bits;
        dlg.m_keepLastFolder = c.keep;
        dlg.m_noSpaceCheck = c.keep;
        dlg.m_adaptive = c.keep;
        WithPreferences(
            {[&](HWND prefs) {
                for (int radio : radios) {
                    EXPECT_EQ(Checked(prefs, radio), radio == c.shown) << "radio " << radio;
                }
                EXPECT_EQ(Checked(prefs, IDC_PREFS_KEEP_FOLDER), c.keep == 1);
                EXPECT_EQ(Checked(prefs, IDC_PREFS_NO_SPACE_CHECK), c.keep == 1);
                EXPECT_EQ(Checked(prefs, IDC_PREFS_ADAPTIVE), c.keep == 1);
                if (c.click != 0) {
                    ClickItem(prefs, c.click);
                }
                ClickItem(prefs, IDC_PREFS_KEEP_FOLDER);
                ClickItem(prefs, IDC_PREFS_NO_SPACE_CHECK);
                ClickItem(prefs, IDC_PREFS_ADAPTIVE);
                ClickItem(prefs, c.ok ? IDOK : IDCANCEL);
            }},
            [] {},
            [&] {
                EXPECT_EQ(dlg.m_outBits, c.bitsThen);
                const int boxes = c.ok ? 1 - c.keep : c.keep;
                EXPECT_EQ(dlg.m_keepLastFolder, boxes);
                EXPECT_EQ(dlg.m_noSpaceCheck, boxes);
                EXPECT_EQ(dlg.m_adaptive, boxes);
            });
    }
}

TEST_F(PrefsTest, OnlyTheFolderChangedKeepsTheResults) {
    fs::path result;
    const fs::path other = m_home.Root() / "other" / "deeper";
    WithPreferences(
        {[&](HWND prefs) {
            SetWindowTextA(GetDlgItem(prefs, IDC_PREFS_TEMP_DIR), (Drive(other) + "\\").c_str());
            ClickItem(prefs, IDC_PREFS_NO_SPACE_CHECK);
            ClickItem(prefs, IDC_PREFS_BITS_16);  // the width it had: no change
            ClickItem(prefs, IDOK);
        }},
        [&] { result = FakeResult(); },
        [&] {
            EXPECT_EQ(dlg.m_tempDir, Drive(other).c_str());  // checked, shortened, created
            EXPECT_TRUE(fs::is_directory(other));
            EXPECT_EQ(dlg.m_noSpaceCheck, 1);
            EXPECT_TRUE(fs::exists(result));
            EXPECT_EQ(dlg.m_hasOutput[0], 1);
            EXPECT_TRUE(dlg.m_btnSave.IsWindowEnabled());
            EXPECT_TRUE(dlg.m_btnPlayResult.IsWindowEnabled());
        });
}

TEST_F(PrefsTest, AnotherWidthDiscardsTheResultsAndDisablesTheirButtons) {
    for (bool withResult : {true, false}) {
        SCOPED_TRACE(withResult ? "after a run" : "before any run");
        fs::path result;
        WithPreferences(
            {[&](HWND prefs) {
                ClickItem(prefs, IDC_PREFS_BITS_8);
                ClickItem(prefs, IDOK);
            }},
            [&] {
                if (withResult) {
                    result = FakeResult();
                } else {
                    dlg.m_btnSave.EnableWindow(TRUE);
                    dlg.m_btnPlayResult.EnableWindow(TRUE);
                }
            },
            [&] {
                EXPECT_EQ(dlg.m_outBits, 8);
                EXPECT_FALSE(dlg.m_btnSave.IsWindowEnabled());
                EXPECT_FALSE(dlg.m_btnPlayResult.IsWindowEnabled());
                if (withResult) {
                    EXPECT_FALSE(fs::exists(result));
                    EXPECT_EQ(dlg.m_tempOutputs[0], "");
                    EXPECT_EQ(dlg.m_hasOutput[0], 0);
                }
            });
        dlg.m_outBits = 16;
    }
}

TEST_F(PrefsTest, SelectBringsBackTheCheckBoxesFromTheirMembers) {
    dlg.m_keepLastFolder = 1;
    const fs::path chosen = m_home.Root() / "chosen";
    fs::create_directories(chosen);
    WithPreferences(
        {[&](HWND prefs) {
            EXPECT_TRUE(Checked(prefs, IDC_PREFS_KEEP_FOLDER));
            ClickItem(prefs, IDC_PREFS_KEEP_FOLDER);
            EXPECT_FALSE(Checked(prefs, IDC_PREFS_KEEP_FOLDER));
            guitest::AnswerNextFolderBrowser(Drive(chosen));
            ClickItem(prefs, IDC_PREFS_SELECT);
            EXPECT_EQ(guitest::FolderBrowsers(), std::vector<std::string>{"一時ファイル置き場"});
            EXPECT_EQ(Text(prefs, IDC_PREFS_TEMP_DIR), chosen.string());
            EXPECT_TRUE(Checked(prefs, IDC_PREFS_KEEP_FOLDER));
            // A cancelled browser changes nothing.
            guitest::AnswerNextFolderBrowser("");
            ClickItem(prefs, IDC_PREFS_SELECT);
            EXPECT_EQ(Text(prefs, IDC_PREFS_TEMP_DIR), chosen.string());
            ClickItem(prefs, IDOK);
        }},
        [] {},
        [&] {
            EXPECT_EQ(dlg.m_tempDir, Drive(chosen).c_str());
            EXPECT_EQ(dlg.m_keepLastFolder, 1);
        });
}

TEST_F(PrefsTest, AFailedCheckShowsTheDialogAgainAndCancelRestoresTheFolder) {
    const CString before = dlg.m_tempDir;
    WithPreferences(
        {[&](HWND prefs) {
             SetWindowTextA(GetDlgItem(prefs, IDC_PREFS_TEMP_DIR), "no drive");
             ClickItem(prefs, IDC_PREFS_NO_SPACE_CHECK);
             ClickItem(prefs, IDC_PREFS_KEEP_FOLDER);
             ClickItem(prefs, IDOK);
         },
         [&](HWND prefs) {
             // Shown again with what was confirmed.
             EXPECT_EQ(Text(prefs, IDC_PREFS_TEMP_DIR), "no drive");
             EXPECT_TRUE(Checked(prefs, IDC_PREFS_NO_SPACE_CHECK));
             ClickItem(prefs, IDCANCEL);
         }},
        [] {},
        [&] {
            const auto boxes = guitest::MessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text,
                      "Temporary folder's drive name\n\rno drive\n\ris not correct.");
            EXPECT_EQ(dlg.m_tempDir, before);
            EXPECT_EQ(dlg.m_noSpaceCheck, 1);    // applied on the OK before the check
            EXPECT_EQ(dlg.m_keepLastFolder, 0);  // applied only once the check passes
        });
}

// The folder is typed as the person knows it: a host path (blanks and all) or one from the
// home folder is taken in drive form; one the drive form cannot hold stays as typed and is
// refused in a message that shows it so; the check's messages show host paths.
TEST_F(PrefsTest, TypedHostPathsAreTakenAndMessagesShowThem) {
    const fs::path home = m_home.Root() / "home";
    fs::create_directories(home);
    std::ofstream(m_home.Root() / "file.txt") << "x";
    const char* keptHome = std::getenv("HOME");
    const std::string restoreHome = keptHome ? keptHome : "";
    setenv("HOME", home.c_str(), 1);
    const std::string backslashed = (m_home.Root() / "a\\b").string();
    const struct {
        std::string typed;
        fs::path taken;       // the folder made and kept, or empty when refused
        std::string message;  // the refusal
    } cases[] = {
        {(m_home.Root() / "tmp dir2").string(), m_home.Root() / "tmp dir2", ""},
        {"  ~/tapes/side a  ", home / "tapes" / "side a", ""},
        {backslashed,
         {},
         "Temporary folder's drive name\n\r" + backslashed + "\n\ris not correct."},
        {(m_home.Root() / "file.txt" / "sub").string(),
         {},
         "Cannot create temporary folder\n\r" + (m_home.Root() / "file.txt" / "sub").string() +
             "\n\rThis drive seems to be write-protected or has no space."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const CString before = dlg.m_tempDir;
        const size_t boxes = guitest::MessageBoxes().size();
        std::vector<std::function<void(HWND)>> steps = {[&](HWND prefs) {
            SetWindowTextA(GetDlgItem(prefs, IDC_PREFS_TEMP_DIR), c.typed.c_str());
            ClickItem(prefs, IDOK);
        }};
        if (c.taken.empty()) {
            steps.push_back([&](HWND prefs) {
                EXPECT_EQ(Text(prefs, IDC_PREFS_TEMP_DIR), c.typed) << "shown as typed";
                ClickItem(prefs, IDCANCEL);
            });
        }
        WithPreferences(
            steps, [] {},
            [&] {
                const auto shown = guitest::MessageBoxes();
                if (c.taken.empty()) {
                    ASSERT_EQ(shown.size(), boxes + 1);
                    EXPECT_EQ(shown.back().text, c.message);
                    EXPECT_EQ(dlg.m_tempDir, before);
                } else {
                    EXPECT_EQ(shown.size(), boxes);
                    EXPECT_EQ(dlg.m_tempDir, Drive(c.taken).c_str());
                    EXPECT_TRUE(fs::is_directory(c.taken));
                }
            });
        // Shown again in host form.
        if (!c.taken.empty()) {
            WithPreferences(
                {[&](HWND prefs) {
                    EXPECT_EQ(Text(prefs, IDC_PREFS_TEMP_DIR), c.taken.string());
                    ClickItem(prefs, IDCANCEL);
                }},
                [] {}, [] {});
        }
    }
    setenv("HOME", restoreHome.c_str(), 1);
}

TEST_F(PrefsTest, HelpAndHomepage) {
    WithPreferences(
        {[&](HWND prefs) {
            // No preferences.htm beside the test program.
            ClickItem(prefs, IDC_PREFS_HELP);
            guitest::AnswerNextShellOpen(false);
            ClickItem(prefs, IDC_PREFS_HOMEPAGE);
            guitest::AnswerNextShellOpen(true);
            ClickItem(prefs, IDC_PREFS_HOMEPAGE);
            EXPECT_TRUE(IsWindowVisible(prefs));  // the dialog stays
            ClickItem(prefs, IDCANCEL);
        }},
        [] {},
        [&] {
            const auto boxes = guitest::MessageBoxes();
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[0].text,
                      "Tidalux.htm and Tidalux.exe should stay together in one folder.");
            EXPECT_EQ(boxes[1].text, "Cannot access to homepage.");
            EXPECT_EQ(boxes[1].type & MB_TYPEMASK, UINT(MB_OK));
            const auto opens = guitest::ShellOpens();
            ASSERT_EQ(opens.size(), 2u);
            EXPECT_EQ(opens[1].target, "https://tidalux.example/index.htm");
            EXPECT_EQ(opens[1].directory, "");
        });
}

// ---- About box and help pages -----------------------------------------------------------

class AboutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guitest::EnsureApplication();
        guitest::Reset();
        theApp.SetArguments({});
        saved = {theApp.m_versionMajor, theApp.m_versionMinor, theApp.m_versionRelease,
                 theApp.m_versionBuild};
    }
    void TearDown() override {
        theApp.m_versionMajor = saved[0];
        theApp.m_versionMinor = saved[1];
        theApp.m_versionRelease = saved[2];
        theApp.m_versionBuild = saved[3];
    }
    std::array<int, 4> saved{};
    PrivateHome m_home;
};

TEST_F(AboutTest, VersionLine) {
    const struct {
        int major, minor, release, build;
        const char* line;
    } cases[] = {
        {1, 5, 4, 0, "Tidalux Version 1.5.4"},
        {1, 5, 0, 7, "Tidalux Version 1.5"},
        {0, 0, 0, 0, "Tidalux Version 0.0"},
        {2, 10, 3, 9, "Tidalux Version 2.10.3"},
    };
    for (const auto& c : cases) {
        theApp.m_versionMajor = c.major;
        theApp.m_versionMinor = c.minor;
        theApp.m_versionRelease = c.release;
        theApp.m_versionBuild = c.build;
        CAboutDlg about;
        EXPECT_EQ(about.m_versionText, c.line);
    }
}

TEST_F(AboutTest, SystemMenuEntryOpensTheBoxWhateverItsLowBits) {
    theApp.m_versionMajor = 1;
    theApp.m_versionMinor = 5;
    theApp.m_versionRelease = 4;
    CMainDlg dlg;
    dlg.m_tempDir = Drive(m_home.Root());
    RunShownModal(
        dlg,
        [&](HWND main) {
            // OK, Enter and Escape close it; the command comes with its low bits set once.
            const struct {
                WPARAM command;
                std::function<void(HWND)> close;
            } rows[] = {
                {IDM_ABOUT, [](HWND about) { ClickItem(about, IDOK); }},
                {IDM_ABOUT | 0xF, [](HWND about) { guitest::PressKey(about, VK_RETURN); }},
                {IDM_ABOUT, [](HWND about) { guitest::PressKey(about, VK_ESCAPE); }},
            };
            for (const auto& row : rows) {
                bool opened = false;
                guitest::OnNextDialog([&](HWND about) {
                    opened = true;
                    char caption[64] = {};
                    GetWindowTextA(about, caption, 64);
                    EXPECT_STREQ(caption, "About Tidalux");
                    EXPECT_EQ(Text(about, IDC_ABOUT_VERSION), "Tidalux Version 1.5.4");
                    row.close(about);
                    guitest::ProcessEvents();
                    EXPECT_FALSE(IsWindowVisible(about));
                });
                SendMessage(main, WM_SYSCOMMAND, row.command, 0);
                EXPECT_TRUE(opened) << row.command;
            }
            dlg.EndDialog(IDCANCEL);
        },
        IDCANCEL);
}

TEST_F(AboutTest, HelpPagesLieBesideTheProgramWhateverTheCurrentFolder) {
    CMainDlg dlg;
    dlg.m_tempDir = Drive(m_home.Root());
    // A folder that holds a Tidalux.htm is the current one: it is not the program's.
    const fs::path elsewhere = m_home.Root() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "Tidalux.htm") << "<html></html>";
    const fs::path page = ProgramFolder() / ("help-test-" + std::to_string(getpid()) + ".htm");
    std::ofstream(page) << "<html></html>";
    const fs::path previous = fs::current_path();
    fs::current_path(elsewhere);
    RunShownModal(
        dlg,
        [&](HWND) {
            const int beeps = guitest::BeepCount();
            guitest::Click(dlg.m_btnHelp.GetSafeHwnd());
            guitest::ProcessEvents();
            auto boxes = guitest::MessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text,
                      "Tidalux.htm and Tidalux.exe should stay together in one folder.");
            EXPECT_EQ(guitest::BeepCount(), beeps + 1);
            EXPECT_TRUE(guitest::ShellOpens().empty());

            // A page that is there goes to the handler, with the program's folder as the
            // working folder.
            guitest::AnswerNextShellOpen(true);
            EXPECT_TRUE(
                dlg.OpenHelpPage(AfxGetInstanceHandle(), &dlg, page.filename().string().c_str()));
            const auto opens = guitest::ShellOpens();
            ASSERT_EQ(opens.size(), 1u);
            EXPECT_EQ(opens[0].target, page.string());
            EXPECT_EQ(opens[0].directory, Drive(ProgramFolder()));
            // The handler refusing it is the same message.
            guitest::AnswerNextShellOpen(false);
            EXPECT_FALSE(
                dlg.OpenHelpPage(AfxGetInstanceHandle(), &dlg, page.filename().string().c_str()));
            EXPECT_EQ(guitest::MessageBoxes().size(), 2u);
            dlg.EndDialog(IDCANCEL);
        },
        IDCANCEL);
    fs::current_path(previous);
    fs::remove(page);
}

// The desktop's launcher itself (xdg-open, here a stand-in on PATH that notes where it ran
// and what it was given, and ends with the status the case asks for): it runs in the
// program's folder for a help page, and a launcher that fails is told as a page that cannot
// be opened, 123 for a help page and 143 for the home page.
TEST_F(AboutTest, TheLauncherRunsInTheProgramsFolderAndItsFailureIsTold) {
    const fs::path bin = m_home.Root() / "bin", notes = m_home.Root() / "notes";
    fs::create_directories(bin);
    const char* keptPath = std::getenv("PATH");
    const std::string restorePath = keptPath ? keptPath : "";
    setenv("PATH", (bin.string() + ":" + restorePath).c_str(), 1);
    const auto launcherEnding = [&](int status) {
        const fs::path launcher = bin / "xdg-open";
        std::ofstream(launcher) << "#!/bin/sh\npwd >'" << notes.string()
                                << "'\nprintf '%s\\n' \"$1\" >>'" << notes.string() << "'\nexit "
                                << status << "\n";
        fs::permissions(launcher, fs::perms::owner_all);
        fs::remove(notes);
    };
    const auto noted = [&] {
        std::ifstream in(notes);
        std::string folder, target;
        std::getline(in, folder);
        std::getline(in, target);
        return std::make_pair(folder, target);
    };
    const fs::path page = ProgramFolder() / ("launch-test-" + std::to_string(getpid()) + ".htm");
    std::ofstream(page) << "<html></html>";
    CMainDlg dlg;
    dlg.m_tempDir = Drive(m_home.Root());
    RunShownModal(
        dlg,
        [&](HWND) {
            const std::string name = page.filename().string();
            launcherEnding(0);
            EXPECT_TRUE(dlg.OpenHelpPage(AfxGetInstanceHandle(), &dlg, name.c_str()));
            EXPECT_EQ(noted(),
                      std::make_pair(fs::canonical(ProgramFolder()).string(), page.string()));
            EXPECT_TRUE(guitest::MessageBoxes().empty());

            launcherEnding(4);  // xdg-open: the action failed
            const int beeps = guitest::BeepCount();
            EXPECT_FALSE(dlg.OpenHelpPage(AfxGetInstanceHandle(), &dlg, name.c_str()));
            EXPECT_EQ(noted().second, page.string()) << "the launcher was not asked";
            auto boxes = guitest::MessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text,
                      "Tidalux.htm and Tidalux.exe should stay together in one folder.");
            EXPECT_EQ(guitest::BeepCount(), beeps + 1);

            launcherEnding(3);  // xdg-open: a tool it needs is missing
            EXPECT_FALSE(
                dlg.OpenWebPage(AfxGetInstanceHandle(), &dlg, "https://tidalux.example/index.htm"));
            EXPECT_EQ(noted().second, "https://tidalux.example/index.htm");
            boxes = guitest::MessageBoxes();
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[1].text, "Cannot access to homepage.");
            dlg.EndDialog(IDCANCEL);
        },
        IDCANCEL);
    setenv("PATH", restorePath.c_str(), 1);
    fs::remove(page);
}

}  // namespace
