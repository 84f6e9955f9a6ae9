// tidalux-cli --analyse, --strength auto, --residue and --bits as their users see them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "tests/cli/cli_runner.h"
#include "tests/pipeline/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

class CliAuto : public ::testing::Test {
  protected:
    Outcome Run(const std::vector<std::string>& args) {
        return Finish(Start(args, scratch.Root(), RLIM_INFINITY), scratch.Root());
    }
    std::string P(const std::string& name) const { return scratch.Path(name); }
    fixture::ScratchFolder scratch;
};

TEST_F(CliAuto, AnalyseSuggestsWhatAutoCleansWithAndTheResidueIsWhatWasRemoved) {
    // Four seconds of 16 kHz stereo: hiss near -44 dBFS throughout, a tone from 1.5 s on.
    const int frames = 4 * 16000;
    const auto hiss = fixture::Noise16(2 * frames, 3);
    std::vector<int16_t> s(2 * frames);
    for (int i = 0; i < 2 * frames; ++i) {
        const int frame = i / 2;
        s[i] = static_cast<int16_t>(hiss[i] / 90 +
                                    (frame >= 24000 ? 12000 * std::sin(frame * 0.2) : 0));
    }
    fixture::WriteWav16(P("in.wav"), 2, s, 16000);

    const Outcome analysed = Run({"--analyse", P("in.wav")});
    ASSERT_EQ(analysed.Exit(), 0) << analysed.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(analysed.out, m,
                                  std::regex("in\\.wav: noise (-[0-9.]+) dBFS; --strength "
                                             "([0-9]+) \\(threshold [0-9.]+\\)\n")))
        << analysed.out;
    // Uniform noise of +-32768 / 90: RMS 210, -43.9 dBFS.
    EXPECT_NEAR(std::stod(m[1]), -43.9, 0.5);
    const std::string strength = m[2];
    EXPECT_FALSE(fs::exists(P("in.wav.part")));

    const Outcome cleaned =
        Run({"--strength", "auto", P("in.wav"), "-o", P("auto.wav"), "--residue", P("res.wav")});
    ASSERT_EQ(cleaned.Exit(), 0) << cleaned.err;
    EXPECT_NE(cleaned.out.find("in.wav: noise " + std::string(m[1]) + " dBFS; --strength " +
                               strength + "\n"),
              std::string::npos)
        << cleaned.out;
    ASSERT_EQ(Run({"--strength", strength, P("in.wav"), "-o", P("hand.wav")}).Exit(), 0);
    EXPECT_EQ(fixture::ReadWav(P("auto.wav")).data, fixture::ReadWav(P("hand.wav")).data);

    const auto result = fixture::ReadWav(P("auto.wav")).Samples16();
    const auto residue = fixture::ReadWav(P("res.wav")).Samples16();
    ASSERT_EQ(result.size(), s.size());
    ASSERT_EQ(residue.size(), s.size());
    double removedBeforeTone = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_EQ(result[i] + residue[i], s[i]) << i;
        if (i < 2 * 20000) {
            removedBeforeTone += double(residue[i]) * residue[i];
        }
    }
    // Before the tone the residue is the hiss alone, most of it.
    EXPECT_GT(std::sqrt(removedBeforeTone / (2 * 20000)), 150.0);

    // A residue that would replace the input or the result is refused, the same file
    // through a linked folder too.
    fs::create_directory_symlink(scratch.Root(), P("linked"));
    for (const char* residueName : {"in.wav", "x.wav", "linked/x.wav", "linked/in.wav"}) {
        const Outcome o = Run({P("in.wav"), "-o", P("x.wav"), "--residue", P(residueName)});
        EXPECT_EQ(o.Exit(), 1) << residueName;
        EXPECT_NE(o.err.find("the residue"), std::string::npos) << o.err;
    }
    EXPECT_FALSE(fs::exists(P("x.wav")));
}

TEST_F(CliAuto, TheAdaptiveMethodTakesHumAwayAndAnalyseNamesIt) {
    // Eight seconds of 16 kHz mono: 50 Hz hum with three harmonics over faint hiss, and a
    // tone in the middle second that must stay.
    const int frames = 8 * 16000;
    const auto hiss = fixture::Noise16(frames, 5);
    std::vector<int16_t> s(frames);
    const double w = 2.0 * M_PI * 50.0 / 16000.0;
    for (int i = 0; i < frames; ++i) {
        const double hum = 3000 * std::sin(w * i) + 1500 * std::sin(2 * w * i + 1) +
                           1000 * std::sin(3 * w * i + 2) + 800 * std::sin(4 * w * i + 3);
        const double tone = (i >= 56000 && i < 72000) ? 8000 * std::sin(i * 0.2) : 0.0;
        s[i] = static_cast<int16_t>(std::lround(hiss[i] / 300 + hum + tone));
    }
    fixture::WriteWav16(P("hum.wav"), 1, s, 16000);

    const Outcome analysed = Run({"--analyse", P("hum.wav")});
    ASSERT_EQ(analysed.Exit(), 0) << analysed.err;
    // The fundamental, as sox stats would give its RMS: 3000 / 32768 / sqrt 2 = -23.8 dBFS.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(analysed.out, m,
                                  std::regex("  [0-9]+ steady tones: 50\\.0[0-9] Hz (-[0-9.]+) "
                                             "dBFS \\(mains\\), 100\\.0[0-9] Hz")))
        << analysed.out;
    EXPECT_NEAR(std::stod(m[1]), -23.8, 0.5);
    EXPECT_NE(analysed.out.find("; noise -"), std::string::npos) << analysed.out;

    const Outcome cleaned = Run({"--method", "adaptive", P("hum.wav"), "-o", P("out.wav")});
    ASSERT_EQ(cleaned.Exit(), 0) << cleaned.err;
    const auto out = fixture::ReadWav(P("out.wav")).Samples16();
    ASSERT_EQ(out.size(), s.size());
    // Before the tone only hiss is left; the tone keeps its level.
    double hum = 0, tone = 0, toneIn = 0;
    for (int i = 16000; i < 48000; ++i) {
        hum += double(out[i]) * out[i];
    }
    for (int i = 60000; i < 68000; ++i) {
        tone += double(out[i]) * out[i];
        toneIn += double(s[i]) * s[i];
    }
    EXPECT_LT(std::sqrt(hum / 32000), 60.0);
    EXPECT_NEAR(10 * std::log10(tone / toneIn), 0.0, 1.0);
}

TEST_F(CliAuto, ResultsTakeTheFormatAskedFor) {
    // 24-bit mono: the result keeps 24 bits unless --bits says otherwise.
    std::vector<uint8_t> data;
    for (int i = 0; i < 9000; ++i) {
        fixture::PutLe(data, static_cast<uint32_t>(std::lround(3e6 * std::sin(i * 0.01))), 3);
    }
    fixture::WriteWav(P("in24.wav"), 1, 24, 48000, data);
    struct Case {
        std::vector<std::string> bits;
        int width, tag;
    } cases[] = {{{}, 24, 1},
                 {{"--bits", "16"}, 16, 1},
                 {{"--bits=float"}, 32, 3},
                 {{"--bits", "32"}, 32, 1},
                 {{"--bits", "0"}, 24, 1}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {P("in24.wav"), "-o", P("out.wav"), "--force"};
        args.insert(args.end(), c.bits.begin(), c.bits.end());
        const Outcome o = Run(args);
        ASSERT_EQ(o.Exit(), 0) << o.err;
        const auto w = fixture::ReadWav(P("out.wav"));
        EXPECT_EQ(w.bits, c.width);
        std::ifstream in(P("out.wav"), std::ios::binary);
        char head[22];
        in.read(head, 22);
        EXPECT_EQ(head[20], c.tag) << "format tag";
    }
}

}  // namespace
