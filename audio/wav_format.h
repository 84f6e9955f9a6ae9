// The WAV header's vocabulary shared by the reader, the writer and the callers that explain a
// file: the format tags of a "fmt " chunk, and the parts of the header that a refusal or a
// failed header write names in Waveform_::m_errorDetail.
#pragma once

#include <cstdint>

// Format tags of a "fmt " chunk (and, with kTagExtensible, the sub-format's code).
inline constexpr int kTagPcm = 1;
inline constexpr int kTagFloat = 3;
inline constexpr int kTagExtensible = 0xFFFE;

// The code that says how the samples are stored: the sub-format of an extensible header,
// the format tag of any other (-1 when the header did not get that far).
constexpr int SampleCode(int formatTag, int subFormat) {
    return formatTag == kTagExtensible ? subFormat : formatTag;
}

// With m_error ErrorHeader (reading) or ErrorHeaderWrite (writing), m_errorDetail holds one
// of these: the part of the header that was missing, refused or could not be written. The
// values are the order of the parts in the file.
enum class HeaderFault : int32_t {
    Riff = 0,           // no "RIFF" or no RIFF size
    Wave = 1,           // no "WAVE"
    Fmt = 2,            // the chunks end before "fmt " (writing: a chunk's id, size or count)
    FormatTag = 3,      // the format tag is missing or names samples that are not read
    Channels = 4,       // no channel count, or none
    SampleRate = 5,     // no sample rate, or one outside what can be cleaned
    ByteRate = 6,       // no byte rate
    BlockAlign = 7,     // no block alignment
    BitsPerSample = 8,  // no sample width, or none (writing: also the extra-size field)
    Data = 9,           // no "data" chunk after "fmt ", or one of 2 GiB or more
};

constexpr int32_t DetailOf(HeaderFault fault) {
    return static_cast<int32_t>(fault);
}
