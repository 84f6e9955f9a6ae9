#include "cli/clean_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/os/files.h"

namespace fs = std::filesystem;

namespace {

uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The format tag of the "fmt " chunk, or -1 when the file has none to read.
int ReadFormatTag(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    unsigned char head[12];
    if (!in.read(reinterpret_cast<char*>(head), 12)) {
        return -1;
    }
    for (;;) {
        unsigned char chunk[8];
        if (!in.read(reinterpret_cast<char*>(chunk), 8)) {
            return -1;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char tag[2];
            if (!in.read(reinterpret_cast<char*>(tag), 2)) {
                return -1;
            }
            return tag[0] | (tag[1] << 8);
        }
        if (!in.seekg(Le32(chunk + 4), std::ios::cur)) {
            return -1;
        }
    }
}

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

std::string OpenFailureReason(const Waveform_& stream, const std::string& hostPath) {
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
    switch (stream.m_errorDetail) {
        case 0:
            return "not a WAV file (no RIFF header)";
        case 1:
            return "not a WAV file (a RIFF file, but not of type WAVE)";
        case 2:
            return "not a usable WAV file (no \"fmt \" chunk)";
        case 3: {
            const int tag = ReadFormatTag(hostPath);
            if (tag < 0) {
                return "not a usable WAV file (its \"fmt \" chunk ends before the format tag)";
            }
            return "format tag " + std::to_string(tag) +
                   " is not PCM (only 8- and 16-bit PCM WAV files can be cleaned)";
        }
        case 4:
            return "not a usable WAV file (its \"fmt \" chunk gives no channels)";
        case 8:
            return "not a usable WAV file (its \"fmt \" chunk gives no sample width)";
        case 9:
            return "not a usable WAV file (no \"data\" chunk after \"fmt \", or one of 2 GiB or "
                   "more)";
        default:
            return "not a usable WAV file (its \"fmt \" chunk is cut short)";
    }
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
        reason = OpenFailureReason(source, inputHost);
        return CleanOutcome::Failed;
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
