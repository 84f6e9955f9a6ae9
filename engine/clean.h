// Cleaning one opened input: the steps that the window's run and tidalux-cli take for every
// input between opening it and closing both files. The format check, the output's format,
// creating the output, the threshold and the frame pipeline are here once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "audio/waveform.h"
#include "dsp/vector.h"
#include "engine/adaptive.h"
#include "engine/noise_analysis.h"
#include "engine/wave_frames.h"

// The user's choices for a cleaning.
struct CleanSettings {
    int strength = 25;    // slider position, 0 = soft ... 100 = hard
    bool clarify = true;  // ClarifyMask instead of BasicGate
    bool scrub = false;   // a hundred times the threshold
    int outBits = 16;     // output sample width: 8, 16, or 0 for the input's
    // tidalux-cli's extensions; the window leaves them off.
    bool wideFormats = false;   // 24- and 32-bit PCM and float too; outBits may then also be
                                // 24, 32, kOutFloat or kOutDefault (engine/wide_frames.h)
    bool autoStrength = false;  // measure the noise and choose the strength (and Scrub) by
                                // the rule of engine/noise_analysis.h; with `scrub`, among
                                // the Scrub settings only
    // The adaptive method (engine/adaptive.h) instead of the threshold: tones followed and
    // subtracted, every bin's noise tracked; strength, clarify, scrub and autoStrength are
    // then not used. reductionDb is its strongest attenuation.
    bool adaptive = false;
    double reductionDb = 20.0;
};

// The settings of the window's first start and of tidalux-cli without options: the one place
// that says what they are.
inline constexpr CleanSettings kDefaultSettings{};

struct CleanJob {
    Waveform_* source = nullptr;  // open for reading
    Waveform_* target = nullptr;  // closed; given the output's format, then `createTarget`
    // Creates the output file for `target`, whose format is set; false when it cannot.
    std::function<bool(Waveform_& target)> createTarget;
    CleanSettings settings;
    const RealVector* window = nullptr;  // from FillAnalysisWindow
    const std::atomic<int>* stopRequested = nullptr;
    HeaderCommits commits = HeaderCommits::EveryHop;
    // Optional: a second output for what the cleaning removed (input - result, in the
    // result's format), created by `createResidue` after the target; it needs the input
    // opened a second time (`residueInput`), which it reads alongside the cleaning.
    Waveform_* residue = nullptr;
    std::function<bool(Waveform_& residue)> createResidue;
    Waveform_* residueInput = nullptr;
    int threads = 0;  // threads for the frames, the caller's included: 0 = one per usable core

    // As PipelineJob's: on the caller's thread, at most once per frame.
    std::function<void(double percent)> progress;
    std::function<void()> finished;
    std::function<void()> firstBlockWritten;
    std::function<void()> writeFailed;
};

enum class CleanEnd {
    Completed,     // every input frame is in the output
    Stopped,       // the stop flag was seen; the output holds the hops before it
    WriteFailed,   // the output could not be written; its header counts the hops before it
    ReadFailed,    // a read inside the input's data failed or came back short (reason)
    Unsupported,   // the input is a WAV file the pipeline cannot clean (reason); no output
    CannotCreate,  // createTarget failed; nothing was run
};

struct CleanResult {
    CleanEnd end = CleanEnd::Unsupported;
    int64_t framesWritten = 0;
    double threshold = 0.0;  // the noise threshold the input was cleaned with
    std::string reason;      // for ReadFailed and Unsupported, in plain words
    // The strength and Scrub it was cleaned with, and with autoStrength the measurement
    // that chose them.
    int strength = 0;
    bool scrub = false;
    bool measured = false;
    NoiseMeasure noise;
    AdaptiveAnalysis adaptive;    // the adaptive method's tones and noise, per channel
    bool residueCreated = false;  // createResidue succeeded: the residue file is the caller's
};

// Checks that the source can be cleaned, gives the target the source's frames, channels and
// rate and the output width, creates it, and runs the frame pipeline with the threshold for
// the settings. Neither file is closed: that, and what becomes of the output, is the
// caller's.
CleanResult CleanInput(const CleanJob& job);

// Only the measurement of autoStrength, as CleanInput would make it: no target is created
// and nothing is written. `end` is Completed (with `noise`, `strength`, `scrub` and
// `threshold` set), Stopped, ReadFailed or Unsupported.
CleanResult MeasureInput(const CleanJob& job);
