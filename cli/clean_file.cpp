#include "cli/clean_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/os/files.h"

namespace fs = std::filesystem;

namespace {

std::string ErrnoText(int error) {
    return error > 0 ? std::strerror(error) : "unknown error";
}

// Creates a new, empty, hidden file beside `outputHost` that no other file had, and returns
// its host path ("" with errno when none can be made). Creating it exclusively keeps two
// runs from writing into the same temporary file.
std::string ReserveTemporary(const std::string& outputHost) {
    const fs::path output(outputHost);
    for (int n = 0; n < 1000; ++n) {
        std::string name(1, '.');
        name.append(output.filename().string()).append(".tidalux-");
        name.append(std::to_string(n)).append(".part");
        const fs::path candidate = output.parent_path() / name;
        std::FILE* f = std::fopen(candidate.c_str(), "wx");
        if (f != nullptr) {
            std::fclose(f);
            return candidate.string();
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

}  // namespace

namespace {

constexpr const char* kWhatCanBeCleaned = "only 8- and 16-bit PCM WAV files can be cleaned";

// What a refused format tag stands for, in the words of the tools that write it.
std::string FormatName(const Waveform_& stream) {
    const int tag = stream.m_formatTag == 0xFFFE ? stream.m_subFormat : stream.m_formatTag;
    const bool extensible = stream.m_formatTag == 0xFFFE;
    std::string bits = stream.m_bits > 0 ? std::to_string(stream.m_bits) + "-bit " : "";
    switch (tag) {
        case 1:
            // An extensible header whose sub-format identifier is not the standard one.
            return "an extensible header of unknown sub-format";
        case 3:
            return bits + "floating-point samples";
        case 2:
            return "Microsoft ADPCM";
        case 6:
            return "A-law samples";
        case 7:
            return "\u00b5-law samples";
        case 0x11:
            return "IMA ADPCM";
        case 0x55:
            return "MP3 data";
        default:
            break;
    }
    if (extensible) {
        return tag < 0 ? "an extensible header cut short"
                       : "an extensible header of sub-format " + std::to_string(tag);
    }
    return "format tag " + std::to_string(tag);
}

}  // namespace

std::string OpenFailureReason(const Waveform_& stream) {
    switch (stream.m_error) {
        case Waveform_::ErrorOpen:
            return "cannot be opened (" + ErrnoText(stream.m_errorDetail) + ")";
        case Waveform_::ErrorMemory:
            return "not enough memory to read it";
        case Waveform_::ErrorHeader:
            break;
        default:
            return "cannot be read (error " + std::to_string(stream.m_error) + ")";
    }
    if (stream.m_ioError != 0) {
        // The header could not be read from the disk: the file itself may be fine.
        return "cannot be read (" + ErrnoText(stream.m_ioError) + ")";
    }
    switch (stream.m_errorDetail) {
        case 0:
            return "not a WAV file (no RIFF header)";
        case 1:
            return "not a WAV file (a RIFF file, but not of type WAVE)";
        case 2:
            return "not a usable WAV file (no \"fmt \" chunk)";
        case 3:
            if (stream.m_formatTag < 0) {
                return "not a usable WAV file (its \"fmt \" chunk ends before the format tag)";
            }
            return FormatName(stream) + ": " + kWhatCanBeCleaned;
        case 4:
            return "not a usable WAV file (its \"fmt \" chunk gives no channels)";
        case 5:
            if (stream.m_sampleRate >= 0) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "a sample rate of %.0f Hz (only 1 Hz to 1 MHz can be cleaned)",
                              stream.m_sampleRate);
                return text;
            }
            return "not a usable WAV file (its \"fmt \" chunk is cut short)";
        case 8:
            return "not a usable WAV file (its \"fmt \" chunk gives no sample width)";
        case 9:
            return "not a usable WAV file (no \"data\" chunk after \"fmt \", or one of 2 GiB or "
                   "more)";
        default:
            return "not a usable WAV file (its \"fmt \" chunk is cut short)";
    }
}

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
                       std::string& reason) {
    std::string inputPath, outputPath;
    if (!plat::ToDrivePath(inputHost, inputPath)) {
        reason = "its path cannot be used (" + ErrnoText(errno) + ")";
        return CleanOutcome::Failed;
    }
    if (!plat::ToDrivePath(outputHost, outputPath)) {
        reason = "the output path " + outputHost + " cannot be used (" + ErrnoText(errno) + ")";
        return CleanOutcome::Failed;
    }

    Waveform_ source;
    std::string opened = inputPath;  // becomes the target when the input is a shortcut
    if (!source.OpenRead(opened, 0)) {
        reason = OpenFailureReason(source);
        return CleanOutcome::Failed;
    }
    const std::string note = DataLengthNote(source);
    if (!note.empty()) {
        std::fprintf(stderr, "tidalux-cli: %s: %s\n", inputHost.c_str(), note.c_str());
    }
    // The temporary file is reserved only for an input that can be cleaned.
    std::string tempHost, tempPath;
    bool reserved = false;  // tempHost is ours and has a drive path
    int createError = 0;
    int writeError = 0;
    Waveform_ target;
    CleanJob job;
    job.source = &source;
    job.target = &target;
    job.createTarget = [&](Waveform_& output) {
        tempHost = ReserveTemporary(outputHost);
        if (tempHost.empty() || !plat::ToDrivePath(tempHost, tempPath)) {
            createError = errno;
            return false;
        }
        reserved = true;
        if (!output.OpenWrite(tempPath)) {
            createError = output.m_error == Waveform_::ErrorCreate ? output.m_errorDetail : errno;
            return false;
        }
        return true;
    };
    job.settings = settings;
    job.window = &window;
    job.stopRequested = &stop;
    // Nothing reads the result before it has its name: one header at the end.
    job.commits = HeaderCommits::AtEnd;
    job.progress = progress;
    job.writeFailed = [&writeError]() { writeError = errno; };
    const CleanResult result = CleanInput(job);

    source.Close();
    auto discard = [&]() {
        if (!tempHost.empty()) {
            std::remove(tempHost.c_str());
        }
    };
    if (result.end == CleanEnd::Unsupported) {
        reason = result.reason;
        return CleanOutcome::Failed;
    }
    if (result.end == CleanEnd::CannotCreate) {
        target.Close();
        discard();
        reason = !reserved
                     ? "cannot create a file in " + fs::path(outputHost).parent_path().string() +
                           " (" + ErrnoText(createError) + ")"
                     : "cannot create " + tempHost + " (" + ErrnoText(createError) + ")";
        return CleanOutcome::Failed;
    }
    const int closed = target.Close();
    if (result.end == CleanEnd::Completed && !closed && writeError == 0) {
        writeError = errno;
    }

    switch (result.end) {
        case CleanEnd::Stopped:
            discard();
            return CleanOutcome::Interrupted;
        case CleanEnd::ReadFailed:
            discard();
            reason = "cannot be read to its end: " + result.reason;
            return CleanOutcome::Failed;
        case CleanEnd::WriteFailed:
            discard();
            reason = "the result could not be written (" + ErrnoText(writeError) + ")";
            return CleanOutcome::Failed;
        default:
            break;
    }
    if (!closed) {
        discard();
        reason = "the result could not be written (" + ErrnoText(writeError) + ")";
        return CleanOutcome::Failed;
    }

    // Without --force the platform's rename, which refuses to replace a file; with it the
    // host's, which replaces the old output in one step, so that there is never a moment
    // with neither the old nor the new file.
    int moved;
    if (force) {
        moved = std::rename(tempHost.c_str(), outputHost.c_str());
    } else {
        moved = plat::Rename(tempPath.c_str(), outputPath.c_str());
    }
    if (moved != 0) {
        const int error = errno;
        discard();
        reason = (error == EEXIST)
                     ? outputHost + " exists (use --force to replace it)"
                     : "cannot rename the result to " + outputHost + " (" + ErrnoText(error) + ")";
        return CleanOutcome::Failed;
    }
    return CleanOutcome::Done;
}
