// The block cache: reads and writes across block edges, the reuse rules, write-back.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>

#include "audio/buffered_file.h"
#include "tests/audio/wav_builder.h"
#include "tests/platform/lnk_builder.h"
#include "tests/platform/test_folder.h"

namespace {

using wav::Bytes;

// The output of mt19937 is fixed by the C++ standard, so the same size and seed give the same
// bytes again. Tests rely on this when they rebuild expected data instead of keeping a copy.
Bytes Pattern(size_t n, uint32_t seed = 1) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto& x : b) {
        x = static_cast<uint8_t>(rng());
    }
    return b;
}

// Gives each test a folder of its own, reachable in two ways: Drive() makes the path handed to
// BufferedFile, Host() the one used to read or write the same file directly, past the cache.
class BufferedFileTest : public ::testing::Test {
  protected:
    TestFolder folder;
    // Writes through the host path, so the content is on disk before a BufferedFile opens the
    // returned drive path.
    std::string Make(const std::string& name, const Bytes& content) {
        wav::Spit(folder.Host(name), content);
        return folder.Drive(name);
    }
};

// Three full blocks and a partial one, read in pieces just below, at and above the block size, and
// in one piece larger than the file.
TEST_F(BufferedFileTest, ReadsInAnyPieceSizeGiveTheFile) {
    const Bytes content = Pattern(3 * kBlockBytes + 1000);
    std::string path = Make("data.bin", content);
    for (int piece : {1, 7, 4093, kBlockBytes - 1, kBlockBytes, kBlockBytes + 3,
                      static_cast<int>(content.size()) + 10}) {
        BufferedFile f;
        ASSERT_EQ(f.OpenExisting(path, 0), 1);
        Bytes got;
        Bytes buf(piece);
        // The last piece is usually short, so only the n bytes returned are kept: with pieces of
        // 7, the 394216 bytes end in a read of 4. Both 0 (the end) and -1 (a failure) stop the
        // loop; the comparison below tells them apart.
        for (int n; (n = f.m_cursors[0].Read(piece, buf.data())) > 0;) {
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        }
        EXPECT_EQ(got, content) << "pieces of " << piece;
        EXPECT_EQ(f.m_cursors[0].m_pos, static_cast<int64_t>(content.size()));
        EXPECT_EQ(f.m_cursors[0].Read(10, buf.data()), 0);  // at the end
    }
}

TEST_F(BufferedFileTest, ReadEdges) {
    const Bytes content = Pattern(kBlockBytes + 10);
    std::string path = Make("data.bin", content);
    BufferedFile f;
    ASSERT_EQ(f.OpenExisting(path, 0), 1);
    EXPECT_EQ(f.m_openMode, 1);
    // One block is there right after opening, before anything has been read.
    EXPECT_EQ(f.m_blockCount, 1);
    EXPECT_EQ(f.m_cursorCount, 1);
    FileCursor& c = f.m_cursors[0];
    Bytes buf(64);
    struct Case {
        int64_t at;
        int count;
        int expect;
    } cases[] = {
        {kBlockBytes - 4, 8, 8},   // crosses into block 1
        {kBlockBytes + 6, 20, 4},  // ends past the end: only what exists
        {kBlockBytes + 10, 5, 0},  // at the end
        {5 * kBlockBytes, 5, 0},   // far beyond
        {0, 0, 0},
        {0, -3, 0},
    };
    // The position moves by the bytes delivered, not by those asked for: 20 bytes from kBlockBytes
    // + 6 give 4 and leave the cursor at the file's end. Seeking beyond the end succeeds, and a
    // read there returns 0 without moving.
    for (const Case& k : cases) {
        ASSERT_EQ(c.Seek(k.at, 0), k.at);
        EXPECT_EQ(c.Read(k.count, buf.data()), k.expect) << k.at;
        EXPECT_EQ(c.m_pos, k.at + k.expect);
        if (k.expect > 0) {
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + k.expect, content.begin() + k.at));
        }
    }
    // Offsets reach the system as 32 bits: nothing at or beyond 4 GiB is read or written.
    ASSERT_EQ(c.Seek(int64_t{1} << 32, 0), int64_t{1} << 32);
    EXPECT_EQ(c.Read(4, buf.data()), 0);
    // A write that cannot be carried out gives -2, distinct from the -1 of a closed file, while
    // the read at the same place just reports the end.
    EXPECT_EQ(c.Write(4, buf.data()), -2);
}

// The rows share one cursor, so each starts where the one before left it, and a refused seek must
// leave the position alone: -300001 from 300000 would land on -1. Origin 2 does not count from the
// end of the file: in this file of 10 bytes, offset 7 gives 7, as with origin 0.
TEST_F(BufferedFileTest, SeekRules) {
    std::string path = Make("s.bin", Pattern(10));
    BufferedFile f;
    ASSERT_EQ(f.OpenExisting(path, 0), 1);
    FileCursor& c = f.m_cursors[0];
    struct Case {
        int64_t offset;
        int origin;
        int64_t result, pos;
    } cases[] = {
        {300000, 0, 300000, 300000}, {0, 1, 300000, 300000},    {-1, 0, -1, 300000},
        {-300001, 1, -1, 300000},    {-100, 1, 299900, 299900}, {7, 2, 7, 7},
        {INT64_MAX, 1, -1, 7},  // overflow counts as out of range
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.Seek(k.offset, k.origin), k.result) << k.offset;
        EXPECT_EQ(c.m_pos, k.pos);
        // The block number and the offset in it must follow the position at once, with no read
        // needed. Blocks are 2^17 bytes, so position 300000 is block 2, offset 37856.
        EXPECT_EQ(c.m_block, k.pos >> 17);
        EXPECT_EQ(c.m_offsetInBlock, k.pos & 0x1FFFF);
    }
}

TEST_F(BufferedFileTest, ClosedObjects) {
    BufferedFile f;
    // Closing a file that was never opened counts as success.
    EXPECT_EQ(f.CloseFile(), 1);
    EXPECT_EQ(f.m_openMode, 0);
    // A cursor reports -1 both when its file is closed and when it has no file at all.
    FileCursor loose;  // a cursor of a closed file
    BufferedFile g;
    loose.m_file = &g;
    char b[4];
    EXPECT_EQ(loose.Read(4, b), -1);
    EXPECT_EQ(loose.Write(4, b), -1);
    loose.m_file = nullptr;
    EXPECT_EQ(loose.Read(4, b), -1);

    std::string missing = folder.Drive("none.bin");
    // Cleared first, so that an ENOENT left by an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(f.OpenExisting(missing, 0), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(f.m_openMode, 0);
    std::string nofolder = folder.Drive("no\\x.bin");
    EXPECT_EQ(f.CreateNew(nofolder), 0);
}

TEST_F(BufferedFileTest, WrittenBytesReachTheFile) {
    std::string path = folder.Drive("w.bin");
    const Bytes content = Pattern(2 * kBlockBytes + 777, 5);
    {
        BufferedFile f;
        ASSERT_EQ(f.CreateNew(path), 1);
        EXPECT_EQ(f.m_openMode, 2);
        // Odd pieces so that writes cross block edges.
        size_t at = 0;
        // The sizes run 2, 5, 14, 41 and so on; the remainder keeps them at 50000 or less, and the
        // minimum cuts the last one to what is left.
        for (int piece = 1; at < content.size(); piece = piece * 3 + 1) {
            int n = static_cast<int>(std::min<size_t>(piece % 50000 + 1, content.size() - at));
            ASSERT_EQ(f.m_cursors[0].Write(n, content.data() + at), n);
            at += n;
        }
        EXPECT_EQ(f.m_cursors[0].m_pos, static_cast<int64_t>(content.size()));
        EXPECT_EQ(f.m_blockCount, 1);  // one cursor: one block, reused
        // Not on disk in full before a flush: the last block is still cached.
        EXPECT_LT(wav::Slurp(folder.Host("w.bin")).size(), content.size());
        EXPECT_EQ(f.Flush(), 1);
        EXPECT_EQ(wav::Slurp(folder.Host("w.bin")), content);

        // Overwrite inside and extend, then let the destructor write back.
        const Bytes patch = Pattern(300, 9);
        // The 300 bytes straddle an edge: 100 fall at the end of block 0 and 200 at the start of
        // block 1.
        ASSERT_EQ(f.m_cursors[0].Seek(kBlockBytes - 100, 0), kBlockBytes - 100);
        ASSERT_EQ(f.m_cursors[0].Write(300, patch.data()), 300);
        // Origin 2 leads to the start of the file here, so the append below has to seek to the
        // size itself.
        ASSERT_EQ(f.m_cursors[0].Seek(0, 2), 0);
        ASSERT_EQ(f.m_cursors[0].Seek(static_cast<int64_t>(content.size()), 0),
                  static_cast<int64_t>(content.size()));
        ASSERT_EQ(f.m_cursors[0].Write(3, "end"), 3);
    }
    // Checked only after the scope above has ended, since the patch and "end" were never flushed
    // explicitly.
    Bytes expect = content;
    const Bytes patch = Pattern(300, 9);
    std::copy(patch.begin(), patch.end(), expect.begin() + kBlockBytes - 100);
    expect.insert(expect.end(), {'e', 'n', 'd'});
    EXPECT_EQ(wav::Slurp(folder.Host("w.bin")), expect);
}

// A block can be reused only when no cursor stands in it; otherwise the cache grows. With two
// cursors, two blocks are therefore enough.
TEST_F(BufferedFileTest, BlocksWithCursorsInThemAreKept) {
    std::string path = Make("c.bin", Pattern(4 * kBlockBytes));
    BufferedFile f;
    ASSERT_EQ(f.OpenExisting(path, 0), 1);
    ASSERT_EQ(f.AddCursor(), 1);
    EXPECT_EQ(f.m_cursorCount, 2);
    EXPECT_EQ(f.m_cursors[1].m_file, &f);
    EXPECT_EQ(f.m_cursors[1].m_pos, 0);
    char b[8];
    f.m_cursors[0].Seek(10, 0);
    f.m_cursors[0].Read(8, b);  // block 0
    f.m_cursors[1].Seek(kBlockBytes + 10, 0);
    f.m_cursors[1].Read(8, b);  // block 1: block 0 is in use, the cache grows
    EXPECT_EQ(f.m_blockCount, 2);
    // Cursor 1 moves to block 3: its old block 1 is reused, block 0 stays.
    f.m_cursors[1].Seek(3 * kBlockBytes, 0);
    f.m_cursors[1].Read(8, b);
    EXPECT_EQ(f.m_blockCount, 2);
    EXPECT_EQ(f.m_blocks[0].m_number, 0);
    EXPECT_EQ(f.m_blocks[1].m_number, 3);
    // The offset is the block's place in the file in bytes, and has to change together with the
    // number when the entry is reused.
    EXPECT_EQ(f.m_blocks[1].m_offset, 3 * kBlockBytes);
    // A found block is returned as is; the search runs from the last entry.
    EXPECT_EQ(f.GetBlock(3), &f.m_blocks[1]);
    EXPECT_EQ(f.GetBlock(0), &f.m_blocks[0]);
    // Closing also drops the blocks and both cursors, so nothing taken from m_blocks or m_cursors
    // may be used after it.
    EXPECT_EQ(f.CloseFile(), 1);
    EXPECT_EQ(f.m_blockCount, 0);
    EXPECT_EQ(f.m_cursorCount, 0);
    EXPECT_EQ(f.m_handle, plat::kNoFile);
}

// Two writers' blocks, header rewrites at 0, writes beyond the valid end and eviction,
// each followed by a check that the file holds what whole-block write-backs would give.
TEST_F(BufferedFileTest, WriteBackOfChangedBytesKeepsTheFileExact) {
    std::string path = folder.Drive("m.bin");
    BufferedFile f;
    ASSERT_EQ(f.CreateNew(path), 1);
    ASSERT_EQ(f.AddCursor(), 1);
    Bytes model;
    std::mt19937 rng(42);
    // Makes the same change in the file and in the model. A failed ASSERT leaves only this lambda,
    // not the test, so the rounds go on and later comparisons may fail as well.
    auto put = [&](int cursor, int64_t at, int n) {
        Bytes data = Pattern(n, rng());
        ASSERT_EQ(f.m_cursors[cursor].Seek(at, 0), at);
        ASSERT_EQ(f.m_cursors[cursor].Write(n, data.data()), n);
        if (model.size() < static_cast<size_t>(at + n)) {
            model.resize(at + n, 0);  // a gap reads as zeros
        }
        std::copy(data.begin(), data.end(), model.begin() + at);
    };
    for (int round = 0; round < 60; ++round) {
        // Taken before the header is rewritten: in round 0 it is 0, so the append starts at 0 and
        // covers the 58 header bytes.
        int64_t end = static_cast<int64_t>(model.size());
        put(0, 0, 58);                                                   // header rewrite
        put(0, end, 1900 * 4);                                           // append
        put(1, std::uniform_int_distribution<int64_t>(0, end)(rng), 5);  // a poke
        if (round % 7 == 3) {
            // The append has just moved the end to end + 7600, so this leaves 1000 unwritten bytes
            // before its 10. Such a round adds 8610 bytes instead of 7600, and after 60 rounds the
            // file has 465090 bytes, spread over four blocks.
            put(1, end + 7600 + 1000, 10);  // beyond the valid end: a gap of zeros
        }
        // Flushing only every third round lets changes from several rounds gather in the cached
        // blocks before they are compared.
        if (round % 3 == 0) {
            ASSERT_EQ(f.Flush(), 1);
            ASSERT_EQ(wav::Slurp(folder.Host("m.bin")), model) << "round " << round;
        }
    }
    EXPECT_EQ(f.CloseFile(), 1);
    EXPECT_EQ(wav::Slurp(folder.Host("m.bin")), model);
}

TEST_F(BufferedFileTest, WritingAFileOpenedForReadingFailsAtWriteBack) {
    std::string path = Make("r.bin", Pattern(100));
    BufferedFile f;
    ASSERT_EQ(f.OpenExisting(path, 0), 1);
    EXPECT_EQ(f.m_cursors[0].Write(4, "abcd"), 4);  // only the cache
    EXPECT_EQ(f.Flush(), 0);
    // A failed write-back leaves the block marked as changed, so the cache does not take the data
    // for saved.
    EXPECT_EQ(f.m_blocks[0].m_dirty, 1);
    EXPECT_EQ(f.CloseFile(), 0);  // fails, and still closes and empties
    EXPECT_EQ(f.m_openMode, 0);
    EXPECT_EQ(f.m_blockCount, 0);
    EXPECT_EQ(wav::Slurp(folder.Host("r.bin")), Pattern(100));
}

TEST_F(BufferedFileTest, FullDiskKeepsWhatWasWritten) {
    const Bytes content = Pattern(300000, 3);
    std::string path = folder.Drive("full.bin");
    // The lambda makes no checks of its own: it hands its results back as text, which is compared
    // outside the limit.
    std::string report = wav::WithFileSizeLimit(200000, [&] {
        BufferedFile f;
        // CreateNew can replace the path it is given, so it gets a copy and the outer one stays as
        // it was.
        std::string p = path;
        if (f.CreateNew(p) != 1) {
            return std::string("create failed");
        }
        int w = f.m_cursors[0].Write(static_cast<int>(content.size()), content.data());
        int flush = f.Flush();
        int close = f.CloseFile();
        return "write " + std::to_string(w) + " flush " + std::to_string(flush) + " close " +
               std::to_string(close) + " mode " + std::to_string(f.m_openMode);
    });
    // Block 1 could not be written back when the cursor moved on to block 2.
    EXPECT_EQ(report, "write -2 flush 0 close 0 mode 0");
    Bytes got = wav::Slurp(folder.Host("full.bin"));
    // Block 0 fits whole (131072 bytes); of block 1 only the first 68928 reach the limit of
    // 200000. That part stays in the file even though the write, the flush and the close all
    // report failure.
    ASSERT_EQ(got.size(), 200000u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin()));
}

TEST_F(BufferedFileTest, ShortcutsStandForTheirTargets) {
    std::string target = Make("t.bin", Pattern(10));
    lnk::LinkParts parts;
    parts.info = lnk::LinkInfo{target, "", {}, {}, {}};
    lnk::Bytes link = lnk::Build(parts);
    wav::Spit(folder.Host("t.LnK"), link);
    // Cut to its first 100 bytes, so it has the ending of a shortcut but no usable target.
    wav::Spit(folder.Host("broken.lnk"), Bytes(link.begin(), link.begin() + 100));

    std::string path = folder.Drive("t.LnK");
    BufferedFile f;
    EXPECT_EQ(f.OpenExisting(path, 1), 1);
    // Opening writes the resolved target back into the caller's string.
    EXPECT_EQ(path, target);
    f.CloseFile();

    path = folder.Drive("broken.lnk");
    EXPECT_EQ(f.OpenExisting(path, 0), 0);
    EXPECT_EQ(path, "");
    // Has to be set again, because the failed open emptied it.
    path = folder.Drive("broken.lnk");
    EXPECT_EQ(f.CreateNew(path), 0);
    EXPECT_EQ(path, "");

    // The ending is matched in any letter case, but the file itself must exist under the exact
    // name: t.LnK resolves, while t.LNK gives an empty path. A name without the full ending, such
    // as "lnk" or "a.lnkx", comes back unchanged.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Z:\\a.lnkx", "Z:\\a.lnkx"},
        {"lnk", "lnk"},
        {"nk", "nk"},
        {"", ""},
        {".lnk", ""},
        {folder.Drive("t.LNK"), ""},
        {folder.Drive("t.LnK"), target},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveShortcutPath(c.in), c.out) << c.in;
    }
}

}  // namespace
