/*
 * Reads and writes WAV data through plain file descriptors, so that a pipe, which cannot seek,
 * works as well as a file. ReadWaveHeader consumes the header and leaves the descriptor at the
 * first sample; from there WaveStreamSource reads the samples directly, or SpoolSamples first
 * copies them to a file that can be read at any position. WaveStreamTarget needs Start before the
 * first Write, because the header precedes the samples, and Finish corrects that header afterwards
 * where the output can be rewritten.
 */
#include "engine/wave_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio/wav_format.h"
#include "engine/pipeline.h"
#include "platform/os/stream_io.h"

namespace {

// RIFF's sizes are 32 bits; beyond them the file is RF64, whose ds64 chunk has 28 bytes.
constexpr int64_t kRiffLimit = 0xFFFFFFFFLL;
// Stands in a 32-bit size field for a length that is not known, or for one that an RF64 file gives
// in its ds64 chunk.
constexpr uint32_t kUntilTheEnd = 0xFFFFFFFFu;
// Three 64-bit numbers (RIFF size, data size, frame count) and a 32-bit table length: 8 + 8 + 8 +
// 4 = 28.
constexpr int kDs64Body = 28;
// The most a chunk before the samples may hold: a pipe's stream cannot skip it but by reading
// it, and a size beyond this is a stream that is no WAV stream.
constexpr int64_t kMaxSkippedChunk = 16 << 20;

// The sub-format GUID of an extensible header after its first two bytes (the code).
const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Little-endian, for at most 4 bytes: the bytes 44 AC (hex) give 0xAC44, which is 44100.
uint32_t Le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

uint64_t Le64(const uint8_t* p) {
    return Le(p, 4) | (static_cast<uint64_t>(Le(p + 4, 4)) << 32);
}

// Writes the low byte first and drops whatever does not fit in `bytes`.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void PutId(std::vector<uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(id[i]));
    }
}

// The plain 16-byte "fmt " body has no field for a speaker mask, so a mask, or more than two
// channels, calls for the 40-byte form.
bool Extensible(const WaveFormat& f) {
    return f.channels > 2 || f.channelMask != 0;
}

// Reads exactly `bytes`, counting them in `offset`; false at the end or on a failure.
bool Take(int fd, void* buffer, int64_t bytes, int64_t& offset, std::string& reason) {
    // A short read still moves `offset` by what arrived, so it keeps matching the descriptor's
    // position.
    const int64_t got = plat::ReadFully(fd, buffer, bytes);
    if (got < 0) {
        reason = std::string("it cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    offset += got;
    if (got < bytes) {
        reason = "it ends inside its WAV header";
        return false;
    }
    return true;
}

// Skips by reading and throwing away, in pieces of at most 64 KiB: 100000 bytes go as 65536 and
// then 34464.
bool Skip(int fd, int64_t bytes, int64_t& offset, std::string& reason) {
    uint8_t buffer[65536];
    while (bytes > 0) {
        const int64_t piece = std::min<int64_t>(bytes, sizeof buffer);
        if (!Take(fd, buffer, piece, offset, reason)) {
            return false;
        }
        bytes -= piece;
    }
    return true;
}

// The "fmt " body into `format`; false with the reason.
bool ParseFormat(const uint8_t* body, uint32_t size, WaveFormat& format, std::string& reason) {
    if (size < 16) {
        reason = "its \"fmt \" chunk is too short";
        return false;
    }
    const int tag = static_cast<int>(Le(body, 2));
    const int channels = static_cast<int>(Le(body + 2, 2));
    const uint32_t rate = Le(body + 4, 4);
    const int align = static_cast<int>(Le(body + 12, 2));
    const int bits = static_cast<int>(Le(body + 14, 2));
    int code = tag;
    // The extensible form moves the real sample code into the first two bytes of its GUID, at 24;
    // the other 14 bytes end at 40, hence the size needed.
    if (tag == kTagExtensible) {
        if (size < 40 || std::memcmp(body + 26, kGuidTail, sizeof kGuidTail) != 0) {
            reason = "its extensible \"fmt \" chunk names no sample format";
            return false;
        }
        format.channelMask = Le(body + 20, 4);
        code = static_cast<int>(Le(body + 24, 2));
    }
    if (code == kTagFloat && bits == 32) {
        format.format = SampleFormat::Float32;
    } else if (code == kTagPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        format.format = bits == 8    ? SampleFormat::Unsigned8
                        : bits == 16 ? SampleFormat::Signed16
                        : bits == 24 ? SampleFormat::Signed24
                                     : SampleFormat::Signed32;
    } else {
        reason = std::to_string(bits) + "-bit " + (code == kTagFloat ? "floating-point " : "") +
                 "samples of format " + std::to_string(code) +
                 " (only 8-, 16-, 24- and 32-bit PCM and 32-bit float can be cleaned)";
        return false;
    }
    if (channels < 1 || channels > kMaxPipelineChannels) {
        reason = std::to_string(channels) + " channels (1 to " +
                 std::to_string(kMaxPipelineChannels) + " can be cleaned)";
        return false;
    }
    if (rate < 1 || rate > 1000000) {
        reason = "a sample rate of " + std::to_string(rate) + " Hz";
        return false;
    }
    format.channels = channels;
    format.rate = rate;
    // Checked last, because FrameBytes depends on the format and channels set above. Stereo 24-bit
    // needs an alignment of 6; a stream that pads its samples to 4 bytes would say 8 and is
    // refused, since its samples would be read from the wrong places.
    if (align != format.FrameBytes()) {
        reason = "a block alignment of " + std::to_string(align) + " bytes for frames of " +
                 std::to_string(format.FrameBytes());
        return false;
    }
    return true;
}

}  // namespace

int WaveFormat::BytesPerSample() const {
    return SampleBytes(format);
}

// Walks the chunks in order until "data", which must come after "fmt ". On success
// format.dataBytes is the announced length, or -1 for samples that run to the end of the stream.
bool ReadWaveHeader(int fd, WaveFormat& format, std::string& reason) {
    format = WaveFormat{};
    int64_t offset = 0;
    uint8_t head[12];
    if (!Take(fd, head, 12, offset, reason)) {
        if (offset == 0) {
            reason = "it is empty";
        }
        return false;
    }
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if ((!rf64 && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) {
        reason = "not a WAV stream (no RIFF/WAVE header)";
        return false;
    }
    int64_t ds64Data = -1;
    bool haveFormat = false;
    for (;;) {
        uint8_t chunk[8];
        if (!Take(fd, chunk, 8, offset, reason)) {
            reason = haveFormat ? "it has no \"data\" chunk" : "it has no \"fmt \" chunk";
            return false;
        }
        const uint32_t size = Le(chunk + 4, 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                reason = "its \"data\" chunk comes before its \"fmt \" chunk";
                return false;
            }
            // A size of 0 is treated like an unknown one. In an RF64 stream the all-ones size
            // refers to ds64; without a ds64 chunk ds64Data is still -1, so the samples again run
            // to the end.
            int64_t bytes = size;
            if (rf64 && size == kUntilTheEnd) {
                bytes = ds64Data;
            }
            // A stream that never came back to its header says "until the end".
            format.dataBytes = (bytes == 0 || bytes == kUntilTheEnd || bytes < 0) ? -1 : bytes;
            // Everything up to the first sample: 12 + 8 + 16 + 8 = 44 bytes for the simplest
            // header.
            format.headerBytes = offset;
            return true;
        }
        const int64_t padded = size + (size & 1);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            // Only the 40 bytes that ParseFormat can use are kept and the rest of a longer chunk
            // is skipped. The first "fmt " chunk counts; a later one is passed over like an
            // unknown chunk.
            uint8_t body[40] = {};
            const uint32_t kept = std::min<uint32_t>(size, sizeof body);
            if (!Take(fd, body, kept, offset, reason) || !ParseFormat(body, kept, format, reason) ||
                !Skip(fd, padded - kept, offset, reason)) {
                return false;
            }
            haveFormat = true;
            continue;
        }
        // The data size lies in bytes 8 to 15 of the body, so at least 16 bytes are needed. The
        // upper limit is even, so a body and its pad byte still fit the buffer.
        if (rf64 && std::memcmp(chunk, "ds64", 4) == 0 && size >= 16 && size <= 4096) {
            uint8_t body[4096];
            if (!Take(fd, body, padded, offset, reason)) {
                return false;
            }
            const uint64_t data = Le64(body + 8);
            // A length too large for a signed 64-bit number is taken as unknown.
            ds64Data = data >= 0x7FFFFFFFFFFFFFFFULL ? -1 : static_cast<int64_t>(data);
            continue;
        }
        if (padded > kMaxSkippedChunk) {
            reason = "a chunk of " + std::to_string(padded) + " bytes before its samples";
            return false;
        }
        if (!Skip(fd, padded, offset, reason)) {
            return false;
        }
    }
}

// A negative `dataBytes` means an unknown length and puts the all-ones size in both size fields.
// The header takes 44 bytes, or 68 in the extensible form, and 36 more when it holds a ds64 chunk
// or the room for one. Finish relies on the size being the same for the same layout, as it
// overwrites the header in place.
std::vector<uint8_t> WaveHeader(const WaveFormat& format, int64_t dataBytes, bool roomForRf64) {
    const bool extensible = Extensible(format);
    const int fmtBody = extensible ? 40 : 16;
    const int64_t headerBytes = 12 + (roomForRf64 ? 8 + kDs64Body : 0) + 8 + fmtBody + 8;
    const bool known = dataBytes >= 0;
    const int64_t riff = headerBytes - 8 + std::max<int64_t>(dataBytes, 0);
    const bool rf64 = known && riff > kRiffLimit;

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(headerBytes));
    PutId(out, rf64 ? "RF64" : "RIFF");
    Put(out, !known || rf64 ? kUntilTheEnd : static_cast<uint32_t>(riff), 4);
    PutId(out, "WAVE");
    // The JUNK chunk is as long as a ds64 chunk and readers skip it, so the one can later replace
    // the other without moving the samples.
    if (roomForRf64 || rf64) {
        PutId(out, rf64 ? "ds64" : "JUNK");
        Put(out, kDs64Body, 4);
        Put(out, rf64 ? static_cast<uint64_t>(riff) : 0, 8);
        Put(out, rf64 ? static_cast<uint64_t>(dataBytes) : 0, 8);
        Put(out, rf64 ? static_cast<uint64_t>(dataBytes / format.FrameBytes()) : 0, 8);
        Put(out, 0, 4);  // no table of other sizes
    }
    const int bytes = format.BytesPerSample();
    const int code = format.format == SampleFormat::Float32 ? kTagFloat : kTagPcm;
    PutId(out, "fmt ");
    Put(out, fmtBody, 4);
    Put(out, extensible ? kTagExtensible : code, 2);
    Put(out, format.channels, 2);
    Put(out, format.rate, 4);
    // Bytes per second, for example 44100 * 4 = 176400 for 16-bit stereo.
    Put(out, static_cast<uint64_t>(format.rate) * format.FrameBytes(), 4);
    Put(out, format.FrameBytes(), 2);
    Put(out, bytes * 8, 2);
    if (extensible) {
        // Valid bits, mask, code and GUID tail: 2 + 4 + 2 + 14 = 22. With this size field and the
        // 16 plain bytes that makes the body of 40.
        Put(out, 22, 2);         // the extension's size
        Put(out, bytes * 8, 2);  // valid bits
        Put(out, format.channelMask, 4);
        Put(out, code, 2);
        for (uint8_t b : kGuidTail) {
            out.push_back(b);
        }
    }
    PutId(out, "data");
    Put(out, !known || rf64 ? kUntilTheEnd : static_cast<uint32_t>(dataBytes), 4);
    return out;
}

// ---- WaveStreamSource -------------------------------------------------------------------

WaveStreamSource::WaveStreamSource(int fd, const WaveFormat& format, bool eightBitFrames,
                                   int64_t knownFrames, bool* endedEarly)
    : m_fd(fd),
      m_format(format),
      m_eight(eightBitFrames),
      m_frames(knownFrames),
      m_endedEarlyOut(endedEarly) {}

bool WaveStreamSource::Usable() const {
    return m_fd >= 0 && m_format.channels > 0 && m_format.format != SampleFormat::Other;
}

// Works in two ways. With a known frame count the descriptor is a file of bare samples, as
// SpoolSamples leaves it, and `first` picks the position. Otherwise the samples come straight from
// the stream, `first` is ignored, and the caller must ask for the frames in order, each once.
int32_t WaveStreamSource::Read(int64_t first, int32_t count, void* block) {
    m_failure.clear();
    const int64_t frameBytes = FrameBytes();
    int64_t want = count * frameBytes;
    int64_t got = 0;
    if (m_frames != kUnknownFrames) {
        got = plat::ReadFullyAt(m_fd, block, want, first * frameBytes);
        if (got < want) {
            m_failure = got < 0 ? std::string("a read failed (") + std::strerror(errno) + ")"
                                : "the spooled samples end early";
            got = std::max<int64_t>(got, 0);
        }
        return static_cast<int32_t>(got / frameBytes);
    }
    // Stops at the end of the data chunk, so that chunks after it are not taken for samples.
    if (m_format.dataBytes >= 0) {
        want = std::min(want, m_format.dataBytes - m_bytesRead);
    }
    got = plat::ReadFully(m_fd, block, want);
    if (got < 0) {
        m_failure = std::string("a read failed (") + std::strerror(errno) + ")";
        return 0;
    }
    m_bytesRead += got;
    // Only an announced length can be missed; without one, a short read is the ordinary end of the
    // stream. Either way m_failure stays empty.
    if (got < want && m_format.dataBytes >= 0) {
        m_endedEarly = true;
        if (m_endedEarlyOut != nullptr) {
            *m_endedEarlyOut = true;
        }
    }
    // Bytes of an incomplete last frame are dropped: 10 bytes of 4-byte frames count as 2 frames.
    return static_cast<int32_t>(got / frameBytes);
}

// Channel 1 of a 24-bit stereo block starts at byte 3 and advances 6 bytes a frame.
void WaveStreamSource::Convert(const void* block, int32_t count, int channel, float* out) const {
    const int bytes = m_format.BytesPerSample();
    const uint8_t* in = static_cast<const uint8_t*>(block) + channel * bytes;
    const int stride = FrameBytes();
    for (int32_t i = 0; i < count; ++i) {
        out[i] = WideFrameValue(in + i * stride, m_format.format, m_eight);
    }
}

// Copies the samples, without the header, to `spool` from its byte 0 on, up to the announced
// length or the end of the stream. Returns the number of whole frames that arrived, which may be
// fewer than announced, or -1 with the reason.
int64_t SpoolSamples(int in, const WaveFormat& format, int spool, std::string& reason) {
    std::vector<uint8_t> buffer(1 << 20);
    int64_t total = 0;
    for (;;) {
        int64_t want = static_cast<int64_t>(buffer.size());
        if (format.dataBytes >= 0) {
            want = std::min(want, format.dataBytes - total);
        }
        if (want <= 0) {
            break;
        }
        const int64_t got = plat::ReadFully(in, buffer.data(), want);
        if (got < 0) {
            reason = std::string("a read failed (") + std::strerror(errno) + ")";
            return -1;
        }
        if (!plat::WriteFully(spool, buffer.data(), got, total)) {
            reason = std::string("its samples cannot be kept in a temporary file (") +
                     std::strerror(errno) + ")";
            return -1;
        }
        total += got;
        if (got < want) {
            break;
        }
    }
    return total / format.FrameBytes();
}

// ---- WaveStreamTarget -------------------------------------------------------------------

WaveStreamTarget::WaveStreamTarget(int fd, const WaveFormat& format, int64_t frames,
                                   bool rewritable)
    : m_fd(fd), m_format(format), m_frames(frames), m_rewritable(rewritable) {}

// With a known frame count the header carries its sizes from the start, which is the only chance
// to give them when the output is a pipe.
bool WaveStreamTarget::Start() {
    const int64_t bytes = m_frames == kUnknownFrames ? -1 : m_frames * m_format.FrameBytes();
    // A file of unknown length keeps room for the ds64 chunk it may need at the end.
    const std::vector<uint8_t> header = WaveHeader(m_format, bytes, m_rewritable && bytes < 0);
    m_headerBytes = static_cast<int64_t>(header.size());
    m_started = plat::WriteFully(m_fd, header.data(), m_headerBytes);
    if (!m_started) {
        m_error = errno;
    }
    return m_started;
}

void WaveStreamTarget::Convert(const double* values, int32_t count, int channel,
                               void* block) const {
    const int bytes = m_format.BytesPerSample();
    uint8_t* out = static_cast<uint8_t*>(block) + channel * bytes;
    const int stride = FrameBytes();
    for (int32_t j = 0; j < count; ++j) {
        WideOutputSample(values[j], m_format.format, out + j * stride);
    }
}

// Reports all of the frames or none, though part of a failed block may have gone out. After the
// first failure nothing more is written, so m_error keeps the original cause.
int32_t WaveStreamTarget::Write(int32_t count, const void* block) {
    if (m_error != 0) {
        return 0;
    }
    if (!plat::WriteFully(m_fd, block, static_cast<int64_t>(count) * FrameBytes())) {
        m_error = errno;
        return 0;
    }
    return count;
}

std::string WaveStreamTarget::WriteFailure() const {
    if (m_error == EPIPE) {
        return "the reader of the stream went away: broken pipe";
    }
    return m_error > 0 ? std::strerror(m_error) : "unknown error";
}

// The header stays as Start wrote it when the output cannot be rewritten or when the frame count
// came out as announced.
bool WaveStreamTarget::Finish(int64_t frames, bool) {
    if (!m_started) {
        return false;
    }
    if (!m_rewritable || frames == m_frames) {
        return true;
    }
    const int64_t bytes = frames * m_format.FrameBytes();
    // Finds out whether the header at the start of the file has the 36 extra bytes, since the new
    // one must have the same length. If Start wrote an 80-byte RF64 header and the result now fits
    // plain RIFF, a header without room would take 44 bytes; the difference asks for room, and a
    // JUNK chunk fills the place of ds64.
    const bool room =
        m_frames == kUnknownFrames ||
        m_headerBytes != static_cast<int64_t>(WaveHeader(m_format, bytes, false).size());
    const std::vector<uint8_t> header = WaveHeader(m_format, bytes, room);
    if (static_cast<int64_t>(header.size()) != m_headerBytes) {
        return false;  // cannot happen: the layout was chosen for this at the start
    }
    // Writes at offset 0, over the old header; the samples behind it stay where they are.
    if (!plat::WriteFully(m_fd, header.data(), m_headerBytes, 0)) {
        m_error = errno;
        return false;
    }
    return true;
}
