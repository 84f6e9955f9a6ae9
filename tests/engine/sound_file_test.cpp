// Files through libsndfile: the same frame values as our WAV reader for every WAV both read,
// and the same cleaned samples in every container that holds the format, as a WAV result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/run_rules.h"
#include "engine/sound_file.h"
#include "engine/wave_stream.h"
#include "tests/engine/engine_fixture.h"

namespace {

using enginefix::BytesOf;
using enginefix::Drive;
using enginefix::Encode;
using enginefix::WriteFile;

// The reader comparison below runs each of these five formats with 1, 2 and 3 channels, both
// header kinds and both frame ranges, 60 files in all.
const SampleFormat kFormats[] = {SampleFormat::Unsigned8, SampleFormat::Signed16,
                                 SampleFormat::Signed24, SampleFormat::Signed32,
                                 SampleFormat::Float32};

// Random sample bytes of `format` over its whole range, with its extremes (and for floats,
// values beyond full scale and the ones that are not numbers).
std::vector<uint8_t> RandomSamples(SampleFormat format, size_t count, uint32_t seed) {
    // A fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
    std::mt19937 random(seed);
    std::vector<uint8_t> data;
    const int bytes = BytesOf(format);
    for (size_t i = 0; i < count; ++i) {
        if (format == SampleFormat::Float32) {
            float f = std::uniform_real_distribution<float>(-1.5f, 1.5f)(random);
            // The three tests are tried in order, so an index that meets two of them takes the
            // first. Starting from 0, value 3 is 1e30, value 5 is NaN and value 7 is minus
            // infinity.
            if (i % 97 == 5) {
                f = std::numeric_limits<float>::quiet_NaN();
            } else if (i % 89 == 7) {
                f = -std::numeric_limits<float>::infinity();
            } else if (i % 83 == 3) {
                f = 1e30f;
            }
            // The bits are copied rather than converted, so NaN and infinity reach the file
            // exactly as they are in memory.
            uint32_t u;
            std::memcpy(&u, &f, 4);
            fixture::PutLe(data, u, 4);
            continue;
        }
        uint32_t u = random();
        // Values 1, 102, 203 and so on get all bits clear, and values 2, 105, 208 and so on all
        // bits set. For unsigned 8-bit samples these are the two ends of the range, 0 and 255.
        if (i % 101 == 1) {
            u = 0;
        } else if (i % 103 == 2) {
            u = 0xFFFFFFFF;
        }
        fixture::PutLe(data, u, bytes);
    }
    return data;
}

// Every frame value of `source`, channel after channel of each block.
std::vector<float> AllValues(FrameSource& source) {
    // Two sources can be compared only because both are read here in the same blocks of 1900
    // frames: the values are grouped by channel within a block, so another block length would give
    // another order.
    std::vector<float> values;
    const int channels = source.Channels();
    std::vector<uint8_t> block(static_cast<size_t>(1900) * source.FrameBytes());
    std::vector<float> one(1900);
    for (int64_t first = 0; first < source.Frames(); first += 1900) {
        // The last block is usually shorter: 5003 frames are read as 1900, 1900 and 1203.
        const int32_t count =
            static_cast<int32_t>(std::min<int64_t>(1900, source.Frames() - first));
        // This is EXPECT and not ASSERT because gtest's ASSERT macros return without a value,
        // which a function with a result does not allow.
        EXPECT_EQ(source.Read(first, count, block.data()), count);
        for (int c = 0; c < channels; ++c) {
            source.Convert(block.data(), count, c, one.data());
            // Only `count` values are taken, since after a short last block the rest of `one`
            // still holds the block before.
            values.insert(values.end(), one.begin(), one.begin() + count);
        }
    }
    return values;
}

// Comparing bits instead of floats lets a NaN equal the same NaN, which == would reject, and tells
// 0.0 from -0.0. The sizes are compared first because memcmp reads a.size() values from both
// vectors.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(SoundFiles, ReadWavFilesAsOurReaderDoes) {
    fixture::ScratchFolder scratch;
    const std::string path = scratch.Path("in.wav");
    for (SampleFormat format : kFormats) {
        for (int channels : {1, 2, 3}) {
            for (bool extensible : {false, true}) {
                for (bool eight : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << SampleFormatName(format, 0) << ", " << channels << " ch"
                                 << (extensible ? ", extensible" : "")
                                 << (eight ? ", 8-bit frames" : ""));
                    // 5003 is no multiple of AllValues' block of 1900, so each file also tests a
                    // short read at its end.
                    WriteFile(path, channels, format, RandomSamples(format, 5003 * channels, 7),
                              extensible);
                    Waveform_ wave;
                    wave.m_acceptFloat = true;
                    std::string drive = Drive(path);
                    ASSERT_EQ(wave.OpenRead(drive, 0), 1);
                    // Both sources get the same `eight`, as their values match bit for bit only
                    // when the frames are in the same range.
                    WideSource ours(wave, eight);
                    SoundFile file;
                    ASSERT_TRUE(file.OpenRead(path)) << file.Error();
                    SoundSource theirs(file, eight);
                    ASSERT_TRUE(theirs.Usable());
                    ASSERT_EQ(theirs.Frames(), 5003);
                    ASSERT_EQ(theirs.Channels(), channels);
                    EXPECT_TRUE(SameBits(AllValues(ours), AllValues(theirs)));
                }
            }
        }
    }
}

// A WAV file of 16-bit stereo noise and a tone, the input of the cleanings below.
std::vector<double> TestValues(int64_t frames, int channels) {
    // The noise is in every channel but the tone only in the first, so a result with its channels
    // exchanged would differ. At 12000 the tone leaves ample room for noise of RMS 300 below the
    // 16-bit limit of 32767.
    std::vector<double> values = enginefix::Gaussian(frames * channels, 300.0, 9);
    for (int64_t i = 0; i < frames; ++i) {
        values[i * channels] += 12000.0 * std::sin(i * 0.031);
    }
    return values;
}

// Copies `wavPath` into `path` of libsndfile's `format`, sample for sample.
void Convert(const std::string& wavPath, const std::string& path, int format) {
    SoundFile in, out;
    ASSERT_TRUE(in.OpenRead(wavPath)) << in.Error();
    ASSERT_TRUE(out.Create(path, format, in.Info().channels, in.Info().samplerate)) << out.Error();
    // Integer codings go through libsndfile's int calls, which use the full 32-bit range whatever
    // the sample width: 16-bit 1000 becomes 65536000 and returns to 1000. An unsigned 8-bit 200 is
    // 72 above the middle and is stored as 72 in a signed 8-bit file. Float codings go through
    // floats and so skip the rounding to integers.
    const bool floats = FloatCoding(format);
    std::vector<float> f(4096 * in.Info().channels);
    std::vector<int> n(4096 * in.Info().channels);
    for (;;) {
        const sf_count_t got = floats ? sf_readf_float(in.Handle(), f.data(), 4096)
                                      : sf_readf_int(in.Handle(), n.data(), 4096);
        // A read gives 0 frames at the end of the file, and the read before it may be short, which
        // is why the write uses `got`.
        if (got <= 0) {
            break;
        }
        ASSERT_EQ(floats ? sf_writef_float(out.Handle(), f.data(), got)
                         : sf_writef_int(out.Handle(), n.data(), got),
                  got);
    }
    // Closing completes the file before a caller opens it again, and an error that only shows then
    // is caught here.
    ASSERT_TRUE(out.Close()) << out.Error();
}

// Both paths run with the same window and threshold and otherwise the defaults of PipelineJob, so
// a difference in the results comes from the source or the target.
PipelineEnd RunThrough(FrameSource& source, FrameTarget& target, double threshold) {
    PipelineJob job;
    job.source = &source;
    job.target = &target;
    job.window = &enginefix::Window();
    job.threshold = threshold;
    return RunPipeline(job).end;
}

// The result's samples in the 16-bit frame scale, through libsndfile.
std::vector<double> ReadBack(const std::string& path, bool floats) {
    SoundFile file;
    EXPECT_TRUE(file.OpenRead(path)) << file.Error();
    std::vector<double> values(file.Info().frames * file.Info().channels);
    if (floats) {
        std::vector<float> f(values.size());
        sf_readf_float(file.Handle(), f.data(), file.Info().frames);
        for (size_t i = 0; i < f.size(); ++i) {
            // libsndfile gives full scale as 1.0, which is 32768 in the 16-bit scale.
            values[i] = f[i] * 32768.0;
        }
    } else {
        std::vector<int> n(values.size());
        sf_readf_int(file.Handle(), n.data(), file.Info().frames);
        for (size_t i = 0; i < n.size(); ++i) {
            // The 32-bit range is 65536 times the 16-bit one. Wider samples keep their extra bits
            // as a fraction: a 24-bit 1 is read as 256 and becomes 0.00390625. Dividing by a power
            // of two is exact in a double, so results can be compared with ==.
            values[i] = n[i] / 65536.0;
        }
    }
    return values;
}

// Containers x sample formats x channel counts: the lossless ones give the samples of the
// WAV path bit for bit, the lossy ones the same length and about the same level.
TEST(SoundFiles, CleanEveryContainerAsTheWavPath) {
    // For each case the same samples are written as WAV and copied into the other container, each
    // file is cleaned into its own kind, and both results are read back by libsndfile.
    fixture::ScratchFolder scratch;
    struct Case {
        int container;
        SampleFormat format;
        int coding;
    } cases[] = {
        {SF_FORMAT_FLAC, SampleFormat::Signed16, SF_FORMAT_PCM_16},
        {SF_FORMAT_FLAC, SampleFormat::Signed24, SF_FORMAT_PCM_24},
        {SF_FORMAT_FLAC, SampleFormat::Unsigned8, SF_FORMAT_PCM_S8},
        {SF_FORMAT_AIFF, SampleFormat::Signed16, SF_FORMAT_PCM_16},
        {SF_FORMAT_AIFF, SampleFormat::Signed32, SF_FORMAT_PCM_32},
        {SF_FORMAT_CAF, SampleFormat::Float32, SF_FORMAT_FLOAT},
        {SF_FORMAT_W64, SampleFormat::Signed24, SF_FORMAT_PCM_24},
        {SF_FORMAT_RF64, SampleFormat::Float32, SF_FORMAT_FLOAT},
        {SF_FORMAT_OGG, SampleFormat::Float32, SF_FORMAT_VORBIS},
        {SF_FORMAT_OGG, SampleFormat::Float32, SF_FORMAT_OPUS},
        {SF_FORMAT_MPEG, SampleFormat::Float32, SF_FORMAT_MPEG_LAYER_III},
    };
    const int64_t frames = 48000 + 77;
    for (const Case& c : cases) {
        for (int channels : {1, 2, 4}) {
            const bool lossy = LossyCoding(c.coding);
            if (lossy && channels > 2 && c.container == SF_FORMAT_MPEG) {
                continue;  // MP3 holds mono and stereo only
            }
            SCOPED_TRACE(testing::Message()
                         << FormatName(c.container | c.coding) << ", "
                         << SampleFormatName(c.format, 0) << ", " << channels << " ch");
            const bool eight = c.format == SampleFormat::Unsigned8;
            const std::string wav = scratch.Path("in.wav"), other = scratch.Path("in.x");
            // The rate is 48000 because Opus takes only a few rates and 44100 is not among them.
            // Files of more than two channels get the extensible header.
            WriteFile(wav, channels, c.format, Encode(TestValues(frames, channels), c.format),
                      channels > 2, 48000);
            // For a lossy coding this copy already changes the samples, and the cleaned result is
            // encoded once more, so only length and level can be compared later.
            Convert(wav, other, c.container | c.coding);
            // With 8-bit samples the frames are in the 8-bit range, so the threshold has to be
            // made for that range too. It must agree with the `eight` given to SoundSource below.
            const double threshold = NoiseThreshold(40, false, eight ? 8 : 16, eight ? 8 : 16);

            // The WAV path.
            Waveform_ wave, wideOut;
            wave.m_acceptFloat = true;
            std::string in = Drive(wav), out = Drive(scratch.Path("out.wav"));
            ASSERT_EQ(wave.OpenRead(in, 0), 1);
            // The output's format has to be set before OpenWrite, and the frame source is then
            // made to suit that output.
            SetWideOutputFormat(wave, 0, wideOut);
            ASSERT_EQ(wideOut.OpenWrite(out), 1);
            const std::unique_ptr<FrameSource> waveSource =
                MakeFrameSource(wave, FrameFormatOf(wideOut));
            const std::unique_ptr<FrameTarget> waveTarget =
                MakeFrameTarget(wideOut, HeaderCommits::AtEnd);
            ASSERT_EQ(RunThrough(*waveSource, *waveTarget, threshold), PipelineEnd::Completed);
            // The result is read back from disk below, so it must be closed first.
            wave.Close();
            wideOut.Close();

            // The same samples in the other container, cleaned into that container.
            SoundFile input, output;
            ASSERT_TRUE(input.OpenRead(other)) << input.Error();
            ASSERT_TRUE(
                output.Create(scratch.Path("out.x"), c.container | c.coding, channels, 48000))
                << output.Error();
            SoundSource source(input, eight);
            SoundTarget target(output, c.format);
            ASSERT_EQ(RunThrough(source, target, threshold), PipelineEnd::Completed);
            ASSERT_TRUE(output.Close()) << output.Error();

            const std::vector<double> expected =
                ReadBack(scratch.Path("out.wav"), c.format == SampleFormat::Float32);
            const std::vector<double> got = ReadBack(scratch.Path("out.x"), FloatCoding(c.coding));
            if (!lossy) {
                ASSERT_EQ(got.size(), expected.size());
                // Equality without tolerance holds also for 8-bit samples, unsigned in WAV and
                // signed in FLAC, because ReadBack brings both to the same signed scale.
                EXPECT_TRUE(got == expected);
                continue;
            }
            // Lossy: the decoder may add its own delay and padding at the ends.
            const double length = static_cast<double>(got.size()) / channels;
            // The tolerance is 2048 frames plus one per cent of the length, about 2529 of the
            // 48077 frames.
            EXPECT_NEAR(length, static_cast<double>(frames), 2048.0 + 0.01 * frames);
            auto rms = [](const std::vector<double>& v) {
                double sum = 0.0;
                for (double x : v) {
                    sum += x * x;
                }
                // The divisor is at least 1, so an empty result gives an RMS of 0 instead of a
                // division by zero.
                return std::sqrt(sum / std::max<size_t>(v.size(), 1));
            };
            // One decibel either way allows an RMS ratio from about 0.89 to 1.12.
            EXPECT_NEAR(20 * std::log10(rms(got) / rms(expected)), 0.0, 1.0);
        }
    }
}

// FLAC stores integer samples only, and MP3 at most two channels. A refused Create must also leave
// no file behind, which is checked for the FLAC path.
TEST(SoundFiles, CreateRefusesWhatTheContainerCannotHold) {
    fixture::ScratchFolder scratch;
    SoundFile file;
    EXPECT_FALSE(file.Create(scratch.Path("x.flac"), SF_FORMAT_FLAC | SF_FORMAT_FLOAT, 2, 44100));
    EXPECT_FALSE(
        file.Create(scratch.Path("x.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 4, 44100));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("x.flac")));
}

TEST(SoundFiles, TagsAndChannelPositionsAreCarried) {
    fixture::ScratchFolder scratch;
    const std::vector<int> map = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,
                                  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    {
        // The inner scope ends the writing object's life before the file is opened again for
        // reading.
        SoundFile file;
        ASSERT_TRUE(
            file.Create(scratch.Path("a.wav"), SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 4, 44100));
        // The channel map and the tags are set before the first samples are written, so they can
        // go into the header ahead of the data.
        EXPECT_TRUE(file.SetChannelMap(map));
        SoundTags tags;
        tags.strings = {{SF_STR_TITLE, "Dawn chorus"}, {SF_STR_ARTIST, "Ana"}};
        file.SetTags(tags);
        // 400 values are 100 frames of four channels.
        std::vector<int> zeros(400, 0);
        EXPECT_EQ(sf_writef_int(file.Handle(), zeros.data(), 100), 100);
        ASSERT_TRUE(file.Close());
    }
    SoundFile file;
    ASSERT_TRUE(file.OpenRead(scratch.Path("a.wav")));
    EXPECT_EQ(file.ChannelMap(), map);
    const SoundTags tags = file.Tags();
    ASSERT_EQ(tags.strings.size(), 2u);
    EXPECT_EQ(tags.strings[0].second, "Dawn chorus");
}

// A file of `header` and then `dataBytes` of samples whose blocks are never written (a sparse
// file where the file system has them), with `tail` as its last bytes. False where the file
// system cannot hold a file that long.
bool SparseFile(const std::string& path, const std::vector<uint8_t>& header, int64_t dataBytes,
                const std::vector<uint8_t>& tail) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    // The tail counts as part of `dataBytes`: the seek goes to its length before the end, and what
    // lies between header and tail is left as a hole that reads as zeros.
    const int64_t length = static_cast<int64_t>(header.size()) + dataBytes;
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
              fseeko(f, length - static_cast<int64_t>(tail.size()), SEEK_SET) == 0 &&
              std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
    // fclose stands first so that the file is closed even after a failed step. It can also report
    // a write error that was held back until then, such as a full disk.
    ok = std::fclose(f) == 0 && ok;
    return ok && std::filesystem::file_size(path) == static_cast<uintmax_t>(length);
}

// WAV data of 2 GiB or more, which our reader refuses, and RF64 beyond 4 GiB as our writer
// makes its header: libsndfile reads all of it, to the last frame.
TEST(SoundFiles, ReadsWavBeyondTwoAndRf64BeyondFourGiB) {
    fixture::ScratchFolder scratch;
    WaveFormat format;
    format.format = SampleFormat::Signed16;
    format.channels = 2;
    format.rate = 48000;
    // All other samples read as zero, so only a read that lands exactly on the last frame finds
    // these values, and their opposite signs tell the two channels apart.
    const std::vector<uint8_t> last = {0x34, 0x12, 0xCC, 0xED};  // 0x1234, -0x1234
    // The sizes lie just past a signed and well past an unsigned 32-bit count of bytes: 2147483652
    // and 4831838208.
    struct Case {
        const char* what;
        int64_t dataBytes;
    } cases[] = {{"WAV of 2 GiB + 4 bytes", (2LL << 30) + 4}, {"RF64 of 4.5 GiB", 9LL << 29}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch.Path("big.wav");
        if (!SparseFile(path, WaveHeader(format, c.dataBytes, false), c.dataBytes, last)) {
            // GTEST_SKIP returns from the whole test, so when the first file cannot be made the
            // second is not tried.
            GTEST_SKIP() << "the file system here cannot hold a file of " << c.dataBytes
                         << " bytes";
        }
        Waveform_ ours;
        std::string drive = Drive(path);
        EXPECT_EQ(ours.OpenRead(drive, 0), 0) << "our reader stops below 2 GiB";
        SoundFile file;
        ASSERT_TRUE(file.OpenRead(path)) << file.Error();
        SoundSource source(file, false);
        // A frame is two channels of two bytes, so the first file has 536870913 frames and the
        // second 1207959552.
        ASSERT_EQ(source.Frames(), c.dataBytes / 4);
        int32_t block[2];
        ASSERT_EQ(source.Read(source.Frames() - 1, 1, block), 1);
        float values[1];
        source.Convert(block, 1, 0, values);
        // Without 8-bit frames the values are in the 16-bit scale, so the sample comes back as its
        // own number, 4660, which a float holds exactly.
        EXPECT_EQ(values[0], 0x1234);
        source.Convert(block, 1, 1, values);
        EXPECT_EQ(values[0], -0x1234);
        std::filesystem::remove(path);
    }
}

}  // namespace
