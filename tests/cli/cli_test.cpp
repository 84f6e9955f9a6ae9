// tidalux-cli as its users see it: arguments, exit status, messages and the files left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "engine/pipeline.h"
#include "engine/run_rules.h"
#include "engine/wave_frames.h"
#include "platform/os/files.h"
#include "tests/cli/cli_runner.h"
#include "tests/pipeline/wav_fixture.h"
#include "tests/platform/lnk_builder.h"

namespace fs = std::filesystem;

namespace {

// Each test drives the real program as a child process and judges it by its exit status, its
// messages and the files it leaves. Most tests write small WAV files to the scratch folder, run
// the program on them and then read back what is there. One test also runs the same job through
// the library and compares the two results byte for byte. GoogleTest builds a new fixture object
// for each test, so no test sees another's scratch object.
class Cli : public ::testing::Test {
  protected:
    // Finish waits for the child, then reads and deletes cli.out and cli.err, so neither shows up
    // in Files(). Both names are fixed, so runs must follow one another and never overlap. The
    // size limit is set in the child after the fork, so the test itself can still write files of
    // any length.
    Outcome Run(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY) {
        return Finish(Start(args, scratch.Root(), fileSizeLimit), scratch.Root());
    }
    std::string P(const std::string& name) const { return scratch.Path(name); }
    // Names in the scratch folder, to see that nothing was left behind.
    std::set<std::string> Files() const {
        // Only the top level is listed: a subfolder counts as one name, and what lies inside it
        // has to be checked separately. A set makes the comparison independent of the order in
        // which the directory is read.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch.Root())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Five seconds at 16 kHz: hiss at -65 dBFS throughout, a tone from 2 s on.
    std::vector<int16_t> NoisyTone(int channels) {
        const int frames = 5 * 16000;
        const auto hiss = fixture::Noise16(frames * channels, 11);
        std::vector<int16_t> s(frames * channels);
        for (int i = 0; i < frames * channels; ++i) {
            // Samples are interleaved, so the division gives the channels of one frame the same
            // tone value, while each sample has its own hiss.
            const int frame = i / channels;
            // Frame 32000 is 2 s at 16 kHz. A step of 0.11 radians per frame is a tone of about
            // 280 Hz.
            const double tone = frame >= 32000 ? 9000 * std::sin(frame * 0.11) : 0.0;
            // Dividing by 1000 leaves hiss within about +-32, an RMS near 19, which is the -65
            // dBFS named above. With the tone the peak is about 9032, far inside the 16-bit range,
            // so the cast cannot overflow.
            s[i] = static_cast<int16_t>(hiss[i] / 1000 + tone);
        }
        return s;
    }

    fixture::ScratchFolder scratch;
};

// The range is half open and counts samples, not frames; the two agree only for mono. `to` must be
// greater than `from`, or the division is by zero, and must not pass the end of the vector.
double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum += double(s[i]) * s[i];
    }
    return std::sqrt(sum / double(to - from));
}

// Status 2 is for a command line that makes no sense, as opposed to 1 for a file that could not be
// handled. The input is a real WAV file, so a missing file cannot be the cause of an error here.
TEST_F(Cli, UsageErrorsExitWith2AndSayWhat) {
    fixture::WriteWav16(P("a.wav"), 1, {1, 2, 3});
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no input file"},
        {{P("a.wav")}, "give either -o OUTPUT or -d DIRECTORY"},
        {{P("a.wav"), "-o", P("x.wav"), "-d", P("")}, "give either -o OUTPUT or -d DIRECTORY"},
        {{P("a.wav"), P("a.wav"), "-o", P("x.wav")}, "-o takes one input"},
        {{"--strength", "101", P("a.wav"), "-o", P("x.wav")}, "from 0 to 100 or auto, not '101'"},
        {{"--strength=soft", P("a.wav"), "-o", P("x.wav")}, "not 'soft'"},
        {{"--bits", "12", P("a.wav"), "-o", P("x.wav")}, "--bits wants 8, 16, 24, 32, float or 0"},
        {{"--analyse", P("a.wav"), "-o", P("x.wav")}, "--analyse writes nothing"},
        {{"--method", "magic", P("a.wav"), "-o", P("x.wav")},
         "--method wants threshold or adaptive, not 'magic'"},
        {{"--reduction", "0", P("a.wav"), "-o", P("x.wav")}, "from 1 to 60, not '0'"},
        {{P("a.wav"), P("a.wav"), "-d", P(""), "--residue", P("x.wav")},
         "--residue takes one input"},
        {{"--loud", P("a.wav"), "-o", P("x.wav")}, "unknown option --loud"},
        {{P("a.wav"), "-o"}, "option -o needs a value"},
        {{"--scrub=yes", P("a.wav"), "-o", P("x.wav")}, "--scrub takes no value"},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.Exit(), 2) << c.says;
        // Only a part of the message is looked for, so the words around it may change without
        // breaking the test.
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(P("x.wav")));
    }
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.Exit(), 0);
    // rfind with position 0 can match only at the very start, so this checks that the help text
    // begins with the usage line, and that it goes to standard output.
    EXPECT_EQ(help.out.rfind("Usage: tidalux-cli", 0), 0u) << help.out;
}

// The program's result is the pipeline's result for the settings the options name, and
// the input is left as it was.
TEST_F(Cli, OptionsChooseKernelThresholdAndWidth) {
    fixture::WriteWav16(P("in16.wav"), 2, NoisyTone(2), 16000);
    std::vector<uint8_t> bytes(40000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // 8-bit WAV samples are unsigned with silence at 128. The sine adds +-60 and the remainder
        // term -4 to 4, so values stay between 64 and 192 and the cast never wraps.
        bytes[i] = static_cast<uint8_t>(128 + 60 * std::sin(i * 0.07) + (i * 7919 % 9) - 4);
    }
    fixture::WriteWav(P("in8.wav"), 1, 8, 8000, bytes);
    const std::string before16 = Slurp(P("in16.wav")), before8 = Slurp(P("in8.wav"));

    RealVector window;
    ASSERT_TRUE(FillAnalysisWindow(window));
    // The cases without options pin the defaults: Clarify, strength 25, and a 16-bit result for
    // the 16-bit and the 8-bit input alike. The other cases change one or more of these, in both
    // spellings, "--strength 0" and "--strength=80".
    struct Case {
        std::vector<std::string> options;
        const char* input;
        PipelineKernel kernel;
        int strength;
        bool scrub;
        int bits;
    } cases[] = {
        {{}, "in16.wav", PipelineKernel::Clarify, 25, false, 16},
        {{"--no-clarify", "--strength", "0"}, "in16.wav", PipelineKernel::Gate, 0, false, 16},
        {{"--scrub", "--strength=80", "--clarify"},
         "in16.wav",
         PipelineKernel::Clarify,
         80,
         true,
         16},
        {{}, "in8.wav", PipelineKernel::Clarify, 25, false, 16},
        {{"--bits", "0", "--no-clarify"}, "in8.wav", PipelineKernel::Gate, 25, false, 0},
        {{"--bits", "8", "--strength", "100"}, "in16.wav", PipelineKernel::Clarify, 100, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " " << testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        // The result has the same name in each round. Without --force the program refuses a file
        // that exists, which is why cli.wav is removed at the end of the round.
        args.insert(args.end(), {"-q", P(c.input), "-o", P("cli.wav")});
        const Outcome o = Run(args);
        ASSERT_EQ(o.Exit(), 0) << o.err;
        EXPECT_EQ(o.err, "") << "-q: nothing but errors";

        // The same file through the library.
        Waveform_ source, target;
        std::string in, out;
        ASSERT_TRUE(plat::ToDrivePath(P(c.input), in));
        ASSERT_TRUE(plat::ToDrivePath(P("lib.wav"), out));
        ASSERT_EQ(source.OpenRead(in, 0), 1);
        // The order matters: the source must be open before its format can be used for the target,
        // and the target's format must be set before it is opened and before m_bits is read. The
        // code below uses target.m_bits rather than c.bits, which is 0 in one case.
        SetOutputFormat(source, c.bits, target);
        ASSERT_EQ(target.OpenWrite(out), 1);
        WaveSource frames(source, target.m_bits);
        WaveTarget output(target, HeaderCommits::AtEnd);
        PipelineJob job;
        // The job holds only addresses, so frames, output and window must all live until
        // RunPipeline returns.
        job.source = &frames;
        job.target = &output;
        job.window = &window;
        job.kernel = c.kernel;
        // The threshold depends on the sample widths of both source and target, not on strength
        // and scrub alone.
        job.threshold = NoiseThreshold(c.strength, c.scrub, source.m_bits, target.m_bits);
        ASSERT_EQ(RunPipeline(job).end, PipelineEnd::Completed);
        // Both files are closed before the comparison, so that lib.wav is finished when it is
        // read.
        source.Close();
        target.Close();

        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary files, as
        // EXPECT_EQ would.
        EXPECT_TRUE(Slurp(P("cli.wav")) == Slurp(P("lib.wav"))) << "same bytes as the library";
        fs::remove(P("cli.wav"));
        fs::remove(P("lib.wav"));
    }
    EXPECT_TRUE(Slurp(P("in16.wav")) == before16);
    EXPECT_TRUE(Slurp(P("in8.wav")) == before8);
    EXPECT_EQ(Files(), (std::set<std::string>{"in16.wav", "in8.wav"})) << "no leftovers";
}

TEST_F(Cli, CleansTheNoiseAndKeepsTheTone) {
    const auto samples = NoisyTone(1);
    fixture::WriteWav16(P("in.wav"), 1, samples, 16000);
    fs::create_directory(P("out"));
    const Outcome o = Run({"--strength", "50", P("in.wav"), "-d", P("out")});
    ASSERT_EQ(o.Exit(), 0) << o.err;
    const fixture::WavFile out = fixture::ReadWav(P("out/in.wav"));
    ASSERT_TRUE(out.valid);
    EXPECT_EQ(out.Frames(), 80000);
    EXPECT_EQ(out.rate, 16000u);
    // The file is mono, so sample numbers are frame numbers. The ranges below keep away from the
    // file's ends and from the tone's start at 32000, where the result may still be settling.
    const auto got = out.Samples16();
    // Hiss alone (0.2 ... 1.8 s) and tone (2.5 ... 4.5 s).
    EXPECT_LT(Rms(got, 3200, 28800), Rms(samples, 3200, 28800) / 3);
    // A 9000 peak sine has an RMS of about 6364, so the 5 % allowed is about 318 either way.
    EXPECT_NEAR(Rms(got, 40000, 72000), Rms(samples, 40000, 72000),
                Rms(samples, 40000, 72000) * 0.05);
}

TEST_F(Cli, AnExistingOutputIsKeptWithoutForce) {
    fixture::WriteWav16(P("in.wav"), 1, NoisyTone(1), 16000);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the program starts.
    std::ofstream(P("out.wav")) << "keep me";
    const Outcome kept = Run({P("in.wav"), "-o", P("out.wav")});
    EXPECT_EQ(kept.Exit(), 1);
    EXPECT_NE(kept.err.find("out.wav exists (use --force to replace it)"), std::string::npos)
        << kept.err;
    EXPECT_EQ(Slurp(P("out.wav")), "keep me");

    const Outcome forced = Run({"--force", P("in.wav"), "-o", P("out.wav")});
    EXPECT_EQ(forced.Exit(), 0) << forced.err;
    EXPECT_EQ(fixture::ReadWav(P("out.wav")).Frames(), 80000);
    EXPECT_EQ(Files(), (std::set<std::string>{"in.wav", "out.wav"}));

    // Not even --force lets one result of a run replace another.
    fs::create_directory(P("sub"));
    fs::create_directory(P("results"));
    fs::copy_file(P("in.wav"), P("sub/in.wav"));
    // Both inputs are called in.wav, so with -d both results would be results/in.wav. The first is
    // written and stays; the second is refused, and that alone makes the status 1.
    const Outcome twice = Run({"--force", P("in.wav"), P("sub/in.wav"), "-d", P("results")});
    EXPECT_EQ(twice.Exit(), 1);
    EXPECT_NE(twice.err.find("sub/in.wav: its result would replace the result of an earlier"),
              std::string::npos)
        << twice.err;
    EXPECT_TRUE(fs::exists(P("results/in.wav")));
}

// -o naming a folder is refused, also with --force, and the folder keeps what it holds.
TEST_F(Cli, AFolderIsNeverTheOutput) {
    fixture::WriteWav16(P("in.wav"), 1, NoisyTone(1), 16000);
    fs::create_directory(P("out"));
    std::ofstream(P("out/keep.txt")) << "keep me";
    // The second round uses the folder the first one left, so a refusal that damaged it would show
    // in either round.
    for (const bool force : {false, true}) {
        std::vector<std::string> args = {P("in.wav"), "-o", P("out")};
        if (force) {
            args.insert(args.begin(), "--force");
        }
        const Outcome o = Run(args);
        EXPECT_EQ(o.Exit(), 1) << force;
        EXPECT_NE(o.err.find("out is a folder"), std::string::npos) << o.err;
        EXPECT_TRUE(fs::is_directory(P("out")));
        EXPECT_EQ(Slurp(P("out/keep.txt")), "keep me");
        EXPECT_EQ(Files(), (std::set<std::string>{"in.wav", "out"})) << force;
    }
}

TEST_F(Cli, AnInputIsNeverReplaced) {
    fixture::WriteWav16(P("a.wav"), 1, NoisyTone(1), 16000);
    fs::create_directory(P("sub"));
    fixture::WriteWav16(P("sub/a.wav"), 1, {5, 6, 7});
    // Comparing path texts would miss these two names for a.wav. A symbolic link can be resolved
    // to its target, but a hard link has nothing to resolve: only the identity of the file itself
    // gives it away.
    fs::create_symlink(P("a.wav"), P("link.wav"));
    fs::create_hard_link(P("a.wav"), P("hard.wav"));
    const std::string a = Slurp(P("a.wav")), subA = Slurp(P("sub/a.wav"));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--force", P("a.wav"), "-o", P("a.wav")}, "would replace the input itself"},
        {{"--force", P("a.wav"), "-o", P("sub/../a.wav")}, "would replace the input itself"},
        {{"--force", P("a.wav"), "-o", P("link.wav")}, "would replace the input itself"},
        {{"--force", P("a.wav"), "-o", P("hard.wav")}, "would replace the input itself"},
        {{"--force", P("a.wav"), "-d", scratch.Root().string()}, "would replace the input itself"},
        // The first result would land on the second input.
        {{"--force", P("a.wav"), P("sub/a.wav"), "-d", P("sub")}, "would replace the input"},
    };
    // All cases use --force, so the refusal cannot come from the rule about existing outputs. They
    // share the same files, and the checks after each run show that the next case starts from
    // unchanged inputs.
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.Exit(), 1) << c.says;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_TRUE(Slurp(P("a.wav")) == a);
        EXPECT_TRUE(Slurp(P("sub/a.wav")) == subA);
    }
    EXPECT_EQ(Files(), (std::set<std::string>{"a.wav", "sub", "link.wav", "hard.wav"}));
}

// A shortcut input is read through its target, so that target is an input as well: no
// result may land on it, whichever input's result it would be.
TEST_F(Cli, AShortcutsTargetIsNeverReplaced) {
    fs::create_directory(P("in"));
    fs::create_directory(P("out"));
    fixture::WriteWav16(P("in/a.wav"), 1, NoisyTone(1), 16000);
    fixture::WriteWav16(P("out/a.wav"), 1, {5, 6, 7});
    std::string target;
    ASSERT_TRUE(plat::ToDrivePath(P("out/a.wav"), target));
    lnk::LinkParts parts;
    // The link stores its target as a drive path, split here after the first three characters, the
    // length of a root such as C:\, with the rest in the second field.
    parts.info = lnk::LinkInfo{target.substr(0, 3), target.substr(3), {}, {}, {}};
    const lnk::Bytes link = lnk::Build(parts);
    std::ofstream(P("s.lnk"), std::ios::binary)
        .write(reinterpret_cast<const char*>(link.data()),
               static_cast<std::streamsize>(link.size()));
    // Taken before any run, as the reference for both cases. In the second case in/a.wav with -d
    // out would give out/a.wav, the very file s.lnk reads.
    const std::string kept = Slurp(P("out/a.wav"));

    struct Case {
        std::vector<std::string> args;
        const char* says;  // on the input named first in the message
    } cases[] = {
        {{"--force", P("s.lnk"), "-o", P("out/a.wav")},
         "s.lnk: its result would replace the file it is a shortcut to"},
        // The first input's result would land on the file the second input reads.
        {{"--force", P("in/a.wav"), P("s.lnk"), "-d", P("out")},
         "in/a.wav: its result would replace "},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.Exit(), 1) << c.says;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_TRUE(Slurp(P("out/a.wav")) == kept) << c.says;
    }
}

// Into a folder, a shortcut's result takes the name of the file the shortcut stands for.
TEST_F(Cli, AShortcutsResultIsNamedAfterItsTarget) {
    fs::create_directory(P("in"));
    fs::create_directory(P("out"));
    fixture::WriteWav16(P("in/voice.wav"), 1, NoisyTone(1), 16000);
    std::string target;
    ASSERT_TRUE(plat::ToDrivePath(P("in/voice.wav"), target));
    lnk::LinkParts parts;
    parts.info = lnk::LinkInfo{target.substr(0, 3), target.substr(3), {}, {}, {}};
    const lnk::Bytes link = lnk::Build(parts);
    std::ofstream(P("take 2.lnk"), std::ios::binary)
        .write(reinterpret_cast<const char*>(link.data()),
               static_cast<std::streamsize>(link.size()));

    // The arguments go straight to execv without a shell, so the space in the name needs no
    // quoting.
    const Outcome o = Run({P("take 2.lnk"), "-d", P("out")});
    EXPECT_EQ(o.Exit(), 0) << o.err;
    EXPECT_TRUE(fs::exists(P("out/voice.wav")));
    EXPECT_FALSE(fs::exists(P("out/take 2.lnk")));
}

// A failed input is named with its reason, leaves nothing under its output's name, and
// does not keep the other inputs from being cleaned.
TEST_F(Cli, AFailedInputLeavesNoOutput) {
    fixture::WriteWav16(P("good.wav"), 1, NoisyTone(1), 16000);
    // Format tag 3 is floating point. 64 bits is a valid width for it, so the file is refused for
    // its width and not as damaged.
    fixture::WriteWav(P("float.wav"), 1, 64, 16000, std::vector<uint8_t>(400), 3);
    fixture::WriteWav(P("wide.wav"), 2, 20, 16000, std::vector<uint8_t>(600));
    std::ofstream(P("text.wav")) << "not a wav file at all";
    fs::create_directory(P("out"));
    // The good file stands between failing ones, so the run must go on after a failure and must
    // still end with status 1 although later or earlier inputs worked.
    const Outcome o = Run({P("float.wav"), P("good.wav"), P("wide.wav"), P("text.wav"),
                           P("missing.wav"), "-d", P("out")});
    EXPECT_EQ(o.Exit(), 1);
    const char* reasons[] = {
        "float.wav: 64-bit floating-point samples (only 8-, 16-, 24- and 32-bit PCM and 32-bit "
        "float WAV files can be cleaned)",
        "wide.wav: 20-bit samples (only 8-, 16-, 24- and 32-bit PCM and 32-bit float WAV files "
        "can be cleaned)",
        "text.wav: not a WAV file (no RIFF header)",
        "missing.wav: cannot be opened (No such file or directory)",
    };
    for (const char* reason : reasons) {
        EXPECT_NE(o.err.find(reason), std::string::npos) << reason << "\n" << o.err;
    }
    std::set<std::string> results;
    for (const auto& entry : fs::directory_iterator(P("out"))) {
        results.insert(entry.path().filename().string());
    }
    // Comparing the whole set catches partial files under other names too, not just results named
    // after the failed inputs.
    EXPECT_EQ(results, (std::set<std::string>{"good.wav"}));
}

TEST_F(Cli, AFullDiskLeavesNoOutput) {
    fixture::WriteWav16(P("in.wav"), 2, NoisyTone(2), 16000);  // 640 kB of samples
    // A file size limit of 200000 bytes stands in for the full disk: writing past it fails with
    // EFBIG, hence "File too large". By default the system also sends SIGXFSZ, which would kill
    // the program, and Exit() would then be -1, so status 1 also shows that the program outlived
    // the signal.
    const Outcome o = Run({P("in.wav"), "-o", P("out.wav")}, 200000);
    EXPECT_EQ(o.Exit(), 1);
    EXPECT_NE(o.err.find("in.wav: the result could not be written (File too large)"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(Files(), (std::set<std::string>{"in.wav"}));
}

}  // namespace
