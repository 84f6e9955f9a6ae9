/*
 * Connects a cleaning run to WAV files on disk. The input side hands out frame sources over one
 * opened stream, or over further streams that it opens and owns itself. The output side goes
 * through Create, writing by way of Writer, and then Seal, or Discard when the result is not
 * wanted. The writer exists only between a successful Create and the closing of the file, so
 * Writer must not be called outside that span.
 */
#include "engine/wave_sinks.h"

#include <cerrno>

#include "audio/wav_chunks.h"
#include "engine/open_failure.h"
#include "engine/run_rules.h"
#include "engine/wide_frames.h"
#include "platform/os/errno_text.h"
#include "platform/os/files.h"

WaveformInput::WaveformInput(Waveform_& stream, std::string drivePath)
    : m_stream(stream), m_path(std::move(drivePath)) {}

FrameFormat WaveformInput::Format() const {
    return FrameFormatOf(m_stream);
}

std::unique_ptr<FrameSource> WaveformInput::Reader(const FrameFormat& result, bool alongside,
                                                   std::string& why) {
    if (!alongside) {
        return MakeFrameSource(m_stream, result);
    }
    // A second stream has its own position, so two readers do not disturb each other. It is kept
    // in m_again because a source such as WaveSource holds only a reference to its stream; this
    // object must therefore outlive its readers.
    auto again = std::make_unique<Waveform_>();
    again->m_acceptFloat = m_stream.m_acceptFloat;
    std::string path = m_path;
    if (!again->OpenRead(path, 0)) {
        why = OpenFailureReason(*again, m_stream.m_acceptFloat);
        return nullptr;
    }
    m_again.push_back(std::move(again));
    return MakeFrameSource(*m_again.back(), result);
}

std::string WaveformInput::OtherChunks() const {
    return ::OtherChunks(m_path);
}

WaveFileSink::WaveFileSink(Waveform_& file, std::string drivePath, HeaderCommits commits)
    : m_file(file), m_path(std::move(drivePath)), m_commits(commits) {}

bool WaveFileSink::Create(const FrameFormat& format, std::string& why) {
    SetStreamFormat(format, m_file);
    if (!Open(why)) {
        return false;
    }
    m_writer = MakeFrameTarget(m_file, m_commits);
    return true;
}

bool WaveFileSink::Open(std::string& why) {
    std::string path = m_path;
    if (m_file.OpenWrite(path)) {
        return true;
    }
    // Taken before Discard runs, whose own file calls may change errno.
    const int error = m_file.m_error == Waveform_::ErrorCreate ? m_file.m_errorDetail : errno;
    why = "cannot create " + m_path + " (" + plat::ErrnoText(error) + ")";
    // OpenWrite may have left a file behind (created, header not written): it is ours and
    // holds no result.
    Discard();
    return false;
}

bool WaveFileSink::Seal(std::string& why) {
    m_writer.reset();
    if (!m_file.Close()) {
        why = plat::ErrnoText(errno);
        return false;
    }
    return true;
}

void WaveFileSink::CloseFile() {
    m_writer.reset();
    m_file.Close();
}

// The file is closed before it is removed, and a file that does not exist is passed over.
void WaveFileSink::Discard() {
    CloseFile();
    if (plat::Access(m_path.c_str(), 0) == 0) {
        plat::Remove(m_path.c_str());
    }
}
