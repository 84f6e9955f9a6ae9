// Cleaning one opened input into one result: the steps that the window's run and
// tidalux-cli take for every input between opening it and closing it. The format check, the
// result's format, the threshold, the frame pipeline and what becomes of the result are here
// once; the front ends open the input, give the sinks, and word the report.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "dsp/vector.h"
#include "engine/adaptive.h"
#include "engine/noise_analysis.h"
#include "engine/pipeline.h"
#include "engine/result_sink.h"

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

// One input's cleaning: what CleanOne reads.
struct CleanJob {
    CleanSource* input = nullptr;  // opened
    ResultSink* result = nullptr;  // nothing created yet; CleanOne owns its life
    // Optional: a second result for what the cleaning removed (input - result, in the
    // result's format), created after the result; it reads the input a second time,
    // alongside the cleaning.
    ResultSink* residue = nullptr;
    CleanSettings settings;
    const RealVector* window = nullptr;  // from FillAnalysisWindow
    const std::atomic<int>* stopRequested = nullptr;
    // Threads for the frames (and the measurement's), the caller's included: 0 = the process's
    // pool, shared with whatever else runs; 1 = the caller's thread alone.
    int threads = 0;
    // Runs the frame pipeline on the job CleanOne prepared: RunPipeline when empty (the
    // window runs it through its RunMono and RunStereo).
    std::function<PipelineResult(const PipelineJob&)> runPipeline;

    // As PipelineJob's: on the caller's thread, at most once per frame.
    std::function<void(double percent)> progress;
    std::function<void()> finished;
    std::function<void()> firstBlockWritten;
    std::function<void()> writeFailed;
};

enum class CleanEnd {
    Completed,     // every input frame is in the result, which is committed: the one end
                   // that keeps a result (and its residue)
    Stopped,       // the stop flag was seen
    WriteFailed,   // the result (or the residue) could not be written or completed
    ReadFailed,    // a read inside the input's data failed or came back short
    Unsupported,   // the input is one the pipeline cannot clean; nothing was created
    CannotCreate,  // the result (or the residue) could not be created; nothing was run
    CannotCommit,  // complete, but the result (or the residue) could not be kept as asked
};

// How one input's cleaning ended, and the facts that the front ends tell.
struct CleanReport {
    CleanEnd end = CleanEnd::Unsupported;
    // For every end but Completed and Stopped: why, in plain words, as the part that failed
    // gave it when it failed (a read: "a read failed (Input/output error)"; a sink: its own
    // words). `residueFailed`: the residue's part failed, not the result's.
    std::string reason;
    bool residueFailed = false;
    FrameFormat input;   // the input's format
    FrameFormat output;  // the result's, once it is known (every end but Unsupported)
    int64_t framesWritten = 0;
    double threshold = 0.0;  // the noise threshold the input was cleaned with
    // The strength and Scrub it was cleaned with, and with autoStrength the measurement
    // that chose them.
    int strength = 0;
    bool scrub = false;
    bool measured = false;
    NoiseMeasure noise;
    AdaptiveAnalysis adaptive;  // the adaptive method's tones and noise, per channel
};

// Cleans one input into its sink: checks that the input can be cleaned, decides the result's
// format and the threshold (with autoStrength after measuring the input), creates the
// result (and the residue), runs the frame pipeline, and then applies the one rule of what
// is kept: a run that completed is sealed and committed, result before residue; every other
// end discards what was created, so nothing is left of it. (A residue that cannot be
// committed after its result was is the one exception: the result keeps its name, and the
// reason says so.)
CleanReport CleanOne(const CleanJob& job);

// Only the measurement of autoStrength, as CleanOne would make it: nothing is created and
// nothing is written, the sinks are not used. `end` is Completed (with `noise`, `strength`,
// `scrub` and `threshold` set), Stopped, ReadFailed or Unsupported.
CleanReport MeasureInput(const CleanJob& job);
