#include "cli/clean_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>

#include "cli/named_result.h"
#include "engine/open_failure.h"
#include "engine/run_rules.h"
#include "engine/wave_sinks.h"
#include "platform/os/errno_text.h"
#include "platform/os/files.h"

namespace {

// "" when the stream's samples are what its header claims; otherwise a note that the file
// ended before the claimed size and its real length was taken.
std::string DataLengthNote(const Waveform_& stream) {
    if (stream.m_dataClaimed < 0 || stream.m_dataBytes < 0) {
        return {};
    }
    char text[200];
    if (stream.m_dataClaimed == 0) {
        // The claim holds, but a writer that never came back to its header looks the same.
        if (!stream.m_channelStart) {
            return {};
        }
        const int64_t after = stream.FileLength() - stream.m_channelStart[0];
        if (after <= 0) {
            return {};
        }
        std::snprintf(text, sizeof text,
                      "its header claims no samples although %lld bytes follow; the result is "
                      "empty",
                      static_cast<long long>(after));
        return text;
    }
    if (stream.m_dataClaimed == stream.m_dataBytes) {
        return {};
    }
    std::snprintf(text, sizeof text,
                  "its header claims %lld bytes of samples but the file holds %lld; the file's "
                  "length is used",
                  static_cast<long long>(stream.m_dataClaimed),
                  static_cast<long long>(stream.m_dataBytes));
    return text;
}

// The input as tidalux-cli opens it: from its host path, float samples accepted, with a note
// on standard error when its header claims more than it holds.
class CliInput {
  public:
    // False with file.reason (and the outcome Failed).
    bool Open(CliFile& file) {
        file.outcome = CleanOutcome::Failed;
        std::string path;
        if (!plat::ToDrivePath(file.input, path)) {
            file.reason = "its path cannot be used (" + plat::ErrnoText(errno) + ")";
            return false;
        }
        m_stream.m_acceptFloat = true;
        if (!m_stream.OpenRead(path, 0)) {  // a shortcut's path becomes its target's
            file.reason = OpenFailureReason(m_stream, true);
            return false;
        }
        const std::string note = DataLengthNote(m_stream);
        if (!note.empty()) {
            std::fprintf(stderr, "tidalux-cli: %s: %s\n", file.input.c_str(), note.c_str());
        }
        m_input.emplace(m_stream, path);
        return true;
    }
    WaveformInput& Source() { return *m_input; }

  private:
    Waveform_ m_stream;
    std::optional<WaveformInput> m_input;
};

CleanJob JobFor(const CliRun& run, CleanSource& input) {
    CleanJob job;
    job.input = &input;
    job.settings = run.settings;
    job.window = run.window;
    job.stopRequested = run.stop;
    return job;
}

// The report's end as the file's outcome, and a failure in the program's words.
void TakeOutcome(const CleanReport& report, CliFile& file) {
    file.outcome = CleanOutcome::Failed;
    switch (report.end) {
        case CleanEnd::Completed:
            file.outcome = CleanOutcome::Done;
            return;
        case CleanEnd::Stopped:
            file.outcome = CleanOutcome::Interrupted;
            return;
        case CleanEnd::ReadFailed:
            file.reason = "cannot be read to its end: " + report.reason;
            return;
        case CleanEnd::WriteFailed:
            file.reason = std::string(report.residueFailed ? "the residue" : "the result") +
                          " could not be written (" + report.reason + ")";
            return;
        case CleanEnd::Unsupported:
        case CleanEnd::CannotCreate:
        case CleanEnd::CannotCommit:
            file.reason = report.reason;  // in the words of the part that refused
            return;
    }
}

}  // namespace

void CleanFile(const CliRun& run, CliFile& file) {
    CliInput input;
    if (!input.Open(file)) {
        return;
    }
    const FrameFormat format = input.Source().Format();
    file.facts.frames = format.frames;
    file.facts.rate = format.rate;
    file.facts.channels = format.channels;
    file.facts.inBits = format.bits;
    file.facts.inFloat = format.floating;

    NamedResult result(file.output, run.force, false);
    NamedResult residue(file.residue, run.force, true);
    CleanJob job = JobFor(run, input.Source());
    job.result = &result;
    job.residue = file.residue.empty() ? nullptr : &residue;
    job.progress = file.progress;
    file.report = CleanOne(job);
    file.facts.outBits = file.report.output.bits;
    file.facts.outFloat = file.report.output.floating;
    file.facts.strength = file.report.strength;
    file.facts.scrub = file.report.scrub;
    TakeOutcome(file.report, file);
}

void AnalyseFile(const CliRun& run, CliFile& file) {
    CliInput input;
    if (!input.Open(file)) {
        return;
    }
    file.report = MeasureInput(JobFor(run, input.Source()));
    TakeOutcome(file.report, file);
}

std::string MeasureText(const CleanReport& report) {
    char text[120];
    if (std::isinf(report.noise.levelDb)) {
        std::snprintf(text, sizeof text, "no noise (digital silence); --strength %d%s",
                      report.strength, report.scrub ? " --scrub" : "");
    } else {
        std::snprintf(text, sizeof text, "noise %.1f dBFS; --strength %d%s", report.noise.levelDb,
                      report.strength, report.scrub ? " --scrub" : "");
    }
    return text;
}

std::string AdaptiveText(const AdaptiveAnalysis& analysis) {
    std::string text;
    const size_t channels = analysis.channels.size();
    for (size_t c = 0; c < channels; ++c) {
        const AdaptiveChannel& ch = analysis.channels[c];
        char part[160];
        text += "  ";
        if (channels > 1) {
            std::snprintf(part, sizeof part, "channel %zu: ", c + 1);
            text += part;
        }
        if (ch.tones.empty()) {
            text += "no steady tones";
        } else {
            std::snprintf(part, sizeof part, "%zu steady tone%s:", ch.tones.size(),
                          ch.tones.size() == 1 ? "" : "s");
            text += part;
            for (size_t i = 0; i < ch.tones.size(); ++i) {
                const AdaptiveTone& t = ch.tones[i];
                std::snprintf(part, sizeof part, "%s %.2f Hz %.1f dBFS%s", i == 0 ? "" : ",",
                              t.frequency, t.levelDbfs, t.mains ? " (mains)" : "");
                text += part;
            }
        }
        if (std::isfinite(ch.noiseDbfs)) {
            std::snprintf(part, sizeof part, "; noise %.1f dBFS RMS, ", ch.noiseDbfs);
            text += part + DescribeNoiseShape(ch);
        } else {
            text += "; no steady noise";
        }
        text += "\n";
    }
    return text;
}
