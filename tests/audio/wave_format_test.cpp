// Which WAV files the reader accepts, with what format and failure detail, and the exact
// header the writer produces.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/waveform.h"
#include "tests/audio/wav_builder.h"
#include "tests/platform/test_folder.h"

namespace {

using wav::Bytes;
using wav::Chunk;
using wav::Fmt;
using wav::Riff;

// The bytes run 3, 10, 17 and so on modulo 256. Since 7 is odd, the pattern goes through 256
// distinct values before it repeats.
Bytes Samples(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return b;
}

// The callers pass an n below the current size, so this drops the tail and imitates a file or a
// chunk body that stops early. A larger n would append zero bytes instead.
Bytes Cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// Lengthens the body to n bytes. The filler is 0xEE and not zero, so a reader that took the extra
// bytes for a field would get a conspicuous value.
Bytes Padded(Bytes b, size_t n) {
    b.resize(n, 0xEE);
    return b;
}

// Overwrites four bytes in place, lowest byte first, as RIFF stores its numbers. The caller must
// keep at + 4 within the size, because the indexing is unchecked. With at = 4 it replaces the RIFF
// size field.
Bytes WithU32(Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    return b;
}

// What the reader must report for a file it accepts. The count is of whole frames, so 13 data
// bytes of 24-bit stereo (6 bytes a frame) make 2 frames and the last byte counts for nothing.
struct Accepted {
    int channels;
    double rate;
    int bits;
    int64_t frames;
    int64_t dataStart;  // byte offset of the first sample
};

// One file with its expected outcome. A detail of 0 or more is the m_errorDetail of a refusal; the
// format is then not looked at, which is why those rows leave it as {}.
struct ReadCase {
    const char* name;
    Bytes file;
    int detail;  // -1: accepted
    Accepted format;
};

// The expected offsets are sums of whole chunks: 12 bytes of RIFF header, then 8 bytes of header
// plus the body for each chunk, and last the 8-byte header of the data chunk. The plain case is 12
// + 24 + 8 = 44.
std::vector<ReadCase> ReadCases() {
    const Bytes fmt16 = Chunk("fmt ", Fmt(2, 44100, 16));
    // The last argument adds the two-byte extension size, which makes the body 18 bytes and moves
    // the first sample from 44 to 46.
    const Bytes fmt18 = Chunk("fmt ", Fmt(2, 44100, 16, 1, true));
    const Bytes data10 = Chunk("data", Samples(10));
    // No pad byte is added, so this chunk takes 8 + 15 = 23 bytes and whatever follows it starts
    // at an odd distance. The 23 in the sums below is this chunk.
    const Bytes list = Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'a',
                                           'b', 0});  // 15 bytes: odd
    const Bytes fact = Chunk("fact", Bytes{2, 0, 0, 0});
    // It is 12 + 24 + 18 = 54 bytes long. The rows that cut it rely on this layout: 40 ends just
    // after the "data" identifier, and 44 ends just after the data size.
    const Bytes canonical = Riff({fmt16, data10});
    // Ten data bytes at 4 bytes a frame give 2 whole frames; the 2 bytes left over are not
    // counted.
    const Accepted stereo16{2, 44100, 16, 2, 44};
    // The refusal codes follow the order of the header: 0 for RIFF, 1 for WAVE, 2 for finding fmt,
    // 3 for the format tag, 4 channels, 5 rate, 6 byte rate, 7 block align, 8 bits, 9 for finding
    // data. A missing field and a bad value share a code. The fmt body starts at 20, so a cut at
    // 33 leaves one of the two block align bytes (32 and 33) and gives 7. A new check placed
    // between two steps would shift the codes expected here.
    return {
        {"canonical 16-byte fmt", canonical, -1, stereo16},
        {"18-byte fmt", Riff({fmt18, data10}), -1, {2, 44100, 16, 2, 46}},
        {"lower-case riff/wave", Riff({fmt16, data10}, "riff", "wave"), -1, stereo16},
        {"mixed-case RiFf/WaVe", Riff({fmt16, data10}, "RiFf", "wAvE"), -1, stereo16},
        {"LIST and fact around fmt",
         Riff({list, fmt16, fact, data10}),
         -1,
         {2, 44100, 16, 2, 12 + 23 + 24 + 12 + 8}},
        {"LIST after data", Riff({fmt16, data10, list}), -1, stereo16},
        {"odd chunk without pad byte",
         Riff({fmt16, Chunk("junk", Bytes(3, 1)), data10}),
         -1,
         {2, 44100, 16, 2, 44 + 11}},
        {"fmt larger than its fields",
         Riff({Chunk("fmt ", Padded(Fmt(1, 8000, 8), 40)), Chunk("data", Samples(5))}),
         -1,
         {1, 8000, 8, 5, 12 + 48 + 8}},
        {"8-bit mono",
         Riff({Chunk("fmt ", Fmt(1, 11025, 8)), Chunk("data", Samples(7))}),
         -1,
         {1, 11025, 8, 7, 44}},
        {"24-bit is read (3 bytes a sample)",
         Riff({Chunk("fmt ", Fmt(2, 48000, 24)), Chunk("data", Samples(13))}),
         -1,
         {2, 48000, 24, 2, 44}},
        // The data is the smaller of the claim and what the file holds.
        {"data size beyond the file",
         Riff({fmt16, Chunk("data", Samples(4), 4000)}),
         -1,
         {2, 44100, 16, 1, 44}},
        {"data of 2 GiB or more on a short file",
         Riff({fmt16, Chunk("data", Samples(8), 0x80000000)}),
         -1,
         {2, 44100, 16, 2, 44}},
        {"streaming size 0xFFFFFFFF",
         Riff({fmt16, Chunk("data", Samples(12), 0xFFFFFFFF)}),
         -1,
         {2, 44100, 16, 3, 44}},
        {"sox's pipe size 0x7FFFF000",
         Riff({fmt16, Chunk("data", Samples(12), 0x7FFFF000)}),
         -1,
         {2, 44100, 16, 3, 44}},
        {"data size 0", Riff({fmt16, Chunk("data", Samples(12), 0)}), -1, {2, 44100, 16, 0, 44}},
        {"truncated in the middle of a frame",
         Riff({fmt16, Chunk("data", Samples(11), 16)}),
         -1,
         {2, 44100, 16, 2, 44}},
        {"claim smaller than the file keeps the claim",
         Riff({fmt16, Chunk("data", Samples(16), 8)}),
         -1,
         {2, 44100, 16, 2, 44}},
        {"no byte after the data header", Cut(canonical, 44), -1, {2, 44100, 16, 0, 44}},

        // The extensible header with the PCM sub-format is PCM.
        {"extensible 16-bit stereo",
         Riff({Chunk("fmt ", wav::FmtExtensible(2, 44100, 16)), data10}),
         -1,
         {2, 44100, 16, 2, 12 + 48 + 8}},
        {"extensible 8-bit mono",
         Riff({Chunk("fmt ", wav::FmtExtensible(1, 8000, 8)), Chunk("data", Samples(5))}),
         -1,
         {1, 8000, 8, 5, 68}},
        {"extensible 24-bit stereo is read (3 bytes a sample)",
         Riff({Chunk("fmt ", wav::FmtExtensible(2, 48000, 24)), Chunk("data", Samples(13))}),
         -1,
         {2, 48000, 24, 2, 68}},

        // Odd chunks: the pad byte is skipped when the file has one, not when it has none.
        {"padded odd chunk before fmt",
         Riff({Chunk("junk", Bytes(3, 1), -1, true), fmt16, data10}),
         -1,
         {2, 44100, 16, 2, 12 + 12 + 24 + 8}},
        {"unpadded odd chunk before fmt",
         Riff({Chunk("junk", Bytes(3, 1)), fmt16, data10}),
         -1,
         {2, 44100, 16, 2, 12 + 11 + 24 + 8}},
        {"padded odd chunk between fmt and data",
         Riff({fmt16, Chunk("LIST", Bytes(5, 'x'), -1, true), data10}),
         -1,
         {2, 44100, 16, 2, 36 + 14 + 8}},
        {"padded odd LIST whose pad byte is not zero",
         Riff({fmt16, wav::Cat(Chunk("LIST", Bytes(5, 'x')), Bytes{'q'}), data10}),
         -1,
         {2, 44100, 16, 2, 36 + 14 + 8}},
        {"odd fmt chunk, padded",
         Riff({Chunk("fmt ", Padded(Fmt(2, 44100, 16), 17), -1, true), data10}),
         -1,
         {2, 44100, 16, 2, 12 + 26 + 8}},
        {"odd fmt chunk, unpadded",
         Riff({Chunk("fmt ", Padded(Fmt(2, 44100, 16), 17)), data10}),
         -1,
         {2, 44100, 16, 2, 12 + 25 + 8}},

        {"rate 1 Hz", Riff({Chunk("fmt ", Fmt(1, 1, 16)), data10}), -1, {1, 1, 16, 5, 44}},
        {"rate 1 MHz",
         Riff({Chunk("fmt ", Fmt(1, 1000000, 16)), data10}),
         -1,
         {1, 1000000, 16, 5, 44}},
        {"RIFF size ignored", WithU32(canonical, 4, 0xFFFFFFFF), -1, stereo16},
        // A width that is not a whole number of bytes takes the next whole byte: 12 bits are
        // two bytes a sample, so ten bytes hold five frames.
        {"12-bit mono", Riff({Chunk("fmt ", Fmt(1, 8000, 12)), data10}), -1, {1, 8000, 12, 5, 44}},

        {"empty file", Bytes(), 0, {}},
        {"three bytes", Bytes{'R', 'I', 'F'}, 0, {}},
        {"RIFF without size", Cut(canonical, 6), 0, {}},
        {"WAVE instead of RIFF", Riff({fmt16, data10}, "WAVE"), 0, {}},
        {"RIFX", Riff({fmt16, data10}, "RIFX"), 0, {}},
        {"no WAVE", Cut(canonical, 8), 1, {}},
        {"AVI instead of WAVE", Riff({fmt16, data10}, "RIFF", "AVI "), 1, {}},
        {"chunks end before fmt", Riff({list}), 2, {}},
        {"truncated chunk header before fmt", Cut(Riff({list, fmt16}), 12 + 23 + 6), 2, {}},
        {"FMT in capitals", Riff({Chunk("FMT ", Fmt(2, 44100, 16)), data10}), 2, {}},
        {"absurd chunk size before fmt", Riff({Chunk("LIST", Bytes(4), 0xFFFFFFF0), fmt16}), 2, {}},
        {"floating point", Riff({Chunk("fmt ", Fmt(2, 44100, 32, 3)), data10}), 3, {}},
        {"extensible without its extension",
         Riff({Chunk("fmt ", Fmt(2, 44100, 16, 0xFFFE)), data10}),
         3,
         {}},
        {"extensible float",
         Riff({Chunk("fmt ", wav::FmtExtensible(2, 44100, 32, 3)), data10}),
         3,
         {}},
        {"extensible with a foreign identifier",
         Riff({Chunk("fmt ", wav::FmtExtensible(2, 44100, 16, 1, 0x01)), data10}),
         3,
         {}},
        {"extensible cut inside the extension",
         Riff({Chunk("fmt ", Cut(wav::FmtExtensible(2, 44100, 16), 30)), data10}),
         3,
         {}},
        {"fmt without body", Cut(Riff({fmt16}), 20), 3, {}},
        {"no channels field", Cut(Riff({fmt16}), 22), 4, {}},
        {"no sample rate", Cut(Riff({fmt16}), 26), 5, {}},
        {"no byte rate", Cut(Riff({fmt16}), 30), 6, {}},
        {"no block align", Cut(Riff({fmt16}), 33), 7, {}},
        {"no bits per sample", Cut(Riff({fmt16}), 35), 8, {}},
        {"0 channels", Riff({Chunk("fmt ", Fmt(0, 44100, 16)), data10}), 4, {}},
        {"rate 0", Riff({Chunk("fmt ", Fmt(2, 0, 16)), data10}), 5, {}},
        {"rate 2^32 - 1", Riff({Chunk("fmt ", Fmt(2, 0xFFFFFFFF, 16)), data10}), 5, {}},
        {"rate above 1 MHz", Riff({Chunk("fmt ", Fmt(2, 1000001, 16)), data10}), 5, {}},
        {"0 bits", Riff({Chunk("fmt ", Fmt(2, 44100, 0)), data10}), 8, {}},
        {"negative bits", Riff({Chunk("fmt ", Fmt(2, 44100, -8)), data10}), 8, {}},
        {"no data after fmt", Riff({fmt16, list}), 9, {}},
        {"data before fmt", Riff({data10, fmt16}), 9, {}},
        {"DATA in capitals", Riff({fmt16, Chunk("DATA", Samples(10))}), 9, {}},
        {"data without size", Cut(canonical, 40), 9, {}},

    };
}

// GoogleTest builds a new fixture object for each test, so no test sees files left by another.
// Host gives the path the test itself uses for a file, Drive the path handed to Waveform_ for the
// same file.
class WaveFormat : public ::testing::Test {
  protected:
    TestFolder folder;
};

TEST_F(WaveFormat, ReaderAcceptanceTable) {
    int n = 0;
    for (const ReadCase& c : ReadCases()) {
        // The number is the row's place in the table, counted from 0, and each row keeps its own
        // file.
        const std::string name = "case" + std::to_string(n++) + ".wav";
        wav::Spit(folder.Host(name), c.file);
        std::string path = folder.Drive(name);
        // A new object for each row is needed because a successful open leaves an older m_error
        // standing; with a shared one, the check for 0 below would fail after any refusal.
        Waveform_ w;
        int ok = w.OpenRead(path, 0);
        if (c.detail < 0) {
            // This one is an ASSERT because m_channelStart is null after a refusal and is indexed
            // below. It ends the whole test, so the later rows are not tried once it fails.
            ASSERT_EQ(ok, 1) << c.name << ": error " << w.m_error << "/" << w.m_errorDetail;
            EXPECT_EQ(w.m_channels, c.format.channels) << c.name;
            EXPECT_EQ(w.m_sampleRate, c.format.rate) << c.name;
            EXPECT_EQ(w.m_bits, c.format.bits) << c.name;
            // The width is rounded up to whole bytes: 12 bits give (12 + 7) / 8 = 2, and 24 bits
            // give 31 / 8 = 3.
            EXPECT_EQ(w.m_bytesPerSample, (c.format.bits + 7) / 8) << c.name;
            EXPECT_EQ(w.m_frames, c.format.frames) << c.name;
            // Opening leaves both cursors on the first sample, so a read can follow without a
            // Seek. Channel 0 starts at the same byte, since its sample comes first in a frame.
            EXPECT_EQ(w.m_cursors[0].m_pos, c.format.dataStart) << c.name;
            EXPECT_EQ(w.m_channelStart[0], c.format.dataStart) << c.name;
            EXPECT_EQ(w.m_error, 0) << c.name;
            EXPECT_EQ(w.m_playCursor, 1) << c.name;
            EXPECT_EQ(w.m_cursors[1].m_pos, c.format.dataStart) << c.name;
        } else {
            EXPECT_EQ(ok, 0) << c.name;
            // The refusals in the table share this one error; only the detail tells at which step
            // the header failed.
            EXPECT_EQ(w.m_error, Waveform_::ErrorHeader) << c.name;
            EXPECT_EQ(w.m_errorDetail, c.detail) << c.name;
            EXPECT_EQ(w.m_openMode, 1) << c.name;  // stays open until Close
            // A refused header leaves no table of channel offsets, so callers must not index it
            // after a failed open.
            EXPECT_EQ(w.m_channelStart, nullptr) << c.name;
            EXPECT_EQ(w.Close(), 1) << c.name;
            EXPECT_EQ(w.m_openMode, 0) << c.name;
        }
    }
}

// The junk is computed from the seed, so a failure repeats exactly. The sizes run from 1037 to
// 1740 bytes, long enough that a refusal cannot come from a short file.
TEST_F(WaveFormat, GarbageIsRefusedAtTheFirstStep) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        Bytes junk(1000 + seed * 37);
        for (size_t i = 0; i < junk.size(); ++i) {
            // Keeps bits 13 to 20 of the sum. For i = 0 that is seed * 40503 >> 13, which goes
            // from 4 at seed 1 to 98 at seed 20. It steps from 79 to 84 between seeds 16 and 17,
            // past 'R' (82), and stays below 'r' (114), so no file can begin with RIFF in either
            // case. Other constants or more seeds need this checked again.
            junk[i] = static_cast<uint8_t>((i * 2654435761u + seed * 40503u) >> 13);
        }
        wav::Spit(folder.Host("junk.wav"), junk);
        std::string path = folder.Drive("junk.wav");
        Waveform_ w;
        EXPECT_EQ(w.OpenRead(path, 0), 0);
        EXPECT_EQ(w.m_error, Waveform_::ErrorHeader);
        EXPECT_EQ(w.m_errorDetail, 0);
    }
}

// One object goes through all the steps on purpose: each failure must replace the detail of the
// one before, and the final success must leave the last failure in place.
TEST_F(WaveFormat, OpenFailuresKeepErrno) {
    Waveform_ w;
    std::string missing = folder.Drive("missing.wav");
    EXPECT_EQ(w.OpenRead(missing, 0), 0);
    EXPECT_EQ(w.m_error, Waveform_::ErrorOpen);
    EXPECT_EQ(w.m_errorDetail, ENOENT);
    // The folder itself is passed as the file, so the name exists but cannot be read as one; the
    // detail must change from ENOENT to EISDIR.
    std::string dir = folder.drive();
    EXPECT_EQ(w.OpenRead(dir, 0), 0);
    EXPECT_EQ(w.m_errorDetail, EISDIR);
    // OpenWrite takes the format from these fields, so they are filled with plain values and the
    // missing directory is what makes the call fail.
    w.m_channels = 1;
    w.m_bits = 8;
    w.m_sampleRate = 8000;
    w.m_frames = 0;
    // The parent directories do not exist and OpenWrite does not make them. The failure is
    // reported as ErrorCreate, apart from the ErrorOpen of reading, though errno is the same.
    std::string nowhere = folder.Drive("no\\such\\x.wav");
    EXPECT_EQ(w.OpenWrite(nowhere), 0);
    EXPECT_EQ(w.m_error, Waveform_::ErrorCreate);
    EXPECT_EQ(w.m_errorDetail, ENOENT);
    // A success does not clear the last failure.
    wav::Spit(folder.Host("ok.wav"), Riff({Chunk("fmt ", Fmt(1, 8000, 8)), Chunk("data", {})}));
    std::string ok = folder.Drive("ok.wav");
    // Callers have to judge success by the return value, since m_error still holds the older
    // failure afterwards.
    EXPECT_EQ(w.OpenRead(ok, 0), 1);
    EXPECT_EQ(w.m_error, Waveform_::ErrorCreate);
    EXPECT_EQ(w.m_frames, 0);
}

// The header as the writer lays it out, byte for byte.
TEST_F(WaveFormat, ThreeFramesOfEightBitMono) {
    std::string path = folder.Drive("three.wav");
    {
        // The inner block ends the writer's life before the file is read back below.
        Waveform_ w;
        w.m_channels = 1;
        w.m_bits = 8;
        w.m_sampleRate = 22050;
        w.m_frames = 3;
        ASSERT_EQ(w.OpenWrite(path), 1);
        // The writer's header is 12 bytes of RIFF, 26 of fmt (8 + 18), 12 of fact and 8 of data
        // header: 58 in all, where the first sample goes.
        EXPECT_EQ(w.m_cursors[0].m_pos, 58);
        EXPECT_EQ(w.m_bytesPerSample, 1);
        const uint8_t s[3] = {0x80, 0x00, 0xFF};
        // Write8 stores the bytes as they are given, in the unsigned form of 8-bit WAV where 0x80
        // is the middle; they reappear unchanged at the end of the file.
        EXPECT_EQ(w.Write8(3, s), 3);
        EXPECT_EQ(w.Close(), 1);
    }
    // Started from a list: g++ 12 under ThreadSanitizer takes a range insert into an empty
    // vector here for an overflow (-Wstringop-overflow, a false positive).
    Bytes expect = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own identifier and size field: 61 - 8 = 53. The three data
    // bytes are odd in number, yet no pad byte follows them or is counted.
    wav::U32(expect, 53);
    wav::Id(expect, "WAVE");
    wav::Id(expect, "fmt ");
    wav::U32(expect, 18);
    wav::U16(expect, 1);
    wav::U16(expect, 1);
    wav::U32(expect, 22050);
    // Byte rate equals sample rate here because a frame of 8-bit mono is one byte.
    wav::U32(expect, 22050);
    wav::U16(expect, 1);
    wav::U16(expect, 8);
    wav::U16(expect, 0);
    wav::Id(expect, "fact");
    wav::U32(expect, 4);
    // The fact chunk holds the count of frames and the data chunk the count of bytes. Both are 3
    // only because a frame is one byte.
    wav::U32(expect, 3);
    wav::Id(expect, "data");
    wav::U32(expect, 3);
    expect.insert(expect.end(), {0x80, 0x00, 0xFF});
    EXPECT_EQ(wav::Slurp(folder.Host("three.wav")), expect);
    EXPECT_EQ(expect.size(), 61u);
}

// Each row gives the format as set on the object and the header fields that must come out. The
// fields are worked out from the double rate and the rounded-up sample width, so 24-bit with 3
// channels has a block align of 3 * 3 = 9.
TEST_F(WaveFormat, HeaderFieldsFromTheFormat) {
    struct Case {
        int channels, bits;
        double rate;
        int64_t frames;
        uint32_t byteRate, blockAlign, dataBytes, rateField;
    } cases[] = {
        {2, 16, 22050, 10, 88200, 4, 40, 22050},
        {1, 16, 44100.7, 1, 88201, 2, 2, 44100},  // 2 × 44100.7 = 88201.4, truncated
        {2, 12, 8000, 3, 32000, 4, 12, 8000},     // 12 bits take 2 bytes
        {3, 24, 48000, 5, 432000, 9, 45, 48000},
        {1, 8, 1e12, 0, 0xD4A51000, 1, 0, 0xD4A51000},  // beyond 32 bits: the low 32 bits
        {1, 8, -5.9, 0, 0xFFFFFFFB, 1, 0, 0xFFFFFFFB},  // truncated toward zero: -5
    };
    for (const Case& c : cases) {
        std::string path = folder.Drive("h.wav");
        Waveform_ w;
        w.m_channels = c.channels;
        w.m_bits = static_cast<int16_t>(c.bits);
        w.m_sampleRate = c.rate;
        w.m_frames = c.frames;
        ASSERT_EQ(w.OpenWrite(path), 1);
        // Closed without writing a frame. The header therefore announces c.frames frames from
        // m_frames alone, while the file stays at the 58 bytes checked next.
        ASSERT_EQ(w.Close(), 1);
        Bytes h = wav::Slurp(folder.Host("h.wav"));
        ASSERT_EQ(h.size(), 58u);
        // The 50 is the header without its first 8 bytes. Ten frames of 16-bit stereo are 40 data
        // bytes, so the field holds 90.
        EXPECT_EQ(wav::Get32(h, 4), c.dataBytes + 50) << c.rate;
        EXPECT_EQ(wav::Get16(h, 22), c.channels);
        EXPECT_EQ(wav::Get32(h, 24), c.rateField) << c.rate;
        // The product is taken before truncation: 44100.7 Hz at 2 bytes gives 88201, where
        // truncating the rate first would give 88200.
        EXPECT_EQ(wav::Get32(h, 28), c.byteRate) << c.rate;
        EXPECT_EQ(wav::Get16(h, 32), c.blockAlign);
        // The field keeps the width as it was set, 12 for the third row, although block align
        // counts 2 bytes for each such sample.
        EXPECT_EQ(wav::Get16(h, 34), c.bits);
        // The count in the fact chunk sits at 12 + 26 + 8 = 46, and the data size takes the last
        // four bytes of the header, at 54.
        EXPECT_EQ(wav::Get32(h, 46), static_cast<uint32_t>(c.frames));
        EXPECT_EQ(wav::Get32(h, 54), c.dataBytes);
    }
}

// A file written by the system is one the reader takes back with the same format.
TEST_F(WaveFormat, WrittenHeaderReadsBack) {
    std::string path = folder.Drive("back.wav");
    Waveform_ w;
    w.m_channels = 2;
    w.m_bits = 16;
    w.m_sampleRate = 32000;
    w.m_frames = 0;
    ASSERT_EQ(w.OpenWrite(path), 1);
    const int16_t frames[8] = {1, -1, 2, -2, 3, -3, 4, -4};
    // The count is in frames, not samples: 4 stereo frames take all 8 values.
    EXPECT_EQ(w.Write16(4, frames), 4);
    // The frame count changes after OpenWrite: Close writes the new one.
    w.m_frames = 4;
    ASSERT_EQ(w.Close(), 1);
    // A second object is used so that the format below can only have come from the file, not from
    // fields the writer had set.
    Waveform_ r;
    ASSERT_EQ(r.OpenRead(path, 0), 1);
    EXPECT_EQ(r.m_channels, 2);
    EXPECT_EQ(r.m_bits, 16);
    EXPECT_EQ(r.m_sampleRate, 32000);
    EXPECT_EQ(r.m_frames, 4);
    EXPECT_EQ(r.m_channelStart[0], 58);
    // Samples are interleaved, so channel 1 starts one 16-bit sample after channel 0: 58 + 2 = 60.
    EXPECT_EQ(r.m_channelStart[1], 60);
    int16_t got[8];
    EXPECT_EQ(r.Read16(4, got), 4);
    EXPECT_TRUE(std::equal(got, got + 8, frames));
}

// Files written by other tools. sox and ffmpeg are installed for the tests (scripts/deps.sh).
TEST_F(WaveFormat, FilesMadeByOtherTools) {
    // A shell command that makes t.wav, with the format it must yield. The frame count is rate
    // times duration: 22050 * 0.5 = 11025, and 8000 * 0.000375 = 3 for the odd-length file.
    struct Tool {
        const char* name;
        std::string make;
        int channels, bits;
        double rate;
        int64_t frames;
    } tools[] = {
        {"sox",
         "sox -q -n -r 22050 -c 2 -b 16 '" + folder.Host("t.wav") + "' synth 0.5 sine 440 sine 660",
         2, 16, 22050, 11025},
        {"sox 8-bit",
         "sox -q -n -r 8000 -c 1 -b 8 -e unsigned '" + folder.Host("t.wav") +
             "' synth 0.25 sine 300",
         1, 8, 8000, 2000},
        {"sox through a pipe (data size 0x7FFFF000)",
         "sox -q -n -r 8000 -c 1 -b 16 -t wav - synth 0.3 sine 300 | cat > '" +
             folder.Host("t.wav") + "'",
         1, 16, 8000, 2400},
        {"sox 8-bit, odd length (padded)",
         "sox -q -n -r 8000 -c 1 -b 8 -e unsigned '" + folder.Host("t.wav") +
             "' synth 0.000375 sine 300",
         1, 8, 8000, 3},
        {"ffmpeg 96 kHz stereo (extensible header)",
         "ffmpeg -loglevel error -y -f lavfi -i sine=f=500:r=96000:d=0.1 "
         "-ac 2 -c:a pcm_s16le '" +
             folder.Host("t.wav") + "'",
         2, 16, 96000, 9600},
        {"ffmpeg (LIST chunk)",
         "ffmpeg -loglevel error -y -f lavfi -i sine=f=500:r=11025:d=0.2 "
         "-ac 1 -c:a pcm_s16le '" +
             folder.Host("t.wav") + "'",
         1, 16, 11025, 2205},
    };
    for (const Tool& t : tools) {
        // The program name is the command up to its first space, so each command must begin with
        // the program itself, with no variable or path in front.
        std::string tool = t.make.substr(0, t.make.find(' '));
        if (std::system(("command -v " + tool + " >/dev/null").c_str()) != 0) {
            // sox comes with the test dependencies; ffmpeg only with the benchmark ones.
            if (tool == "sox") {
                // ADD_FAILURE marks the test as failed but does not leave it, so the loop goes on
                // to the next entry.
                ADD_FAILURE() << "sox is not installed (scripts/deps.sh test)";
            } else {
                std::printf("note: %s is not installed, its file is not tried\n", tool.c_str());
            }
            continue;
        }
        // The entries share one file name. Removing the old file keeps an earlier entry's output
        // from being taken for this one's.
        std::remove(folder.Host("t.wav").c_str());
        ASSERT_EQ(std::system(t.make.c_str()), 0) << t.make;
        // The samples as the tool itself decodes them.
        std::string raw = folder.Host("t.raw");
        // Raw output has no header, only the samples in the file's own width, so it can be
        // compared byte for byte with what Read8 or Read16 delivers. This step needs sox for the
        // ffmpeg files as well.
        ASSERT_EQ(
            std::system(("sox -q '" + folder.Host("t.wav") + "' -t raw '" + raw + "'").c_str()), 0);
        Bytes expect = wav::Slurp(raw);

        std::string path = folder.Drive("t.wav");
        Waveform_ w;
        ASSERT_EQ(w.OpenRead(path, 0), 1) << t.name << " " << w.m_errorDetail;
        EXPECT_EQ(w.m_channels, t.channels) << t.name;
        EXPECT_EQ(w.m_bits, t.bits) << t.name;
        EXPECT_EQ(w.m_sampleRate, t.rate) << t.name;
        EXPECT_EQ(w.m_frames, t.frames) << t.name;
        // The 16 spare bytes leave room past the expected samples; the resize below drops them
        // before the comparison.
        Bytes got(expect.size() + 16);
        // The reading call must match the width of the file. Both take a count of frames, so 11025
        // frames of 16-bit stereo fill 44100 bytes of the buffer.
        int frames = t.bits == 8 ? w.Read8(static_cast<int>(t.frames), got.data())
                                 : w.Read16(static_cast<int>(t.frames),
                                            reinterpret_cast<int16_t*>(got.data()));
        EXPECT_EQ(w.m_error, 0) << t.name;
        // For the odd-length file this must be 3: the pad byte after the data is not a frame.
        EXPECT_EQ(frames, t.frames) << t.name;
        got.resize(expect.size());
        EXPECT_EQ(got, expect) << t.name;
    }
}

}  // namespace
