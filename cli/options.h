// The command line of tidalux-cli.
#pragma once

#include <string>
#include <vector>

struct CliOptions {
    int strength = 25;                // slider position 0 (soft) ... 100 (hard)
    bool clarify = true;              // ClarifyMask rather than BasicGate
    bool scrub = false;               // threshold x 100
    int bits = 16;                    // output width: 8, 16, or 0 for the input's
    bool force = false;               // replace an existing output
    std::vector<std::string> inputs;  // host paths
    std::string output;               // -o: host path of the one result
    std::string directory;            // -d: host folder of the results
};

enum class ParseResult { Run, Help, Version, UsageError };

// Reads argv[1 ...]. On UsageError, `error` says what is wrong in one line.
ParseResult ParseArguments(int argc, const char* const* argv, CliOptions& options,
                           std::string& error);

// The text that --help prints.
const char* UsageText();
