// Start-up and settings: InitInstance against a settings file in a private folder, the
// version numbers of the program file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/gui/testing.h"
#include "platform/os/files.h"
#include "tests/ui/private_home.h"
#include "ui/main_dlg.h"
#include "ui/noise_app.h"

// The application object of the test program.
CNoiseApp theApp;

namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guitest::EnsureApplication();
        guitest::Reset();
        theApp.SetStartupInfo("Tidalux", "Tidalux", "");
        theApp.SetRegistryKey("Orvatek\\QX4");
    }
    // Runs the program's start-up; `inside` looks at the open main window, which is then
    // closed with Exit.
    void RunProgram(const std::function<void(CMainDlg&)>& inside = {}) {
        bool shown = false;
        guitest::OnNextDialog([&](HWND hwnd) {
            shown = true;
            auto* dlg = dynamic_cast<CMainDlg*>(CWnd::FromHandlePermanent(hwnd));
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(AfxGetApp()->m_pMainWnd, dlg);
            if (inside) {
                inside(*dlg);
            }
            ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        EXPECT_FALSE(theApp.InitInstance());
        EXPECT_TRUE(shown);
    }

    static int Int(const char* key) {
        return static_cast<int>(theApp.GetProfileInt("info", key, -999));
    }
    static std::string Str(const char* key) {
        return theApp.GetProfileString("info", key, "<absent>").str();
    }
    static std::string WindowsFolder() {
        char buffer[MAX_PATH];
        EXPECT_NE(plat::GetWindowsDirectory(buffer, MAX_PATH), 0u);
        return buffer;
    }

    PrivateHome m_home;
    const fs::path& m_root = m_home.Root();
};

TEST_F(SettingsTest, FirstRunStoresTheDefaults) {
    unsetenv("XDG_MUSIC_DIR");
    RunProgram([](CMainDlg& dlg) {
        EXPECT_EQ(dlg.m_slider.GetPos(), 25);
        EXPECT_EQ(dlg.GetDlgItem(IDC_MAIN_CLARIFY)->SendMessage(BM_GETCHECK), BST_CHECKED);
        EXPECT_EQ(dlg.GetDlgItem(IDC_MAIN_SCRUB)->SendMessage(BM_GETCHECK), BST_UNCHECKED);
    });
    EXPECT_EQ(Int("save_dir"), 1);
    EXPECT_EQ(Int("out_bit"), 16);
    EXPECT_EQ(Str("temp_dir"), WindowsFolder() + "\\temp");
    EXPECT_EQ(Int("dont_check_space"), 0);
    EXPECT_EQ(Int("strength"), 25);
    EXPECT_EQ(Int("clarity"), 1);
    EXPECT_EQ(Int("hard"), 0);
    EXPECT_EQ(Int("adaptive"), 0);
    // A fresh settings folder names no music folder (and the environment none): the Open
    // dialog starts at home, and that is what is stored.
    std::string home;
    ASSERT_TRUE(plat::ToDrivePath(std::getenv("HOME"), home));
    EXPECT_EQ(Str("dir"), home);

    // Where the settings live, as integers and strings.
    const fs::path ini = m_root / "config" / "Orvatek" / "QX4" / "Tidalux.ini";
    std::ifstream in(ini);
    ASSERT_TRUE(in) << ini;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[info]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("out_bit=16"), std::string::npos) << text.str();
}

TEST_F(SettingsTest, StoredValuesComeBackAsTheWindowLeftThem) {
    const struct {
        const char* key;
        int stored;
        int back;
    } cases[] = {
        {"out_bit", 24, 24},     // kept as stored; only the Preferences show it otherwise
        {"strength", 150, 100},  // the slider keeps its position inside 0 .. 100
        {"clarity", 5, 0},       // a check box value outside 0 .. 2 becomes 0
        {"hard", 1, 1},         {"dont_check_space", 1, 1}, {"save_dir", 1, 1}, {"adaptive", 1, 1},
    };
    for (const auto& c : cases) {
        theApp.WriteProfileInt("info", c.key, c.stored);
    }
    theApp.WriteProfileString("info", "temp_dir", "D:\\work temp");
    RunProgram([](CMainDlg& dlg) {
        EXPECT_EQ(dlg.m_outBits, 24);
        EXPECT_EQ(dlg.m_tempDir, "D:\\work temp");
        EXPECT_EQ(dlg.m_slider.GetPos(), 100);
        EXPECT_EQ(dlg.GetDlgItem(IDC_MAIN_CLARIFY)->SendMessage(BM_GETCHECK), BST_UNCHECKED);
        EXPECT_EQ(dlg.GetDlgItem(IDC_MAIN_SCRUB)->SendMessage(BM_GETCHECK), BST_CHECKED);
        EXPECT_EQ(dlg.m_adaptive, 1);
    });
    for (const auto& c : cases) {
        EXPECT_EQ(Int(c.key), c.back) << c.key;
    }
    EXPECT_EQ(Str("temp_dir"), "D:\\work temp");
}

TEST_F(SettingsTest, NegativeStrengthGoesToTheSoftEnd) {
    theApp.WriteProfileInt("info", "strength", -3);
    RunProgram();
    EXPECT_EQ(Int("strength"), 0);
}

TEST_F(SettingsTest, LastFolderKeptOnlyWhenAsked) {
    // Off: the stored folder is neither rewritten nor deleted.
    theApp.WriteProfileInt("info", "save_dir", 0);
    theApp.WriteProfileString("info", "dir", "Z:\\old\\music");
    RunProgram([](CMainDlg& dlg) { dlg.m_lastFolder = "Z:\\elsewhere"; });
    EXPECT_EQ(Str("dir"), "Z:\\old\\music");
    EXPECT_EQ(Int("save_dir"), 0);

    // On: the folder the window ends with is stored.
    // (The stored folder does not exist: the window starts in its nearest existing
    // parent, the drive.)
    theApp.WriteProfileInt("info", "save_dir", 1);
    RunProgram([](CMainDlg& dlg) {
        EXPECT_EQ(dlg.m_lastFolder, "Z:");
        dlg.m_lastFolder = "Z:\\new";
    });
    EXPECT_EQ(Str("dir"), "Z:\\new");
}

TEST_F(SettingsTest, DefaultTemporaryFolderIsTheWindowsFolderTemp) {
    char buffer[MAX_PATH];
    DefaultTempFolder(buffer);
    EXPECT_EQ(std::string(buffer), WindowsFolder() + "\\temp");
    // The same folder written out from the private data folder by hand: Z: is the host
    // root, the per-user data folder is $XDG_DATA_HOME/Tidalux.
    std::string expected = "Z:" + (m_root / "data" / "Tidalux" / "temp").string();
    for (char& c : expected) {
        if (c == '/') {
            c = '\\';
        }
    }
    EXPECT_EQ(std::string(buffer), expected);
}

// ---- Version ------------------------------------------------------------------------------

TEST(VersionTest, ReadFromTheProgramFile) {
    char text[MAX_PATH] = "unchanged";
    ASSERT_EQ(ReadFileVersionString(text), 1);
    EXPECT_STREQ(text, "1, 5, 4, 0");

#ifdef TIDALUX_PROGRAM_FILE
    std::string drive;
    ASSERT_TRUE(plat::ToDrivePath(TIDALUX_PROGRAM_FILE, drive));
    char program[MAX_PATH] = "";
    ASSERT_EQ(ReadFileVersionStringOf(drive.c_str(), program), 1) << drive;
    EXPECT_STREQ(program, "1, 5, 4, 0");
#endif
}

TEST(VersionTest, FileWithoutVersionBlock) {
    char pattern[] = "/tmp/tidalux-ver-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "no version here", 15), 15);
    close(fd);
    std::string drive;
    ASSERT_TRUE(plat::ToDrivePath(pattern, drive));
    char text[MAX_PATH] = "unchanged";
    EXPECT_EQ(ReadFileVersionStringOf(drive.c_str(), text), 0);
    EXPECT_EQ(ReadFileVersionStringOf("Z:\\no\\such\\file", text), 0);
    unlink(pattern);
}

TEST_F(SettingsTest, StartUpParsesTheVersionNumbers) {
    theApp.m_versionMajor = theApp.m_versionMinor = theApp.m_versionRelease = -1;
    theApp.m_versionBuild = -1;
    RunProgram();
    EXPECT_EQ(theApp.m_versionMajor, 1);
    EXPECT_EQ(theApp.m_versionMinor, 5);
    EXPECT_EQ(theApp.m_versionRelease, 4);
    EXPECT_EQ(theApp.m_versionBuild, 0);
}

}  // namespace
