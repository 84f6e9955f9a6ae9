// tidalux-cli on recordings as people have them: every container against the WAV path's
// result for the same samples, WAV streams in pipes (with sox), many channels, a spectrogram,
// and the refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "engine/sound_file.h"
#include "tests/cli/cli_runner.h"
#include "tests/engine/engine_fixture.h"

namespace {

using enginefix::Encode;

// Every test gets its own object and so its own scratch folder, which keeps file names from one
// test out of another. Run passes arguments straight to the program. Shell is for what needs a
// shell, such as pipes and redirections. Both work in the same folder, so a file made by one can
// be read by the other.
class CliFormats : public ::testing::Test {
  protected:
    Outcome Run(const std::vector<std::string>& args) {
        return Finish(Start(args, scratch.Root()), scratch.Root());
    }
    // A shell line run in the scratch folder, with $CLI the program; its exit status.
    int Shell(const std::string& line) {
        // The line sits inside single quotes, so the outer shell leaves $CLI and ${PIPESTATUS[0]}
        // for bash to expand; a line must therefore hold no single quote itself. With pipefail a
        // failure anywhere in a pipe shows in the status, not just one in its last command.
        // Standard error of the whole line goes to shell.err, which each call overwrites.
        const std::string command = "cd '" + scratch.Root().string() + "' && CLI='" + TIDALUX_CLI +
                                    "' bash -c 'set -o pipefail; " + line + "' 2>" + P("shell.err");
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not an exit code. An end by a signal, or a shell that
        // could not be started, gives -1, which no expected status equals.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string P(const std::string& name) const { return scratch.Path(name); }
    // Looks at the top level of the folder only. The set puts the names in order, since a
    // directory is listed in no fixed order and the results are compared whole.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch.Root())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    fixture::ScratchFolder scratch;
};

// Speech-like tone bursts over steady noise: something to keep and something to remove.
std::vector<double> Recording(int64_t frames, int channels, uint32_t seed) {
    // The values are interleaved by frame, and each gets noise of its own, so the channels differ
    // even between bursts.
    std::vector<double> v = enginefix::Gaussian(frames * channels, 250.0, seed);
    for (int64_t i = 0; i < frames; ++i) {
        // The integer division switches the tone every 6000 frames: frames 0 to 5999 are noise
        // alone, 6000 to 11999 carry the tone, and so on.
        const double burst = (i / 6000) % 2 ? 9000.0 * std::sin(i * 0.045) : 0.0;
        for (int c = 0; c < channels; ++c) {
            // Each channel gets the tone at a different level, 9000, 4500, 3000 and 2250 for four
            // channels, so swapped or mixed channels would change the result.
            v[i * channels + c] += burst / (c + 1);
        }
    }
    return v;
}

// Every sample of a file in the 16-bit scale, through libsndfile (integers left-justified,
// so exactly; floats as stored).
std::vector<double> Samples(const std::string& path, int* channels = nullptr) {
    SoundFile file;
    // EXPECT, because ASSERT cannot be used in a function that returns a value. A file that does
    // not open fails the test here and then gives an empty vector.
    EXPECT_TRUE(file.OpenRead(path)) << path << ": " << file.Error();
    if (!file.IsOpen()) {
        return {};
    }
    const SF_INFO& info = file.Info();
    if (channels) {
        *channels = info.channels;
    }
    std::vector<double> values;
    // The sf_readf calls count frames, not values, so a block of 4096 frames needs room for 4096
    // times the channels.
    std::vector<float> f(4096 * info.channels);
    std::vector<int> n(4096 * info.channels);
    const bool floats = FloatCoding(info.format);
    for (;;) {
        const sf_count_t got = floats ? sf_readf_float(file.Handle(), f.data(), 4096)
                                      : sf_readf_int(file.Handle(), n.data(), 4096);
        // Zero is the end of the file; a negative count would end the loop the same way.
        if (got <= 0) {
            break;
        }
        for (sf_count_t i = 0; i < got * info.channels; ++i) {
            // A 16-bit sample s arrives as s * 65536 and comes out as s; a 24-bit one arrives as s
            // * 256 and comes out as s / 256. A float of 1.0 becomes 32768. Files of different
            // widths can so be compared directly.
            values.push_back(floats ? f[i] * 32768.0 : n[i] / 65536.0);
        }
    }
    return values;
}

// `wav` copied into `path` in libsndfile's `format`, sample for sample.
void Copy(const std::string& wav, const std::string& path, int format) {
    // A failed ASSERT leaves only this function, not the test that called it; the test is still
    // marked as failed.
    SoundFile in, out;
    ASSERT_TRUE(in.OpenRead(wav)) << in.Error();
    ASSERT_TRUE(out.Create(path, format, in.Info().channels, in.Info().samplerate)) << out.Error();
    SoundTags tags;
    // The title stands first because the container test looks for it in the first string of the
    // result.
    tags.strings = {{SF_STR_TITLE, "Morning take"}, {SF_STR_ARTIST, "Ana"}};
    out.SetTags(tags);
    // The target's coding decides, not the source's. Integer targets go through int because a
    // float has 24 bits of precision and would round 32-bit samples.
    const bool floats = FloatCoding(format);
    std::vector<float> f(4096 * in.Info().channels);
    std::vector<int> n(4096 * in.Info().channels);
    for (sf_count_t got; (got = floats ? sf_readf_float(in.Handle(), f.data(), 4096)
                                       : sf_readf_int(in.Handle(), n.data(), 4096)) > 0;) {
        // Fewer frames written than read would leave a shortened input, and later comparisons
        // would be about the wrong samples.
        ASSERT_EQ(floats ? sf_writef_float(out.Handle(), f.data(), got)
                         : sf_writef_int(out.Handle(), n.data(), got),
                  got);
    }
    ASSERT_TRUE(out.Close()) << out.Error();
}

double Rms(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) {
        sum += x * x;
    }
    // The divisor is at least 1, so an empty vector gives 0 rather than 0 / 0.
    return std::sqrt(sum / std::max<size_t>(v.size(), 1));
}

// Each round makes one recording, stores it both as WAV and in the container, cleans both with the
// same strength and compares the decoded results.
TEST_F(CliFormats, EveryContainerGivesTheWavPathsResult) {
    struct Case {
        const char* ext;
        int format;  // of the input, in that container
        SampleFormat samples;
        bool lossy;
    } cases[] = {
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SampleFormat::Signed16, false},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, SampleFormat::Signed24, false},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, SampleFormat::Signed32, false},
        {"caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, SampleFormat::Float32, false},
        {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, SampleFormat::Signed16, false},
        {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, SampleFormat::Signed24, false},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, SampleFormat::Float32, true},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, SampleFormat::Float32, true},
        {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, SampleFormat::Float32, true},
    };
    // One second at the 48000 Hz used below, a rate Opus accepts; it holds four tone bursts.
    const int64_t frames = 48000;
    for (const Case& c : cases) {
        for (int channels : {1, 2, 4}) {
            if (c.lossy && channels == 4) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << c.ext << ", " << SampleFormatName(c.samples, 0)
                                            << ", " << channels << " ch");
            enginefix::WriteFile(P("in.wav"), channels, c.samples,
                                 Encode(Recording(frames, channels, 5), c.samples), channels > 2,
                                 48000);
            const std::string in = P(std::string("in.") + c.ext);
            Copy(P("in.wav"), in, c.format);
            // The WAV path: the same samples as a WAV file (for a lossy input, as decoded).
            if (c.lossy) {
                // This replaces the original recording, and must come after the lossy file was
                // made from it. Both runs then start from the same decoded samples, and the loss
                // in encoding the input does not count as a difference.
                Copy(in, P("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
            }
            const Outcome wav = Run({"--strength", "70", P("in.wav"), "-o", P("ref.wav")});
            ASSERT_EQ(wav.Exit(), 0) << wav.err;
            const std::string out = P(std::string("out.") + c.ext);
            const Outcome other = Run({"--strength", "70", in, "-o", out});
            ASSERT_EQ(other.Exit(), 0) << other.err;
            int outChannels = 0;
            const std::vector<double> got = Samples(out, &outChannels),
                                      expected = Samples(P("ref.wav"));
            EXPECT_EQ(outChannels, channels);
            if (!c.lossy) {
                // A plain comparison inside EXPECT_TRUE keeps a failure to the two counts instead
                // of printing sample values.
                EXPECT_TRUE(got == expected)
                    << got.size() << " samples against " << expected.size();
                SoundFile result;
                ASSERT_TRUE(result.OpenRead(out));
                // The comparison above cannot see the width: a 16-bit sample stored in 24 bits
                // reads back as the same value. The coding is therefore checked on its own.
                EXPECT_EQ(CodingFormat(result.Info().format), c.samples);
                if (c.format != (SF_FORMAT_W64 | SF_FORMAT_PCM_16) &&
                    c.format != (SF_FORMAT_RF64 | SF_FORMAT_PCM_24)) {
                    const SoundTags tags = result.Tags();
                    ASSERT_FALSE(tags.strings.empty()) << "the tags are carried";
                    EXPECT_EQ(tags.strings[0].second, "Morning take");
                }
            } else {
                EXPECT_NE(other.err.find("encoded again as"), std::string::npos) << other.err;
                // The result went through the encoder once more, so samples cannot match. Its
                // length may differ by 2400 frames, 50 ms, which leaves room for the padding
                // codecs add.
                EXPECT_NEAR(static_cast<double>(got.size()) / channels,
                            static_cast<double>(expected.size()) / channels, 2400.0);
                // Within 1 dB means a ratio of levels between about 0.89 and 1.12.
                EXPECT_NEAR(20 * std::log10(Rms(got) / Rms(expected)), 0.0, 1.0);
            }
            // The next round uses these names again; a file left from this one could pass for its
            // result.
            for (const char* name : {"ref.wav", "in.wav"}) {
                fs::remove(P(name));
            }
            fs::remove(in);
            fs::remove(out);
        }
    }
}

// -d keeps the input's container and sample format; a four-channel WAV keeps its speaker
// positions (the extensible header's mask).
TEST_F(CliFormats, FoldersKeepTheContainerAndChannelsTheirPositions) {
    enginefix::WriteFile(P("quad.wav"), 4, SampleFormat::Signed16,
                         Encode(Recording(30000, 4, 2), SampleFormat::Signed16), true, 48000);
    // 24 bits, although the source has 16, so that a result in the width of the other input would
    // be noticed.
    Copy(P("quad.wav"), P("quad.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    fs::create_directory(P("out"));
    const Outcome o = Run({"--strength", "60", P("quad.wav"), P("quad.flac"), "-d", P("out")});
    ASSERT_EQ(o.Exit(), 0) << o.err;
    SoundFile flac;
    ASSERT_TRUE(flac.OpenRead(P("out/quad.flac")));
    EXPECT_EQ(flac.Info().format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(flac.Info().channels, 4);
    // The fixture's extensible header has the mask 0x3 (front left and right).
    const std::string bytes = Slurp(P("out/quad.wav"));
    ASSERT_GT(bytes.size(), 44u);
    // The format tag opens the fmt chunk's body at byte 20; 0xFFFE is stored low byte first. The
    // mask follows 20 bytes later.
    EXPECT_EQ(bytes.substr(20, 2), std::string("\xFE\xFF", 2)) << "extensible";
    // The length is given because the string would otherwise end at its first zero byte.
    EXPECT_EQ(bytes.substr(40, 4), std::string("\x03\x00\x00\x00", 4)) << "its mask";
    EXPECT_EQ(Samples(P("out/quad.wav")).size(), 4u * 30000);
}

// A WAV stream through a pipe gives the file's result, whatever size its header states, also
// with --strength auto (which keeps the stream in a temporary file) and into a sox pipe.
TEST_F(CliFormats, PipesGiveTheFilesResult) {
    fixture::WriteWav16(P("in.wav"), 2, fixture::Noise16(2 * 30001, 4), 44100);
    std::vector<double> values = Recording(30001, 2, 6);
    enginefix::WriteFile(P("in.wav"), 2, SampleFormat::Signed16,
                         Encode(values, SampleFormat::Signed16), false, 44100);
    ASSERT_EQ(Run({"--strength", "70", P("in.wav"), "-o", P("ref.wav")}).Exit(), 0);
    ASSERT_EQ(Run({"--strength", "auto", P("in.wav"), "-o", P("auto.wav")}).Exit(), 0);
    const std::vector<double> expected = Samples(P("ref.wav"));

    // Headers that say "until the end": size 0 and 0xFFFFFFFF, as writers to pipes leave it.
    std::string bytes = Slurp(P("in.wav"));
    for (const char* size : {"\x00\x00\x00\x00", "\xFF\xFF\xFF\xFF"}) {
        // Bytes 4 and 40 are the RIFF and data sizes of a plain 44-byte header, so this depends on
        // the fixture writing no chunk before the data.
        bytes.replace(4, 4, size, 4);
        bytes.replace(40, 4, size, 4);
        std::ofstream(P("stream.wav"), std::ios::binary) << bytes;
        ASSERT_EQ(Shell("cat stream.wav | $CLI --strength 70 - -o - > piped.wav"), 0)
            << Slurp(P("shell.err"));
        EXPECT_TRUE(Samples(P("piped.wav")) == expected);
        // Into a file, whose header then counts what came.
        ASSERT_EQ(Shell("cat stream.wav | $CLI -q --force --strength 70 - -o file.wav"), 0)
            << Slurp(P("shell.err"));
        EXPECT_TRUE(Samples(P("file.wav")) == expected);
        // Two bytes a sample: 30001 stereo frames make 120004 bytes.
        EXPECT_EQ(fixture::ReadWav(P("file.wav")).dataBytes, expected.size() * 2);
    }
    // A header that states more than the stream holds: all of it is cleaned, and said.
    bytes = Slurp(P("in.wav"));
    // Low byte first this is 0x7F000000, about 2.1 GB, against the 120004 bytes that come.
    bytes.replace(40, 4, "\x00\x00\x00\x7F", 4);
    std::ofstream(P("stream.wav"), std::ios::binary) << bytes;
    ASSERT_EQ(Shell("cat stream.wav | $CLI --strength 70 - -o - > piped.wav"), 0)
        << Slurp(P("shell.err"));
    EXPECT_TRUE(Samples(P("piped.wav")) == expected);
    EXPECT_NE(Slurp(P("shell.err")).find("ended before the size its header stated"),
              std::string::npos)
        << Slurp(P("shell.err"));
    ASSERT_EQ(Shell("sox in.wav -t wav - | $CLI -q --strength 70 - -o - | sox -t wav - sox.wav"), 0)
        << Slurp(P("shell.err"));
    // The samples must survive sox on both sides of the program; with pipefail a missing sox fails
    // the line above.
    EXPECT_TRUE(Samples(P("sox.wav")) == expected);
    ASSERT_EQ(Shell("sox in.wav -t wav - | $CLI -q --strength auto - -o out.flac"), 0)
        << Slurp(P("shell.err"));
    EXPECT_TRUE(Samples(P("out.flac")) == Samples(P("auto.wav")));
    ASSERT_EQ(Shell("cat in.wav | $CLI --strength auto - -o - > auto-piped.wav"), 0);
    EXPECT_TRUE(Samples(P("auto-piped.wav")) == Samples(P("auto.wav")));
    // Kept in a copy, because the Shell call further down overwrites shell.err and the last check
    // still needs this run's text.
    const std::string said = Slurp(P("shell.err"));
    EXPECT_NE(said.find("unnamed temporary file"), std::string::npos) << said;
    // The residue reads the input alongside the cleaning: from the copy, too.
    ASSERT_EQ(
        Run({"--strength", "70", P("in.wav"), "-o", P("r.wav"), "--residue", P("res.wav")}).Exit(),
        0);
    ASSERT_EQ(Shell("cat in.wav | $CLI -q --strength 70 - -o - --residue piped-res.wav > rp.wav"),
              0)
        << Slurp(P("shell.err"));
    EXPECT_TRUE(Samples(P("rp.wav")) == expected);
    EXPECT_TRUE(Samples(P("piped-res.wav")) == Samples(P("res.wav")));
    EXPECT_NE(said.find("standard input: noise"), std::string::npos)
        << "the measurement goes to standard error when standard output carries the result";
}

TEST_F(CliFormats, ABrokenPipeEndsTheRunWithStatusOne) {
    // 800000 bytes of samples, far more than a Linux pipe buffers by default, so the program is
    // still writing when head has gone.
    enginefix::WriteFile(P("in.wav"), 2, SampleFormat::Signed16,
                         Encode(Recording(200000, 2, 1), SampleFormat::Signed16), false, 44100);
    // PIPESTATUS[0] is the program's own status. Had SIGPIPE killed it, bash would report 141
    // here, so 1 shows that it ended by itself.
    const int status = Shell("$CLI in.wav -o - | head -c 100 > /dev/null; exit ${PIPESTATUS[0]}");
    EXPECT_EQ(status, 1);
    EXPECT_NE(Slurp(P("shell.err")).find("broken pipe"), std::string::npos)
        << Slurp(P("shell.err"));
}

// What cannot be done is said before any work starts, and nothing is left behind.
TEST_F(CliFormats, RefusalsSayWhyAndLeaveNothing) {
    enginefix::WriteFile(P("float.wav"), 1, SampleFormat::Float32,
                         Encode(Recording(8000, 1, 3), SampleFormat::Float32), false, 16000);
    // Only the start of an MP4 file, a box size and the ftyp mark, followed by zeros: there is no
    // sound in it to decode.
    std::ofstream(P("talk.m4a"), std::ios::binary)
        << std::string("\x00\x00\x00\x20", 4) << "ftypM4A " << std::string(100, '\0');
    // Taken after the inputs are written, so that any further name is something a refused run
    // left.
    const std::set<std::string> before = Files();
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{P("talk.m4a"), "-o", P("x.wav")}, "an MP4/M4A file (AAC or ALAC)"},
        {{P("talk.m4a"), "-o", P("x.wav")}, "ffmpeg -i"},
        {{P("float.wav"), "--bits", "float", "-o", P("x.flac")}, "FLAC cannot hold 32-bit float"},
        {{P("float.wav"), "--bits", "16", "-o", P("x.mp3")}, "has no sample width to choose"},
        {{P("float.wav"), "-o", P("x.m4a")}, "| ffmpeg -f wav -i - OUT.m4a"},
        {{P("float.wav"), "-o", P("x.xyz")}, "results cannot be written as .xyz"},
        {{P("float.wav"), "-o", P("x")}, "has no extension"},
    };
    for (const auto& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.Exit(), 1) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(Files(), before) << "nothing left behind";
    }
    // A float input into FLAC without --bits: the widest FLAC holds.
    ASSERT_EQ(Run({P("float.wav"), "-o", P("x.flac")}).Exit(), 0);
    SoundFile flac;
    ASSERT_TRUE(flac.OpenRead(P("x.flac")));
    EXPECT_EQ(flac.Info().format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
}

// The picture: a PNG of the layout's size, also beside a FLAC result.
TEST_F(CliFormats, SpectrogramIsAPngOfItsSize) {
    enginefix::WriteFile(P("in.wav"), 2, SampleFormat::Signed16,
                         Encode(Recording(40000, 2, 8), SampleFormat::Signed16), false, 32000);
    const Outcome o =
        Run({"--strength", "70", P("in.wav"), "-o", P("out.flac"), "--spectrogram", P("s.png")});
    ASSERT_EQ(o.Exit(), 0) << o.err;
    const std::string png = Slurp(P("s.png"));
    // A PNG has an 8-byte signature, then the IHDR chunk's length and type, then width at byte 16
    // and height at 20, so 24 bytes reach the end of both.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        // Each byte goes through uint8_t because char may be signed. The height's bytes 00 00 02
        // FA give 2 * 256 + 250 = 762; a signed FA would count as -6.
        return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) |
               (static_cast<uint8_t>(png[at + 1]) << 16) |
               (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 1000u);  // SpectrogramLayout::kWidth
    EXPECT_EQ(be32(20), 762u);   // SpectrogramLayout::kHeight
    // A second run keeps the picture that is there.
    const Outcome again =
        Run({"--strength", "70", P("in.wav"), "-o", P("out2.flac"), "--spectrogram", P("s.png")});
    EXPECT_EQ(again.Exit(), 1);
    EXPECT_NE(again.err.find("s.png exists"), std::string::npos) << again.err;
    // The result had a free name, so only the picture stood in the way, and the refusal leaves no
    // FLAC file either.
    EXPECT_FALSE(fs::exists(P("out2.flac")));
}

}  // namespace
