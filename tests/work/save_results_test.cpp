// Saving results over the inputs and under new names, on real files, with every message as
// the user reads it; every file operation of a save failing in turn; a save killed at
// random moments.
#include "work/save_results.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "platform/os/file_faults.h"
#include "platform/os/files.h"
#include "tests/ci.h"
#include "tests/platform/lnk_builder.h"
#include "tests/platform/test_folder.h"

namespace fs = std::filesystem;
using plat::faults::Op;

namespace {

const std::map<unsigned, std::string> kTexts = {
    {112, "Overwrite %s ?\n\r\n\rSelect 'No' to save as another file."},
    {113, "Cannot delete old %s."},
    {114, "Cannot rename to %s."},
    {118, "Overwrite %s ?"},
    {119, "Cannot delete temporary file\n\r%s"},
    {120, "Overwrite both\n\r%s\n\rand\n\r%s ?\n\r\n\rSelect 'No' to save as another names."},
    {125, "Waveform files (*.wav)|*.wav||"},
    {128,
     "Overwrite bellow files?\n\r%s\n\r%s\n\r%s\n\r?\n\r\n\rSelect 'No' to save as another names."},
    {129,
     "Overwrite bellow files?\n\r%s\n\r%s\n\r    :\n\r%s\n\r\n\r\n\rSelect 'No' to save as another "
     "names."},
    {133, "%s\n\ris read only and cannot be deleted.\n\rPlease specify another file name."},
};

std::string Slurp(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& host, const std::string& bytes) {
    std::ofstream(host, std::ios::binary) << bytes;
}

bool Exists(const std::string& host) {
    struct stat st;
    return lstat(host.c_str(), &st) == 0;
}

std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// Contents that differ at every copy buffer, so that a short or shifted copy shows.
std::string Content(const std::string& tag, size_t size = 150000) {
    std::string bytes = tag + ":";
    bytes.resize(size);
    for (size_t i = tag.size() + 1; i < size; ++i) {
        bytes[i] = static_cast<char>(tag.size() * 31 + i * 13 + i / 4093);
    }
    return bytes;
}

// The window as the test sees it: scripted answers, recorded messages.
class Recorder : public SaveHost {
  public:
    std::string TempDir() override { return tempDir; }
    bool BatchMode() override { return batch; }
    bool Unattended() override { return unattended; }
    // The window's numbers, those of kTexts.
    SaveMessages Messages() const override {
        return {.readOnly = 133,
                .cannotDeleteOld = 113,
                .cannotDeleteTemp = 119,
                .cannotRename = 114,
                .overwriteAsk = 118,
                .overwriteOne = 112,
                .overwriteTwo = 120,
                .overwriteThree = 128,
                .overwriteMany = 129,
                .wavFilter = 125};
    }
    std::string LoadText(unsigned id) override { return kTexts.at(id); }
    void Warn(const std::string& text) override {
        ++beeps;
        messages.push_back(text);
    }
    void Beep() override { ++beeps; }
    bool AskOverwriteInputs(const std::string& question) override {
        questions.push_back(question);
        return Next(overwriteInputs);
    }
    bool AskOverwriteFile(const std::string& question) override {
        fileQuestions.push_back(question);
        return overwriteFileAlways || Next(overwriteFile);
    }
    bool ChooseSaveName(const std::string& proposed, const std::string& filter,
                        std::string* chosen) override {
        proposals.push_back(proposed);
        EXPECT_EQ(filter, kTexts.at(125));
        if (chooser) {
            std::optional<std::string> name = chooser(proposed);
            if (name) {
                *chosen = *name;
            }
            return name.has_value();
        }
        if (saveNames.empty()) {
            ADD_FAILURE() << "unexpected save dialog for " << proposed;
            return false;
        }
        std::optional<std::string> name = saveNames.front();
        saveNames.pop_front();
        if (!name) {
            return false;
        }
        *chosen = *name;
        return true;
    }
    void DisableSave() override { ++saveDisabled; }
    std::string MakeTempName() override {
        return tempDir + "\\x!38e1f2a0-" + std::to_string(tempNames++);
    }
    void PrintError(const std::string& line) override { errors.push_back(line); }
    void SetExitStatus(int value) override { status = value; }
    std::time_t CalendarTime() override { return 0x38e1f2a0; }
    bool FreeBytes(const std::string& folder, uint64_t* free) override {
        freeQueries.push_back(folder);
        if (freeBytes < 0) {
            return SaveHost::FreeBytes(folder, free);
        }
        *free = static_cast<uint64_t>(freeBytes);
        return true;
    }

    static bool Next(std::deque<bool>& answers) {
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question";
            return false;
        }
        bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::string tempDir;
    bool batch = false, unattended = false;
    std::deque<bool> overwriteInputs, overwriteFile;
    std::deque<std::optional<std::string>> saveNames;
    // When set, answers every save dialog instead of saveNames.
    std::function<std::optional<std::string>(const std::string& proposed)> chooser;
    bool overwriteFileAlways = false;
    std::vector<std::string> messages, questions, fileQuestions, proposals, errors;
    int beeps = 0, saveDisabled = 0, tempNames = 0;
    int64_t freeBytes = -1;  // -1: the real query
    std::vector<std::string> freeQueries;
    int status = -1;
};

// Inputs in one folder, their results in a temporary folder on the same file system or (the
// parameter) on another.
class Save : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::faults::Reset();
        fs::create_directory(disk.Host("in"));
        fs::create_directory(disk.Host("out"));
        tempFolder = &disk;
        fs::create_directory(disk.Host("temp"));
        host.tempDir = disk.Drive("temp");
    }
    void TearDown() override { plat::faults::Reset(); }

    // The results in a folder of /dev/shm, another file system than the inputs'.
    bool TempOnOtherFileSystem() {
        struct stat a, b;
        if (stat(disk.host().c_str(), &a) != 0 || stat(ram.host().c_str(), &b) != 0 ||
            a.st_dev == b.st_dev) {
            return false;
        }
        tempFolder = &ram;
        host.tempDir = ram.drive();
        return true;
    }
    std::string TempHost(const std::string& name) const {
        return tempFolder == &disk ? disk.Host("temp/" + name) : ram.Host(name);
    }
    std::string TempHostFolder() const {
        return tempFolder == &disk ? disk.Host("temp") : ram.host();
    }

    // `count` inputs "take<i>.wav" holding Old(i), each with an unsaved result New(i).
    void MakeInputs(int count) {
        list = SaveList{};
        for (int i = 0; i < count; ++i) {
            SaveEntry e;
            Spit(disk.Host("in/" + Take(i)), Old(i));
            Spit(TempHost(Temp(i)), New(i));
            e.input = disk.Drive("in\\" + Take(i));
            e.tempOutput = host.tempDir + "\\" + Temp(i);
            e.resultPath = e.tempOutput;
            e.hasOutput = 1;
            list.entries.push_back(e);
        }
    }
    // Inputs and results as MakeInputs(count) makes them, in emptied folders, with a fresh
    // recorder whose temporary folder is the one in use.
    void StartOver(int count) {
        for (const auto& name : Entries(disk.Host("in"))) {
            fs::remove(disk.Host("in/" + name));
        }
        for (const auto& name : Entries(TempHostFolder())) {
            fs::remove(TempHost(name));
        }
        MakeInputs(count);
        host = Recorder{};
        host.tempDir = tempFolder == &disk ? disk.Drive("temp") : ram.drive();
    }
    static std::string Take(int i) { return "take" + std::to_string(i) + ".wav"; }
    static std::string Temp(int i) { return "x!1-" + std::to_string(i); }
    static std::string Old(int i) { return Content("old " + std::to_string(i)); }
    static std::string New(int i) { return Content("new " + std::to_string(i), 140000 + i); }

    // Nothing is lost: every input holds its old content or its result; a result that is
    // not in its input is still in its temporary file (and the entry still points at it);
    // the only other files are backups left when a message said so, holding an old content.
    void ExpectNothingLost(const std::string& context) {
        SCOPED_TRACE(context);
        std::set<std::string> expectIn, expectTemp;
        for (int i = 0; i < static_cast<int>(list.entries.size()); ++i) {
            const std::string now = Slurp(disk.Host("in/" + Take(i)));
            expectIn.insert(Take(i));
            if (now == New(i)) {
                EXPECT_TRUE(list.entries[i].tempOutput.empty()) << i;
            } else {
                EXPECT_EQ(now, Old(i)) << "input " << i << " holds neither";
                EXPECT_EQ(Slurp(TempHost(Temp(i))), New(i)) << "result " << i << " lost";
                EXPECT_EQ(list.entries[i].tempOutput, host.tempDir + "\\" + Temp(i));
                expectTemp.insert(Temp(i));
            }
        }
        for (const std::string& name : Entries(disk.Host("in"))) {
            if (expectIn.count(name) == 0) {
                EXPECT_EQ(name[0], '.') << name;
                const std::string content = Slurp(disk.Host("in/" + name));
                bool isOld = false;
                for (int i = 0; i < static_cast<int>(list.entries.size()); ++i) {
                    isOld = isOld || content == Old(i);
                }
                EXPECT_TRUE(isOld) << name << " is not a backup";
                bool told = false;
                for (const std::string& m : host.messages) {
                    told = told || m.find(name) != std::string::npos;
                }
                for (const std::string& m : host.errors) {
                    told = told || m.find(name) != std::string::npos;
                }
                EXPECT_TRUE(told) << "backup " << name << " left without a word";
            }
        }
        // A result that replaced its input through a copy may stay behind too, when its
        // deletion failed and a message said so.
        std::set<std::string> inTemp = Entries(TempHostFolder());
        for (int i = 0; i < static_cast<int>(list.entries.size()); ++i) {
            if (expectTemp.count(Temp(i)) == 0 && inTemp.count(Temp(i)) != 0) {
                EXPECT_EQ(Slurp(TempHost(Temp(i))), New(i));
                bool told = false;
                for (const std::string& m : host.messages) {
                    told = told || m.find(Temp(i)) != std::string::npos;
                }
                EXPECT_TRUE(told) << "copy " << Temp(i) << " left without a word";
                inTemp.erase(Temp(i));
            }
        }
        EXPECT_EQ(inTemp, expectTemp);
    }

    TestFolder disk;
    TestFolder ram{"/dev/shm"};
    TestFolder* tempFolder = nullptr;
    Recorder host;
    SaveList list;
};

// ---- The question and the interactive overwrite -----------------------------------------

TEST_F(Save, QuestionNamesTheInputs) {
    const struct {
        int count;
        std::string expected;
    } cases[] = {
        {1, "Overwrite A ?\n\r\n\rSelect 'No' to save as another file."},
        {2, "Overwrite both\n\rA\n\rand\n\rB ?\n\r\n\rSelect 'No' to save as another names."},
        {3,
         "Overwrite bellow files?\n\rA\n\rB\n\rC\n\r?\n\r\n\rSelect 'No' to save as another "
         "names."},
        {5,
         "Overwrite bellow files?\n\rA\n\rB\n\r    :\n\rE\n\r\n\r\n\rSelect 'No' to save as "
         "another names."},
    };
    for (const auto& c : cases) {
        SaveList names;
        for (int i = 0; i < c.count; ++i) {
            SaveEntry entry;
            entry.input = std::string(1, char('A' + i));
            names.entries.push_back(entry);
        }
        EXPECT_EQ(OverwriteQuestion(host, names), c.expected) << c.count;
    }
}

TEST_F(Save, OneInputYesReplacesItAndLeavesNothingBehind) {
    for (bool otherFileSystem : {false, true}) {
        SCOPED_TRACE(otherFileSystem ? "results on another file system" : "one file system");
        if (otherFileSystem && !TempOnOtherFileSystem()) {
            continue;
        }
        ASSERT_EQ(chmod(disk.Host("in").c_str(), 0755), 0);
        MakeInputs(1);
        ASSERT_EQ(chmod(disk.Host("in/take0.wav").c_str(), 0600), 0);
        host.overwriteInputs = {true};
        host.saveDisabled = 0;
        EXPECT_EQ(SaveResults(host, list), SaveEnd::StayOpen);
        // Paths in the texts read in host form.
        EXPECT_EQ(host.questions.back(), "Overwrite " + disk.Host("in/take0.wav") +
                                             " ?\n\r\n\rSelect 'No' to save as another file.");
        EXPECT_EQ(Slurp(disk.Host("in/take0.wav")), New(0));
        EXPECT_EQ(Entries(disk.Host("in")), std::set<std::string>{"take0.wav"});
        EXPECT_EQ(Entries(TempHostFolder()), std::set<std::string>{});
        EXPECT_EQ(list.entries[0].tempOutput, "");
        EXPECT_EQ(list.entries[0].hasOutput, 0);
        EXPECT_EQ(list.entries[0].resultPath, list.entries[0].input);  // plays from there
        EXPECT_EQ(host.saveDisabled, 1);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_FALSE(HasUnsavedResults(list));  // Exit will not ask
        struct stat st;
        ASSERT_EQ(stat(disk.Host("in/take0.wav").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);  // the input's permissions stay
    }
}

// The backup's first names are taken (a file of someone else's, a dangling link): they are
// left as they were and the next free name is used, whether the backup is a hard link or,
// where the file system refuses links (EPERM on FAT, EXDEV, ...), a copy.
TEST_F(Save, TakenBackupNamesAreSkipped) {
    const std::string first = disk.Host("in/.take0.wav.x!38e1f2a0-0");
    const std::string second = disk.Host("in/.take0.wav.x!38e1f2a0-1");
    for (int linkError : {0, EPERM, EXDEV, ENOTSUP, EMLINK}) {
        SCOPED_TRACE(linkError == 0 ? "hard links"
                                    : "link() fails with " + std::to_string(linkError));
        for (const auto& name : Entries(disk.Host("in"))) {
            fs::remove(disk.Host("in/" + name));
        }
        MakeInputs(1);
        Spit(first, "someone's");
        fs::create_symlink(disk.Host("nowhere"), second);
        plat::faults::Reset();
        if (linkError != 0) {
            plat::faults::FailNth(Op::Link, 1, linkError, 1000);
        }
        host = Recorder{};
        host.tempDir = disk.Drive("temp");
        host.overwriteInputs = {true};
        SaveResults(host, list);
        EXPECT_TRUE(host.messages.empty()) << host.messages[0];
        EXPECT_EQ(Slurp(disk.Host("in/take0.wav")), New(0));
        EXPECT_EQ(Slurp(first), "someone's");
        EXPECT_TRUE(fs::is_symlink(second));
        EXPECT_FALSE(fs::exists(disk.Host("nowhere"))) << "a link was followed";
        EXPECT_EQ(Entries(disk.Host("in")),
                  (std::set<std::string>{"take0.wav", ".take0.wav.x!38e1f2a0-0",
                                         ".take0.wav.x!38e1f2a0-1"}));
    }
}

TEST_F(Save, ResultIsSyncedBeforeItTakesTheNameAndTheFolderAfter) {
    // The first sync is the result's: when it fails, the input is not touched.
    MakeInputs(1);
    host.overwriteInputs = {true};
    plat::faults::FailNth(Op::Sync, 1, EIO);
    SaveResults(host, list);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "Cannot rename to " + disk.Host("in/take0.wav") +
                                    ".\n\r[the result cannot be synced to disk: Input/output "
                                    "error]");
    ExpectNothingLost("result's sync failed");
    EXPECT_EQ(Slurp(disk.Host("in/take0.wav")), Old(0));

    // The second is the folder's, after the rename: the input has its result by then, but
    // a power cut could bring back the old file, so the backup stays and the message and
    // the status say so.
    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "automatic" : "interactive");
        MakeInputs(1);
        for (const std::string& name : Entries(disk.Host("in"))) {
            if (name[0] == '.') {
                fs::remove(disk.Host("in/" + name));
            }
        }
        host = Recorder{};
        host.tempDir = disk.Drive("temp");
        host.batch = batch;
        host.overwriteInputs = {true};
        plat::faults::Reset();
        plat::faults::FailNth(Op::Sync, 2, EIO);
        SaveResults(host, list);
        EXPECT_EQ(Slurp(disk.Host("in/take0.wav")), New(0));
        const std::string backup = disk.Host("in/.take0.wav.x!38e1f2a0-0");
        EXPECT_EQ(Slurp(backup), Old(0));
        const std::vector<std::string>& told = batch ? host.errors : host.messages;
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("cannot be synced"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(".take0.wav.x!38e1f2a0-0"), std::string::npos) << told[0];
        EXPECT_EQ(host.status, batch ? 1 : -1);
        EXPECT_EQ(plat::faults::Calls(Op::Remove), 0) << "the backup is kept";
    }
}

TEST_F(Save, InputWhoseRunFailedKeepsItsContent) {
    MakeInputs(2);
    fs::remove(TempHost(Temp(0)));  // the run gave it a name but no file
    host.overwriteInputs = {true};
    SaveResults(host, list);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
              "Cannot rename to " + disk.Host("in/take0.wav") + ".\n\r[No such file or directory]");
    EXPECT_EQ(Slurp(disk.Host("in/take0.wav")), Old(0));
    EXPECT_EQ(Slurp(disk.Host("in/take1.wav")), New(1));
    EXPECT_EQ(Entries(disk.Host("in")), (std::set<std::string>{"take0.wav", "take1.wav"}));
}

TEST_F(Save, ShortcutInputReplacesItsTarget) {
    MakeInputs(1);
    lnk::LinkParts parts;
    parts.info = lnk::LinkInfo{list.entries[0].input, "", {}, {}, {}};
    const lnk::Bytes link = lnk::Build(parts);
    const std::string linkBytes(link.begin(), link.end());
    Spit(disk.Host("in/take.lnk"), linkBytes);
    const std::string target = list.entries[0].input;
    list.entries[0].input = disk.Drive("in\\take.lnk");

    CheckInputMedia(list);
    EXPECT_EQ(list.entries[0].input, target);
    EXPECT_EQ(list.inputsReadOnly, 0);
    host.overwriteInputs = {true};
    SaveResults(host, list);
    EXPECT_EQ(Slurp(disk.Host("in/take0.wav")), New(0));
    EXPECT_EQ(Slurp(disk.Host("in/take.lnk")), linkBytes);
}

// A shortcut's target that is not a regular file (a FIFO, a device) is looked at without
// being opened for writing: a writer's open of the FIFO would show on its read end as a
// hang-up once it closed. The inputs are not taken for read-only ones either.
TEST_F(Save, ShortcutsToAFifoOrADeviceAreNeverOpenedForWriting) {
    ASSERT_EQ(mkfifo(disk.Host("in/pipe").c_str(), 0600), 0);
    const int readEnd = open(disk.Host("in/pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    std::string devNull;
    ASSERT_TRUE(plat::ToDrivePath("/dev/null", devNull));
    list = SaveList{};
    for (const std::string& target : {disk.Drive("in\\pipe"), devNull}) {
        lnk::LinkParts parts;
        parts.info = lnk::LinkInfo{target, "", {}, {}, {}};
        const lnk::Bytes link = lnk::Build(parts);
        const std::string name = "in/" + std::to_string(list.entries.size()) + ".lnk";
        Spit(disk.Host(name), std::string(link.begin(), link.end()));
        SaveEntry e;
        e.input = disk.Drive(name);
        list.entries.push_back(e);
    }
    CheckInputMedia(list);
    EXPECT_EQ(list.entries[0].input, disk.Drive("in\\pipe"));
    EXPECT_EQ(list.entries[1].input, devNull);
    EXPECT_EQ(list.inputsReadOnly, 0);
    struct pollfd watch = {readEnd, POLLIN, 0};
    EXPECT_EQ(poll(&watch, 1, 0), 0) << "the FIFO was opened for writing";
    close(readEnd);
}

// ---- Under other names ------------------------------------------------------------------

TEST_F(Save, ThreeInputsNoAndTheSecondDialogCancelled) {
    MakeInputs(3);
    host.overwriteInputs = {false};
    host.saveNames = {disk.Drive("out\\a.wav"), std::nullopt, disk.Drive("out\\c.wav")};
    SaveResults(host, list);
    EXPECT_EQ(host.proposals,
              (std::vector<std::string>{list.entries[0].input, list.entries[1].input,
                                        list.entries[2].input}));
    EXPECT_EQ(Slurp(disk.Host("out/a.wav")), New(0));
    EXPECT_EQ(Slurp(disk.Host("out/c.wav")), New(2));
    EXPECT_EQ(Entries(disk.Host("out")), (std::set<std::string>{"a.wav", "c.wav"}));
    EXPECT_EQ(list.entries[0].resultPath, disk.Drive("out\\a.wav"));
    EXPECT_EQ(list.entries[1].tempOutput, host.tempDir + "\\" + Temp(1));
    EXPECT_EQ(Slurp(TempHost(Temp(1))), New(1));
    EXPECT_TRUE(HasUnsavedResults(list));  // Exit asks about the second
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Slurp(disk.Host("in/" + Take(i))), Old(i));
    }
    EXPECT_EQ(host.saveDisabled, 2);
}

TEST_F(Save, ExistingNameAskedFirst) {
    MakeInputs(2);
    Spit(disk.Host("out/a.wav"), "precious");
    Spit(disk.Host("out/b.wav"), "disposable");
    host.overwriteInputs = {false};
    host.saveNames = {disk.Drive("out\\a.wav"), disk.Drive("out\\b.wav")};
    host.overwriteFile = {false, true};
    SaveResults(host, list);
    EXPECT_EQ(host.fileQuestions,
              (std::vector<std::string>{"Overwrite " + disk.Host("out/a.wav") + " ?",
                                        "Overwrite " + disk.Host("out/b.wav") + " ?"}));
    EXPECT_EQ(Slurp(disk.Host("out/a.wav")), "precious");  // No: the next input
    EXPECT_EQ(Slurp(TempHost(Temp(0))), New(0));
    EXPECT_EQ(Slurp(disk.Host("out/b.wav")), New(1));
    EXPECT_EQ(Entries(disk.Host("out")), (std::set<std::string>{"a.wav", "b.wav"}));
    EXPECT_EQ(host.beeps, 0);

    // The input's own name, proposed first, replaces the input through a backup too.
    host.overwriteInputs = {false};
    host.saveNames = {list.entries[0].input};
    host.overwriteFile = {true};
    SaveResults(host, list);
    EXPECT_EQ(Slurp(disk.Host("in/take0.wav")), New(0));
    EXPECT_EQ(Entries(disk.Host("in")), (std::set<std::string>{"take0.wav", "take1.wav"}));
    EXPECT_EQ(Entries(TempHostFolder()), std::set<std::string>{});
}

TEST_F(Save, ExistingFileThatCannotLeaveItsNameShowsTheDialogAgain) {
    // As root every file can be written, so the refusals come through the fault seam: the
    // backup link is refused, then the probe's open for writing (133) or nothing (113).
    const struct {
        bool readOnly;
        unsigned text;
    } cases[] = {{true, 133}, {false, 113}};
    for (const auto& c : cases) {
        MakeInputs(1);
        Spit(disk.Host("out/a.wav"), "kept");
        host = Recorder{};
        host.tempDir = disk.Drive("temp");
        host.overwriteInputs = {false};
        host.saveNames = {disk.Drive("out\\a.wav"), disk.Drive("out\\b.wav")};
        host.overwriteFile = {true};
        plat::faults::Scope faults;
        plat::faults::FailNth(Op::Link, 1, EACCES);
        if (c.readOnly) {
            plat::faults::FailNth(Op::Open, 1, EACCES);
        }
        SaveResults(host, list);
        const std::string a = disk.Host("out/a.wav");
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0],
                  c.readOnly ? a + "\n\ris read only and cannot be deleted.\n\rPlease specify "
                                   "another file name."
                             : "Cannot delete old " + a + ".");
        EXPECT_EQ(host.proposals.size(), 2u);  // asked again, saved as b.wav
        EXPECT_EQ(Slurp(disk.Host("out/a.wav")), "kept");
        EXPECT_EQ(Slurp(disk.Host("out/b.wav")), New(0));
        fs::remove(disk.Host("out/b.wav"));
    }
}

// Saved under a new name on another file system, the result is copied: the destination's
// own file system must have room for it, else the dialog comes again with the shortfall.
TEST_F(Save, SaveAsOnAnotherFileSystemNeedsRoomThere) {
    if (!TempOnOtherFileSystem()) {
        GTEST_SKIP() << "/tmp and /dev/shm are one file system here";
    }
    const uint64_t size = New(0).size();
    for (int64_t free : {static_cast<int64_t>(size) - 1, static_cast<int64_t>(size)}) {
        SCOPED_TRACE(free);
        fs::remove(disk.Host("out/new.wav"));
        MakeInputs(1);
        host = Recorder{};
        host.tempDir = ram.drive();
        host.overwriteInputs = {false};
        host.freeBytes = free;
        host.saveNames = {disk.Drive("out\\new.wav"), std::nullopt};
        SaveResults(host, list);
        EXPECT_EQ(host.freeQueries, std::vector<std::string>{disk.Drive("out")});
        if (free < static_cast<int64_t>(size)) {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0], disk.Drive("out\\new.wav") +
                                            "\n\rneeds 1 more bytes than are free there.\n\r"
                                            "Please choose another place.");
            EXPECT_EQ(host.proposals.size(), 2u) << "the dialog again";
            EXPECT_FALSE(Exists(disk.Host("out/new.wav")));
            EXPECT_EQ(Slurp(TempHost(Temp(0))), New(0));
        } else {
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(Slurp(disk.Host("out/new.wav")), New(0));
        }
    }
}

// ---- Inputs that cannot be overwritten --------------------------------------------------

TEST_F(Save, CdRomInputsGoStraightToTheDialogInTheTemporaryFolder) {
    MakeInputs(2);
    ASSERT_TRUE(plat::MapDrive('E', disk.Host("in"), plat::DRIVE_CDROM));
    for (int i = 0; i < 2; ++i) {
        list.entries[i].input = "E:\\" + Take(i);
    }
    CheckInputMedia(list);
    EXPECT_EQ(list.inputsReadOnly, 1);
    EXPECT_EQ(list.inputsOnCdRom, 1);
    host.saveNames = {std::nullopt, std::nullopt};
    SaveResults(host, list);
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(host.proposals, (std::vector<std::string>{host.tempDir + "\\take0.wav",
                                                        host.tempDir + "\\take1.wav"}));
    plat::UnmapDrive('E');
}

TEST_F(Save, ReadOnlyInputInteractiveAndAutomatic) {
    MakeInputs(2);
    // The second input opens for reading but not for writing (opens: 1 and 2 for the first
    // input, 3 refused, 4 allowed).
    plat::faults::FailNth(Op::Open, 3, EACCES);
    CheckInputMedia(list);
    plat::faults::Reset();
    EXPECT_EQ(list.inputsReadOnly, 1);
    EXPECT_EQ(list.inputsOnCdRom, 0);

    // Interactive: no question, the save dialog at once, proposing the input itself.
    host.saveNames = {std::nullopt, std::nullopt};
    SaveResults(host, list);
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(host.proposals.size(), 2u);

    // Automatic, somebody at the window: a beep, the window stays, nothing touched.
    host.batch = true;
    EXPECT_EQ(SaveResults(host, list), SaveEnd::StayOpen);
    EXPECT_EQ(host.beeps, 1);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.status, 1);

    // Automatic without anybody: the reason on standard error, the program ends.
    host.unattended = true;
    host.status = -1;
    EXPECT_EQ(SaveResults(host, list), SaveEnd::EndProgram);
    EXPECT_EQ(host.status, 1);
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_EQ(host.errors[1], disk.Host("in/take1.wav") +
                                  ": not replaced: the inputs cannot be written; no input was "
                                  "changed");
    ExpectNothingLost("read-only");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Slurp(disk.Host("in/" + Take(i))), Old(i));
    }
}

// ---- Automatic mode ---------------------------------------------------------------------

TEST_F(Save, AutomaticReplacesEveryInputAndReportsEachThatFailed) {
    MakeInputs(4);
    host.batch = true;
    list.entries[1].tempOutput.clear();  // the run could not open it
    list.entries[1].hasOutput = 0;
    fs::remove(TempHost(Temp(1)));
    plat::faults::FailNth(Op::Link, 3, EROFS);  // the third replacement's backup
    EXPECT_EQ(SaveResults(host, list), SaveEnd::EndProgram);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.status, 1);
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_EQ(host.errors[0], disk.Host("in/take1.wav") + ": not replaced: it has no result");
    EXPECT_EQ(host.errors[1].rfind(
                  disk.Host("in/take3.wav") + ": not replaced: cannot make its backup ", 0),
              0u)
        << host.errors[1];
    EXPECT_NE(host.errors[1].find("Read-only file system"), std::string::npos);
    EXPECT_EQ(Slurp(disk.Host("in/take0.wav")), New(0));
    EXPECT_EQ(Slurp(disk.Host("in/take1.wav")), Old(1));
    EXPECT_EQ(Slurp(disk.Host("in/take2.wav")), New(2));
    EXPECT_EQ(Slurp(disk.Host("in/take3.wav")), Old(3));

    // All replaced: the status is left alone.
    MakeInputs(2);
    host.status = -1;
    host.errors.clear();
    plat::faults::Reset();
    EXPECT_EQ(SaveResults(host, list), SaveEnd::EndProgram);
    EXPECT_EQ(host.status, -1);
    EXPECT_TRUE(host.errors.empty());
}

// ---- Inputs that changed during the run, and the input's identity ------------------------

// Whatever happened to an input after the run read it, its result does not replace it: it
// is named with the reason, the status is 1, and the input stays as the change left it.
TEST_F(Save, AnInputChangedSinceTheRunReadItIsNotReplaced) {
    struct Change {
        const char* name;
        std::function<void(const std::string& host)> apply;
        const char* reason;
    } changes[] = {
        {"overwritten in place, same length",
         [](const std::string& h) {
             std::fstream f(h, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(100);
             f << "edited";
             f.close();
             // The same second: only the nanoseconds tell.
             struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
             utimensat(AT_FDCWD, h.c_str(), times, 0);
         },
         "it was written to"},
        {"replaced by a new file",
         [](const std::string& h) {
             Spit(h + ".new", Content("newer take"));
             fs::rename(h + ".new", h);
         },
         "another file has taken its name"},
        {"truncated", [](const std::string& h) { fs::resize_file(h, 1000); }, "its length changed"},
        {"appended to",
         [](const std::string& h) { std::ofstream(h, std::ios::binary | std::ios::app) << "more"; },
         "its length changed"},
        {"swapped for a link",
         [](const std::string& h) {
             Spit(h + ".elsewhere", Content("elsewhere"));
             fs::remove(h);
             fs::create_symlink(h + ".elsewhere", h);
         },
         "another file has taken its name"},
        {"deleted", [](const std::string& h) { fs::remove(h); }, "cannot be looked at"},
    };
    for (bool batch : {true, false}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + (batch ? ", automatic" : ", interactive"));
            for (const auto& name : Entries(disk.Host("in"))) {
                fs::remove(disk.Host("in/" + name));
            }
            MakeInputs(2);
            host = Recorder{};
            host.tempDir = disk.Drive("temp");
            host.batch = batch;
            host.overwriteInputs = {true};
            CheckInputMedia(list);  // the run starts: what it reads is looked at
            const std::string changed = disk.Host("in/" + Take(1));
            change.apply(changed);
            const bool existed = Exists(changed);
            const std::string after = Slurp(changed);
            SaveResults(host, list);

            EXPECT_EQ(Slurp(disk.Host("in/" + Take(0))), New(0)) << "the other input is saved";
            EXPECT_EQ(Exists(changed), existed);
            EXPECT_EQ(Slurp(changed), after) << "the changed input stays as it is";
            EXPECT_EQ(Slurp(TempHost(Temp(1))), New(1)) << "its result stays";
            EXPECT_EQ(list.entries[1].hasOutput, 1);
            const std::vector<std::string>& told = batch ? host.errors : host.messages;
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find(disk.Host("in/take1.wav")), std::string::npos) << told[0];
            EXPECT_NE(told[0].find(change.reason), std::string::npos) << told[0];
            EXPECT_EQ(host.status, batch ? 1 : -1);
            for (const auto& name : Entries(disk.Host("in"))) {
                EXPECT_EQ(name.find(".x!"), std::string::npos) << "no backup left: " << name;
            }
        }
    }
}

// Save keeps who owns the recording and what is attached to it: owner, group, mode, an
// extended attribute and an ACL entry come through the replacement unchanged.
TEST_F(Save, TheInputKeepsItsOwnerModeAttributesAndAcl) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving the result another user's ownership needs root";
    }
    for (bool otherFileSystem : {false, true}) {
        SCOPED_TRACE(otherFileSystem ? "results on another file system" : "one file system");
        if (otherFileSystem && !TempOnOtherFileSystem()) {
            continue;
        }
        MakeInputs(1);
        const std::string input = disk.Host("in/take0.wav");
        if (setxattr(input.c_str(), "user.take", "A7", 2, 0) != 0) {
            GTEST_SKIP() << "this file system holds no extended attributes: " << strerror(errno);
        }
        // An ACL in the kernel's form: owner rw, user 65534 r, group r, mask r, other none.
        struct Entry {
            uint16_t tag, perm;
            uint32_t id;
        };
        struct {
            uint32_t version = 2;
            Entry entries[5] = {{0x01, 6, 0xFFFFFFFF},
                                {0x02, 4, 65534},
                                {0x04, 4, 0xFFFFFFFF},
                                {0x10, 4, 0xFFFFFFFF},
                                {0x20, 0, 0xFFFFFFFF}};
        } acl;
        const bool haveAcl =
            setxattr(input.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
        ASSERT_EQ(chown(input.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(input.c_str(), 0640), 0);
        struct stat before;
        ASSERT_EQ(stat(input.c_str(), &before), 0);

        host.batch = true;
        CheckInputMedia(list);
        SaveResults(host, list);
        EXPECT_TRUE(host.errors.empty()) << host.errors.front();
        EXPECT_EQ(Slurp(input), New(0));
        struct stat after;
        ASSERT_EQ(stat(input.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, 65534u);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        char value[16] = {};
        EXPECT_EQ(getxattr(input.c_str(), "user.take", value, sizeof value), 2);
        EXPECT_STREQ(value, "A7");
        if (haveAcl) {
            char kept[sizeof acl];
            EXPECT_EQ(getxattr(input.c_str(), "system.posix_acl_access", kept, sizeof kept),
                      static_cast<ssize_t>(sizeof acl));
            EXPECT_EQ(std::memcmp(kept, &acl, sizeof acl), 0);
        }
    }
}

// ---- Discarding -------------------------------------------------------------------------

TEST_F(Save, DiscardDeletesOnlyUnsavedResults) {
    MakeInputs(3);
    list.entries[1].hasOutput = 0;  // saved already (the file is another one's now)
    EXPECT_TRUE(DiscardResults(list));
    EXPECT_FALSE(Exists(TempHost(Temp(0))));
    EXPECT_TRUE(Exists(TempHost(Temp(1))));
    EXPECT_FALSE(Exists(TempHost(Temp(2))));
    EXPECT_EQ(list.entries[0].tempOutput, "");
    EXPECT_EQ(list.entries[0].resultPath, host.tempDir + "\\" + Temp(0));  // kept
    EXPECT_FALSE(HasUnsavedResults(list));
    EXPECT_FALSE(DiscardResults(list));
}

// ---- Every file operation failing in turn -----------------------------------------------

// Runs `save` once to count its file operations, then again with each of them failing in
// turn (each errno of `errors`), checking after each that nothing was lost.
void EveryStepFails(const std::function<void()>& prepare, const std::function<void()>& save,
                    const std::function<void()>& check, int* injected) {
    long calls[plat::faults::kOpCount];
    {
        plat::faults::Scope faults;
        prepare();
        save();
        for (int op = 0; op < plat::faults::kOpCount; ++op) {
            calls[op] = plat::faults::Calls(static_cast<Op>(op));
        }
    }
    for (int op = 0; op < plat::faults::kOpCount; ++op) {
        for (long n = 1; n <= calls[op]; ++n) {
            for (int error : {EIO, ENOSPC, EPERM, 0}) {
                if (error == 0 && static_cast<Op>(op) != Op::Copy &&
                    static_cast<Op>(op) != Op::Read) {
                    continue;
                }
                plat::faults::Scope faults;
                prepare();
                plat::faults::FailNth(static_cast<Op>(op), n, error);
                save();
                SCOPED_TRACE("op " + std::to_string(op) + " call " + std::to_string(n) + " errno " +
                             std::to_string(error));
                check();
                ++*injected;
            }
        }
    }
}

TEST_F(Save, OverwriteWithEveryStepFailing) {
    for (bool otherFileSystem : {false, true}) {
        if (otherFileSystem && !TempOnOtherFileSystem()) {
            continue;
        }
        int injected = 0;
        EveryStepFails(
            [&] {
                StartOver(3);
                host.overwriteInputs = {true};
            },
            [&] { SaveResults(host, list); },
            [&] {
                ExpectNothingLost(otherFileSystem ? "other file system" : "one file system");
                // Each failure said once what happened; a failure that changed nothing for
                // the user (a sync after the rename) said nothing.
                EXPECT_LE(host.messages.size(), 1u);
            },
            &injected);
        EXPECT_GT(injected, 10);
        std::printf("overwrite of 3 inputs, %s: %d failures injected\n",
                    otherFileSystem ? "results on another file system" : "one file system",
                    injected);
    }
}

TEST_F(Save, SaveAsWithEveryStepFailing) {
    for (bool otherFileSystem : {false, true}) {
        if (otherFileSystem && !TempOnOtherFileSystem()) {
            continue;
        }
        int injected = 0;
        EveryStepFails(
            [&] {
                for (const auto& folder : {"in", "out"}) {
                    for (const auto& name : Entries(disk.Host(folder))) {
                        fs::remove(disk.Host(std::string(folder) + "/" + name));
                    }
                }
                for (const auto& name : Entries(TempHostFolder())) {
                    fs::remove(TempHost(name));
                }
                MakeInputs(2);
                Spit(disk.Host("out/old.wav"), "an older file the user agreed to replace");
                host = Recorder{};
                host.tempDir = tempFolder == &disk ? disk.Drive("temp") : ram.drive();
                host.overwriteInputs = {false};
                // The first result onto an existing file, the second to a new name; after
                // a failure the dialog comes again and is cancelled.
                auto asked = std::make_shared<std::map<std::string, int>>();
                const std::string first = list.entries[0].input;
                host.chooser = [=, this](const std::string& proposed) {
                    std::optional<std::string> none;
                    if ((*asked)[proposed]++ > 0) {
                        return none;
                    }
                    return std::optional<std::string>(
                        disk.Drive(proposed == first ? "out\\old.wav" : "out\\new.wav"));
                };
                host.overwriteFileAlways = true;
            },
            [&] { SaveResults(host, list); },
            [&] {
                // Each result is in its temporary file or at its chosen name, whole; the old
                // file is whole or replaced; the inputs are untouched.
                for (int i = 0; i < 2; ++i) {
                    EXPECT_EQ(Slurp(disk.Host("in/" + Take(i))), Old(i));
                }
                const std::string old = Slurp(disk.Host("out/old.wav"));
                if (old == New(0)) {
                    // The result itself goes, unless its deletion failed and was told.
                    EXPECT_TRUE(!Exists(TempHost(Temp(0))) ||
                                (!host.messages.empty() &&
                                 host.messages.back().find(Temp(0)) != std::string::npos));
                } else {
                    EXPECT_EQ(old, "an older file the user agreed to replace");
                    EXPECT_EQ(Slurp(TempHost(Temp(0))), New(0));
                }
                if (Exists(disk.Host("out/new.wav"))) {
                    EXPECT_EQ(Slurp(disk.Host("out/new.wav")), New(1));
                    EXPECT_FALSE(Exists(TempHost(Temp(1))));
                } else {
                    EXPECT_EQ(Slurp(TempHost(Temp(1))), New(1));
                }
                for (const auto& name : Entries(disk.Host("out"))) {
                    if (name != "old.wav" && name != "new.wav") {
                        // Only a backup of the old file whose deletion failed, and said so.
                        EXPECT_EQ(Slurp(disk.Host("out/" + name)),
                                  "an older file the user agreed to replace");
                        ASSERT_FALSE(host.messages.empty());
                        EXPECT_NE(host.messages.back().find(name), std::string::npos);
                    }
                }
            },
            &injected);
        EXPECT_GT(injected, 10);
    }
}

// ---- Killed at every step where the file system has no hard links ---------------------

// As on a FAT or exFAT memory card, link() is refused (EPERM) and the backup is a copy. A
// child saves automatically and is killed at each file operation in turn; afterwards each
// input holds its old content or its result, never nothing.
TEST_F(Save, KilledAtEveryStepWithoutHardLinksLeavesEveryInputWhole) {
    const int kInputs = 2;
    for (bool otherFileSystem : {false, true}) {
        SCOPED_TRACE(otherFileSystem ? "results on another file system" : "one file system");
        if (otherFileSystem && !TempOnOtherFileSystem()) {
            continue;
        }
        auto prepare = [&] {
            StartOver(kInputs);
            host.batch = true;
        };
        // The child's save, killed at call `n` of `op` (0: not killed); the counts it made.
        auto runChild = [&](Op op, long n, long* calls) {
            int pipes[2];
            ASSERT_EQ(pipe(pipes), 0);
            pid_t child = fork();
            if (child == 0) {
                plat::faults::Reset();
                plat::faults::FailNth(Op::Link, 1, EPERM, 1000000);
                if (n > 0) {
                    plat::faults::FailNth(op, n, plat::faults::kKill);
                }
                SaveResults(host, list);
                long counts[plat::faults::kOpCount];
                for (int i = 0; i < plat::faults::kOpCount; ++i) {
                    counts[i] = plat::faults::Calls(static_cast<Op>(i));
                }
                (void)!write(pipes[1], counts, sizeof counts);
                _exit(0);
            }
            close(pipes[1]);
            long counts[plat::faults::kOpCount] = {};
            const bool whole = read(pipes[0], counts, sizeof counts) == sizeof counts;
            close(pipes[0]);
            int status = 0;
            waitpid(child, &status, 0);
            if (n == 0) {
                ASSERT_TRUE(whole);
                std::copy(counts, counts + plat::faults::kOpCount, calls);
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            }
        };
        prepare();
        long calls[plat::faults::kOpCount] = {};
        runChild(Op::Open, 0, calls);
        for (int i = 0; i < kInputs; ++i) {
            ASSERT_EQ(Slurp(disk.Host("in/" + Take(i))), New(i)) << "the save itself works";
        }
        int kills = 0;
        for (int op = 0; op < plat::faults::kOpCount; ++op) {
            for (long n = 1; n <= calls[op]; ++n) {
                SCOPED_TRACE("killed at op " + std::to_string(op) + " call " + std::to_string(n));
                prepare();
                runChild(static_cast<Op>(op), n, nullptr);
                ++kills;
                for (int i = 0; i < kInputs; ++i) {
                    ASSERT_TRUE(Exists(disk.Host("in/" + Take(i)))) << "input " << i << " missing";
                    const std::string now = Slurp(disk.Host("in/" + Take(i)));
                    if (now != New(i)) {
                        ASSERT_EQ(now, Old(i)) << "input " << i << " holds neither";
                        ASSERT_EQ(Slurp(TempHost(Temp(i))), New(i)) << "result " << i << " lost";
                    }
                }
                for (const auto& name : Entries(disk.Host("in"))) {
                    if (name.rfind("take", 0) != 0) {
                        EXPECT_EQ(name[0], '.') << name;  // only hidden files of ours
                    }
                }
            }
        }
        EXPECT_GT(kills, 10);
        std::printf("save of %d inputs without hard links (%s): killed at each of %d steps\n",
                    kInputs, otherFileSystem ? "results on another file system" : "one file system",
                    kills);
    }
}

// ---- Killed at random moments -----------------------------------------------------------

// A child process replaces `count` inputs automatically and is killed (SIGKILL) after a
// random delay; afterwards every input holds its old content or its result, and every
// result that is not in its input is still whole in the temporary folder.
TEST_F(Save, KilledAtRandomMomentsLosesNothing) {
    const int kInputs = 30;
    for (bool otherFileSystem : {false, true}) {
        if (otherFileSystem && !TempOnOtherFileSystem()) {
            continue;
        }
        auto prepare = [&] {
            StartOver(kInputs);
            host.batch = true;
        };
        // The child's save; returns the microseconds it took when not killed.
        auto runChild = [&](long killAfterMicros) -> long {
            const auto start = std::chrono::steady_clock::now();
            pid_t child = fork();
            if (child == 0) {
                SaveResults(host, list);
                _exit(0);
            }
            if (killAfterMicros >= 0) {
                usleep(static_cast<useconds_t>(killAfterMicros));
                kill(child, SIGKILL);
            }
            int status = 0;
            waitpid(child, &status, 0);
            return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
        };
        prepare();
        const long whole = runChild(-1);
        std::mt19937 random(20261222u + otherFileSystem);
        std::uniform_int_distribution<long> moment(0, whole);
        int interrupted = 0, leftovers = 0;
        for (int round = 0; round < testci::Size(20, 8); ++round) {
            prepare();
            runChild(moment(random));
            SCOPED_TRACE("round " + std::to_string(round));
            int replaced = 0;
            for (int i = 0; i < kInputs; ++i) {
                const std::string now = Slurp(disk.Host("in/" + Take(i)));
                if (now == New(i)) {
                    ++replaced;
                } else {
                    ASSERT_EQ(now, Old(i)) << "input " << i << " holds neither";
                    ASSERT_EQ(Slurp(TempHost(Temp(i))), New(i)) << "result " << i << " lost";
                }
            }
            interrupted += replaced > 0 && replaced < kInputs;
            for (const auto& name : Entries(disk.Host("in"))) {
                if (name.rfind("take", 0) != 0) {
                    EXPECT_EQ(name[0], '.') << name;  // only hidden files of ours
                    ++leftovers;
                }
            }
        }
        std::printf(
            "SIGKILL during an automatic save of %d inputs (%s, %ld us in all): 20 "
            "rounds, %d stopped part way, %d hidden files left\n",
            kInputs, otherFileSystem ? "results on another file system" : "one file system", whole,
            interrupted, leftovers);
    }
}

}  // namespace
