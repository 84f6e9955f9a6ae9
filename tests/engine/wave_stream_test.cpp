// WAV streams: headers written and read back, samples read front to back from a pipe
// whatever size the header states, and a cleaning from a pipe to a pipe or a file that gives
// the samples of the WAV path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "engine/run_rules.h"
#include "engine/wave_stream.h"
#include "platform/os/stream_io.h"
#include "tests/engine/engine_fixture.h"

namespace {

using enginefix::Drive;
using enginefix::Encode;
using enginefix::FileBytes;

// Feeds `bytes` into a pipe from a thread, in pieces of odd sizes, and closes it.
class PipeFeed {
  public:
    // The thread captures `this` and reads m_bytes while it runs, so the object has to stay where
    // it is until the destructor has joined. The thread starts in the body, after the members are
    // initialised, and nothing changes m_bytes from then on, which is why no lock is needed.
    explicit PipeFeed(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {
        plat::IgnoreBrokenPipe();  // a reader may stop before the end
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        m_read = fds[0];
        const int write = fds[1];
        m_thread = std::thread([this, write] {
            size_t at = 0, piece = 1;
            while (at < m_bytes.size()) {
                const size_t n = std::min(piece, m_bytes.size() - at);
                // The pipe is blocking, so a count other than n means the reader's end is gone and
                // the rest of the bytes have nowhere to go. The write end is closed after the loop
                // either way, and that close is what a reader sees as the end of the stream.
                if (::write(write, m_bytes.data() + at, n) != static_cast<ssize_t>(n)) {
                    break;
                }
                at += n;
                // The sizes run 1, 4, 13, 40, 121, 364 and so on, and stay between 1 and 70001. A
                // 44-byte header thus arrives as 1, 4, 13 and part of 40 bytes, so a reader that
                // expects a whole field from one read() would fail.
                piece = piece * 3 % 70001 + 1;
            }
            ::close(write);
        });
    }
    ~PipeFeed() {
        ::close(m_read);  // a writer still writing fails and ends
        // The join has to follow the close. A writer blocked on a full pipe returns with an error
        // once the read end is closed; joined before that, it would wait for ever.
        m_thread.join();
    }
    // The descriptor stays owned by the feed, which closes it in its destructor, so callers read
    // from it but must not close it.
    int Fd() const { return m_read; }

  private:
    std::vector<uint8_t> m_bytes;
    int m_read = -1;
    std::thread m_thread;
};

// `a` is taken by value, so the caller's header or sample bytes stay as they were and can be used
// again for the next case.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(WaveStreams, HeadersReadBackAsWritten) {
    fixture::ScratchFolder scratch;
    struct Case {
        SampleFormat format;
        int channels;
        uint32_t mask;
        // 5LL << 30 is 5368709120, above the 4294967295 that a 32-bit size field can hold. Those
        // cases have to read back the full 64-bit number, not its low half.
        int64_t dataBytes;  // -1: until the end
        bool room;
    } cases[] = {
        {SampleFormat::Signed16, 2, 0, 40000, false},
        {SampleFormat::Unsigned8, 1, 0, -1, false},
        {SampleFormat::Float32, 4, 0x33, 4 * 4 * 1000, false},
        {SampleFormat::Signed24, 6, 0x3F, -1, true},
        {SampleFormat::Signed32, 2, 0x3, 5LL << 30, false},  // RF64
        {SampleFormat::Signed16, 2, 0, 5LL << 30, true},     // RF64 in the room kept for it
        {SampleFormat::Signed16, 32, 0, 64 * 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << SampleFormatName(c.format, 0) << ", " << c.channels
                                        << " ch, " << c.dataBytes << " bytes");
        WaveFormat format;
        format.format = c.format;
        format.channels = c.channels;
        format.rate = 96000;
        format.channelMask = c.mask;
        const std::vector<uint8_t> header = WaveHeader(format, c.dataBytes, c.room);
        // 64 zero bytes stand in for the samples, even where the header claims 5 GiB. Reading the
        // header must succeed on what it states, without needing the claimed data to arrive.
        PipeFeed feed(Concat(header, std::vector<uint8_t>(64, 0)));
        WaveFormat read;
        std::string reason;
        ASSERT_TRUE(ReadWaveHeader(feed.Fd(), read, reason)) << reason;
        EXPECT_EQ(read.format, c.format);
        EXPECT_EQ(read.channels, c.channels);
        EXPECT_EQ(read.rate, 96000u);
        EXPECT_EQ(read.channelMask, c.mask);
        EXPECT_EQ(read.dataBytes, c.dataBytes);
        // The reader has to count exactly the bytes that were written as header, since the samples
        // begin right after them.
        EXPECT_EQ(read.headerBytes, static_cast<int64_t>(header.size()));
        // RIFF chunks start at even offsets, so what goes before the samples must have an even
        // length.
        EXPECT_EQ(header.size() % 2, 0u);
    }
    // A plain small header is what ffmpeg and sox read: 44 bytes, sizes that add up.
    WaveFormat plain;
    plain.format = SampleFormat::Signed16;
    plain.channels = 2;
    plain.rate = 44100;
    const std::vector<uint8_t> h = WaveHeader(plain, 400, false);
    ASSERT_EQ(h.size(), 44u);
    // The RIFF size at offset 4 leaves out its own 8-byte chunk header: 44 + 400 - 8 = 436. The
    // data size at offset 40 counts the samples alone.
    EXPECT_EQ(fixture::GetLe(h, 4, 4), 436u);
    EXPECT_EQ(fixture::GetLe(h, 40, 4), 400u);
    // With an unknown length the size field is all ones, the value the reader takes as "until the
    // end".
    EXPECT_EQ(fixture::GetLe(WaveHeader(plain, -1, false), 40, 4), 0xFFFFFFFFu);
}

TEST(WaveStreams, RefusesWhatIsNoWavStreamItCanClean) {
    WaveFormat f;
    f.format = SampleFormat::Signed16;
    f.channels = 2;
    f.rate = 44100;
    const std::vector<uint8_t> good = WaveHeader(f, -1, false);
    // Each copy gets one fault in an otherwise good header, so a refusal can be traced to that
    // field.
    std::vector<uint8_t> id3 = good, channels = good, bits = good, align = good, cut = good;
    std::memcpy(id3.data(), "ID3\x03", 4);
    // Offset 22 holds the low byte of the channel count. 33 is one more than the 32 channels that
    // HeadersReadBackAsWritten expects to be accepted.
    channels[22] = 33;
    bits[34] = 12;
    // 16-bit stereo takes 2 * 2 = 4 bytes a frame, so a block alignment of 3 contradicts the other
    // fields.
    align[32] = 3;
    // The format chunk's body covers offsets 20 to 35, so 30 bytes end in the middle of it.
    cut.resize(30);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* words;
    } cases[] = {
        {"an MP3", id3, "not a WAV stream"},
        {"33 channels", channels, "33 channels"},
        {"12-bit", bits, "12-bit"},
        {"block align", align, "block alignment"},
        {"cut in the header", cut, "ends inside"},
        {"nothing", {}, "empty"},
    };
    for (const Case& c : cases) {
        PipeFeed feed(c.bytes);
        WaveFormat read;
        std::string reason;
        EXPECT_FALSE(ReadWaveHeader(feed.Fd(), read, reason)) << c.what;
        // The reason has to name what was wrong: a refusal for some other cause would pass the
        // check above but not this one.
        EXPECT_NE(reason.find(c.words), std::string::npos) << c.what << ": " << reason;
    }
}

// The frames of a stream, whatever its header states as the data size: "until the end" (0
// or 0xFFFFFFFF) takes everything, a size takes at most that (no chunk after the data is
// taken for samples), and a stream that ends before its size is taken as far as it goes.
TEST(WaveStreams, ReadsAsMuchAsTheStatedSizeAndTheStreamAllow) {
    const int channels = 2;
    const int64_t frames = 10001;
    const std::vector<uint8_t> samples =
        Encode(enginefix::Gaussian(frames * channels, 3000.0, 4), SampleFormat::Signed24);
    // A complete LIST chunk of 12 bytes, which is exactly two 6-byte frames. Taken for samples, it
    // would give 10003 frames instead of 10001.
    const std::vector<uint8_t> trailer = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    struct Case {
        const char* what;
        uint32_t statedSize;
        bool withTrailer;
        // A partial frame at the end is dropped: the smaller size is 30004 bytes, 5000 frames of 6
        // bytes and 4 bytes over, and gives 5000.
        int64_t frames;
        // True where the header promises more than arrives: 120000 bytes stated against 60006
        // sent. Sizes 0 and 0xFFFFFFFF promise nothing, so the end of the stream is no early end
        // for them.
        bool endedEarly;
    } cases[] = {
        {"size 0", 0, false, frames, false},
        {"size 0xFFFFFFFF", 0xFFFFFFFF, false, frames, false},
        {"exact size, a chunk after", static_cast<uint32_t>(samples.size()), true, frames, false},
        {"smaller size", 6 * 5000 + 4, true, 5000, false},
        {"larger size", 6 * 20000, false, frames, true},
    };
    WaveFormat f;
    f.format = SampleFormat::Signed24;
    f.channels = channels;
    f.rate = 48000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> header = WaveHeader(f, 0, false);
        for (int i = 0; i < 4; ++i) {
            // The data size is the last field of the header, little-endian. It is patched by hand
            // so that a case can state a size that does not match the samples.
            header[header.size() - 4 + i] = static_cast<uint8_t>(c.statedSize >> (8 * i));
        }
        std::vector<uint8_t> bytes = Concat(header, samples);
        if (c.withTrailer) {
            bytes = Concat(bytes, trailer);
        }
        PipeFeed feed(bytes);
        WaveFormat read;
        std::string reason;
        ASSERT_TRUE(ReadWaveHeader(feed.Fd(), read, reason)) << reason;
        // The source carries on from the same descriptor where ReadWaveHeader stopped, so the
        // header has to be read first.
        WaveStreamSource source(feed.Fd(), read, false);
        EXPECT_EQ(source.Frames(), kUnknownFrames);
        // 1900 frames divide none of the expected totals: 10001 is five full blocks and 501
        // frames, 5000 is two and 1200. The last read is therefore short in each case.
        std::vector<uint8_t> block(1900 * source.FrameBytes());
        std::vector<float> values(1900);
        int64_t total = 0;
        for (;;) {
            const int32_t got = source.Read(total, 1900, block.data());
            for (int32_t i = 0; i < got; ++i) {
                ASSERT_EQ(std::memcmp(block.data() + i * 6, samples.data() + (total + i) * 6, 6),
                          0);
            }
            total += got;
            if (got < 1900) {
                // A short count ends the stream, but a failed read could also cut it short; the
                // empty failure text tells the two apart.
                EXPECT_STREQ(source.ReadFailure(), "");
                break;
            }
        }
        EXPECT_EQ(total, c.frames);
        EXPECT_EQ(source.EndedEarly(), c.endedEarly);
    }
}

// From a pipe of unknown length, into a pipe and into a file: the samples of the WAV path,
// and on the file a header that counts them.
TEST(WaveStreams, CleanFromAPipeAsTheWavPath) {
    fixture::ScratchFolder scratch;
    for (SampleFormat format :
         {SampleFormat::Signed16, SampleFormat::Float32, SampleFormat::Unsigned8}) {
        for (int channels : {1, 2, 4}) {
            SCOPED_TRACE(testing::Message()
                         << SampleFormatName(format, 0) << ", " << channels << " ch");
            const int64_t frames = 30001;
            const bool eight = format == SampleFormat::Unsigned8;
            std::vector<double> values = enginefix::Gaussian(frames * channels, 200.0, 8);
            for (int64_t i = 0; i < frames; ++i) {
                // The tone goes into the first channel of each frame and the others keep plain
                // noise, so channels that were swapped or mixed would show in the comparison.
                values[i * channels] += 8000 * std::sin(i * 0.02);
            }
            const std::vector<uint8_t> samples = Encode(values, format);
            enginefix::WriteFile(scratch.Path("in.wav"), channels, format, samples, channels > 2,
                                 48000);
            const double threshold = NoiseThreshold(50, false, eight ? 8 : 16, eight ? 8 : 16);

            Waveform_ wave, out;
            wave.m_acceptFloat = true;
            std::string in = Drive(scratch.Path("in.wav")), outPath = Drive(scratch.Path("w.wav"));
            ASSERT_EQ(wave.OpenRead(in, 0), 1);
            // The output's format is set from the source before OpenWrite, since the header is
            // written from it.
            SetWideOutputFormat(wave, 0, out);
            ASSERT_EQ(out.OpenWrite(outPath), 1);
            PipelineJob job;
            job.window = &enginefix::Window();
            job.threshold = threshold;
            {
                const auto s = MakeFrameSource(wave, FrameFormatOf(out));
                const auto t = MakeFrameTarget(out, HeaderCommits::AtEnd);
                // These pointers are valid only inside this block. The job is used again below for
                // its window and threshold, and there the source and target must be replaced
                // before it runs.
                job.source = s.get();
                job.target = t.get();
                ASSERT_EQ(RunPipeline(job).end, PipelineEnd::Completed);
            }
            wave.Close();
            out.Close();
            const std::vector<uint8_t> expected = fixture::ReadWav(scratch.Path("w.wav")).data;
            ASSERT_EQ(expected.size(), samples.size());

            for (bool toFile : {false, true}) {
                SCOPED_TRACE(toFile ? "into a file" : "into a pipe");
                PipeFeed feed(FileBytes(scratch.Path("in.wav")));
                WaveFormat read;
                std::string reason;
                ASSERT_TRUE(ReadWaveHeader(feed.Fd(), read, reason)) << reason;
                read.dataBytes = -1;  // as a stream of unknown length
                WaveStreamSource source(feed.Fd(), read, eight);
                int fds[2] = {-1, -1};
                const std::string outFile = scratch.Path("s.wav");
                int fd;
                if (toFile) {
                    fd = ::open(outFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
                } else {
                    ASSERT_EQ(::pipe(fds), 0);
                    fd = fds[1];
                }
                std::vector<uint8_t> piped;
                std::thread drain;
                if (!toFile) {
                    // The drain has to run beside the pipeline: four float channels make 480016
                    // bytes, more than a pipe holds by default on Linux, and RunPipeline would
                    // block for ever with nobody reading.
                    drain = std::thread([&] {
                        uint8_t buffer[65536];
                        ssize_t n;
                        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
                            piped.insert(piped.end(), buffer, buffer + n);
                        }
                    });
                }
                WaveStreamTarget target(fd, read, kUnknownFrames, toFile);
                ASSERT_TRUE(target.Start());
                job.source = &source;
                job.target = &target;
                const PipelineResult result = RunPipeline(job);
                ::close(fd);
                if (!toFile) {
                    // The write end was closed just above, which gives the drain its end of file.
                    // Joined before that close, it would never return; `piped` may be read only
                    // after the join.
                    drain.join();
                    ::close(fds[0]);
                }
                ASSERT_EQ(result.end, PipelineEnd::Completed);
                EXPECT_EQ(result.framesWritten, frames);
                const std::vector<uint8_t> bytes = toFile ? FileBytes(outFile) : piped;
                PipeFeed back(bytes);
                WaveFormat got;
                ASSERT_TRUE(ReadWaveHeader(back.Fd(), got, reason)) << reason;
                // A file can be gone back into, so its header ends up with the real size. A pipe
                // cannot, so there the size stays "until the end".
                EXPECT_EQ(got.dataBytes, toFile ? static_cast<int64_t>(samples.size()) : -1);
                EXPECT_EQ(got.channelMask, read.channelMask);
                // The size must match to the byte. One channel of 8 bits gives 30001 bytes, an odd
                // number, and even then no pad byte may follow.
                ASSERT_EQ(bytes.size(), got.headerBytes + expected.size()) << "nothing after";
                EXPECT_TRUE(
                    std::equal(expected.begin(), expected.end(), bytes.begin() + got.headerBytes));
            }
        }
    }
}

TEST(WaveStreams, ABrokenPipeFailsTheWrite) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // Without this the write raises SIGPIPE, whose default action ends the whole test process
    // instead of returning an error.
    plat::IgnoreBrokenPipe();
    WaveFormat f;
    f.format = SampleFormat::Signed16;
    f.channels = 1;
    f.rate = 8000;
    WaveStreamTarget target(fds[1], f, kUnknownFrames, false);
    // Start already writes to the descriptor, so the missing reader shows here, before a single
    // frame is cleaned.
    EXPECT_FALSE(target.Start());
    EXPECT_EQ(target.WriteError(), EPIPE);
    ::close(fds[1]);
}

}  // namespace
