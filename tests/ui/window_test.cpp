// The main window as a person uses it: the inputs from the Open dialog, drops and the
// command line; Start, the progress line and the end of a run; the buttons' states event
// by event; results made stale by the options. Real windows on the offscreen platform, real
// files in a private folder, and a clock the tests set.
#include <gtest/gtest.h>

#include <QImage>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/testing.h"
#include "platform/os/files.h"
#include "tests/pipeline/wav_fixture.h"
#include "tests/shown_modal.h"
#include "tests/ui/drive_paths.h"
#include "tests/ui/private_home.h"
#include "tests/ui/window_run.h"
#include "ui/main_dlg.h"
#include "ui/noise_app.h"
#include "ui/prefs_dlg.h"

namespace fs = std::filesystem;

namespace {

// The main window with a clock the test sets (a negative value: the real clock) and a
// count of the Save commands it got.
class TestWindow : public CMainDlg {
  public:
    double ClockSeconds() override { return clock >= 0.0 ? clock : CMainDlg::ClockSeconds(); }
    double clock = -1.0;
    int saves = 0;
    int cancels = 0;
    using CBatchDlg::StopAndWait;

  protected:
    void OnOK() override { ++saves; }
    void OnCancel() override {
        ++cancels;
        CMainDlg::OnCancel();
    }
};

bool Enabled(CWnd& control) {
    return control.IsWindowEnabled() != FALSE;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guitest::EnsureApplication();
        guitest::Reset();
        theApp.SetArguments({});
        m_inputs = m_home.Root() / "inputs";
        m_temp = m_home.Root() / "temp";
        fs::create_directories(m_inputs);
        fs::create_directories(m_temp);
    }
    void TearDown() override { theApp.SetArguments({}); }

    // A 16-bit mono noise file of `seconds` at 22050 Hz.
    fs::path Input(const std::string& name, double seconds = 0.5) {
        const fs::path path = m_inputs / name;
        fixture::WriteWav16(path.string(), 1,
                            fixture::Noise16(static_cast<size_t>(seconds * 22050), 3), 22050);
        return path;
    }

    std::vector<fs::path> TempFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(m_temp)) {
            files.push_back(entry.path());
        }
        return files;
    }

    // Opens the window with the temporary folder set, runs `inside`, and ends the dialog.
    void InWindow(TestWindow& dlg, const std::function<void()>& inside) {
        dlg.m_tempDir = Drive(m_temp);
        dlg.m_outBits = 16;
        RunShownModal(
            dlg,
            [&](HWND) {
                inside();
                dlg.EndDialog(IDCANCEL);
            },
            IDCANCEL);
    }

    // Drops `paths` on the window and lets it take them.
    static void Drop(TestWindow& dlg, const std::vector<fs::path>& paths) {
        std::vector<std::string> host;
        for (const fs::path& p : paths) {
            host.push_back(p.string());
        }
        guitest::DropFiles(dlg.GetSafeHwnd(), host);
        guitest::ProcessEvents();
    }

    // Clicks Start and waits until the worker cleans (or has ended).
    static void StartAndWaitForProgress(TestWindow& dlg) {
        guitest::Click(dlg.m_btnStart.GetSafeHwnd());
        PumpUntil([&] { return dlg.m_progressPercent > 0.0 || !dlg.WorkerActive(); },
                  "the run's first hop");
    }

    static void WaitForTheEnd(TestWindow& dlg) {
        PumpUntil([&] { return !dlg.WorkerActive(); }, "the end of the run");
        guitest::ProcessEvents();
    }

    PrivateHome m_home;
    fs::path m_inputs, m_temp;
};

// ---- Inputs -------------------------------------------------------------------------------

TEST_F(WindowTest, OpenTakesTheSelectionSortedByBytesAndIgnoresAQuickSecondClick) {
    const fs::path b = Input("b.wav"), a = Input("a.wav"), c = Input("C.wav");
    TestWindow dlg;
    dlg.clock = 5e9;
    InWindow(dlg, [&] {
        guitest::AnswerNextFileDialog({Drive(b), Drive(a), Drive(c)});
        guitest::Click(dlg.m_btnOpen.GetSafeHwnd());
        ASSERT_EQ(guitest::FileDialogs().size(), 1u);
        EXPECT_EQ(dlg.m_fileCount, 3);
        EXPECT_EQ(dlg.m_inputs[0], Drive(c).c_str());
        EXPECT_EQ(dlg.m_inputs[1], Drive(a).c_str());
        EXPECT_EQ(dlg.m_inputs[2], Drive(b).c_str());
        EXPECT_TRUE(dlg.m_inputs[3].IsEmpty());
        EXPECT_EQ(Caption(dlg), "Tidalux : C.wav");
        EXPECT_EQ(dlg.m_lastFolder, Drive(m_inputs).c_str());
        EXPECT_TRUE(Enabled(dlg.m_btnStart));
        EXPECT_TRUE(Enabled(dlg.m_btnPlaySource));
        EXPECT_FALSE(Enabled(dlg.m_btnSave));
        EXPECT_FALSE(Enabled(dlg.m_btnPlayResult));

        dlg.clock += 0.4;  // within half a second of the close: ignored
        guitest::Click(dlg.m_btnOpen.GetSafeHwnd());
        EXPECT_EQ(guitest::FileDialogs().size(), 1u);
        dlg.clock += 0.2;  // 0.6 s after the close: the dialog opens, is cancelled
        guitest::Click(dlg.m_btnOpen.GetSafeHwnd());
        EXPECT_EQ(guitest::FileDialogs().size(), 2u);
        EXPECT_EQ(dlg.m_fileCount, 3);
        EXPECT_EQ(dlg.m_inputs[0], Drive(c).c_str());
    });
}

// The Open dialog, a drop and the command line each take the first 2048 of more: one
// more than that, and many more.
TEST_F(WindowTest, MoreThan2048InputsKeepTheFirst2048) {
    std::vector<fs::path> files;
    for (int i = 2999; i >= 0; --i) {  // delivered from f2999 down
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.wav", i);
        fixture::WriteWav16((m_inputs / name).string(), 1, {1}, 8000);
        files.push_back(m_inputs / name);
    }
    const std::vector<std::string> drives = [&] {
        std::vector<std::string> d;
        for (const fs::path& f : files) {
            d.push_back(Drive(f));
        }
        return d;
    }();
    const std::function<void(TestWindow&, size_t)> ways[] = {
        [&](TestWindow& dlg, size_t n) {
            guitest::AnswerNextFileDialog({drives.begin(), drives.begin() + n});
            guitest::Click(dlg.m_btnOpen.GetSafeHwnd());
        },
        [&](TestWindow& dlg, size_t n) {
            Drop(dlg, {files.begin(), files.begin() + n});
        },
        [&](TestWindow& dlg, size_t n) {
            EXPECT_TRUE(dlg.TakeCommandLine({drives.begin(), drives.begin() + n}));
        },
    };
    const char* names[] = {"Open", "drop", "command line"};
    for (int way = 0; way < 3; ++way) {
        for (const size_t n : {size_t{kMaxInputs} + 1, files.size()}) {
            SCOPED_TRACE(testing::Message() << names[way] << " of " << n);
            TestWindow dlg;
            dlg.clock = 6e9 + 10.0 * static_cast<double>(way * 10000 + n);  // no quick click
            InWindow(dlg, [&] {
                ways[way](dlg, n);
                ASSERT_EQ(dlg.m_fileCount, kMaxInputs);
                // Delivered from f2999 down: the last one taken is f(2999 - 2047).
                EXPECT_EQ(dlg.m_inputs[0], Drive(m_inputs / "f0952.wav").c_str());
                EXPECT_EQ(dlg.m_inputs[kMaxInputs - 1], Drive(m_inputs / "f2999.wav").c_str());
                EXPECT_TRUE(dlg.m_inputs[kMaxInputs].IsEmpty());
            });
        }
    }
}

TEST_F(WindowTest, TheCommandLineGivesOneInputPerArgument) {
    const struct {
        std::vector<CString> arguments;
        std::vector<const char*> inputs;  // sorted
        int batchMode;
    } cases[] = {
        {{"-b", "x.wav", "y.wav"}, {"x.wav", "y.wav"}, 1},
        {{"x.wav", "-B"}, {"", "x.wav"}, 1},  // the switch's place goes to an empty input
        {{"Z:\\music\\my song.wav"}, {"Z:\\music\\my song.wav"}, 0},  // blanks stay in it
        {{"b.wav", "a.wav"}, {"a.wav", "b.wav"}, 0},
        {{"x.wav", "", "y.wav"}, {"x.wav"}, 0},  // an empty argument ends the list
        {{}, {}, 0},
        {{""}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.arguments.size() << " arguments, first "
                                        << (c.arguments.empty() ? "-" : c.arguments[0].str()));
        TestWindow dlg;
        InWindow(dlg, [&] {
            const BOOL taken = dlg.TakeCommandLine(c.arguments);
            EXPECT_EQ(taken, c.inputs.empty() ? FALSE : TRUE);
            ASSERT_EQ(dlg.m_fileCount, static_cast<int>(c.inputs.size()));
            for (size_t i = 0; i < c.inputs.size(); ++i) {
                EXPECT_EQ(dlg.m_inputs[i], c.inputs[i]) << i;
            }
            EXPECT_EQ(dlg.m_batchMode, c.batchMode);
            EXPECT_EQ(Enabled(dlg.m_btnStart), !c.inputs.empty());
            // Automatic mode starts at once: Start is waiting in the queue.
            MSG msg;
            const bool startPosted =
                PeekMessage(&msg, dlg.GetSafeHwnd(), WM_COMMAND, WM_COMMAND, PM_REMOVE) &&
                msg.wParam == IDC_MAIN_START;
            EXPECT_EQ(startPosted, c.batchMode == 1);
        });
    }
}

TEST_F(WindowTest, TheWindowTakesTheProgramsArgumentsOrStartsInTheStoredFolder) {
    const fs::path song = Input("my song.wav");
    theApp.SetArguments({CString(Drive(song).c_str())});
    {
        TestWindow dlg;
        InWindow(dlg, [&] {
            EXPECT_EQ(dlg.m_fileCount, 1);
            EXPECT_EQ(dlg.m_inputs[0], Drive(song).c_str());
            EXPECT_EQ(Caption(dlg), "Tidalux : my song.wav");
            EXPECT_EQ(dlg.m_lastFolder, ".");
        });
    }
    theApp.SetArguments({});
    const struct {
        fs::path stored;
        fs::path start;
    } cases[] = {
        {m_inputs / "old" / "older", m_inputs},  // vanished: the nearest existing parent
        {m_inputs, m_inputs},
    };
    for (const auto& c : cases) {
        theApp.WriteProfileString("info", "dir", Drive(c.stored).c_str());
        TestWindow dlg;
        InWindow(dlg, [&] {
            EXPECT_EQ(dlg.m_fileCount, 0);
            EXPECT_EQ(dlg.m_lastFolder, Drive(c.start).c_str()) << c.stored;
        });
    }
    // A drive root is never cut.
    theApp.WriteProfileString("info", "dir", "Q:\\");
    TestWindow dlg;
    InWindow(dlg, [&] { EXPECT_EQ(dlg.m_lastFolder, "Q:\\"); });
}

// Without a stored "dir" the Open dialog first starts among the person's music: the
// environment's XDG_MUSIC_DIR, else the one user-dirs.dirs names, else the home folder (also
// when the named folder is not there).
TEST_F(WindowTest, WithoutAStoredFolderTheOpenDialogStartsInTheMusicFolder) {
    const fs::path home = m_home.Root() / "home", music = home / "Tunes";
    fs::create_directories(music);
    fs::create_directories(m_home.Root() / "config");
    const char* keptHome = std::getenv("HOME");
    const std::string restoreHome = keptHome ? keptHome : "";
    setenv("HOME", home.c_str(), 1);
    const struct {
        const char* environment;  // XDG_MUSIC_DIR, or null
        const char* userDirs;     // the line of user-dirs.dirs, or null for no file
        fs::path start;
    } cases[] = {
        {nullptr, "XDG_MUSIC_DIR=\"$HOME/Tunes\"", music},
        {music.c_str(), "XDG_MUSIC_DIR=\"$HOME/Elsewhere\"", music},
        {nullptr, "XDG_MUSIC_DIR=\"$HOME/Never made\"", home},
        {nullptr, nullptr, home},
    };
    for (const auto& c : cases) {
        if (c.environment) {
            setenv("XDG_MUSIC_DIR", c.environment, 1);
        } else {
            unsetenv("XDG_MUSIC_DIR");
        }
        const fs::path userDirs = m_home.Root() / "config" / "user-dirs.dirs";
        fs::remove(userDirs);
        if (c.userDirs) {
            std::ofstream(userDirs) << "# written by xdg-user-dirs-update\n" << c.userDirs << "\n";
        }
        TestWindow dlg;
        InWindow(dlg, [&] { EXPECT_EQ(dlg.m_lastFolder, Drive(c.start).c_str()) << c.start; });
    }
    unsetenv("XDG_MUSIC_DIR");
    setenv("HOME", restoreHome.c_str(), 1);
}

// The Open dialog starts where the last of the dropped inputs lies, in their sorted order.
TEST_F(WindowTest, ADropSetsTheOpenDialogsFolderToTheLastInputs) {
    fs::create_directories(m_inputs / "a");
    fs::create_directories(m_inputs / "b");
    const fs::path late = Input("b/x.wav"), early = Input("a/y.wav");
    TestWindow dlg;
    InWindow(dlg, [&] {
        Drop(dlg, {late, early});
        ASSERT_EQ(dlg.m_fileCount, 2);
        EXPECT_EQ(dlg.m_inputs[0], Drive(early).c_str());
        EXPECT_EQ(dlg.m_lastFolder, Drive(m_inputs / "b").c_str());
    });
}

// Vanished inputs go with their entries, two in a row and the last one too; an entry's
// temporary output or result whose file has gone is forgotten.
TEST_F(WindowTest, PruningDropsVanishedInputsWithTheirEntries) {
    TestWindow dlg;
    const fs::path a = Input("a.wav"), b = Input("b.wav"), b2 = Input("b2.wav"), c = Input("c.wav"),
                   d = Input("d.wav");
    const fs::path result = m_temp / "result-c";
    std::ofstream(result) << "r";
    dlg.m_fileCount = 5;
    const fs::path inputs[] = {a, b, b2, c, d};
    for (int i = 0; i < 5; ++i) {
        dlg.m_inputs[i] = Drive(inputs[i]);
    }
    dlg.m_tempOutputs[0] = Drive(m_temp / "gone");
    dlg.m_resultPaths[0] = Drive(m_inputs / "saved-a-gone.wav");
    dlg.m_tempOutputs[3] = Drive(result);
    dlg.m_hasOutput[3] = 1;
    dlg.m_resultPaths[3] = Drive(result);
    fs::remove(b);
    fs::remove(b2);
    fs::remove(d);
    EXPECT_EQ(dlg.PruneInputs(), 1);
    ASSERT_EQ(dlg.m_fileCount, 2);
    EXPECT_EQ(dlg.m_inputs[0], Drive(a).c_str());
    EXPECT_TRUE(dlg.m_tempOutputs[0].IsEmpty()) << "its file is gone";
    EXPECT_TRUE(dlg.m_resultPaths[0].IsEmpty()) << "its file is gone";
    EXPECT_EQ(dlg.m_inputs[1], Drive(c).c_str());
    EXPECT_EQ(dlg.m_tempOutputs[1], Drive(result).c_str());
    EXPECT_EQ(dlg.m_hasOutput[1], 1);
    EXPECT_EQ(dlg.m_resultPaths[1], Drive(result).c_str());
}

// A drop while a run cleans stops it; the list changes only after the worker has ended, and
// the stopped run leaves nothing for the new inputs. A dropped folder, or a file that is no
// WAV file the window can clean, stays out of the list: one message names them all.
TEST_F(WindowTest, ADropDuringARunStopsItAndWhatCannotBeCleanedIsLeftOut) {
    const fs::path longInput = Input("long.wav", 600.0);
    const fs::path folder = m_inputs / "a folder";
    fs::create_directories(folder);
    const fs::path text = m_inputs / "notes.wav";
    std::ofstream(text) << "not a recording";
    const fs::path next = Input("next.wav");
    TestWindow dlg;
    InWindow(dlg, [&] {
        Drop(dlg, {longInput});
        StartAndWaitForProgress(dlg);
        ASSERT_TRUE(dlg.WorkerActive()) << "the run ended before the drop";
        guitest::AnswerNextMessageBox(IDOK);
        Drop(dlg, {next, folder, text});
        EXPECT_FALSE(dlg.WorkerActive()) << "the list changed under a running worker";
        EXPECT_EQ(dlg.m_fileIndex, 0) << "the run was not stopped: it took its input to the end";
        ASSERT_EQ(dlg.m_fileCount, 1);
        EXPECT_EQ(dlg.m_inputs[0], Drive(next).c_str());
        EXPECT_EQ(dlg.m_lastFolder, Drive(m_inputs).c_str());
        EXPECT_TRUE(dlg.m_tempOutputs[0].IsEmpty());
        EXPECT_EQ(dlg.m_hasOutput[0], 0);
        EXPECT_TRUE(TempFiles().empty()) << "the stopped run's result was not discarded";
        EXPECT_FALSE(Enabled(dlg.m_btnSave));
        EXPECT_FALSE(Enabled(dlg.m_btnPlayResult));
        const auto boxes = WarningBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "These files cannot be cleaned and were left out:\n\r" +
                                     folder.string() +
                                     "\n\r    cannot be opened (Is a directory)\n\r" +
                                     text.string() + "\n\r    not a WAV file (no RIFF header)");

        guitest::Click(dlg.m_btnStart.GetSafeHwnd());
        WaitForTheEnd(dlg);
        EXPECT_EQ(WarningBoxes().size(), 1u) << "the run has nothing to refuse";
    });
}

// Start with a temporary folder that cannot be used, in a run a person started: it says
// why, and the Preferences open so that the folder can be mended; then the run goes on with
// the folder given there, and the window stays.
TEST_F(WindowTest, StartWithAnUnusableTemporaryFolderOpensThePreferences) {
    const fs::path input = Input("a.wav");
    TestWindow dlg;
    InWindow(dlg, [&] {
        Drop(dlg, {input});
        dlg.m_tempDir = "no drive";
        int prefsShown = 0;
        guitest::OnNextDialog([&](HWND prefs) {
            ++prefsShown;
            SetWindowTextA(GetDlgItem(prefs, IDC_PREFS_TEMP_DIR), Drive(m_temp).c_str());
            guitest::Click(GetDlgItem(prefs, IDOK));
        });
        guitest::Click(dlg.m_btnStart.GetSafeHwnd());
        WaitForTheEnd(dlg);
        EXPECT_EQ(prefsShown, 1);
        ASSERT_FALSE(guitest::MessageBoxes().empty());
        EXPECT_NE(guitest::MessageBoxes()[0].text.find("no drive"), std::string::npos);
        EXPECT_EQ(dlg.m_tempDir, Drive(m_temp).c_str());
        EXPECT_EQ(dlg.m_hasOutput[0], 1) << "the run did not go on";
        EXPECT_TRUE(dlg.IsWindowVisible());
        EXPECT_EQ(AfxGetExitStatus(), 0);
    });
}

// ---- Progress -----------------------------------------------------------------------------

TEST_F(WindowTest, TheProgressLineShowsPercentAndTimeLeft) {
    TestWindow dlg;
    InWindow(dlg, [&] {
        dlg.m_fileCount = 2;
        dlg.m_inputs[0] = "Z:\\in\\first.wav";
        dlg.m_fileIndex = 0;
        dlg.m_runFinished = 0;
        dlg.m_runStart = 1000;
        dlg.clock = 1000.0;
        auto tick = [&](double percent, double now) {
            dlg.m_progressPercent = percent;
            dlg.clock = now;
            dlg.UpdateProgress();
            return dlg.m_statusText;
        };
        // (The last shown percentage belongs to the process: start from one no case uses.)
        tick(77.0, 1000.0);
        EXPECT_EQ(tick(0.0, 1000.0), "  0.0 %  / Time left --:--:--");
        EXPECT_EQ(tick(-3.0, 1001.0), "  0.0 %  / Time left --:--:--");
        EXPECT_EQ(dlg.m_progressPercent, 0.0) << "the clamped value is stored back";
        EXPECT_EQ(tick(25.0, 1030.0), " 25.0 %  / Time left 00:01:30");
        EXPECT_EQ(dlg.m_progress.GetPos(), 25);
        EXPECT_EQ(tick(25.4, 1031.0), " 25.0 %  / Time left 00:01:30");
        EXPECT_EQ(tick(25.9, 1032.0), " 25.0 %  / Time left 00:01:30");
        EXPECT_EQ(tick(26.0, 1032.0), " 26.0 %  / Time left 00:01:31");  // 74 * 32 / 26
        EXPECT_EQ(tick(1.5, 5600.0), "  1.5 %  / Time left 83:54:26");   // 98.5 * 4600 / 1.5
        EXPECT_EQ(tick(250.0, 1100.0), "100.0 %  / Time left 00:00:00");
        EXPECT_EQ(dlg.m_progressPercent, 100.0);
        EXPECT_EQ(dlg.m_progress.GetPos(), 100);

        // A second run whose first ticks show the last whole percentage keeps the old line.
        dlg.m_runStart = 2000;
        EXPECT_EQ(tick(100.0, 2004.0), "100.0 %  / Time left 00:00:00");
        EXPECT_EQ(Caption(dlg), "Tidalux");
        EXPECT_EQ(dlg.saves, 0);

        // Ticks that piled up collapse into the one handled.
        for (int i = 0; i < 5; ++i) {
            guitest::TimerTick(dlg.GetSafeHwnd(), 1);
        }
        tick(50.0, 2010.0);
        MSG msg;
        EXPECT_FALSE(PeekMessage(&msg, dlg.GetSafeHwnd(), WM_TIMER, WM_TIMER, PM_NOREMOVE));

        // Every input taken, but no pipeline has ended since Start: not the end.
        dlg.m_fileIndex = 2;
        EXPECT_EQ(tick(100.0, 2020.0), "100.0 %  / Time left 00:00:00");
        // The end: the line is cleared and the caption names the inputs again; nothing
        // follows in a run that a person started.
        dlg.m_runFinished = 1;
        EXPECT_EQ(tick(100.0, 2021.0), "");
        EXPECT_EQ(Caption(dlg), "Tidalux : first.wav");
        guitest::ProcessEvents();
        EXPECT_EQ(dlg.saves, 0) << "a run started by hand saved by itself";
        // In automatic mode Save follows.
        dlg.m_batchMode = 1;
        dlg.m_statusText = "stale";
        EXPECT_EQ(tick(100.0, 2022.0), "");
        guitest::ProcessEvents();
        EXPECT_EQ(dlg.saves, 1);
    });
}

// Stop ends the progress line's timer with the run: nothing after it writes the line.
TEST_F(WindowTest, StopEndsTheProgressTimer) {
    const fs::path longInput = Input("long.wav", 600.0);
    TestWindow dlg;
    InWindow(dlg, [&] {
        Drop(dlg, {longInput});
        StartAndWaitForProgress(dlg);
        ASSERT_TRUE(dlg.WorkerActive()) << "the run ended before the stop";
        guitest::Click(dlg.m_btnStart.GetSafeHwnd());  // "Stop"
        WaitForTheEnd(dlg);
        dlg.m_statusText = "after the stop";
        dlg.m_progressPercent = 42.0;
        guitest::ProcessEvents(800);  // three of the timer's intervals
        EXPECT_EQ(dlg.m_statusText, "after the stop");
    });
}

// ---- Buttons and stale results -------------------------------------------------------------

struct Buttons {
    bool start, playSource, playResult, save, prefs;
    const char* startText;
    bool operator==(const Buttons&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Buttons& b) {
    return out << "Start " << b.start << " \"" << b.startText << "\", Play source " << b.playSource
               << ", Play result " << b.playResult << ", Save " << b.save << ", Preferences "
               << b.prefs;
}

Buttons ButtonsOf(TestWindow& dlg) {
    static CString text;
    dlg.m_btnStart.GetWindowText(text);
    return {
        Enabled(dlg.m_btnStart),      Enabled(dlg.m_btnPlaySource),
        Enabled(dlg.m_btnPlayResult), Enabled(dlg.m_btnSave),
        Enabled(dlg.m_btnPrefs),      text == "Stop" ? "Stop" : text == "Start" ? "Start" : "?"};
}

// The buttons as a person sees them after each event, one row per event, in order.
TEST_F(WindowTest, ButtonStatesFollowTheEvents) {
    const fs::path longInput = Input("long.wav", 600.0), shortInput = Input("short.wav", 2.0);
    TestWindow dlg;
    const struct {
        const char* event;
        std::function<void()> act;
        Buttons want;
    } rows[] = {
        {"window created", [] {}, {false, false, false, false, true, "Start"}},
        {"new inputs", [&] { Drop(dlg, {shortInput}); }, {true, true, false, false, true, "Start"}},
        {"run begins, first block written",
         [&] {
             Drop(dlg, {longInput});
             StartAndWaitForProgress(dlg);
             PumpUntil([&] { return Enabled(dlg.m_btnPlayResult); }, "the first block");
         },
         {true, true, true, false, false, "Stop"}},
        // The stopped input keeps no result: nothing to play or save.
        {"run stopped",
         [&] {
             guitest::Click(dlg.m_btnStart.GetSafeHwnd());
             WaitForTheEnd(dlg);
         },
         {true, true, false, false, true, "Start"}},
        {"invalidation",
         [&] { guitest::Click(dlg.GetDlgItem(IDC_MAIN_SCRUB)->GetSafeHwnd()); },
         {true, true, false, false, true, "Start"}},
        {"run ends",
         [&] {
             Drop(dlg, {shortInput});
             guitest::Click(dlg.m_btnStart.GetSafeHwnd());
             WaitForTheEnd(dlg);
         },
         {true, true, true, true, true, "Start"}},
        {"new inputs after a run",
         [&] { Drop(dlg, {longInput}); },
         {true, true, false, false, true, "Start"}},
    };
    InWindow(dlg, [&] {
        for (const auto& row : rows) {
            row.act();
            EXPECT_EQ(ButtonsOf(dlg), row.want) << row.event;
        }
    });
}

// The strength that made the results is m_strength: any other position makes them stale,
// and going back does not bring them back. Before any run there is nothing to lose.
TEST_F(WindowTest, TheSliderInvalidatesResultsMadeAtAnotherStrength) {
    const fs::path input = Input("in.wav", 1.0);
    TestWindow dlg;
    dlg.m_strength = 40;
    InWindow(dlg, [&] {
        const HWND slider = dlg.m_slider.GetSafeHwnd();
        auto key = [&](UINT k) {
            guitest::PressKey(slider, k);
            guitest::ProcessEvents();
        };
        Drop(dlg, {input});
        EXPECT_EQ(guitest::Widget(slider)->toolTip(), "40");
        key(VK_RIGHT);  // before any run
        EXPECT_EQ(dlg.m_slider.GetPos(), 41);
        // The slider tells its value while it moves.
        EXPECT_EQ(guitest::Widget(slider)->toolTip(), "41");
        EXPECT_EQ(QToolTip::text(), "41");
        EXPECT_FALSE(Enabled(dlg.m_btnSave));
        EXPECT_FALSE(Enabled(dlg.m_btnPlayResult));
        EXPECT_TRUE(Enabled(dlg.m_btnStart));

        guitest::Click(dlg.m_btnStart.GetSafeHwnd());
        WaitForTheEnd(dlg);
        EXPECT_EQ(dlg.m_strength, 41);
        ASSERT_TRUE(Enabled(dlg.m_btnSave));
        ASSERT_TRUE(Enabled(dlg.m_btnPlayResult));
        ASSERT_EQ(TempFiles().size(), 1u);
        key(VK_LEFT);
        EXPECT_FALSE(Enabled(dlg.m_btnSave));
        EXPECT_FALSE(Enabled(dlg.m_btnPlayResult));
        EXPECT_TRUE(TempFiles().empty()) << "the stale result was not deleted";
        EXPECT_EQ(dlg.m_hasOutput[0], 0);
        key(VK_RIGHT);  // back where the results were made
        EXPECT_EQ(dlg.m_slider.GetPos(), 41);
        EXPECT_FALSE(Enabled(dlg.m_btnSave));
        EXPECT_FALSE(Enabled(dlg.m_btnPlayResult));
    });
}

// Clarify during a run stops it; the handler returns only when the worker has ended (so no
// file is deleted while the run writes it), and the run's end does not offer the discarded
// results again.
TEST_F(WindowTest, ClarifyDuringARunStopsItAndItsResultsStayDiscarded) {
    const fs::path input = Input("long.wav", 600.0);
    TestWindow dlg;
    InWindow(dlg, [&] {
        Drop(dlg, {input});
        StartAndWaitForProgress(dlg);
        ASSERT_TRUE(dlg.WorkerActive());
        guitest::Click(dlg.GetDlgItem(IDC_MAIN_CLARIFY)->GetSafeHwnd());
        EXPECT_FALSE(dlg.WorkerActive());
        EXPECT_EQ(dlg.m_fileIndex, 0) << "the run was not stopped";
        EXPECT_TRUE(TempFiles().empty()) << "the stopped run's result was not deleted";
        guitest::ProcessEvents(50);
        EXPECT_FALSE(Enabled(dlg.m_btnSave));
        EXPECT_FALSE(Enabled(dlg.m_btnPlayResult));
        EXPECT_TRUE(Enabled(dlg.m_btnPrefs));
        EXPECT_TRUE(Enabled(dlg.m_btnStart));

        // A second Start before the worker has begun does not start a second worker.
        guitest::Click(dlg.m_btnStart.GetSafeHwnd());
        dlg.StartRun();
        EXPECT_TRUE(dlg.WorkerActive());
        dlg.StopAndWait();
    });
}

// The title bar's close button (what the window manager asks for) and the system menu's
// Close are Exit: IDCANCEL through OnCancel.
TEST_F(WindowTest, ClosingTheWindowIsExit) {
    const std::function<void(TestWindow&)> closers[] = {
        [](TestWindow& dlg) { guitest::Widget(dlg.GetSafeHwnd())->close(); },
        [](TestWindow& dlg) { guitest::ChooseSystemMenu(dlg.GetSafeHwnd(), SC_CLOSE); },
    };
    for (const auto& close : closers) {
        TestWindow dlg;
        dlg.m_tempDir = Drive(m_temp);
        RunShownModal(
            dlg,
            [&](HWND) {
                close(dlg);
                guitest::ProcessEvents();
            },
            IDCANCEL);
        EXPECT_EQ(dlg.cancels, 1);
    }
}

// Minimised, the window paints its icon centred, on the window's background, and nothing
// else.
TEST_F(WindowTest, MinimisedTheWindowShowsItsIconCentred) {
    TestWindow dlg;
    InWindow(dlg, [&] {
        dlg.ShowWindow(SW_MINIMIZE);
        guitest::ProcessEvents();
        ASSERT_TRUE(dlg.IsIconic());
        // The window itself, without its children (a minimised window shows none).
        QWidget* widget = guitest::Widget(dlg.GetSafeHwnd());
        QImage shot(widget->size(), QImage::Format_ARGB32);
        shot.fill(Qt::magenta);
        widget->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        dlg.ShowWindow(SW_RESTORE);
        CRect client;
        dlg.GetClientRect(&client);
        const int size = GetSystemMetrics(SM_CXICON);
        const int x = (client.Width() - size + 1) / 2,
                  y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
        const QRgb background = shot.pixel(0, 0);  // WM_ICONERASEBKGND's fill
        EXPECT_NE(background, QColor(Qt::magenta).rgba()) << "the background was not erased";
        int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
        for (int py = 0; py < shot.height(); ++py) {
            for (int px = 0; px < shot.width(); ++px) {
                if (shot.pixel(px, py) != background) {
                    left = std::min(left, px);
                    right = std::max(right, px);
                    top = std::min(top, py);
                    bottom = std::max(bottom, py);
                }
            }
        }
        ASSERT_GE(right, 0) << "nothing painted";
        EXPECT_GE(left, x);
        EXPECT_GE(top, y);
        EXPECT_LT(right, x + size);
        EXPECT_LT(bottom, y + size);
        EXPECT_GT(right - left, size / 2) << "the icon is not all there";
        EXPECT_EQ(dlg.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(dlg.m_hIcon));
    });
}

}  // namespace
