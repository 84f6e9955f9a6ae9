// PCM WAV files: the header reader and writer, sample transfers and the channel views.
#include "audio/waveform.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

static_assert(std::endian::native == std::endian::little,
              "16-bit samples move between the file and int16 buffers unconverted");

namespace {

// Frames per chunk of ReadChannels and WriteChannels, and their staging area in bytes.
constexpr int kChunkFrames = 16384;
constexpr int kStagingBytes = 65536;

// Frames per chunk of ReadChannels and WriteChannels for a format, 0 for the formats they
// do not move: 8 or 16 bits in one or two channels, or 16 bits in more.
int ChannelChunkFrames(int channels, int bits) {
    if ((channels == 1 || channels == 2) && (bits == 8 || bits == 16)) {
        return kChunkFrames;
    }
    return channels > 2 && bits == 16 ? kChunkFrames / channels : 0;
}

int16_t* Staging() {
    // One per thread: the processing thread and the user-interface thread both use streams.
    thread_local int16_t staging[kStagingBytes / 2];
    return staging;
}

void PutU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    PutU16(p, v);
    PutU16(p + 2, v >> 16);
}
uint32_t GetU32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A double truncated toward zero, then taken modulo 2^32 as the 32-bit header field holds
// it; 0 for values no integer can hold (NaN, infinities, beyond ±2^63).
uint32_t TruncatedLow32(double value) {
    if (!(std::fabs(value) < 9.2e18)) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

bool SameLetters(const uint8_t* id, const char* wanted) {
    for (int i = 0; i < 4; ++i) {
        int a = id[i], b = static_cast<unsigned char>(wanted[i]);
        if (a >= 'a' && a <= 'z') {
            a -= 'a' - 'A';
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- Opening and closing ----------------------------------------------------------------

Waveform_::~Waveform_() {
    Close();
}

int Waveform_::AllocateChannels(int64_t dataStart) {
    try {
        try {
            m_channelStart.reset(new int64_t[m_channels > 0 ? m_channels : 1]);
        } catch (const std::bad_alloc&) {
            throw static_cast<int>(ErrorMemory);
        }
    } catch (int code) {
        m_error = code;
        return 0;
    }
    for (int k = 0; k < m_channels; ++k) {
        m_channelStart[k] = dataStart + static_cast<int64_t>(k) * m_bytesPerSample;
    }
    m_playCursor = AddCursor();
    if (m_playCursor >= 0) {
        m_cursors[m_playCursor].Seek(dataStart, 0);
    }
    return 1;
}

int Waveform_::OpenRead(std::string& path, int mode) {
    if (m_openMode != 0) {
        Close();
    }
    if (!OpenExisting(path, mode)) {
        m_error = ErrorOpen;
        m_errorDetail = errno;
        return 0;
    }
    if (!ReadHeader() || !FindDataChunk()) {
        m_error = ErrorHeader;
        return 0;
    }
    return AllocateChannels(m_cursors[0].m_pos);
}

int Waveform_::OpenWrite(std::string& path) {
    if (m_openMode != 0) {
        Close();
    }
    return StartWrite(CreateNew(path));
}

int Waveform_::OpenWriteHost(const std::string& hostPath) {
    if (m_openMode != 0) {
        Close();
    }
    return StartWrite(CreateNewHost(hostPath));
}

int Waveform_::StartWrite(int created) {
    m_trailer.clear();
    m_trailerBytes = 0;
    if (!created) {
        m_error = ErrorCreate;
        m_errorDetail = errno;
        return 0;
    }
    if (!WriteHeader()) {
        return 0;
    }
    return AllocateChannels(kHeaderBytes);
}

int Waveform_::Close() {
    StopPlayback();
    if (m_openMode == 2 && !WriteTrailer()) {
        return 0;
    }
    if (m_openMode == 2 && !WriteHeader()) {
        return 0;
    }
    if (m_openMode != 0 && !CloseFile()) {
        return 0;
    }
    m_channelStart.reset();
    return 1;
}

// ---- Header -----------------------------------------------------------------------------

namespace {

// Reads `count` bytes at cursor 0; false when fewer came.
bool ReadExactly(BufferedFile& file, int count, uint8_t* out) {
    return file.m_cursorCount > 0 && file.m_cursors[0].Read(count, out) == count;
}

// Four bytes that can name a chunk: printable ASCII, as the RIFF rules ask (a space pads
// short names).
bool PlausibleId(const uint8_t* id) {
    for (int i = 0; i < 4; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

// Cursor 0 stands at the end of the body of a chunk of odd size. The RIFF rules put a pad
// byte there, which some writers leave out; the bytes that follow tell which form the file
// has. The form in which the wanted chunk follows wins; else a zero followed by a name is
// the pad byte, and a name right away means there is none. When neither reads as a name
// the pad byte is skipped, as the rules say.
void SkipPadByte(BufferedFile& file, const char* wanted) {
    FileCursor& cursor = file.m_cursors[0];
    const int64_t end = cursor.m_pos;
    uint8_t next[5];
    const int got = cursor.Read(5, next);
    const bool unpadded = got >= 4 && PlausibleId(next);
    const bool padded = got >= 5 && PlausibleId(next + 1);
    bool skip;
    if (padded && std::memcmp(next + 1, wanted, 4) == 0) {
        skip = true;
    } else if (unpadded && std::memcmp(next, wanted, 4) == 0) {
        skip = false;
    } else {
        skip = !unpadded || (padded && next[0] == 0);
    }
    cursor.Seek(end + (skip ? 1 : 0), 0);
}

// Walks chunks from cursor 0 until one named `id`; on success cursor 0 stands at its body
// and `*size` holds its stated size. Sizes are not trusted: one that points past the end
// of the file makes the next read fail, which ends the walk.
bool FindChunk(BufferedFile& file, const char* id, uint32_t* size) {
    uint8_t head[8];
    for (;;) {
        if (!ReadExactly(file, 4, head) || !ReadExactly(file, 4, head + 4)) {
            return false;
        }
        *size = GetU32(head + 4);
        if (std::memcmp(head, id, 4) == 0) {
            return true;
        }
        if (file.m_cursors[0].Seek(*size, 1) < 0) {
            return false;
        }
        if (*size % 2 == 1) {
            SkipPadByte(file, id);
        }
    }
}

// The tail of the sub-format identifier of the extensible header: the sub-format's code
// (1 PCM, 3 float) in two bytes, then these fourteen.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Bytes of an extensible "fmt " body: the 16 of PCM, the extra-size field, valid bits,
// channel mask and the 16-byte sub-format.
constexpr uint32_t kExtensibleFmtBytes = 40;

}  // namespace

int Waveform_::ReadHeader() {
    auto fail = [this](HeaderFault fault) {
        m_error = ErrorHeader;
        m_errorDetail = DetailOf(fault);
        return 0;
    };
    m_formatTag = m_subFormat = -1;
    m_dataClaimed = m_dataBytes = -1;
    uint8_t b[4];
    if (m_cursorCount < 1 || m_cursors[0].Seek(0, 0) < 0) {
        return fail(HeaderFault::Riff);
    }
    if (!ReadExactly(*this, 4, b) || !SameLetters(b, "RIFF") || !ReadExactly(*this, 4, b)) {
        return fail(HeaderFault::Riff);
    }
    if (!ReadExactly(*this, 4, b) || !SameLetters(b, "WAVE")) {
        return fail(HeaderFault::Wave);
    }
    uint32_t fmtSize = 0;
    if (!FindChunk(*this, "fmt ", &fmtSize)) {
        return fail(HeaderFault::Fmt);
    }
    const int64_t fmtBody = m_cursors[0].m_pos;
    if (!ReadExactly(*this, 2, b)) {
        return fail(HeaderFault::FormatTag);
    }
    m_formatTag = b[0] | (b[1] << 8);

    // The fields are read as far as they are there, also for a format that is refused, so
    // that the refusal can name what the file holds ("24-bit", "floating point").
    std::optional<HeaderFault> missing;  // the first field that is not there
    if (ReadExactly(*this, 2, b)) {
        m_channels = b[0] | (b[1] << 8);
    } else {
        missing = HeaderFault::Channels;
    }
    if (!missing && ReadExactly(*this, 4, b)) {
        m_sampleRate = static_cast<double>(GetU32(b));
    } else if (!missing) {
        missing = HeaderFault::SampleRate;
    }
    if (!missing && !ReadExactly(*this, 4, b)) {
        missing = HeaderFault::ByteRate;
    }
    if (!missing && !ReadExactly(*this, 2, b)) {
        missing = HeaderFault::BlockAlign;
    }
    if (!missing && ReadExactly(*this, 2, b)) {
        m_bits = static_cast<int16_t>(b[0] | (b[1] << 8));
        m_bytesPerSample = static_cast<int16_t>((m_bits + 7) / 8);
    } else if (!missing) {
        missing = HeaderFault::BitsPerSample;
    }

    bool pcm = m_formatTag == kTagPcm || (m_acceptFloat && m_formatTag == kTagFloat);
    if (m_formatTag == kTagExtensible && !missing && fmtSize >= kExtensibleFmtBytes) {
        // Extra size, valid bits and channel mask, then the sub-format. The samples are laid
        // out as in a plain PCM file with the container width m_bits.
        uint8_t extension[24];
        if (ReadExactly(*this, 24, extension)) {
            m_subFormat = extension[8] | (extension[9] << 8);
            pcm = (m_subFormat == kTagPcm || (m_acceptFloat && m_subFormat == kTagFloat)) &&
                  std::memcmp(extension + 10, kSubFormatTail, sizeof kSubFormatTail) == 0;
        }
    }
    if (!pcm) {
        return fail(HeaderFault::FormatTag);
    }
    if (missing) {
        return fail(*missing);
    }
    // A frame count needs at least one channel and one bit per sample, and a rate must be
    // one that a header can state again: such files are refused at the field that makes
    // them unusable.
    if (m_channels < 1) {
        return fail(HeaderFault::Channels);
    }
    if (!(m_sampleRate >= kMinSampleRate && m_sampleRate <= kMaxSampleRate)) {
        return fail(HeaderFault::SampleRate);
    }
    if (m_bits < 1) {
        return fail(HeaderFault::BitsPerSample);
    }
    m_cursors[0].Seek(fmtBody + fmtSize, 0);
    if (fmtSize % 2 == 1) {
        SkipPadByte(*this, "data");
    }
    return 1;
}

int Waveform_::FindDataChunk() {
    auto fail = [this]() {
        m_error = ErrorHeader;
        m_errorDetail = DetailOf(HeaderFault::Data);
        return 0;
    };
    uint32_t size = 0;
    if (m_cursorCount < 1 || m_channels < 1 || m_bytesPerSample < 1 ||
        !FindChunk(*this, "data", &size)) {
        return fail();
    }
    m_dataClaimed = size;
    const int64_t dataStart = m_cursors[0].m_pos;
    const int64_t length = FileLength();
    if (length < 0) {
        m_ioError = errno;
        return fail();
    }
    // The file layer reaches the bytes below 4 GiB.
    const int64_t held =
        std::max<int64_t>(0, std::min<int64_t>(length, int64_t{1} << 32) - dataStart);
    const int64_t bytes = std::min<int64_t>(size, held);
    if (bytes > m_dataLimit) {
        return fail();  // beyond what this stream's owner serves
    }
    m_dataBytes = bytes;
    m_frames = bytes / m_channels / m_bytesPerSample;
    return 1;
}

int Waveform_::WriteHeader() {
    m_bytesPerSample = static_cast<int16_t>((m_bits + 7) / 8);
    const uint32_t blockAlign =
        static_cast<uint32_t>(m_bytesPerSample) * static_cast<uint32_t>(m_channels);
    const uint32_t dataBytes = static_cast<uint32_t>(m_bytesPerSample) *
                               static_cast<uint32_t>(m_frames) * static_cast<uint32_t>(m_channels);
    const double byteRate = static_cast<double>(m_bytesPerSample) * m_channels * m_sampleRate;

    // Each field with the detail its failure reports.
    struct Field {
        int size;
        uint32_t value;
        const char* id;
        HeaderFault detail;
    };
    const Field fields[] = {
        {4, 0, "RIFF", HeaderFault::Riff},
        {4, dataBytes + 50 + m_trailerBytes, nullptr, HeaderFault::Riff},
        {4, 0, "WAVE", HeaderFault::Wave},
        {4, 0, "fmt ", HeaderFault::Fmt},
        {4, 18, nullptr, HeaderFault::Fmt},
        {2, m_formatTag == kTagFloat ? unsigned{kTagFloat} : unsigned{kTagPcm}, nullptr,
         HeaderFault::FormatTag},
        {2, static_cast<uint32_t>(m_channels) & 0xFFFF, nullptr, HeaderFault::Channels},
        {4, TruncatedLow32(m_sampleRate), nullptr, HeaderFault::SampleRate},
        {4, TruncatedLow32(byteRate), nullptr, HeaderFault::ByteRate},
        {2, blockAlign & 0xFFFF, nullptr, HeaderFault::BlockAlign},
        {2, static_cast<uint16_t>(m_bits), nullptr, HeaderFault::BitsPerSample},
        {2, 0, nullptr, HeaderFault::BitsPerSample},
        {4, 0, "fact", HeaderFault::Fmt},
        {4, 4, nullptr, HeaderFault::Fmt},
        {4, static_cast<uint32_t>(m_frames), nullptr, HeaderFault::Fmt},
        {4, 0, "data", HeaderFault::Fmt},
        {4, dataBytes, nullptr, HeaderFault::Fmt},
    };
    if (m_cursorCount < 1 || m_cursors[0].Seek(0, 0) < 0) {
        m_error = ErrorHeaderWrite;
        m_errorDetail = DetailOf(HeaderFault::Riff);
        return 0;
    }
    for (const Field& f : fields) {
        uint8_t bytes[4];
        if (f.id != nullptr) {
            std::memcpy(bytes, f.id, 4);
        } else if (f.size == 4) {
            PutU32(bytes, f.value);
        } else {
            PutU16(bytes, f.value);
        }
        if (m_cursors[0].Write(f.size, bytes) != f.size) {
            m_error = ErrorHeaderWrite;
            m_errorDetail = DetailOf(f.detail);
            return 0;
        }
    }
    return 1;
}

int Waveform_::WriteTrailer() {
    if (m_trailer.empty() || m_trailerBytes != 0) {
        return 1;
    }
    m_bytesPerSample = static_cast<int16_t>((m_bits + 7) / 8);
    const int64_t dataBytes = int64_t{m_bytesPerSample} * m_frames * m_channels;
    std::string bytes = dataBytes % 2 != 0 ? std::string(1, '\0') + m_trailer : m_trailer;
    if (kHeaderBytes + dataBytes + static_cast<int64_t>(bytes.size()) > (int64_t{1} << 32) - 8) {
        return 1;  // beyond the 4 GiB the file can have: the sound goes without them
    }
    if (m_cursorCount < 1 || m_cursors[0].Seek(kHeaderBytes + dataBytes, 0) < 0 ||
        m_cursors[0].Write(static_cast<int>(bytes.size()), bytes.data()) !=
            static_cast<int>(bytes.size())) {
        m_error = ErrorHeaderWrite;
        m_errorDetail = DetailOf(HeaderFault::Riff);
        return 0;
    }
    m_trailerBytes = static_cast<uint32_t>(bytes.size());
    return 1;
}

int Waveform_::CommitCounts() {
    if (m_openMode != 2 || !Flush()) {
        return 0;
    }
    // The fields as WriteHeader lays them out; the bytes between them do not change.
    m_bytesPerSample = static_cast<int16_t>((m_bits + 7) / 8);
    const uint32_t dataBytes = static_cast<uint32_t>(m_bytesPerSample) *
                               static_cast<uint32_t>(m_frames) * static_cast<uint32_t>(m_channels);
    FileBlock* first = GetBlock(0);
    if (first == nullptr || first->m_length < kHeaderBytes) {
        return 0;
    }
    uint8_t counts[kHeaderBytes - 4];
    std::memcpy(counts, first->m_data.get() + 4, sizeof counts);
    PutU32(counts, dataBytes + 50 + m_trailerBytes);           // bytes 4 ... 7
    PutU32(counts + 46 - 4, static_cast<uint32_t>(m_frames));  // 46 ... 49
    PutU32(counts + 54 - 4, dataBytes);                        // 54 ... 57
    if (!WriteThrough(4, counts, sizeof counts)) {
        m_error = ErrorHeaderWrite;
        m_errorDetail = DetailOf(HeaderFault::Fmt);
        return 0;
    }
    return 1;
}

// ---- Positions --------------------------------------------------------------------------

int64_t Waveform_::SampleOffset(int channel, int64_t frame) {
    if (!m_channelStart || channel < 0 || channel >= m_channels) {
        return -1;  // not open, or no such channel: no position
    }
    int64_t offset = 0;
    if (__builtin_mul_overflow(frame, static_cast<int64_t>(m_bytesPerSample) * m_channels,
                               &offset) ||
        __builtin_add_overflow(offset, m_channelStart[channel], &offset)) {
        return -1;  // no byte position that far away
    }
    return offset;
}

int64_t Waveform_::Seek(int channel, int64_t frame, int cursor) {
    if (cursor < 0 || cursor >= m_cursorCount) {
        return -1;
    }
    return m_cursors[cursor].Seek(SampleOffset(channel, frame), 0);
}

// ---- Single samples ---------------------------------------------------------------------

bool Waveform_::FailedInsideData(int64_t from, int asked, int got) {
    if (got >= asked || !m_channelStart || m_channels < 1 || m_bytesPerSample < 1) {
        return false;
    }
    const int64_t dataEnd =
        m_channelStart[0] + m_frames * static_cast<int64_t>(m_bytesPerSample) * m_channels;
    if (from + std::max(got, 0) >= dataEnd) {
        return false;  // the end of the data, or a read that started beyond it
    }
    m_error = ErrorRead;
    m_errorDetail = m_ioError;
    return true;
}

int Waveform_::ReadSample16(int16_t* sample) {
    uint8_t b[2];
    if (m_cursorCount < 1) {
        m_error = ErrorRead;
        return 0;
    }
    const int64_t from = m_cursors[0].m_pos;
    m_ioError = 0;
    const int got = m_cursors[0].Read(2, b);
    if (got != 2) {
        if (!FailedInsideData(from, 2, got)) {
            m_error = ErrorRead;
        }
        return 0;
    }
    *sample = static_cast<int16_t>(b[0] | (b[1] << 8));
    return 1;
}

int Waveform_::ReadSample8(int8_t* sample) {
    uint8_t b;
    if (m_cursorCount < 1) {
        m_error = ErrorRead;
        return 0;
    }
    const int64_t from = m_cursors[0].m_pos;
    m_ioError = 0;
    const int got = m_cursors[0].Read(1, &b);
    if (got != 1) {
        if (!FailedInsideData(from, 1, got)) {
            m_error = ErrorRead;
        }
        return 0;
    }
    *sample = static_cast<int8_t>(b - 128);
    return 1;
}

int Waveform_::WriteSample16(int16_t sample) {
    uint8_t b[2];
    PutU16(b, static_cast<uint16_t>(sample));
    if (m_cursorCount < 1 || m_cursors[0].Write(2, b) != 2) {
        m_error = ErrorWrite;
        return 0;
    }
    return 1;
}

int Waveform_::WriteSample8(int8_t sample) {
    uint8_t b = static_cast<uint8_t>(sample + 128);
    if (m_cursorCount < 1 || m_cursors[0].Write(1, &b) != 1) {
        m_error = ErrorWrite;
        return 0;
    }
    return 1;
}

// ---- Frame blocks -----------------------------------------------------------------------

namespace {

// Byte count of `frames` frames of `sampleBytes` × `channels`, or -1 when it does not fit
// an int (the cursor's count).
int TransferBytes(int frames, int channels, int sampleBytes) {
    int64_t bytes = static_cast<int64_t>(frames) * channels * sampleBytes;
    return (bytes > INT_MAX) ? -1 : static_cast<int>(bytes);
}

}  // namespace

int Waveform_::ReadBytes(int bytes, void* buffer) {
    if (bytes < 0 || m_cursorCount < 1) {
        return -1;
    }
    const int64_t from = m_cursors[0].m_pos;
    m_ioError = 0;
    const int got = m_cursors[0].Read(bytes, buffer);
    if (got >= 0) {
        FailedInsideData(from, bytes, got);
    }
    return got;
}

int Waveform_::Read16(int frames, int16_t* buffer) {
    const int got = ReadBytes(TransferBytes(frames, m_channels, 2), buffer);
    if (got < 0) {
        return -1;
    }
    return m_channels > 0 ? got / 2 / m_channels : 0;
}

int Waveform_::Read8(int frames, uint8_t* buffer) {
    const int got = ReadBytes(TransferBytes(frames, m_channels, 1), buffer);
    if (got < 0) {
        return -1;
    }
    return m_channels > 0 ? got / m_channels : 0;
}

int Waveform_::ReadFrames(int frames, void* buffer) {
    const int got = ReadBytes(TransferBytes(frames, m_channels, m_bytesPerSample), buffer);
    if (got < 0) {
        return -1;
    }
    return m_channels > 0 && m_bytesPerSample > 0 ? got / m_bytesPerSample / m_channels : 0;
}

int Waveform_::WriteFrames(int frames, const void* buffer) {
    const int bytes = TransferBytes(frames, m_channels, m_bytesPerSample);
    const int put = (bytes < 0 || m_cursorCount < 1) ? -1 : m_cursors[0].Write(bytes, buffer);
    if (put < 0) {
        return -1;
    }
    return m_channels > 0 && m_bytesPerSample > 0 ? put / m_bytesPerSample / m_channels : 0;
}

int Waveform_::Write16(int frames, const int16_t* buffer) {
    int bytes = TransferBytes(frames, m_channels, 2);
    int put = (bytes < 0 || m_cursorCount < 1) ? -1 : m_cursors[0].Write(bytes, buffer);
    if (put < 0) {
        return -1;
    }
    return m_channels > 0 ? put / 2 / m_channels : 0;
}

int Waveform_::Write8(int frames, const uint8_t* buffer) {
    int bytes = TransferBytes(frames, m_channels, 1);
    int put = (bytes < 0 || m_cursorCount < 1) ? -1 : m_cursors[0].Write(bytes, buffer);
    if (put < 0) {
        return -1;
    }
    return m_channels > 0 ? put / m_channels : 0;
}

int Waveform_::ReadChannels(int frames, int16_t* const* buffers) {
    const bool eight = m_bits == 8, sixteen = m_bits == 16;
    const int chunk = ChannelChunkFrames(m_channels, m_bits);
    if (chunk < 1 || frames < 1) {
        return 0;
    }
    int16_t* staged16 = Staging();
    uint8_t* staging = reinterpret_cast<uint8_t*>(staged16);
    int done = 0;
    while (done < frames) {
        const int want = std::min(chunk, frames - done);
        int got;
        if (m_channels == 1 && sixteen) {
            got = Read16(want, buffers[0] + done);
        } else if (eight) {
            got = Read8(want, staging);
            for (int i = 0; i < got; ++i) {
                for (int c = 0; c < m_channels; ++c) {
                    buffers[c][done + i] = static_cast<int16_t>(staging[i * m_channels + c] - 128);
                }
            }
        } else {
            got = Read16(want, staged16);
            for (int i = 0; i < got; ++i) {
                for (int c = 0; c < m_channels; ++c) {
                    buffers[c][done + i] = staged16[i * m_channels + c];
                }
            }
        }
        if (got > 0) {
            done += got;
        }
        if (got < want) {
            break;
        }
    }
    return done;
}

int Waveform_::WriteChannels(int frames, const int16_t* const* buffers) {
    const bool eight = m_bits == 8, sixteen = m_bits == 16;
    const int chunk = ChannelChunkFrames(m_channels, m_bits);
    if (chunk < 1 || frames < 1) {
        return 0;
    }
    int16_t* staged16 = Staging();
    uint8_t* staging = reinterpret_cast<uint8_t*>(staged16);
    int done = 0;
    while (done < frames) {
        const int want = std::min(chunk, frames - done);
        int put;
        if (m_channels == 1 && sixteen) {
            put = Write16(want, buffers[0] + done);
        } else if (eight) {
            for (int i = 0; i < want; ++i) {
                for (int c = 0; c < m_channels; ++c) {
                    staging[i * m_channels + c] = static_cast<uint8_t>(buffers[c][done + i] + 128);
                }
            }
            put = Write8(want, staging);
        } else {
            for (int i = 0; i < want; ++i) {
                for (int c = 0; c < m_channels; ++c) {
                    staged16[i * m_channels + c] = buffers[c][done + i];
                }
            }
            put = Write16(want, staged16);
        }
        if (put > 0) {
            done += put;
        }
        if (put < want) {
            break;
        }
    }
    return done;
}
