// Reads that fail or come back short inside the data are errors, never silence: every kind
// of sample read, with the failure injected at several blocks of the file, and a file that
// shrinks while it is open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/waveform.h"
#include "platform/os/file_faults.h"
#include "tests/audio/wav_builder.h"
#include "tests/platform/test_folder.h"

namespace {

using plat::faults::Op;

// Files of 400000 sample bytes, which span four blocks; the data starts at byte 44.
constexpr int kDataBytes = 400000;
constexpr int kDataStart = 44;

wav::Bytes PatternFile(int channels, int bits, int frames) {
    const int sampleBytes = bits / 8;
    wav::Bytes data(static_cast<size_t>(frames) * channels * sampleBytes);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 31 + (i >> 9) + 1);  // no long runs of zeros
    }
    return wav::Riff(
        {wav::Chunk("fmt ", wav::Fmt(channels, 44100, bits)), wav::Chunk("data", data)});
}

// The ways a caller reads samples, each delivering frames as the bytes of the file.
enum class Reader { Read16, Read8, Channels16, Channels8, Sample16 };

struct Delivered {
    int64_t frames = 0;
    wav::Bytes bytes;  // the sample bytes delivered, in file order
};

// Reads the whole data in pieces of 3800 frames (one sample at a time for Sample16) until
// a piece comes back short.
Delivered ReadAll(Waveform_& w, Reader reader) {
    Delivered d;
    const int channels = w.m_channels;
    std::vector<int16_t> s16(3800 * channels), left(3800), right(3800);
    std::vector<uint8_t> s8(3800 * channels);
    for (;;) {
        int want = 3800, got = 0;
        switch (reader) {
            case Reader::Read16:
                got = w.Read16(want, s16.data());
                for (int i = 0; i < got * channels; ++i) {
                    wav::U16(d.bytes, static_cast<uint16_t>(s16[i]));
                }
                break;
            case Reader::Read8:
                got = w.Read8(want, s8.data());
                d.bytes.insert(d.bytes.end(), s8.begin(), s8.begin() + got * channels);
                break;
            case Reader::Channels16:
            case Reader::Channels8: {
                int16_t* buffers[2] = {left.data(), right.data()};
                got = w.ReadChannels(want, buffers);
                for (int i = 0; i < got; ++i) {
                    for (int c = 0; c < channels; ++c) {
                        if (reader == Reader::Channels8) {
                            d.bytes.push_back(static_cast<uint8_t>(buffers[c][i] + 128));
                        } else {
                            wav::U16(d.bytes, static_cast<uint16_t>(buffers[c][i]));
                        }
                    }
                }
                break;
            }
            case Reader::Sample16: {
                want = 1;
                int16_t a = 0, b = 0;
                got = w.ReadSample16(&a) && w.ReadSample16(&b) ? 1 : 0;
                if (got == 1) {
                    wav::U16(d.bytes, static_cast<uint16_t>(a));
                    wav::U16(d.bytes, static_cast<uint16_t>(b));
                }
                break;
            }
        }
        d.frames += got;
        if (got < want) {
            return d;
        }
    }
}

class ReadFailure : public ::testing::Test {
  protected:
    TestFolder folder;
};

TEST_F(ReadFailure, InsideTheDataIsAnErrorWithTheSystemsReason) {
    struct Kind {
        Reader reader;
        int channels, bits;
        const char* name;
    } kinds[] = {
        {Reader::Read16, 2, 16, "Read16"},     {Reader::Read8, 2, 8, "Read8"},
        {Reader::Channels16, 2, 16, "stereo"}, {Reader::Channels16, 1, 16, "mono 16"},
        {Reader::Channels8, 1, 8, "mono 8"},   {Reader::Sample16, 2, 16, "ReadSample16"},
    };
    for (const Kind& k : kinds) {
        const int frameBytes = k.channels * k.bits / 8;
        const wav::Bytes file = PatternFile(k.channels, k.bits, kDataBytes / frameBytes);
        wav::Spit(folder.Host("in.wav"), file);
        // The n-th block load after the open fails: block n of the file (the open read
        // block 0), for EIO and for a read that comes back empty as if the file ended.
        for (int error : {EIO, 0}) {
            for (int n : {1, 2, 3}) {
                const std::string what = std::string(k.name) + ", block " + std::to_string(n) +
                                         ", errno " + std::to_string(error);
                std::string path = folder.Drive("in.wav");
                Waveform_ w;
                ASSERT_EQ(w.OpenRead(path, 0), 1) << what;
                const int64_t framesInFile = w.m_frames;
                plat::faults::Scope faults;
                plat::faults::FailNth(Op::Read, n, error);
                const Delivered d = ReadAll(w, k.reader);

                // Everything before the failing block came, exactly as the file has it;
                // nothing after it, and no zeros in its place.
                const int64_t before = (int64_t{n} * kBlockBytes - kDataStart) / frameBytes;
                EXPECT_LT(d.frames, framesInFile) << what;
                EXPECT_GE(d.frames, before - 3800) << what;
                EXPECT_LE(d.frames, before) << what;
                ASSERT_LE(d.bytes.size(), file.size() - kDataStart) << what;
                EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), file.begin() + kDataStart))
                    << what;
                EXPECT_EQ(w.m_error, Waveform_::ErrorRead) << what;
                EXPECT_EQ(w.m_errorDetail, error) << what;
            }
        }
    }
}

TEST_F(ReadFailure, AFailedBlockIsReadAgainNotTakenAsEmpty) {
    wav::Spit(folder.Host("in.wav"), PatternFile(2, 16, kDataBytes / 4));
    std::string path = folder.Drive("in.wav");
    Waveform_ w;
    ASSERT_EQ(w.OpenRead(path, 0), 1);
    plat::faults::Scope faults;
    plat::faults::FailNth(Op::Read, 1, EIO);
    std::vector<int16_t> buffer(2 * 40000);
    const int first = w.Read16(40000, buffer.data());
    EXPECT_LT(first, 40000);
    EXPECT_EQ(w.m_error, Waveform_::ErrorRead);
    // The disk answers again: the same frames come, from the file.
    ASSERT_GE(w.Seek(0, first, 0), 0);
    EXPECT_EQ(w.Read16(40000 - first, buffer.data() + 2 * first), 40000 - first);
    std::string again = folder.Drive("in.wav");
    Waveform_ fresh;
    ASSERT_EQ(fresh.OpenRead(again, 0), 1);
    std::vector<int16_t> expect(2 * 40000);
    ASSERT_EQ(fresh.Read16(40000, expect.data()), 40000);
    EXPECT_EQ(buffer, expect);
}

TEST_F(ReadFailure, AFileThatShrinksWhileOpenEndsTheDataWithAnError) {
    wav::Spit(folder.Host("in.wav"), PatternFile(2, 16, kDataBytes / 4));
    std::string path = folder.Drive("in.wav");
    Waveform_ w;
    ASSERT_EQ(w.OpenRead(path, 0), 1);
    std::filesystem::resize_file(folder.Host("in.wav"), 300001);  // mid-frame, third block
    const Delivered d = ReadAll(w, Reader::Read16);
    EXPECT_EQ(d.frames, (300001 - kDataStart) / 4);
    EXPECT_EQ(w.m_error, Waveform_::ErrorRead);
    EXPECT_EQ(w.m_errorDetail, 0);
}

TEST_F(ReadFailure, TheEndOfTheDataIsNoError) {
    // Data followed by another chunk, and data that ends with the file: reading on past
    // the last frame is the ordinary end.
    for (bool trailer : {false, true}) {
        wav::Bytes file = PatternFile(2, 16, 5000);
        if (trailer) {
            file = wav::Cat(file, wav::Chunk("LIST", wav::Bytes(40, 'i')));
        }
        wav::Spit(folder.Host("in.wav"), file);
        std::string path = folder.Drive("in.wav");
        Waveform_ w;
        ASSERT_EQ(w.OpenRead(path, 0), 1);
        std::vector<int16_t> buffer(2 * 8000);
        EXPECT_EQ(w.Read16(4000, buffer.data()), 4000);
        // The cursor reads on into the trailing chunk (48 bytes, 12 frames' worth).
        EXPECT_EQ(w.Read16(4000, buffer.data()), trailer ? 1012 : 1000);
        EXPECT_EQ(w.Read16(4000, buffer.data()), 0);
        EXPECT_EQ(w.m_error, 0) << trailer;
    }
}

TEST_F(ReadFailure, TheHeaderKeepsWhatItClaimedAndWhatWasTaken) {
    const wav::Bytes fmt = wav::Chunk("fmt ", wav::Fmt(1, 8000, 16));
    struct Case {
        uint32_t claim;
        int held;  // sample bytes in the file
        int64_t taken;
    } cases[] = {{0x7FFFF000, 600, 600}, {0xFFFFFFFF, 7, 7}, {0, 600, 0}, {100, 600, 100}};
    for (const Case& c : cases) {
        wav::Spit(folder.Host("c.wav"),
                  wav::Riff({fmt, wav::Chunk("data", wav::Bytes(c.held, 1), c.claim)}));
        std::string path = folder.Drive("c.wav");
        Waveform_ w;
        ASSERT_EQ(w.OpenRead(path, 0), 1) << c.claim;
        EXPECT_EQ(w.m_dataClaimed, c.claim);
        EXPECT_EQ(w.m_dataBytes, c.taken);
        EXPECT_EQ(w.m_frames, c.taken / 2);
    }
}

}  // namespace
