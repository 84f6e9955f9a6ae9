// The steady noise of an input, measured with the cleaning's own frames and spectra, and the
// strength whose threshold lies just above it.
//
// The rule:
//   - The frames are the cleaning's (3800 samples every 1900, the same window, RealFft),
//     those that lie wholly inside the input; an input shorter than two hops has none, and
//     then every frame of the cleaning counts.
//   - Of each frame, bins 1 ... 2047 of every channel count (not the constant offset and
//     not the highest bin). The frame's power is the sum of their |X|^2.
//   - The quietest tenth of the frames (ceil(n / 10), at least one; of two frames of equal
//     power the earlier one) hold the steady noise. Its level N is the 90th percentile of
//     their bin magnitudes: the ceil(0.9 m)-th smallest of the m magnitudes.
//   - The suggested setting is the weakest whose threshold T, as the cleaning computes it
//     for this input and output, is at least kThresholdOverNoise times N: strength 0 ... 100,
//     then, past strength 100's threshold, Scrub with strength 38 ... 100; only the Scrub
//     strengths when Scrub is asked for. Noise beyond the strongest gets the strongest.
//
// The factor 5 and the tenth and the 90th percentile come from measurements of voices and
// instruments mixed with white, pink, hum and fan noise (docs/quality.md).
//
// One pass over the input; the memory is the frames being analysed (up to 64, about 33 KB
// each for stereo) and, for each of the quietest tenth of the frames seen so far, a count of
// its bins per threshold step (about 350 bytes).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "dsp/vector.h"
#include "engine/frames.h"

inline constexpr double kThresholdOverNoise = 5.0;

struct NoiseMeasure {
    int64_t frames = 0;       // frames analysed
    int64_t quietFrames = 0;  // the quietest tenth of them
    double levelDb = 0.0;     // RMS of the quietest frames' bins, dB of the frame scale's
                              // full scale (-inf for silence)
    // The suggestion: the threshold of the setting is at least kThresholdOverNoise * N.
    int strength = 0;
    bool scrub = false;
    double threshold = 0.0;
};

enum class AnalysisEnd { Completed, Stopped, ReadFailed, Refused };

// Measures `source` (its frames in the frame scale the cleaning will use). `threshold`
// gives the cleaning's T for a strength and Scrub; `scrubOnly` keeps to Scrub settings;
// `fullScale` is the frame scale's full scale (32768, or 128 for an 8-bit result).
// ReadFailed: a read inside the data came back short (the source's ReadFailure says why);
// Refused: the source is not Usable, the window not 3800 long, or there is no memory.
// The frames are analysed on `threads` threads of the process's pool, the caller's
// included (0: the whole pool; 1: the caller alone), with the same result bit for bit.
AnalysisEnd MeasureNoise(FrameSource& source, const RealVector& window,
                         const std::function<double(int strength, bool scrub)>& threshold,
                         bool scrubOnly, double fullScale, const std::atomic<int>* stopRequested,
                         NoiseMeasure& measure, int threads = 0);
