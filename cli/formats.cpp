/*
 * Maps between file names, libsndfile format codes and sample formats to settle how a result is
 * written. A ResultContainer comes either from an output name's extension or from an input's
 * format code; ResultFormatIn then picks a sample format that container can hold, and
 * SoundFormatOf joins the two into one libsndfile code. Both rest on LosslessCoding, whose 0 means
 * the container has no such coding. The last function stands apart: it recognises unreadable files
 * by their first bytes. No state is shared beyond constant tables.
 */
#include "cli/formats.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/sound_file.h"

namespace {

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char holds for non-ASCII bytes where it is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct Extension {
    const char* name;
    int major;
    int lossyCoding;
};

// Names are compared with a lowered extension, so they must be lower case here. The major format
// alone does not tell .ogg from .opus: only the third column does.
const Extension kExtensions[] = {
    {".wav", SF_FORMAT_WAV, 0},
    {".wave", SF_FORMAT_WAV, 0},
    {".flac", SF_FORMAT_FLAC, 0},
    {".aif", SF_FORMAT_AIFF, 0},
    {".aiff", SF_FORMAT_AIFF, 0},
    {".aifc", SF_FORMAT_AIFF, 0},
    {".caf", SF_FORMAT_CAF, 0},
    {".w64", SF_FORMAT_W64, 0},
    {".rf64", SF_FORMAT_RF64, 0},
    {".ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {".oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {".opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
    {".mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
};

// Goes into the refusal messages, without the aliases; a container added to kExtensions needs
// adding here too.
constexpr const char* kWritable = ".wav, .flac, .mp3, .ogg, .opus, .aiff, .caf, .w64 or .rf64";

// The codings of a lossless container, by sample format; 0 where it has none.
int LosslessCoding(int major, SampleFormat format) {
    const bool flac = major == SF_FORMAT_FLAC;
    switch (format) {
        case SampleFormat::Unsigned8:
            // Eight-bit samples are signed in FLAC, AIFF and CAF and unsigned in the others, so
            // the container decides the coding.
            return (flac || major == SF_FORMAT_AIFF || major == SF_FORMAT_CAF) ? SF_FORMAT_PCM_S8
                                                                               : SF_FORMAT_PCM_U8;
        case SampleFormat::Signed16:
            return SF_FORMAT_PCM_16;
        case SampleFormat::Signed24:
            return SF_FORMAT_PCM_24;
        case SampleFormat::Signed32:
            return flac ? 0 : SF_FORMAT_PCM_32;
        case SampleFormat::Float32:
            return flac ? 0 : SF_FORMAT_FLOAT;
        case SampleFormat::Other:
            break;
    }
    return 0;
}

}  // namespace

bool ResultContainer::Wav() const {
    return major == SF_FORMAT_WAV;
}

bool ContainerForPath(const std::string& path, ResultContainer& container, std::string& reason) {
    // "take.FLAC" gives ".flac" and so {SF_FORMAT_FLAC, 0}. A name such as ".flac" counts as
    // having no extension. On failure `container` is left untouched.
    const std::string ext = Lower(std::filesystem::path(path).extension().string());
    for (const Extension& e : kExtensions) {
        if (ext == e.name) {
            container = {e.major, e.lossyCoding};
            return true;
        }
    }
    if (ext == ".m4a" || ext == ".aac" || ext == ".mp4") {
        reason = "results cannot be written as " + ext +
                 " (AAC): write a WAV stream and encode it with ffmpeg, as in tidalux-cli IN -o - "
                 "| ffmpeg -f wav -i - OUT" +
                 ext;
    } else if (ext.empty()) {
        reason =
            "the output " + path + " has no extension to tell its format (use " + kWritable + ")";
    } else {
        reason = "results cannot be written as " + ext + " (use " + kWritable + ")";
    }
    return false;
}

ResultContainer ContainerOfInput(int sndfileFormat) {
    const int major = sndfileFormat & SF_FORMAT_TYPEMASK;
    ResultContainer c;
    // WAVEX is folded into WAV so that Wav() holds for both.
    c.major = major == SF_FORMAT_WAVEX ? SF_FORMAT_WAV : major;
    c.lossyCoding = LossyCoding(sndfileFormat) ? (sndfileFormat & SF_FORMAT_SUBMASK) : 0;
    // With the coding left at 0, Lossy() would be false and SoundFormatOf would pair Ogg with a
    // PCM or float coding.
    if (major == SF_FORMAT_OGG && c.lossyCoding == 0) {
        c.lossyCoding = SF_FORMAT_VORBIS;  // an Ogg FLAC or Speex input comes back as Vorbis
    }
    return c;
}

SampleFormat ResultFormatIn(const ResultContainer& container, int outBits, SampleFormat input,
                            std::string& reason) {
    if (container.Lossy()) {
        if (outBits != kOutDefault && outBits != 0) {
            reason = ContainerName(container) + " has no sample width to choose (leave out --bits)";
            return SampleFormat::Other;
        }
        return SampleFormat::Float32;
    }
    // A lossy input into a lossless container: its decoded floats, as the WAV path has them.
    const SampleFormat wanted = OutputFormatFor(outBits, input);
    // Wav() is asked first, so a WAV result takes the wanted format without consulting
    // LosslessCoding. For FLAC and Float32 the lookup gives 0: the default setting then falls to
    // 24 bits, an explicit one is refused.
    if (container.Wav() || LosslessCoding(container.major, wanted) != 0) {
        return wanted;
    }
    if (outBits == kOutDefault) {
        return SampleFormat::Signed24;  // FLAC's widest for what it cannot hold
    }
    reason = ContainerName(container) + " cannot hold " + SampleFormatName(wanted, 0) +
             " samples (use --bits 8, 16 or 24)";
    return SampleFormat::Other;
}

int SoundFormatOf(const ResultContainer& container, SampleFormat format) {
    if (container.Lossy()) {
        // The sample format plays no part here, as the coding is fixed by the container.
        return container.major | container.lossyCoding;
    }
    const int coding = LosslessCoding(container.major, format);
    return coding != 0 ? (container.major | coding) : 0;
}

std::string ContainerName(const ResultContainer& container) {
    // The coding is included because Ogg Vorbis and Ogg Opus share a major format; for lossless
    // containers it adds 0.
    return container.Wav() ? "WAV" : FormatName(container.major | container.lossyCoding);
}

std::string UnreadableFileHint(const std::string& host) {
    unsigned char head[16] = {};
    std::ifstream in(host, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // A file that cannot be opened also ends here, with a count of 0. Twelve bytes cover every
    // signature tested below.
    if (in.gcount() < 12) {
        return {};
    }
    const std::string pipe = ": convert it with ffmpeg on the way in, as in ffmpeg -i " + host +
                             " -f wav - | tidalux-cli - -o OUT.wav";
    // An MP4 file begins with a four-byte box size, so its tag sits at offset 4.
    if (std::memcmp(head + 4, "ftyp", 4) == 0) {
        return "an MP4/M4A file (AAC or ALAC), which this program cannot read" + pipe;
    }
    // The mask ignores the MPEG version and checksum bits but keeps the layer bits, which are 0 in
    // ADTS: 0xF1 and 0xF9 both give 0xF0, while an MP3 header's 0xFB gives 0xF2 and is passed
    // over.
    if (head[0] == 0xFF && (head[1] & 0xF6) == 0xF0) {
        return "an AAC stream (ADTS), which this program cannot read" + pipe;
    }
    if (std::memcmp(head, "wvpk", 4) == 0) {
        return "a WavPack file, which this program cannot read" + pipe;
    }
    if (std::memcmp(head, "MAC ", 4) == 0) {
        return "a Monkey's Audio file, which this program cannot read" + pipe;
    }
    const unsigned char asf[4] = {0x30, 0x26, 0xB2, 0x75};
    if (std::memcmp(head, asf, 4) == 0) {
        return "a WMA/ASF file, which this program cannot read" + pipe;
    }
    return {};
}
