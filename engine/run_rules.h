// The rules a processing run applies to each input before it starts the frame pipeline:
// the output's format and the noise threshold.
#pragma once

#include <string>

#include "audio/waveform.h"
#include "engine/frames.h"

// Output sample width: the setting (8 or 16), or the input's width when the setting is 0.
int OutputBits(int outBitsSetting, int inputBits);

// The result's format: the input's frame count, channel count and sample rate, and the
// output width of OutputBits, as PCM.
FrameFormat OutputFormat(const FrameFormat& input, int outBitsSetting);

// What an opened WAV stream holds, and a format given to a stream before OpenWrite (with
// the format tag of float or PCM samples).
FrameFormat FrameFormatOf(const AudioStream& stream);
void SetStreamFormat(const FrameFormat& format, AudioStream& target);

// SetStreamFormat of OutputFormat: call before OpenWrite.
void SetOutputFormat(const AudioStream& source, int outBitsSetting, AudioStream& target);

// Noise threshold for slider position `strength` (0 = soft ... 100 = hard):
//   T = 0.025 * 10^(0.032 * strength), times 100 with Scrub, and times 2^(out - in) when
//   the output is wider than the input (the samples are scaled up by as much); a narrower
//   output keeps T. Widths beyond 16 bits (and float) count as 16 here: their samples
//   enter the frames in the 16-bit range (engine/wide_frames.h).
double NoiseThreshold(int strength, bool scrub, int inputBits, int outputBits);

// Why the frame pipeline cannot process `source` with this output-width setting, in plain
// words ("24-bit samples (only 8- and 16-bit PCM WAV files can be cleaned)"), or "" when
// it can. Asked before the output file is created, so that a refused input leaves nothing.
std::string UnsupportedFormatReason(const FrameFormat& source, int outBitsSetting);
