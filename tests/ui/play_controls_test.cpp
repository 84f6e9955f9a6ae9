// The two Play buttons on the real window and the real sound device: lists played in order
// with their captions, a stop from either button, vanished inputs, missing and unsaved
// results, a result still being written, a device that cannot be opened, and the window
// closed while it plays. Each test plays to a null sink of its own.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/testing.h"
#include "platform/os/files.h"
#include "tests/audio/sound_test.h"
#include "tests/pipeline/wav_fixture.h"
#include "tests/shown_modal.h"
#include "tests/ui/drive_paths.h"
#include "tests/ui/private_home.h"
#include "ui/main_dlg.h"
#include "ui/noise_app.h"

namespace fs = std::filesystem;

// The application object of the test program.
CNoiseApp theApp;

namespace {

CString Text(CWnd& window) {
    CString text;
    window.GetWindowText(text);
    return text;
}

bool Playing() {
    return AudioStream::s_deviceOpen.load() != 0;
}

// Dispatches until `done` holds, at most 20 s.
bool PumpUntil(const std::function<bool()>& done) {
    return AfxPumpMessagesUntil(done, 20000);
}

// Streams that the sound server plays into the sink `name` (pactl's short lists: a sink's
// index and name, a stream's index and its sink's index).
int StreamsOn(const std::string& name) {
    std::istringstream sinks(soundtest::Output("pactl list short sinks"));
    std::string line, index;
    while (std::getline(sinks, line) && index.empty()) {
        std::istringstream fields(line);
        std::string number, sinkName;
        if (fields >> number >> sinkName && sinkName == name) {
            index = number;
        }
    }
    std::istringstream inputs(soundtest::Output("pactl list short sink-inputs"));
    int count = 0;
    while (std::getline(inputs, line)) {
        std::istringstream fields(line);
        std::string number, sink;
        count += fields >> number >> sink && sink == index ? 1 : 0;
    }
    return count;
}

class PlayControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guitest::EnsureApplication();
        guitest::Reset();
        theApp.SetArguments({});
        m_folder = m_home.Root() / "sounds";
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        theApp.SetArguments({});
        unsetenv("TIDALUX_SOUND_DEVICE");
    }

    // Sound goes to a null sink of the test's own.
    void UseOwnSink() {
        m_sink = std::make_unique<soundtest::NullSink>();
        ASSERT_TRUE(m_sink->Loaded()) << "the sound server would not load a null sink";
        setenv("TIDALUX_SOUND_DEVICE", ("pulse:" + m_sink->Name()).c_str(), 1);
    }

    // A 16-bit stereo file of `seconds` at 44 100 Hz; its path in drive form.
    std::string Sound(const std::string& name, double seconds = 0.15) {
        const fs::path path = m_folder / name;
        fixture::WriteWav16(path.string(), 2,
                            fixture::Noise16(static_cast<size_t>(seconds * 44100) * 2, 7), 44100);
        std::string drive;
        EXPECT_TRUE(plat::ToDrivePath(path.string(), drive));
        return drive;
    }

    // The window with `inputs` from the command line; `inside` runs on the open window,
    // which then closes.
    void InWindow(CMainDlg& dlg, const std::vector<std::string>& inputs,
                  const std::function<void()>& inside) {
        std::vector<CString> arguments;
        for (const std::string& input : inputs) {
            arguments.emplace_back(input.c_str());
        }
        theApp.SetArguments(arguments);
        RunShownModal(
            dlg,
            [&](HWND) {
                inside();
                dlg.EndDialog(IDCANCEL);
            },
            IDCANCEL);
    }

    // Results for the window's inputs: `paths[i]` plays for input i, unsaved where `unsaved`.
    static void GiveResults(CMainDlg& dlg, const std::vector<std::string>& paths,
                            const std::vector<int>& unsaved) {
        for (size_t i = 0; i < paths.size(); ++i) {
            dlg.m_resultPaths[i] = paths[i].c_str();
            dlg.m_hasOutput[i] = unsaved[i];
        }
        dlg.m_btnPlayResult.EnableWindow(TRUE);
    }

    PrivateHome m_home;
    fs::path m_folder;
    std::unique_ptr<soundtest::NullSink> m_sink;
};

// Three inputs play one after the other, the caption naming each; then both buttons read
// "Play" and the caption names the first input again.
TEST_F(PlayControlsTest, InputsPlayInOrder) {
    SKIP_WITHOUT_SOUND_SERVER();
    UseOwnSink();
    const std::vector<std::string> inputs = {Sound("a.wav"), Sound("b.wav"), Sound("c.wav")};
    CMainDlg dlg;
    InWindow(dlg, inputs, [&] {
        // Step 5 of the window's start: the engine reports to this window.
        EXPECT_EQ(AudioStream::s_notifyWnd, dlg.GetSafeHwnd());
        EXPECT_EQ(AudioStream::s_closeMsg, 200);
        EXPECT_EQ(AudioStream::s_doneMsg, 102);

        guitest::Click(dlg.m_btnPlaySource.GetSafeHwnd());
        ASSERT_TRUE(Playing()) << guitest::MessageBoxes().size() << " message boxes";
        EXPECT_EQ(Text(dlg.m_btnPlaySource), "Stop");
        EXPECT_EQ(Text(dlg.m_btnPlayResult), "Play");
        std::vector<CString> captions = {Text(dlg)};
        for (int next = 1; next < 3; ++next) {
            ASSERT_TRUE(PumpUntil([&] { return dlg.m_playIndex == next && Playing(); }))
                << "file " << next << " never played";
            captions.push_back(Text(dlg));
            EXPECT_EQ(Text(dlg.m_btnPlaySource), "Stop") << "the sequence's button while it plays";
        }
        EXPECT_EQ(captions,
                  (std::vector<CString>{"Tidalux : a.wav", "Tidalux : b.wav", "Tidalux : c.wav"}));
        ASSERT_TRUE(PumpUntil([&] { return dlg.m_playIndex == 3; }));
        EXPECT_FALSE(Playing());
        EXPECT_EQ(Text(dlg.m_btnPlaySource), "Play");
        EXPECT_EQ(Text(dlg.m_btnPlayResult), "Play");
        EXPECT_EQ(Text(dlg), "Tidalux : a.wav");
        EXPECT_TRUE(guitest::MessageBoxes().empty());
    });
}

// A press on the result's button while the inputs play stops them: once the device has
// closed both buttons read "Play" and nothing else starts.
TEST_F(PlayControlsTest, TheOtherButtonStops) {
    SKIP_WITHOUT_SOUND_SERVER();
    UseOwnSink();
    const std::vector<std::string> inputs = {Sound("a.wav", 3.0), Sound("b.wav", 3.0)};
    CMainDlg dlg;
    InWindow(dlg, inputs, [&] {
        GiveResults(dlg, {Sound("ra.wav"), Sound("rb.wav")}, {1, 1});
        guitest::Click(dlg.m_btnPlaySource.GetSafeHwnd());
        ASSERT_TRUE(Playing());
        guitest::Click(dlg.m_btnPlayResult.GetSafeHwnd());
        EXPECT_EQ(dlg.m_playIndex, 1);
        ASSERT_TRUE(PumpUntil([&] { return !Playing() && dlg.m_playIndex == 2; }));
        EXPECT_EQ(Text(dlg.m_btnPlaySource), "Play");
        EXPECT_EQ(Text(dlg.m_btnPlayResult), "Play");
        EXPECT_EQ(Text(dlg), "Tidalux : a.wav");
        guitest::ProcessEvents(300);
        EXPECT_FALSE(Playing()) << "a stop started something";
        EXPECT_EQ(dlg.m_playList, 'I');
    });
}

// New inputs dropped while the old ones play stop the playback: the sequence is over and
// the list is the new one.
TEST_F(PlayControlsTest, ADropStopsThePlayback) {
    SKIP_WITHOUT_SOUND_SERVER();
    UseOwnSink();
    // Longer than PumpUntil waits: a sound that merely ended is no stop.
    const std::vector<std::string> inputs = {Sound("a.wav", 30.0), Sound("b.wav")};
    const std::string dropped = Sound("c.wav");
    CMainDlg dlg;
    InWindow(dlg, inputs, [&] {
        guitest::Click(dlg.m_btnPlaySource.GetSafeHwnd());
        ASSERT_TRUE(Playing());
        std::string host;
        ASSERT_TRUE(plat::ToHostPath(dropped, host));
        guitest::DropFiles(dlg.GetSafeHwnd(), {host});
        EXPECT_TRUE(PumpUntil([&] { return !Playing(); })) << "the old inputs play on";
        EXPECT_EQ(dlg.m_fileCount, 1);
        guitest::ProcessEvents(100);
        EXPECT_FALSE(Playing()) << "the sequence went on";
        EXPECT_EQ(Text(dlg.m_btnPlaySource), "Play");
    });
}

// An input deleted since it was chosen is removed from the lists before the inputs play.
TEST_F(PlayControlsTest, AVanishedInputIsPrunedFirst) {
    SKIP_WITHOUT_SOUND_SERVER();
    UseOwnSink();
    const std::vector<std::string> inputs = {Sound("a.wav"), Sound("b.wav")};
    CMainDlg dlg;
    InWindow(dlg, inputs, [&] {
        fs::remove(m_folder / "a.wav");
        guitest::Click(dlg.m_btnPlaySource.GetSafeHwnd());
        EXPECT_EQ(dlg.m_fileCount, 1);
        EXPECT_EQ(dlg.m_inputs[0], inputs[1].c_str());
        EXPECT_EQ(Text(dlg), "Tidalux : b.wav");
        EXPECT_TRUE(Playing());
        EXPECT_TRUE(PumpUntil([&] { return dlg.m_playIndex == 1; }));
        EXPECT_TRUE(guitest::MessageBoxes().empty());
    });
}

// Presses of either Play while the window waits for a run's worker (an input has vanished,
// so the pruning before the inputs play waits) start nothing of their own: after the wait
// one sequence plays, the server sees one stream, and Stop and the window's end leave none.
TEST_F(PlayControlsTest, PressesDuringAWaitOpenOneStream) {
    SKIP_WITHOUT_SOUND_SERVER();
    UseOwnSink();
    const std::vector<std::string> inputs = {Sound("a.wav", 5.0), Sound("b.wav", 5.0)};
    CMainDlg dlg;
    InWindow(dlg, inputs, [&] {
        GiveResults(dlg, {Sound("ra.wav", 5.0), Sound("rb.wav", 5.0)}, {1, 1});
        fs::remove(m_folder / "b.wav");
        // A run's worker, as far as the window can tell; it ends once the presses are in.
        dlg.m_workerActive = 1;
        // One timer each: a timer does not fire again inside its own handler, and the first
        // handler may itself be waiting.
        int pressed = 0;
        for (int k = 0; k < 4; ++k) {
            QTimer::singleShot(50 * (k + 1), [&, k] {
                ++pressed;
                guitest::Click(k % 2 == 0 ? dlg.m_btnPlaySource.GetSafeHwnd()
                                          : dlg.m_btnPlayResult.GetSafeHwnd());
                if (k == 3) {
                    dlg.m_workerActive = 0;  // the worker ends after the last press
                }
            });
        }
        guitest::Click(dlg.m_btnPlaySource.GetSafeHwnd());
        EXPECT_EQ(pressed, 4);
        ASSERT_TRUE(Playing());
        EXPECT_EQ(dlg.m_fileCount, 1);
        EXPECT_EQ(Text(dlg.m_btnPlaySource), "Stop");
        EXPECT_EQ(Text(dlg.m_btnPlayResult), "Play");
        EXPECT_TRUE(guitest::MessageBoxes().empty());
        EXPECT_TRUE(PumpUntil([&] { return StreamsOn(m_sink->Name()) >= 1; }));
        guitest::ProcessEvents(300);
        EXPECT_EQ(StreamsOn(m_sink->Name()), 1);

        guitest::Click(dlg.m_btnPlaySource.GetSafeHwnd());  // Stop
        EXPECT_TRUE(PumpUntil([&] {
            return !Playing() && Text(dlg.m_btnPlaySource) == "Play" &&
                   StreamsOn(m_sink->Name()) == 0;
        })) << StreamsOn(m_sink->Name())
            << " streams after Stop";
        guitest::Click(dlg.m_btnPlayResult.GetSafeHwnd());  // and once more, to the end
        EXPECT_TRUE(PumpUntil([&] { return StreamsOn(m_sink->Name()) == 1; }));
    });
    EXPECT_TRUE(PumpUntil([&] { return StreamsOn(m_sink->Name()) == 0; }))
        << StreamsOn(m_sink->Name()) << " streams after the window's end";
}

// A window whose run waits before it names the temporary output of input `gatedInput`
// (the free-space check comes first) until the test opens the gate.
class GatedRunWindow : public CMainDlg {
  public:
    bool DiskFreeSpace(const char* root, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                       uint32_t* freeClusters, uint32_t* totalClusters) override {
        if (m_fileIndex == gatedInput) {
            waiting = true;
            for (int k = 0; k < 20000 && !open; ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return CMainDlg::DiskFreeSpace(root, sectorsPerCluster, bytesPerSector, freeClusters,
                                       totalClusters);
    }
    int gatedInput = -1;
    std::atomic<bool> waiting{false}, open{false};
};

// The recordings people have, cleaned and played by the window: a 24-bit stereo and a float
// mono file at the sink's rate. What the sink records of each result is the result as the
// player hands it over, frame for frame: 24-bit samples rounded to the nearest 16-bit step,
// float ones scaled by 32768 and rounded, mono on both sides.
TEST_F(PlayControlsTest, WideResultsAreCleanedAndPlayedAsTheyRound) {
    SKIP_WITHOUT_SOUND_SERVER();
    ASSERT_EQ(std::system("command -v parec >/dev/null"), 0)
        << "parec is not installed (Debian package pulseaudio-utils)";
    UseOwnSink();
    const struct {
        const char* name;
        int channels, bits;
        bool floating;
    } cases[] = {{"stereo24.wav", 2, 24, false}, {"mono-float.wav", 1, 32, true}};
    const fs::path temp = m_home.Root() / "temp";
    fs::create_directories(temp);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        guitest::Reset();
        const int64_t frames = 44100;
        std::vector<uint8_t> data;
        uint32_t x = 99;
        for (int64_t i = 0; i < frames * c.channels; ++i) {
            x = x * 1103515245u + 12345u;
            const double v = (static_cast<int>((x >> 8) % 20001) - 10000) / 32768.0;
            if (c.floating) {
                const float f = static_cast<float>(v);
                uint8_t b[4];
                std::memcpy(b, &f, 4);
                data.insert(data.end(), b, b + 4);
            } else {
                const int32_t s24 = static_cast<int32_t>(std::lround(v * 8388608.0));
                for (int k = 0; k < 3; ++k) {
                    data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(s24) >> (8 * k)));
                }
            }
        }
        const fs::path input = m_folder / c.name;
        fixture::WriteWav(input.string(), c.channels, c.bits, 44100, data, c.floating ? 3 : 1);
        std::string inputDrive, tempDrive;
        ASSERT_TRUE(plat::ToDrivePath(input.string(), inputDrive));
        ASSERT_TRUE(plat::ToDrivePath(temp.string(), tempDrive));
        CMainDlg dlg;
        dlg.m_tempDir = tempDrive.c_str();
        dlg.m_outBits = 16;
        InWindow(dlg, {inputDrive}, [&] {
            dlg.StartRun();
            ASSERT_TRUE(PumpUntil([&] { return !dlg.WorkerActive(); }));
            ASSERT_EQ(dlg.m_hasOutput[0], 1);
            const fixture::WavFile result = fixture::ReadWav(Host(dlg.m_resultPaths[0]));
            ASSERT_EQ(result.bits, c.bits) << "the result keeps the input's format";
            ASSERT_EQ(result.channels, c.channels);
            // The result as the sink mixes it.
            std::vector<int16_t> want;
            const int bytes = c.bits / 8;
            for (size_t at = 0; at + bytes <= result.data.size(); at += bytes) {
                const uint8_t* p = &result.data[at];
                int64_t v;
                if (c.floating) {
                    float f;
                    std::memcpy(&f, p, 4);
                    v = std::llround(static_cast<double>(f) * 32768.0);
                } else {
                    const int32_t s = static_cast<int32_t>((p[0] << 8) | (p[1] << 16) |
                                                           (static_cast<uint32_t>(p[2]) << 24)) >>
                                      8;
                    v = (s + 128) >> 8;
                }
                const int16_t s16 = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
                for (int side = 0; side < 3 - c.channels; ++side) {
                    want.push_back(s16);
                }
            }
            soundtest::Recorder recorder(m_sink->Name(), (m_home.Root() / "rec.raw").string());
            ASSERT_TRUE(recorder.Grow(4410)) << "parec records nothing";
            guitest::Click(dlg.m_btnPlayResult.GetSafeHwnd());
            ASSERT_TRUE(Playing());
            ASSERT_TRUE(
                PumpUntil([&] { return !Playing() && Text(dlg.m_btnPlayResult) == "Play"; }));
            ASSERT_TRUE(recorder.Grow(22050));
            recorder.Stop();
            const std::vector<int16_t> rec = recorder.Samples();
            size_t start = 0;
            while (start < rec.size() && rec[start] == 0) {
                ++start;
            }
            start -= start % 2;
            ASSERT_LE(start + want.size(), rec.size()) << "the recording ends inside the result";
            int64_t wrong = 0;
            for (size_t i = 0; i < want.size(); ++i) {
                wrong += rec[start + i] != want[i];
            }
            EXPECT_EQ(wrong, 0) << "of " << want.size() << " samples";
        });
    }
}

// Results play while the run goes on: the first two while the run waits before the third,
// the second of them named by the run as the player reached it; then the third, whose entry
// the run writes while the second plays, as soon as it is there.
TEST_F(PlayControlsTest, ResultsPlayAcrossInputsWhileTheRunGoesOn) {
    SKIP_WITHOUT_SOUND_SERVER();
    UseOwnSink();
    const std::vector<std::string> inputs = {Sound("a.wav", 0.3), Sound("b.wav", 0.6),
                                             Sound("c.wav", 0.6)};
    const fs::path temp = m_home.Root() / "temp";
    fs::create_directories(temp);
    std::string tempDrive;
    ASSERT_TRUE(plat::ToDrivePath(temp.string(), tempDrive));
    GatedRunWindow dlg;
    dlg.gatedInput = 2;
    dlg.m_tempDir = tempDrive.c_str();
    InWindow(dlg, inputs, [&] {
        dlg.StartRun();
        ASSERT_TRUE(PumpUntil([&] { return dlg.waiting.load(); }));
        ASSERT_TRUE(dlg.WorkerActive());
        guitest::Click(dlg.m_btnPlayResult.GetSafeHwnd());
        ASSERT_TRUE(Playing()) << guitest::MessageBoxes().size() << " message boxes";
        EXPECT_EQ(Text(dlg), "Tidalux : a.wav *");
        ASSERT_TRUE(PumpUntil([&] { return dlg.m_playIndex == 1 && Playing(); }));
        EXPECT_EQ(Text(dlg), "Tidalux : b.wav *");
        EXPECT_EQ(dlg.m_running, 1) << "the run went on while the second result played";

        dlg.open = true;  // the run names the third result while the second plays
        ASSERT_TRUE(PumpUntil([&] { return dlg.m_playIndex >= 2; }));
        EXPECT_EQ(dlg.m_playIndex, 2) << "the third result was not there to play";
        EXPECT_EQ(Text(dlg), "Tidalux : c.wav *");
        ASSERT_TRUE(PumpUntil([&] { return !dlg.WorkerActive() && !Playing(); }));
        // Nothing went wrong (the notice that loud noise was left as it is aside).
        for (const auto& box : guitest::MessageBoxes()) {
            EXPECT_EQ(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION)) << box.text;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dlg.m_hasOutput[i], 1);
            EXPECT_TRUE(fs::exists(Host(dlg.m_resultPaths[i]))) << i;
        }
    });
}

// Results: an unsaved one is named after its input with " *", a saved one by its own name,
// the first as any later one; a result that was never made ends the sequence there without
// a message, unless it is the first, which says "Cannot open" with the empty path.
TEST_F(PlayControlsTest, ResultsCaptionsAndMissingResults) {
    SKIP_WITHOUT_SOUND_SERVER();
    UseOwnSink();
    const std::vector<std::string> inputs = {Sound("a.wav"), Sound("b.wav"), Sound("c.wav"),
                                             Sound("d.wav")};
    {
        CMainDlg dlg;
        InWindow(dlg, inputs, [&] {
            GiveResults(dlg, {Sound("tmp-a"), Sound("b-clean.wav"), Sound("tmp-c"), ""},
                        {1, 0, 1, 1});
            guitest::Click(dlg.m_btnPlayResult.GetSafeHwnd());
            ASSERT_TRUE(Playing());
            EXPECT_EQ(Text(dlg), "Tidalux : a.wav *");
            EXPECT_EQ(Text(dlg.m_btnPlayResult), "Stop");
            EXPECT_EQ(Text(dlg.m_btnPlaySource), "Play");
            ASSERT_TRUE(PumpUntil([&] { return dlg.m_playIndex == 1 && Playing(); }));
            EXPECT_EQ(Text(dlg), "Tidalux : b-clean.wav");
            ASSERT_TRUE(PumpUntil([&] { return dlg.m_playIndex == 2 && Playing(); }));
            EXPECT_EQ(Text(dlg), "Tidalux : c.wav *") << "a later unsaved result";
            // The fourth was never made: the sequence ends there, quietly.
            ASSERT_TRUE(PumpUntil([&] { return dlg.m_playIndex == 3 && !Playing(); }));
            guitest::ProcessEvents(100);
            EXPECT_EQ(Text(dlg.m_btnPlayResult), "Play");
            EXPECT_EQ(Text(dlg.m_btnPlaySource), "Play");
            EXPECT_EQ(Text(dlg), "Tidalux : c.wav *") << "the caption stays";
            EXPECT_TRUE(guitest::MessageBoxes().empty());
        });
    }
    guitest::Reset();
    CMainDlg dlg;
    InWindow(dlg, inputs, [&] {
        GiveResults(dlg, {"", Sound("b-clean.wav"), "", ""}, {0, 0, 0, 0});
        guitest::Click(dlg.m_btnPlayResult.GetSafeHwnd());
        EXPECT_FALSE(Playing());
        const auto boxes = guitest::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Cannot open\n\r");
        EXPECT_EQ(boxes[0].caption, "Tidalux");
        EXPECT_EQ(boxes[0].type & 0xF, static_cast<UINT>(MB_OK));
        EXPECT_EQ(guitest::BeepCount(), 1);
        EXPECT_EQ(Text(dlg.m_btnPlayResult), "Play");
    });
}

// The player plays the frames the header announced when it opened the file, while a run
// goes on writing it.
TEST_F(PlayControlsTest, AResultStillBeingWritten) {
    SKIP_WITHOUT_SOUND_SERVER();
    UseOwnSink();
    const std::vector<std::string> inputs = {Sound("a.wav")};
    std::string result = (m_folder / "growing").string(), drive;
    ASSERT_TRUE(plat::ToDrivePath(result, drive));
    Waveform_ writer;
    writer.m_channels = 2;
    writer.m_bits = 16;
    writer.m_bytesPerSample = 2;
    writer.m_sampleRate = 44100;
    writer.m_frames = 0;
    ASSERT_EQ(writer.OpenWrite(drive), 1);
    std::vector<int16_t> block(2 * 2048, 1000);
    // As the run commits a hop: the frames, then the header that counts them, flushed.
    auto writeBlocks = [&](int count) {
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(writer.Write16(2048, block.data()), 2048);
        }
        writer.m_frames += 2048 * count;
        const int64_t mark = writer.m_cursors[0].m_pos;
        ASSERT_EQ(writer.WriteHeader(), 1);
        ASSERT_EQ(writer.Flush(), 1);
        writer.m_cursors[0].Seek(mark, 0);
    };
    writeBlocks(3);

    CMainDlg dlg;
    InWindow(dlg, inputs, [&] {
        GiveResults(dlg, {drive}, {1});
        guitest::Click(dlg.m_btnPlayResult.GetSafeHwnd());
        ASSERT_TRUE(Playing());
        EXPECT_EQ(dlg.m_player.m_frames, 3 * 2048);
        writeBlocks(40);  // the run goes on
        ASSERT_TRUE(PumpUntil([&] { return dlg.m_playIndex == 1; }));
        EXPECT_EQ(dlg.m_player.m_playPos, 3 * 2048) << "played beyond what was announced";
        EXPECT_TRUE(guitest::MessageBoxes().empty());
    });
    EXPECT_EQ(writer.Close(), 1);
}

// A device that cannot be opened: "Cannot play" with the path, and the button keeps "Play".
TEST_F(PlayControlsTest, ADeviceThatCannotBeOpened) {
    setenv("TIDALUX_SOUND_DEVICE", "tidalux_no_such_device", 1);
    const std::vector<std::string> inputs = {Sound("a.wav"), Sound("b.wav")};
    CMainDlg dlg;
    InWindow(dlg, inputs, [&] {
        guitest::Click(dlg.m_btnPlaySource.GetSafeHwnd());
        EXPECT_FALSE(Playing());
        const auto boxes = guitest::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Cannot play " + (m_folder / "a.wav").string());
        EXPECT_EQ(guitest::BeepCount(), 1);
        EXPECT_EQ(Text(dlg.m_btnPlaySource), "Play");
        EXPECT_EQ(Text(dlg), "Tidalux : a.wav");
        guitest::ProcessEvents(100);
        EXPECT_EQ(dlg.m_playIndex, 0) << "no sequence goes on";
    });
}

// Closing the window while it plays stops the sound and closes the device.
TEST_F(PlayControlsTest, ClosedWhilePlaying) {
    SKIP_WITHOUT_SOUND_SERVER();
    UseOwnSink();
    const std::vector<std::string> inputs = {Sound("a.wav", 5.0)};
    {
        CMainDlg dlg;
        InWindow(dlg, inputs, [&] {
            guitest::Click(dlg.m_btnPlaySource.GetSafeHwnd());
            ASSERT_TRUE(Playing());
        });
        EXPECT_FALSE(Playing());
        EXPECT_EQ(AudioStream::s_waveOut, nullptr);
        EXPECT_EQ(AudioStream::s_current, nullptr);
        EXPECT_EQ(AudioStream::s_queued, 0);
    }
    // A window after it plays as well.
    CMainDlg again;
    InWindow(again, inputs, [&] {
        guitest::Click(again.m_btnPlaySource.GetSafeHwnd());
        EXPECT_TRUE(Playing());
        guitest::Click(again.m_btnPlaySource.GetSafeHwnd());
        EXPECT_TRUE(PumpUntil([&] { return !Playing() && again.m_playIndex == 1; }));
        EXPECT_EQ(Text(again.m_btnPlaySource), "Play");
    });
}

// The sound server goes away while the first of two inputs plays: that file ends, the
// second cannot be played and says so, both buttons read "Play", and the window goes on.
TEST_F(PlayControlsTest, TheServerGoesAway) {
    SKIP_WITHOUT_PULSEAUDIO();
    soundtest::PrivateServer server(m_home.Root().string());
    ASSERT_TRUE(server.Answers()) << "the private sound server did not start";
    setenv("TIDALUX_SOUND_DEVICE", "pulse", 1);
    // The shared server's address comes back afterwards: the other tests play there.
    soundtest::ScopedEnv address("PULSE_SERVER", server.Server().c_str());
    const std::vector<std::string> inputs = {Sound("a.wav", 3.0), Sound("b.wav", 3.0)};
    CMainDlg dlg;
    InWindow(dlg, inputs, [&] {
        guitest::Click(dlg.m_btnPlaySource.GetSafeHwnd());
        ASSERT_TRUE(Playing());
        guitest::ProcessEvents(300);
        server.Kill();
        EXPECT_TRUE(PumpUntil([&] { return !guitest::MessageBoxes().empty(); }))
            << "the end of the sound was never noticed";
        guitest::ProcessEvents(100);
        EXPECT_FALSE(Playing());
        const auto boxes = guitest::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Cannot play " + (m_folder / "b.wav").string());
        EXPECT_EQ(Text(dlg.m_btnPlaySource), "Play");
        EXPECT_EQ(Text(dlg.m_btnPlayResult), "Play");
        guitest::Click(dlg.m_btnPlaySource.GetSafeHwnd());  // and again: the same answer
        EXPECT_EQ(guitest::MessageBoxes().size(), 2u);
        EXPECT_EQ(Text(dlg.m_btnPlaySource), "Play");
    });
}

}  // namespace
