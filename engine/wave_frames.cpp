/*
 * Moves blocks of interleaved 8- and 16-bit PCM between an opened Waveform_ and the separate
 * channel values that the engine computes with. On the way in, Read fills a block with whole
 * frames and Convert picks one channel out of it; on the way out, Convert fills a block one
 * channel at a time and Write then sends it. The header's frame count follows through CommitHop or
 * Finish, depending on the HeaderCommits mode. A failure is kept in the object, as text for
 * ReadFailure or as an errno for WriteFailure.
 */
#include "engine/wave_frames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/pipeline.h"
#include "platform/os/errno_text.h"

namespace {

bool EightOrSixteen(int bits) {
    return bits == 8 || bits == 16;
}

}  // namespace

// Blames the system only when the stream recorded a read error together with an errno; any other
// shortfall is put down to a file shorter than its header says.
std::string ReadFailureReason(const Waveform_& stream) {
    if (stream.m_error == Waveform_::ErrorRead && stream.m_errorDetail > 0) {
        return "a read failed (" + plat::ErrnoText(stream.m_errorDetail) + ")";
    }
    return "the file ends before the samples its header announces";
}

// ---- WaveSource -------------------------------------------------------------------------

WaveSource::WaveSource(Waveform_& stream, int outputBits)
    : m_stream(stream),
      m_inputBits(stream.m_bits),
      m_outputBits(outputBits),
      m_channels(stream.m_channels) {}

bool WaveSource::Usable() const {
    return m_stream.m_cursorCount > 0 && EightOrSixteen(m_inputBits) &&
           EightOrSixteen(m_outputBits) && m_channels > 0;
}

int32_t WaveSource::FrameBytes() const {
    return m_channels * (m_inputBits / 8);
}

// Seeks before every read, so blocks may be asked for in any order. A shortfall shows as a smaller
// count with its reason in m_failure, and the result is never negative.
int32_t WaveSource::Read(int64_t first, int32_t count, void* block) {
    m_stream.Seek(0, first, 0);
    int got = (m_inputBits == 8) ? m_stream.Read8(count, static_cast<uint8_t*>(block))
                                 : m_stream.Read16(count, static_cast<int16_t*>(block));
    got = std::clamp(got, 0, count);  // -1: a failed read
    if (got < count) {
        m_failure = ReadFailureReason(m_stream);
    }
    return got;
}

// The block is interleaved: for channel 1 of a stereo block the samples taken are 1, 3, 5 and so
// on, while `out` is filled without gaps.
void WaveSource::Convert(const void* block, int32_t count, int channel, float* out) const {
    const int c = m_channels;
    if (m_inputBits == 8) {
        const uint8_t* in = static_cast<const uint8_t*>(block) + channel;
        for (int32_t i = 0; i < count; ++i) {
            out[i] = FrameValue8(in[i * c], m_outputBits);
        }
    } else {
        const int16_t* in = static_cast<const int16_t*>(block) + channel;
        for (int32_t i = 0; i < count; ++i) {
            out[i] = FrameValue16(in[i * c], m_outputBits);
        }
    }
}

// ---- WaveTarget -------------------------------------------------------------------------

WaveTarget::WaveTarget(Waveform_& stream, HeaderCommits commits)
    : WaveformTarget(stream, commits), m_bits(stream.m_bits), m_channels(stream.m_channels) {}

bool WaveTarget::Usable() const {
    return m_stream.m_cursorCount > 0 && m_stream.m_openMode == 2 && EightOrSixteen(m_bits) &&
           m_channels > 0;
}

int32_t WaveTarget::FrameBytes() const {
    return m_channels * (m_bits / 8);
}

// Fills only the slots of `channel`, so a block is complete once this has run for each channel.
// The added half is the rounding offset, and 8-bit output also adds its midpoint of 128: a value
// of 0.0 is handed on as 0.5 or as 128.5.
void WaveTarget::Convert(const double* values, int32_t count, int channel, void* block) const {
    const int c = m_channels;
    if (m_bits == 16) {
        int16_t* out = static_cast<int16_t*>(block) + channel;
        for (int32_t j = 0; j < count; ++j) {
            out[j * c] = OutputSample16(static_cast<float>(values[j] + 0.5));
        }
    } else {
        uint8_t* out = static_cast<uint8_t*>(block) + channel;
        for (int32_t j = 0; j < count; ++j) {
            out[j * c] = OutputSample8(static_cast<float>(values[j] + 128.5));
        }
    }
}

int32_t WaveTarget::Write(int32_t count, const void* block) {
    return Wrote((m_bits == 8) ? m_stream.Write8(count, static_cast<const uint8_t*>(block))
                               : m_stream.Write16(count, static_cast<const int16_t*>(block)),
                 count);
}

// m_playEnd is the index of the last frame, not a count: 1000 frames give 999, and an empty result
// gives -1.
bool WaveTarget::CommitHeader(int64_t frames) {
    m_stream.m_frames = frames;
    m_stream.m_playEnd = frames - 1;
    return m_stream.CommitCounts() != 0;
}

int32_t WaveformTarget::Wrote(int put, int32_t count) {
    if (put < count) {
        m_writeError = errno;
    }
    return std::max(put, 0);
}

std::string WaveformTarget::WriteFailure() const {
    return plat::ErrnoText(m_writeError);
}

// With AtEnd this does nothing and reports success, so the header's count stays as it was until
// Finish.
bool WaveformTarget::CommitHop(int64_t frames) {
    if (m_commits == HeaderCommits::AtEnd) {
        return true;
    }
    if (!CommitHeader(frames)) {
        m_writeError = errno;
        return false;
    }
    return true;
}

bool WaveformTarget::Finish(int64_t frames, bool completed) {
    if (m_stream.m_cursorCount < 1 || m_stream.m_openMode != 2) {
        return false;
    }
    // True here means only that the counts are set in memory; whether they reach the disk is known
    // when the file is closed.
    if (m_commits == HeaderCommits::AtEnd) {
        // Closing the file writes this header and flushes the cache.
        m_stream.m_frames = frames;
        m_stream.m_playEnd = frames - 1;
        return true;
    }
    // An output cut short counts only what reached the disk (and a stop before the first
    // hop leaves 0 frames, not the expected count that OpenWrite announced). A failed disk
    // may refuse this as well; closing the file tries once more.
    if ((!completed || m_stream.m_frames != frames) && !CommitHeader(frames)) {
        m_writeError = errno;
        return false;
    }
    return true;
}
