// Files as other tools write them, and as attackers would, through the window's processing
// run: each gives its real length or a refusal with its reason, never a result padded with
// silence; and an input that gives out while it is read is told and leaves no result.
#include <gtest/gtest.h>

#include <algorithm>

#include <QEvent>
#include <QObject>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/testing.h"
#include "platform/os/files.h"
#include "tests/audio/wav_builder.h"
#include "tests/pipeline/wav_fixture.h"
#include "tests/shown_modal.h"
#include "tests/ui/drive_paths.h"
#include "tests/ui/private_home.h"
#include "tests/ui/window_run.h"
#include "ui/main_dlg.h"

namespace fs = std::filesystem;

namespace {

using wav::Bytes;
using wav::Chunk;
using wav::Fmt;
using wav::Riff;

// Runs `action` on the user-interface thread at the first event of `type` for `widget`.
class OnceOnEvent : public QObject {
  public:
    OnceOnEvent(HWND hwnd, QEvent::Type type, std::function<void()> action)
        : m_widget(guitest::Widget(hwnd)), m_type(type), m_action(std::move(action)) {
        m_widget->installEventFilter(this);
    }
    ~OnceOnEvent() override { m_widget->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == m_type && m_action) {
            auto action = std::move(m_action);
            m_action = nullptr;
            action();
        }
        return false;
    }

  private:
    QWidget* m_widget;
    QEvent::Type m_type;
    std::function<void()> m_action;
};

class HostileRun : public ::testing::Test {
  protected:
    void SetUp() override {
        guitest::EnsureApplication();
        guitest::Reset();
        m_inputs = m_home.Root() / "inputs";
        m_temp = m_home.Root() / "temp";
        fs::create_directories(m_inputs);
    }
    // Runs the inputs through the window's run, answering `boxes` message boxes, with
    // `during` called in the open window before the run starts.
    void RunInputs(CMainDlg& dlg, const std::vector<fs::path>& inputs, int boxes,
                   const std::function<std::unique_ptr<OnceOnEvent>()>& during = {}) {
        std::array<int, kMaxInputs> marks{};
        RunShownModal(
            dlg,
            [&](HWND) {
                dlg.m_fileCount = static_cast<int>(inputs.size());
                for (size_t i = 0; i < inputs.size(); ++i) {
                    dlg.m_inputs[i] = Drive(inputs[i]);
                }
                dlg.m_inputs[inputs.size()] = "";
                dlg.m_tempDir = Drive(m_temp);
                ASSERT_EQ(dlg.ValidateTempFolder(), 1);
                for (int i = 0; i < boxes; ++i) {
                    guitest::AnswerNextMessageBox(IDOK);
                }
                std::unique_ptr<OnceOnEvent> hook = during ? during() : nullptr;
                RunWorker(dlg);
                hook.reset();
                // Kept while the window closes, so that Exit asks nothing and the results
                // stay on disk for the checks.
                marks = dlg.m_hasOutput;
                dlg.m_hasOutput.fill(0);
                guitest::Click(dlg.m_btnExit.GetSafeHwnd());
                guitest::ProcessEvents();
            },
            IDCANCEL);
        dlg.m_hasOutput = marks;
    }

    PrivateHome m_home;
    fs::path m_inputs, m_temp;
};

// Sample bytes of a tone with a little noise.
Bytes Samples(size_t bytes) {
    Bytes b(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        b[i] = static_cast<uint8_t>(90 * std::sin(static_cast<double>(i) * 0.021) + (i * 7 % 5));
    }
    return b;
}

// What a recorder wrote about a recording (bext, LIST/INFO, cue, iXML, smpl, before and
// after its sound, padded or not) comes out after the result's data, the header unchanged.
TEST_F(HostileRun, TheResultCarriesTheInputsOtherChunks) {
    std::vector<fs::path> inputs;
    std::vector<wav::Metadata> chunks;
    for (bool padded : {true, false}) {
        chunks.push_back(wav::RecorderChunks(padded));
        inputs.push_back(m_inputs / (padded ? "padded.wav" : "unpadded.wav"));
        wav::Spit(inputs.back().string(),
                  Riff({Chunk("fmt ", wav::Fmt(1, 8000, 8)), chunks.back().before,
                        Chunk("data", Samples(8001), -1, padded), chunks.back().after}));
    }
    CMainDlg dlg;
    dlg.m_outBits = 0;  // the input's width: 8-bit data of odd size
    RunInputs(dlg, inputs, 0);
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].string());
        ASSERT_EQ(dlg.m_hasOutput[i], 1);
        const Bytes result = wav::Slurp(Host(dlg.m_tempOutputs[i]).string());
        EXPECT_EQ(wav::CarriedAfterData(result, chunks[i].carried), "");
        const fixture::WavFile out = fixture::ReadWav(Host(dlg.m_tempOutputs[i]).string());
        ASSERT_TRUE(out.valid);
        EXPECT_EQ(out.Frames(), 8001);
    }
}

TEST_F(HostileRun, EachFileGivesItsRealLengthOrARefusal) {
    const Bytes stereo = Samples(4 * 6000);  // 16-bit stereo, 6000 frames
    const Bytes mono8 = Samples(5001);
    const Bytes fmt16 = Chunk("fmt ", Fmt(2, 22050, 16));
    const Bytes plain16 = Riff({fmt16, Chunk("data", stereo)});
    const Bytes plain8 = Riff({Chunk("fmt ", Fmt(1, 8000, 8)), Chunk("data", mono8)});
    const Bytes odd = Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'z'});
    struct Case {
        const char* name;
        Bytes file;
        int64_t frames;      // of the result; -1: refused
        const char* reason;  // the message's last line when refused
        const Bytes* same;   // the file whose result this one's must equal
    } cases[] = {
        {"plain16", plain16, 6000, "", nullptr},
        {"plain8", plain8, 5001, "", nullptr},
        {"claim1GiB", Riff({fmt16, Chunk("data", stereo, 1u << 30)}), 6000, "", &plain16},
        {"claim2GiB", Riff({fmt16, Chunk("data", stereo, 0x80000000)}), 6000, "", &plain16},
        {"claimMax", Riff({fmt16, Chunk("data", stereo, 0xFFFFFFFF)}), 6000, "", &plain16},
        {"claim0", Riff({fmt16, Chunk("data", stereo, 0)}), 0, "", nullptr},
        {"cutMidFrame",
         Riff({fmt16, Chunk("data", Bytes(stereo.begin(), stereo.end() - 2), 4 * 6000)}), 5999, "",
         nullptr},
        {"extensible16",
         Riff({Chunk("fmt ", wav::FmtExtensible(2, 22050, 16)), Chunk("data", stereo)}), 6000, "",
         &plain16},
        {"extensible8",
         Riff({Chunk("fmt ", wav::FmtExtensible(1, 8000, 8)), Chunk("data", mono8, -1, true)}),
         5001, "", &plain8},
        {"extensible24",
         Riff({Chunk("fmt ", wav::FmtExtensible(2, 22050, 24)), Chunk("data", Samples(600))}), 100,
         "", nullptr},
        {"oddPadded", Riff({fmt16, wav::Cat(odd, Bytes{0}), Chunk("data", stereo)}), 6000, "",
         &plain16},
        {"oddUnpadded", Riff({fmt16, odd, Chunk("data", stereo)}), 6000, "", &plain16},
        {"rate0", Riff({Chunk("fmt ", Fmt(2, 0, 16)), Chunk("data", stereo)}), -1,
         "a sample rate of 0 Hz (only 1 Hz to 1 MHz can be cleaned)", nullptr},
        {"rateMax", Riff({Chunk("fmt ", Fmt(2, 0xFFFFFFFF, 16)), Chunk("data", stereo)}), -1,
         "a sample rate of 4294967295 Hz (only 1 Hz to 1 MHz can be cleaned)", nullptr},
        {"double", Riff({Chunk("fmt ", Fmt(2, 22050, 64, 3)), Chunk("data", stereo)}), -1,
         "64-bit floating-point samples (only 8-, 16-, 24- and 32-bit PCM and 32-bit float WAV "
         "files can be cleaned)",
         nullptr},
        {"twelveBit", Riff({Chunk("fmt ", Fmt(1, 22050, 12)), Chunk("data", stereo)}), -1,
         "12-bit samples (only 8-, 16-, 24- and 32-bit PCM and 32-bit float WAV files can be "
         "cleaned)",
         nullptr},
        {"noData", Riff({fmt16}), -1, "not a usable WAV file (no \"data\" chunk after \"fmt \")",
         nullptr},
        {"notRiff", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'W', 'A', 'V', 'E', '\n'}, -1,
         "not a WAV file (no RIFF header)", nullptr},
    };
    std::vector<fs::path> inputs;
    int refusals = 0;
    for (const Case& c : cases) {
        inputs.push_back(m_inputs / (std::string(c.name) + ".wav"));
        wav::Spit(inputs.back().string(), c.file);
        refusals += c.frames < 0 ? 1 : 0;
    }
    CMainDlg dlg;
    RunInputs(dlg, inputs, refusals);

    const auto boxes = WarningBoxes();
    size_t box = 0;
    std::string plainResult16, plainResult8;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wav::Slurp(inputs[i].string()), c.file) << "inputs are only read";
        if (c.frames < 0) {
            ASSERT_LT(box, boxes.size());
            EXPECT_EQ(boxes[box++].text,
                      "Cannot open\n\r" + inputs[i].string() + "\n\r" + c.reason);
            EXPECT_EQ(dlg.m_hasOutput[i], 0);
            EXPECT_TRUE(dlg.m_tempOutputs[i].IsEmpty());
            continue;
        }
        ASSERT_EQ(dlg.m_hasOutput[i], 1);
        const fixture::WavFile out = fixture::ReadWav(Host(dlg.m_tempOutputs[i]).string());
        ASSERT_TRUE(out.valid);
        EXPECT_EQ(out.Frames(), c.frames);
        // The odd LIST chunk of the input follows the result's data, padded.
        const bool carries =
            std::search(c.file.begin(), c.file.end(), odd.begin(), odd.end()) != c.file.end();
        EXPECT_EQ(out.bytesPresent, out.dataBytes + (carries ? odd.size() + 1 : 0));
        const std::string data(out.data.begin(), out.data.end());
        if (c.file == plain16) {
            plainResult16 = data;
        } else if (c.file == plain8) {
            plainResult8 = data;
        }
        if (c.same == &plain16) {
            EXPECT_EQ(data, plainResult16);
        } else if (c.same == &plain8) {
            EXPECT_EQ(data, plainResult8);
        }
    }
    EXPECT_EQ(box, boxes.size());
}

// An input that shrinks while the run reads it (a file cut by another program, a failing
// disk): told with the path and the reason, no result kept, and the next input is cleaned.
TEST_F(HostileRun, AnInputThatGivesOutIsToldAndTheRunGoesOn) {
    const fs::path shrinking = m_inputs / "shrinking.wav";
    const fs::path next = m_inputs / "next.wav";
    fixture::WriteWav16(shrinking.string(), 1, fixture::Noise16(400000, 3), 22050);  // 800 kB
    fixture::WriteWav16(next.string(), 1, fixture::Noise16(5000, 4), 22050);
    CMainDlg dlg;
    RunInputs(dlg, {shrinking, next}, 1, [&] {
        // Once the first hop of its result is on disk, the input loses all but its first
        // 200 kB.
        return std::make_unique<OnceOnEvent>(dlg.m_btnPlayResult.GetSafeHwnd(),
                                             QEvent::EnabledChange,
                                             [&] { fs::resize_file(shrinking, 200000); });
    });

    const auto boxes = WarningBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot open\n\r" + shrinking.string() +
                                 "\n\rthe file ends before the samples its header announces");
    EXPECT_EQ(dlg.m_hasOutput[0], 0);
    EXPECT_TRUE(dlg.m_tempOutputs[0].IsEmpty());
    ASSERT_EQ(dlg.m_hasOutput[1], 1);
    EXPECT_EQ(fixture::ReadWav(Host(dlg.m_tempOutputs[1]).string()).Frames(), 5000);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(m_temp)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "only the next input's result";
}

}  // namespace
