// The temporary folder on drives that the test maps: validation, creation, names and the
// free-space check, with every message as the user reads it.
#include "work/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/os/files.h"
#include "tests/pipeline/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// The string-table texts of these messages.
const std::map<unsigned, std::string> kTexts = {
    {130, "Temporary folder's drive name\n\r%s\n\ris not correct."},
    {131,
     "%s\n\ris a removable drive. I don't recommend this as a temporary folder drive\n\r"
     "Please specify fixed hard drive."},
    {132,
     "%s\n\ris a CD-ROM drive and temporary file cannot be created in this drive.\n\r"
     "Please specify fixed hard drive."},
    {127,
     "Cannot create temporary folder\n\r%s\n\rThis drive seems to be write-protected or has no "
     "space."},
    {124, "Cannot read disk capacity.\n\rYour drive might be destroyed."},
    {105, "Cannot open\n\r%s"},
    {103,
     "Needs disk space\n\rmore than  %ld bytes.\n\rIf you assign hard disk which size is over "
     "2GByte\n\ras the temporary folder, please check 'don't check disk space' \n\rswitch in "
     "preferences dialog."},
};

// Records what the functions ask of the window. Free space and the clock are the test's.
class Recorder : public TempFolderHost {
  public:
    std::string& TempDir() override { return tempDir; }
    int NoSpaceCheck() const override { return noSpaceCheck; }
    const std::string& Title() const override { return title; }
    // The window's numbers, those of kTexts.
    TempFolderMessages Messages() const override {
        return {.badDrive = 130,
                .removableDrive = 131,
                .cdromDrive = 132,
                .cannotCreateFolder = 127,
                .noCapacity = 124,
                .cannotOpen = 105,
                .needSpace = 103};
    }
    std::string LoadText(unsigned id) override {
        const auto replaced = texts.find(id);
        return replaced != texts.end() ? replaced->second : kTexts.at(id);
    }
    void Warn(const std::string& text) override { messages.push_back(text); }
    void SetCaption(const std::string& text) override { caption = text; }
    bool DiskFreeSpace(const char* root, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                       uint32_t* freeClusters, uint32_t* totalClusters) override {
        ++freeSpaceQueries;
        queriedRoot = root;
        if (!freeBytes) {
            return TempFolderHost::DiskFreeSpace(root, sectorsPerCluster, bytesPerSector,
                                                 freeClusters, totalClusters);
        }
        if (*freeBytes < 0) {
            return false;
        }
        // 512-byte sectors, one per cluster: the test's byte count exactly.
        *sectorsPerCluster = 1;
        *bytesPerSector = 512;
        *freeClusters = static_cast<uint32_t>(*freeBytes / 512);
        *totalClusters = *freeClusters;
        // Bytes that are not a whole sector come through a second factor.
        if (*freeBytes % 512 != 0) {
            *bytesPerSector = 1;
            *freeClusters = static_cast<uint32_t>(*freeBytes);
        }
        return true;
    }
    std::time_t CalendarTime() override { return 0x38e1f2a0; }

    std::string tempDir;
    int noSpaceCheck = 0;
    std::string title = "Tidalux";
    std::map<unsigned, std::string> texts;  // texts that replace those of the table
    std::optional<int64_t> freeBytes;       // unset: the real query; negative: the query fails
    std::vector<std::string> messages;
    std::string caption;
    int freeSpaceQueries = 0;
    std::string queriedRoot;
};

std::string Cwd() {
    char buffer[plat::kMaxPath];
    return plat::GetCwd(buffer, plat::kMaxPath) ? buffer : "?";
}

class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(scratch.Root() / "d");
        fs::create_directories(scratch.Root() / "r");
        fs::create_directories(scratch.Root() / "e");
        fs::create_directories(scratch.Root() / "n");
        ASSERT_TRUE(plat::MapDrive('D', (scratch.Root() / "d").string(), plat::DRIVE_FIXED));
        ASSERT_TRUE(plat::MapDrive('R', (scratch.Root() / "r").string(), plat::DRIVE_REMOVABLE));
        ASSERT_TRUE(plat::MapDrive('E', (scratch.Root() / "e").string(), plat::DRIVE_CDROM));
        ASSERT_TRUE(plat::MapDrive('N', (scratch.Root() / "n").string(), plat::DRIVE_REMOTE));
        plat::UnmapDrive('Q');
    }
    void TearDown() override {
        for (char letter : {'D', 'R', 'E', 'N'}) {
            plat::UnmapDrive(letter);
        }
    }
    fs::path OnD(const std::string& relative) const { return scratch.Root() / "d" / relative; }

    fixture::ScratchFolder scratch;
    Recorder host;
};

// The text of message `id` with its placeholder filled by `argument`.
std::string Text(unsigned id, const std::string& argument) {
    std::string text = kTexts.at(id);
    return text.replace(text.find('%'), 2, argument);
}

TEST_F(TempFolder, Validation) {
    std::ofstream(OnD("file.txt")) << "x";
    // Folders that others can write to: with the sticky bit (as /tmp) our files stay ours;
    // without it, anybody could swap a result for a file of their own.
    fs::create_directory(OnD("sticky"));
    fs::permissions(OnD("sticky"), static_cast<fs::perms>(01777));
    fs::create_directory(OnD("open"));
    fs::permissions(OnD("open"), static_cast<fs::perms>(0777));
    const std::string tooLong = "D:\\" + std::string(kMaxTempFolderLength - 2, 'a');
    struct Case {
        std::string folder;
        int result;
        std::string kept;     // the setting afterwards
        std::string message;  // "" when none
        std::string created;  // folder under D:'s root that must exist afterwards
    } cases[] = {
        {"", 0, "", "Temporary folder's drive name\n\r\n\ris not correct.", ""},
        {"\\\\server\\share", 0, "\\\\server\\share",
         "Temporary folder's drive name\n\r\\\\server\\share\n\ris not correct.", ""},
        {"1:\\tmp", 0, "1:\\tmp", "Temporary folder's drive name\n\r1:\\tmp\n\ris not correct.",
         ""},
        // A path in a message reads in host form; one that has none stays as it is.
        {"R:\\tmp", 0, "R:\\tmp", Text(131, (scratch.Root() / "r").string()), ""},
        {"E:", 0, "E:", Text(132, (scratch.Root() / "e").string()), ""},
        {"D:", 1, "D:", "", ""},
        {"d:\\", 1, "d:", "", ""},
        {"D:\\work\\\\", 1, "D:\\work", "", "work"},
        {"D:\\new\\deeper", 1, "D:\\new\\deeper", "", "new/deeper"},
        {"N:\\shared", 1, "N:\\shared", "", ""},
        {"D:\\sticky", 1, "D:\\sticky", "", ""},
        {"D:\\open\\", 0, "D:\\open",
         "Cannot use the temporary folder\n\rD:\\open\n\rEvery user can write to it, so others "
         "could replace the results in it (it lacks the sticky bit that /tmp has).\n\rPlease "
         "choose a folder of your own.",
         ""},
        {"Q:\\tmp\\", 0, "Q:\\tmp",
         "Cannot create temporary folder\n\rQ:\\tmp\n\rThis drive seems to be write-protected or "
         "has no space.",
         ""},
        {"D:\\file.txt\\sub", 0, "D:\\file.txt\\sub", Text(127, OnD("file.txt/sub").string()), ""},
        {tooLong, 0, tooLong, Text(127, OnD(tooLong.substr(3)).string()), ""},
        {tooLong.substr(0, tooLong.size() - 1), 1, tooLong.substr(0, tooLong.size() - 1), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.substr(0, 40));
        const std::string before = Cwd();
        host.tempDir = c.folder;
        host.messages.clear();
        EXPECT_EQ(ValidateTempFolder(host), c.result);
        EXPECT_EQ(host.tempDir, c.kept);
        EXPECT_EQ(host.messages,
                  c.message.empty() ? std::vector<std::string>{} : std::vector{c.message});
        EXPECT_EQ(Cwd(), before) << "the current folder is put back";
        if (!c.created.empty()) {
            EXPECT_TRUE(fs::is_directory(OnD(c.created)));
        }
    }
    EXPECT_FALSE(fs::exists(scratch.Root() / "r" / "tmp")) << "nothing made on refused drives";
    EXPECT_TRUE(fs::is_directory(scratch.Root() / "n" / "shared"));
}

TEST_F(TempFolder, NamesDifferInTheCounterWithinOneSecond) {
    host.tempDir = "D:\\";
    ASSERT_EQ(ValidateTempFolder(host), 1);
    char name[plat::kMaxPath];
    EXPECT_STREQ(MakeTempName(host, name), "D:\\x!38e1f2a0-0");
    std::ofstream(OnD("x!38e1f2a0-1"));
    fs::create_directory(OnD("x!38e1f2a0-2"));  // a folder takes the name as well
    EXPECT_STREQ(MakeTempName(host, name), "D:\\x!38e1f2a0-3");
    fs::remove(OnD("x!38e1f2a0-3"));
    fs::remove(OnD("x!38e1f2a0-1"));
    EXPECT_STREQ(MakeTempName(host, name), "D:\\x!38e1f2a0-1");
    fs::remove(OnD("x!38e1f2a0-0"));
    fs::remove(OnD("x!38e1f2a0-1"));
    fs::remove(OnD("x!38e1f2a0-2"));
    EXPECT_STREQ(MakeTempName(host, name), "D:\\x!38e1f2a0-0");
    EXPECT_STREQ(MakeTempName(host, name), "D:\\x!38e1f2a0-1");
    EXPECT_STREQ(MakeTempName(host, name), "D:\\x!38e1f2a0-2");
    // The name is taken by an empty file of ours, so that no other run can have it.
    EXPECT_TRUE(fs::is_regular_file(OnD("x!38e1f2a0-2")));
    EXPECT_EQ(fs::file_size(OnD("x!38e1f2a0-2")), 0u);
    EXPECT_STREQ(MakeTempName(host, name), "D:\\x!38e1f2a0-3");
    // A link planted at the next name, dangling or not, is skipped and never followed.
    fs::create_symlink(OnD("planted-target"), OnD("x!38e1f2a0-4"));
    EXPECT_STREQ(MakeTempName(host, name), "D:\\x!38e1f2a0-5");
    EXPECT_FALSE(fs::exists(OnD("planted-target")));

    host.tempDir = "D:\\" + std::string(250, 'b');
    EXPECT_STREQ(MakeTempName(host, name), "") << "no name is cut short";
}

// The free-space check compares the input's length with the free bytes of the temporary
// folder's drive; here the recorder reports the free bytes.
TEST_F(TempFolder, OutputForChecksTheSpaceForTheInput) {
    host.tempDir = "D:\\tmp";
    ASSERT_EQ(ValidateTempFolder(host), 1);
    std::ofstream(OnD("in.wav"), std::ios::binary) << std::string(1000, 'x');
    // Sparse files beyond what 32 bits count: 4 GiB + 7 and 2 GiB + 5 bytes.
    std::ofstream(OnD("huge.wav")).close();
    fs::resize_file(OnD("huge.wav"), (int64_t{1} << 32) + 7);
    std::ofstream(OnD("big.wav")).close();
    fs::resize_file(OnD("big.wav"), (int64_t{1} << 31) + 5);
    const std::string in = "D:\\in.wav";
    const std::string needSpace = kTexts.at(103);
    auto shortOf = [&](const std::string& bytes) {
        std::string text = needSpace;
        return text.replace(text.find("%ld"), 3, bytes);
    };
    struct Case {
        std::string input;
        int64_t freeBytes;  // -1: the query fails
        int noSpaceCheck;
        bool named;
        std::string message;
        int queries;
    } cases[] = {
        {in, 1000, 0, true, "", 1},
        {in, 999, 0, false, shortOf("1"), 1},
        {in, 0, 0, false, shortOf("1000"), 1},
        // Shortfalls beyond 32 bits are shown whole.
        {"D:\\huge.wav", 5, 0, false, shortOf("4294967298"), 1},
        {"D:\\big.wav", 0, 0, false, shortOf("2147483653"), 1},
        // Free space beyond 32 bits (4 GiB + 4096): its product of sectors, bytes and
        // clusters must not wrap to 4096.
        {"D:\\huge.wav", (int64_t{1} << 32) + 4096, 0, true, "", 1},
        {in, -1, 0, false, kTexts.at(124), 1},
        {"D:\\missing.wav", 1 << 20, 0, false, "Cannot open\n\r" + OnD("missing.wav").string(), 1},
        {"D:\\missing.wav", -1, 1, true, "", 0},  // no check: no query, no message
        {in, 0, 1, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " with " << c.freeBytes << " free");
        host.freeBytes = c.freeBytes;
        host.noSpaceCheck = c.noSpaceCheck;
        host.messages.clear();
        host.freeSpaceQueries = 0;
        host.caption = "unchanged";
        const std::string name = TempOutputFor(host, c.input);
        EXPECT_EQ(name, c.named ? "D:\\tmp\\x!38e1f2a0-0" : "");
        fs::remove(OnD("tmp/x!38e1f2a0-0"));  // the name was taken by an empty file
        EXPECT_EQ(host.messages,
                  c.message.empty() ? std::vector<std::string>{} : std::vector{c.message});
        EXPECT_EQ(host.freeSpaceQueries, c.queries);
        if (c.queries > 0) {
            EXPECT_EQ(host.queriedRoot, "D:\\tmp");  // the folder's own file system
        }
        EXPECT_EQ(host.caption, c.named ? "Tidalux : " + c.input.substr(3) + " *" : "unchanged");
    }
    EXPECT_TRUE(fs::is_empty(OnD("tmp"))) << "a refused TempOutputFor creates no file";
}

// A text whose conversions are not the ones its caller passes (an edited string table) is
// never handed to the formatter: it is shown as it stands, with the argument after it.
TEST_F(TempFolder, TextsWithOtherConversionsAreShownUnformatted) {
    std::ofstream(OnD("in.wav"), std::ios::binary) << std::string(1000, 'x');
    struct Case {
        unsigned id;
        std::string text;
        std::string folder;
        std::optional<int64_t> freeBytes;
        std::string shown;
    } cases[] = {
        {130, "Bad %s drive %s", "", {}, "Bad %s drive %s\n\r"},
        {130, "Bad %d drive", "1:", {}, "Bad %d drive\n\r1:"},
        {103, "Needs %s bytes", "D:", 10, "Needs %s bytes\n\r990"},
        {103, "Needs %ld and %ld", "D:", 10, "Needs %ld and %ld\n\r990"},
        {124, "No capacity %s", "D:", -1, "No capacity %s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        host.texts = {{c.id, c.text}};
        host.tempDir = c.folder;
        host.freeBytes = c.freeBytes;
        host.messages.clear();
        if (c.id == 130) {
            EXPECT_EQ(ValidateTempFolder(host), 0);
        } else {
            EXPECT_EQ(TempOutputFor(host, "D:\\in.wav"), "");
        }
        EXPECT_EQ(host.messages, std::vector{c.shown});
    }
}

TEST_F(TempFolder, OutputForOnTheRealDrive) {
    host.tempDir = "D:";
    std::ofstream(OnD("song.wav")) << "RIFF";
    const std::string name = TempOutputFor(host, "D:\\song.wav");
    EXPECT_EQ(name, "D:\\x!38e1f2a0-0");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.caption, "Tidalux : song.wav *");
}

}  // namespace
