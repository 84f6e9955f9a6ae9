// Why a file could not be opened as a WAV file that can be cleaned, in plain words.
#include "engine/open_failure.h"

#include <cstdio>
#include <cstring>

#include "platform/os/errno_text.h"

namespace {

constexpr const char* kWhatCanBeCleanedWide =
    "only 8-, 16-, 24- and 32-bit PCM and 32-bit float WAV files can be cleaned";
constexpr const char* kWhatCanBeCleaned = "only 8- and 16-bit PCM WAV files can be cleaned";

// What a refused format tag stands for, in the words of the tools that write it.
std::string FormatName(const Waveform_& stream) {
    const int tag = SampleCode(stream.m_formatTag, stream.m_subFormat);
    const bool extensible = stream.m_formatTag == kTagExtensible;
    std::string bits = stream.m_bits > 0 ? std::to_string(stream.m_bits) + "-bit " : "";
    switch (tag) {
        case kTagPcm:
            // An extensible header whose sub-format identifier is not the standard one.
            return "an extensible header of unknown sub-format";
        case kTagFloat:
            return bits + "floating-point samples";
        case 2:
            return "Microsoft ADPCM";
        case 6:
            return "A-law samples";
        case 7:
            return "\u00b5-law samples";
        case 0x11:
            return "IMA ADPCM";
        case 0x55:
            return "MP3 data";
        default:
            break;
    }
    if (extensible) {
        return tag < 0 ? "an extensible header cut short"
                       : "an extensible header of sub-format " + std::to_string(tag);
    }
    return "format tag " + std::to_string(tag);
}

}  // namespace

std::string OpenFailureReason(const Waveform_& stream, bool wideFormats) {
    switch (stream.m_error) {
        case Waveform_::ErrorOpen:
            return "cannot be opened (" + plat::ErrnoText(stream.m_errorDetail) + ")";
        case Waveform_::ErrorMemory:
            return "not enough memory to read it";
        case Waveform_::ErrorHeader:
            break;
        default:
            return "cannot be read (error " + std::to_string(stream.m_error) + ")";
    }
    if (stream.m_ioError != 0) {
        // The header could not be read from the disk: the file itself may be fine.
        return "cannot be read (" + plat::ErrnoText(stream.m_ioError) + ")";
    }
    switch (static_cast<HeaderFault>(stream.m_errorDetail)) {
        case HeaderFault::Riff:
            return "not a WAV file (no RIFF header)";
        case HeaderFault::Wave:
            return "not a WAV file (a RIFF file, but not of type WAVE)";
        case HeaderFault::Fmt:
            return "not a usable WAV file (no \"fmt \" chunk)";
        case HeaderFault::FormatTag:
            if (stream.m_formatTag < 0) {
                return "not a usable WAV file (its \"fmt \" chunk ends before the format tag)";
            }
            return FormatName(stream) + ": " +
                   (wideFormats ? kWhatCanBeCleanedWide : kWhatCanBeCleaned);
        case HeaderFault::Channels:
            return "not a usable WAV file (its \"fmt \" chunk gives no channels)";
        case HeaderFault::SampleRate:
            if (stream.m_sampleRate >= 0) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "a sample rate of %.0f Hz (only 1 Hz to 1 MHz can be cleaned)",
                              stream.m_sampleRate);
                return text;
            }
            return "not a usable WAV file (its \"fmt \" chunk is cut short)";
        case HeaderFault::BitsPerSample:
            return "not a usable WAV file (its \"fmt \" chunk gives no sample width)";
        case HeaderFault::Data:
            // A reader that serves the format's whole 4 GiB refuses no data chunk for its size.
            if (stream.m_dataLimit >= Waveform_::kWholeWavData) {
                return "not a usable WAV file (no \"data\" chunk after \"fmt \")";
            }
            return "not a usable WAV file (no \"data\" chunk after \"fmt \", or one of 2 GiB or "
                   "more)";
        case HeaderFault::ByteRate:
        case HeaderFault::BlockAlign:
            break;
    }
    return "not a usable WAV file (its \"fmt \" chunk is cut short)";
}
