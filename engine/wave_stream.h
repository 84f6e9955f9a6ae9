// WAV streams: a WAV file read and written front to back, as a pipe carries it, and written
// in the forms Waveform_ does not write (more than two channels with their positions, and
// RF64 for data beyond 4 GiB).
//
// A stream's header comes first and cannot be rewritten, so a writer that does not know the
// length yet states "until the end" (0xFFFFFFFF as the RIFF and data sizes, as ffmpeg and
// sox read it), and nothing follows the samples. The reader takes a data size of 0 or
// 0xFFFFFFFF (or RF64's ds64 sizes of that kind) as "until the end" and any other size as
// the most it reads: a stream that ends before it is taken as far as it goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frames.h"
#include "engine/wide_frames.h"

// What a WAV header says that the cleaning needs.
struct WaveFormat {
    int channels = 0;
    uint32_t rate = 0;
    SampleFormat format = SampleFormat::Other;
    uint32_t channelMask = 0;  // the extensible header's speaker positions; 0 when none
    int64_t dataBytes = -1;    // the data size the header states; -1 for "until the end"
    int64_t headerBytes = 0;   // bytes before the first sample

    int BytesPerSample() const;
    int FrameBytes() const { return channels * BytesPerSample(); }
};

// Reads the header from `fd` (a pipe or a file, at its start) up to the first sample byte.
// False with the reason in plain words when it is no WAV stream that can be cleaned.
bool ReadWaveHeader(int fd, WaveFormat& format, std::string& reason);

// The header of a WAV file or stream of `format` holding `dataBytes` (-1: not known yet).
// RF64 (with its ds64 chunk) when the data does not fit RIFF's 32-bit sizes; with
// `roomForRf64`, a header of unknown length keeps a JUNK chunk that ds64 can later take
// the place of. Extensible with the channel mask for more than two channels or a stated
// mask; plain PCM or float otherwise.
std::vector<uint8_t> WaveHeader(const WaveFormat& format, int64_t dataBytes, bool roomForRf64);

// Samples from `fd` after ReadWaveHeader: front to back from a pipe (Frames() is
// kUnknownFrames and the frames are asked for in order), or, with `knownFrames`, from a
// file of raw samples from its byte 0 (a spool file).
class WaveStreamSource : public FrameSource {
  public:
    // `endedEarly`, when given, is set when the stream ends before its stated size; it
    // outlives the source.
    WaveStreamSource(int fd, const WaveFormat& format, bool eightBitFrames,
                     int64_t knownFrames = kUnknownFrames, bool* endedEarly = nullptr);

    bool Usable() const override;
    int Channels() const override { return m_format.channels; }
    int64_t Frames() const override { return m_frames; }
    int32_t FrameBytes() const override { return m_format.FrameBytes(); }
    int32_t Read(int64_t first, int32_t count, void* block) override;
    const char* ReadFailure() const override { return m_failure.c_str(); }
    void Convert(const void* block, int32_t count, int channel, float* out) const override;

    // Bytes of samples read so far, and whether the stream ended before its stated size.
    int64_t BytesRead() const { return m_bytesRead; }
    bool EndedEarly() const { return m_endedEarly; }

  private:
    int m_fd;
    WaveFormat m_format;
    bool m_eight;
    int64_t m_frames;
    int64_t m_bytesRead = 0;
    bool m_endedEarly = false;
    bool* m_endedEarlyOut;
    std::string m_failure;
};

// Copies the samples of the stream `in` (after ReadWaveHeader) into the spool file `spool`
// from its byte 0. The frames copied, or -1 with the reason.
int64_t SpoolSamples(int in, const WaveFormat& format, int spool, std::string& reason);

// Writes a WAV file or stream of `format` to `fd`: the header first (for `frames` frames, or
// "until the end" with kUnknownFrames), then the samples. On a file (`rewritable`), Finish
// writes the header again for the frames written; on a pipe nothing follows the samples.
class WaveStreamTarget : public FrameTarget {
  public:
    WaveStreamTarget(int fd, const WaveFormat& format, int64_t frames, bool rewritable);

    // Writes the header; false with errno when it cannot.
    bool Start();

    bool Usable() const override { return m_started; }
    int Channels() const override { return m_format.channels; }
    int32_t FrameBytes() const override { return m_format.FrameBytes(); }
    void Convert(const double* values, int32_t count, int channel, void* block) const override;
    int32_t Write(int32_t count, const void* block) override;
    bool CommitHop(int64_t) override { return true; }
    bool Finish(int64_t frames, bool completed) override;

    std::string WriteFailure() const override;

    // The errno of the write that failed, 0 when none did.
    int WriteError() const { return m_error; }

  private:
    int m_fd;
    WaveFormat m_format;
    int64_t m_frames;
    bool m_rewritable;
    bool m_started = false;
    int m_error = 0;
    int64_t m_headerBytes = 0;
};
