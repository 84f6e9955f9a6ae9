// tidalux-cli: the frame pipeline without a window.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "audio/buffered_file.h"
#include "cli/clean_file.h"
#include "cli/named_result.h"
#include "cli/options.h"
#include "cli/report.h"
#include "engine/pipeline.h"
#include "engine/unchanged.h"
#include "platform/base/version_format.h"
#include "platform/os/cores.h"
#include "platform/os/file_identity.h"
#include "platform/os/files.h"
#include "platform/os/signals.h"
#include "platform/os/stream_io.h"
#include "platform/os/terminal.h"
#include "res/version_block.h"

namespace fs = std::filesystem;

namespace {

// Set by the stop signals (platform/os/signals.h), polled between frames and inputs.
std::atomic<int> g_stop{0};

// The most inputs cleaned at once.
constexpr int kMaxFilesInFlight = 32;

// After a result has its name: its summary line, and the warning when it came out as its
// input, with the setting to try; each line ends in a line break.
std::string ReportText(const std::string& input, const std::string& output, const CleanFacts& facts,
                       double elapsed, const CleanSettings& settings, const RealVector& window,
                       int threads) {
    std::string text =
        SummaryText(input == kStandardStream ? "standard input" : input,
                    output == kStandardStream ? "standard output" : output, facts, elapsed) +
        "\n";
    // The check reads both files once more with our WAV reader: a stream is gone, and a
    // file of another container is no WAV file.
    if (!facts.comparable) {
        return text;
    }
    double rms = 0.0, inputRms = 0.0;
    std::string why, inputPath, outputPath;
    if (!plat::ToDrivePath(input, inputPath) || !plat::ToDrivePath(output, outputPath)) {
        why = "cannot be opened again to compare it with its result";
    }
    if (!why.empty() || !ResultChange(inputPath, outputPath, rms, inputRms, why)) {
        return text + "tidalux-cli: warning: " + input + ": " + why + "\n";
    }
    if (!CameOutUnchanged(rms, inputRms)) {
        return text;  // cleaned, or silence with nothing to clean
    }
    int strength = -1;
    bool scrub = false;
    // The adaptive method has no strength to suggest.
    if (facts.reductionDb >= 0.0 ||
        !SuggestSetting(inputPath, settings, window, g_stop, strength, scrub, threads)) {
        strength = -1;
    }
    return text + UnchangedWarning(input, facts, rms, strength, scrub) + "\n";
}

// Inputs cleaned at once (when --threads does not ask for one file at a time): enough that a
// folder of short takes keeps every core busy and that their results' syncs overlap; each
// file in flight holds its frames in flight (the pipeline gives each fewer when several
// share the pool) and its open files.
int FilesInFlight(int threads) {
    if (threads > 0) {
        return 1;
    }
    return std::clamp(2 * plat::UsableCores(), 1, kMaxFilesInFlight);
}

// One input of the run: what the checks before any work found, and what became of it.
struct Planned {
    std::string input, output;
    std::string reason;  // a check refused it: nothing is done with it
    enum class State { Waiting, Running, Ended, NotStarted } state = State::Waiting;
    CleanOutcome outcome = CleanOutcome::Failed;
    std::string failure;  // on Failed, why
    std::string said;     // the lines for standard output (or error, with -o -)
    std::string told;     // the lines for standard error
};

// The path with "." and ".." resolved and symbolic links followed as far as it exists, so
// that two spellings of one file compare equal.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    return ec ? fs::absolute(path).lexically_normal().string() : p.string();
}

// The files that the inputs name and that their shortcuts stand for, each looked at once:
// for each identity, the first input that has it. No result may replace any of them.
class InputFiles {
  public:
    InputFiles(const std::vector<std::string>& inputs, const std::vector<std::string>& targets) {
        plat::FileIdentity id;
        for (size_t k = 0; k < inputs.size(); ++k) {
            if (plat::IdentifyFile(inputs[k], id)) {
                m_inputs.emplace(id, k);  // keeps the first
            }
            if (!targets[k].empty() && plat::IdentifyFile(targets[k], id)) {
                m_targets.emplace(id, k);
            }
        }
    }

    // The first input k that `path` would replace (itself, or the file its shortcut stands
    // for: `isTarget`), in the order of the inputs, an input before its own target.
    bool Replaced(const std::string& path, size_t& k, bool& isTarget) const {
        plat::FileIdentity id;
        if (!plat::IdentifyFile(path, id)) {
            return false;
        }
        const auto input = m_inputs.find(id), target = m_targets.find(id);
        if (input == m_inputs.end() && target == m_targets.end()) {
            return false;
        }
        isTarget = input == m_inputs.end() ||
                   (target != m_targets.end() && target->second < input->second);
        k = isTarget ? target->second : input->second;
        return true;
    }

  private:
    std::unordered_map<plat::FileIdentity, size_t, plat::FileIdentityHash> m_inputs, m_targets;
};

// The host path of the file that the input `hostPath` stands for when it is a shortcut,
// "" when it is none or names no file here. That file is read as the input, so no result of
// the run may replace it.
std::string ShortcutTarget(const std::string& hostPath) {
    std::string drive, target;
    if (!plat::ToDrivePath(hostPath, drive)) {
        return {};
    }
    const std::string resolved = ResolveShortcutPath(drive);
    if (resolved == drive || resolved.empty() || !plat::ToHostPath(resolved, target)) {
        return {};
    }
    return target;
}

}  // namespace

int main(int argc, char** argv) {
    CliOptions options;
    std::string error;
    switch (ParseArguments(argc, argv, options, error)) {
        case ParseResult::Help:
            std::fputs(UsageText(), stdout);
            return 0;
        case ParseResult::Version:
            // The version block this program file carries (res/version.cpp), as Tidalux's.
            std::printf(
                "tidalux-cli %s\n",
                verblock::Dotted(verblock::Text(res::kVersionBlock, "FileVersion")).c_str());
            return 0;
        case ParseResult::UsageError:
            std::fprintf(stderr, "tidalux-cli: %s\nTry 'tidalux-cli --help' for more.\n",
                         error.c_str());
            return 2;
        case ParseResult::Run:
            break;
    }

    plat::CatchStopSignals(&g_stop);
    // A file-size limit then shows as a failed write, which is reported and cleaned up.
    plat::IgnoreFileSizeSignal();
    const bool toStandardOutput = options.output == kStandardStream;
    if (toStandardOutput) {
        if (plat::IsTerminal(1)) {
            std::fprintf(stderr,
                         "tidalux-cli: standard output is a terminal: send the WAV stream of -o - "
                         "into a pipe or a file\n");
            return 1;
        }
        // A reader that goes away then fails the write (EPIPE), which ends the run with its
        // reason and the status 1 rather than by the signal.
        plat::IgnoreBrokenPipe();
    }
    // With the result on standard output, what the program prints goes to standard error.
    std::FILE* const said = toStandardOutput ? stderr : stdout;

    if (!options.directory.empty()) {
        std::error_code ec;
        if (!fs::is_directory(options.directory, ec)) {
            std::fprintf(stderr, "tidalux-cli: %s: not a folder\n", options.directory.c_str());
            return 1;
        }
    }

    RealVector window;
    if (!FillAnalysisWindow(window)) {
        std::fprintf(stderr, "tidalux-cli: not enough memory\n");
        return 1;
    }
    CliRun run;
    CleanSettings& settings = run.settings;
    settings.strength = options.strength;
    settings.clarify = options.clarify;
    settings.scrub = options.scrub;
    settings.outBits = options.bits;
    settings.wideFormats = true;
    settings.autoStrength = options.autoStrength || options.analyse;
    settings.adaptive = options.adaptive;
    settings.reductionDb = options.reduction;
    run.window = &window;
    run.stop = &g_stop;
    run.force = options.force;
    run.threads = options.threads;

    if (options.analyse) {
        // Measure each input and say what --strength auto would choose; nothing is written.
        bool failed = false;
        for (const std::string& input : options.inputs) {
            if (g_stop.load()) {
                break;
            }
            CliFile file;
            file.input = input;
            AnalyseFile(run, file);
            if (file.outcome == CleanOutcome::Done) {
                std::printf("%s: %s (threshold %.4g)\n", input.c_str(),
                            MeasureText(file.report).c_str(), file.report.threshold);
                CliRun adaptive = run;
                adaptive.settings.adaptive = true;
                CliFile tones;
                tones.input = input;
                AnalyseFile(adaptive, tones);
                if (tones.outcome == CleanOutcome::Done) {
                    std::printf("%s", AdaptiveText(tones.report.adaptive).c_str());
                }
                std::fflush(stdout);
            } else if (file.outcome == CleanOutcome::Failed) {
                failed = true;
                std::fprintf(stderr, "tidalux-cli: %s: %s\n", input.c_str(), file.reason.c_str());
            }
        }
        if (const int signal = plat::CaughtSignal(); signal != 0) {
            plat::EndBySignal(signal);
            return 128 + signal;
        }
        return failed ? 1 : 0;
    }

    std::vector<std::string> targets;  // ShortcutTarget of each input
    for (const std::string& input : options.inputs) {
        targets.push_back(input == kStandardStream ? std::string() : ShortcutTarget(input));
    }

    ProgressLine bar(!options.quiet && plat::StderrIsTerminal());
    const InputFiles inputFiles(options.inputs, targets);
    // What would replace an input is known before the first file: the residue's is the
    // same for every input.
    std::string residueReason;
    std::string residueCanonical;
    if (!options.residue.empty()) {
        size_t k = 0;
        bool isTarget = false;
        if (inputFiles.Replaced(options.residue, k, isTarget)) {
            residueReason = "the residue would replace the input " + options.inputs[k];
        }
        residueCanonical = Canonical(options.residue);
    }
    std::unordered_set<std::string> taken;  // canonical outputs of this run
    // The checks, input after input, before any work: an output that an earlier input's
    // result takes is refused as it would be one file at a time.
    std::vector<Planned> plans(options.inputs.size());
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        const std::string& input = options.inputs[i];
        // In a folder, a shortcut's result is named after the file it stands for: named
        // after the shortcut, a WAV file would end in ".lnk" and be taken for a shortcut.
        const fs::path named = targets[i].empty() ? fs::path(input) : fs::path(targets[i]);
        const std::string output = !options.output.empty()
                                       ? options.output
                                       : (fs::path(options.directory) / named.filename()).string();

        std::string reason;
        const std::string canonical = toStandardOutput ? output : Canonical(output);
        size_t k = 0;
        bool isTarget = false;
        if (!toStandardOutput && inputFiles.Replaced(output, k, isTarget)) {
            const std::string& other = options.inputs[k];
            if (!isTarget) {
                reason = (other == input) ? "its result would replace the input itself"
                                          : "its result would replace the input " + other;
            } else {
                reason = (other == input) ? "its result would replace the file it is a shortcut to"
                                          : "its result would replace " + targets[k] +
                                                ", the target of the input " + other;
            }
        }
        if (reason.empty() && taken.count(canonical) != 0) {
            reason = "its result would replace the result of an earlier input (" + output + ")";
        }
        if (reason.empty() && !options.residue.empty()) {
            // The residue is a result like the other: never an input nor the result itself.
            reason = residueReason;
            if (reason.empty() && residueCanonical == canonical) {
                reason = "the residue and the result would be the same file";
            }
        }
        if (reason.empty() && !options.spectrogram.empty()) {
            // So is the picture.
            if (inputFiles.Replaced(options.spectrogram, k, isTarget)) {
                reason = "the spectrogram would replace the input " + options.inputs[k];
            } else if (Canonical(options.spectrogram) == canonical ||
                       (!options.residue.empty() &&
                        Canonical(options.spectrogram) == residueCanonical)) {
                reason = "the spectrogram would replace a result of the same input";
            } else {
                reason = RefusalToReplace(options.spectrogram, options.force);
            }
        }
        std::error_code ec;
        if (reason.empty() && !toStandardOutput && fs::is_directory(output, ec)) {
            reason = output + " is a folder";
        }
        if (reason.empty() && !toStandardOutput) {
            // Said before any work; the commit finds a file that appears meanwhile.
            reason = RefusalToReplace(output, options.force);
        }

        if (reason.empty()) {
            taken.insert(canonical);
        }
        plans[i].input = input;
        plans[i].output = output;
        plans[i].reason = reason;
    }

    // Several inputs at once on the process's pool, in the order given; each result takes its
    // name as soon as it is complete. What is said of each input comes in the order of the
    // inputs, each input's lines together, the progress line showing the first input not
    // yet told.
    std::mutex mutex;  // guards plans' states and texts, `next`, `told`, `shown`, the line
    std::condition_variable ended;
    size_t next = 0;          // the next plan a runner takes
    size_t telling = 0;       // the plan whose lines come next: the progress line's
    size_t shown = SIZE_MAX;  // the plan the progress line was started for
    auto runner = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            while (next < plans.size() && !plans[next].reason.empty()) {
                ++next;
            }
            if (next >= plans.size()) {
                return;
            }
            const size_t i = next++;
            Planned& plan = plans[i];
            if (g_stop.load()) {
                plan.state = Planned::State::NotStarted;
                ended.notify_all();
                continue;
            }
            plan.state = Planned::State::Running;
            lock.unlock();
            CliFile file;
            file.input = plan.input;
            file.output = plan.output;
            file.residue = options.residue;
            file.spectrogram = options.spectrogram;
            file.ownFormat = options.output.empty();
            // The line is drawn on the thread that cleans its input (the facts it reads are
            // that thread's), once the input is the next to be told.
            file.progress = [&, i](double percent) {
                std::lock_guard<std::mutex> guard(mutex);
                if (telling != i) {
                    return;
                }
                if (shown != i) {
                    shown = i;
                    bar.Start(fs::path(plans[i].input).filename().string(), file.facts);
                }
                bar.Show(percent);
            };
            const auto started = std::chrono::steady_clock::now();
            CleanFile(run, file);
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::string said, told;
            if (!options.quiet && file.outcome == CleanOutcome::Done) {
                if (file.report.measured) {
                    said = (plan.input == kStandardStream ? std::string("standard input")
                                                          : plan.input) +
                           ": " + MeasureText(file.report) + "\n";
                }
                told = ReportText(plan.input, plan.output, file.facts, elapsed, settings, window,
                                  run.threads);
            }
            lock.lock();
            if (shown == i) {
                bar.Clear();
                shown = SIZE_MAX;
            }
            plan.outcome = file.outcome;
            plan.failure = file.reason;
            plan.said = std::move(said);
            plan.told = std::move(told);
            plan.state = Planned::State::Ended;
            ended.notify_all();
        }
    };
    const int runners = std::min<int>(FilesInFlight(options.threads),
                                      static_cast<int>(std::max<size_t>(plans.size(), 1)));
    std::vector<std::thread> threads;
    for (int r = 1; r < runners; ++r) {
        try {
            threads.emplace_back(runner);
        } catch (const std::system_error&) {
            break;  // fewer inputs at once
        }
    }
    std::thread last(runner);  // at least one besides this thread, which tells

    bool anyFailed = false;
    size_t written = 0;   // results that have their names
    size_t finished = 0;  // inputs done with, whatever came of them
    size_t removed = 0;   // unfinished results removed on a stop signal
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (size_t i = 0; i < plans.size(); ++i) {
            Planned& plan = plans[i];
            if (!plan.reason.empty()) {
                if (g_stop.load()) {
                    continue;  // not started
                }
                ++finished;
                anyFailed = true;
                std::fprintf(stderr, "tidalux-cli: %s: %s\n", plan.input.c_str(),
                             plan.reason.c_str());
                continue;
            }
            telling = i;
            while (plan.state != Planned::State::Ended &&
                   plan.state != Planned::State::NotStarted) {
                ended.wait(lock);
            }
            if (plan.state == Planned::State::NotStarted) {
                continue;
            }
            if (plan.outcome == CleanOutcome::Interrupted) {
                ++removed;
                continue;
            }
            ++finished;
            std::fputs(plan.said.c_str(), said);
            std::fflush(said);
            std::fputs(plan.told.c_str(), stderr);
            if (plan.outcome == CleanOutcome::Done) {
                ++written;
            } else {
                anyFailed = true;
                std::fprintf(stderr, "tidalux-cli: %s: %s\n", plan.input.c_str(),
                             plan.failure.c_str());
            }
        }
    }
    last.join();
    for (std::thread& t : threads) {
        t.join();
    }

    if (const int signal = plat::CaughtSignal(); signal != 0) {
        // Say what is on disk: the results that have their names are complete and stay;
        // an unfinished one is gone without a trace.
        const size_t notStarted = options.inputs.size() - finished - removed;
        std::string what = std::string("tidalux-cli: ") + plat::SignalName(signal) + ": ";
        what += std::to_string(written) + (written == 1 ? " result" : " results") + " written";
        if (removed == 1) {
            what += ", the unfinished one removed";
        } else if (removed > 1) {
            what += ", the " + std::to_string(removed) + " unfinished ones removed";
        }
        if (notStarted > 0) {
            what += ", " + std::to_string(notStarted) + " input" + (notStarted == 1 ? "" : "s") +
                    " not started";
        }
        std::fprintf(stderr, "%s\n", what.c_str());
        if (removed > 0 || notStarted > 0) {
            // End by the signal itself, so that a calling shell or script sees that the
            // work was cut short.
            plat::EndBySignal(signal);
            return 128 + signal;
        }
        // The signal came after the last result had its name: nothing was cut short, and
        // the status is what the work earned.
    }
    return anyFailed ? 1 : 0;
}
