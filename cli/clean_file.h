// One input of tidalux-cli: opened, cleaned into its named result (cli/named_result.h) by
// the engine's CleanOne, and what came of it in the program's words.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "cli/report.h"
#include "dsp/vector.h"
#include "engine/clean.h"

enum class CleanOutcome { Done, Failed, Interrupted };

// What is the same for every input of a run.
struct CliRun {
    CleanSettings settings;
    const RealVector* window = nullptr;
    const std::atomic<int>* stop = nullptr;
    bool force = false;  // an existing output (a regular file) is replaced
    int threads = 0;     // for each file's frames: 0 = the process's pool
};

// One input and what came of it.
struct CliFile {
    std::string input, output;  // host paths
    std::string residue;        // host path of what the cleaning removed, or ""
    std::string spectrogram;    // host path of the picture of what it removed, or ""
    bool ownFormat = false;     // the result in the input's container (-d), not by its name
    std::function<void(double percent)> progress;

    CleanOutcome outcome = CleanOutcome::Failed;
    std::string reason;  // on Failed, why in plain words
    CleanReport report;
    // The input's format as soon as it is open (the progress line reads it while the input
    // is cleaned), the result's and the setting once it is cleaned.
    CleanFacts facts;
};

// Cleans `file.input` into `file.output` (and the residue into `file.residue`): the result
// takes the output's name only when it is complete and synced, and the residue right after
// it; on failure or interruption nothing of either is left. Which outputs may be written at
// all (never an input, nor the file an input shortcut stands for) is the caller's decision.
void CleanFile(const CliRun& run, CliFile& file);

// Measures the steady noise of `file.input` as --strength auto does, writing nothing: Done
// with `file.report` filled, Failed with `file.reason`, or Interrupted.
void AnalyseFile(const CliRun& run, CliFile& file);

// "noise -47.3 dBFS; --strength 88" (and " --scrub"): the measurement and the setting it
// gives, for the messages of --strength auto and --analyse.
std::string MeasureText(const CleanReport& report);
// The adaptive method's measurement, one indented line per channel: the steady tones (their
// frequency, RMS level in dBFS, and whether they belong to the mains series), then the noise
// left beside them, its RMS level in dBFS and its shape.
std::string AdaptiveText(const AdaptiveAnalysis& analysis);
