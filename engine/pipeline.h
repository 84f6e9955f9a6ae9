// The frame pipeline: one source of input frames into one target, by windowed frames of
// 3800 samples every 1900, a 4096-point transform, a kernel, the inverse transform and
// overlap-add.
//
// It knows nothing of windows or files: it reads and writes through the FrameSource and
// FrameTarget of engine/frames.h (engine/wave_frames.h has them for WAV files). CleanOne
// (engine/clean.h) is how the window's run and tidalux-cli call it; the job's callbacks are
// where they update progress, enable their Play button or tell the user that the disk is
// full.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "dsp/vector.h"
#include "engine/frames.h"

// Frame geometry.
inline constexpr int32_t kFrameSize = 4096;   // transform length; 3800 ... 4095 stay zero
inline constexpr int32_t kWindowSize = 3800;  // analysis window, samples read per frame
inline constexpr int32_t kHopSize = 1900;     // frames written per hop

// Which kernel attenuates each spectrum. Identity only mirrors the spectrum, so that the
// window and overlap-add can be seen on their own; nothing but tests uses it.
enum class PipelineKernel { Gate, Clarify, Identity };

// Fills `window` with the 3800-point analysis window:
//   w[i] = (1 - cos(i * 2 pi / 3800)) / 8192, in double, stored as float.
// A periodic Hann window scaled by 1/4096: two windows a hop apart sum to 1/4096, which
// cancels the gain of the unscaled inverse transform. False when the vector cannot grow.
bool FillAnalysisWindow(RealVector& window);

// Everything a pipeline run reads. The callbacks are optional and run on the caller's
// thread, once per frame at most.
struct PipelineJob {
    FrameSource* source = nullptr;       // 1 (RunMono), 2 (RunStereo) or up to 32 channels
    FrameTarget* target = nullptr;       // as many channels as the source
    const RealVector* window = nullptr;  // 3800 floats, from FillAnalysisWindow
    PipelineKernel kernel = PipelineKernel::Clarify;
    double threshold = 0.025;  // noise threshold T (see NoiseThreshold in engine/run_rules.h)
    const std::atomic<int>* stopRequested = nullptr;  // polled before every frame
    // Threads for the frames, the caller's included: 0 = the process's pool (engine/
    // work_pool.h, one worker per usable core but one, shared with the other jobs running),
    // 1 = the caller's thread alone, more = a pool of the run's own.
    int threads = 0;

    std::function<void(double percent)> progress;  // every frame, and 100.0 at the end
    std::function<void()> finished;                // once at the end, however it ended
    std::function<void()> firstBlockWritten;       // after the first hop is on disk
    std::function<void()> writeFailed;             // once, when the output cannot be written
};

enum class PipelineEnd {
    Completed,    // every input frame was written
    Stopped,      // the stop flag was seen; the hops before it are written
    WriteFailed,  // a hop could not be written; the header counts the hops before it
    ReadFailed,   // a read inside the data failed or came back short; the hops before it are
                  // written, and the source's ReadFailure says why
    Refused,      // the job does not describe a file this pipeline can process; nothing written
};

struct PipelineResult {
    PipelineEnd end = PipelineEnd::Refused;
    int64_t framesWritten = 0;  // frames the output's header counts
};

// The most channels a source may have; each is cleaned on its own, as the two of stereo.
inline constexpr int kMaxPipelineChannels = 32;

// One-channel and two-channel loops. Each refuses (PipelineEnd::Refused, nothing read or
// written; the target is finished with 0 frames) a job whose ends do not match it: a
// source or target that is not Usable or has another channel count, a window that is not
// 3800 long, or a source of known length longer than 2^31 - 1 frames.
PipelineResult RunMono(const PipelineJob& job);
PipelineResult RunStereo(const PipelineJob& job);
// The same loop for the source's channel count, 1 ... kMaxPipelineChannels.
PipelineResult RunPipeline(const PipelineJob& job);

// The conversions of the frame loop, exposed for their tests.
//
// Input sample to frame value, by the input and output widths: 8-bit samples are unsigned
// bytes with 128 as zero, scaled by 256 for a 16-bit output; 16-bit samples are scaled by
// 1/256 (exactly, not truncated) for an 8-bit output.
inline float FrameValue8(uint8_t sample, int outputBits) {
    const int centred = static_cast<int>(sample) - 128;
    return static_cast<float>(outputBits == 16 ? centred * 256 : centred);
}
inline float FrameValue16(int16_t sample, int outputBits) {
    return outputBits == 8 ? static_cast<float>(sample * 0.00390625) : static_cast<float>(sample);
}
// Output sample from v, the overlap-added value plus 0.5 (16 bits) or 128.5 (8 bits)
// rounded to float: v clamped to the sample range, then rounded down.
//
// Inline, because the sources and targets run them for every sample.
namespace pipeline_detail {
// Rounds down a value already clamped to the int16 range (so the conversion cannot
// overflow): the same result as floor, without a library call per sample.
inline int32_t FloorToInt(float v) {
    const int32_t t = static_cast<int32_t>(v);
    return (static_cast<float>(t) > v) ? t - 1 : t;
}
}  // namespace pipeline_detail
inline int16_t OutputSample16(float v) {
    if (v > 32767.0f) {
        return 32767;
    }
    if (v < -32768.0f) {
        return -32768;
    }
    return static_cast<int16_t>(pipeline_detail::FloorToInt(v));
}
inline uint8_t OutputSample8(float v) {
    if (v > 255.0f) {
        return 255;
    }
    if (v < 0.0f) {
        return 0;
    }
    return static_cast<uint8_t>(pipeline_detail::FloorToInt(v));
}
