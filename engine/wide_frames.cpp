/*
 * Turns the bytes of 8-, 16-, 24- and 32-bit PCM and 32-bit float samples into the pipeline's
 * frames and back, and picks the reader and writer for a stream. WideSource and WideTarget settle
 * the sample format once, in their constructors, so the stream's format must be set before either
 * is made. On the way in, Read fetches a block of interleaved frames and Convert takes one channel
 * out of it. On the way out, Convert puts one channel at a time into a block, and Write passes on
 * the whole block.
 */
#include "engine/wide_frames.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/pipeline.h"
#include "engine/run_rules.h"

namespace {

// Float samples beyond this many times full scale are clipped to it on reading.
constexpr double kFloatLimit = 18446744073709551616.0;  // 2^64

// Decides both the default output width and whether MakeFrameSource and MakeFrameTarget stay with
// WaveSource and WaveTarget. Unsigned8 and Signed16 are the formats it accepts.
bool NarrowPcm(SampleFormat format) {
    return format == SampleFormat::Unsigned8 || format == SampleFormat::Signed16;
}

int32_t Load24(const uint8_t* p) {
    const uint32_t u = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    // Shifting up by 8 brings the sample's sign bit to bit 31, and the signed shift back down
    // copies it into the top byte. The bytes FF FF FF become 0xFFFFFF00, which is -256, and then
    // -1.
    return static_cast<int32_t>(u << 8) >> 8;
}

int32_t Load32(const uint8_t* p) {
    // The top byte is widened to unsigned before the shift, because a byte of 128 or more shifted
    // by 24 would not fit a signed int.
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

// Writes the lowest `bytes` bytes, least significant first as WAV stores them. Negative samples
// arrive in two's complement, so -1 in 3 bytes is FF FF FF.
void Store(uint8_t* p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// floor(x + 0.5) clipped to lo ... hi, in double; NaN (which no finite frame produces)
// gives 0.
int64_t RoundClip(double x, double lo, double hi) {
    // std::clamp passes a NaN through, and converting a NaN to an integer is undefined, so it is
    // caught first.
    if (std::isnan(x)) {
        return 0;
    }
    const double r = std::floor(x + 0.5);
    // The clipping comes before the conversion because a double outside the integer's range has no
    // defined result. Halves go upward on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
    return static_cast<int64_t>(std::clamp(r, lo, hi));
}

}  // namespace

int SampleBytes(SampleFormat format) {
    switch (format) {
        case SampleFormat::Unsigned8:
            return 1;
        case SampleFormat::Signed16:
            return 2;
        case SampleFormat::Signed24:
            return 3;
        case SampleFormat::Signed32:
        case SampleFormat::Float32:
            return 4;
        case SampleFormat::Other:
            break;
    }
    return 0;
}

SampleFormat FormatOf(const FrameFormat& format) {
    if (format.floating) {
        return format.bits == 32 ? SampleFormat::Float32 : SampleFormat::Other;
    }
    switch (format.bits) {
        case 8:
            return SampleFormat::Unsigned8;
        case 16:
            return SampleFormat::Signed16;
        case 24:
            return SampleFormat::Signed24;
        case 32:
            return SampleFormat::Signed32;
        default:
            return SampleFormat::Other;
    }
}

SampleFormat FormatOf(const AudioStream& stream) {
    // Written streams and readers that knew no tag have m_formatTag -1: PCM.
    const int tag = SampleCode(stream.m_formatTag, stream.m_subFormat);
    // The tag only rules formats out here; width and kind then come from FrameFormatOf. The raw
    // m_formatTag is tested for -1, not the code that SampleCode returns.
    if (tag != kTagFloat && tag != kTagPcm && stream.m_formatTag != -1) {
        return SampleFormat::Other;
    }
    return FormatOf(FrameFormatOf(stream));
}

std::string SampleFormatName(SampleFormat format, int bits) {
    switch (format) {
        case SampleFormat::Float32:
            return "32-bit float";
        case SampleFormat::Other:
            // Only here does `bits` count; for the known integer formats the width comes from the
            // format itself.
            return std::to_string(bits) + "-bit";
        default:
            return std::to_string(SampleBytes(format) * 8) + "-bit";
    }
}

SampleFormat OutputFormatFor(int outSetting, SampleFormat input) {
    switch (outSetting) {
        case 8:
            return SampleFormat::Unsigned8;
        case 16:
            return SampleFormat::Signed16;
        case 24:
            return SampleFormat::Signed24;
        case 32:
            return SampleFormat::Signed32;
        case kOutFloat:
            return SampleFormat::Float32;
        case kOutDefault:
            // An 8-bit input thus gives a 16-bit result, while a 24-bit or float input keeps its
            // own format.
            return NarrowPcm(input) ? SampleFormat::Signed16 : input;
        case 0:
            return input;
        default:
            return SampleFormat::Other;
    }
}

FrameFormat WideOutputFormat(const FrameFormat& input, int outSetting) {
    const SampleFormat format = OutputFormatFor(outSetting, FormatOf(input));
    FrameFormat out = input;
    // A setting that OutputFormatFor does not know gives 0 bits here, which FormatOf reads back as
    // Other.
    out.bits = SampleBytes(format) * 8;
    out.floating = format == SampleFormat::Float32;
    return out;
}

void SetWideOutputFormat(const AudioStream& source, int outSetting, AudioStream& target) {
    SetStreamFormat(WideOutputFormat(FrameFormatOf(source), outSetting), target);
}

std::string WideUnsupportedReason(const FrameFormat& source, int outSetting) {
    char text[200];
    // The input's format is checked first, so that when OutputFormatFor later returns Other, the
    // setting alone can be the cause.
    const SampleFormat format = FormatOf(source);
    if (format == SampleFormat::Other) {
        std::snprintf(text, sizeof text,
                      "%s samples (only 8-, 16-, 24- and 32-bit PCM and 32-bit float WAV files "
                      "can be cleaned)",
                      source.floating
                          ? (std::to_string(source.bits) + "-bit floating-point").c_str()
                          : (std::to_string(source.bits) + "-bit").c_str());
    } else if (source.channels < 1 || source.channels > kMaxPipelineChannels) {
        std::snprintf(text, sizeof text, "%d channels (1 to %d can be cleaned)", source.channels,
                      kMaxPipelineChannels);
    } else if (OutputFormatFor(outSetting, format) == SampleFormat::Other) {
        std::snprintf(text, sizeof text,
                      "an output width of %d bits (it must be 8, 16, 24, 32, float, or 0 for the "
                      "input's)",
                      outSetting);
    } else if ((source.frames < 0 && source.frames != kUnknownFrames) ||
               source.frames > INT32_MAX) {
        std::snprintf(text, sizeof text, "%lld frames (at most %d can be cleaned)",
                      static_cast<long long>(source.frames), INT32_MAX);
    } else {
        return {};
    }
    return text;
}

float WideFrameValue(const uint8_t* p, SampleFormat format, bool eightBitFrames) {
    switch (format) {
        case SampleFormat::Unsigned8:
            // Silence is stored as 128. A byte of 255 becomes 127 in the 8-bit range and 32512 in
            // the 16-bit range.
            return static_cast<float>((p[0] - 128) * (eightBitFrames ? 1 : 256));
        case SampleFormat::Signed16: {
            const int16_t s = static_cast<int16_t>(p[0] | (p[1] << 8));
            return eightBitFrames ? static_cast<float>(s * 0.00390625) : static_cast<float>(s);
        }
        case SampleFormat::Signed24:
            return static_cast<float>(Load24(p) * (eightBitFrames ? 0x1p-16 : 0x1p-8));
        case SampleFormat::Signed32:
            // The product is exact in double, and the cast to float is the one rounding. The
            // largest sample, 2147483647, becomes 32767.99998 and rounds to 32768.
            return static_cast<float>(Load32(p) * (eightBitFrames ? 0x1p-24 : 0x1p-16));
        case SampleFormat::Float32: {
            float f;
            std::memcpy(&f, p, 4);
            if (std::isnan(f)) {
                return 0.0f;
            }
            // Infinities are clipped here too. The limit times 32768 is 2^79, still well inside
            // float's range.
            const double v = std::clamp(static_cast<double>(f), -kFloatLimit, kFloatLimit);
            return static_cast<float>(v * (eightBitFrames ? 128.0 : 32768.0));
        }
        case SampleFormat::Other:
            break;
    }
    return 0.0f;
}

void WideOutputSample(double v, SampleFormat format, uint8_t* p) {
    switch (format) {
        case SampleFormat::Signed24:
            // Clipping matters at the top: v = 32768 scales to 8388608, one more than 24 bits
            // hold, and is stored as 8388607.
            Store(p, static_cast<uint32_t>(RoundClip(v * 256.0, -8388608.0, 8388607.0)), 3);
            break;
        case SampleFormat::Signed32:
            Store(p, static_cast<uint32_t>(RoundClip(v * 65536.0, -2147483648.0, 2147483647.0)), 4);
            break;
        case SampleFormat::Float32: {
            // Values beyond full scale survive: 49152 is written as 1.5.
            const float f = static_cast<float>(v * 0x1p-15);
            std::memcpy(p, &f, 4);
            break;
        }
        case SampleFormat::Signed16:
            Store(p, static_cast<uint16_t>(OutputSample16(static_cast<float>(v + 0.5))), 2);
            break;
        case SampleFormat::Unsigned8:
            // Here v is in the 8-bit range, unlike in the other cases. The 128.5 is the stored
            // format's offset of 128 plus the half for rounding.
            p[0] = OutputSample8(static_cast<float>(v + 128.5));
            break;
        case SampleFormat::Other:
            break;
    }
}

// ---- WideSource -------------------------------------------------------------------------

WideSource::WideSource(Waveform_& stream, bool eightBitFrames)
    : m_stream(stream),
      m_format(FormatOf(stream)),
      m_channels(stream.m_channels),
      m_bytes(SampleBytes(m_format)),
      m_eight(eightBitFrames) {}

// The stream's own sample width must equal m_bytes, because FrameBytes and the offsets in Convert
// are built from m_bytes.
bool WideSource::Usable() const {
    return m_stream.m_cursorCount > 0 && m_format != SampleFormat::Other && m_channels > 0 &&
           m_stream.m_bytesPerSample == m_bytes;
}

int32_t WideSource::Read(int64_t first, int32_t count, void* block) {
    m_stream.Seek(0, first, 0);
    // A failed read and an early end both come back as a short count, so the caller never sees a
    // negative one. The reason is kept for ReadFailure.
    const int got = std::clamp(m_stream.ReadFrames(count, block), 0, count);  // -1: failed
    if (got < count) {
        m_failure = ReadFailureReason(m_stream);
    }
    return got;
}

namespace {

// The conversion loops with the format fixed, so that the compiler drops the switch.
template <SampleFormat F>
void ReadRun(const uint8_t* in, int stride, int32_t count, bool eight, float* out) {
    for (int32_t i = 0; i < count; ++i) {
        out[i] = WideFrameValue(in + i * stride, F, eight);
    }
}

template <SampleFormat F>
void WriteRun(const double* values, int32_t count, int stride, uint8_t* out) {
    for (int32_t j = 0; j < count; ++j) {
        WideOutputSample(values[j], F, out + j * stride);
    }
}

}  // namespace

void WideSource::Convert(const void* block, int32_t count, int channel, float* out) const {
    // In stereo 24-bit data, channel 1 starts at byte 3 and the stride is 6, so its sample in
    // frame 2 is at byte 15.
    const uint8_t* in = static_cast<const uint8_t*>(block) + channel * m_bytes;
    const int stride = m_channels * m_bytes;
    switch (m_format) {
        case SampleFormat::Unsigned8:
            return ReadRun<SampleFormat::Unsigned8>(in, stride, count, m_eight, out);
        case SampleFormat::Signed16:
            return ReadRun<SampleFormat::Signed16>(in, stride, count, m_eight, out);
        case SampleFormat::Signed24:
            return ReadRun<SampleFormat::Signed24>(in, stride, count, m_eight, out);
        case SampleFormat::Signed32:
            return ReadRun<SampleFormat::Signed32>(in, stride, count, m_eight, out);
        case SampleFormat::Float32:
            return ReadRun<SampleFormat::Float32>(in, stride, count, m_eight, out);
        case SampleFormat::Other:
            break;
    }
    // An unknown format gives silence, so `out` is filled whatever the format.
    std::fill(out, out + count, 0.0f);
}

// ---- WideTarget -------------------------------------------------------------------------

WideTarget::WideTarget(Waveform_& stream, HeaderCommits commits)
    : WaveformTarget(stream, commits),
      m_format(FormatOf(stream)),
      m_channels(stream.m_channels),
      m_bytes(SampleBytes(m_format)) {}

bool WideTarget::Usable() const {
    return m_stream.m_cursorCount > 0 && m_stream.m_openMode == 2 &&
           m_format != SampleFormat::Other && m_channels > 0 &&
           m_stream.m_bytesPerSample == m_bytes;
}

// Touches only the bytes of `channel`, so a block is ready for Write once Convert has run for each
// channel.
void WideTarget::Convert(const double* values, int32_t count, int channel, void* block) const {
    uint8_t* out = static_cast<uint8_t*>(block) + channel * m_bytes;
    const int stride = m_channels * m_bytes;
    switch (m_format) {
        case SampleFormat::Signed24:
            return WriteRun<SampleFormat::Signed24>(values, count, stride, out);
        case SampleFormat::Signed32:
            return WriteRun<SampleFormat::Signed32>(values, count, stride, out);
        case SampleFormat::Float32:
            return WriteRun<SampleFormat::Float32>(values, count, stride, out);
        default:
            // MakeFrameTarget gives 8- and 16-bit streams to WaveTarget, so this slower loop
            // serves a WideTarget made directly. For Other it leaves the block as it was.
            for (int32_t j = 0; j < count; ++j) {
                WideOutputSample(values[j], m_format, out + j * stride);
            }
    }
}

int32_t WideTarget::Write(int32_t count, const void* block) {
    return Wrote(m_stream.WriteFrames(count, block), count);
}

bool WideTarget::CommitHeader(int64_t frames) {
    m_stream.m_frames = frames;
    // The index of the last frame: 999 for 1000 frames, -1 for none.
    m_stream.m_playEnd = frames - 1;
    // Taken before WriteHeader moves the position, and restored after the flush, so that the next
    // samples follow those already written instead of landing behind the header.
    const int64_t mark = m_stream.m_cursors[0].m_pos;
    const int header = m_stream.WriteHeader();
    const int flushed = m_stream.Flush();
    m_stream.m_cursors[0].Seek(mark, 0);
    // Both results are gathered first, so the flush and the return to `mark` happen even when the
    // header could not be written.
    return header && flushed;
}

// ---- Choosing ---------------------------------------------------------------------------

std::unique_ptr<FrameSource> MakeFrameSource(Waveform_& stream, const FrameFormat& result) {
    const SampleFormat in = FormatOf(stream), out = FormatOf(result);
    // Both sides must be narrow. A 16-bit input with a 24-bit result goes through WideSource in
    // the 16-bit range, and a 24-bit input with an 8-bit result goes through it in the 8-bit
    // range.
    if (NarrowPcm(in) && NarrowPcm(out)) {
        return std::make_unique<WaveSource>(stream, result.bits);
    }
    return std::make_unique<WideSource>(stream, out == SampleFormat::Unsigned8);
}

std::unique_ptr<FrameSource> MakeFrameSource(Waveform_& stream, const AudioStream& target) {
    return MakeFrameSource(stream, FrameFormatOf(target));
}

std::unique_ptr<FrameTarget> MakeFrameTarget(Waveform_& target, HeaderCommits commits) {
    // Only the target's own format counts, whatever the input was, because the values arriving are
    // already in the result's frame scale.
    if (NarrowPcm(FormatOf(target))) {
        return std::make_unique<WaveTarget>(target, commits);
    }
    return std::make_unique<WideTarget>(target, commits);
}
