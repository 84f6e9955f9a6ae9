// The drive table, path conversion, file handles and the run-time helpers.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/os/files.h"
#include "tests/platform/test_folder.h"

namespace {

// Exercises the platform layer against the real file system: drive letters mapped to host folders,
// paths converted both ways, file handles, C-style helpers and system folders. Most tests build
// files in a temporary folder through its host path, call the layer with the drive form of the
// same path, then check the outcome from the host side or through errno. The drive table, current
// folder and environment are shared by the whole process, so tests that change them put them back;
// later tests count on Z: standing for the host root.
std::string Slurp(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content. The stream is a temporary that is flushed and closed at the end of
// the statement, so the bytes are in the file before the next call looks at it.
void Spit(const std::string& host, const std::string& bytes) {
    std::ofstream(host, std::ios::binary) << bytes;
}

// Every test starts from the default table plus D: and E:, and leaves the default behind.
class Drives : public ::testing::Test {
  protected:
    // The drive table outlives a single test, so mappings made inside a test body must not reach
    // the next one; loading a fresh table here makes each test independent of the order in which
    // they run.
    void SetUp() override { plat::LoadDriveTable("D=/mnt/data,E=/media/cd:cdrom"); }
    // A null configuration brings back the default table. Tests outside this fixture need that:
    // ProgramFile, for one, expects a path that starts with Z:\, which would fail with the Z=/root
    // mapping that one test here loads.
    void TearDown() override { plat::LoadDriveTable(nullptr); }
};

TEST_F(Drives, DriveFormToHost) {
    struct Case {
        const char* drive;
        const char* host;
    } cases[] = {
        {"Z:\\a\\b", "/a/b"},
        {"z:\\a\\b", "/a/b"},
        {"Z:\\", "/"},
        {"Z:", "/"},
        {"Z:a\\b", "/a/b"},
        {"Z:/a/b", "/a/b"},
        {"D:\\music\\song.wav", "/mnt/data/music/song.wav"},
        {"D:\\", "/mnt/data"},
        {"D:\\x\\..\\..\\..\\etc", "/mnt/data/etc"},  // never above the drive root
        {"D:\\.\\a\\\\b\\", "/mnt/data/a/b"},
        {"E:\\track.wav", "/media/cd/track.wav"},
        {"song.wav", "song.wav"},  // relative stays relative
        {"..\\music\\song.wav", "../music/song.wav"},
    };
    for (const Case& c : cases) {
        std::string host;
        // Dots are resolved on the text alone, as these folders need not exist. In
        // D:\x\..\..\..\etc the first ".." cancels x and the other two stop at the drive root,
        // which leaves /mnt/data/etc. A relative path has no root to stop at and keeps its leading
        // "..". Z:a\b is taken from the drive root, not from a current folder.
        EXPECT_TRUE(plat::ToHostPath(c.drive, host)) << c.drive;
        EXPECT_EQ(host, c.host) << c.drive;
    }
}

TEST_F(Drives, HostToDriveForm) {
    struct Case {
        const char* host;
        const char* drive;
    } cases[] = {
        {"/a/b", "Z:\\a\\b"},
        {"/", "Z:\\"},
        {"//a///b/", "Z:\\a\\b"},
        {"/mnt/data", "D:\\"},
        {"/mnt/data/music/x.wav", "D:\\music\\x.wav"},
        {"/mnt/database/x", "Z:\\mnt\\database\\x"},  // a longer name is not inside D:
        {"/media/cd/a", "E:\\a"},
        {"rel/a.wav", "rel\\a.wav"},
    };
    for (const Case& c : cases) {
        std::string drive;
        // The mapping with the longest folder that contains the path names it, and the match ends
        // at a whole folder name: /mnt/data/music/x.wav belongs to D:, but /mnt/database/x falls
        // back to Z:.
        EXPECT_TRUE(plat::ToDrivePath(c.host, drive)) << c.host;
        EXPECT_EQ(drive, c.drive) << c.host;
    }
}

// Two letters for one folder: the earlier letter in the alphabet names its paths, so a
// path reads back the same whichever mapping was made last; a longer folder still wins.
TEST_F(Drives, EarliestLetterWinsAmongEqualFolders) {
    ASSERT_TRUE(plat::MapDrive('G', "/mnt/data"));
    std::string drive;
    ASSERT_TRUE(plat::ToDrivePath("/mnt/data/a.wav", drive));
    EXPECT_EQ(drive, "D:\\a.wav");
    // C: is mapped last and still takes over from D:, while G: above, also mapped later, did not:
    // the letter decides, not the order of the calls.
    ASSERT_TRUE(plat::MapDrive('C', "/mnt/data"));
    ASSERT_TRUE(plat::ToDrivePath("/mnt/data/a.wav", drive));
    EXPECT_EQ(drive, "C:\\a.wav");
    // Y: and Z: now both contain /etc/x and Y: comes first. For /mnt/data/a.wav the root mappings
    // lose to the longer folder, so the answer stays C:.
    ASSERT_TRUE(plat::MapDrive('Y', "/"));  // a second letter for the host root
    ASSERT_TRUE(plat::ToDrivePath("/etc/x", drive));
    EXPECT_EQ(drive, "Y:\\etc\\x");
    ASSERT_TRUE(plat::ToDrivePath("/mnt/data/a.wav", drive));
    EXPECT_EQ(drive, "C:\\a.wav");
}

TEST_F(Drives, ConversionFailuresSetErrno) {
    struct Case {
        bool toHost;
        std::string path;
        int error;
    } cases[] = {
        {true, "", ENOENT},
        {true, "Q:\\a", ENOENT},  // unmapped letter
        {true, "\\\\server\\share\\a", EINVAL},
        {true, "Z:\\" + std::string(257, 'a'), ENAMETOOLONG},  // 261 with the terminator
        {false, "", ENOENT},
        {false, "/a/back\\slash", EINVAL},
        {false, "c:relative", EINVAL},
        {false, "/" + std::string(257, 'a'), ENAMETOOLONG},  // "Z:\" + 257 = 260 characters
    };
    for (const Case& c : cases) {
        // The filled string shows that a failed conversion leaves the caller's output alone, and
        // clearing errno keeps an error from the previous case from passing for this one.
        std::string out = "untouched";
        errno = 0;
        bool ok = c.toHost ? plat::ToHostPath(c.path, out) : plat::ToDrivePath(c.path, out);
        EXPECT_FALSE(ok) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_EQ(out, "untouched");
    }
    // The longest path that fits: 259 characters and the terminator.
    std::string host, drive;
    // Both directions measure the drive form: "Z:\" is 3 characters, 256 more make 259, and the
    // terminator fills the 260. That is why a host path of "/" and 257 letters is refused above
    // although it is only 258 characters long itself.
    EXPECT_TRUE(plat::ToHostPath("Z:\\" + std::string(256, 'a'), host));
    EXPECT_TRUE(plat::ToDrivePath("/" + std::string(256, 'a'), drive));
}

TEST_F(Drives, TableFromConfigurationAndCalls) {
    EXPECT_EQ(plat::DriveFolder('d'), "/mnt/data");
    EXPECT_EQ(plat::DriveFolder('Z'), "/");
    EXPECT_EQ(plat::DriveFolder('C'), "");

    // Bad entries are skipped, good ones around them kept.
    plat::LoadDriveTable("C=relative,F=/f:floppy,G=/g/:removable,,H=/h,Z=/root");
    // C: is dropped because its folder is not absolute and F: because its type word is unknown;
    // the empty entry between two commas does no harm. G: is kept and loses its trailing slash.
    EXPECT_EQ(plat::DriveFolder('C'), "");
    EXPECT_EQ(plat::DriveFolder('F'), "");
    EXPECT_EQ(plat::DriveFolder('G'), "/g");
    EXPECT_EQ(plat::GetDriveType("G:\\"), plat::DRIVE_REMOVABLE);
    EXPECT_EQ(plat::DriveFolder('H'), "/h");
    EXPECT_EQ(plat::DriveFolder('Z'), "/root");
    std::string drive;
    // Z: was moved to /root, so no mapped folder contains /etc any more. A host path outside all
    // mappings has no drive form, which callers must be ready for.
    EXPECT_FALSE(plat::ToDrivePath("/etc", drive));  // Z: no longer holds every path
    EXPECT_EQ(errno, ENOENT);

    // Each of these three calls has one bad argument: a letter that is not a letter, a folder that
    // is not absolute, a type number that is not accepted. The next call shows that K: itself is
    // usable.
    EXPECT_FALSE(plat::MapDrive('1', "/x"));
    EXPECT_FALSE(plat::MapDrive('K', "x"));
    EXPECT_FALSE(plat::MapDrive('K', "/x", 9));
    // The letter may be in lower case and the folder is tidied before it is stored, so /x/./y/
    // reads back as /x/y.
    EXPECT_TRUE(plat::MapDrive('k', "/x/./y/", plat::DRIVE_REMOTE));
    EXPECT_EQ(plat::DriveFolder('K'), "/x/y");
    EXPECT_EQ(plat::GetDriveType("K:\\"), plat::DRIVE_REMOTE);
    EXPECT_TRUE(plat::UnmapDrive('K'));
    // Removing a letter that has no mapping reports failure, so the result tells whether anything
    // was removed.
    EXPECT_FALSE(plat::UnmapDrive('K'));
    EXPECT_EQ(plat::GetDriveType("K:\\"), plat::DRIVE_NO_ROOT_DIR);
}

TEST_F(Drives, DriveTypes) {
    TestFolder shm("/dev/shm");  // tmpfs
    // No type is given here, so the answer for R: has to come from the file system behind the
    // folder. M: is mapped without a type as well, but its folder does not exist, and it is
    // reported like an unmapped letter.
    ASSERT_TRUE(plat::MapDrive('R', shm.host()));
    ASSERT_TRUE(plat::MapDrive('M', "/no/such/folder"));
    struct Case {
        const char* root;
        unsigned type;
    } cases[] = {
        {"R:\\", plat::DRIVE_RAMDISK},        {"r:", plat::DRIVE_RAMDISK},
        {"E:\\", plat::DRIVE_CDROM},  // explicit type, folder need not exist
        {"M:\\", plat::DRIVE_NO_ROOT_DIR},    {"Q:\\", plat::DRIVE_NO_ROOT_DIR},  // unmapped
        {"R:\\sub", plat::DRIVE_NO_ROOT_DIR},                                     // not a root
        {"R", plat::DRIVE_NO_ROOT_DIR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::GetDriveType(c.root), c.type) << c.root;
    }
    // The host root is a real, local disk or overlay here, never "no root".
    unsigned z = plat::GetDriveType("Z:\\");
    EXPECT_TRUE(z == plat::DRIVE_FIXED || z == plat::DRIVE_REMOVABLE || z == plat::DRIVE_RAMDISK)
        << z;
}

TEST_F(Drives, FreeSpaceMatchesStatvfs) {
    TestFolder folder;
    ASSERT_TRUE(plat::MapDrive('T', folder.host()));
    uint32_t perCluster = 0, sector = 0, freeClusters = 0, total = 0;
    ASSERT_TRUE(plat::GetDiskFreeSpace("T:\\", &perCluster, &sector, &freeClusters, &total));
    struct statvfs vfs;
    ASSERT_EQ(statvfs(folder.host().c_str(), &vfs), 0);
    // Only the product of the two sizes is compared, since how a block is split into sectors and
    // clusters is the layer's own choice.
    EXPECT_EQ(uint64_t{perCluster} * sector, vfs.f_frsize);
    EXPECT_GE(total, freeClusters);
    // Free bytes agree within what other processes wrote meanwhile (64 MiB).
    uint64_t ours = uint64_t{perCluster} * sector * freeClusters;
    // The count of free clusters is a 32-bit number, so the system's figure is capped the same
    // way. With 4096-byte blocks the cap is reached at 16 TiB; without it a larger disk would fail
    // the comparison.
    uint64_t theirs = uint64_t{vfs.f_frsize} * std::min<uint64_t>(vfs.f_bavail, 0xFFFFFFFFu);
    // The values are unsigned, so the smaller is taken from the larger; a plain difference would
    // wrap to a huge number whenever the free space moved the other way.
    EXPECT_LT(ours > theirs ? ours - theirs : theirs - ours, uint64_t{64} << 20);

    errno = 0;
    EXPECT_FALSE(plat::GetDiskFreeSpace("Q:\\", &perCluster, &sector, &freeClusters, &total));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(plat::GetDiskFreeSpace("M:\\", &perCluster, &sector, &freeClusters, &total));
}

// ---- Handles ----------------------------------------------------------------------------

TEST(FileHandles, OpenModesAndErrors) {
    TestFolder folder;
    Spit(folder.Host("a.bin"), "hello");
    const std::string a = folder.Drive("a.bin");

    plat::FileHandle h = plat::FileOpen(a.c_str(), plat::OpenMode::ReadExisting);
    ASSERT_NE(h, plat::kNoFile);
    char buf[16] = {};
    uint32_t done = 0;
    EXPECT_TRUE(plat::FileSeek(h, 1));
    // Reading fewer bytes than asked for is a success: from offset 1 of "hello" 16 bytes are
    // requested and 4 arrive. Callers must use the count, not the buffer size.
    EXPECT_TRUE(plat::FileRead(h, buf, sizeof buf, &done));
    EXPECT_EQ(std::string(buf, done), "ello");
    // The end of the file is not an error either: the call succeeds with a count of 0, and only
    // that count ends a reading loop.
    EXPECT_TRUE(plat::FileRead(h, buf, sizeof buf, &done));
    EXPECT_EQ(done, 0u);  // end of file
    errno = 0;
    EXPECT_FALSE(plat::FileWrite(h, "x", 1, &done));  // opened for reading only
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(plat::FileClose(h));

    // Two handles on one file, one writing, one reading: shared, as the callers need.
    plat::FileHandle w = plat::FileOpen(a.c_str(), plat::OpenMode::ReadWriteExisting);
    plat::FileHandle r = plat::FileOpen(a.c_str(), plat::OpenMode::ReadExisting);
    ASSERT_NE(w, plat::kNoFile);
    ASSERT_NE(r, plat::kNoFile);
    EXPECT_TRUE(plat::FileSeek(w, 5));
    // The write starts at offset 5, the old end, and so extends the file. The reader was opened
    // before it and the writer is still open, so the new bytes must be visible without a close in
    // between.
    EXPECT_TRUE(plat::FileWrite(w, " world", 6, &done));
    EXPECT_EQ(done, 6u);
    EXPECT_TRUE(plat::FileSeek(r, 0));
    EXPECT_TRUE(plat::FileRead(r, buf, sizeof buf, &done));
    EXPECT_EQ(std::string(buf, done), "hello world");
    plat::FileClose(w);
    plat::FileClose(r);

    // Create always truncates.
    h = plat::FileOpen(a.c_str(), plat::OpenMode::CreateAlways);
    ASSERT_NE(h, plat::kNoFile);
    plat::FileClose(h);
    EXPECT_EQ(Slurp(folder.Host("a.bin")), "");

    // Both modes for existing files fail on a missing one, so read-write access does not create
    // it. CreateAlways makes the file but not the folder above it, and a folder is refused for
    // reading and creating alike.
    struct Failure {
        std::string path;
        plat::OpenMode mode;
        int error;
    } failures[] = {
        {folder.Drive("missing"), plat::OpenMode::ReadExisting, ENOENT},
        {folder.Drive("missing"), plat::OpenMode::ReadWriteExisting, ENOENT},
        {folder.drive(), plat::OpenMode::ReadExisting, EISDIR},
        {folder.drive(), plat::OpenMode::CreateAlways, EISDIR},
        {"Q:\\x", plat::OpenMode::CreateAlways, ENOENT},
        {folder.Drive("nofolder\\x"), plat::OpenMode::CreateAlways, ENOENT},
    };
    for (const Failure& f : failures) {
        errno = 0;
        EXPECT_EQ(plat::FileOpen(f.path.c_str(), f.mode), plat::kNoFile) << f.path;
        EXPECT_EQ(errno, f.error) << f.path;
    }
}

// A FIFO would make the open or the first read wait for a writer that never comes, and
// the file's content is not there to seek in: it is refused in every mode, and so is a
// name that is taken by one.
TEST(FileHandles, FifoIsRefusedWithoutWaiting) {
    TestFolder folder;
    ASSERT_EQ(mkfifo(folder.Host("pipe").c_str(), 0600), 0);
    for (plat::OpenMode mode : {plat::OpenMode::ReadExisting, plat::OpenMode::ReadWriteExisting,
                                plat::OpenMode::CreateAlways}) {
        errno = 0;
        plat::FileHandle h = plat::FileOpen(folder.Drive("pipe").c_str(), mode);
        EXPECT_EQ(h, plat::kNoFile) << static_cast<int>(mode);
        EXPECT_EQ(errno, ESPIPE) << static_cast<int>(mode);
        // Reached only when the check above has failed; the handle is then closed so that the
        // remaining modes are tried without a leftover open end of the pipe.
        if (h != plat::kNoFile) {
            plat::FileClose(h);
        }
    }
}

// Paths that enter the program mean what they mean to the kernel: ".." after a link climbs
// from the link's target, and a name with a backslash is refused rather than read as two.
TEST(EnteringPaths, ResolvedAsTheKernelResolvesThem) {
    TestFolder folder;
    const std::string root = folder.host();
    ASSERT_EQ(mkdir((root + "/s").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/elsewhere/sub").c_str(), 0700), 0);
    // The link makes the two readings of ".." differ: s/lnk/../f.wav climbs from elsewhere/sub to
    // elsewhere\f.wav, whereas cancelling names on the text would give s\f.wav.
    ASSERT_EQ(symlink((root + "/elsewhere/sub").c_str(), (root + "/s/lnk").c_str()), 0);
    // The target of this link is never created. The last name of a path is kept as given and not
    // followed, so the conversion still succeeds and names the link.
    ASSERT_EQ(symlink((root + "/elsewhere/f.wav").c_str(), (root + "/s/file-link.wav").c_str()), 0);
    struct Case {
        std::string host;
        std::string drive;  // "" when refused
        int error;
    } cases[] = {
        {root + "/s/lnk/../f.wav", folder.Drive("elsewhere\\f.wav"), 0},
        {root + "/s/./f.wav", folder.Drive("s\\f.wav"), 0},
        {root + "/s/file-link.wav", folder.Drive("s\\file-link.wav"), 0},  // the name given
        {root + "/s/lnk/..", folder.Drive("elsewhere"), 0},
        {root + "/bs/a\\b.wav", "", EINVAL},
        {"bs/a\\b.wav", "", EINVAL},
        {"s/lnk/../f.wav", "s\\lnk\\..\\f.wav", 0},  // relative: the kernel resolves it later
        {root + "/missing/f.wav", folder.Drive("missing\\f.wav"), 0},
        {root + "/missing/../f.wav", "", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        std::string drive;
        errno = 0;
        // An empty drive form in the table stands for a refusal, so one comparison covers both
        // outcomes. A missing folder is accepted as an ordinary part of the path, but stepping
        // back out of it with ".." fails with ENOENT, as it does in the kernel.
        EXPECT_EQ(plat::ToDrivePathAsKernel(c.host, drive), !c.drive.empty());
        if (c.drive.empty()) {
            EXPECT_EQ(errno, c.error);
        } else {
            EXPECT_EQ(drive, c.drive);
        }
    }
}

// ---- Run-time helpers -------------------------------------------------------------------

TEST(RuntimeHelpers, AccessMkDirChDirGetCwd) {
    TestFolder folder;
    Spit(folder.Host("f"), "12345");
    const std::string sub = folder.Drive("sub");
    EXPECT_EQ(plat::Access(sub.c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(plat::MkDir(sub.c_str()), 0);
    EXPECT_EQ(plat::MkDir(sub.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(plat::Access(sub.c_str(), 0), 0);  // folders count
    EXPECT_EQ(plat::Access(folder.Drive("f").c_str(), 6), 0);
    // Mode 0 asks only for existence, 4 for reading and 6 for reading and writing. Another value
    // is an error in the argument, EINVAL, and says nothing about the file.
    EXPECT_EQ(plat::Access(folder.Drive("f").c_str(), 1), -1);  // no such mode
    EXPECT_EQ(errno, EINVAL);

    char saved[plat::kMaxPath];
    // The current folder belongs to the whole process. It is saved here and restored below, before
    // the temporary folder is removed, so that later tests do not start in a folder that is gone.
    ASSERT_NE(plat::GetCwd(saved, sizeof saved), nullptr);
    EXPECT_EQ(plat::ChDir(sub.c_str()), 0);
    char now[plat::kMaxPath];
    ASSERT_NE(plat::GetCwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), sub);
    // Relative paths are relative to the current folder.
    EXPECT_EQ(plat::Access("..\\f", 4), 0);
    EXPECT_EQ(plat::ChDir("\\"), 0);  // root of the current drive
    ASSERT_NE(plat::GetCwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), "Z:\\");
    // "Z:\" needs four bytes with its terminator, one more than there is room for. The current
    // folder must still be the drive root at this point for the example to hold.
    char tiny[3];
    EXPECT_EQ(plat::GetCwd(tiny, sizeof tiny), nullptr);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(plat::ChDir(saved), 0);
    EXPECT_EQ(plat::ChDir(folder.Drive("nothere").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    int fd = plat::OpenReadOnly(folder.Drive("f").c_str());
    // These helpers use plain descriptors instead of FileHandle: 0 is a valid result, -1 means
    // failure, and plat::Close ends them.
    ASSERT_GE(fd, 0);
    EXPECT_EQ(plat::FileLength64(fd), 5);
    EXPECT_EQ(plat::Close(fd), 0);
    EXPECT_EQ(plat::OpenReadOnly(folder.Drive("none").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(RuntimeHelpers, RenameAndRemove) {
    TestFolder folder;
    Spit(folder.Host("a"), "AAA");
    Spit(folder.Host("b"), "BBB");
    const std::string a = folder.Drive("a"), b = folder.Drive("b"), c = folder.Drive("c");

    EXPECT_EQ(plat::Rename(a.c_str(), b.c_str()), -1);  // never replaces
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Slurp(folder.Host("b")), "BBB");
    EXPECT_EQ(plat::Rename(a.c_str(), c.c_str()), 0);
    EXPECT_EQ(Slurp(folder.Host("c")), "AAA");
    EXPECT_EQ(plat::Access(a.c_str(), 0), -1);
    // The target c exists and the source a is gone, so two errors are possible; the missing source
    // is the one reported.
    EXPECT_EQ(plat::Rename(a.c_str(), c.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(plat::Remove(c.c_str()), 0);
    EXPECT_EQ(plat::Remove(c.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(plat::MkDir(folder.Drive("d").c_str()), 0);
    // The folder is empty, so the refusal is due to its being a folder and not to its contents.
    EXPECT_EQ(plat::Remove(folder.Drive("d").c_str()), -1);  // files only
}

TEST(RuntimeHelpers, RenameAcrossFileSystemsMovesTheFile) {
    TestFolder disk;
    TestFolder ram("/dev/shm");
    struct stat s1, s2;
    ASSERT_EQ(stat(disk.host().c_str(), &s1), 0);
    ASSERT_EQ(stat(ram.host().c_str(), &s2), 0);
    // On one file system the rename would not need to copy, and the test would pass without having
    // tried the move; it is skipped instead.
    if (s1.st_dev == s2.st_dev) {
        GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
    }
    std::string big(300000, 'x');
    // A single different byte in the middle of equal ones makes the comparison fail if a part of
    // the copy is shifted or repeated around it.
    big[123456] = 'y';
    Spit(disk.Host("in"), big);
    const std::string from = disk.Drive("in"), to = ram.Drive("out");
    EXPECT_EQ(plat::Rename(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(Slurp(ram.Host("out")), big);
    EXPECT_EQ(plat::Access(from.c_str(), 0), -1);

    // Refusing to replace holds across file systems too, and leaves both files alone.
    Spit(disk.Host("in2"), "new");
    EXPECT_EQ(plat::Rename(disk.Drive("in2").c_str(), to.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Slurp(ram.Host("out")), big);
    EXPECT_EQ(Slurp(disk.Host("in2")), "new");
}

// ---- System folders ---------------------------------------------------------------------

TEST(SystemFolders, DataFolderIsMadeAndInDriveForm) {
    TestFolder home;
    const char* old = std::getenv("XDG_DATA_HOME");
    // The value is copied because the pointer from getenv may no longer hold it after setenv. The
    // pointer itself is used later only to tell whether the variable was set.
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", (home.host() + "/data").c_str(), 1);
    char buf[plat::kMaxPath];
    // The data folder does not exist yet, so the call has to create two levels. The result is the
    // length without the terminator, which is why the string is built from buf and n.
    unsigned n = plat::GetWindowsDirectory(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), home.drive() + "\\data\\Tidalux");
    struct stat st;
    EXPECT_EQ(stat((home.host() + "/data/Tidalux").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    char tiny[8];
    // A buffer that is too small gives 0 and not a shortened path, so 0 must be treated as
    // failure.
    EXPECT_EQ(plat::GetWindowsDirectory(tiny, sizeof tiny), 0u);

    // Without XDG_DATA_HOME: ~/.local/share/Tidalux.
    unsetenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.host().c_str(), 1);
    n = plat::GetWindowsDirectory(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), home.drive() + "\\.local\\share\\Tidalux");
    setenv("HOME", savedHome.c_str(), 1);
    // The variable was removed above, so it needs restoring only if it was set before; setting it
    // to an empty string instead would not be the same as leaving it unset.
    if (old) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    }
}

TEST(SystemFolders, ProgramFile) {
    char buf[plat::kMaxPath];
    unsigned n = plat::GetModuleFileName(buf, sizeof buf);
    ASSERT_GT(n, 0u);
    std::string path(buf, n);
    EXPECT_EQ(path.substr(0, 3), "Z:\\");
    // This is the file name of the test program itself, so renaming the build target means
    // changing this line.
    EXPECT_EQ(path.substr(path.rfind('\\') + 1), "platform_test");
    char tiny[4];
    // Four bytes would hold "Z:\" and a terminator, but a cut path would name the wrong file, so
    // the result is 0.
    EXPECT_EQ(plat::GetModuleFileName(tiny, sizeof tiny), 0u);
}

}  // namespace
