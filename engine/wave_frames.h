// FrameSource and FrameTarget over opened Waveform_ files of 8- or 16-bit PCM samples.
#pragma once

#include <string>

#include "audio/waveform.h"
#include "engine/frames.h"

// Reads `stream` (open for reading) for an output of `outputBits` bits: 8-bit samples are
// unsigned bytes with 128 as zero, scaled by 256 for a 16-bit output; 16-bit samples are
// scaled by 1/256 (exactly, not truncated) for an 8-bit output.
class WaveSource : public FrameSource {
  public:
    WaveSource(Waveform_& stream, int outputBits);

    bool Usable() const override;
    int Channels() const override { return m_stream.m_channels; }
    int64_t Frames() const override { return m_stream.m_frames; }
    int32_t FrameBytes() const override;
    int32_t Read(int64_t first, int32_t count, void* block) override;
    const char* ReadFailure() const override { return m_failure.c_str(); }
    void Convert(const void* block, int32_t count, int channel, float* out) const override;

  private:
    Waveform_& m_stream;
    int m_inputBits, m_outputBits, m_channels;
    std::string m_failure;
};

// When the header of a file being written tells its length.
enum class HeaderCommits {
    EveryHop,  // after every hop, with the file flushed: the file is complete at any moment
    AtEnd,     // once at the end: the file is not read before it is complete
};

// A target that writes `stream` (open for writing, its format set before OpenWrite), whose
// header tells the frames written: after every hop or once at the end, as `commits` says.
// The sample formats differ only in their samples and in how the header is brought up to
// date.
class WaveformTarget : public FrameTarget {
  public:
    int Channels() const final { return m_stream.m_channels; }
    bool CommitHop(int64_t frames) final;
    bool Finish(int64_t frames, bool completed) final;
    std::string WriteFailure() const final;

  protected:
    WaveformTarget(Waveform_& stream, HeaderCommits commits)
        : m_stream(stream), m_commits(commits) {}
    // The samples written pushed to the file, then the header telling `frames` frames.
    virtual bool CommitHeader(int64_t frames) = 0;
    // `put` of `count` frames went: fewer keeps the system's reason for WriteFailure.
    int32_t Wrote(int put, int32_t count);

    Waveform_& m_stream;
    HeaderCommits m_commits;
    int m_writeError = 0;  // errno of the last failure
};

// 8- and 16-bit PCM.
class WaveTarget : public WaveformTarget {
  public:
    WaveTarget(Waveform_& stream, HeaderCommits commits);

    bool Usable() const override;
    int32_t FrameBytes() const override;
    void Convert(const double* values, int32_t count, int channel, void* block) const override;
    int32_t Write(int32_t count, const void* block) override;

  private:
    // Only the header's counts are written.
    bool CommitHeader(int64_t frames) override;

    int m_bits, m_channels;
};

// Why `stream` came back short of frames inside its data, in plain words.
std::string ReadFailureReason(const Waveform_& stream);
