// What tidalux-cli tells on standard error: the progress line on a terminal only, the
// summary line per file, -q, the warning for a result that came out as its input, and the
// refusal of '-'.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "cli/report.h"
#include "tests/cli/cli_runner.h"
#include "tests/pipeline/wav_fixture.h"

using namespace fixture;

namespace {

TEST(ProgressText, TellsNamePercentSpeedAndTimeLeft) {
    struct Case {
        const char* name;
        double percent, audioSeconds, elapsed;
        int columns;
        const char* expected;
    };
    const Case cases[] = {
        // Nothing yet to tell the speed by.
        {"take.wav", 0.0, 60.0, 0.0, 80, "take.wav    0%"},
        // 30 s of sound in 1 s: 30x, and as long again to go.
        {"take.wav", 50.0, 60.0, 1.0, 80, "take.wav   50%  30.0x  0:01 left"},
        {"side-a.wav", 10.0, 7200.0, 60.0, 80, "side-a.wav   10%  12.0x  9:00 left"},
        {"night.wav", 1.0, 360000.0, 100.0, 80, "night.wav    1%  36.0x  2:45:00 left"},
        // The time left to the nearest second, hours from the first whole one; the percentage
        // whole ones done, never 100 before the end; a speed after a tenth of a second.
        {"t.wav", 50.0, 60.0, 59.6, 80, "t.wav   50%  0.5x  1:00 left"},
        {"t.wav", 50.0, 60.0, 3600.0, 80, "t.wav   50%  0.0x  1:00:00 left"},
        {"t.wav", 99.7, 100.0, 99.7, 80, "t.wav   99%  1.0x  0:00 left"},
        {"t.wav", 10.0, 60.0, 0.1, 80, "t.wav   10%  60.0x  0:01 left"},
        // A name too long for the terminal keeps its end.
        {"/archive/tapes/1987/interview-with-the-lighthouse-keeper.wav", 50.0, 60.0, 1.0, 50,
         "...-lighthouse-keeper.wav   50%  30.0x  0:01 left"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressText(c.name, c.percent, c.audioSeconds, c.elapsed, c.columns),
                  c.expected);
        EXPECT_LT(ProgressText(c.name, c.percent, c.audioSeconds, c.elapsed, c.columns).size(),
                  static_cast<size_t>(c.columns));
    }
}

class CliReport : public ::testing::Test {
  protected:
    CliReport() {
        // 12 s of steady noise at about -40 dBFS: at the default strength its spectrum lies
        // wholly above the threshold.
        std::vector<int16_t> noise = Noise16(8000 * 12, 7);
        for (int16_t& s : noise) {
            s = static_cast<int16_t>(s / 100);
        }
        WriteWav16(P("noise.wav"), 1, noise, 8000);
    }
    Outcome Run(const std::vector<std::string>& args) {
        return Finish(Start(args, scratch.Root()), scratch.Root());
    }
    std::string P(const std::string& name) const { return scratch.Path(name); }

    // Runs tidalux-cli with its standard error on a pseudo-terminal; what the terminal got.
    // False when the system has no pseudo-terminals (a chroot without /dev/pts).
    bool RunOnTerminal(const std::vector<std::string>& args, int& status, std::string& seen) {
        int master = -1;
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        if (child < 0) {
            return false;
        }
        if (child == 0) {
            std::vector<char*> argv{const_cast<char*>(TIDALUX_CLI)};
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execv(TIDALUX_CLI, argv.data());
            _exit(127);
        }
        seen.clear();
        char buffer[4096];
        for (;;) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0) {
                break;
            }
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                break;  // EIO: the child closed the terminal
            }
            seen.append(buffer, static_cast<size_t>(n));
        }
        close(master);
        waitpid(child, &status, 0);
        return true;
    }

    ScratchFolder scratch;
};

TEST_F(CliReport, ProgressLineOnlyOnATerminalAndNotWithQuiet) {
    // Not a terminal: the summary alone, one plain line.
    const Outcome piped = Run({"--strength", "90", P("noise.wav"), "-o", P("c.wav")});
    ASSERT_EQ(piped.Exit(), 0) << piped.err;
    EXPECT_TRUE(std::regex_match(
        piped.err, std::regex(".*noise\\.wav -> .*c\\.wav: 12\\.0 s, mono 8000 Hz, 16-bit to "
                              "16-bit, strength 90, [0-9.]+ s( \\([0-9]+x real time\\))?\n")))
        << piped.err;

    // The adaptive method is named with its floor, not with a strength it does not use.
    const Outcome adaptive =
        Run({"--method", "adaptive", "--reduction", "30", P("noise.wav"), "-o", P("d.wav")});
    ASSERT_EQ(adaptive.Exit(), 0) << adaptive.err;
    EXPECT_TRUE(std::regex_match(
        adaptive.err, std::regex(".*noise\\.wav -> .*d\\.wav: 12\\.0 s, mono 8000 Hz, 16-bit to "
                                 "16-bit, adaptive, reduction 30 dB, [0-9.]+ s.*\n")))
        << adaptive.err;

    int status = 0;
    std::string terminal;
    if (!RunOnTerminal({"--strength", "90", P("noise.wav"), "-o", P("a.wav")}, status, terminal)) {
        GTEST_SKIP() << "no pseudo-terminal here (forkpty: " << std::strerror(errno) << ")";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal;
    EXPECT_NE(terminal.find("\rnoise.wav    0%"), std::string::npos) << terminal;
    // The line is taken away before the summary, which starts at the left edge.
    EXPECT_NE(terminal.find("\r\033[K" + P("noise.wav") + " -> " + P("a.wav") + ": "),
              std::string::npos)
        << terminal;

    std::string quiet;
    ASSERT_TRUE(
        RunOnTerminal({"-q", "--strength", "90", P("noise.wav"), "-o", P("b.wav")}, status, quiet));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << quiet;
    EXPECT_EQ(quiet, "");
}

TEST_F(CliReport, AnUnchangedResultIsWarnedWithASettingThatWorks) {
    const Outcome weak = Run({P("noise.wav"), "-o", P("weak.wav")});
    ASSERT_EQ(weak.Exit(), 0) << weak.err;
    std::smatch hint;
    ASSERT_TRUE(std::regex_search(
        weak.err, hint,
        std::regex(
            "tidalux-cli: warning: .*noise\\.wav: the result (is the input|equals the "
            "input to within rounding).*strength 25\\..*try --strength ([0-9]+)( --scrub)?")))
        << weak.err;
    const std::string strength = hint[2];
    EXPECT_GT(std::stoi(strength), 25);

    // The setting it names does clean the file: no warning then.
    std::vector<std::string> args = {"--strength", strength, P("noise.wav"), "-o", P("hint.wav")};
    if (hint[3].matched) {
        args.insert(args.begin(), "--scrub");
    }
    const Outcome hinted = Run(args);
    ASSERT_EQ(hinted.Exit(), 0) << hinted.err;
    EXPECT_EQ(hinted.err.find("warning"), std::string::npos) << hinted.err;

    const Outcome quiet = Run({"-q", P("noise.wav"), "-o", P("quiet.wav")});
    ASSERT_EQ(quiet.Exit(), 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");

    // Silence comes out as itself too, but there was nothing to clean.
    WriteWav16(P("silence.wav"), 2, std::vector<int16_t>(2 * 8000 * 3, 0), 8000);
    const Outcome silence = Run({P("silence.wav"), "-o", P("silent.wav")});
    ASSERT_EQ(silence.Exit(), 0) << silence.err;
    EXPECT_EQ(silence.err.find("warning"), std::string::npos) << silence.err;
}

TEST_F(CliReport, StandardStreamsOnlyWhereTheyCanServe) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"-", "noise.wav", "-o", "out.wav"}, "standard input (-) is the one input of a run"},
        {{"-", "-d", "."}, "standard input has no name to write under in a folder"},
        {{"noise.wav", "-d", "-"}, "-d - is not a folder"},
        {{"noise.wav", "-o", "o.wav", "--residue", "-"}, "standard output can carry only"},
        {{"noise.wav", "-o", "o.wav", "--spectrogram", "-"}, "needs the name of a PNG file"},
        {{"noise.wav", "-o", "o.wav", "--threads", "0"}, "--threads wants a whole number"},
    };
    for (const auto& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.Exit(), 2) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
}

}  // namespace
