#include "engine/clean.h"

#include <memory>

#include "engine/pipeline.h"
#include "engine/residue.h"
#include "engine/run_rules.h"
#include "engine/wide_frames.h"

namespace {

// The format check and the output's format, for CleanInput and MeasureInput. False with
// the reason when the input cannot be cleaned.
bool Prepare(const CleanJob& job, CleanResult& result) {
    Waveform_& source = *job.source;
    result.reason = job.settings.wideFormats
                        ? WideUnsupportedReason(source, job.settings.outBits)
                        : UnsupportedFormatReason(source, job.settings.outBits);
    if (!result.reason.empty()) {
        result.end = CleanEnd::Unsupported;
        return false;
    }
    if (job.settings.wideFormats) {
        SetWideOutputFormat(source, job.settings.outBits, *job.target);
    } else {
        SetOutputFormat(source, job.settings.outBits, *job.target);
    }
    result.strength = job.settings.strength;
    result.scrub = job.settings.scrub;
    return true;
}

// With autoStrength: measures the input and takes the strength it suggests. False when the
// measurement did not complete (result.end says why).
bool Measure(const CleanJob& job, CleanResult& result) {
    Waveform_& source = *job.source;
    const Waveform_& target = *job.target;
    const std::unique_ptr<FrameSource> frames = MakeFrameSource(source, target);
    const int inBits = source.m_bits, outBits = target.m_bits;
    const auto threshold = [inBits, outBits](int strength, bool scrub) {
        return NoiseThreshold(strength, scrub, inBits, outBits);
    };
    const double fullScale = outBits == 8 ? 128.0 : 32768.0;
    const AnalysisEnd end = MeasureNoise(*frames, *job.window, threshold, job.settings.scrub,
                                         fullScale, job.stopRequested, result.noise);
    switch (end) {
        case AnalysisEnd::Completed:
            result.measured = true;
            result.strength = result.noise.strength;
            result.scrub = result.noise.scrub;
            return true;
        case AnalysisEnd::Stopped:
            result.end = CleanEnd::Stopped;
            break;
        case AnalysisEnd::ReadFailed:
            result.end = CleanEnd::ReadFailed;
            result.reason = frames->ReadFailure();
            break;
        case AnalysisEnd::Refused:
            result.end = CleanEnd::Unsupported;
            result.reason = "the noise could not be measured (no memory for its frames)";
            break;
    }
    return false;
}

// The adaptive method from `frames` into `output` (null: measure only).
CleanEnd RunAdaptiveMethod(const CleanJob& job, FrameSource& frames, FrameTarget* output,
                           CleanResult& result) {
    AdaptiveJob adaptive;
    adaptive.source = &frames;
    adaptive.target = output;
    adaptive.sampleRate = job.source->m_sampleRate;
    adaptive.fullScale = job.target->m_bits == 8 ? 128.0 : 32768.0;
    adaptive.reductionDb = job.settings.reductionDb;
    adaptive.threads = job.threads;
    adaptive.stopRequested = job.stopRequested;
    adaptive.progress = job.progress;
    adaptive.firstBlockWritten = job.firstBlockWritten;
    adaptive.writeFailed = job.writeFailed;
    AdaptiveResult run = RunAdaptive(adaptive);
    if (job.finished) {
        job.finished();
    }
    result.framesWritten = run.framesWritten;
    result.adaptive = std::move(run.analysis);
    switch (run.end) {
        case AdaptiveEnd::Completed:
            return CleanEnd::Completed;
        case AdaptiveEnd::Stopped:
            return CleanEnd::Stopped;
        case AdaptiveEnd::ReadFailed:
            result.reason = frames.ReadFailure();
            return CleanEnd::ReadFailed;
        case AdaptiveEnd::WriteFailed:
            return CleanEnd::WriteFailed;
        case AdaptiveEnd::Refused:
            break;
    }
    result.reason = "the adaptive method cannot clean it (its sample rate or length)";
    return CleanEnd::Unsupported;
}

}  // namespace

CleanResult MeasureInput(const CleanJob& job) {
    CleanResult result;
    if (!Prepare(job, result)) {
        return result;
    }
    if (job.settings.adaptive) {
        const std::unique_ptr<FrameSource> frames = MakeFrameSource(*job.source, *job.target);
        result.end = RunAdaptiveMethod(job, *frames, nullptr, result);
        return result;
    }
    if (!Measure(job, result)) {
        return result;
    }
    result.threshold = result.noise.threshold;
    result.end = CleanEnd::Completed;
    return result;
}

CleanResult CleanInput(const CleanJob& job) {
    CleanResult result;
    Waveform_& source = *job.source;
    Waveform_& target = *job.target;
    if (!Prepare(job, result)) {
        return result;
    }
    if (job.settings.autoStrength && !job.settings.adaptive && !Measure(job, result)) {
        return result;
    }
    if (!job.createTarget(target)) {
        result.end = CleanEnd::CannotCreate;
        return result;
    }
    result.threshold = NoiseThreshold(result.strength, result.scrub, source.m_bits, target.m_bits);

    const std::unique_ptr<FrameSource> frames = MakeFrameSource(source, target);
    const std::unique_ptr<FrameTarget> output = MakeFrameTarget(target, job.commits);
    // With a residue, the pipeline writes through a target that also writes the difference.
    std::unique_ptr<FrameSource> residueInput;
    std::unique_ptr<FrameTarget> residueOutput;
    std::unique_ptr<ResidueTarget> residue;
    if (job.residue != nullptr) {
        Waveform_& file = *job.residue;
        file.m_frames = target.m_frames;
        file.m_channels = target.m_channels;
        file.m_sampleRate = target.m_sampleRate;
        file.m_bits = target.m_bits;
        file.m_bytesPerSample = target.m_bytesPerSample;
        file.m_formatTag = target.m_formatTag;
        if (!job.createResidue(file)) {
            result.end = CleanEnd::CannotCreate;
            return result;
        }
        result.residueCreated = true;
        residueInput = MakeFrameSource(*job.residueInput, target);
        residueOutput = MakeFrameTarget(file, job.commits);
        residue = std::make_unique<ResidueTarget>(*output, *residueOutput, *residueInput,
                                                  FormatOf(target));
    }

    if (job.settings.adaptive) {
        FrameTarget* into = residue ? static_cast<FrameTarget*>(residue.get()) : output.get();
        result.end = RunAdaptiveMethod(job, *frames, into, result);
        if (result.end == CleanEnd::WriteFailed && residue && !residue->ReadFailure().empty()) {
            result.end = CleanEnd::ReadFailed;
            result.reason = residue->ReadFailure();
        }
        return result;
    }

    PipelineJob pipeline;
    pipeline.source = frames.get();
    pipeline.target = residue ? static_cast<FrameTarget*>(residue.get()) : output.get();
    pipeline.window = job.window;
    pipeline.kernel = job.settings.clarify ? PipelineKernel::Clarify : PipelineKernel::Gate;
    pipeline.threshold = result.threshold;
    pipeline.stopRequested = job.stopRequested;
    pipeline.threads = job.threads;
    pipeline.progress = job.progress;
    pipeline.finished = job.finished;
    pipeline.firstBlockWritten = job.firstBlockWritten;
    pipeline.writeFailed = job.writeFailed;
    const PipelineResult run = RunPipeline(pipeline);

    result.framesWritten = run.framesWritten;
    switch (run.end) {
        case PipelineEnd::Completed:
            result.end = CleanEnd::Completed;
            break;
        case PipelineEnd::Stopped:
            result.end = CleanEnd::Stopped;
            break;
        case PipelineEnd::WriteFailed:
            result.end = CleanEnd::WriteFailed;
            if (residue && !residue->ReadFailure().empty()) {
                result.end = CleanEnd::ReadFailed;
                result.reason = residue->ReadFailure();
            }
            break;
        case PipelineEnd::ReadFailed:
            result.end = CleanEnd::ReadFailed;
            result.reason = frames->ReadFailure();
            break;
        case PipelineEnd::Refused:
            // The format checks accepted what the pipeline refuses: only a window of the
            // wrong length or no memory for the frames come here.
            result.end = CleanEnd::Unsupported;
            result.reason = "the frame pipeline could not start (no memory for its frames)";
            break;
    }
    return result;
}
