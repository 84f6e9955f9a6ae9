// The adaptive cleaning: steady tones (mains hum and its harmonics, a fan's whine) are
// followed and subtracted, then every frequency bin's noise is tracked through the recording
// and a log-MMSE gain takes it away. It needs no setting; the one knob is the strongest
// attenuation.
//
// Four passes over the source, each reading it in file order:
//   1. tones: long frames spread evenly through the recording (at most a few hundred), their
//      percentile spectra, FindSteadyTones (dsp/steady_tones.h);
//   2. tone weights: the median of each tone's local power over the recording (a histogram
//      per tone), only when there are tones;
//   3. floor: the tones subtracted, the 5th percentile of every bin's smoothed power (a
//      histogram per bin), the file-wide noise floor;
//   4. cleaning: the tones subtracted, the noise tracked (dsp/noise_tracking.h), the gains
//      applied, the result written.
// Passes 2 to 4 work on segments of about 40 s with margins of a few seconds on each side,
// which every centred window of the method fits in, so memory does not grow with the
// recording's length. Within a segment the tones, blocks, frames and bins are spread over
// the run's threads; the result is the same for any number of threads.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/frames.h"

// A tone found in one channel, as a person reads it.
struct AdaptiveTone {
    double frequency = 0.0;  // Hz
    double levelDbfs = 0.0;  // RMS of the tone alone, dB of full scale (a full-scale sine is -3)
    bool mains = false;      // a harmonic of the 50 or 60 Hz mains series
};

// One channel's measurement.
struct AdaptiveChannel {
    std::vector<AdaptiveTone> tones;
    double noiseDbfs = -INFINITY;              // RMS of the steady noise left after the tones, dBFS
    double slopeDbPerOctave = 0.0;             // its spectrum's tilt between 100 Hz and 8 kHz
    double peakLowHz = 0.0, peakHighHz = 0.0;  // the octave that holds most of its power
};

struct AdaptiveAnalysis {
    std::vector<AdaptiveChannel> channels;
};

// The noise's shape in a few words ("flat, like white noise", ...).
std::string DescribeNoiseShape(const AdaptiveChannel& channel);

enum class AdaptiveEnd {
    Completed,    // every frame is in the output (or, without a target, measured)
    Stopped,      // the stop flag was seen between segments
    ReadFailed,   // a read came back short; the source's ReadFailure says why
    WriteFailed,  // the target refused a write or a commit; what went before stays
    Refused,      // the source or target cannot be used (channels, rate); nothing written
};

struct AdaptiveJob {
    FrameSource* source = nullptr;
    FrameTarget* target = nullptr;  // null: measure only (passes 1 to 3)
    double sampleRate = 48000.0;
    double fullScale = 32768.0;  // the frame values' full scale
    double reductionDb = 20.0;   // the strongest attenuation, dB
    int threads = 0;             // 0: the process's pool; N: a pool of N threads of its own
    const std::atomic<int>* stopRequested = nullptr;
    // Optional, on the caller's thread: the share done over all passes; the first segment of
    // the result on disk; a write the target refused.
    std::function<void(double percent)> progress;
    std::function<void()> firstBlockWritten;
    std::function<void()> writeFailed;
};

struct AdaptiveResult {
    AdaptiveEnd end = AdaptiveEnd::Refused;
    int64_t framesWritten = 0;
    AdaptiveAnalysis analysis;
};

// Runs the passes; with a target, finishes it however the run ended.
AdaptiveResult RunAdaptive(const AdaptiveJob& job);

// The frame sizes at a sample rate: the power of two nearest to `at48k` scaled from 48 kHz.
int32_t ScaledFrameSize(int32_t at48k, double rate);
