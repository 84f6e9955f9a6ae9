// Results that appear complete or not at all: unnamed and hidden result files, what a
// commit may replace, and the hidden files of dead runs.
#include "platform/os/result_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "platform/os/file_faults.h"
#include "tests/platform/test_folder.h"

namespace {

namespace fs = std::filesystem;
using plat::CommitEnd;
using plat::faults::Op;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class ResultFileTest : public ::testing::Test {
  protected:
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.host())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    // Writes `text` through the result's path, as the WAV writer does with its own handle.
    void Fill(const plat::ResultFile& result, const std::string& text) {
        const int fd = open(result.WritePath().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(fd, 0) << result.WritePath() << ": " << std::strerror(errno);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    std::string Out() const { return folder.Host("out.wav"); }

    TestFolder folder;
};

// Both kinds of result file: unnamed, and a hidden name where unnamed files cannot be made
// (a fault of EOPNOTSUPP on the open stands for such a file system).
class BothKinds : public ResultFileTest, public ::testing::WithParamInterface<bool> {
  protected:
    bool Create(plat::ResultFile& result) {
        if (!GetParam()) {
            plat::faults::FailNth(Op::Open, 1, EOPNOTSUPP);
        }
        const bool made = result.Create(Out());
        EXPECT_EQ(result.Unnamed(), GetParam());
        return made;
    }
    plat::faults::Scope faults;
};

TEST_P(BothKinds, TheOutputAppearsCompleteOrNotAtAll) {
    plat::ResultFile result;
    ASSERT_TRUE(Create(result));
    Fill(result, "complete result");
    // While it is written, nothing is under the output's name, and only a hidden file at
    // most beside it.
    const std::set<std::string> during = Names();
    EXPECT_EQ(during.count("out.wav"), 0u);
    EXPECT_EQ(during.size(), GetParam() ? 0u : 1u);
    const long syncs = plat::faults::Calls(Op::Sync);
    EXPECT_EQ(result.Commit(false), CommitEnd::Done);
    EXPECT_EQ(plat::faults::Calls(Op::Sync), syncs + 2);  // the file, then the folder
    EXPECT_EQ(Slurp(Out()), "complete result");
    EXPECT_EQ(Names(), (std::set<std::string>{"out.wav"}));
}

TEST_P(BothKinds, DiscardedOrDestroyedLeavesNothing) {
    {
        plat::ResultFile result;
        ASSERT_TRUE(Create(result));
        Fill(result, "half");
    }
    EXPECT_TRUE(Names().empty());
    plat::faults::Reset();
    plat::ResultFile result;
    ASSERT_TRUE(Create(result));
    Fill(result, "half");
    result.Discard();
    EXPECT_TRUE(Names().empty());
}

TEST_P(BothKinds, AFailingSyncOrRenameKeepsTheOldOutput) {
    for (Op op : {Op::Sync, Op::Rename}) {
        for (bool replace : {false, true}) {
            plat::faults::Reset();
            Write(Out(), "old");
            plat::ResultFile result;
            ASSERT_TRUE(Create(result));
            Fill(result, "new");
            plat::faults::FailNth(op, plat::faults::Calls(op) + 1, EIO);
            const CommitEnd end = result.Commit(replace);
            EXPECT_EQ(end, replace ? CommitEnd::Failed : CommitEnd::Exists);
            EXPECT_EQ(Slurp(Out()), "old");
            EXPECT_EQ(Names(), (std::set<std::string>{"out.wav"}));
            fs::remove(Out());
        }
    }
    // Nothing in the way: the sync of the file fails, and nothing appears.
    plat::faults::Reset();
    plat::ResultFile result;
    ASSERT_TRUE(Create(result));
    Fill(result, "new");
    plat::faults::FailNth(Op::Sync, plat::faults::Calls(Op::Sync) + 1, EIO);
    EXPECT_EQ(result.Commit(false), CommitEnd::Failed);
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(Names().empty());
}

TEST_P(BothKinds, ReplacingTakesOnlyARegularFileAndKeepsItsPermissions) {
    Write(Out(), "old");
    ASSERT_EQ(chmod(Out().c_str(), 0600), 0);
    {
        plat::ResultFile result;
        ASSERT_TRUE(Create(result));
        Fill(result, "new");
        EXPECT_EQ(result.Commit(false), CommitEnd::Exists);
        EXPECT_EQ(Slurp(Out()), "old");
    }
    plat::faults::Reset();
    {
        plat::ResultFile result;
        ASSERT_TRUE(Create(result));
        Fill(result, "new");
        EXPECT_EQ(result.Commit(true), CommitEnd::Done);
    }
    EXPECT_EQ(Slurp(Out()), "new");
    struct stat st;
    ASSERT_EQ(stat(Out().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Names(), (std::set<std::string>{"out.wav"}));
    fs::remove(Out());

    // What is not a regular file stays as it is.
    Write(folder.Host("target.wav"), "pointed at");
    struct Other {
        const char* name;
        std::function<void()> make;
    } others[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(Out().c_str(), 0644), 0); }},
        {"symbolic link", [&] { fs::create_symlink("target.wav", Out()); }},
        {"dangling symbolic link", [&] { fs::create_symlink("nowhere.wav", Out()); }},
        {"folder", [&] { fs::create_directory(Out()); }},
    };
    for (const Other& o : others) {
        plat::faults::Reset();
        o.make();
        const fs::file_type type = fs::symlink_status(Out()).type();
        plat::ResultFile result;
        ASSERT_TRUE(Create(result)) << o.name;
        Fill(result, "new");
        EXPECT_EQ(result.Commit(true), CommitEnd::NotRegular) << o.name;
        EXPECT_EQ(fs::symlink_status(Out()).type(), type) << o.name;
        EXPECT_EQ(Slurp(folder.Host("target.wav")), "pointed at") << o.name;
        EXPECT_EQ(Names(), (std::set<std::string>{"out.wav", "target.wav"})) << o.name;
        fs::remove(Out());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BothKinds, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Hidden"; });

// A hidden result of a run that died is removed by the next run that writes into the
// folder; one that a live run holds, and files that are not ours, stay.
TEST_F(ResultFileTest, HiddenFilesOfDeadRunsAreRemoved) {
    const std::string dead0 = folder.Host(".out.wav.tidalux-0.part");
    const std::string dead7 = folder.Host(".other.wav.tidalux-7.part");
    const std::string live = folder.Host(".out.wav.tidalux-1.part");
    const std::string notOurs[] = {folder.Host(".out.wav.tidalux-x.part"),
                                   folder.Host("out.wav.tidalux-2.part"),
                                   folder.Host(".out.wav.part"), folder.Host(".hidden")};
    for (const std::string& p : {dead0, dead7, live}) {
        Write(p, "left behind");
    }
    for (const std::string& p : notOurs) {
        Write(p, "someone else's");
    }
    // A live run holds its file locked; here a child process does, until told to stop.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(live.c_str(), O_RDWR);
        char c = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!write(fromChild[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        _exit(0);
    }
    char locked = 0;
    ASSERT_EQ(read(fromChild[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');

    plat::faults::Scope faults;
    plat::faults::FailNth(Op::Open, 1, EOPNOTSUPP);
    plat::ResultFile result;
    ASSERT_TRUE(result.Create(Out()));
    // The dead runs' files are gone, and the name one of them held is free again.
    EXPECT_FALSE(fs::exists(dead7));
    EXPECT_EQ(Slurp(live), "left behind");
    EXPECT_EQ(result.WritePath(), dead0);
    EXPECT_EQ(Slurp(dead0), "");
    for (const std::string& p : notOurs) {
        EXPECT_EQ(Slurp(p), "someone else's") << p;
    }
    // And our own file is now held: another run cannot take it for a dead one's.
    EXPECT_EQ(plat::RemoveStaleResults(folder.host()), 0);
    EXPECT_TRUE(fs::exists(result.WritePath()));

    (void)!write(toChild[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(plat::RemoveStaleResults(folder.host()), 1);  // the live run has died now
    EXPECT_FALSE(fs::exists(live));
    close(toChild[0]);
    close(toChild[1]);
    close(fromChild[0]);
    close(fromChild[1]);
}

TEST_F(ResultFileTest, OurNamesAreRecognised) {
    for (const char* name : {".a.wav.tidalux-0.part", ".x.tidalux-999.part"}) {
        EXPECT_TRUE(plat::IsHiddenResultName(name)) << name;
    }
    for (const char* name :
         {"a.wav.tidalux-0.part", ".a.wav.tidalux-.part", ".tidalux-1.part",
          ".a.wav.tidalux-1000.part", ".a.wav.tidalux-1.part~", ".a.wav", "..tidalux-1.part"}) {
        EXPECT_FALSE(plat::IsHiddenResultName(name)) << name;
    }
}

// A hidden name that a live run holds is never opened again: the new result takes the next
// name at once and the live run's file keeps its bytes. (A creation that could open an
// existing file would wait here for the live run's lock, and take its file once the child
// lets go after two seconds.)
TEST_F(ResultFileTest, AHiddenNameThatALiveRunHoldsIsNotOpened) {
    const std::string live = folder.Host(".out.wav.tidalux-0.part");
    Write(live, "a live run's");
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(live.c_str(), O_RDWR);
        char c = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!write(fromChild[1], &c, 1);
        alarm(2);  // lets go on its own if the parent waits on the lock
        (void)!read(toChild[0], &c, 1);
        _exit(0);
    }
    char locked = 0;
    ASSERT_EQ(read(fromChild[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');

    plat::faults::Scope faults;
    plat::faults::FailNth(Op::Open, 1, EOPNOTSUPP);
    plat::ResultFile result;
    const bool made = result.Create(Out());
    (void)!write(toChild[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    close(toChild[0]);
    close(toChild[1]);
    close(fromChild[0]);
    close(fromChild[1]);

    ASSERT_TRUE(made);
    EXPECT_EQ(result.WritePath(), folder.Host(".out.wav.tidalux-1.part"));
    EXPECT_EQ(Slurp(live), "a live run's");
}

TEST_F(ResultFileTest, AFolderThatCannotTakeFilesIsReported) {
    plat::ResultFile result;
    EXPECT_FALSE(result.Create(folder.Host("missing/out.wav")));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
