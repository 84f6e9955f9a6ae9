#include "engine/clean.h"

#include <memory>

#include "engine/pipeline.h"
#include "engine/residue.h"
#include "engine/run_rules.h"
#include "engine/wide_frames.h"

namespace {

// The format check and the result's format, for CleanOne and MeasureInput. False with the
// reason when the input cannot be cleaned.
bool Prepare(const CleanJob& job, CleanReport& report) {
    report.input = job.input->Format();
    const CleanSettings& settings = job.settings;
    report.reason = settings.wideFormats ? WideUnsupportedReason(report.input, settings.outBits)
                                         : UnsupportedFormatReason(report.input, settings.outBits);
    if (!report.reason.empty()) {
        report.end = CleanEnd::Unsupported;
        return false;
    }
    report.output = settings.wideFormats ? WideOutputFormat(report.input, settings.outBits)
                                         : OutputFormat(report.input, settings.outBits);
    report.strength = settings.strength;
    report.scrub = settings.scrub;
    return true;
}

// A reader of the input for the result's frame scale; false (Unsupported, with the reason)
// when the input gives none.
bool TakeReader(const CleanJob& job, bool alongside, CleanReport& report,
                std::unique_ptr<FrameSource>& reader) {
    reader = job.input->Reader(report.output, alongside, report.reason);
    if (!reader) {
        report.end = CleanEnd::Unsupported;
        return false;
    }
    return true;
}

// With autoStrength: measures the input and takes the strength it suggests. False when the
// measurement did not complete (report.end says why).
bool Measure(const CleanJob& job, CleanReport& report) {
    std::unique_ptr<FrameSource> frames;
    if (!TakeReader(job, false, report, frames)) {
        return false;
    }
    const int inBits = report.input.bits, outBits = report.output.bits;
    const auto threshold = [inBits, outBits](int strength, bool scrub) {
        return NoiseThreshold(strength, scrub, inBits, outBits);
    };
    const double fullScale = outBits == 8 ? 128.0 : 32768.0;
    const AnalysisEnd end = MeasureNoise(*frames, *job.window, threshold, job.settings.scrub,
                                         fullScale, job.stopRequested, report.noise, job.threads);
    switch (end) {
        case AnalysisEnd::Completed:
            report.measured = true;
            report.strength = report.noise.strength;
            report.scrub = report.noise.scrub;
            return true;
        case AnalysisEnd::Stopped:
            report.end = CleanEnd::Stopped;
            break;
        case AnalysisEnd::ReadFailed:
            report.end = CleanEnd::ReadFailed;
            report.reason = frames->ReadFailure();
            break;
        case AnalysisEnd::Refused:
            report.end = CleanEnd::Unsupported;
            report.reason = "the noise could not be measured (no memory for its frames)";
            break;
    }
    return false;
}

// The adaptive method from `frames` into `output` (null: measure only); its end as the
// cleaning's.
void RunAdaptiveMethod(const CleanJob& job, FrameSource& frames, FrameTarget* output,
                       CleanReport& report) {
    AdaptiveJob adaptive;
    adaptive.source = &frames;
    adaptive.target = output;
    adaptive.sampleRate = report.input.rate;
    adaptive.fullScale = report.output.bits == 8 ? 128.0 : 32768.0;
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
    report.framesWritten = run.framesWritten;
    report.adaptive = std::move(run.analysis);
    switch (run.end) {
        case AdaptiveEnd::Completed:
            report.end = CleanEnd::Completed;
            return;
        case AdaptiveEnd::Stopped:
            report.end = CleanEnd::Stopped;
            return;
        case AdaptiveEnd::ReadFailed:
            report.end = CleanEnd::ReadFailed;
            report.reason = frames.ReadFailure();
            return;
        case AdaptiveEnd::WriteFailed:
            report.end = CleanEnd::WriteFailed;
            report.reason = output != nullptr ? output->WriteFailure() : "";
            return;
        case AdaptiveEnd::Refused:
            break;
    }
    report.end = CleanEnd::Unsupported;
    report.reason = "the adaptive method cannot clean it (its sample rate or length)";
}

// The pipeline's end as the cleaning's, with the reason of the part that failed.
void TakeEnd(const PipelineResult& run, const FrameSource& frames, const FrameTarget& output,
             const ResidueTarget* residue, CleanReport& report) {
    report.framesWritten = run.framesWritten;
    switch (run.end) {
        case PipelineEnd::Completed:
            report.end = CleanEnd::Completed;
            break;
        case PipelineEnd::Stopped:
            report.end = CleanEnd::Stopped;
            break;
        case PipelineEnd::WriteFailed:
            if (residue && !residue->ReadFailure().empty()) {
                // The residue's reading of the input gave out.
                report.end = CleanEnd::ReadFailed;
                report.reason = residue->ReadFailure();
            } else {
                report.end = CleanEnd::WriteFailed;
                report.reason = output.WriteFailure();
            }
            break;
        case PipelineEnd::ReadFailed:
            report.end = CleanEnd::ReadFailed;
            report.reason = frames.ReadFailure();
            break;
        case PipelineEnd::Refused:
            // The format checks accepted what the pipeline refuses: only a window of the
            // wrong length or no memory for the frames come here.
            report.end = CleanEnd::Unsupported;
            report.reason = "the frame pipeline could not start (no memory for its frames)";
            break;
    }
}

// The one rule of what is kept. A completed run is sealed, the result and then the residue,
// and committed in the same order; any other end, or a failure on the way, discards both.
void Conclude(const CleanJob& job, CleanReport& report) {
    ResultSink* const residue = job.residue;
    const auto fail = [&](CleanEnd end, bool ofResidue) {
        report.end = end;
        report.residueFailed = ofResidue;
    };
    if (report.end == CleanEnd::Completed) {
        if (!job.result->Seal(report.reason)) {
            fail(CleanEnd::WriteFailed, false);
        } else if (residue && !residue->Seal(report.reason)) {
            fail(CleanEnd::WriteFailed, true);
        } else if (!job.result->Commit(report.reason)) {
            fail(CleanEnd::CannotCommit, false);
        } else if (residue && !residue->Commit(report.reason)) {
            fail(CleanEnd::CannotCommit, true);
            return;  // the result has its name already
        }
    }
    if (report.end != CleanEnd::Completed) {
        job.result->Discard();
        if (residue) {
            residue->Discard();
        }
    }
}

}  // namespace

CleanReport MeasureInput(const CleanJob& job) {
    CleanReport report;
    if (!Prepare(job, report)) {
        return report;
    }
    if (job.settings.adaptive) {
        std::unique_ptr<FrameSource> frames;
        if (TakeReader(job, false, report, frames)) {
            RunAdaptiveMethod(job, *frames, nullptr, report);
        }
        return report;
    }
    if (!Measure(job, report)) {
        return report;
    }
    report.threshold = report.noise.threshold;
    report.end = CleanEnd::Completed;
    return report;
}

CleanReport CleanOne(const CleanJob& job) {
    CleanReport report;
    std::unique_ptr<FrameSource> frames, again;
    if (!Prepare(job, report) || (job.residue && !TakeReader(job, true, report, again)) ||
        (job.settings.autoStrength && !job.settings.adaptive && !Measure(job, report)) ||
        !TakeReader(job, false, report, frames)) {
        return report;
    }
    if (!job.result->Create(report.output, report.reason)) {
        report.end = CleanEnd::CannotCreate;
        return report;
    }
    // What was written about the recording goes with its result.
    job.result->Carry(job.input->OtherChunks());
    if (job.residue && !job.residue->Create(report.output, report.reason)) {
        job.result->Discard();
        report.end = CleanEnd::CannotCreate;
        report.residueFailed = true;
        return report;
    }
    report.threshold =
        NoiseThreshold(report.strength, report.scrub, report.input.bits, report.output.bits);

    // With a residue, the pipeline writes through a target that also writes the difference.
    FrameTarget& output = job.result->Writer();
    std::unique_ptr<ResidueTarget> residue;
    if (job.residue) {
        residue = std::make_unique<ResidueTarget>(output, job.residue->Writer(), *again,
                                                  FormatOf(report.output));
    }
    FrameTarget* const into = residue ? static_cast<FrameTarget*>(residue.get()) : &output;
    if (job.settings.adaptive) {
        RunAdaptiveMethod(job, *frames, into, report);
        if (report.end == CleanEnd::WriteFailed && residue && !residue->ReadFailure().empty()) {
            report.end = CleanEnd::ReadFailed;
            report.reason = residue->ReadFailure();
        }
        Conclude(job, report);
        return report;
    }
    PipelineJob pipeline;
    pipeline.source = frames.get();
    pipeline.target = into;
    pipeline.window = job.window;
    pipeline.kernel = job.settings.clarify ? PipelineKernel::Clarify : PipelineKernel::Gate;
    pipeline.threshold = report.threshold;
    pipeline.stopRequested = job.stopRequested;
    pipeline.threads = job.threads;
    pipeline.progress = job.progress;
    pipeline.finished = job.finished;
    pipeline.firstBlockWritten = job.firstBlockWritten;
    pipeline.writeFailed = job.writeFailed;
    TakeEnd(job.runPipeline ? job.runPipeline(pipeline) : RunPipeline(pipeline), *frames,
            *pipeline.target, residue.get(), report);
    Conclude(job, report);
    return report;
}
