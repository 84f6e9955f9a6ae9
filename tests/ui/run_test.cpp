// The processing run in the open main window: the worker thread takes every input into a
// temporary WAV file while the window shows the run, and each failure is told and handled.
// Real files in a private folder, real windows on the offscreen platform.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <csignal>

#include <QEvent>
#include <QObject>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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

namespace fs = std::filesystem;

namespace {

// A main window whose free-space query can be refused, as a drive that cannot tell its
// capacity does.
class RunWindow : public CMainDlg {
  public:
    bool DiskFreeSpace(const char* root, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                       uint32_t* freeClusters, uint32_t* totalClusters) override {
        ++freeSpaceQueries;
        return !refuseFreeSpace && CMainDlg::DiskFreeSpace(root, sectorsPerCluster, bytesPerSector,
                                                           freeClusters, totalClusters);
    }
    bool refuseFreeSpace = false;
    std::atomic<int> freeSpaceQueries{0};
};

// What the window shows, looked at from the user-interface thread.
struct Look {
    HWND window = nullptr;
    CString caption;
    int height = 0;
    bool progressShown = false;
    CString startText;
    bool saveEnabled = false, playResultEnabled = false, prefsEnabled = false;
};

Look LookAt(CMainDlg& dlg) {
    Look look;
    look.window = dlg.GetSafeHwnd();
    dlg.GetWindowText(look.caption);
    CRect frame;
    dlg.GetWindowRect(&frame);
    look.height = frame.Height();
    look.progressShown = dlg.m_progress.IsWindowVisible();
    dlg.m_btnStart.GetWindowText(look.startText);
    look.saveEnabled = dlg.m_btnSave.IsWindowEnabled();
    look.playResultEnabled = dlg.m_btnPlayResult.IsWindowEnabled();
    look.prefsEnabled = dlg.m_btnPrefs.IsWindowEnabled();
    return look;
}

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Root-mean-square level in dBFS of 16-bit samples first ... last - 1.
double LevelDb(const std::vector<int16_t>& samples, size_t first, size_t last) {
    double sum = 0.0;
    for (size_t i = first; i < last; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return 10.0 * std::log10(sum / double(last - first) / (32768.0 * 32768.0) + 1e-30);
}

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guitest::EnsureApplication();
        guitest::Reset();
        m_inputs = m_home.Root() / "inputs";
        m_temp = m_home.Root() / "temp";
        fs::create_directories(m_inputs);
    }

    // Writes an input of `frames` frames of noise, 8 or 16 bits.
    fs::path Input(const std::string& name, int64_t frames, int channels = 1, int bits = 16,
                   uint32_t rate = 22050) {
        const fs::path path = m_inputs / name;
        if (bits == 16) {
            fixture::WriteWav16(path.string(), channels,
                                fixture::Noise16(static_cast<size_t>(frames * channels), 7), rate);
        } else {
            std::vector<uint8_t> data(static_cast<size_t>(frames * channels * (bits / 8)));
            for (size_t i = 0; i < data.size(); ++i) {
                data[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
            }
            fixture::WriteWav(path.string(), channels, bits, rate, data);
        }
        return path;
    }

    // A file that is there and can be read, but is no WAV file.
    fs::path NotAWav(const std::string& name) {
        const fs::path path = m_inputs / name;
        std::ofstream(path) << "these are not the samples you are looking for\n";
        return path;
    }

    // Prepares the window for a run of `inputs`: the list, and the temporary folder as the
    // user would type it (trailing separator), validated and created.
    void Prepare(CMainDlg& dlg, const std::vector<fs::path>& inputs) {
        dlg.m_fileCount = static_cast<int>(inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            dlg.m_inputs[i] = Drive(inputs[i]);
        }
        dlg.m_inputs[inputs.size()] = "";
        dlg.m_tempDir = Drive(m_temp) + "\\";
        ASSERT_EQ(dlg.ValidateTempFolder(), 1);
        EXPECT_EQ(dlg.m_tempDir, Drive(m_temp));
    }

    // Opens the window, runs `inside` in it and closes it with Exit; fails the test when the
    // window never opened. The results count as saved while the window closes, so that Exit
    // asks nothing and they stay on disk for the checks after it; the marks come back after.
    static void InWindow(CMainDlg& dlg, const std::function<void()>& inside) {
        std::array<int, kMaxInputs> marks{};
        RunShownModal(
            dlg,
            [&](HWND) {
                inside();
                marks = dlg.m_hasOutput;
                dlg.m_hasOutput.fill(0);
                guitest::Click(dlg.m_btnExit.GetSafeHwnd());
                guitest::ProcessEvents();
            },
            IDCANCEL);
        dlg.m_hasOutput = marks;
    }

    // Files the run left in the temporary folder.
    std::vector<fs::path> TempFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(m_temp)) {
            files.push_back(entry.path());
        }
        return files;
    }

    // The window is back as a run leaves it: Save and result Play only when some result is
    // there to save and play.
    static void ExpectBackToNormal(const Look& look, int heightBefore, bool results = true) {
        EXPECT_EQ(look.height, heightBefore);
        EXPECT_FALSE(look.progressShown);
        EXPECT_EQ(look.startText, "Start");
        EXPECT_EQ(look.saveEnabled, results);
        EXPECT_EQ(look.playResultEnabled, results);
        EXPECT_TRUE(look.prefsEnabled);
    }

    PrivateHome m_home;
    fs::path m_inputs, m_temp;
};

// The window's temporary-folder members: the setting shortened in the window, messages in
// boxes that the window owns.
TEST_F(RunTest, TemporaryFolderMembersUseTheWindow) {
    RunWindow dlg;
    HWND window = nullptr;
    InWindow(dlg, [&] {
        window = dlg.GetSafeHwnd();
        dlg.m_tempDir = "temp";
        guitest::AnswerNextMessageBox(IDOK);
        EXPECT_EQ(dlg.ValidateTempFolder(), 0);

        dlg.m_tempDir = Drive(m_temp / "new" / "deeper") + "\\\\";
        EXPECT_EQ(dlg.ValidateTempFolder(), 1);
        EXPECT_EQ(dlg.m_tempDir, Drive(m_temp / "new" / "deeper"));
        EXPECT_TRUE(fs::is_directory(m_temp / "new" / "deeper"));

        char name[MAX_PATH];
        const std::string made = dlg.MakeTempName(name);
        EXPECT_EQ(made.substr(0, dlg.m_tempDir.GetLength() + 3), dlg.m_tempDir.str() + "\\x!");
        // The name is taken: an empty file of ours holds it until the run writes there.
        EXPECT_TRUE(fs::is_regular_file(Host(made.c_str())));
        EXPECT_EQ(fs::file_size(Host(made.c_str())), 0u);
        EXPECT_NE(std::string(dlg.MakeTempName(name)), made);
    });
    const auto boxes = WarningBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Temporary folder's drive name\n\rtemp\n\ris not correct.");
    EXPECT_EQ(boxes[0].caption, "Tidalux");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK));
    EXPECT_EQ(boxes[0].owner, window);
    EXPECT_EQ(guitest::BeepCount(), 1);
}

// A temporary folder on a removable or a CD-ROM drive is refused, each in its own words.
TEST_F(RunTest, TemporaryFolderOnARemovableOrCdRomDriveIsRefusedInItsOwnWords) {
    // The drive is named by its folder, as the person knows it.
    const struct {
        unsigned type;
        std::string text;
    } cases[] = {
        {plat::DRIVE_REMOVABLE, m_temp.string() + "\n\ris a removable drive. "},
        {plat::DRIVE_CDROM, m_temp.string() + "\n\ris a CD-ROM drive and "},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(plat::MapDrive('R', m_temp.string(), c.type));
        RunWindow dlg;
        int valid = -1;
        InWindow(dlg, [&] {
            dlg.m_tempDir = "R:\\results";
            guitest::AnswerNextMessageBox(IDOK);
            valid = dlg.ValidateTempFolder();
        });
        plat::UnmapDrive('R');
        EXPECT_EQ(valid, 0) << c.text;
        const auto boxes = WarningBoxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text.substr(0, c.text.size()), c.text);
    }
}

// Mono, unreadable, stereo: the first and third are processed in full, the second is told
// once and leaves no result behind, and the window shows the run while it goes on.
TEST_F(RunTest, UnreadableInputIsToldAndSkipped) {
    const fs::path inputs[] = {Input("first.wav", 5000), NotAWav("second.wav"),
                               Input("third.wav", 4321, 2)};
    RunWindow dlg;
    std::vector<Look> during;  // at each caption the run sets
    Look before, after;
    InWindow(dlg, [&] {
        Prepare(dlg, {inputs[0], inputs[1], inputs[2]});
        before = LookAt(dlg);
        EventHook hook(dlg.GetSafeHwnd(), QEvent::WindowTitleChange,
                       [&] { during.push_back(LookAt(dlg)); });
        guitest::AnswerNextMessageBox(IDOK);
        RunWorker(dlg);
        after = LookAt(dlg);
    });

    ASSERT_EQ(during.size(), 3u);
    const char* names[] = {"first.wav", "second.wav", "third.wav"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(during[i].caption, CString("Tidalux : ") + names[i] + " *");
        EXPECT_EQ(during[i].height, before.height + 50);
        EXPECT_TRUE(during[i].progressShown);
        EXPECT_EQ(during[i].startText, "Stop");
        EXPECT_FALSE(during[i].saveEnabled);
        EXPECT_FALSE(during[i].prefsEnabled);
    }
    EXPECT_FALSE(during[0].playResultEnabled);
    EXPECT_TRUE(during[1].playResultEnabled) << "once the first block was on disk";
    ExpectBackToNormal(after, before.height);
    EXPECT_EQ(after.caption, "Tidalux : third.wav *");

    const auto boxes = WarningBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Cannot open\n\r" + inputs[1].string() + "\n\rnot a WAV file (no RIFF header)");
    EXPECT_EQ(boxes[0].caption, "Tidalux");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK));
    EXPECT_EQ(boxes[0].owner, before.window);
    EXPECT_TRUE(boxes[0].scripted);
    EXPECT_EQ(guitest::BeepCount(), 1);

    EXPECT_EQ(dlg.m_fileIndex, 3);
    EXPECT_EQ(dlg.m_running, 0);
    EXPECT_EQ(dlg.m_runFinished, 1);
    EXPECT_EQ(dlg.m_progressPercent, 100.0);
    // The unreadable input has no result: its name was never used for a file, so a later
    // input may be given the same name, and a result recorded for both would let Save put
    // one input's result over the other.
    EXPECT_EQ(dlg.m_hasOutput[1], 0);
    EXPECT_TRUE(dlg.m_tempOutputs[1].IsEmpty());
    EXPECT_TRUE(dlg.m_resultPaths[1].IsEmpty());

    const struct {
        int index;
        int channels;
        int64_t frames;
    } results[] = {{0, 1, 5000}, {2, 2, 4321}};
    for (const auto& r : results) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(dlg.m_hasOutput[r.index], 1);
        EXPECT_EQ(dlg.m_resultPaths[r.index], dlg.m_tempOutputs[r.index]);
        EXPECT_EQ(dlg.m_tempOutputs[r.index].Left(dlg.m_tempDir.GetLength() + 3),
                  dlg.m_tempDir + "\\x!");
        const fixture::WavFile out = fixture::ReadWav(Host(dlg.m_tempOutputs[r.index]));
        ASSERT_TRUE(out.valid);
        EXPECT_EQ(out.channels, r.channels);
        EXPECT_EQ(out.bits, 16);
        EXPECT_EQ(out.rate, 22050u);
        EXPECT_EQ(out.Frames(), r.frames);
        EXPECT_EQ(out.bytesPresent, out.dataBytes);
    }
    EXPECT_EQ(TempFiles().size(), 2u);
}

// A stop honoured during the second of three inputs: what it wrote of the second is no
// result (saved over the input it would cut it short) and is gone, the first keeps its
// result, the third input is not touched, and the window is back to normal.
TEST_F(RunTest, StopDuringTheSecondInput) {
    const struct {
        const char* when;
        bool secondReadable;
    } cases[] = {
        // The stop comes while the worker enables result Play for the second input's first
        // block, with one hop of it written.
        {"after the second input's first block", true},
        // The stop comes while the unreadable second input is being reported: the run must
        // not go on to start the third.
        {"while the unreadable second input is reported", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        guitest::Reset();
        fs::remove_all(m_temp);
        const fs::path first = Input("first.wav", 3000);
        const fs::path second = c.secondReadable ? Input("second.wav", 200000) : NotAWav("x.wav");
        const fs::path third = Input("third.wav", 3000);
        const std::string thirdBefore = FileBytes(third);

        RunWindow dlg;
        Look before, after;
        InWindow(dlg, [&] {
            Prepare(dlg, {first, second, third});
            before = LookAt(dlg);
            // At the second input's caption: stop now, or (readable) take result Play away
            // so that enabling it again marks the second input's first block.
            EventHook caption(dlg.GetSafeHwnd(), QEvent::WindowTitleChange, [&] {
                if (dlg.m_fileIndex == 1) {
                    if (c.secondReadable) {
                        dlg.m_btnPlayResult.EnableWindow(FALSE);
                    } else {
                        dlg.m_stopRequested = 1;
                    }
                }
            });
            EventHook play(dlg.m_btnPlayResult.GetSafeHwnd(), QEvent::EnabledChange, [&] {
                if (dlg.m_fileIndex == 1 && dlg.m_btnPlayResult.IsWindowEnabled()) {
                    dlg.m_stopRequested = 1;
                }
            });
            guitest::AnswerNextMessageBox(IDOK);
            RunWorker(dlg);
            after = LookAt(dlg);
        });

        ExpectBackToNormal(after, before.height);
        EXPECT_EQ(dlg.m_running, 0);
        EXPECT_EQ(dlg.m_fileIndex, 1) << "the input being handled";
        EXPECT_EQ(WarningBoxes().size(), c.secondReadable ? 0u : 1u);

        EXPECT_EQ(dlg.m_hasOutput[0], 1);
        EXPECT_EQ(fixture::ReadWav(Host(dlg.m_tempOutputs[0])).Frames(), 3000);
        for (int i : {1, 2}) {
            EXPECT_EQ(dlg.m_hasOutput[i], 0) << i;
            EXPECT_TRUE(dlg.m_tempOutputs[i].IsEmpty()) << i;
            EXPECT_TRUE(dlg.m_resultPaths[i].IsEmpty()) << i;
        }
        EXPECT_EQ(TempFiles().size(), 1u) << "only the first input's result";
        EXPECT_EQ(FileBytes(third), thirdBefore);
    }
}

// A run that leaves no result offers none: the only input stopped at its first block, or
// every input failed. Save and result Play stay off.
TEST_F(RunTest, ARunWithoutAResultOffersNone) {
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "every input failed");
        guitest::Reset();
        fs::remove_all(m_temp);
        const std::vector<fs::path> inputs =
            stopped ? std::vector<fs::path>{Input("long.wav", 200000)}
                    : std::vector<fs::path>{NotAWav("x.wav"), NotAWav("y.wav")};
        RunWindow dlg;
        Look before, after;
        InWindow(dlg, [&] {
            Prepare(dlg, inputs);
            before = LookAt(dlg);
            EventHook play(dlg.m_btnPlayResult.GetSafeHwnd(), QEvent::EnabledChange, [&] {
                if (dlg.m_btnPlayResult.IsWindowEnabled()) {
                    dlg.m_stopRequested = 1;  // the first block is on disk
                }
            });
            guitest::AnswerNextMessageBox(IDOK);
            guitest::AnswerNextMessageBox(IDOK);
            RunWorker(dlg);
            after = LookAt(dlg);
        });
        ExpectBackToNormal(after, before.height, false);
        EXPECT_EQ(WarningBoxes().size(), stopped ? 0u : 2u);
        EXPECT_TRUE(TempFiles().empty());
    }
}

// TempOutputFor gives no path for the first input (the drive cannot tell its free space):
// it says so once, nothing is processed, and the window is back at once.
TEST_F(RunTest, NoTemporaryPathEndsTheRunAtOnce) {
    const fs::path first = Input("first.wav", 3000);
    const fs::path second = Input("second.wav", 3000);
    RunWindow dlg;
    dlg.refuseFreeSpace = true;
    std::vector<Look> during;
    Look before, after;
    InWindow(dlg, [&] {
        Prepare(dlg, {first, second});
        before = LookAt(dlg);
        EventHook hook(dlg.GetSafeHwnd(), QEvent::WindowTitleChange,
                       [&] { during.push_back(LookAt(dlg)); });
        guitest::AnswerNextMessageBox(IDOK);
        RunWorker(dlg);
        after = LookAt(dlg);
    });

    EXPECT_TRUE(during.empty()) << "no input's caption";
    ExpectBackToNormal(after, before.height, false);
    EXPECT_EQ(after.caption, "Tidalux");
    EXPECT_EQ(dlg.freeSpaceQueries, 1);
    const auto boxes = WarningBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot read disk capacity.\n\rYour drive might be destroyed.");
    EXPECT_EQ(boxes[0].caption, "Tidalux");
    EXPECT_EQ(boxes[0].owner, before.window);
    EXPECT_EQ(dlg.m_fileIndex, 0);
    EXPECT_EQ(dlg.m_runFinished, 0) << "no pipeline ran";
    EXPECT_EQ(dlg.m_hasOutput[0], 0);
    EXPECT_TRUE(dlg.m_tempOutputs[0].IsEmpty());
    EXPECT_TRUE(TempFiles().empty());
}

// The output's width is the setting or the input's, and the threshold that RunMono or
// RunStereo runs the pipeline with follows the slider as it stands when the input starts,
// Scrub, and a widening from 8 to 16 bits.
TEST_F(RunTest, OutputWidthAndThreshold) {
    const struct {
        int inBits, outBitsSetting, slider;
        bool scrub;
        int outBits;
        double threshold;  // as the table of thresholds gives it, to four digits
        int channels = 1;
    } cases[] = {
        {16, 16, 0, false, 16, 0.025},
        {16, 16, 100, true, 16, 3962.2},
        {16, 16, 50, false, 16, 0.995},
        {8, 16, 50, false, 16, 0.995 * 256},
        {16, 8, 50, false, 8, 0.995},
        {8, 0, 50, false, 8, 0.995},
        {16, 0, 50, true, 16, 99.5},
        {8, 8, 100, false, 8, 39.62},
        {8, 16, 50, false, 16, 0.995 * 256, 2},
    };
    RunWindow dlg;
    InWindow(dlg, [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.channels << " channels, " << c.inBits << " bits, setting "
                         << c.outBitsSetting << ", slider " << c.slider << ", scrub " << c.scrub);
            const fs::path input = Input("in.wav", 4000, c.channels, c.inBits, 8000);
            Prepare(dlg, {input});
            dlg.m_outBits = c.outBitsSetting;
            dlg.m_runScrub = c.scrub;  // as StartRun takes it from the box
            dlg.m_slider.SetPos(c.slider);
            RunWorker(dlg);

            const double exact = 0.025 * std::pow(10.0, 0.032 * c.slider) * (c.scrub ? 100 : 1) *
                                 (c.outBits > c.inBits ? 256 : 1);
            EXPECT_DOUBLE_EQ(dlg.m_threshold, exact);
            EXPECT_NEAR(dlg.m_threshold, c.threshold, c.threshold * 5e-4);
            EXPECT_EQ(dlg.m_strength, c.slider);
            const fixture::WavFile out = fixture::ReadWav(Host(dlg.m_tempOutputs[0]));
            ASSERT_TRUE(out.valid);
            EXPECT_EQ(out.bits, c.outBits);
            EXPECT_EQ(out.channels, c.channels);
            EXPECT_EQ(out.rate, 8000u);
            EXPECT_EQ(out.Frames(), 4000);
        }
    });
    EXPECT_TRUE(WarningBoxes().empty());
}

// With the Preferences' adaptive box ticked the run cleans by the adaptive method: mains hum,
// which the threshold at this strength leaves, goes; unticked the same input keeps it.
TEST_F(RunTest, TheAdaptiveSettingCleansHumAway) {
    const int frames = 6 * 8000;
    std::vector<int16_t> s(frames);
    const double w = 2.0 * M_PI * 50.0 / 8000.0;
    const auto hiss = fixture::Noise16(frames, 3);
    for (int i = 0; i < frames; ++i) {
        s[i] = static_cast<int16_t>(std::lround(hiss[i] / 400 + 4000 * std::sin(w * i) +
                                                2000 * std::sin(2 * w * i + 1) +
                                                1000 * std::sin(3 * w * i + 2)));
    }
    const fs::path input = m_inputs / "hum.wav";
    fixture::WriteWav16(input.string(), 1, s, 8000);
    RunWindow dlg;
    InWindow(dlg, [&] {
        for (int adaptive : {0, 1}) {
            SCOPED_TRACE(adaptive ? "adaptive" : "threshold");
            Prepare(dlg, {input});
            dlg.m_slider.SetPos(25);
            dlg.m_runAdaptive = adaptive;  // as StartRun takes it from the setting
            RunWorker(dlg);
            const auto out = fixture::ReadWav(Host(dlg.m_tempOutputs[0])).Samples16();
            ASSERT_EQ(out.size(), s.size());
            double sum = 0;
            for (int i = 8000; i < frames - 8000; ++i) {
                sum += double(out[i]) * out[i];
            }
            const double rms = std::sqrt(sum / (frames - 16000));
            if (adaptive) {
                EXPECT_LT(rms, 40.0);
            } else {
                EXPECT_GT(rms, 2000.0);
            }
        }
    });
    EXPECT_TRUE(guitest::MessageBoxes().empty());
}

// Sets a soft limit on the size of files this process writes for its lifetime, with the
// signal that would end the process ignored, so that a write past it fails as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

  private:
    struct rlimit m_saved {};
    void (*m_oldHandler)(int) = SIG_DFL;
};

// The second output runs into the file-size limit: message 111 once, with its warning
// icon; what it holds is no result (saved over the input it would cut it short) and is
// gone, and the run goes on with the third input.
TEST_F(RunTest, WriteFailureIsToldAndTheRunGoesOn) {
    const fs::path inputs[] = {Input("first.wav", 3000), Input("second.wav", 200000),
                               Input("third.wav", 3000)};
    RunWindow dlg;
    Look before, after;
    InWindow(dlg, [&] {
        Prepare(dlg, {inputs[0], inputs[1], inputs[2]});
        before = LookAt(dlg);
        guitest::AnswerNextMessageBox(IDOK);
        {
            FileSizeLimit limit(150000);
            RunWorker(dlg);
        }
        after = LookAt(dlg);
    });

    const auto boxes = WarningBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot write WAV.\n\rDisk might be full...");
    EXPECT_EQ(boxes[0].caption, "Tidalux");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(boxes[0].owner, before.window);
    EXPECT_EQ(guitest::BeepCount(), 1);
    ExpectBackToNormal(after, before.height);
    EXPECT_EQ(dlg.m_fileIndex, 3);

    EXPECT_EQ(dlg.m_hasOutput[1], 0);
    EXPECT_TRUE(dlg.m_tempOutputs[1].IsEmpty());
    EXPECT_EQ(TempFiles().size(), 2u) << "the first and the third input's results";
    for (int i : {0, 2}) {
        const fixture::WavFile out = fixture::ReadWav(Host(dlg.m_tempOutputs[i]));
        ASSERT_TRUE(out.valid) << i;
        EXPECT_EQ(out.Frames(), 3000) << i;
    }
}

// The output cannot be created (the temporary folder has gone since it was checked): the
// run says so with the path and ends there, and the window is usable again.
TEST_F(RunTest, OutputThatCannotBeCreatedEndsTheRun) {
    const fs::path first = Input("first.wav", 3000);
    const fs::path second = Input("second.wav", 3000);
    RunWindow dlg;
    Look before, after;
    InWindow(dlg, [&] {
        Prepare(dlg, {first, second});
        fs::remove_all(m_temp);
        before = LookAt(dlg);
        dlg.m_slider.SetPos(60);
        guitest::AnswerNextMessageBox(IDOK);
        RunWorker(dlg);
        after = LookAt(dlg);
    });

    const auto boxes = WarningBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string prefix = "Cannot create\n\r" + m_temp.string() + "/x!";
    EXPECT_EQ(boxes[0].text.substr(0, prefix.size()), prefix);
    EXPECT_EQ(boxes[0].type, UINT(MB_OK));
    EXPECT_EQ(boxes[0].caption, "Tidalux");
    ExpectBackToNormal(after, before.height, false);
    EXPECT_EQ(dlg.m_fileIndex, 0);
    EXPECT_EQ(dlg.m_progressPercent, 100.0);
    EXPECT_EQ(dlg.m_strength, 60);
    EXPECT_EQ(dlg.m_hasOutput[0], 0) << "no file holds a result";
    EXPECT_TRUE(dlg.m_tempOutputs[0].IsEmpty());
    EXPECT_TRUE(dlg.m_tempOutputs[1].IsEmpty()) << "the second input is not taken";
    EXPECT_FALSE(fs::exists(m_temp));
}

// The recordings people have: a 24-bit input is cleaned into a 24-bit result (the
// Preferences' 16 bits are for 8- and 16-bit inputs), a three-channel one into three
// channels at the Preferences' width; a WAV file the pipeline has no conversion for is told
// with the reason before any output exists, and the run goes on.
TEST_F(RunTest, WideAndManyChannelInputsAreCleanedAndTheRestTold) {
    const fs::path inputs[] = {Input("wide.wav", 3000, 1, 24), Input("three.wav", 3000, 3),
                               Input("forty.wav", 300, 40), Input("fine.wav", 3000)};
    RunWindow dlg;
    InWindow(dlg, [&] {
        Prepare(dlg, {inputs[0], inputs[1], inputs[2], inputs[3]});
        dlg.m_outBits = 16;
        guitest::AnswerNextMessageBox(IDOK);
        RunWorker(dlg);
    });

    const auto boxes = WarningBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Cannot open\n\r" + inputs[2].string() + "\n\r40 channels (1 to 32 can be cleaned)");
    EXPECT_EQ(dlg.m_hasOutput[2], 0);
    EXPECT_TRUE(dlg.m_tempOutputs[2].IsEmpty());
    const struct { int index, channels, bits; } made[] = {{0, 1, 24}, {1, 3, 16}, {3, 1, 16}};
    for (const auto& m : made) {
        SCOPED_TRACE(m.index);
        ASSERT_EQ(dlg.m_hasOutput[m.index], 1);
        const fixture::WavFile out = fixture::ReadWav(Host(dlg.m_tempOutputs[m.index]));
        EXPECT_EQ(out.channels, m.channels);
        EXPECT_EQ(out.bits, m.bits);
        EXPECT_EQ(out.Frames(), 3000);
    }
    EXPECT_EQ(dlg.m_fileIndex, 4);
    EXPECT_EQ(TempFiles().size(), 3u);
}

// A 44-byte PCM header announcing `dataBytes` of samples, in a sparse file of that length
// (it takes no disk space).
void SparseWav(const fs::path& path, int channels, int bits, uint32_t dataBytes) {
    std::string header = "RIFF....WAVEfmt ";
    auto put = [&](uint32_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) {
            header.push_back(static_cast<char>(v >> (8 * b)));
        }
    };
    const uint32_t align = static_cast<uint32_t>(channels * bits / 8);
    put(16, 4);
    put(1, 2);
    put(static_cast<uint32_t>(channels), 2);
    put(22050, 4);
    put(22050 * align, 4);
    put(align, 2);
    put(static_cast<uint32_t>(bits), 2);
    header += "data";
    put(dataBytes, 4);
    header.replace(4, 4, std::string{'\0', '\0', '\0', '\0'});
    std::ofstream(path, std::ios::binary) << header;
    fs::resize_file(path, header.size() + dataBytes);
}

// A WAV file holds less than 4 GiB: an 8-bit input of 2.5 GiB, whose 16-bit result would not
// fit, is refused before anything is written, and the run goes on.
TEST_F(RunTest, AResultBeyondWhatAWavFileHoldsIsRefused) {
    const fs::path big = m_inputs / "big.wav";
    SparseWav(big, 2, 8, 0xA0000000u);
    const fs::path fine = Input("fine.wav", 3000);
    RunWindow dlg;
    InWindow(dlg, [&] {
        Prepare(dlg, {big, fine});
        dlg.m_outBits = 16;
        guitest::AnswerNextMessageBox(IDOK);
        RunWorker(dlg);
    });
    const auto boxes = WarningBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot open\n\r" + big.string() +
                                 "\n\rits result would hold 5368709120 bytes of samples, more "
                                 "than a WAV file can (4 GiB)");
    EXPECT_EQ(dlg.m_hasOutput[0], 0);
    EXPECT_EQ(dlg.m_hasOutput[1], 1);
    EXPECT_EQ(TempFiles().size(), 1u);
}

// Results that came out as their inputs are told once at the run's end, with how many and
// the strength the inputs' noise suggests; a run that changed its inputs tells nothing.
TEST_F(RunTest, ResultsThatCameOutAsTheirInputsAreToldOnce) {
    const struct {
        int slider;
        bool scrub;
        bool told;
    } cases[] = {{25, false, true}, {100, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider);
        guitest::Reset();
        fs::remove_all(m_temp);
        const std::vector<fs::path> inputs = {Input("a.wav", 30000), Input("b.wav", 30000),
                                              NotAWav("c.wav")};
        RunWindow dlg;
        InWindow(dlg, [&] {
            Prepare(dlg, inputs);
            dlg.m_slider.SetPos(c.slider);
            dlg.m_runScrub = c.scrub;
            guitest::AnswerNextMessageBox(IDOK);
            RunWorker(dlg);
        });
        const auto boxes = guitest::MessageBoxes();
        ASSERT_EQ(boxes.size(), c.told ? 2u : 1u) << "the refusal, and the notice once";
        if (!c.told) {
            continue;
        }
        const guitest::MessageBoxCall& notice = boxes.back();
        EXPECT_EQ(notice.type, UINT(MB_OK | MB_ICONINFORMATION));
        EXPECT_EQ(notice.caption, "Tidalux");
        const std::string head =
            "2 of 2 results came out as their inputs to within rounding: at strength 25 next to "
            "nothing fell below the noise threshold.\n\rThe steady noise of their quietest "
            "stretches suggests strength ";
        EXPECT_EQ(notice.text.substr(0, head.size()), head) << notice.text;
    }
}

// The program's own sample, cleaned as its noise asks for (the hiss is loud: strength 90,
// Clarify): the noise before the voice comes down, the voice stays.
TEST_F(RunTest, CleansTheSample) {
    const fs::path sample = TIDALUX_SAMPLE_WAV;
    ASSERT_TRUE(fs::exists(sample));
    const fs::path input = m_inputs / "noisy-speech.wav";
    fs::copy_file(sample, input);
    RunWindow dlg;
    dlg.m_strength = 90;
    dlg.m_clarify = 1;
    dlg.m_runClarify = 1;  // as StartRun takes it from the box
    dlg.m_outBits = 16;
    InWindow(dlg, [&] {
        Prepare(dlg, {input});
        RunWorker(dlg);
    });

    EXPECT_TRUE(WarningBoxes().empty());
    EXPECT_EQ(FileBytes(input), FileBytes(sample)) << "the input is only read";
    const fixture::WavFile in = fixture::ReadWav(input.string());
    const fixture::WavFile out = fixture::ReadWav(Host(dlg.m_tempOutputs[0]));
    ASSERT_TRUE(out.valid);
    EXPECT_EQ(out.Frames(), in.Frames());
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.bits, 16);
    EXPECT_EQ(out.rate, in.rate);
    const auto before = in.Samples16(), after = out.Samples16();
    ASSERT_EQ(before.size(), after.size());
    // Noise alone from 0.2 s to 1.8 s, the voice from 2.0 s to 11.8 s.
    const auto at = [&](double seconds) { return static_cast<size_t>(seconds * in.rate); };
    const double noiseIn = LevelDb(before, at(0.2), at(1.8));
    const double noiseOut = LevelDb(after, at(0.2), at(1.8));
    const double speechIn = LevelDb(before, at(2.0), at(11.8));
    const double speechOut = LevelDb(after, at(2.0), at(11.8));
    std::printf("noise alone: %.1f dBFS -> %.1f dBFS; voice: %.1f dBFS -> %.1f dBFS\n", noiseIn,
                noiseOut, speechIn, speechOut);
    EXPECT_LT(noiseOut, noiseIn - 10.0);
    EXPECT_NEAR(speechOut, speechIn, 0.5);
}

}  // namespace
