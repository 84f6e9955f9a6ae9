// The frame loop on real files: overlap-add identity, conversions, stop and write failure.
#include "engine/pipeline.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>

#include "engine/run_rules.h"
#include "engine/wave_frames.h"
#include "platform/os/files.h"
#include "tests/pipeline/wav_fixture.h"

namespace {

using fixture::ReadWav;
using fixture::WavFile;

// Runs the frame loop from one WAV file on disk to another and checks the result against what went
// in. Process opens both files, fills a job from a test's options, records the callbacks in a
// Report and closes the files. The tests then parse the output again with ReadWav, so header and
// samples are judged from the disk and not from the objects that wrote them. The window and the
// sample conversions are tested alone first, since the identity runs rest on both.
std::string Drive(const std::string& host) {
    std::string drive;
    EXPECT_TRUE(plat::ToDrivePath(host, drive)) << host;
    return drive;
}

// Filled once, on the first call. The job holds only a pointer to the window, so the vector has to
// outlive the runs that use it.
const RealVector& Window() {
    static RealVector window = [] {
        RealVector w;
        FillAnalysisWindow(w);
        return w;
    }();
    return window;
}

// What one pipeline run reported through its callbacks.
struct Report {
    PipelineResult result;
    int progressCalls = 0;  // one per frame, and the final 100
    // Starts at -1 so that a run without a progress call fails the check for 100.
    double lastProgress = -1;
    int firstBlock = 0;
    int finished = 0;
    int writeFailed = 0;
};

struct RunOptions {
    int outBits = 16;
    PipelineKernel kernel = PipelineKernel::Identity;
    double threshold = 0.025;
    int stopAtProgressCall = 0;  // sets the stop flag inside that progress call (1 = first)
    // Covers what no progress call can: a flag already set when RunPipeline is entered.
    bool stopBeforeStart = false;
    // Runs after RunPipeline has returned and before target.Close(), the moment to see what the
    // loop itself left on disk.
    std::function<void(Waveform_& target)> beforeClose;
    bool closeFails = false;             // the disk is full: closing cannot flush either
    const RealVector* window = nullptr;  // another analysis window than FillAnalysisWindow's
};

// The source is opened first because SetOutputFormat works from it, and the target gets its format
// before OpenWrite. The checks in here are EXPECTs, so a failed open is reported but does not end
// the function.
Report Process(const std::string& inHost, const std::string& outHost, const RunOptions& o = {}) {
    Report report;
    Waveform_ source, target;
    std::string in = Drive(inHost), out = Drive(outHost);
    EXPECT_EQ(source.OpenRead(in, 0), 1) << inHost;
    SetOutputFormat(source, o.outBits, target);
    EXPECT_EQ(target.OpenWrite(out), 1) << outHost;

    // The job keeps a pointer to this flag, so the progress callback below can raise it while
    // RunPipeline is still running.
    std::atomic<int> stop{o.stopBeforeStart ? 1 : 0};
    // The source needs the target's width because the scale of a sample depends on both: an 8-bit
    // sample is multiplied by 256 only for 16-bit output.
    WaveSource frames(source, target.m_bits);
    // With EveryHop the header on disk keeps up with the samples, which the stop test checks
    // before the file is closed.
    WaveTarget output(target, HeaderCommits::EveryHop);
    PipelineJob job;
    job.source = &frames;
    job.target = &output;
    job.window = o.window != nullptr ? o.window : &Window();
    job.kernel = o.kernel;
    job.threshold = o.threshold;
    job.stopRequested = &stop;
    job.progress = [&](double percent) {
        report.lastProgress = percent;
        ++report.progressCalls;
        // The count goes up before the comparison, so 1 means the first call and the default 0
        // never matches.
        if (report.progressCalls == o.stopAtProgressCall) {
            stop = 1;
        }
    };
    job.finished = [&] { ++report.finished; };
    job.firstBlockWritten = [&] { ++report.firstBlock; };
    job.writeFailed = [&] { ++report.writeFailed; };
    report.result = RunPipeline(job);
    if (o.beforeClose) {
        o.beforeClose(target);
    }
    source.Close();
    // With closeFails the failure is demanded, not merely allowed: a Close that reported success
    // would fail the test.
    EXPECT_EQ(target.Close(), o.closeFails ? 0 : 1);
    return report;
}

class PipelineFiles : public ::testing::Test {
  protected:
    fixture::ScratchFolder scratch;
};

// The peak is (1 - cos pi) / 8192 = 2 / 8192 = 1/4096. That factor undoes the gain of the forward
// and inverse transforms, so no division is needed after them.
TEST(AnalysisWindow, IsThePeriodicHannScaledBy1Over4096) {
    const RealVector& w = Window();
    ASSERT_EQ(w.Count(), kWindowSize);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[1900], 1.0f / 4096);
    EXPECT_EQ(w[950], static_cast<float>((1 - std::cos(950 * 0.0016534698176788383)) / 8192));
    // Worked out by hand: a quarter and three quarters along, 1 - cos is 1.
    EXPECT_EQ(w[950], 1.0f / 8192);
    EXPECT_EQ(w[2850], 1.0f / 8192);
    // The definition in other terms: (1 - cos 2x) / 8192 = sin^2(x) / 4096.
    for (int i = 1; i < kWindowSize; i += 13) {
        // s is taken at half the window's angle, so a single arch of the sine spans the whole
        // window.
        const double s = std::sin(3.141592653589793 * i / kWindowSize);
        ASSERT_FLOAT_EQ(w[i], static_cast<float>(s * s / 4096)) << i;
    }
    for (int i = 0; i < kHopSize; ++i) {
        // Two windows one hop apart add up to a constant, and this is why overlapping unchanged
        // frames restores the input.
        ASSERT_NEAR(w[i] + w[i + kHopSize], 1.0 / 4096, 1e-10) << i;
        // For i = 0 this compares w[1] with w[3799]. w[0] has no partner, because the period is
        // 3800 and not 3799.
        ASSERT_EQ(w[i + 1], w[kWindowSize - 1 - i]) << "symmetric about 1900";
    }
}

// The values are in steps of the output width. 0xFF is 255 - 128 = 127, and 127 * 256 = 32512 for
// 16 bits; 32767 / 256 = 127.99609375 keeps its fraction, as rounding is left to the output side.
TEST(Conversions, InputTable) {
    struct Case {
        int inBits, outBits, sample;
        float value;
    } cases[] = {
        {8, 8, 0x80, 0.0f},        {8, 8, 0x00, -128.0f},
        {8, 8, 0xFF, 127.0f},      {8, 16, 0x80, 0.0f},
        {8, 16, 0xFF, 32512.0f},   {8, 16, 0x00, -32768.0f},
        {16, 16, -1, -1.0f},       {16, 16, 32767, 32767.0f},
        {16, 8, -1, -0.00390625f}, {16, 8, 32767, 127.99609375f},
        {16, 8, -32768, -128.0f},
    };
    for (const Case& c : cases) {
        const float got = c.inBits == 8 ? FrameValue8(static_cast<uint8_t>(c.sample), c.outBits)
                                        : FrameValue16(static_cast<int16_t>(c.sample), c.outBits);
        EXPECT_EQ(got, c.value) << c.inBits << "->" << c.outBits << " sample " << c.sample;
    }
}

// The added half turns rounding down into rounding to the nearest step: -1.2 becomes -0.7 and then
// -1, where cutting toward zero would give 0. Clamping has to come first, since 1e9 has no defined
// conversion to a 16-bit integer.
TEST(Conversions, OutputTableClampsThenRoundsDown) {
    // v is the overlap-added value plus 0.5 (16 bits) or 128.5 (8 bits).
    struct Case16 {
        float v;
        int16_t sample;
    } cases16[] = {{32768.1f, 32767}, {32767.9f, 32767}, {-32768.1f, -32768}, {-32768.0f, -32768},
                   {-0.7f, -1},       {-0.5f, -1},       {0.5f, 0},           {3.1f, 3},
                   {-1.2f, -2},       {-1.0f, -1},       {1e9f, 32767},       {-1e9f, -32768}};
    for (const Case16& c : cases16) {
        EXPECT_EQ(OutputSample16(c.v), c.sample) << "v = " << c.v;
    }
    // Silence arrives as 128.5 and lands on 128, the middle of the unsigned range. -0.2 must be
    // clamped to 0, as rounding it down would give -1.
    struct Case8 {
        float v;
        uint8_t sample;
    } cases8[] = {{255.1f, 255}, {-0.2f, 0}, {254.9f, 254}, {128.5f, 128}, {0.0f, 0}, {1e9f, 255}};
    for (const Case8& c : cases8) {
        EXPECT_EQ(OutputSample8(c.v), c.sample) << "v = " << c.v;
    }
}

// With the spectrum passed through unchanged, window and overlap-add give every 16-bit
// sample back, including the first and last hop and the clamped extremes.
TEST_F(PipelineFiles, IdentityGivesThe16BitInputBackExactly) {
    // The number of frames changes just past 1900 and 3800, so the lengths sit on both sides of
    // these. 123457 is 64 hops and 1857 frames, a long run with a short last hop.
    const int64_t lengths[] = {0, 1, 1899, 1900, 1901, 3800, 3801, 123457};
    for (int channels : {1, 2}) {
        for (int64_t length : lengths) {
            SCOPED_TRACE(testing::Message() << channels << " channel(s), " << length << " frames");
            const auto samples = fixture::Noise16(length * channels, 7 + length);
            fixture::WriteWav16(scratch.Path("in.wav"), channels, samples);
            const Report r = Process(scratch.Path("in.wav"), scratch.Path("out.wav"));

            EXPECT_EQ(r.result.end, PipelineEnd::Completed);
            EXPECT_EQ(r.result.framesWritten, length);
            // An empty input writes no block, yet the run still completes, reports 100 and calls
            // finished once.
            EXPECT_EQ(r.firstBlock, length > 0 ? 1 : 0);
            EXPECT_EQ(r.finished, 1);
            EXPECT_EQ(r.lastProgress, 100.0);
            // Frames at 0, 1900, ... up to the first middle at or past the end.
            EXPECT_EQ(r.progressCalls - 1, (length + kHopSize - 1) / kHopSize + 1);

            const WavFile out = ReadWav(scratch.Path("out.wav"));
            ASSERT_TRUE(out.valid);
            EXPECT_EQ(out.channels, channels);
            EXPECT_EQ(out.bits, 16);
            EXPECT_EQ(out.rate, 44100u);
            EXPECT_EQ(out.Frames(), length);
            EXPECT_EQ(out.bytesPresent, out.dataBytes);
            const auto got = out.Samples16();
            // Has to be an ASSERT: the loop below indexes samples by the size of got.
            ASSERT_EQ(got.size(), samples.size());
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i], samples[i]) << "sample " << i;
            }
        }
    }
}

// The width conversions through the whole loop: 8-bit samples scaled up by 256 exactly,
// 16-bit samples scaled down by 256 and rounded to the nearest step.
TEST_F(PipelineFiles, IdentityAcrossSampleWidths) {
    const int frames = 5000;
    for (int channels : {1, 2}) {
        const int count = frames * channels;
        std::vector<uint8_t> bytes(count);
        std::vector<int16_t> words(count);
        for (int i = 0; i < count; ++i) {
            // 37 shares no factor with 256, so all 256 byte values occur. The words below stay
            // within 256 * 127 + 100 = 32612 either way, so the cast loses nothing.
            bytes[i] = static_cast<uint8_t>((i * 37) % 256);
            // 256 k + r with |r| <= 100: s/256 + 128.5 lies well away from a whole number.
            words[i] = static_cast<int16_t>(256 * ((i * 13) % 255 - 127) + (i % 201) - 100);
        }
        fixture::WriteWav(scratch.Path("in8.wav"), channels, 8, 8000, bytes);
        fixture::WriteWav16(scratch.Path("in16.wav"), channels, words, 8000);

        struct Case {
            int inBits, outBits;
        } cases[] = {{8, 8}, {8, 16}, {16, 8}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << channels << " channel(s), " << c.inBits << " to "
                                            << c.outBits << " bits");
            RunOptions o;
            o.outBits = c.outBits;
            Process(scratch.Path(c.inBits == 8 ? "in8.wav" : "in16.wav"), scratch.Path("out.wav"),
                    o);
            const WavFile out = ReadWav(scratch.Path("out.wav"));
            ASSERT_TRUE(out.valid);
            ASSERT_EQ(out.bits, c.outBits);
            ASSERT_EQ(out.channels, channels);
            ASSERT_EQ(out.Frames(), frames);
            const auto got16 = out.Samples16();
            for (int i = 0; i < count; ++i) {
                if (c.inBits == 8 && c.outBits == 8) {
                    ASSERT_EQ(out.data[i], bytes[i]) << i;
                } else if (c.outBits == 16) {
                    // Exact in both directions: byte 0 gives -32768 and 255 gives 32512, so there
                    // is nothing to clamp or round.
                    ASSERT_EQ(got16[i], (bytes[i] - 128) * 256) << i;
                } else {
                    // The word 356 gives floor(1.39 + 0.5) + 128 = 129. The largest words, 32612
                    // and -32612, give 255 and 1, so this formula needs no clamp.
                    const int expected = static_cast<int>(std::floor(words[i] / 256.0 + 0.5)) + 128;
                    ASSERT_EQ(out.data[i], expected) << i << " from " << words[i];
                }
            }
        }
    }
}

// A stereo file is two mono files side by side: each channel has its own frames, kernel
// state and tail, and the output interleaves them left first.
TEST_F(PipelineFiles, StereoChannelsAreProcessedLikeTwoMonoFiles) {
    const int frames = 30000;
    // Different seeds make the channels differ, so that samples taken from the wrong channel show
    // up.
    const auto left = fixture::Noise16(frames, 1), right = fixture::Noise16(frames, 2);
    std::vector<int16_t> both;
    for (int i = 0; i < frames; ++i) {
        // Quiet noise with a tone on the left: both kernels have something to do.
        both.push_back(static_cast<int16_t>(left[i] / 64 + 8000 * std::sin(i * 0.05)));
        // At most 1024 in size and without a tone, so this channel is noise alone.
        both.push_back(static_cast<int16_t>(right[i] / 32));
    }
    std::vector<int16_t> monoLeft, monoRight;
    for (int i = 0; i < frames; ++i) {
        monoLeft.push_back(both[2 * i]);
        monoRight.push_back(both[2 * i + 1]);
    }
    fixture::WriteWav16(scratch.Path("stereo.wav"), 2, both);
    fixture::WriteWav16(scratch.Path("left.wav"), 1, monoLeft);
    fixture::WriteWav16(scratch.Path("right.wav"), 1, monoRight);

    for (PipelineKernel kernel : {PipelineKernel::Gate, PipelineKernel::Clarify}) {
        SCOPED_TRACE(kernel == PipelineKernel::Gate ? "gate" : "clarify");
        RunOptions o;
        o.kernel = kernel;
        o.threshold = NoiseThreshold(60, false, 16, 16);
        Process(scratch.Path("stereo.wav"), scratch.Path("s.wav"), o);
        Process(scratch.Path("left.wav"), scratch.Path("l.wav"), o);
        Process(scratch.Path("right.wav"), scratch.Path("r.wav"), o);
        const auto s = ReadWav(scratch.Path("s.wav")).Samples16();
        const auto l = ReadWav(scratch.Path("l.wav")).Samples16();
        const auto r = ReadWav(scratch.Path("r.wav")).Samples16();
        ASSERT_EQ(s.size(), 2u * frames);
        int changed = 0;
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(s[2 * i], l[i]) << "left " << i;
            ASSERT_EQ(s[2 * i + 1], r[i]) << "right " << i;
            // Counted on the right channel, which holds only noise. Without this check, a kernel
            // that changed nothing would pass the comparisons above.
            changed += (r[i] != monoRight[i]);
        }
        EXPECT_GT(changed, frames / 2) << "the kernel attenuated the noise";
    }
}

// A stop request is seen before the next frame: the hops written so far stay, and the
// header on disk already counts exactly them before the file is closed.
TEST_F(PipelineFiles, StopLeavesAValidShorterFile) {
    const int frames = 20000;
    const auto samples = fixture::Noise16(frames, 3);
    fixture::WriteWav16(scratch.Path("in.wav"), 1, samples);
    // A stop raised in a progress call still lets that frame finish. Call 4 belongs to the frame
    // at 5700, which completes the third hop, so 3 * 1900 = 5700 frames stay; the frame of call 1
    // completes no hop.
    struct Case {
        int stopAtProgressCall;  // 0: set before the run starts
        int64_t framesKept;
    } cases[] = {{0, 0}, {1, 0}, {2, 1900}, {4, 5700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stop at progress call " << c.stopAtProgressCall);
        RunOptions o;
        o.stopBeforeStart = c.stopAtProgressCall == 0;
        o.stopAtProgressCall = c.stopAtProgressCall;
        WavFile onDiskBeforeClose;
        // The target is still open here, so what is read must have reached the disk through the
        // loop's own commits and not through Close.
        o.beforeClose = [&](Waveform_&) { onDiskBeforeClose = ReadWav(scratch.Path("out.wav")); };
        const Report r = Process(scratch.Path("in.wav"), scratch.Path("out.wav"), o);

        EXPECT_EQ(r.result.end, PipelineEnd::Stopped);
        EXPECT_EQ(r.result.framesWritten, c.framesKept);
        EXPECT_EQ(r.finished, 1);
        EXPECT_EQ(r.lastProgress, 100.0);
        ASSERT_TRUE(onDiskBeforeClose.valid);
        EXPECT_EQ(onDiskBeforeClose.Frames(), c.framesKept);
        EXPECT_EQ(onDiskBeforeClose.bytesPresent, onDiskBeforeClose.dataBytes);

        const WavFile out = ReadWav(scratch.Path("out.wav"));
        ASSERT_TRUE(out.valid);
        ASSERT_EQ(out.Frames(), c.framesKept);
        EXPECT_EQ(out.bytesPresent, out.dataBytes);
        const auto got = out.Samples16();
        // Compares a prefix only. The ASSERT on the frame count above keeps got from running past
        // the end of samples.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin()));
    }
}

// The output runs into the file-size limit half way: the loop reports one write failure and
// ends, and the file's header counts only hops that reached the disk.
TEST_F(PipelineFiles, WriteFailureIsReportedOnceAndEndsTheFile) {
    const int frames = 200000;  // 400 kB of output
    const auto samples = fixture::Noise16(frames, 4);
    fixture::WriteWav16(scratch.Path("in.wav"), 1, samples);
    const std::string outPath = scratch.Path("out.wav");

    // The size limit applies to a whole process, so it is set in a child and the test process goes
    // on without it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal would end the child. Ignored, it leaves the write to fail with an
        // error that the loop can report.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {150000, 150000};
        setrlimit(RLIMIT_FSIZE, &limit);
        RunOptions o;
        o.closeFails = true;
        const Report r = Process(scratch.Path("in.wav"), outPath, o);
        const bool ok = r.result.end == PipelineEnd::WriteFailed && r.writeFailed == 1 &&
                        r.finished == 1 && r.result.framesWritten < frames;
        // _exit leaves at once, without the destructors and exit handlers of the state copied from
        // the parent. A code of 11 means that one failure was reported but another condition did
        // not hold.
        _exit(ok ? 0 : 10 + r.writeFailed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal fails here; WEXITSTATUS has a meaning only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + write-failure callbacks";

    const WavFile out = ReadWav(outPath);
    ASSERT_TRUE(out.valid);
    EXPECT_GT(out.Frames(), 0);
    EXPECT_EQ(out.Frames() % kHopSize, 0) << "whole hops only";
    // Not an equality as in the other tests: part of a hop may have reached the file before the
    // failure, and the header must leave it out.
    EXPECT_LE(out.dataBytes, out.bytesPresent) << "the header counts no missing frame";
    EXPECT_LE(out.bytesPresent + 58, 150000u);
    const auto got = out.Samples16();
    auto mismatch = std::mismatch(got.begin(), got.end(), samples.begin());
    EXPECT_EQ(mismatch.first, got.end())
        << "first difference at sample " << (mismatch.first - got.begin()) << " of " << got.size();
}

// The loop reads 3800 window values per frame: any other window is refused before a sample
// is read or written.
TEST_F(PipelineFiles, RefusesAWindowOfAnyOtherLength) {
    fixture::WriteWav16(scratch.Path("in.wav"), 1, std::vector<int16_t>(9000, 100), 8000);
    for (int32_t length : {0, 1, kWindowSize - 1, kWindowSize + 1, 4096}) {
        SCOPED_TRACE(length);
        RealVector window;
        // Length 0 uses the vector as constructed, without a Resize.
        if (length > 0) {
            ASSERT_TRUE(window.Resize(length));
        }
        RunOptions o;
        o.window = &window;
        const Report r = Process(scratch.Path("in.wav"), scratch.Path("out.wav"), o);
        EXPECT_EQ(r.result.end, PipelineEnd::Refused);
        EXPECT_EQ(r.firstBlock, 0);
        const WavFile out = ReadWav(scratch.Path("out.wav"));
        ASSERT_TRUE(out.valid);
        EXPECT_EQ(out.bytesPresent, 0u) << "no sample written";
    }
}

// The rows cover a 24-bit and a 32-bit input, one channel more than 32, and a 24-bit output.
TEST_F(PipelineFiles, RefusesWidthsAndChannelCountsItCannotConvert) {
    struct Case {
        int channels, bits, outBits;
    } cases[] = {{1, 24, 16}, {1, 32, 0}, {33, 16, 16}, {1, 16, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, " << c.bits << " -> " << c.outBits);
        // Each file holds 4000 frames, for example 3 * 4000 = 12000 bytes at 24 bits, so an empty
        // output comes from the refusal and not from an empty input.
        fixture::WriteWav(scratch.Path("odd.wav"), c.channels, c.bits, 8000,
                          std::vector<uint8_t>(c.channels * ((c.bits + 7) / 8) * 4000, 0x11));
        RunOptions o;
        o.outBits = c.outBits;
        const Report r = Process(scratch.Path("odd.wav"), scratch.Path("out.wav"), o);
        EXPECT_EQ(r.result.end, PipelineEnd::Refused);
        EXPECT_EQ(r.firstBlock, 0);
        // A refused run calls finished too, so a caller waiting for it is not left hanging.
        EXPECT_EQ(r.finished, 1);
        const WavFile out = ReadWav(scratch.Path("out.wav"));
        ASSERT_TRUE(out.valid);
        EXPECT_EQ(out.bytesPresent, 0u) << "no sample written";
        EXPECT_EQ(out.Frames(), 0) << "and none counted";
    }
}

}  // namespace
