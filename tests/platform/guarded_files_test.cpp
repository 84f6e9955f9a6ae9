// Files of ours in folders that others share: what creating and opening for writing refuse,
// which folders can be trusted with results, and the sweep that spares a live instance.
#include "platform/os/guarded_files.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/os/files.h"
#include "tests/platform/test_folder.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& host, const std::string& bytes) {
    std::ofstream(host, std::ios::binary) << bytes;
}

// Creating a file, and opening one for writing, never reach what lies behind a name that
// is not a plain file of ours: a planted link, another user's file, a second name of
// another file, a device or a FIFO. What is behind stays as it was.
TEST(GuardedFiles, CreatingAndWritingRefuseWhatIsNotAFileOfOurs) {
    TestFolder folder;
    Spit(folder.Host("victim"), "victim");
    Spit(folder.Host("ours"), "ours");
    ASSERT_EQ(symlink(folder.Host("victim").c_str(), folder.Host("link").c_str()), 0);
    ASSERT_EQ(symlink(folder.Host("nothing-yet").c_str(), folder.Host("dangling").c_str()), 0);
    ASSERT_EQ(link(folder.Host("victim").c_str(), folder.Host("second-name").c_str()), 0);
    ASSERT_EQ(mkfifo(folder.Host("fifo").c_str(), 0600), 0);
    Spit(folder.Host("theirs"), "theirs");
    const bool asRoot = geteuid() == 0 && chown(folder.Host("theirs").c_str(), 65534, 65534) == 0;
    ASSERT_EQ(symlink("/dev/null", folder.Host("device").c_str()), 0);

    struct Case {
        const char* name;
        plat::OpenMode mode;
        int error;  // 0: opened
    } cases[] = {
        {"link", plat::OpenMode::CreateAlways, ELOOP},
        {"dangling", plat::OpenMode::CreateAlways, ELOOP},
        {"second-name", plat::OpenMode::CreateAlways, EEXIST},
        {"fifo", plat::OpenMode::CreateAlways, ESPIPE},
        {"fifo", plat::OpenMode::ReadWriteExisting, ESPIPE},
        {"device", plat::OpenMode::ReadWriteExisting, ENODEV},
        {"theirs", plat::OpenMode::CreateAlways, asRoot ? EEXIST : 0},
        {"ours", plat::OpenMode::CreateAlways, 0},
        {"link", plat::OpenMode::ReadWriteExisting, 0},  // an input may be a link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(static_cast<int>(c.mode)));
        errno = 0;
        const plat::FileHandle h = plat::FileOpen(folder.Drive(c.name).c_str(), c.mode);
        if (c.error == 0) {
            EXPECT_NE(h, plat::kNoFile) << strerror(errno);
            plat::FileClose(h);
            continue;
        }
        EXPECT_EQ(h, plat::kNoFile);
        EXPECT_EQ(errno, c.error) << strerror(errno);
    }
    EXPECT_EQ(Slurp(folder.Host("victim")), "victim");
    EXPECT_FALSE(fs::exists(folder.Host("nothing-yet")));
    if (asRoot) {
        EXPECT_EQ(Slurp(folder.Host("theirs")), "theirs");
    }
    EXPECT_EQ(Slurp(folder.Host("ours")), "") << "a file of ours is emptied";

    // A name is reserved only where nothing is, links included.
    EXPECT_EQ(plat::ReserveNewFile(folder.Drive("dangling").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(fs::exists(folder.Host("nothing-yet")));
    EXPECT_EQ(plat::ReserveNewFile(folder.Drive("new").c_str()), 0);
    EXPECT_EQ(fs::file_size(folder.Host("new")), 0u);
}

TEST(GuardedFiles, TrustOfFolders) {
    TestFolder folder;
    struct Case {
        const char* name;
        mode_t mode;
        int owner;  // 0: ours; 1: group nogroup; 2: nobody:nogroup (root only)
        plat::FolderTrust trust;
    } cases[] = {
        {"own", 0700, 0, plat::FolderTrust::Own},
        {"readable", 0755, 0, plat::FolderTrust::Own},
        {"sticky", 01777, 0, plat::FolderTrust::Shared},
        {"everyone", 0777, 0, plat::FolderTrust::Replaceable},
        {"group", 0775, 1, plat::FolderTrust::Replaceable},
        {"another user's", 0755, 2, plat::FolderTrust::Foreign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = folder.Host(c.name);
        ASSERT_EQ(mkdir(host.c_str(), 0700), 0);
        ASSERT_EQ(chmod(host.c_str(), c.mode), 0);
        if (c.owner != 0 &&
            (geteuid() != 0 || chown(host.c_str(), c.owner == 2 ? 65534 : 0, 65534) != 0)) {
            continue;  // only root can give a folder away
        }
        std::string reason;
        EXPECT_EQ(plat::TrustOfFolder(folder.Drive(c.name).c_str(), &reason), c.trust);
        const bool unfit =
            c.trust == plat::FolderTrust::Replaceable || c.trust == plat::FolderTrust::Foreign;
        EXPECT_EQ(reason.empty(), !unfit) << reason;
    }
}

// Runs `body` in a child process with its own data folder; returns what it exits with.
// `keep` leaves it running (its pid in *pid) until the caller kills it.
int InChild(const std::string& data, const std::function<int()>& body, pid_t* pid = nullptr) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        const int result = body();
        if (pid != nullptr) {
            (void)!write(ready[1], "r", 1);
            pause();
        }
        _exit(result);
    }
    close(ready[1]);
    if (pid != nullptr) {
        char c;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        *pid = child;
        return 0;
    }
    close(ready[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Leftovers go only when nothing alive holds them: a live instance's results and a backup
// locked by a save in progress survive the sweep of another; once the instance is gone,
// the next one alone removes them, and never a file of another naming or kind.
TEST(GuardedFiles, SweepSparesALiveInstance) {
    TestFolder temp, inputs, data;
    const std::string tempDrive = temp.drive();
    Spit(temp.Host("notes.txt"), "not ours");
    Spit(temp.Host("x!zz-0"), "not of our naming");
    ASSERT_EQ(symlink("/etc/passwd", temp.Host("x!1a-1").c_str()), 0);

    pid_t live = 0;
    InChild(
        data.host(),
        [&] {
            plat::ClaimTemporaryFolder(tempDrive.c_str());
            Spit(temp.Host("x!2b-0"), "the live instance's result");
            return 0;
        },
        &live);
    Spit(temp.Host("x!1a-0"), "a dead run's result");
    EXPECT_EQ(InChild(data.host(), [&] { return plat::ClaimTemporaryFolder(tempDrive.c_str()); }),
              0)
        << "another instance lives: nothing is removed";
    EXPECT_TRUE(fs::exists(temp.Host("x!2b-0")));
    EXPECT_TRUE(fs::exists(temp.Host("x!1a-0")));

    // Hidden copies beside the inputs: a backup locked by a live save stays.
    Spit(inputs.Host("a.wav"), "a");
    Spit(inputs.Host(".a.wav.x!1a-0"), "a's backup, of a save that was killed");
    Spit(inputs.Host(".a.wav.x!1a-1"), "a's backup, of a save going on");
    Spit(inputs.Host(".gone.wav.x!1a-0"), "the only copy of gone.wav");
    Spit(inputs.Host(".a.wav.move-Ab12Cd"), "a partial copy");
    const std::string held = inputs.Drive(".a.wav.x!1a-1");
    pid_t saving = 0;
    InChild(
        data.host(), [&] { return plat::HoldFileLock(held.c_str()) >= 0 ? 0 : 1; }, &saving);
    EXPECT_EQ(plat::SweepHiddenCopies(inputs.drive().c_str()), 2);
    EXPECT_FALSE(fs::exists(inputs.Host(".a.wav.x!1a-0")));
    EXPECT_FALSE(fs::exists(inputs.Host(".a.wav.move-Ab12Cd")));
    EXPECT_TRUE(fs::exists(inputs.Host(".a.wav.x!1a-1"))) << "held by a live save";
    EXPECT_TRUE(fs::exists(inputs.Host(".gone.wav.x!1a-0"))) << "its file is not there";
    EXPECT_EQ(Slurp(inputs.Host("a.wav")), "a");

    kill(live, SIGKILL);
    kill(saving, SIGKILL);
    waitpid(live, nullptr, 0);
    waitpid(saving, nullptr, 0);
    EXPECT_EQ(InChild(data.host(), [&] { return plat::ClaimTemporaryFolder(tempDrive.c_str()); }),
              2);
    EXPECT_FALSE(fs::exists(temp.Host("x!1a-0")));
    EXPECT_FALSE(fs::exists(temp.Host("x!2b-0")));
    EXPECT_TRUE(fs::exists(temp.Host("notes.txt")));
    EXPECT_TRUE(fs::exists(temp.Host("x!zz-0")));
    EXPECT_TRUE(fs::is_symlink(temp.Host("x!1a-1")));
    EXPECT_EQ(plat::SweepHiddenCopies(inputs.drive().c_str()), 1);
    EXPECT_FALSE(fs::exists(inputs.Host(".a.wav.x!1a-1")));
}

}  // namespace
