// The frame loop on a pool of threads gives the bytes of the plain serial loop: for every
// kernel, sample width, channel count and length near the frame edges, with 1, 2 and many
// threads; and a stop, a failed read or a failed write in the middle of a run leaves what a
// serial run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "dsp/fft.h"
#include "dsp/kernels.h"
#include "engine/pipeline.h"
#include "engine/run_rules.h"
#include "engine/wave_frames.h"
#include "platform/os/files.h"
#include "tests/ci.h"
#include "tests/pipeline/memory_frames.h"
#include "tests/pipeline/wav_fixture.h"

namespace {

// Checks RunPipeline with several thread counts against a serial loop written out separately.
// TestSignal makes the input, and SerialReference computes the expected bytes with the same
// transforms and kernels but its own framing, overlap-add and rounding. Clean sends a case through
// WAV files; the later tests use MemorySource and MemoryTarget, which can cut a read or fail a
// write at a chosen point. The stop and failure tests compare with a complete one-thread run
// instead, as a shortened run must be a prefix of it. All share the window built here.
const RealVector& Window() {
    static RealVector window = [] {
        RealVector w;
        FillAnalysisWindow(w);
        return w;
    }();
    return window;
}

// Sixteen is more than the short inputs have frames (3801 samples per channel make four), so a
// pool larger than its work is covered too.
const int kThreadCounts[] = {1, 2, 16};

// The frame loop written out plainly, one frame after the other on one thread, from the
// samples in memory: what every pooled run must reproduce byte for byte.
std::vector<uint8_t> SerialReference(const std::vector<uint8_t>& input, int channels, int inBits,
                                     int outBits, int64_t length, PipelineKernel kernel,
                                     double threshold) {
    const float* w = Window().Data();
    // Gives a sample in steps of the output width, with 8-bit input centred on zero by taking off
    // 128.
    auto sample = [&](int64_t frame, int c) -> float {
        const size_t i = static_cast<size_t>(frame * channels + c);
        if (inBits == 8) {
            const int centred = input[i] - 128;
            return static_cast<float>(outBits == 16 ? centred * 256 : centred);
        }
        // Joined low byte first, as TestSignal stores it; the cast brings back the sign, so FF FF
        // becomes -1.
        const int16_t s = static_cast<int16_t>(input[2 * i] | (input[2 * i + 1] << 8));
        // The factor is 1/256, a power of two, so the product is exact: 32767 becomes
        // 127.99609375.
        return outBits == 8 ? static_cast<float>(s * 0.00390625) : static_cast<float>(s);
    };
    std::vector<uint8_t> out;
    // ClarifyMask is handed the same state for each frame of a channel, so the order of frames is
    // part of the result. A pool that ran them in another order could not be relied on to give
    // these bytes.
    std::vector<ClarifyState> states(channels);
    // Holds the second half of each channel's previous frame until the next one overlaps it.
    std::vector<std::vector<float>> tails(channels, std::vector<float>(kHopSize));
    int64_t written = 0;
    // The loop has no condition because the test for the end stands at the bottom: the frame at 0
    // is processed even for an empty input.
    for (int64_t pos = 0;; pos += kHopSize) {
        std::vector<ComplexVector> ys(channels);
        for (int c = 0; c < channels; ++c) {
            RealVector x;
            x.Resize(kFrameSize);
            for (int32_t i = 0; i < kFrameSize; ++i) {
                // pos is the middle of the window, not its start. At pos 0 the first 1900 values
                // lie before the file and are read as zeros.
                const int64_t frame = pos - kHopSize + i;
                // Zeros also fill the places past the window up to the frame size, and those past
                // the end of the input.
                x[i] = (i < kWindowSize && frame >= 0 && frame < length) ? sample(frame, c) : 0.0f;
            }
            for (int32_t i = 0; i < kWindowSize; ++i) {
                x[i] *= w[i];
            }
            ComplexVector spectrum = RealFft(x);
            if (kernel == PipelineKernel::Gate) {
                BasicGate(spectrum, threshold);
            } else if (kernel == PipelineKernel::Clarify) {
                ClarifyMask(spectrum, states[c], threshold);
            } else {
                for (int32_t k = 1; k <= kFrameSize / 2; ++k) {
                    // The upper half is made the conjugate mirror of the lower, as the spectrum of
                    // a real signal is, so the real part alone can be used below. Bin 0 has no
                    // partner, and the middle bin is its own.
                    spectrum[kFrameSize - k] = {spectrum[k].re, -spectrum[k].im};
                }
            }
            ys[c] = ComplexFft(spectrum, -1);
        }
        // The frame at 0 writes nothing, since its first half lies before the file; it only fills
        // the tails.
        if (pos > 0) {
            // The last hop is cut to what is left. With 1901 frames the one at 1900 writes 1900
            // and the one at 3800 writes 1.
            const int64_t count = std::min<int64_t>(kHopSize, length - written);
            for (int64_t j = 0; j < count; ++j) {
                for (int c = 0; c < channels; ++c) {
                    // Summed and biased as doubles and narrowed to float once, after that. The
                    // steps and their order matter: a different rounding here could move a value
                    // across a whole number and change a byte.
                    const double sum = double(tails[c][j]) + double(ys[c][j].re);
                    if (outBits == 16) {
                        const float v = static_cast<float>(sum + 0.5);
                        // v already holds the half, so rounding down gives the nearest step; the
                        // limits are applied first.
                        const int s = v > 32767.0f    ? 32767
                                      : v < -32768.0f ? -32768
                                                      : static_cast<int>(std::floor(v));
                        // Low byte first, with the sign kept by the masks: -2 is written as FE FF.
                        out.push_back(static_cast<uint8_t>(s & 0xFF));
                        out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
                    } else {
                        const float v = static_cast<float>(sum + 128.5);
                        out.push_back(static_cast<uint8_t>(v > 255.0f ? 255
                                                           : v < 0.0f
                                                               ? 0
                                                               : static_cast<int>(std::floor(v))));
                    }
                }
            }
            written += count;
        }
        // Must follow the output above, which still needs the tails of the previous frame.
        for (int c = 0; c < channels; ++c) {
            for (int32_t j = 0; j < kHopSize; ++j) {
                tails[c][j] = ys[c][kHopSize + j].re;
            }
        }
        // Ends with the first middle at or past the end of the input: 1900 frames end at pos 1900,
        // 1901 only at 3800.
        if (pos >= length) {
            return out;
        }
    }
}

// Quiet noise with a tone on the first channel, so that both kernels pass some bins and
// attenuate others, as sample bytes of the width.
std::vector<uint8_t> TestSignal(int64_t frames, int channels, int bits, uint32_t seed) {
    const auto noise = fixture::Noise16(static_cast<size_t>(frames * channels), seed);
    std::vector<uint8_t> bytes;
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double tone = c == 0 ? 9000 * std::sin(i * 0.05) : 0.0;
            // Noise of at most 32768 / 48 = 682 and a tone of at most 9000 stay well within 16
            // bits.
            const int v = static_cast<int>(noise[i * channels + c] / 48 + tone);
            if (bits == 16) {
                fixture::PutLe(bytes, static_cast<uint16_t>(v), 2);
            } else {
                // 9682 / 256 is 37, so the bytes lie between 91 and 165 and are not cut at either
                // end of the range.
                bytes.push_back(static_cast<uint8_t>(std::clamp(v / 256 + 128, 0, 255)));
            }
        }
    }
    return bytes;
}

// Fixture for the route through files. Clean reads in.wav and replaces out.wav in the scratch
// folder, so a test writes its input once and cleans it as often as it likes, but must write it
// before the first call.
class Pooled : public ::testing::Test {
  protected:
    std::string Drive(const std::string& name) {
        std::string drive;
        EXPECT_TRUE(plat::ToDrivePath(scratch.Path(name), drive));
        return drive;
    }

    // The sample bytes of `in`'s cleaning with `threads` threads, through the WAV files.
    std::vector<uint8_t> Clean(int outBits, PipelineKernel kernel, double threshold, int threads) {
        Waveform_ source, target;
        std::string in = Drive("in.wav"), out = Drive("out.wav");
        EXPECT_EQ(source.OpenRead(in, 0), 1);
        SetOutputFormat(source, outBits, target);
        EXPECT_EQ(target.OpenWrite(out), 1);
        WaveSource frames(source, target.m_bits);
        WaveTarget output(target, HeaderCommits::EveryHop);
        // No callback and no stop flag is set, so these runs also cover a job that leaves them
        // out.
        PipelineJob job;
        job.source = &frames;
        job.target = &output;
        job.window = &Window();
        job.kernel = kernel;
        job.threshold = threshold;
        job.threads = threads;
        EXPECT_EQ(RunPipeline(job).end, PipelineEnd::Completed);
        source.Close();
        // Closed before ReadWav opens the same file, so the complete output is on disk by then.
        target.Close();
        const fixture::WavFile file = fixture::ReadWav(scratch.Path("out.wav"));
        EXPECT_EQ(file.bytesPresent, file.dataBytes);
        return file.data;
    }

    fixture::ScratchFolder scratch;
};

TEST_F(Pooled, GivesTheSerialBytesForEveryKernelWidthAndLength) {
    // The longest goes round the ring of frame slots more than once (twice at full size;
    // once in CI, where the sanitizers run it on two cores).
    const int64_t lengths[] = {
        0, 1, 1899, 1900, 1901, 3799, 3800, 3801, testci::Size(250001, 130001)};
    struct Widths {
        int in, out;
    } widths[] = {{16, 16}, {8, 8}, {8, 16}, {16, 8}};
    const PipelineKernel kernels[] = {PipelineKernel::Clarify, PipelineKernel::Gate,
                                      PipelineKernel::Identity};
    for (int64_t length : lengths) {
        for (int channels : {1, 2}) {
            for (const Widths& bits : widths) {
                const auto input = TestSignal(length, channels, bits.in, 11 + length);
                fixture::WriteWav(scratch.Path("in.wav"), channels, bits.in, 22050, input);
                for (PipelineKernel kernel : kernels) {
                    const double threshold = NoiseThreshold(60, false, bits.in, bits.out);
                    // Worked out once for each kernel, outside the loop over threads, so the
                    // thread counts are all held to the same bytes and thereby to each other.
                    const auto expected = SerialReference(input, channels, bits.in, bits.out,
                                                          length, kernel, threshold);
                    // Checks the reference itself before it is used as a measure: 1901 frames of
                    // two 16-bit channels must make 7604 bytes.
                    ASSERT_EQ(expected.size(),
                              static_cast<size_t>(length * channels * bits.out / 8));
                    for (int threads : kThreadCounts) {
                        SCOPED_TRACE(testing::Message()
                                     << length << " frames, " << channels << " ch, " << bits.in
                                     << " -> " << bits.out << " bits, kernel "
                                     << static_cast<int>(kernel) << ", " << threads << " threads");
                        const auto got = Clean(bits.out, kernel, threshold, threads);
                        // The sizes are settled first, since mismatch walks through expected for
                        // as long as got lasts.
                        ASSERT_EQ(got.size(), expected.size());
                        const auto diff = std::mismatch(got.begin(), got.end(), expected.begin());
                        ASSERT_TRUE(diff.first == got.end())
                            << "first different byte " << (diff.first - got.begin());
                    }
                }
            }
        }
    }
}

struct MemoryRun {
    PipelineResult result;
    std::vector<int16_t> written;
    // Stays at -1 if the target's Finish is not called, which tells that apart from a finish with
    // 0 frames.
    int64_t finished = -1;
    int progressCalls = 0, writeFailed = 0, firstBlock = 0;
};

// Cleans `samples` (stereo) in memory; `stopAtProgressCall` sets the stop flag inside that
// progress call, `failReadAt` cuts the source at that frame, `failWriteAtHop` fails that hop.
MemoryRun RunInMemory(const std::vector<int16_t>& samples, int threads, int stopAtProgressCall,
                      int64_t failReadAt, int failWriteAtHop) {
    MemoryRun run;
    MemorySource source(samples, 2, failReadAt);
    MemoryTarget target(2, failWriteAtHop);
    std::atomic<int> stop{0};
    PipelineJob job;
    job.source = &source;
    job.target = &target;
    job.window = &Window();
    job.kernel = PipelineKernel::Clarify;
    job.threshold = NoiseThreshold(60, false, 16, 16);
    job.threads = threads;
    job.stopRequested = &stop;
    // The counters are plain ints, so the callbacks must come one at a time, however many threads
    // clean the frames.
    job.progress = [&](double) {
        if (++run.progressCalls == stopAtProgressCall) {
            stop = 1;
        }
    };
    job.writeFailed = [&] { ++run.writeFailed; };
    job.firstBlockWritten = [&] { ++run.firstBlock; };
    run.result = RunPipeline(job);
    // Copied out because the target ends with this function.
    run.written = target.written;
    run.finished = target.finished;
    return run;
}

// Copies the bytes as they stand, so their low-byte-first order has to be the machine's own. The
// check for empty is there because an empty vector may give a null pointer, which memcpy must not
// get.
std::vector<int16_t> Samples16(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!bytes.empty())
        std::memcpy(samples.data(), bytes.data(), bytes.size());
    return samples;
}

std::vector<uint8_t> Bytes16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    if (!samples.empty())
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Every channel is cleaned on its own whatever their number, and a stream whose length shows
// only at its end gives the bytes of the same samples of known length.
TEST(PooledChannels, ManyChannelsAndStreamsGiveTheSerialBytes) {
    // A streamed source reports kUnknownFrames, so its end shows only when a read comes up short.
    // The lengths on and beside multiples of 1900 put that end at the edge of a hop.
    struct Case {
        int channels;
        int64_t frames;
        bool streamed;
    } cases[] = {{1, 0, true},      {1, 1, true},     {2, 1899, true},  {2, 1900, true},
                 {2, 1901, true},   {1, 3800, true},  {2, 60001, true}, {3, 1901, false},
                 {4, 40000, false}, {4, 40000, true}, {32, 5000, false}};
    const double threshold = NoiseThreshold(60, false, 16, 16);
    for (const Case& c : cases) {
        const auto bytes = TestSignal(c.frames, c.channels, 16, 21 + c.channels);
        const auto expected = SerialReference(bytes, c.channels, 16, 16, c.frames,
                                              PipelineKernel::Clarify, threshold);
        for (int threads : kThreadCounts) {
            SCOPED_TRACE(testing::Message()
                         << c.channels << " ch, " << c.frames << " frames"
                         << (c.streamed ? ", streamed, " : ", ") << threads << " threads");
            // INT64_MAX lies past every length, so no read is cut. The source also checks that a
            // streamed run reads strictly in order.
            MemorySource source(Samples16(bytes), c.channels, INT64_MAX, c.streamed);
            // The target counts hops from 1, so 0 lets every write succeed.
            MemoryTarget target(c.channels, 0);
            // The job's kernel is left unset while the expected bytes are Clarify's, so the test
            // also pins Clarify as the default.
            PipelineJob job;
            job.source = &source;
            job.target = &target;
            job.window = &Window();
            job.threshold = threshold;
            job.threads = threads;
            const PipelineResult result = RunPipeline(job);
            ASSERT_EQ(result.end, PipelineEnd::Completed);
            EXPECT_EQ(result.framesWritten, c.frames);
            EXPECT_EQ(target.finished, c.frames);
            ASSERT_TRUE(Bytes16(target.written) == expected);
        }
    }
    // A stream cut by a failed read ends as a file of known length does.
    const auto bytes = TestSignal(20000, 2, 16, 3);
    MemorySource source(Samples16(bytes), 2, 9000, true);
    MemoryTarget target(2, 0);
    PipelineJob job;
    job.source = &source;
    job.target = &target;
    job.window = &Window();
    EXPECT_EQ(RunPipeline(job).end, PipelineEnd::ReadFailed);
    // The fourth hop needs the frame that reads up to 9499, past the cut at 9000. The one before
    // reads only up to 7599, so three hops are written.
    EXPECT_EQ(target.finished, 3 * 1900);
}

// 33 is one more than the largest count that the test above still cleans. The target is finished
// even so, with 0 frames in place of its initial -1.
TEST(PooledChannels, MoreThan32ChannelsAreRefused) {
    MemorySource source(std::vector<int16_t>(33 * 100), 33, INT64_MAX);
    MemoryTarget target(33, 0);
    PipelineJob job;
    job.source = &source;
    job.target = &target;
    job.window = &Window();
    EXPECT_EQ(RunPipeline(job).end, PipelineEnd::Refused);
    EXPECT_EQ(target.finished, 0);
}

// Stop, read failure and write failure in the middle of a run: each ends the run at the
// frame where the serial loop ends it, with every hop before it written and nothing after.
TEST(PooledEnds, StopAndFailuresLeaveWhatASerialRunLeaves) {
    const int64_t frames = 60000;  // 32 hops
    const auto bytes = TestSignal(frames, 2, 16, 5);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    // The measure for the shortened runs: one thread, no stop and no failure.
    const MemoryRun whole = RunInMemory(samples, 1, 0, INT64_MAX, 0);
    ASSERT_EQ(whole.result.end, PipelineEnd::Completed);
    ASSERT_EQ(whole.written.size(), samples.size());

    struct Case {
        const char* what;
        int stopAtProgressCall;
        int64_t failReadAt;
        int failWriteAtHop;
        PipelineEnd end;
        // Frame f completes hop f, so the hops kept equal the number of the last frame that got
        // through. When the ninth write fails the target reports half a hop, and none of it may be
        // counted: 8 * 1900 = 15200.
        int64_t framesKept;
    } cases[] = {
        {"stop in the first progress call", 1, INT64_MAX, 0, PipelineEnd::Stopped, 0},
        {"stop in the fifth progress call", 5, INT64_MAX, 0, PipelineEnd::Stopped, 4 * 1900},
        // Frame 32 is the last: a stop asked for while it starts comes too late.
        {"stop in frame 31's progress call", 32, INT64_MAX, 0, PipelineEnd::Stopped, 31 * 1900},
        {"stop in frame 32's progress call", 33, INT64_MAX, 0, PipelineEnd::Completed, frames},
        // Frame f reads input frames 1900 (f - 1) ... 1900 (f + 1) - 1: a cut at 20000
        // fails frame 10.
        {"read cut at frame 20000", 0, 20000, 0, PipelineEnd::ReadFailed, 9 * 1900},
        {"read cut at frame 0", 0, 0, 0, PipelineEnd::ReadFailed, 0},
        {"the first hop's write fails", 0, INT64_MAX, 1, PipelineEnd::WriteFailed, 0},
        {"the ninth hop's write fails", 0, INT64_MAX, 9, PipelineEnd::WriteFailed, 8 * 1900},
    };
    for (const Case& c : cases) {
        for (int threads : kThreadCounts) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads");
            const MemoryRun run =
                RunInMemory(samples, threads, c.stopAtProgressCall, c.failReadAt, c.failWriteAtHop);
            EXPECT_EQ(run.result.end, c.end);
            EXPECT_EQ(run.result.framesWritten, c.framesKept);
            EXPECT_EQ(run.finished, c.framesKept) << "the target is finished with what it holds";
            EXPECT_EQ(run.writeFailed, c.end == PipelineEnd::WriteFailed ? 1 : 0);
            // A failed first write must not be announced as a first block, so this depends on what
            // was kept and not on what was tried.
            EXPECT_EQ(run.firstBlock, c.framesKept > 0 ? 1 : 0);
            ASSERT_EQ(run.written.size(), static_cast<size_t>(c.framesKept * 2));
            EXPECT_TRUE(std::equal(run.written.begin(), run.written.end(), whole.written.begin()));
        }
    }
}

// A stop from another thread at any moment leaves whole hops, the same bytes as the whole
// run as far as they go.
TEST(PooledEnds, AStopFromAnotherThreadLeavesWholeHopsOfTheSameBytes) {
    const int64_t frames = 400000;
    const auto bytes = TestSignal(frames, 2, 16, 9);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    const MemoryRun whole = RunInMemory(samples, 1, 0, INT64_MAX, 0);
    // Depending on the machine, a stop may come before the first frame, inside the run or after
    // its end, so the checks below accept either result.
    for (int delayUs : {0, 300, 3000, 20000}) {
        SCOPED_TRACE(testing::Message() << "stop after " << delayUs << " us");
        MemorySource source(samples, 2, INT64_MAX);
        MemoryTarget target(2, 0);
        std::atomic<int> stop{0};
        PipelineJob job;
        job.source = &source;
        job.target = &target;
        job.window = &Window();
        job.kernel = PipelineKernel::Clarify;
        job.threshold = NoiseThreshold(60, false, 16, 16);
        job.threads = 8;
        job.stopRequested = &stop;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            stop = 1;
        });
        const PipelineResult result = RunPipeline(job);
        // The thread refers to stop, so it has to end before that goes out of scope; destroying a
        // std::thread not yet joined would end the program.
        stopper.join();
        const int64_t kept = result.framesWritten;
        if (result.end == PipelineEnd::Stopped) {
            // 400000 frames are 210 hops and 1000 frames more, so a count that is not a multiple
            // of 1900 can belong only to a completed run.
            EXPECT_EQ(kept % kHopSize, 0);
        } else {
            EXPECT_EQ(result.end, PipelineEnd::Completed);
            EXPECT_EQ(kept, frames);
        }
        EXPECT_EQ(target.finished, kept);
        // kept counts frames and written holds samples, two to a frame. The size is settled first
        // so that the comparison stays within the whole run.
        ASSERT_EQ(target.written.size(), static_cast<size_t>(kept * 2));
        EXPECT_TRUE(
            std::equal(target.written.begin(), target.written.end(), whole.written.begin()));
    }
}

}  // namespace
