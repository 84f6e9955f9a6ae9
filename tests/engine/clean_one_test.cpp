// What CleanOne does with a result and its residue at each end of a cleaning: the one end
// that keeps them, the reasons of the others, and that nothing it created is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/clean.h"
#include "tests/engine/engine_fixture.h"
#include "tests/pipeline/memory_frames.h"

namespace {

// An input of 16-bit mono samples in memory whose reading can give out at a frame.
class MemoryInput : public CleanSource {
  public:
    // A failReadAt past kFrames, such as the INT64_MAX that both tests pass by default, lies
    // beyond the input, so the reading never gives out.
    MemoryInput(int channels, int64_t failReadAt) : m_channels(channels), m_failAt(failReadAt) {}

    FrameFormat Format() const override { return {kFrames, m_channels, 8000.0, 16, false}; }
    std::unique_ptr<FrameSource> Reader(const FrameFormat&, bool alongside,
                                        std::string& why) override {
        // Only the second reading is refused. The plain one still succeeds, so the run gets as far
        // as asking for the residue's reader. The text in why is what the table expects back as
        // the report's reason.
        if (alongside && refuseAlongside) {
            why = "no second reading";
            return nullptr;
        }
        // Each call builds its own copy of the samples, so two readers of one input see the same
        // signal and share no position.
        std::vector<int16_t> samples(static_cast<size_t>(kFrames) * m_channels);
        for (size_t i = 0; i < samples.size(); ++i) {
            // A repeatable pattern within -1000 to 1000, which fits int16_t: i = 0 gives -1000,
            // and i = 1 gives 7919 % 2001 - 1000 = 916.
            samples[i] = static_cast<int16_t>((i * 7919) % 2001 - 1000);
        }
        return std::make_unique<MemorySource>(samples, m_channels, m_failAt);
    }

    // 2.5 s at 8000 Hz. It must stay above the 9000 at which the table makes a read fail, or that
    // row would complete.
    static constexpr int64_t kFrames = 20000;
    bool refuseAlongside = false;

  private:
    int m_channels;
    int64_t m_failAt;
};

// A sink that records what was done to it and fails the step it is told to.
class RecordingSink : public ResultSink {
  public:
    explicit RecordingSink(std::string name) : m_name(std::move(name)) {}

    bool Create(const FrameFormat& format, std::string& why) override {
        // The step is noted before its outcome is known, so a refused step shows in the record
        // too: a failed creation leaves "create ", with the trailing space that the table's
        // strings repeat.
        steps += "create ";
        created = format;
        // failWriteAtHop is read here, so it has to be set before Create is called; a later change
        // has no effect on this target. The target is made even when the step is about to be
        // refused.
        m_target = std::make_unique<FailingTarget>(format.channels, failWriteAtHop);
        return Step("create", why);
    }
    // Valid only after Create, which makes the target; before that the pointer is null.
    FrameTarget& Writer() override { return *m_target; }
    bool Seal(std::string& why) override {
        steps += "seal ";
        return Step("seal", why);
    }
    bool Commit(std::string& why) override {
        steps += "commit ";
        return Step("commit", why);
    }
    void Discard() override { steps += "discard "; }

    std::string failAt;      // "create", "seal" or "commit": that step fails
    // The default 0 makes no write fail, which the completed rows rely on.
    int failWriteAtHop = 0;  // that hop's write fails
    std::string steps;       // what was done, in order
    FrameFormat created;

  private:
    class FailingTarget : public MemoryTarget {
      public:
        using MemoryTarget::MemoryTarget;
        // This text has to reach the report unchanged: the row with a failed write expects it as
        // its reason.
        std::string WriteFailure() const override { return "disk full"; }
    };
    bool Step(const char* step, std::string& why) {
        // This compares the text, not the pointers. A step that is not the chosen one succeeds and
        // leaves why untouched.
        if (failAt != step) {
            return true;
        }
        // The sink's name comes first so that a reason shows which of the two sinks refused: the
        // residue at its seal gives "residue seal refused".
        why = m_name + " " + step + " refused";
        return false;
    }

    std::string m_name;
    std::unique_ptr<FailingTarget> m_target;
};

// Holds copies, because the sinks themselves end with CleanWith.
struct Outcome {
    CleanReport report;
    std::string result, residue;  // the sinks' steps
};

// The defaults describe a run without faults, so a row names only what differs. The rows use
// designated initializers, which must follow the order of these members.
struct Faults {
    std::string resultFails = "", residueFails = "";  // a step of each sink that fails
    int writeFailsAtHop = 0;                          // of the result
    int64_t readFailsAt = INT64_MAX;
    bool stop = false;
    bool withResidue = true;
    int channels = 1;
    bool refuseAlongside = false;
};

Outcome CleanWith(const Faults& setup) {
    MemoryInput input(setup.channels, setup.readFailsAt);
    input.refuseAlongside = setup.refuseAlongside;
    RecordingSink result("result"), residue("residue");
    result.failAt = setup.resultFails;
    result.failWriteAtHop = setup.writeFailsAtHop;
    residue.failAt = setup.residueFails;
    // The stop is already requested when the run begins, so the outcome does not depend on timing.
    // The sinks are still created and then discarded.
    std::atomic<int> stop{setup.stop ? 1 : 0};
    CleanJob job;
    job.input = &input;
    job.result = &result;
    // Without a residue the job gets a null pointer and the sink stays untouched, so its recorded
    // steps remain empty.
    job.residue = setup.withResidue ? &residue : nullptr;
    job.window = &enginefix::Window();
    job.stopRequested = &stop;
    job.threads = 1;
    Outcome outcome;
    outcome.report = CleanOne(job);
    outcome.result = result.steps;
    outcome.residue = residue.steps;
    return outcome;
}

// Each row records the steps of each sink apart, but together the rows pin the order between them.
// The result is created first, since its failure leaves the residue untouched. It is also sealed
// first: when that fails, the residue shows "create discard ". Both are sealed before either is
// committed, as a refused result commit finds the residue already sealed. A refusal by the
// residue's commit leaves the result committed and discards neither.
TEST(CleanOne, OnlyACompletedRunKeepsItsResultAndEveryOtherEndLeavesNothing) {
    struct Case {
        const char* name;
        Faults setup;
        CleanEnd end;
        std::string reason;
        // True just in the rows where the residue's own step was refused, so a caller can tell
        // them from a failure of the result with the same end.
        bool residueFailed;
        std::string result, residue;  // the steps each sink saw
    } cases[] = {
        {"completed",
         {},
         CleanEnd::Completed,
         "",
         false,
         "create seal commit ",
         "create seal commit "},
        {"completed without a residue",
         {.withResidue = false},
         CleanEnd::Completed,
         "",
         false,
         "create seal commit ",
         ""},
        {"stopped",
         {.stop = true},
         CleanEnd::Stopped,
         "",
         false,
         "create discard ",
         "create discard "},
        {"a write failed",
         {.writeFailsAtHop = 3},
         CleanEnd::WriteFailed,
         "disk full",
         false,
         "create discard ",
         "create discard "},
        {"a read failed",
         {.readFailsAt = 9000},
         CleanEnd::ReadFailed,
         "cut short",
         false,
         "create discard ",
         "create discard "},
        {"the result cannot be created",
         {.resultFails = "create"},
         CleanEnd::CannotCreate,
         "result create refused",
         false,
         "create ",
         ""},
        {"the residue cannot be created",
         {.residueFails = "create"},
         CleanEnd::CannotCreate,
         "residue create refused",
         true,
         "create discard ",
         "create "},
        {"the result cannot be sealed",
         {.resultFails = "seal"},
         CleanEnd::WriteFailed,
         "result seal refused",
         false,
         "create seal discard ",
         "create discard "},
        {"the residue cannot be sealed",
         {.residueFails = "seal"},
         CleanEnd::WriteFailed,
         "residue seal refused",
         true,
         "create seal discard ",
         "create seal discard "},
        {"the result cannot be committed",
         {.resultFails = "commit"},
         CleanEnd::CannotCommit,
         "result commit refused",
         false,
         "create seal commit discard ",
         "create seal discard "},
        // Committed after its result, which keeps its name: the reason tells the user.
        {"the residue cannot be committed",
         {.residueFails = "commit"},
         CleanEnd::CannotCommit,
         "residue commit refused",
         true,
         "create seal commit ",
         "create seal commit "},
        {"three channels",
         {.channels = 3},
         CleanEnd::Unsupported,
         "3 channels (only mono and stereo files can be cleaned)",
         false,
         "",
         ""},
        {"no second reading for the residue",
         {.refuseAlongside = true},
         CleanEnd::Unsupported,
         "no second reading",
         false,
         "",
         ""},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide those after it; the name tells
    // which row failed.
    for (const Case& c : cases) {
        const Outcome o = CleanWith(c.setup);
        EXPECT_EQ(o.report.end, c.end) << c.name;
        EXPECT_EQ(o.report.reason, c.reason) << c.name;
        EXPECT_EQ(o.report.residueFailed, c.residueFailed) << c.name;
        EXPECT_EQ(o.result, c.result) << c.name;
        EXPECT_EQ(o.residue, c.residue) << c.name;
    }
}

// The report carries what the front ends print: the formats, the setting, the threshold.
TEST(CleanOne, ReportsTheFormatsAndTheSettingItCleanedWith) {
    MemoryInput input(2, INT64_MAX);
    RecordingSink result("result");
    std::atomic<int> stop{0};
    CleanJob job;
    job.input = &input;
    job.result = &result;
    job.settings.strength = 50;
    job.settings.scrub = true;
    // Differs from the input's 16 bits, so a report that mixed up the two formats would fail the
    // checks below.
    job.settings.outBits = 8;
    job.window = &enginefix::Window();
    job.stopRequested = &stop;
    const CleanReport report = CleanOne(job);
    // The checks below describe a completed run, so any other end stops the test here.
    ASSERT_EQ(report.end, CleanEnd::Completed);
    EXPECT_EQ(report.input.bits, 16);
    EXPECT_EQ(report.output.bits, 8);
    EXPECT_EQ(report.output.channels, 2);
    EXPECT_EQ(report.output.frames, MemoryInput::kFrames);
    EXPECT_EQ(result.created.bits, 8) << "the sink is created with the result's format";
    EXPECT_EQ(report.framesWritten, MemoryInput::kFrames);
    EXPECT_EQ(report.strength, 50);
    EXPECT_TRUE(report.scrub);
    // The tolerance is half a unit of the second decimal: values from 99.525 to 99.535 pass.
    EXPECT_NEAR(report.threshold, 99.53, 0.005);
}

}  // namespace
