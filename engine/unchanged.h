// Whether a cleaning changed anything: the one measure that both front ends use to tell a
// person that a result came out as its input, and the setting that the input's own noise
// suggests instead.
#pragma once

#include <atomic>
#include <string>

#include "dsp/vector.h"
#include "engine/clean.h"

// How far the result `resultPath` lies from its input `inputPath` (both WAV files, in drive
// form), both read in the result's frame scale (one step of a 16-bit sample is 1.0, of an
// 8-bit one for 8-bit results): the RMS of their difference over every sample, and the
// input's own RMS. False when either cannot be read to its end; `why` says why.
bool ResultChange(const std::string& inputPath, const std::string& resultPath, double& rms,
                  double& inputRms, std::string& why);

// A result whose difference from its input is below this RMS, less than one step of a 16-bit
// sample (of an 8-bit one for 8-bit results), is the input to within rounding: the cleaning
// removed nothing that the file can hold. An input below it is silence, with nothing to
// remove.
inline constexpr double kUnchangedRms = 1.0;

// The result came out as its input, and the input was not silence.
inline bool CameOutUnchanged(double rms, double inputRms) {
    return rms < kUnchangedRms && inputRms >= kUnchangedRms;
}

// The setting that a measurement of the input `inputPath` (drive form) suggests for
// `settings`' output (engine/noise_analysis.h), measured on `threads` threads (0: the
// process's pool); false when the input cannot be measured.
bool SuggestSetting(const std::string& inputPath, const CleanSettings& settings,
                    const RealVector& window, const std::atomic<int>& stop, int& strength,
                    bool& scrub, int threads = 0);
