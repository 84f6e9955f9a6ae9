#include "engine/clean.h"

#include "engine/pipeline.h"
#include "engine/run_rules.h"

CleanResult CleanInput(const CleanJob& job) {
    CleanResult result;
    Waveform_& source = *job.source;
    Waveform_& target = *job.target;
    result.reason = UnsupportedFormatReason(source, job.settings.outBits);
    if (!result.reason.empty()) {
        result.end = CleanEnd::Unsupported;
        return result;
    }
    SetOutputFormat(source, job.settings.outBits, target);
    if (!job.createTarget(target)) {
        result.end = CleanEnd::CannotCreate;
        return result;
    }
    result.threshold =
        NoiseThreshold(job.settings.strength, job.settings.scrub, source.m_bits, target.m_bits);

    WaveSource frames(source, target.m_bits);
    WaveTarget output(target, job.commits);
    PipelineJob pipeline;
    pipeline.source = &frames;
    pipeline.target = &output;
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
            break;
        case PipelineEnd::ReadFailed:
            result.end = CleanEnd::ReadFailed;
            result.reason = frames.ReadFailure();
            break;
        case PipelineEnd::Refused:
            // UnsupportedFormatReason accepted what the pipeline refuses: only a window of
            // the wrong length or no memory for the frames come here.
            result.end = CleanEnd::Unsupported;
            result.reason = "the frame pipeline could not start (no memory for its frames)";
            break;
    }
    return result;
}
