// Sound files of the containers libsndfile knows (FLAC, Ogg Vorbis, Opus, MP3, AIFF, CAF,
// W64, RF64, and WAV files beyond what Waveform_ reads), as the frame pipeline's sources and
// targets, so that they are cleaned exactly as WAV files are.
//
// The frame values are those of engine/wide_frames.h. Integer samples are read as 32-bit
// integers, which libsndfile left-justifies without rounding (an 8-bit sample u as
// (u - 128) << 24, a 16-bit s as s << 16, a 24-bit one as s << 8), and then converted as
// a 32-bit WAV sample is: a 16-bit, 24-bit or 8-bit sample thus gives exactly the frame value
// that our WAV reader gives it. Floating-point and lossy files are read as floats and
// converted as a float WAV sample is. Results are written the same way back: each sample is
// rounded and clipped as in a WAV result of its width and handed over left-justified, so
// that a FLAC result holds the samples a WAV result of the same width would.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frames.h"
#include "engine/wide_frames.h"

// The text tags that libsndfile carries (title, artist, date, comment, album, ...).
struct SoundTags {
    std::vector<std::pair<int, std::string>> strings;  // SF_STR_* and its text
};

// One file opened through libsndfile. Paths are host paths.
class SoundFile {
  public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Opens an existing file for reading; false with Error() when libsndfile cannot.
    bool OpenRead(const std::string& path);
    // Creates `path` (truncated) with `format` (SF_FORMAT_*), channels and rate. False with
    // Error() when libsndfile refuses the combination or cannot create the file.
    bool Create(const std::string& path, int format, int channels, int rate);
    // Closes the file; for a created one, false when the last of it could not be written.
    bool Close();

    bool IsOpen() const { return m_file != nullptr; }
    SNDFILE* Handle() const { return m_file; }
    const SF_INFO& Info() const { return m_info; }
    // libsndfile's reason for the last failure, in its words.
    const std::string& Error() const { return m_error; }

    // The file's channel positions (SF_CHANNEL_MAP_*), empty when it states none; and for a
    // created file, the positions to state (before any sample is written).
    std::vector<int> ChannelMap() const;
    bool SetChannelMap(const std::vector<int>& map);

    SoundTags Tags() const;
    void SetTags(const SoundTags& tags);

  private:
    SNDFILE* m_file = nullptr;
    SF_INFO m_info{};
    bool m_created = false;
    std::string m_error;
};

// True for a container's coding that is lossy (Vorbis, Opus, MPEG layers).
bool LossyCoding(int format);
// True when the coding's samples are read and written as floats: floating point and lossy.
bool FloatCoding(int format);
// The sample format of a file's coding in the terms of engine/wide_frames.h: Unsigned8 (any
// 8-bit), Signed16 (and the 16-bit codings such as A-law), Signed24, Signed32, Float32 for
// float, double and the lossy codings; Other for what libsndfile does not say.
SampleFormat CodingFormat(int format);
// "FLAC", "MP3", "Ogg Vorbis", "RF64 WAV", ...: the container (and coding where it tells
// them apart) of a format, for messages.
std::string FormatName(int format);

// Reads an opened SoundFile in the frame scale of the result, as WideSource does: the 8-bit
// range when `eightBitFrames`, the 16-bit range otherwise. Frames() is kUnknownFrames when
// libsndfile knows no length (a file it cannot seek).
class SoundSource : public FrameSource {
  public:
    SoundSource(SoundFile& file, bool eightBitFrames);

    bool Usable() const override;
    int Channels() const override { return m_channels; }
    int64_t Frames() const override;
    int32_t FrameBytes() const override { return m_channels * 4; }
    int32_t Read(int64_t first, int32_t count, void* block) override;
    const char* ReadFailure() const override { return m_failure.c_str(); }
    void Convert(const void* block, int32_t count, int channel, float* out) const override;

  private:
    SoundFile& m_file;
    int m_channels;
    bool m_float, m_eight;
    int64_t m_position = -1;  // the frame the file's next read starts at; -1: seek first
    std::string m_failure;
};

// Writes an opened (created) SoundFile: samples of `format` (Unsigned8 ... Signed32, handed
// over as 32-bit integers) or Float32 (floats, also for the lossy codings). Its header is
// written when the file is closed.
class SoundTarget : public FrameTarget {
  public:
    SoundTarget(SoundFile& file, SampleFormat format);

    bool Usable() const override;
    int Channels() const override { return m_channels; }
    int32_t FrameBytes() const override { return m_channels * 4; }
    void Convert(const double* values, int32_t count, int channel, void* block) const override;
    int32_t Write(int32_t count, const void* block) override;
    bool CommitHop(int64_t) override { return true; }
    bool Finish(int64_t, bool) override { return m_file.IsOpen(); }
    std::string WriteFailure() const override;

  private:
    SoundFile& m_file;
    SampleFormat m_format;
    int m_channels;
};
