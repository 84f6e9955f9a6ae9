/*
 * Opens, describes and moves the samples of sound files through libsndfile for the frame pipeline.
 * A SoundFile owns one handle from OpenRead or Create until Close, while SoundSource and
 * SoundTarget only borrow the file: it must be open before they are built, because they copy its
 * channel count then, and it must outlive them. Their blocks hold interleaved four-byte items,
 * floats or left-justified integers; the coding helpers decide which of the two a source reads,
 * and a target is told by its format. Convert handles one channel of a block in memory, while Read
 * and Write move whole blocks from and to the file.
 */
#include "engine/sound_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

int Coding(int format) {
    return format & SF_FORMAT_SUBMASK;
}

}  // namespace

// ---- SoundFile --------------------------------------------------------------------------

SoundFile::~SoundFile() {
    // The outcome of this Close is lost, so a caller that must know whether a created file was
    // written whole calls Close itself first.
    Close();
}

bool SoundFile::OpenRead(const std::string& path) {
    Close();
    m_info = SF_INFO{};
    m_file = sf_open(path.c_str(), SFM_READ, &m_info);
    if (m_file == nullptr) {
        // There is no handle to ask after a failed open; the null handle gives the reason of the
        // latest failed one.
        m_error = sf_strerror(nullptr);
        return false;
    }
    m_created = false;
    return true;
}

bool SoundFile::Create(const std::string& path, int format, int channels, int rate) {
    Close();
    m_info = SF_INFO{};
    m_info.format = format;
    m_info.channels = channels;
    m_info.samplerate = rate;
    // Asked before sf_open, because opening for writing truncates the path: a refused combination
    // leaves an existing file there as it was.
    if (!sf_format_check(&m_info)) {
        m_error = "the container cannot hold these samples";
        return false;
    }
    m_file = sf_open(path.c_str(), SFM_WRITE, &m_info);
    if (m_file == nullptr) {
        m_error = sf_strerror(nullptr);
        return false;
    }
    m_created = true;
    return true;
}

bool SoundFile::Close() {
    if (m_file == nullptr) {
        return true;
    }
    if (m_created) {
        sf_write_sync(m_file);
    }
    // The error state and its text belong to the handle and must be taken before sf_close frees
    // it.
    const int failed = sf_error(m_file);
    if (failed != SF_ERR_NO_ERROR) {
        m_error = sf_strerror(m_file);
    }
    const int closed = sf_close(m_file);
    m_file = nullptr;
    // The text of an earlier error wins: the close's own reason is kept only when there was none
    // before it.
    if (closed != 0 && failed == SF_ERR_NO_ERROR) {
        m_error = sf_error_number(closed);
    }
    // A pending error fails only a created file, whose samples may be incomplete; a file that was
    // read needs just a successful sf_close.
    return closed == 0 && (failed == SF_ERR_NO_ERROR || !m_created);
}

std::vector<int> SoundFile::ChannelMap() const {
    // libsndfile checks the byte size against the channel count, so the buffer must be exactly one
    // int per channel: two ints for stereo.
    std::vector<int> map(std::max(m_info.channels, 0));
    if (m_file == nullptr || map.empty() ||
        sf_command(m_file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) != SF_TRUE) {
        return {};
    }
    return map;
}

bool SoundFile::SetChannelMap(const std::vector<int>& map) {
    std::vector<int> copy = map;
    return m_file != nullptr && static_cast<int>(map.size()) == m_info.channels &&
           sf_command(m_file, SFC_SET_CHANNEL_MAP_INFO, copy.data(),
                      static_cast<int>(copy.size() * sizeof(int))) == SF_TRUE;
}

SoundTags SoundFile::Tags() const {
    SoundTags tags;
    if (m_file == nullptr) {
        return tags;
    }
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind) {
        const char* text = sf_get_string(m_file, kind);
        if (text != nullptr && *text != '\0') {
            tags.strings.emplace_back(kind, text);
        }
    }
    return tags;
}

void SoundFile::SetTags(const SoundTags& tags) {
    if (m_file == nullptr) {
        return;
    }
    for (const auto& [kind, text] : tags.strings) {
        // A container without room for a kind of tag refuses it; the others still go.
        sf_set_string(m_file, kind, text.c_str());
    }
}

// ---- Formats ----------------------------------------------------------------------------

bool LossyCoding(int format) {
    switch (Coding(format)) {
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

bool FloatCoding(int format) {
    const int coding = Coding(format);
    return coding == SF_FORMAT_FLOAT || coding == SF_FORMAT_DOUBLE || LossyCoding(format);
}

SampleFormat CodingFormat(int format) {
    switch (Coding(format)) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_DPCM_8:
            // Signed and unsigned 8-bit codings can share one value because libsndfile hands both
            // over as the same left-justified integers.
            return SampleFormat::Unsigned8;
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610:
        case SF_FORMAT_DWVW_16:
        case SF_FORMAT_DPCM_16:
        case SF_FORMAT_ALAC_16:
        case SF_FORMAT_NMS_ADPCM_16:
            return SampleFormat::Signed16;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_24:
            return SampleFormat::Signed24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32:
            return SampleFormat::Signed32;
        default:
            // Whatever is neither listed above nor float, such as G.721 ADPCM, ends as Other,
            // which SoundSource::Usable refuses.
            return FloatCoding(format) ? SampleFormat::Float32 : SampleFormat::Other;
    }
}

std::string FormatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    std::string container;
    switch (info.format) {
        case SF_FORMAT_WAV:
            container = "WAV";
            break;
        case SF_FORMAT_WAVEX:
            container = "WAV (extensible)";
            break;
        case SF_FORMAT_RF64:
            container = "RF64 WAV";
            break;
        case SF_FORMAT_W64:
            container = "Sony Wave64";
            break;
        case SF_FORMAT_FLAC:
            container = "FLAC";
            break;
        case SF_FORMAT_MPEG:
            container = "MP3";
            break;
        case SF_FORMAT_OGG:
            switch (Coding(format)) {
                case SF_FORMAT_OPUS:
                    return "Ogg Opus";
                case SF_FORMAT_VORBIS:
                    return "Ogg Vorbis";
                default:
                    return "Ogg";
            }
        default:
            // Only the container bits are set in info.format, so libsndfile looks up the
            // container's name; it returns 0 on success.
            if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 &&
                info.name != nullptr) {
                container = info.name;
            } else {
                container = "sound file";
            }
    }
    return container;
}

// ---- SoundSource ------------------------------------------------------------------------

SoundSource::SoundSource(SoundFile& file, bool eightBitFrames)
    : m_file(file),
      m_channels(file.Info().channels),
      m_float(FloatCoding(file.Info().format)),
      m_eight(eightBitFrames) {}

bool SoundSource::Usable() const {
    return m_file.IsOpen() && m_channels > 0 &&
           CodingFormat(m_file.Info().format) != SampleFormat::Other;
}

int64_t SoundSource::Frames() const {
    return m_file.Info().seekable && m_file.Info().frames >= 0 ? m_file.Info().frames
                                                               : kUnknownFrames;
}

int32_t SoundSource::Read(int64_t first, int32_t count, void* block) {
    m_failure.clear();
    // Consecutive reads go on without a seek: 4096 frames read from 0 leave m_position at 4096,
    // where the next block starts.
    if (first != m_position) {
        if (sf_seek(m_file.Handle(), first, SEEK_SET) != first) {
            m_failure = std::string("a seek failed (") + sf_strerror(m_file.Handle()) + ")";
            return 0;
        }
        m_position = first;
    }
    const sf_count_t got = m_float
                               ? sf_readf_float(m_file.Handle(), static_cast<float*>(block), count)
                               : sf_readf_int(m_file.Handle(), static_cast<int*>(block), count);
    const int32_t frames = static_cast<int32_t>(std::clamp<sf_count_t>(got, 0, count));
    m_position += frames;
    if (frames < count) {
        // libsndfile's own error comes first. Without one, a short read is a failure only before
        // the announced end: of 1000 frames, asking for 4096 and getting 1000 is the normal end,
        // getting 900 is not.
        if (sf_error(m_file.Handle()) != SF_ERR_NO_ERROR) {
            m_failure = std::string("a read failed (") + sf_strerror(m_file.Handle()) + ")";
        } else if (Frames() != kUnknownFrames && m_position < Frames()) {
            m_failure = "the file ends before the samples its header announces";
        }
    }
    return frames;
}

void SoundSource::Convert(const void* block, int32_t count, int channel, float* out) const {
    // Integers and floats are both four bytes in the block, in this machine's order.
    const uint8_t* in = static_cast<const uint8_t*>(block) + channel * 4;
    // Steps over whole frames: in stereo, channel 1 starts at byte 4 and its sample of frame 3
    // lies at byte 4 + 3 * 8 = 28.
    const int stride = m_channels * 4;
    const SampleFormat format = m_float ? SampleFormat::Float32 : SampleFormat::Signed32;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = WideFrameValue(in + i * stride, format, m_eight);
    }
}

// ---- SoundTarget ------------------------------------------------------------------------

SoundTarget::SoundTarget(SoundFile& file, SampleFormat format)
    : m_file(file), m_format(format), m_channels(file.Info().channels) {}

bool SoundTarget::Usable() const {
    return m_file.IsOpen() && m_channels > 0 && m_format != SampleFormat::Other;
}

void SoundTarget::Convert(const double* values, int32_t count, int channel, void* block) const {
    uint8_t* out = static_cast<uint8_t*>(block) + channel * 4;
    const int stride = m_channels * 4;
    for (int32_t j = 0; j < count; ++j) {
        uint8_t* p = out + j * stride;
        if (m_format == SampleFormat::Float32) {
            WideOutputSample(values[j], SampleFormat::Float32, p);
            continue;
        }
        uint8_t sample[4] = {0, 0, 0, 0};
        WideOutputSample(values[j], m_format, sample);
        int32_t v = 0;
        switch (m_format) {
            case SampleFormat::Unsigned8:
                // Unsigned bytes are centred on 128: 200 becomes 72 << 24 = 1207959552, and 0
                // becomes the lowest int32_t. The cast keeps a negative difference from being
                // shifted as a signed value.
                v = static_cast<int32_t>(static_cast<uint32_t>(sample[0] - 128) << 24);
                break;
            case SampleFormat::Signed16:
                // The sign needs no step of its own, since the sample's top bit lands in bit 31:
                // -2 is stored as the bytes FE FF and becomes FFFE0000, which is -131072, or -2 *
                // 65536.
                v = static_cast<int32_t>(static_cast<uint32_t>(sample[0] | (sample[1] << 8)) << 16);
                break;
            case SampleFormat::Signed24:
                v = static_cast<int32_t>(
                    static_cast<uint32_t>(sample[0] | (sample[1] << 8) | (sample[2] << 16)) << 8);
                break;
            default:
                std::memcpy(&v, sample, 4);
                break;
        }
        // The block is plain bytes with no promised alignment, so the value is copied rather than
        // stored through an int pointer.
        std::memcpy(p, &v, 4);
    }
}

// errno is saved first, because the libsndfile calls below could change it. libsndfile's text is
// preferred, with the system's reason in brackets when errno is set; without a libsndfile error
// the system's reason stands alone.
std::string SoundTarget::WriteFailure() const {
    // libsndfile keeps the system's reason for a failed write in errno.
    const int error = errno;
    return m_file.IsOpen() && sf_error(m_file.Handle()) != SF_ERR_NO_ERROR
               ? std::string(sf_strerror(m_file.Handle())) +
                     (error > 0 ? std::string(" (") + std::strerror(error) + ")" : "")
               : (error > 0 ? std::strerror(error) : "unknown error");
}

int32_t SoundTarget::Write(int32_t count, const void* block) {
    // The choice must match what Convert stored, since both kinds take four bytes per sample and
    // look alike in the block.
    const sf_count_t put =
        m_format == SampleFormat::Float32
            ? sf_writef_float(m_file.Handle(), static_cast<const float*>(block), count)
            : sf_writef_int(m_file.Handle(), static_cast<const int*>(block), count);
    return static_cast<int32_t>(std::clamp<sf_count_t>(put, 0, count));
}
