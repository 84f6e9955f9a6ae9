#include "engine/run_rules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

int OutputBits(int outBitsSetting, int inputBits) {
    return outBitsSetting != 0 ? outBitsSetting : inputBits;
}

void SetOutputFormat(const AudioStream& source, int outBitsSetting, AudioStream& target) {
    target.m_frames = source.m_frames;
    target.m_channels = source.m_channels;
    target.m_sampleRate = source.m_sampleRate;
    target.m_bits = static_cast<int16_t>(OutputBits(outBitsSetting, source.m_bits));
    target.m_bytesPerSample = static_cast<int16_t>((target.m_bits + 7) / 8);
}

double NoiseThreshold(int strength, bool scrub, int inputBits, int outputBits) {
    double t = 0.025 * std::pow(10.0, 0.032 * strength);
    if (scrub) {
        t *= 100.0;
    }
    const int in = std::min(inputBits, 16), out = std::min(outputBits, 16);
    if (out > in) {
        t *= std::ldexp(1.0, out - in);
    }
    return t;
}

std::string UnsupportedFormatReason(const AudioStream& source, int outBitsSetting) {
    char text[160];
    if (source.m_bits != 8 && source.m_bits != 16) {
        std::snprintf(text, sizeof text,
                      "%d-bit samples (only 8- and 16-bit PCM WAV files can be cleaned)",
                      static_cast<int>(source.m_bits));
    } else if (source.m_channels != 1 && source.m_channels != 2) {
        std::snprintf(text, sizeof text, "%d channels (only mono and stereo files can be cleaned)",
                      static_cast<int>(source.m_channels));
    } else if (outBitsSetting != 0 && outBitsSetting != 8 && outBitsSetting != 16) {
        std::snprintf(text, sizeof text,
                      "an output width of %d bits (it must be 8, 16, or 0 for the input's)",
                      outBitsSetting);
    } else if (source.m_frames < 0 || source.m_frames > INT32_MAX) {
        std::snprintf(text, sizeof text, "%lld frames (at most %d can be cleaned)",
                      static_cast<long long>(source.m_frames), INT32_MAX);
    } else {
        return {};
    }
    return text;
}
