// The command line of tidalux-cli.
#pragma once

#include <string>
#include <vector>

#include "engine/clean.h"
#include "engine/wide_frames.h"

struct CliOptions {
    int strength = kDefaultSettings.strength;  // slider position 0 (soft) ... 100 (hard)
    bool clarify = kDefaultSettings.clarify;   // ClarifyMask rather than BasicGate
    bool scrub = kDefaultSettings.scrub;       // threshold x 100
    bool autoStrength = false;                 // --strength auto: measured from the input's noise
    bool analyse = false;                      // --analyse: measure and suggest, write nothing
    bool adaptive = false;                     // --method adaptive (else threshold)
    double reduction = kDefaultSettings.reductionDb;  // --reduction: the adaptive gain floor
    // Output format: 8, 16, 24, 32, kOutFloat, 0 for the input's, or kOutDefault (16 for
    // 8- and 16-bit inputs, the input's own format for wider ones); engine/wide_frames.h.
    int bits = kOutDefault;
    std::string residue;              // --residue: host path of what the cleaning removed
    std::string spectrogram;          // --spectrogram: host path of the picture (PNG)
    int threads = 0;                  // --threads: one input at a time on N; 0 = several at once
    bool force = false;               // replace an existing output
    bool quiet = false;               // -q: no progress, summaries or unchanged warnings
    std::vector<std::string> inputs;  // host paths; "-" is standard input (a WAV stream)
    std::string output;               // -o: host path of the one result; "-" standard output
    std::string directory;            // -d: host folder of the results
};

enum class ParseResult { Run, Help, Version, UsageError };

// The name that stands for standard input (as INPUT) and standard output (as -o).
inline constexpr const char* kStandardStream = "-";

// Reads argv[1 ...]. On UsageError, `error` says what is wrong in one line.
ParseResult ParseArguments(int argc, const char* const* argv, CliOptions& options,
                           std::string& error);

// The text that --help prints.
const char* UsageText();
