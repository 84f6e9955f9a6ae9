#include "cli/clean_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/open_failure.h"
#include "platform/os/errno_text.h"
#include "platform/os/files.h"
#include "platform/os/result_file.h"

namespace fs = std::filesystem;

namespace {

// Gives the residue its name once the result has its own.
CleanOutcome CommitResidue(plat::ResultFile& file, const std::string& host, bool force,
                           std::string& reason) {
    switch (file.Commit(force)) {
        case plat::CommitEnd::Done:
            return CleanOutcome::Done;
        case plat::CommitEnd::Exists:
            reason = "the result is written, but " + host + " exists (use --force to replace it)";
            return CleanOutcome::Failed;
        case plat::CommitEnd::NotRegular:
            reason = "the result is written, but " + host + " " + NotRegularText(host) +
                     " (--force replaces only regular files)";
            return CleanOutcome::Failed;
        case plat::CommitEnd::NotDurable:
            reason = "the residue " + host + " is complete, but its folder could not be synced (" +
                     plat::ErrnoText(errno) + ")";
            return CleanOutcome::Failed;
        case plat::CommitEnd::Failed:
            break;
    }
    reason = "the result is written, but the residue cannot take the name " + host + " (" +
             plat::ErrnoText(errno) + ")";
    return CleanOutcome::Failed;
}

}  // namespace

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

CleanOutcome CleanFile(const std::string& inputHost, const std::string& outputHost,
                       const CleanSettings& settings, bool force, const RealVector& window,
                       const std::atomic<int>& stop, const std::function<void(double)>& progress,
                       std::string& reason, const std::string& residueHost, CleanResult* report,
                       CleanFacts* facts) {
    std::string inputPath, outputPath;
    if (!plat::ToDrivePath(inputHost, inputPath)) {
        reason = "its path cannot be used (" + plat::ErrnoText(errno) + ")";
        return CleanOutcome::Failed;
    }
    if (!plat::ToDrivePath(outputHost, outputPath)) {
        reason =
            "the output path " + outputHost + " cannot be used (" + plat::ErrnoText(errno) + ")";
        return CleanOutcome::Failed;
    }

    Waveform_ source;
    source.m_acceptFloat = true;
    std::string opened = inputPath;  // becomes the target when the input is a shortcut
    if (!source.OpenRead(opened, 0)) {
        reason = OpenFailureReason(source, true);
        return CleanOutcome::Failed;
    }
    if (facts) {
        facts->frames = source.m_frames;
        facts->rate = source.m_sampleRate;
        facts->channels = source.m_channels;
        facts->inBits = source.m_bits;
        facts->inFloat = SampleCode(source.m_formatTag, source.m_subFormat) == kTagFloat;
    }
    const std::string note = DataLengthNote(source);
    if (!note.empty()) {
        std::fprintf(stderr, "tidalux-cli: %s: %s\n", inputHost.c_str(), note.c_str());
    }
    // The residue: its own result file, and the input opened a second time to subtract.
    plat::ResultFile residueFile;
    Waveform_ residue, again;
    int residueError = 0;
    if (!residueHost.empty()) {
        again.m_acceptFloat = true;
        std::string second = opened;
        if (!again.OpenRead(second, 0)) {
            reason = OpenFailureReason(again, true);
            return CleanOutcome::Failed;
        }
    }
    // The result file is made only for an input that can be cleaned.
    plat::ResultFile result;
    bool reserved = false;  // `result` exists
    int createError = 0;
    int writeError = 0;
    Waveform_ target;
    CleanJob job;
    job.source = &source;
    job.target = &target;
    job.createTarget = [&](Waveform_& output) {
        std::string writePath;
        if (!result.Create(outputHost) ||
            (!plat::ToDrivePath(result.WritePath(), writePath) &&
             // The unnamed file's /proc path may lie outside every drive: a hidden name
             // beside the output then, which lies on the output's drive.
             (!result.Unnamed() || !result.Create(outputHost, false) ||
              !plat::ToDrivePath(result.WritePath(), writePath)))) {
            createError = errno;
            return false;
        }
        reserved = true;
        if (!output.OpenWrite(writePath)) {
            createError = output.m_error == Waveform_::ErrorCreate ? output.m_errorDetail : errno;
            return false;
        }
        return true;
    };
    if (!residueHost.empty()) {
        job.residue = &residue;
        job.residueInput = &again;
        job.createResidue = [&](Waveform_& output) {
            std::string writePath;
            if (!residueFile.Create(residueHost) ||
                (!plat::ToDrivePath(residueFile.WritePath(), writePath) &&
                 (!residueFile.Unnamed() || !residueFile.Create(residueHost, false) ||
                  !plat::ToDrivePath(residueFile.WritePath(), writePath)))) {
                residueError = errno;
                return false;
            }
            if (!output.OpenWrite(writePath)) {
                residueError =
                    output.m_error == Waveform_::ErrorCreate ? output.m_errorDetail : errno;
                return false;
            }
            return true;
        };
    }
    job.settings = settings;
    job.window = &window;
    job.stopRequested = &stop;
    // Nothing reads the result before it has its name: one header at the end.
    job.commits = HeaderCommits::AtEnd;
    job.progress = progress;
    job.writeFailed = [&writeError]() { writeError = errno; };
    const CleanResult cleaned = CleanInput(job);
    if (report != nullptr) {
        *report = cleaned;
    }
    if (facts) {
        facts->outBits = target.m_bits;
        facts->outFloat = target.m_formatTag == kTagFloat;
        facts->strength = cleaned.strength;
        facts->scrub = cleaned.scrub;
    }

    source.Close();
    again.Close();
    // The residue is complete exactly when the result is; it is kept only when both are.
    const int residueClosed = residue.m_cursorCount > 0 ? residue.Close() : 1;
    if (!residueHost.empty() && (cleaned.end != CleanEnd::Completed || !residueClosed)) {
        residueFile.Discard();
    }
    if (cleaned.end == CleanEnd::CannotCreate && cleaned.residueCreated == false && reserved &&
        residueError != 0) {
        target.Close();
        result.Discard();
        reason =
            "cannot create the residue " + residueHost + " (" + plat::ErrnoText(residueError) + ")";
        return CleanOutcome::Failed;
    }
    if (cleaned.end == CleanEnd::Unsupported) {
        reason = cleaned.reason;
        return CleanOutcome::Failed;
    }
    if (cleaned.end == CleanEnd::CannotCreate) {
        target.Close();
        result.Discard();
        reason = !reserved
                     ? "cannot create a file in " + fs::path(outputHost).parent_path().string() +
                           " (" + plat::ErrnoText(createError) + ")"
                     : "cannot create the result for " + outputHost + " (" +
                           plat::ErrnoText(createError) + ")";
        return CleanOutcome::Failed;
    }
    const int closed = target.Close();
    if (cleaned.end == CleanEnd::Completed && !closed && writeError == 0) {
        writeError = errno;
    }

    switch (cleaned.end) {
        case CleanEnd::Stopped:
            result.Discard();
            return CleanOutcome::Interrupted;
        case CleanEnd::ReadFailed:
            result.Discard();
            reason = "cannot be read to its end: " + cleaned.reason;
            return CleanOutcome::Failed;
        case CleanEnd::WriteFailed:
            result.Discard();
            reason = "the result could not be written (" + plat::ErrnoText(writeError) + ")";
            return CleanOutcome::Failed;
        default:
            break;
    }
    if (!closed) {
        result.Discard();
        reason = "the result could not be written (" + plat::ErrnoText(writeError) + ")";
        return CleanOutcome::Failed;
    }

    // The result is synced before it takes the output's name, in one step that never
    // leaves a moment with neither the old file nor the new one.
    if (!residueHost.empty() && !residueClosed) {
        result.Discard();
        reason = "the residue could not be written (" + plat::ErrnoText(errno) + ")";
        return CleanOutcome::Failed;
    }
    switch (result.Commit(force)) {
        case plat::CommitEnd::Done:
            if (!residueHost.empty()) {
                return CommitResidue(residueFile, residueHost, force, reason);
            }
            return CleanOutcome::Done;
        case plat::CommitEnd::Exists:
            reason = outputHost + " exists (use --force to replace it)";
            return CleanOutcome::Failed;
        case plat::CommitEnd::NotRegular:
            reason = outputHost + " " + NotRegularText(outputHost) +
                     " (--force replaces only regular files)";
            return CleanOutcome::Failed;
        case plat::CommitEnd::NotDurable:
            reason = "the result " + outputHost +
                     " is complete, but its folder could not be synced (" + plat::ErrnoText(errno) +
                     "): it may not survive a power cut";
            return CleanOutcome::Failed;
        case plat::CommitEnd::Failed:
            break;
    }
    reason = "cannot give the result the name " + outputHost + " (" + plat::ErrnoText(errno) + ")";
    return CleanOutcome::Failed;
}

CleanOutcome AnalyseFile(const std::string& inputHost, const CleanSettings& settings,
                         const RealVector& window, const std::atomic<int>& stop,
                         std::string& reason, CleanResult& report) {
    std::string inputPath;
    if (!plat::ToDrivePath(inputHost, inputPath)) {
        reason = "its path cannot be used (" + plat::ErrnoText(errno) + ")";
        return CleanOutcome::Failed;
    }
    Waveform_ source, target;
    source.m_acceptFloat = true;
    std::string opened = inputPath;
    if (!source.OpenRead(opened, 0)) {
        reason = OpenFailureReason(source, true);
        return CleanOutcome::Failed;
    }
    const std::string note = DataLengthNote(source);
    if (!note.empty()) {
        std::fprintf(stderr, "tidalux-cli: %s: %s\n", inputHost.c_str(), note.c_str());
    }
    CleanJob job;
    job.source = &source;
    job.target = &target;  // only given the output's format
    job.settings = settings;
    job.window = &window;
    job.stopRequested = &stop;
    report = MeasureInput(job);
    source.Close();
    switch (report.end) {
        case CleanEnd::Completed:
            return CleanOutcome::Done;
        case CleanEnd::Stopped:
            return CleanOutcome::Interrupted;
        case CleanEnd::ReadFailed:
            reason = "cannot be read to its end: " + report.reason;
            return CleanOutcome::Failed;
        default:
            reason = report.reason;
            return CleanOutcome::Failed;
    }
}

std::string MeasureText(const CleanResult& report) {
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

std::string NotRegularText(const std::string& host) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(host, ec);
    switch (st.type()) {
        case fs::file_type::directory:
            return "is a folder";
        case fs::file_type::symlink:
            return "is a symbolic link";
        case fs::file_type::fifo:
            return "is a FIFO";
        case fs::file_type::socket:
            return "is a socket";
        case fs::file_type::block:
        case fs::file_type::character:
            return "is a device";
        case fs::file_type::regular:
            return "is a regular file";
        default:
            return "is not a regular file";
    }
}
