// Which container and coding a result of tidalux-cli is written in, and the words for files
// it cannot read.
//
// A result's container comes from its name's extension (as sox and ffmpeg have it:
// "-o clean.flac"), or with -d from the input's own container. WAV results are written by our
// own writers; every other container through libsndfile (engine/sound_file.h).
#pragma once

#include <string>

#include "engine/wide_frames.h"

// A result's container: a libsndfile major format (SF_FORMAT_WAV for our own WAV writers),
// and for the lossy ones the coding they always have.
struct ResultContainer {
    int major = 0;
    int lossyCoding = 0;  // SF_FORMAT_VORBIS, SF_FORMAT_OPUS, SF_FORMAT_MPEG_LAYER_III, or 0

    bool Wav() const;
    bool Lossy() const { return lossyCoding != 0; }
};

// The container that the extension of `path` names. False with the reason (an unknown
// extension, or one of a format that cannot be written, such as .m4a).
bool ContainerForPath(const std::string& path, ResultContainer& container, std::string& reason);
// The container of an input read through libsndfile (its SF_INFO format), for -d.
ResultContainer ContainerOfInput(int sndfileFormat);

// The sample format of a result in `container` for the output setting `outBits` (as --bits
// gives it, kOutDefault when not given) and an input of `input`. The container's choice
// where the setting leaves one: with kOutDefault, the nearest the container holds (24 bits
// for a float or 32-bit input in FLAC), and float for the lossy ones. SampleFormat::Other
// with the reason when the container cannot hold an explicit setting.
SampleFormat ResultFormatIn(const ResultContainer& container, int outBits, SampleFormat input,
                            std::string& reason);

// The libsndfile format (major | coding) of a result of `format` in `container` (not WAV's).
int SoundFormatOf(const ResultContainer& container, SampleFormat format);

// "FLAC", "MP3", ...: the container's name for messages.
std::string ContainerName(const ResultContainer& container);

// What a file that neither reader takes is, when its first bytes tell (an MP4/M4A file of
// AAC, an ADTS AAC stream, WavPack, Monkey's Audio, WMA), with what to do about it; "" when
// they tell nothing.
std::string UnreadableFileHint(const std::string& host);
