// What tidalux-cli leaves on disk: files as other tools write them (and as attackers
// would), what --force may replace, and a run ended by a signal at any moment.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "tests/audio/wav_builder.h"
#include "tests/ci.h"
#include "tests/cli/cli_runner.h"
#include "tests/pipeline/wav_fixture.h"

namespace {

using wav::Bytes;
using wav::Chunk;
using wav::Fmt;
using wav::Riff;

class CliResults : public ::testing::Test {
  protected:
    Outcome Run(const std::vector<std::string>& args) {
        return Finish(Start(args, scratch.Root()), scratch.Root());
    }
    std::string P(const std::string& name) const { return scratch.Path(name); }
    std::set<std::string> Files(const std::string& sub = "") const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch.Root() / sub)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    fixture::ScratchFolder scratch;
};

// Sample bytes of a sine with a little noise, so that the kernels have work to do.
Bytes Samples(size_t bytes, uint32_t seed) {
    Bytes b(bytes);
    std::mt19937 random(seed);
    for (size_t i = 0; i < bytes; ++i) {
        b[i] = static_cast<uint8_t>(100 * std::sin(static_cast<double>(i) * 0.03) + random() % 7);
    }
    return b;
}

// The sample bytes of a result, "" when there is none.
std::string ResultData(const std::string& path) {
    const fixture::WavFile w = fixture::ReadWav(path);
    return w.valid ? std::string(w.data.begin(), w.data.end()) : std::string("(invalid)");
}

// What a recorder wrote about a recording comes out after the result's data, the header
// unchanged, whatever width the result has.
TEST_F(CliResults, TheResultCarriesTheInputsOtherChunks) {
    for (bool padded : {true, false}) {
        SCOPED_TRACE(padded ? "padded" : "unpadded");
        const wav::Metadata chunks = wav::RecorderChunks(padded);
        wav::Spit(P("in.wav"), Riff({Chunk("fmt ", Fmt(1, 8000, 8)), chunks.before,
                                     Chunk("data", Samples(8001, 3), -1, padded), chunks.after}));
        for (const char* bits : {"8", "16"}) {
            SCOPED_TRACE(bits);
            std::remove(P("out.wav").c_str());
            const Outcome o = Run({"-q", "--bits", bits, P("in.wav"), "-o", P("out.wav")});
            ASSERT_EQ(o.Exit(), 0) << o.err;
            EXPECT_EQ(wav::CarriedAfterData(wav::Slurp(P("out.wav")), chunks.carried), "");
            EXPECT_EQ(fixture::ReadWav(P("out.wav")).Frames(), 8001);
        }
    }
}

// Hostile and odd headers: what each gives, against the same samples under a plain header.
TEST_F(CliResults, HostileAndOddFiles) {
    const Bytes stereo = Samples(4 * 8000, 1);  // 16-bit stereo, 8000 frames
    const Bytes mono8 = Samples(6001, 2);       // 8-bit mono, odd
    const Bytes fmt16 = Chunk("fmt ", Fmt(2, 22050, 16));
    const Bytes plain16 = Riff({fmt16, Chunk("data", stereo)});
    const Bytes plain8 = Riff({Chunk("fmt ", Fmt(1, 8000, 8)), Chunk("data", mono8)});
    // 7999 frames and 3 bytes of the last one, under a claim of 8001 frames.
    const Bytes cutShort =
        Riff({fmt16, Chunk("data", Bytes(stereo.begin(), stereo.end() - 1), 4 * 8001)});
    const Bytes odd = Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'});

    struct Case {
        const char* name;
        Bytes file;
        int exit;
        const char* says;   // on standard error ("" for nothing)
        const Bytes* same;  // the file whose result this one's must equal, or null
        int64_t frames;     // frames of the result, -1 for none
    } cases[] = {
        {"plain", plain16, 0, "", nullptr, 8000},
        {"claim of 1 GiB", Riff({fmt16, Chunk("data", stereo, 1u << 30)}), 0,
         "its header claims 1073741824 bytes of samples but the file holds 32000; the file's "
         "length is used",
         &plain16, 8000},
        {"claim of 2 GiB", Riff({fmt16, Chunk("data", stereo, 0x80000000)}), 0,
         "claims 2147483648 bytes", &plain16, 8000},
        {"claim of 4 GiB - 1", Riff({fmt16, Chunk("data", stereo, 0xFFFFFFFF)}), 0,
         "claims 4294967295 bytes", &plain16, 8000},
        {"claim of 0", Riff({fmt16, Chunk("data", stereo, 0)}), 0,
         "its header claims no samples although 32000 bytes follow; the result is empty", nullptr,
         0},
        {"cut in the middle of a frame", cutShort, 0, "the file holds 31999", nullptr, 7999},
        {"extensible 16-bit stereo",
         Riff({Chunk("fmt ", wav::FmtExtensible(2, 22050, 16)), Chunk("data", stereo)}), 0, "",
         &plain16, 8000},
        {"extensible 8-bit mono",
         Riff({Chunk("fmt ", wav::FmtExtensible(1, 8000, 8)), Chunk("data", mono8, -1, true)}), 0,
         "", &plain8, 6001},
        {"extensible 24-bit",
         Riff({Chunk("fmt ", wav::FmtExtensible(2, 22050, 24)), Chunk("data", Samples(600, 3))}), 0,
         "", nullptr, 100},
        {"extensible float",
         Riff({Chunk("fmt ", wav::FmtExtensible(2, 22050, 32, 3)), Chunk("data", stereo)}), 0, "",
         nullptr, 4000},
        {"extensible 64-bit float",
         Riff({Chunk("fmt ", wav::FmtExtensible(2, 22050, 64, 3)), Chunk("data", stereo)}), 1,
         "64-bit floating-point samples (only 8-, 16-, 24- and 32-bit PCM and 32-bit float WAV "
         "files can be cleaned)",
         nullptr, -1},
        {"odd chunk with its pad byte",
         Riff({fmt16, wav::Cat(odd, Bytes{0}), Chunk("data", stereo)}), 0, "", &plain16, 8000},
        {"odd chunk without its pad byte", Riff({fmt16, odd, Chunk("data", stereo)}), 0, "",
         &plain16, 8000},
        {"rate 0", Riff({Chunk("fmt ", Fmt(2, 0, 16)), Chunk("data", stereo)}), 1,
         "a sample rate of 0 Hz (only 1 Hz to 1 MHz can be cleaned)", nullptr, -1},
        {"rate 2^32 - 1", Riff({Chunk("fmt ", Fmt(2, 0xFFFFFFFF, 16)), Chunk("data", stereo)}), 1,
         "a sample rate of 4294967295 Hz", nullptr, -1},
    };
    std::string plainResult16, plainResult8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wav::Spit(P("in.wav"), c.file);
        // -q: the summary line and warnings of a cleaned file are not what this looks at.
        const Outcome o = Run({"-q", P("in.wav"), "-o", P("out.wav")});
        EXPECT_EQ(o.Exit(), c.exit) << o.err;
        if (*c.says == '\0') {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        }
        EXPECT_EQ(wav::Slurp(P("in.wav")), c.file) << "the input is only read";
        if (c.frames < 0) {
            EXPECT_EQ(Files(), (std::set<std::string>{"in.wav"}));
            continue;
        }
        const fixture::WavFile result = fixture::ReadWav(P("out.wav"));
        ASSERT_TRUE(result.valid);
        EXPECT_EQ(result.Frames(), c.frames);
        // The header counts what is there; the odd LIST chunk follows the data, padded.
        const bool carries =
            std::search(c.file.begin(), c.file.end(), odd.begin(), odd.end()) != c.file.end();
        EXPECT_EQ(result.bytesPresent, result.dataBytes + (carries ? odd.size() + 1 : 0));
        const std::string data = ResultData(P("out.wav"));
        if (c.file == plain16) {
            plainResult16 = data;
        }
        if (c.same == &plain16) {
            EXPECT_EQ(data, plainResult16);
        }
        if (c.same == &plain8) {
            wav::Spit(P("plain8.wav"), plain8);
            ASSERT_EQ(Run({"--bits", "0", P("plain8.wav"), "-o", P("plain8-out.wav")}).Exit(), 0);
            fs::remove(P("out.wav"));
            ASSERT_EQ(Run({"--bits", "0", P("in.wav"), "-o", P("out.wav")}).Exit(), 0);
            EXPECT_EQ(ResultData(P("out.wav")), ResultData(P("plain8-out.wav")));
            fs::remove(P("plain8.wav"));
            fs::remove(P("plain8-out.wav"));
        }
        fs::remove(P("out.wav"));
    }
}

TEST_F(CliResults, ForceReplacesOnlyARegularFileAndKeepsItsPermissions) {
    fixture::WriteWav16(P("in.wav"), 1, fixture::Noise16(20000, 3), 16000);
    wav::Spit(P("old.wav"), Bytes(100, 7));
    ASSERT_EQ(chmod(P("old.wav").c_str(), 0600), 0);
    Outcome o = Run({"--force", P("in.wav"), "-o", P("old.wav")});
    EXPECT_EQ(o.Exit(), 0) << o.err;
    EXPECT_EQ(fixture::ReadWav(P("old.wav")).Frames(), 20000);
    struct stat st;
    ASSERT_EQ(stat(P("old.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    wav::Spit(P("target.wav"), Bytes(100, 9));
    ASSERT_EQ(mkfifo(P("fifo.wav").c_str(), 0644), 0);
    fs::create_symlink("target.wav", P("link.wav"));
    struct Refused {
        const char* name;
        const char* says;
    } refused[] = {
        {"fifo.wav", "fifo.wav is a FIFO (--force replaces only regular files)"},
        {"link.wav", "link.wav is a symbolic link (--force replaces only regular files)"},
    };
    for (const Refused& r : refused) {
        const fs::file_type before = fs::symlink_status(P(r.name)).type();
        o = Run({"--force", P("in.wav"), "-o", P(r.name)});
        EXPECT_EQ(o.Exit(), 1) << r.name;
        EXPECT_NE(o.err.find(r.says), std::string::npos) << o.err;
        EXPECT_EQ(fs::symlink_status(P(r.name)).type(), before) << r.name;
    }
    EXPECT_EQ(wav::Slurp(P("target.wav")), Bytes(100, 9));
    EXPECT_EQ(Files(),
              (std::set<std::string>{"in.wav", "old.wav", "target.wav", "fifo.wav", "link.wav"}));
}

// Many inputs cleaned at once give each the bytes a run of that input alone gives: lengths
// of no frame, one, and around the first hops and frames, mono and stereo, and a long file
// among them. A file-size limit that only the long file's result exceeds fails it part way:
// its result is gone, it is named with the reason, and every other input is complete.
TEST_F(CliResults, InputsCleanedAtOnceGiveTheBytesOfOneAtATime) {
    const size_t lengths[] = {0, 1, 1899, 1900, 1901, 3799, 3800, 3801, 2 * 44100, 7 * 1900 + 5};
    std::vector<std::string> inputs;
    for (size_t k = 0; k < std::size(lengths); ++k) {
        const int channels = 1 + static_cast<int>(k % 2);
        const std::string name = "in" + std::to_string(k) + ".wav";
        fixture::WriteWav16(P(name), channels,
                            fixture::Noise16(lengths[k] * channels, 40 + static_cast<uint32_t>(k)));
        inputs.push_back(name);
    }
    // The long one in the middle: a minute of stereo, a 10.6 MB result.
    fixture::WriteWav16(P("long.wav"), 2, fixture::Noise16(60 * 44100 * 2, 7));
    inputs.insert(inputs.begin() + 4, "long.wav");

    fs::create_directory(P("alone"));
    for (const std::string& name : inputs) {
        ASSERT_EQ(Run({"-q", "--threads", "1", P(name), "-d", P("alone")}).Exit(), 0) << name;
    }
    std::vector<std::string> all = {"-q"};
    for (const std::string& name : inputs) {
        all.push_back(P(name));
    }
    fs::create_directory(P("together"));
    all.push_back("-d");
    all.push_back(P("together"));
    const Outcome o = Run(all);
    ASSERT_EQ(o.Exit(), 0) << o.err;
    for (const std::string& name : inputs) {
        EXPECT_EQ(Slurp(P("together/" + name)), Slurp(P("alone/" + name))) << name;
    }

    // A limit of 8 MB: the long result fails, the others fit.
    fs::create_directory(P("limited"));
    all.back() = P("limited");
    const Outcome limited = Finish(Start(all, scratch.Root(), 8 << 20), scratch.Root());
    EXPECT_EQ(limited.Exit(), 1);
    EXPECT_NE(limited.err.find(P("long.wav") + ": "), std::string::npos) << limited.err;
    std::set<std::string> expected;
    for (const std::string& name : inputs) {
        if (name != "long.wav") {
            expected.insert(name);
            EXPECT_EQ(Slurp(P("limited/" + name)), Slurp(P("alone/" + name))) << name;
        }
    }
    EXPECT_EQ(Files("limited"), expected);
}

// A run ended by a signal at a random moment: the inputs are as they were, each output is
// either absent or the complete result, nothing else of ours is in the folder, and what the
// program says and its status match what is on disk.
class KilledRun : public CliResults, public ::testing::WithParamInterface<int> {};

TEST_P(KilledRun, LeavesNothingButCompleteResults) {
    const int signal = GetParam();
    // Two inputs of 60 s, so that a signal can come in the middle of either, between
    // them, or after both.
    fixture::WriteWav16(P("a.wav"), 1, fixture::Noise16(60 * 44100, 21));
    fixture::WriteWav16(P("b.wav"), 1, fixture::Noise16(60 * 44100, 22));
    const std::string inA = Slurp(P("a.wav")), inB = Slurp(P("b.wav"));
    fs::create_directory(P("ref"));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Run({P("a.wav"), P("b.wav"), "-d", P("ref")}).Exit(), 0);
    const double whole =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string refA = Slurp(P("ref/a.wav")), refB = Slurp(P("ref/b.wav"));

    std::mt19937 random(static_cast<uint32_t>(signal) * 7919u);
    std::uniform_real_distribution<double> moment(0.0, 1.1 * whole);
    int byResults[3] = {0, 0, 0};
    for (int round = 0; round < testci::Size(6, 3); ++round) {
        const double delay = round == 0 ? 0.0 : moment(random);
        SCOPED_TRACE(testing::Message() << strsignal(signal) << " after " << delay << " s");
        fs::create_directory(P("out"));
        const pid_t child = Start({"-q", P("a.wav"), P("b.wav"), "-d", P("out")}, scratch.Root());
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        kill(child, signal);
        const Outcome o = Finish(child, scratch.Root());

        EXPECT_EQ(Slurp(P("a.wav")), inA);
        EXPECT_EQ(Slurp(P("b.wav")), inB);
        const std::set<std::string> left = Files("out");
        for (const std::string& name : left) {
            EXPECT_TRUE(name == "a.wav" || name == "b.wav") << "left behind: " << name;
        }
        const bool haveA = left.count("a.wav") == 1, haveB = left.count("b.wav") == 1;
        if (haveA) {
            EXPECT_EQ(Slurp(P("out/a.wav")), refA);
        }
        // The inputs are cleaned at once and each result takes its name when it is complete:
        // either may be there without the other.
        if (haveB) {
            EXPECT_EQ(Slurp(P("out/b.wav")), refB);
        }
        const size_t results = (haveA ? 1 : 0) + (haveB ? 1 : 0);
        if (WIFSIGNALED(o.status)) {
            EXPECT_EQ(WTERMSIG(o.status), signal);
            EXPECT_TRUE(signal == SIGKILL || results < 2)
                << "ended by the signal, with " << results << " results: " << o.err;
        } else {
            EXPECT_EQ(o.Exit(), 0) << o.err;
            EXPECT_EQ(results, 2u) << "a normal end has every result: " << o.err;
        }
        if (!o.err.empty()) {
            // "tidalux-cli: SIGTERM: 1 result written, the unfinished one removed, ..."
            const std::string says = std::string("tidalux-cli: SIG") + sigabbrev_np(signal) + ": " +
                                     std::to_string(results) +
                                     (results == 1 ? " result " : " results ") + "written";
            EXPECT_EQ(o.err.rfind(says, 0), 0u) << o.err;
            // A removed or unstarted input means the work was cut short, and then the
            // program ends by the signal.
            const bool cutShort = o.err.find("removed") != std::string::npos ||
                                  o.err.find("not started") != std::string::npos;
            EXPECT_EQ(cutShort, results < 2) << o.err;
            EXPECT_EQ(cutShort, WIFSIGNALED(o.status)) << o.err;
        }
        ++byResults[results];
        fs::remove_all(P("out"));
    }
    std::printf("SIG%s: runs with 0, 1, 2 results: %d, %d, %d (whole run %.2f s)\n",
                sigabbrev_np(signal), byResults[0], byResults[1], byResults[2], whole);
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledRun,
                         ::testing::Values(SIGKILL, SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM),
                         [](const auto& info) {
                             std::string name = sigabbrev_np(info.param);
                             return name;
                         });

// Whether the process `pid` has a handler of its own for `signal` (SigCgt of its status).
bool CatchesSignal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
        }
    }
    return false;
}

// A stop signal that comes as soon as the program can catch it ends a run of many inputs
// within the first one, by the signal: the cleaning with nothing left behind, the
// measurement (--analyse) without a line for any input.
TEST_F(CliResults, AStopSignalEndsTheRunWithinItsFirstInput) {
    // Eight names of one ten-minute file: a whole run takes many times the moment it
    // takes the program to see the signal.
    fixture::WriteWav16(P("in0.wav"), 1, fixture::Noise16(600 * 44100, 5));
    std::vector<std::string> inputs{P("in0.wav")};
    for (int i = 1; i < 8; ++i) {
        inputs.push_back(P("in" + std::to_string(i) + ".wav"));
        fs::create_hard_link(inputs[0], inputs.back());
    }
    const struct {
        const char* mode;
        std::vector<std::string> options;
        int signal;
    } cases[] = {
        {"cleaning", {"-q", "-d", P("out")}, SIGTERM},
        {"measuring", {"--analyse"}, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove_all(P("out"));
        fs::create_directory(P("out"));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), inputs.begin(), inputs.end());
        const pid_t child = Start(args, scratch.Root());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!CatchesSignal(child, c.signal) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(child, c.signal);
        const Outcome o = Finish(child, scratch.Root());
        EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == c.signal)
            << "status " << o.status << ": " << o.err << o.out;
        EXPECT_EQ(o.out, "") << "an input was measured to its end";
        EXPECT_TRUE(fs::is_empty(P("out"))) << "a result was written";
    }
}

}  // namespace
