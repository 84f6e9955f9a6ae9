// Waveform_ as a stream: positions, samples, frame blocks, channel views, the open/close
// state machine and a full disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "audio/waveform.h"
#include "tests/audio/wav_builder.h"
#include "tests/platform/test_folder.h"

namespace {

using wav::Bytes;

struct Format {
    int channels, bits;
};

int16_t SampleAt(int64_t frame, int channel, int bits) {
    int v = static_cast<int>((frame * 7919 + channel * 104729) % 65536) - 32768;
    return static_cast<int16_t>(bits == 8 ? v >> 8 : v);
}

// Writes `frames` frames of a known pattern through WriteChannels and returns the path.
std::string WritePattern(const TestFolder& folder, const std::string& name, Format f,
                         int64_t frames) {
    std::string path = folder.Drive(name);
    Waveform_ w;
    w.m_channels = f.channels;
    w.m_bits = static_cast<int16_t>(f.bits);
    w.m_sampleRate = 44100;
    w.m_frames = frames;
    EXPECT_EQ(w.OpenWrite(path), 1);
    std::vector<std::vector<int16_t>> ch(f.channels, std::vector<int16_t>(frames));
    std::vector<const int16_t*> ptrs;
    for (int c = 0; c < f.channels; ++c) {
        for (int64_t i = 0; i < frames; ++i) {
            ch[c][i] = SampleAt(i, c, f.bits);
        }
        ptrs.push_back(ch[c].data());
    }
    EXPECT_EQ(w.WriteChannels(static_cast<int>(frames), ptrs.data()), frames);
    EXPECT_EQ(w.Close(), 1);
    return path;
}

class WaveformTest : public ::testing::Test {
  protected:
    TestFolder folder;
};

// Whole-file reads against one-frame and odd-size reads, across the 131072-byte edges.
TEST_F(WaveformTest, FramesReadBackInAnyPieceSize) {
    const int64_t frames = 100003;  // > 3 blocks of 16-bit stereo
    for (Format f : {Format{1, 8}, Format{2, 8}, Format{1, 16}, Format{2, 16}}) {
        std::string path = WritePattern(folder, "p.wav", f, frames);
        const int bytes = (f.bits / 8) * f.channels;
        Waveform_ w;
        ASSERT_EQ(w.OpenRead(path, 0), 1);
        ASSERT_EQ(w.m_frames, frames);
        Bytes whole(frames * bytes + 64);
        auto readFrames = [&](int n, uint8_t* out) {
            return f.bits == 8 ? w.Read8(n, out) : w.Read16(n, reinterpret_cast<int16_t*>(out));
        };
        ASSERT_EQ(readFrames(static_cast<int>(frames) + 10, whole.data()), frames);
        whole.resize(frames * bytes);
        // The samples are the pattern, in file layout.
        for (int64_t i = 0; i < frames; i += 4999) {
            for (int c = 0; c < f.channels; ++c) {
                int16_t v = f.bits == 8
                                ? static_cast<int16_t>(whole[i * f.channels + c] - 128)
                                : reinterpret_cast<int16_t*>(whole.data())[i * f.channels + c];
                ASSERT_EQ(v, SampleAt(i, c, f.bits)) << i;
            }
        }
        for (int piece : {1, 777, 16385}) {
            ASSERT_EQ(w.Seek(0, 0, 0), w.m_channelStart[0]);
            Bytes got, buf(piece * bytes);
            for (int n; (n = readFrames(piece, buf.data())) > 0;) {
                got.insert(got.end(), buf.begin(), buf.begin() + n * bytes);
            }
            EXPECT_EQ(got, whole) << f.channels << "ch " << f.bits << "-bit, pieces of " << piece;
        }
        // ReadChannels gives the same samples, one buffer per channel.
        ASSERT_EQ(w.Seek(0, 0, 0), 58);
        std::vector<std::vector<int16_t>> ch(f.channels, std::vector<int16_t>(frames + 5, 99));
        std::vector<int16_t*> ptrs;
        for (auto& v : ch) {
            ptrs.push_back(v.data());
        }
        EXPECT_EQ(w.ReadChannels(static_cast<int>(frames) + 5, ptrs.data()), frames);
        for (int c = 0; c < f.channels; ++c) {
            for (int64_t i = 0; i < frames; ++i) {
                ASSERT_EQ(ch[c][i], SampleAt(i, c, f.bits)) << c << " " << i;
            }
            EXPECT_EQ(ch[c][frames], 99);  // nothing beyond the frames delivered
        }
    }
}

TEST_F(WaveformTest, PositionsOfFramesAndChannels) {
    // Data at offset 44, 16-bit stereo.
    wav::Spit(folder.Host("44.wav"), wav::Riff({wav::Chunk("fmt ", wav::Fmt(2, 44100, 16)),
                                                wav::Chunk("data", Bytes(40))}));
    std::string path = folder.Drive("44.wav");
    Waveform_ w;
    ASSERT_EQ(w.OpenRead(path, 0), 1);
    EXPECT_EQ(w.m_channelStart[0], 44);
    EXPECT_EQ(w.m_channelStart[1], 46);
    EXPECT_EQ(w.SampleOffset(1, 10), 86);
    EXPECT_EQ(w.SampleOffset(0, 0), 44);
    EXPECT_EQ(w.Seek(1, 3, w.m_playCursor), 58);
    EXPECT_EQ(w.m_cursors[1].m_pos, 58);
    EXPECT_EQ(w.m_cursors[0].m_pos, 44);              // the play cursor never moves cursor 0
    EXPECT_EQ(w.SampleOffset(2, 0), -1);              // no such channel
    EXPECT_EQ(w.Seek(0, 0, 2), -1);                   // no such cursor
    EXPECT_EQ(w.Seek(0, -100, 0), -1);                // before the file
    EXPECT_EQ(w.SampleOffset(1, INT64_MAX / 2), -1);  // beyond any byte position
    EXPECT_EQ(w.m_cursors[0].m_pos, 44);
    w.Close();
    EXPECT_EQ(w.SampleOffset(0, 0), -1);  // closed: no table

    // A file of the system's own: frame f is at 58 + f × block align.
    path = WritePattern(folder, "own.wav", {2, 16}, 10);
    ASSERT_EQ(w.OpenRead(path, 0), 1);
    for (int64_t f : {0, 1, 9, 1000000}) {
        EXPECT_EQ(w.Seek(0, f, 0), 58 + f * 4);
    }
}

TEST_F(WaveformTest, ShortReadAtTheEnd) {
    // 16-bit stereo with 5 bytes of data left: one whole frame comes back.
    Bytes data(4 * 20 + 5, 0x11);
    wav::Spit(folder.Host("s.wav"),
              wav::Riff({wav::Chunk("fmt ", wav::Fmt(2, 8000, 16)), wav::Chunk("data", data)}));
    std::string path = folder.Drive("s.wav");
    Waveform_ w;
    ASSERT_EQ(w.OpenRead(path, 0), 1);
    EXPECT_EQ(w.m_frames, 21);  // 85 / 2 / 2
    ASSERT_EQ(w.Seek(0, 20, 0), 44 + 80);
    int16_t buf[40];
    EXPECT_EQ(w.Read16(10, buf), 1);
    EXPECT_EQ(w.m_cursors[0].m_pos, 44 + 85);
    EXPECT_EQ(w.Read16(10, buf), 0);
    EXPECT_EQ(w.Read8(10, reinterpret_cast<uint8_t*>(buf)), 0);
    EXPECT_EQ(w.m_error, 0);  // block transfers leave m_error alone
}

TEST_F(WaveformTest, SingleSamples) {
    wav::Spit(folder.Host("b.wav"),
              wav::Riff({wav::Chunk("fmt ", wav::Fmt(1, 8000, 8)),
                         wav::Chunk("data", Bytes{0x80, 0x00, 0xFF, 0x34, 0x12})}));
    std::string path = folder.Drive("b.wav");
    Waveform_ w;
    ASSERT_EQ(w.OpenRead(path, 0), 1);
    int8_t s8;
    const int8_t expect8[] = {0, -128, 127};
    for (int8_t e : expect8) {
        ASSERT_EQ(w.ReadSample8(&s8), 1);
        EXPECT_EQ(s8, e);
    }
    int16_t s16;
    ASSERT_EQ(w.ReadSample16(&s16), 1);
    EXPECT_EQ(s16, 0x1234);
    w.m_errorDetail = 77;
    EXPECT_EQ(w.ReadSample16(&s16), 0);  // at the end
    EXPECT_EQ(w.m_error, Waveform_::ErrorRead);
    EXPECT_EQ(w.m_errorDetail, 77);
    EXPECT_EQ(w.ReadSample8(&s8), 0);
    w.Close();
    EXPECT_EQ(w.WriteSample16(1), 0);  // closed
    EXPECT_EQ(w.m_error, Waveform_::ErrorWrite);
    EXPECT_EQ(w.WriteSample8(1), 0);

    path = folder.Drive("w.wav");
    w.m_channels = 1;
    w.m_bits = 8;
    w.m_sampleRate = 8000;
    w.m_frames = 5;
    ASSERT_EQ(w.OpenWrite(path), 1);
    for (int8_t v : {0, -128, 127}) {
        EXPECT_EQ(w.WriteSample8(v), 1);
    }
    EXPECT_EQ(w.WriteSample16(-2), 1);
    ASSERT_EQ(w.Close(), 1);
    Bytes file = wav::Slurp(folder.Host("w.wav"));
    EXPECT_EQ(Bytes(file.begin() + 58, file.end()), (Bytes{0x80, 0x00, 0xFF, 0xFE, 0xFF}));
}

TEST_F(WaveformTest, ChannelViews) {
    // 8-bit values are stored as (v + 128) mod 256.
    {
        std::string path = folder.Drive("v.wav");
        Waveform_ w;
        w.m_channels = 2;
        w.m_bits = 8;
        w.m_sampleRate = 8000;
        w.m_frames = 3;
        ASSERT_EQ(w.OpenWrite(path), 1);
        const int16_t left[] = {0, 200, -200}, right[] = {-128, 127, 1000};
        const int16_t* both[] = {left, right};
        EXPECT_EQ(w.WriteChannels(3, both), 3);
        ASSERT_EQ(w.Close(), 1);
        Bytes file = wav::Slurp(folder.Host("v.wav"));
        EXPECT_EQ(Bytes(file.begin() + 58, file.end()),
                  (Bytes{128, 0, 72, 255, 184, static_cast<uint8_t>((1000 + 128) % 256)}));
    }
    // More than two channels: 16 bits only.
    struct Case {
        int channels, bits, frames, expect;
    } cases[] = {
        {3, 16, 20000, 20000},  // chunks of 16384 / 3 = 5461 frames
        {7, 16, 9, 9},         {3, 8, 10, 0}, {1, 24, 10, 0}, {2, 12, 10, 0},
    };
    for (const Case& c : cases) {
        std::string path = folder.Drive("m.wav");
        std::vector<std::vector<int16_t>> ch(c.channels, std::vector<int16_t>(c.frames));
        std::vector<int16_t*> ptrs;
        for (int k = 0; k < c.channels; ++k) {
            for (int i = 0; i < c.frames; ++i) {
                ch[k][i] = static_cast<int16_t>(i * 10 + k);
            }
            ptrs.push_back(ch[k].data());
        }
        Waveform_ w;
        w.m_channels = c.channels;
        w.m_bits = static_cast<int16_t>(c.bits);
        w.m_sampleRate = 8000;
        w.m_frames = c.frames;
        ASSERT_EQ(w.OpenWrite(path), 1);
        EXPECT_EQ(w.WriteChannels(c.frames, ptrs.data()), c.expect) << c.channels << "/" << c.bits;
        ASSERT_EQ(w.Close(), 1);
        if (c.expect == 0) {
            EXPECT_EQ(wav::Slurp(folder.Host("m.wav")).size(), 58u);
            continue;
        }
        Waveform_ r;
        ASSERT_EQ(r.OpenRead(path, 0), 1);
        std::vector<std::vector<int16_t>> back(c.channels, std::vector<int16_t>(c.frames));
        std::vector<int16_t*> bptrs;
        for (auto& v : back) {
            bptrs.push_back(v.data());
        }
        EXPECT_EQ(r.ReadChannels(c.frames, bptrs.data()), c.frames);
        EXPECT_EQ(back, ch);
    }
    // Reading a 3-channel 8-bit file gives nothing.
    wav::Spit(folder.Host("3x8.wav"),
              wav::Riff({wav::Chunk("fmt ", wav::Fmt(3, 8000, 8)), wav::Chunk("data", Bytes(30))}));
    std::string path = folder.Drive("3x8.wav");
    Waveform_ r;
    ASSERT_EQ(r.OpenRead(path, 0), 1);
    int16_t a[10], b[10], c[10];
    int16_t* three[] = {a, b, c};
    EXPECT_EQ(r.ReadChannels(10, three), 0);
    EXPECT_EQ(r.m_cursors[0].m_pos, 44);
}

TEST_F(WaveformTest, OpenCloseStateMachine) {
    std::string first = folder.Drive("first.wav");
    std::string second = WritePattern(folder, "second.wav", {1, 16}, 10);
    Waveform_ w;
    EXPECT_EQ(w.Close(), 1);  // closed: nothing to do
    w.m_channels = 1;
    w.m_bits = 16;
    w.m_sampleRate = 8000;
    w.m_frames = 0;
    ASSERT_EQ(w.OpenWrite(first), 1);
    EXPECT_EQ(w.m_openMode, 2);
    const int16_t s[3] = {5, 6, 7};
    EXPECT_EQ(w.Write16(3, s), 3);
    w.m_frames = 3;
    // Opening another file for reading finishes this one first: its header is rewritten.
    ASSERT_EQ(w.OpenRead(second, 0), 1);
    EXPECT_EQ(w.m_openMode, 1);
    Bytes h = wav::Slurp(folder.Host("first.wav"));
    ASSERT_EQ(h.size(), 64u);
    EXPECT_EQ(wav::Get32(h, 46), 3u);
    EXPECT_EQ(wav::Get32(h, 54), 6u);
    EXPECT_EQ(w.m_frames, 10);
    EXPECT_EQ(w.m_cursorCount, 2);
    // Closing a file opened for reading leaves it as it was.
    Bytes before = wav::Slurp(folder.Host("second.wav"));
    EXPECT_EQ(w.Close(), 1);
    EXPECT_EQ(w.m_openMode, 0);
    EXPECT_EQ(w.m_channelStart, nullptr);
    EXPECT_EQ(wav::Slurp(folder.Host("second.wav")), before);
    // Reopened many times, as the main window's streams are.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(w.OpenRead(second, i % 2), 1);
    }
    // The destructor closes a created file with its header written.
    {
        Waveform_ d;
        d.m_channels = 2;
        d.m_bits = 8;
        d.m_sampleRate = 8000;
        d.m_frames = 0;
        std::string path = folder.Drive("d.wav");
        ASSERT_EQ(d.OpenWrite(path), 1);
        const uint8_t f[4] = {1, 2, 3, 4};
        d.Write8(2, f);
        d.m_frames = 2;
    }
    Bytes d = wav::Slurp(folder.Host("d.wav"));
    ASSERT_EQ(d.size(), 62u);
    EXPECT_EQ(wav::Get32(d, 46), 2u);
}

// Writes meeting a full disk: reported as the layer says, the bytes that went stay.
TEST_F(WaveformTest, FullDiskWhileWritingFrames) {
    std::string path = folder.Drive("full.wav");
    std::string report = wav::WithFileSizeLimit(150000, [&] {
        Waveform_ w;
        w.m_channels = 1;
        w.m_bits = 8;
        w.m_sampleRate = 8000;
        w.m_frames = 7;
        std::string p = path;
        std::string out = "open " + std::to_string(w.OpenWrite(p));
        Bytes frames(200000);
        for (size_t i = 0; i < frames.size(); ++i) {
            frames[i] = static_cast<uint8_t>(i);
        }
        out += " write " + std::to_string(w.Write8(1000, frames.data()));
        out += " flush " + std::to_string(w.Flush());
        // Block 0 stays cached (the play cursor stands in it), block 1 joins it.
        out += " write " + std::to_string(w.Write8(199000, frames.data() + 1000));
        out += " flush " + std::to_string(w.Flush());  // block 1 does not fit
        out += " close " + std::to_string(w.Close());
        out += " error " + std::to_string(w.m_error) + " mode " + std::to_string(w.m_openMode);
        return out;
    });
    EXPECT_EQ(report, "open 1 write 1000 flush 1 write 199000 flush 0 close 0 error 0 mode 0");
    Bytes got = wav::Slurp(folder.Host("full.wav"));
    ASSERT_EQ(got.size(), 150000u);
    // What the first flush wrote, and what went of block 1 before the disk was full.
    EXPECT_EQ(wav::Get32(got, 46), 7u);
    for (size_t i = 58; i < 1058; ++i) {
        ASSERT_EQ(got[i], static_cast<uint8_t>(i - 58)) << i;
    }
    for (size_t i = kBlockBytes; i < got.size(); ++i) {
        ASSERT_EQ(got[i], static_cast<uint8_t>(i - 58)) << i;
    }
}

TEST_F(WaveformTest, FullDiskWhileRewritingTheHeader) {
    std::string path = folder.Drive("full.wav");
    std::string report = wav::WithFileSizeLimit(150000, [&] {
        Waveform_ w;
        w.m_channels = 1;
        w.m_bits = 8;
        w.m_sampleRate = 8000;
        w.m_frames = 7;
        std::string p = path;
        std::string out = "open " + std::to_string(w.OpenWrite(p));
        // With the play cursor elsewhere, block 0 is reused and written out whole.
        w.Seek(0, 5 * kBlockBytes, w.m_playCursor);
        Bytes frames(200000);
        for (size_t i = 0; i < frames.size(); ++i) {
            frames[i] = static_cast<uint8_t>(i);
        }
        out += " write " + std::to_string(w.Write8(200000, frames.data()));
        // The header needs block 0 back, and block 1 cannot make room.
        w.m_frames = 200000;
        out += " close " + std::to_string(w.Close());
        out += " error " + std::to_string(w.m_error) + "/" + std::to_string(w.m_errorDetail);
        out += " mode " + std::to_string(w.m_openMode);
        w.CloseFile();
        return out;
    });
    EXPECT_EQ(report, "open 1 write 200000 close 0 error 12/0 mode 2");
    Bytes got = wav::Slurp(folder.Host("full.wav"));
    ASSERT_EQ(got.size(), 150000u);
    EXPECT_EQ(wav::Get32(got, 46), 7u);  // the header of OpenWrite
    for (size_t i = 58; i < got.size(); i += 997) {
        ASSERT_EQ(got[i], static_cast<uint8_t>(i - 58)) << i;
    }
}

TEST_F(WaveformTest, FullDiskBeforeTheHeader) {
    std::string report;
    // The header goes into the cache; only the write-back at Close meets the limit.
    report = wav::WithFileSizeLimit(20, [&] {
        Waveform_ w;
        w.m_channels = 1;
        w.m_bits = 8;
        w.m_sampleRate = 8000;
        w.m_frames = 0;
        std::string p = folder.Drive("tiny.wav");
        std::string out = "open " + std::to_string(w.OpenWrite(p));
        out += " close " + std::to_string(w.Close());
        out += " mode " + std::to_string(w.m_openMode);
        return out;
    });
    // CloseFile closes the file all the same.
    EXPECT_EQ(report, "open 1 close 0 mode 0");
    EXPECT_EQ(wav::Slurp(folder.Host("tiny.wav")).size(), 20u);
}

}  // namespace

namespace {

// Data of 3 GiB in a sparse file (it takes no disk space): refused under the 2 GiB default,
// taken whole where the owner lifts the limit to the format's 4 GiB, and readable to its
// last frame, beyond 2 GiB, with the samples written there.
TEST_F(WaveformTest, DataBeyondTwoGiBWhereTheOwnerTakesIt) {
    const int64_t dataBytes = int64_t{3} << 30;
    Bytes header = wav::Riff({wav::Chunk("fmt ", wav::Fmt(2, 44100, 16)), wav::Chunk("data", {})});
    const Bytes last = {0x34, 0x12, 0xcd, 0xab};  // the last frame: 0x1234, -0x5433
    wav::Spit(folder.Host("big.wav"), header);
    // The data chunk's size field is the header's last four bytes.
    {
        std::fstream f(folder.Host("big.wav"), std::ios::in | std::ios::out | std::ios::binary);
        const uint32_t size = static_cast<uint32_t>(dataBytes);
        const char bytes[4] = {static_cast<char>(size), static_cast<char>(size >> 8),
                               static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
        f.seekp(static_cast<std::streamoff>(header.size() - 4));
        f.write(bytes, 4);
        f.seekp(static_cast<std::streamoff>(header.size() + dataBytes - 4));
        f.write(reinterpret_cast<const char*>(last.data()), 4);
    }
    std::string path = folder.Drive("big.wav");
    Waveform_ refused;
    EXPECT_EQ(refused.OpenRead(path, 0), 0);
    EXPECT_EQ(refused.m_error, Waveform_::ErrorHeader);

    Waveform_ whole;
    whole.m_dataLimit = Waveform_::kWholeWavData;
    ASSERT_EQ(whole.OpenRead(path, 0), 1);
    EXPECT_EQ(whole.m_frames, dataBytes / 4);
    ASSERT_GE(whole.Seek(0, whole.m_frames - 2, 0), 0);
    int16_t frames[4] = {1, 1, 1, 1};
    ASSERT_EQ(whole.ReadFrames(2, frames), 2);
    EXPECT_EQ(frames[0], 0);
    EXPECT_EQ(frames[1], 0);
    EXPECT_EQ(frames[2], 0x1234);
    EXPECT_EQ(frames[3], -0x5433);
}

}  // namespace
