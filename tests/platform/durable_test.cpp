// Durable files: syncs, the move between file systems with a failure at every step, and the
// fault seam itself.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/file_faults.h"
#include "platform/os/files.h"
#include "tests/platform/test_folder.h"

namespace {

using plat::faults::Op;

std::string Slurp(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& host, const std::string& bytes) {
    std::ofstream(host, std::ios::binary) << bytes;
}

// Names in a host folder, hidden ones included.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A recording of several copy buffers, with a byte that differs from its neighbours so
// that a shifted or short copy shows.
std::string Recording() {
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    return bytes;
}

bool SameFileSystem(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

TEST(FileSync, FilesAndFoldersAndFailures) {
    plat::faults::Scope faults;
    TestFolder folder;
    Spit(folder.Host("a.wav"), "RIFF");
    plat::FileHandle file =
        plat::FileOpen(folder.Drive("a.wav").c_str(), plat::OpenMode::ReadExisting);
    ASSERT_NE(file, plat::kNoFile);
    EXPECT_TRUE(plat::FileSync(file));  // a read-only handle can be synced too
    plat::faults::FailNth(Op::Sync, 2, EIO);
    EXPECT_FALSE(plat::FileSync(file));
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(plat::FileSync(file));
    plat::FileClose(file);

    EXPECT_EQ(plat::SyncFolder(folder.Drive("a.wav").c_str()), 0);  // the file's folder
    EXPECT_EQ(plat::SyncFolder(folder.drive().c_str()), 0);         // the folder itself
    EXPECT_EQ(plat::SyncFolder(folder.Drive("gone.wav").c_str()), 0);
    EXPECT_EQ(plat::SyncFolder(folder.Drive("no\\such.wav").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(plat::faults::Calls(Op::Sync), 7);
}

TEST(FaultSeam, CountsArmsAndShortTransfers) {
    plat::faults::Scope faults;
    TestFolder folder;
    Spit(folder.Host("in"), "0123456789");
    const std::string in = folder.Drive("in");

    // Calls 2 and 3 of FileOpen fail; 1 and 4 go ahead.
    plat::faults::FailNth(Op::Open, 2, EACCES, 2);
    std::vector<int> results;
    for (int i = 0; i < 4; ++i) {
        plat::FileHandle f = plat::FileOpen(in.c_str(), plat::OpenMode::ReadExisting);
        results.push_back(f == plat::kNoFile ? errno : 0);
        if (f != plat::kNoFile) {
            plat::FileClose(f);
        }
    }
    EXPECT_EQ(results, (std::vector<int>{0, EACCES, EACCES, 0}));
    EXPECT_EQ(plat::faults::Calls(Op::Open), 4);

    // Error 0 on a read: a short read, as at the end of the file, with success.
    plat::faults::Reset();
    plat::faults::FailNth(Op::Read, 1, 0);
    plat::FileHandle f = plat::FileOpen(in.c_str(), plat::OpenMode::ReadWriteExisting);
    ASSERT_NE(f, plat::kNoFile);
    char buffer[10];
    uint32_t done = 99;
    EXPECT_TRUE(plat::FileRead(f, buffer, 10, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(plat::FileRead(f, buffer, 10, &done));
    EXPECT_EQ(done, 10u);

    // Error 0 on a write: reported as written, never reaches the file. ENOSPC: refused.
    plat::faults::FailNth(Op::Write, 1, 0);
    ASSERT_TRUE(plat::FileSeek(f, 0));
    EXPECT_TRUE(plat::FileWrite(f, "abc", 3, &done));
    EXPECT_EQ(done, 3u);
    plat::faults::FailNth(Op::Write, 2, ENOSPC);
    EXPECT_FALSE(plat::FileWrite(f, "abc", 3, &done));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(done, 0u);
    plat::FileClose(f);
    EXPECT_EQ(Slurp(folder.Host("in")), "0123456789");

    // Renames and removes fail without touching the files.
    plat::faults::FailNth(Op::Rename, 1, EROFS);
    plat::faults::FailNth(Op::Remove, 1, EBUSY);
    EXPECT_EQ(plat::Rename(in.c_str(), folder.Drive("out").c_str()), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(plat::Remove(in.c_str()), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(Entries(folder.host()), std::vector<std::string>{"in"});
}

// The move between file systems: /tmp (a disk here) to /dev/shm (memory).
class CrossMove : public ::testing::Test {
  protected:
    void SetUp() override {
        if (SameFileSystem(disk.host(), ram.host())) {
            GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
        }
        Spit(disk.Host("take.wav"), recording);
        ASSERT_EQ(chmod(disk.Host("take.wav").c_str(), 0640), 0);
    }
    // Exactly one of the source and the destination holds the recording, and nothing else
    // is in either folder.
    void ExpectOneWhole(bool moved) {
        if (moved) {
            EXPECT_EQ(Slurp(ram.Host("take.wav")), recording);
            EXPECT_EQ(Entries(disk.host()), std::vector<std::string>{});
            EXPECT_EQ(Entries(ram.host()), std::vector<std::string>{"take.wav"});
        } else {
            EXPECT_EQ(Slurp(disk.Host("take.wav")), recording);
            EXPECT_EQ(Entries(disk.host()), std::vector<std::string>{"take.wav"});
            EXPECT_EQ(Entries(ram.host()), std::vector<std::string>{});
        }
    }
    int Move() { return plat::Rename(from.c_str(), to.c_str()); }

    TestFolder disk;
    TestFolder ram{"/dev/shm"};
    const std::string recording = Recording();
    const std::string from = disk.Drive("take.wav"), to = ram.Drive("take.wav");
};

TEST_F(CrossMove, CompleteMoveKeepsBytesAndPermissions) {
    plat::faults::Scope faults;
    ASSERT_EQ(Move(), 0);
    ExpectOneWhole(true);
    struct stat st;
    ASSERT_EQ(stat(ram.Host("take.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Two opens, five buffers, the copy's sync and both folders', two renames (the first one
    // answers EXDEV), the source's removal.
    EXPECT_EQ(plat::faults::Calls(Op::Open), 2);
    EXPECT_EQ(plat::faults::Calls(Op::Copy), 5);
    EXPECT_EQ(plat::faults::Calls(Op::Sync), 3);
    EXPECT_EQ(plat::faults::Calls(Op::Rename), 2);
    EXPECT_EQ(plat::faults::Calls(Op::Remove), 1);
}

TEST_F(CrossMove, EveryFailingStepLeavesTheSourceAlone) {
    // Learn the calls of a clean move, then fail each of them in turn.
    long calls[plat::faults::kOpCount];
    {
        plat::faults::Scope faults;
        ASSERT_EQ(Move(), 0);
        for (int op = 0; op < plat::faults::kOpCount; ++op) {
            calls[op] = plat::faults::Calls(static_cast<Op>(op));
        }
        ASSERT_EQ(plat::Rename(to.c_str(), from.c_str()), 0);  // and back
    }
    int injected = 0;
    for (int op = 0; op < plat::faults::kOpCount; ++op) {
        for (long n = 1; n <= calls[op]; ++n) {
            for (int error : {EIO, ENOSPC, 0}) {
                if (error == 0 && static_cast<Op>(op) != Op::Copy) {
                    continue;  // a silent loss means something only for the copy
                }
                SCOPED_TRACE("op " + std::to_string(op) + " call " + std::to_string(n) + " error " +
                             std::to_string(error));
                plat::faults::Scope faults;
                plat::faults::FailNth(static_cast<Op>(op), n, error);
                const int result = Move();
                const int saved = errno;
                // Only the sync of the source's folder after its removal comes too late to
                // undo the move; the move is then complete.
                const bool last = static_cast<Op>(op) == Op::Sync && n == calls[op];
                EXPECT_EQ(result, last ? 0 : -1);
                if (result != 0) {
                    EXPECT_EQ(saved, error == 0 ? EIO : error);
                }
                ExpectOneWhole(result == 0);
                if (result == 0) {
                    ASSERT_EQ(plat::Rename(to.c_str(), from.c_str()), 0);
                }
                ++injected;
            }
        }
    }
    EXPECT_EQ(injected, 2 * 2 + 5 * 3 + 3 * 2 + 2 * 2 + 1 * 2);
}

TEST_F(CrossMove, RealFileSizeLimitLeavesTheSourceAlone) {
    // A child process with a file-size limit below the recording: the copy's write fails for
    // real (EFBIG) part way through.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int result = Move();
        _exit(result == -1 && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ExpectOneWhole(false);
}

TEST_F(CrossMove, NeverReplacesAndRefusesOtherKinds) {
    Spit(ram.Host("take.wav"), "older");
    EXPECT_EQ(Move(), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Slurp(ram.Host("take.wav")), "older");
    EXPECT_EQ(Slurp(disk.Host("take.wav")), recording);
    std::filesystem::remove(ram.Host("take.wav"));

    ASSERT_EQ(mkfifo(disk.Host("fifo").c_str(), 0600), 0);
    EXPECT_EQ(plat::Rename(disk.Drive("fifo").c_str(), ram.Drive("fifo").c_str()), -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(Entries(ram.host()), std::vector<std::string>{});
}

}  // namespace

namespace {

// ReplaceFile: the target always holds the old file or the new one, within and across file
// systems, whatever step fails.
TEST(ReplaceFile, WithinOneFileSystemTakesTheTargetsPermissions) {
    plat::faults::Scope faults;
    TestFolder folder;
    Spit(folder.Host("take.wav"), "old");
    Spit(folder.Host("result"), "new");
    ASSERT_EQ(chmod(folder.Host("take.wav").c_str(), 0600), 0);
    ASSERT_EQ(chmod(folder.Host("result").c_str(), 0644), 0);
    const std::string take = folder.Drive("take.wav"), result = folder.Drive("result");

    plat::faults::FailNth(Op::Rename, 1, EROFS);
    EXPECT_EQ(plat::ReplaceFile(result.c_str(), take.c_str()), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(Slurp(folder.Host("take.wav")), "old");

    EXPECT_EQ(plat::ReplaceFile(result.c_str(), take.c_str()), 0);
    EXPECT_EQ(Slurp(folder.Host("take.wav")), "new");
    EXPECT_EQ(Entries(folder.host()), std::vector<std::string>{"take.wav"});
    struct stat st;
    ASSERT_EQ(stat(folder.Host("take.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // No target: a plain rename. A folder as the target: refused.
    Spit(folder.Host("b"), "b");
    EXPECT_EQ(plat::ReplaceFile(folder.Drive("b").c_str(), folder.Drive("c").c_str()), 0);
    EXPECT_EQ(Slurp(folder.Host("c")), "b");
    ASSERT_EQ(plat::MkDir(folder.Drive("d").c_str()), 0);
    EXPECT_EQ(plat::ReplaceFile(folder.Drive("c").c_str(), folder.Drive("d").c_str()), -1);
    EXPECT_EQ(errno, EISDIR);
}

TEST(ReplaceFile, AcrossFileSystemsEveryFailingStepKeepsTheOldFile) {
    TestFolder ram("/dev/shm");
    TestFolder disk;
    if (SameFileSystem(disk.host(), ram.host())) {
        GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
    }
    const std::string recording = Recording();
    const std::string result = ram.Drive("x!1-0"), take = disk.Drive("take.wav");
    auto prepare = [&] {
        Spit(ram.Host("x!1-0"), recording);
        Spit(disk.Host("take.wav"), "the old take");
    };
    long calls[plat::faults::kOpCount];
    {
        plat::faults::Scope faults;
        prepare();
        ASSERT_EQ(plat::ReplaceFile(result.c_str(), take.c_str()), 0);
        EXPECT_EQ(Slurp(disk.Host("take.wav")), recording);
        EXPECT_EQ(Entries(ram.host()), std::vector<std::string>{});
        for (int op = 0; op < plat::faults::kOpCount; ++op) {
            calls[op] = plat::faults::Calls(static_cast<Op>(op));
        }
    }
    for (int op = 0; op < plat::faults::kOpCount; ++op) {
        for (long n = 1; n <= calls[op]; ++n) {
            SCOPED_TRACE("op " + std::to_string(op) + " call " + std::to_string(n));
            plat::faults::Scope faults;
            prepare();
            plat::faults::FailNth(static_cast<Op>(op), n, op == int(Op::Copy) ? 0 : EIO);
            const int outcome = plat::ReplaceFile(result.c_str(), take.c_str());
            const std::string now = Slurp(disk.Host("take.wav"));
            EXPECT_EQ(Entries(disk.host()), std::vector<std::string>{"take.wav"});
            if (outcome != 0) {
                EXPECT_EQ(now, "the old take");
                EXPECT_EQ(Slurp(ram.Host("x!1-0")), recording);
            } else {
                EXPECT_EQ(now, recording);
                // Only the source's removal (or the syncs after the replacement) failed.
                EXPECT_TRUE(static_cast<Op>(op) == Op::Remove || static_cast<Op>(op) == Op::Sync);
                std::filesystem::remove(ram.Host("x!1-0"));
            }
        }
    }
}

TEST(LinkFile, SecondNameAndRefusals) {
    plat::faults::Scope faults;
    TestFolder folder;
    Spit(folder.Host("a"), "A");
    EXPECT_EQ(plat::LinkFile(folder.Drive("a").c_str(), folder.Drive(".b").c_str()), 0);
    EXPECT_EQ(Slurp(folder.Host(".b")), "A");
    EXPECT_EQ(plat::LinkFile(folder.Drive("a").c_str(), folder.Drive(".b").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    plat::faults::FailNth(Op::Link, 3, EPERM);
    EXPECT_EQ(plat::LinkFile(folder.Drive("a").c_str(), folder.Drive(".c").c_str()), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(plat::faults::Calls(Op::Link), 3);
}

}  // namespace
