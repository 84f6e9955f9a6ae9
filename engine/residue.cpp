/*
 * Writes each hop twice: the finished block to the result, and the input minus that block to the
 * residue. Write reads the same input frames again and decodes the block's stored samples, so the
 * difference takes in the rounding and clipping the result has already had. The read position is
 * carried from hop to hop, so hops must arrive in file order. Committing and finishing go to both
 * targets and succeed only when both do.
 */
#include "engine/residue.h"

#include <algorithm>
#include <cstring>

double StoredSampleValue(const uint8_t* p, SampleFormat format) {
    switch (format) {
        case SampleFormat::Unsigned8:
            return p[0] - 128;
        case SampleFormat::Signed16:
            // The cast to 16 bits restores the sign: bytes FF FF make 65535, which becomes -1.
            return static_cast<int16_t>(p[0] | (p[1] << 8));
        case SampleFormat::Signed24: {
            const uint32_t u = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
            // Shifting up and back down copies bit 23 into the top byte. Bytes 00 00 80 give
            // -8388608, and the scale of 2^-8 makes that -32768.
            return (static_cast<int32_t>(u << 8) >> 8) * 0x1p-8;
        }
        case SampleFormat::Signed32:
            return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                        (static_cast<uint32_t>(p[3]) << 24)) *
                   0x1p-16;
        case SampleFormat::Float32: {
            float f;
            // Copied bytewise because p need not be aligned for a float.
            std::memcpy(&f, p, 4);
            return f * 32768.0;
        }
        case SampleFormat::Other:
            break;
    }
    return 0.0;
}

ResidueTarget::ResidueTarget(FrameTarget& result, FrameTarget& residue, FrameSource& input,
                             SampleFormat format)
    : m_result(result), m_residue(residue), m_input(input), m_format(format) {}

// Write uses one frame size for both output blocks, so the two targets must agree on it. The
// input's may differ, as its block is sized separately.
bool ResidueTarget::Usable() const {
    return m_result.Usable() && m_residue.Usable() && m_input.Usable() &&
           m_residue.Channels() == m_result.Channels() &&
           m_input.Channels() == m_result.Channels() &&
           m_residue.FrameBytes() == m_result.FrameBytes();
}

void ResidueTarget::Convert(const double* values, int32_t count, int channel, void* block) const {
    m_result.Convert(values, count, channel, block);
}

int32_t ResidueTarget::Write(int32_t count, const void* block) {
    const int channels = m_result.Channels();
    const int32_t frameBytes = m_result.FrameBytes();
    const int sampleBytes = frameBytes / channels;
    m_inBlock.resize(static_cast<size_t>(count) * m_input.FrameBytes());
    m_outBlock.resize(static_cast<size_t>(count) * frameBytes);
    m_inValues.resize(count);
    m_difference.resize(count);
    // A short read fails the hop before either target has been given any of it.
    if (m_input.Read(m_next, count, m_inBlock.data()) < count) {
        m_failure = m_input.ReadFailure();
        return 0;
    }
    const uint8_t* result = static_cast<const uint8_t*>(block);
    for (int c = 0; c < channels; ++c) {
        m_input.Convert(m_inBlock.data(), count, c, m_inValues.data());
        for (int32_t j = 0; j < count; ++j) {
            // Samples are interleaved: in 16-bit stereo, frame 3 of channel 1 starts at byte 3 * 4
            // + 1 * 2 = 14.
            const uint8_t* sample = result + static_cast<size_t>(j) * frameBytes + c * sampleBytes;
            m_difference[j] =
                static_cast<double>(m_inValues[j]) - StoredSampleValue(sample, m_format);
        }
        // The residue target rounds v + 0.5 (or + 128.5) like the result: its values are the
        // difference itself, so an integer difference is stored exactly.
        m_residue.Convert(m_difference.data(), count, c, m_outBlock.data());
    }
    if (m_residue.Write(count, m_outBlock.data()) < count) {
        m_residueFailed = true;
        return 0;
    }
    const int32_t put = m_result.Write(count, block);
    m_next += put;
    return put;
}

bool ResidueTarget::CommitHop(int64_t frames) {
    // Called ahead of the && below, so that both targets get the call even when one of them fails.
    const bool residue = m_residue.CommitHop(frames);
    m_residueFailed = m_residueFailed || !residue;
    return m_result.CommitHop(frames) && residue;
}

bool ResidueTarget::Finish(int64_t frames, bool completed) {
    const bool residue = m_residue.Finish(frames, completed);
    m_residueFailed = m_residueFailed || !residue;
    return m_result.Finish(frames, completed) && residue;
}

std::string ResidueTarget::WriteFailure() const {
    return m_residueFailed ? m_residue.WriteFailure() : m_result.WriteFailure();
}
