// Cleaning one input into one output file, never leaving a partial file under the output's
// name.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "audio/waveform.h"
#include "dsp/vector.h"
#include "engine/clean.h"

enum class CleanOutcome { Done, Failed, Interrupted };

// Reads `inputHost` and writes its cleaned result to `outputHost` (host paths): the result
// goes to a hidden temporary file in the output's folder, which is renamed to the output
// only when the whole file is written; on failure or interruption it is removed. An
// existing output is refused unless settings.force. Which outputs may be written at all
// (never an input, nor the file an input shortcut stands for) is the caller's decision.
// `progress` gets the percent done of this file. On Failed, `reason` says why in plain words.
CleanOutcome CleanFile(const std::string& inputHost, const std::string& outputHost,
                       const CleanSettings& settings, bool force, const RealVector& window,
                       const std::atomic<int>& stop, const std::function<void(double)>& progress,
                       std::string& reason);

// Why `stream` could not be opened for reading, from what it recorded, in plain words
// ("24-bit floating-point samples: only 8- and 16-bit PCM WAV files can be cleaned").
std::string OpenFailureReason(const Waveform_& stream);

// "" when the stream's samples are what its header claims; otherwise a note that the file
// ended before the claimed size and its real length was taken.
std::string DataLengthNote(const Waveform_& stream);
