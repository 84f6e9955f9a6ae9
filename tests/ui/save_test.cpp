// Save and Exit in the real window: results of real runs saved over the inputs and under new
// names, the questions as the user sees them, Exit during a run and with unsaved results,
// and automatic mode from the command line to the program's end.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gui/testing.h"
#include "platform/os/file_faults.h"
#include "platform/os/files.h"
#include "tests/pipeline/wav_fixture.h"
#include "tests/shown_modal.h"
#include "tests/ui/drive_paths.h"
#include "tests/ui/private_home.h"
#include "tests/ui/window_run.h"
#include "ui/main_dlg.h"
#include "ui/noise_app.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A cleaned result is a WAV file with the 58-byte header of our writer.
bool IsResult(const std::string& bytes) {
    return bytes.size() > 58 && bytes.compare(0, 4, "RIFF") == 0 &&
           bytes.compare(38, 4, "fact") == 0;
}

class SaveWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guitest::EnsureApplication();
        guitest::Reset();
        plat::faults::Reset();
        AfxSetExitStatus(0);
        theApp.SetArguments({});
        m_inputs = m_home.Root() / "inputs";
        m_temp = m_home.Root() / "temp";
        m_out = m_home.Root() / "out";
        fs::create_directories(m_inputs);
        fs::create_directories(m_temp);
        fs::create_directories(m_out);
    }
    void TearDown() override {
        theApp.SetArguments({});
        plat::faults::Reset();
        AfxSetExitStatus(0);
    }

    fs::path Input(const std::string& name, double seconds = 0.5) {
        const fs::path path = m_inputs / name;
        fixture::WriteWav16(path.string(), 1,
                            fixture::Noise16(static_cast<size_t>(seconds * 22050), 7), 22050);
        return path;
    }
    size_t TempFileCount() const {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(m_temp), fs::directory_iterator()));
    }
    void Prepare(CMainDlg& dlg) {
        dlg.m_tempDir = Drive(m_temp);
        dlg.m_outBits = 16;
    }
    static void Drop(CMainDlg& dlg, const std::vector<fs::path>& paths) {
        std::vector<std::string> host;
        for (const fs::path& p : paths) {
            host.push_back(p.string());
        }
        guitest::DropFiles(dlg.GetSafeHwnd(), host);
        guitest::ProcessEvents();
    }
    static void RunToTheEnd(CMainDlg& dlg) {
        guitest::Click(dlg.m_btnStart.GetSafeHwnd());
        PumpUntil([&] { return !dlg.WorkerActive() && dlg.m_btnSave.IsWindowEnabled(); },
                  "the end of the run");
        guitest::ProcessEvents();
    }
    static guitest::MessageBoxCall LastBox() {
        const auto boxes = guitest::MessageBoxes();
        return boxes.empty() ? guitest::MessageBoxCall{} : boxes.back();
    }

    PrivateHome m_home;
    fs::path m_inputs, m_temp, m_out;
};

TEST_F(SaveWindowTest, YesReplacesTheInputAndExitThenAsksNothing) {
    const fs::path input = Input("a.wav");
    const std::string before = Slurp(input);
    CMainDlg dlg;
    Prepare(dlg);
    RunShownModal(
        dlg,
        [&](HWND) {
            Drop(dlg, {input});
            RunToTheEnd(dlg);
            ASSERT_EQ(TempFileCount(), 1u);
            guitest::AnswerNextMessageBox(IDYES);
            guitest::Click(dlg.m_btnSave.GetSafeHwnd());
            const guitest::MessageBoxCall box = LastBox();
            EXPECT_EQ(box.caption, AfxGetAppName() ? AfxGetAppName() : "");  // the application's
            EXPECT_EQ(box.text, "Overwrite " + input.string() +
                                    " ?\n\r\n\rSelect 'No' to save as another file.");
            EXPECT_EQ(box.type, UINT(MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING));
            const std::string after = Slurp(input);
            EXPECT_TRUE(IsResult(after));
            EXPECT_NE(after, before);
            EXPECT_EQ(TempFileCount(), 0u);
            EXPECT_EQ(std::distance(fs::directory_iterator(m_inputs), fs::directory_iterator()), 1);
            EXPECT_FALSE(dlg.m_btnSave.IsWindowEnabled());
            EXPECT_EQ(Caption(dlg), "Tidalux : a.wav");
            // The result's Play plays the saved file, where it now is.
            EXPECT_EQ(dlg.m_resultPaths[0], Drive(input).c_str());
            EXPECT_TRUE(dlg.m_btnPlayResult.IsWindowEnabled());
            const size_t boxes = guitest::MessageBoxes().size();
            guitest::Click(dlg.m_btnExit.GetSafeHwnd());  // nothing unsaved: closes at once
            EXPECT_EQ(guitest::MessageBoxes().size(), boxes);
        },
        IDCANCEL);
}

TEST_F(SaveWindowTest, NoSavesUnderTheChosenNameAfterAskingAboutAnExistingFile) {
    const fs::path input = Input("a.wav");
    const std::string before = Slurp(input);
    const fs::path chosen = m_out / "a-clean.wav";
    std::ofstream(chosen) << "older";
    CMainDlg dlg;
    Prepare(dlg);
    RunShownModal(
        dlg,
        [&](HWND) {
            Drop(dlg, {input});
            RunToTheEnd(dlg);
            guitest::AnswerNextMessageBox(IDNO);
            guitest::AnswerNextFileDialog({Drive(chosen)});
            guitest::AnswerNextMessageBox(IDYES);
            guitest::Click(dlg.m_btnSave.GetSafeHwnd());
            const auto dialogs = guitest::FileDialogs();
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_FALSE(dialogs[0].open);
            EXPECT_EQ(dialogs[0].flags & (OFN_LONGNAMES | OFN_OVERWRITEPROMPT),
                      DWORD(OFN_LONGNAMES));
            EXPECT_NE(dialogs[0].fileName.find("a.wav"), std::string::npos);
            const guitest::MessageBoxCall ask = LastBox();
            EXPECT_EQ(ask.text, "Overwrite " + chosen.string() + " ?");
            EXPECT_EQ(ask.type, UINT(MB_YESNO));
            EXPECT_TRUE(IsResult(Slurp(chosen)));
            EXPECT_EQ(Slurp(input), before);
            EXPECT_EQ(dlg.m_resultPaths[0], Drive(chosen).c_str());
            EXPECT_EQ(dlg.m_hasOutput[0], 0);
            EXPECT_FALSE(dlg.m_btnSave.IsWindowEnabled());
            EXPECT_EQ(std::distance(fs::directory_iterator(m_out), fs::directory_iterator()), 1);
            dlg.EndDialog(IDCANCEL);
        },
        IDCANCEL);
}

TEST_F(SaveWindowTest, ExitAsksAboutUnsavedResultsAndClosingDiscardsThem) {
    const fs::path input = Input("a.wav");
    CMainDlg dlg;
    Prepare(dlg);
    RunShownModal(
        dlg,
        [&](HWND) {
            Drop(dlg, {input});
            RunToTheEnd(dlg);
            const int beeps = guitest::BeepCount();
            guitest::AnswerNextMessageBox(IDNO);
            guitest::Click(dlg.m_btnExit.GetSafeHwnd());
            EXPECT_EQ(LastBox().text, "Exit without saving output file(s)?");
            EXPECT_EQ(LastBox().type, UINT(MB_YESNO | MB_DEFBUTTON2));
            EXPECT_EQ(guitest::BeepCount(), beeps + 1);
            EXPECT_TRUE(dlg.IsWindowVisible());  // No: the window stays
            EXPECT_EQ(TempFileCount(), 1u);
            guitest::AnswerNextMessageBox(IDYES);
            guitest::Click(dlg.m_btnExit.GetSafeHwnd());
        },
        IDCANCEL);
    EXPECT_EQ(TempFileCount(), 0u);  // the unsaved result went with the window
}

// A drop of fewer files while no run goes on leaves the earlier results where they are
// (the window still asks about them); the next run deletes them all, also those whose
// index lies beyond the new, shorter list.
TEST_F(SaveWindowTest, ResultsBeyondAShorterListGoWithTheRest) {
    const fs::path a = Input("a.wav"), b = Input("b.wav"), c = Input("c.wav");
    CMainDlg dlg;
    Prepare(dlg);
    RunShownModal(
        dlg,
        [&](HWND) {
            Drop(dlg, {a, b, c});
            RunToTheEnd(dlg);
            EXPECT_EQ(TempFileCount(), 3u);
            Drop(dlg, {a});
            RunToTheEnd(dlg);
            EXPECT_EQ(TempFileCount(), 1u) << "the second and third results are left behind";
            guitest::AnswerNextMessageBox(IDYES);
            guitest::Click(dlg.m_btnExit.GetSafeHwnd());
        },
        IDCANCEL);
    EXPECT_EQ(TempFileCount(), 0u);
}

// The Exit comes during the second of two inputs: the stopped input's beginning is no
// result, the first input's result is, and the second Exit asks about it.
TEST_F(SaveWindowTest, ExitDuringARunStopsItAndASecondExitAsks) {
    const fs::path first = Input("a-short.wav", 1.0);
    const fs::path second = Input("b-long.wav", 600.0);
    CMainDlg dlg;
    Prepare(dlg);
    RunShownModal(
        dlg,
        [&](HWND) {
            Drop(dlg, {first, second});
            guitest::Click(dlg.m_btnStart.GetSafeHwnd());
            PumpUntil([&] { return dlg.m_fileIndex == 1 && dlg.m_progressPercent > 0.0; },
                      "the second input's first hop");
            ASSERT_EQ(dlg.m_running, 1);
            const size_t boxes = guitest::MessageBoxes().size();
            guitest::Click(dlg.m_btnExit.GetSafeHwnd());
            EXPECT_EQ(dlg.m_stopRequested, 1);
            EXPECT_EQ(Caption(dlg), "");
            EXPECT_EQ(guitest::MessageBoxes().size(), boxes);  // no question while running
            PumpUntil([&] { return !dlg.WorkerActive(); }, "the stopped run's end");
            guitest::ProcessEvents();
            EXPECT_TRUE(dlg.IsWindowVisible());
            EXPECT_EQ(dlg.m_hasOutput[0], 1);
            EXPECT_EQ(dlg.m_hasOutput[1], 0);
            EXPECT_EQ(TempFileCount(), 1u);
            guitest::AnswerNextMessageBox(IDYES);
            guitest::Click(dlg.m_btnExit.GetSafeHwnd());
            EXPECT_EQ(LastBox().text, "Exit without saving output file(s)?");
        },
        IDCANCEL);
    EXPECT_EQ(TempFileCount(), 0u);
}

// Automatic mode: "-b" and the inputs on the command line; the window cleans, replaces and
// ends the program, whose status tells whether every input was replaced.
class AutomaticSaveTest : public SaveWindowTest {
  protected:
    // Runs the window with the command line; returns what DoModal returned.
    INT_PTR RunAutomatically(const std::vector<std::string>& inputs) {
        std::vector<CString> arguments{"-b"};
        for (const std::string& input : inputs) {
            arguments.push_back(CString(input.c_str()));
        }
        theApp.SetArguments(arguments);
        CMainDlg dlg;
        Prepare(dlg);
        return dlg.DoModal();  // PostQuitMessage ends it (-1)
    }
};

// A window whose drives cannot tell their free space: no temporary result can be made.
class NoFreeSpaceWindow : public CMainDlg {
  public:
    bool DiskFreeSpace(const char*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) override {
        return false;
    }
};

// Automatic runs that cannot clean every input end by themselves, with nobody there to
// answer: a line on standard error, the status 1, every input as it was, nothing left.
TEST_F(AutomaticSaveTest, ARunThatCannotCleanEveryInputEndsWithStatusOne) {
    const fs::path a = Input("a.wav");
    const std::string before = Slurp(a);
    const struct {
        const char* what;
        std::vector<std::string> inputs;
        bool freeSpace;
    } cases[] = {
        {"no named input exists",
         {Drive(m_inputs / "gone.wav"), Drive(m_inputs / "lost.wav")},
         true},
        {"no temporary result can be made", {Drive(a)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AfxSetExitStatus(0);
        guitest::Reset();
        std::vector<CString> arguments{"-b"};
        for (const std::string& input : c.inputs) {
            arguments.push_back(CString(input.c_str()));
        }
        theApp.SetArguments(arguments);
        CMainDlg plain;
        NoFreeSpaceWindow refusing;
        CMainDlg& dlg = c.freeSpace ? plain : static_cast<CMainDlg&>(refusing);
        Prepare(dlg);
        testing::internal::CaptureStderr();
        // The window opens and ends by itself.
        RunShownModal(
            dlg, [](HWND) {}, IDCANCEL);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(AfxGetExitStatus(), 1) << errors;
        EXPECT_NE(errors.find("Tidalux: "), std::string::npos) << errors;
        EXPECT_EQ(Slurp(a), before);
        EXPECT_EQ(TempFileCount(), 0u);
        EXPECT_EQ(fs::directory_iterator(m_inputs)->path(), a) << "only the input is there";
    }
}

// The fixture's loud noise at strength 0 comes out as it went in: automatic
// mode says so in one line on standard error, and shows no box.
TEST_F(AutomaticSaveTest, EveryInputReplacedEndsWithStatusZero) {
    const fs::path a = Input("a.wav"), b = Input("b.wav");
    const std::string before = Slurp(a);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunAutomatically({Drive(a), Drive(b)}), -1);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Tidalux: 2 of 2 results came out as their inputs to within rounding: "
                          "at strength 0 next to nothing fell below the noise threshold. "),
              std::string::npos)
        << errors;
    EXPECT_TRUE(IsResult(Slurp(a)));
    EXPECT_NE(Slurp(a), before);
    EXPECT_TRUE(IsResult(Slurp(b)));
    EXPECT_EQ(AfxGetExitStatus(), 0);
    EXPECT_EQ(TempFileCount(), 0u);
    EXPECT_TRUE(guitest::MessageBoxes().empty());
}

TEST_F(AutomaticSaveTest, AnInputThatCannotBeReplacedIsNamedAndTheStatusIsOne) {
    const fs::path a = Input("a.wav"), b = Input("b.wav");
    const std::string beforeB = Slurp(b);
    plat::faults::FailNth(plat::faults::Op::Link, 2, EROFS);  // the second input's backup
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunAutomatically({Drive(a), Drive(b)}), -1);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(IsResult(Slurp(a)));
    EXPECT_EQ(Slurp(b), beforeB);
    EXPECT_EQ(AfxGetExitStatus(), 1);
    EXPECT_NE(errors.find("Tidalux: " + b.string() + ": not replaced: cannot make its backup "),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Read-only file system"), std::string::npos) << errors;
    EXPECT_EQ(errors.find(a.string()), std::string::npos) << errors;
}

// Inputs that are named but never cleaned make the status 1, each named with its reason:
// one that does not exist, those after an empty argument, those beyond the first 2048.
TEST_F(AutomaticSaveTest, EveryNamedInputNotCleanedIsToldAndTheStatusIsOne) {
    const fs::path a = Input("a.wav"), b = Input("b.wav");
    const std::string beforeB = Slurp(b);
    const std::string gone = Drive(m_inputs / "gone.wav");
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunAutomatically({Drive(a), gone, "", Drive(b)}), -1);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(AfxGetExitStatus(), 1);
    EXPECT_NE(errors.find("Tidalux: " + gone + ": not cleaned: No such file or directory"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find(Drive(b) + ": not cleaned: an empty argument before it ends the list"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(IsResult(Slurp(a)));
    EXPECT_EQ(Slurp(b), beforeB);
}

TEST_F(AutomaticSaveTest, InputsBeyondTheFirst2048AreToldAndTheStatusIsOne) {
    std::vector<std::string> many;
    for (int i = 0; i < 2051; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "n%d.wav", i);
        many.push_back(Drive(m_inputs / name));
    }
    const fs::path first = Input("n0.wav");
    testing::internal::CaptureStderr();
    RunAutomatically(many);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(AfxGetExitStatus(), 1);
    for (int i = 2048; i < 2051; ++i) {
        EXPECT_NE(errors.find(many[i] + ": not cleaned: only the first 2048 inputs are taken"),
                  std::string::npos)
            << i;
    }
    EXPECT_NE(errors.find(many[2047] + ": not cleaned: No such file"), std::string::npos);
    EXPECT_TRUE(IsResult(Slurp(first)));
}

// The disk refuses the result part way (full): what was written is the input's beginning,
// which must not replace the recording.
TEST_F(AutomaticSaveTest, AResultTheDiskCutShortLeavesTheInputAndTheStatusIsOne) {
    const fs::path a = Input("a.wav", 2.0);
    const std::string before = Slurp(a);
    plat::faults::FailNth(plat::faults::Op::Write, 3, ENOSPC, 1 << 20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunAutomatically({Drive(a)}), -1);
    const std::string errors = testing::internal::GetCapturedStderr();
    plat::faults::Reset();
    EXPECT_EQ(Slurp(a), before);
    EXPECT_EQ(AfxGetExitStatus(), 1);
    EXPECT_NE(errors.find("Tidalux: " + a.string() + ": not replaced: it has no result"),
              std::string::npos)
        << errors;
    EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(AutomaticSaveTest, InputsOnACdRomWithNobodyThereAreLeftAloneWithStatusOne) {
    const fs::path a = Input("a.wav");
    const std::string before = Slurp(a);
    ASSERT_TRUE(plat::MapDrive('E', m_inputs.string(), plat::DRIVE_CDROM));
    testing::internal::CaptureStderr();
    const INT_PTR result = RunAutomatically({"E:\\a.wav"});
    const std::string errors = testing::internal::GetCapturedStderr();
    plat::UnmapDrive('E');
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Slurp(a), before);
    EXPECT_EQ(AfxGetExitStatus(), 1);
    EXPECT_NE(errors.find("Tidalux: " + a.string() +
                          ": not replaced: the inputs lie on a CD-ROM drive; "
                          "no input was changed"),
              std::string::npos)
        << errors;
    EXPECT_EQ(TempFileCount(), 0u);  // the results went with the window
}

}  // namespace
