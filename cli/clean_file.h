// Cleaning one input into one output file, never leaving a partial file under the output's
// name.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "audio/waveform.h"
#include "cli/report.h"
#include "dsp/vector.h"
#include "engine/clean.h"

enum class CleanOutcome { Done, Failed, Interrupted };

// Reads `inputHost` and writes its cleaned result to `outputHost` (host paths). The result
// is written into an unnamed file in the output's folder (a hidden ".NAME.tidalux-N.part"
// where the file system has no unnamed files), synced, and given the output's name only
// when it is complete; on failure or interruption nothing of it is left. An existing
// output is kept unless `force`, and `force` replaces only a regular file, whose
// permission bits the result takes. Which outputs may be written at all (never an input,
// nor the file an input shortcut stands for) is the caller's decision. `progress` gets
// the percent done of this file. On Failed, `reason` says why in plain words. `facts`, when
// given, gets the input's format as soon as it is open and the setting once it is cleaned.
//
// With `residueHost`, what the cleaning removed (input minus result, in the result's format)
// goes to that file in the same way, and takes its name right after the result. `report`,
// when given, gets what CleanInput reported (the strength used, the noise measured).
CleanOutcome CleanFile(const std::string& inputHost, const std::string& outputHost,
                       const CleanSettings& settings, bool force, const RealVector& window,
                       const std::atomic<int>& stop, const std::function<void(double)>& progress,
                       std::string& reason, const std::string& residueHost = {},
                       CleanResult* report = nullptr, CleanFacts* facts = nullptr);

// Measures the steady noise of `inputHost` as --strength auto does, writing nothing. Done
// with `report` filled, Failed with `reason`, or Interrupted.
CleanOutcome AnalyseFile(const std::string& inputHost, const CleanSettings& settings,
                         const RealVector& window, const std::atomic<int>& stop,
                         std::string& reason, CleanResult& report);

// "noise -47.3 dBFS; --strength 88" (and " --scrub"): the measurement and the setting it
// gives, for the messages of --strength auto and --analyse.
std::string MeasureText(const CleanResult& report);
// The adaptive method's measurement, one indented line per channel: the steady tones (their
// frequency, RMS level in dBFS, and whether they belong to the mains series), then the noise
// left beside them, its RMS level in dBFS and its shape.
std::string AdaptiveText(const AdaptiveAnalysis& analysis);

// "is a FIFO", "is a symbolic link", ...: what stands at `host`, for a refusal to replace
// it.
std::string NotRegularText(const std::string& host);

// "" when the stream's samples are what its header claims; otherwise a note that the file
// ended before the claimed size and its real length was taken.
std::string DataLengthNote(const Waveform_& stream);
