/*
 * Connects the cleaning to sounds read and written through libsndfile and to WAV streams on
 * descriptors. An input is opened first, then asked for its format and for readers; a stream can
 * be spooled in between, which makes it readable more than once. A result goes through Create, the
 * frames written to Writer, Seal and Commit, with Discard as the way out. Named results keep their
 * data in m_result until CommitNamedResult gives them their name. Failures come back as false or
 * null with the reason in `why`.
 */
#include "cli/sound_ends.h"

#include <cerrno>
#include <filesystem>

#include "cli/named_result.h"
#include "platform/os/errno_text.h"
#include "platform/os/stream_io.h"

namespace fs = std::filesystem;

namespace {

// The frame scale of a result: the 8-bit range for 8-bit PCM results.
bool EightBitFrames(const FrameFormat& result) {
    return result.bits == 8 && !result.floating;
}

// The unnamed file of a result named `host`, or why it cannot be made.
bool CreateResultFile(plat::ResultFile& file, const std::string& host, bool residue,
                      std::string& why) {
    if (file.Create(host)) {
        return true;
    }
    why = residue ? "cannot create the residue " + host
                  : "cannot create a file in " + fs::path(host).parent_path().string();
    why += " (" + plat::ErrnoText(errno) + ")";
    return false;
}

}  // namespace

// ---- SoundInput -------------------------------------------------------------------------

SoundInput::SoundInput(std::string host) : m_host(std::move(host)) {}

bool SoundInput::Open(std::string& why) {
    if (!m_file.OpenRead(m_host)) {
        why = m_file.Error();
        return false;
    }
    return true;
}

FrameFormat SoundInput::Format() const {
    const SF_INFO& info = m_file.Info();
    FrameFormat format;
    // The count is used only for a seekable file; otherwise the length is passed on as unknown.
    format.frames = info.seekable ? info.frames : kUnknownFrames;
    format.channels = info.channels;
    format.rate = info.samplerate;
    const SampleFormat samples = CodingFormat(info.format);
    switch (samples) {
        case SampleFormat::Unsigned8:
            format.bits = 8;
            break;
        case SampleFormat::Signed16:
            format.bits = 16;
            break;
        case SampleFormat::Signed24:
            format.bits = 24;
            break;
        case SampleFormat::Signed32:
        case SampleFormat::Float32:
            format.bits = 32;
            break;
        // Leaves `bits` at FrameFormat's own default, as there is no width to state.
        case SampleFormat::Other:
            break;
    }
    // Signed32 and Float32 both give 32 bits, so this flag alone tells them apart.
    format.floating = samples == SampleFormat::Float32;
    return format;
}

std::unique_ptr<FrameSource> SoundInput::Reader(const FrameFormat& result, bool alongside,
                                                std::string& why) {
    if (!alongside) {
        // Readers that are not alongside share m_file and its one read position, so they must not
        // be read in turns; a reader alongside gets a handle of its own below.
        return std::make_unique<SoundSource>(m_file, EightBitFrames(result));
    }
    auto again = std::make_unique<SoundFile>();
    if (!again->OpenRead(m_host)) {
        why = again->Error();
        return nullptr;
    }
    // The source only refers to the file, so the input owns it and must outlive the reader.
    // Growing the vector moves the pointers, not the files they point to.
    m_again.push_back(std::move(again));
    return std::make_unique<SoundSource>(*m_again.back(), EightBitFrames(result));
}

// ---- StreamInput ------------------------------------------------------------------------

StreamInput::StreamInput(int fd) : m_fd(fd) {}

StreamInput::~StreamInput() {
    // Only the spool is closed here; m_fd came from the caller and stays open.
    plat::CloseFile(m_spool);
}

bool StreamInput::Open(std::string& why) {
    // Takes the header off the descriptor, so it runs once and before Spool, Format, StatedFrames
    // and Reader, which all rely on m_wave.
    return ReadWaveHeader(m_fd, m_wave, why);
}

bool StreamInput::Spool(std::string& why) {
    m_spool = plat::OpenSpoolFile();
    if (m_spool < 0) {
        why = "no temporary file can hold it (" + plat::ErrnoText(errno) + ")";
        return false;
    }
    // This uses up the stream, so it must happen after Open and before any Reader call. A failed
    // copy leaves m_spool open with a negative frame count, so after false the input must not be
    // read.
    m_spooledFrames = SpoolSamples(m_fd, m_wave, m_spool, why);
    return m_spooledFrames >= 0;
}

int64_t StreamInput::StatedFrames() const {
    // A negative dataBytes means that no size was stated. The division drops a partial frame: with
    // 4-byte frames, 1003 bytes count as 250 frames.
    return m_wave.dataBytes >= 0 ? m_wave.dataBytes / m_wave.FrameBytes() : kUnknownFrames;
}

bool StreamInput::EndedEarly() const {
    // Stays false for a spooled stream, since only the reader of the live descriptor is given a
    // pointer to the flag.
    return m_endedEarly;
}

FrameFormat StreamInput::Format() const {
    FrameFormat format;
    // The header's count is not used here even when there is one, because the stream can end
    // before it; only spooled frames have really been counted.
    format.frames = m_spool >= 0 ? m_spooledFrames : kUnknownFrames;
    format.channels = m_wave.channels;
    format.rate = m_wave.rate;
    format.bits = m_wave.BytesPerSample() * 8;
    format.floating = m_wave.format == SampleFormat::Float32;
    return format;
}

std::unique_ptr<FrameSource> StreamInput::Reader(const FrameFormat& result, bool alongside,
                                                 std::string& why) {
    // Once spooled, `alongside` makes no difference: every reader works on the spool.
    if (m_spool >= 0) {
        return std::make_unique<WaveStreamSource>(m_spool, m_wave, EightBitFrames(result),
                                                  m_spooledFrames);
    }
    // Bytes taken from the live stream cannot be read again, so a second reader is refused, and so
    // is one alongside.
    if (alongside || m_read) {
        why = "standard input can be read only once";
        return nullptr;
    }
    m_read = true;
    // The source reports through the pointer to m_endedEarly, so this object must outlive it.
    return std::make_unique<WaveStreamSource>(m_fd, m_wave, EightBitFrames(result), kUnknownFrames,
                                              &m_endedEarly);
}

// ---- SoundResult ------------------------------------------------------------------------

SoundResult::SoundResult(std::string host, bool force, bool residue, ResultContainer container,
                         SoundTags tags, std::vector<int> channelMap)
    : m_host(std::move(host)),
      m_force(force),
      m_residue(residue),
      m_container(container),
      m_tags(std::move(tags)),
      m_map(std::move(channelMap)) {}

bool SoundResult::Create(const FrameFormat& format, std::string& why) {
    const SampleFormat samples = FormatOf(format);
    const int sndfileFormat = SoundFormatOf(m_container, samples);
    if (!CreateResultFile(m_result, m_host, m_residue, why)) {
        return false;
    }
    // A format of 0 means that the container cannot hold the samples. It is tested first so that
    // m_file.Create is never called with it, which is also why the message then cannot come from
    // m_file.Error().
    if (sndfileFormat == 0 || !m_file.Create(m_result.WritePath(), sndfileFormat, format.channels,
                                             static_cast<int>(format.rate))) {
        why = "cannot create " + m_host + " as " + ContainerName(m_container) + " (" +
              (sndfileFormat == 0 ? std::string("it cannot hold these samples") : m_file.Error()) +
              ")";
        m_result.Discard();
        return false;
    }
    if (m_container.Lossy()) {
        // A high quality: the re-encoding should add as little as it can.
        double quality = 0.1;  // 0 is the best, 1 the smallest
        // libsndfile takes the compression level only before the first audio data, so it is set
        // ahead of the writer.
        sf_command(m_file.Handle(), SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
    }
    if (!m_map.empty()) {
        m_file.SetChannelMap(m_map);
    }
    m_file.SetTags(m_tags);
    // Made last, so that positions and tags are in place before any frame is written. A lossy
    // coding is handed floats whatever `samples` is, so the frames need not be rounded to an
    // integer width before they are encoded.
    m_writer = std::make_unique<SoundTarget>(m_file,
                                             m_container.Lossy() ? SampleFormat::Float32 : samples);
    return true;
}

bool SoundResult::Seal(std::string& why) {
    // The writer refers to m_file, so it goes before the file is closed. Closing completes the
    // file and can itself fail, so Commit may follow only when this returns true.
    m_writer.reset();
    if (!m_file.Close()) {
        why = m_file.Error();
        return false;
    }
    return true;
}

bool SoundResult::Commit(std::string& why) {
    return CommitNamedResult(m_result, m_host, m_force, m_residue, why);
}

void SoundResult::Discard() {
    m_writer.reset();
    // The outcome of closing does not matter here, as the file is thrown away.
    m_file.Close();
    m_result.Discard();
}

// ---- StreamResult -----------------------------------------------------------------------

StreamResult::StreamResult(int fd, uint32_t channelMask, int64_t statedFrames)
    : m_fd(fd), m_mask(channelMask), m_statedFrames(statedFrames) {}

StreamResult::StreamResult(std::string host, bool force, bool residue, uint32_t channelMask)
    : m_named(true),
      m_host(std::move(host)),
      m_force(force),
      m_residue(residue),
      m_mask(channelMask) {}

StreamResult::~StreamResult() {
    // Standard output belongs to the caller. For a named result, Seal and Discard set m_fd to -1
    // so that the same descriptor is not closed a second time here.
    if (m_named) {
        plat::CloseFile(m_fd);
    }
}

bool StreamResult::Create(const FrameFormat& format, std::string& why) {
    if (m_named) {
        if (!CreateResultFile(m_result, m_host, m_residue, why)) {
            return false;
        }
        m_fd = plat::OpenForWriting(m_result.WritePath().c_str());
        if (m_fd < 0) {
            why = "cannot create the result for " + m_host + " (" + plat::ErrnoText(errno) + ")";
            m_result.Discard();
            return false;
        }
    }
    WaveFormat wave;
    wave.channels = format.channels;
    wave.rate = static_cast<uint32_t>(format.rate);
    wave.format = FormatOf(format);
    wave.channelMask = m_mask;
    // On standard output an unknown length is replaced by the count the input's header stated, if
    // any: 44100 stated frames go into the new header as 44100. A named file keeps the unknown
    // length.
    const int64_t frames =
        format.frames == kUnknownFrames && !m_named ? m_statedFrames : format.frames;
    m_writer = std::make_unique<WaveStreamTarget>(m_fd, wave, frames, m_named);
    if (!m_writer->Start()) {
        // The reason is put together before Discard, whose closing could overwrite errno.
        why = m_named ? "the result could not be written (" + plat::ErrnoText(errno) + ")"
                      : StreamWriteFailure(m_writer->WriteError());
        Discard();
        return false;
    }
    return true;
}

bool StreamResult::Seal(std::string& why) {
    // The writer remembers a failed write, so an error from anywhere in the run is caught here.
    // Create must have succeeded, or there is no writer to ask.
    if (m_writer->WriteError() != 0) {
        why = m_named ? plat::ErrnoText(m_writer->WriteError())
                      : StreamWriteFailure(m_writer->WriteError());
        return false;
    }
    if (m_named) {
        const int fd = m_fd;
        // Cleared before the call, so that neither Discard nor the destructor closes the
        // descriptor again, even when syncing fails.
        m_fd = -1;
        if (!plat::SyncAndClose(fd)) {
            why = plat::ErrnoText(errno);
            return false;
        }
    }
    return true;
}

bool StreamResult::Commit(std::string& why) {
    // Standard output has nothing to name, so it succeeds at once.
    return !m_named || CommitNamedResult(m_result, m_host, m_force, m_residue, why);
}

void StreamResult::Discard() {
    // What went to standard output cannot be taken back. m_writer is kept in both cases, so
    // WriteError still tells the cause afterwards.
    if (m_named) {
        plat::CloseFile(m_fd);
        m_fd = -1;
        m_result.Discard();
    }
}

std::string StreamWriteFailure(int error) {
    // EPIPE arrives as an error number only where SIGPIPE does not end the process, which is that
    // signal's default action.
    if (error == EPIPE) {
        return "standard output was closed before the result was complete (broken pipe)";
    }
    return "standard output cannot be written (" + plat::ErrnoText(error) + ")";
}
