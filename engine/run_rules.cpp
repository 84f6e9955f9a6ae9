/*
 * Settles what a result looks like before any sample is processed: its format, the noise threshold
 * in its scale, and whether the input can be taken at all. The functions keep no state. A stream's
 * header fields are turned into a FrameFormat, adjusted there, and written back to the target
 * stream.
 */
#include "engine/run_rules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

int OutputBits(int outBitsSetting, int inputBits) {
    return outBitsSetting != 0 ? outBitsSetting : inputBits;
}

FrameFormat OutputFormat(const FrameFormat& input, int outBitsSetting) {
    FrameFormat out = input;
    out.bits = OutputBits(outBitsSetting, input.bits);
    // The result is stored as integers even when the input is floating point.
    out.floating = false;
    return out;
}

FrameFormat FrameFormatOf(const AudioStream& stream) {
    FrameFormat format;
    format.frames = stream.m_frames;
    format.channels = stream.m_channels;
    format.rate = stream.m_sampleRate;
    format.bits = stream.m_bits;
    format.floating = SampleCode(stream.m_formatTag, stream.m_subFormat) == kTagFloat;
    return format;
}

void SetStreamFormat(const FrameFormat& format, AudioStream& target) {
    target.m_frames = format.frames;
    target.m_channels = format.channels;
    target.m_sampleRate = format.rate;
    target.m_bits = static_cast<int16_t>(format.bits);
    // Rounds up to whole bytes: 12 bits take (12 + 7) / 8 = 2.
    target.m_bytesPerSample = static_cast<int16_t>((format.bits + 7) / 8);
    target.m_formatTag = format.floating ? kTagFloat : kTagPcm;
    target.m_subFormat = -1;
}

void SetOutputFormat(const AudioStream& source, int outBitsSetting, AudioStream& target) {
    SetStreamFormat(OutputFormat(FrameFormatOf(source), outBitsSetting), target);
}

double NoiseThreshold(int strength, bool scrub, int inputBits, int outputBits) {
    // Strength 0 gives 0.025, and the growth is exponential: strength 50 multiplies it by 10^1.6,
    // about 39.8, for roughly 0.995.
    double t = 0.025 * std::pow(10.0, 0.032 * strength);
    if (scrub) {
        t *= 100.0;
    }
    // Widths above 16 count as 16, so going from 16 to 24 bits leaves the threshold alone.
    const int in = std::min(inputBits, 16), out = std::min(outputBits, 16);
    if (out > in) {
        // From 8 to 16 bits the factor is 2^8 = 256, the same as FrameValue8 applies to the
        // samples. Narrowing changes nothing here.
        t *= std::ldexp(1.0, out - in);
    }
    return t;
}

// An empty string means the format is accepted. The first check that fails supplies the reason, so
// a 24-bit file with six channels is reported for its width.
std::string UnsupportedFormatReason(const FrameFormat& source, int outBitsSetting) {
    char text[160];
    if (source.bits != 8 && source.bits != 16) {
        std::snprintf(text, sizeof text,
                      "%d-bit samples (only 8- and 16-bit PCM WAV files can be cleaned)",
                      source.bits);
    } else if (source.channels != 1 && source.channels != 2) {
        std::snprintf(text, sizeof text, "%d channels (only mono and stereo files can be cleaned)",
                      source.channels);
    } else if (outBitsSetting != 0 && outBitsSetting != 8 && outBitsSetting != 16) {
        std::snprintf(text, sizeof text,
                      "an output width of %d bits (it must be 8, 16, or 0 for the input's)",
                      outBitsSetting);
    } else if (source.frames < 0 || source.frames > INT32_MAX) {
        std::snprintf(text, sizeof text, "%lld frames (at most %d can be cleaned)",
                      static_cast<long long>(source.frames), INT32_MAX);
    } else {
        return {};
    }
    return text;
}
