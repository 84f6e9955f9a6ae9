// WAV files of every sample format that tidalux-cli cleans: 8- and 16-bit PCM as the window
// has them, and 24-bit PCM, 32-bit PCM and 32-bit IEEE floating point, read at full
// precision and written back in any of these.
//
// The frame pipeline works in one frame scale whatever the file holds: the 16-bit range
// (full scale 32768), or the 8-bit range (full scale 128) when the result has 8 bits, so
// that the noise threshold means the same for every format. A 24-bit sample s enters the
// frames as s / 256 and a float sample f as f * 32768, both exactly; a 32-bit sample as
// s / 65536 rounded once to float (the frames hold 24 significant bits).
//
// 8- and 16-bit inputs with 8- or 16-bit results keep WaveSource and WaveTarget
// (engine/wave_frames.h) and so give the same bits as ever.
#pragma once

#include <memory>
#include <string>

#include "audio/waveform.h"
#include "engine/frames.h"
#include "engine/wave_frames.h"

enum class SampleFormat { Unsigned8, Signed16, Signed24, Signed32, Float32, Other };

// The sample format of a cleaning's input or result, and of an opened stream (from its width
// and its format tag or sub-format).
SampleFormat FormatOf(const FrameFormat& format);
SampleFormat FormatOf(const AudioStream& stream);
// Bytes of one sample: 1, 2, 3 or 4; 0 for Other.
int SampleBytes(SampleFormat format);
// "8-bit", "16-bit", "24-bit", "32-bit", "32-bit float", or "N-bit" for others.
std::string SampleFormatName(SampleFormat format, int bits);

// Output settings beyond the widths 8, 16, 24 and 32 and 0 (the input's own format).
inline constexpr int kOutFloat = -32;   // 32-bit floating point
inline constexpr int kOutDefault = -1;  // 16 bits for 8- and 16-bit inputs (as the window's
                                        // first-run setting), the input's own format for wider

// The result's format for an input of `input` and an output setting.
SampleFormat OutputFormatFor(int outSetting, SampleFormat input);

// OutputFormat's counterpart for every format (engine/run_rules.h): the input's frames,
// channels and rate, and the sample format of OutputFormatFor.
FrameFormat WideOutputFormat(const FrameFormat& input, int outSetting);
// SetStreamFormat of WideOutputFormat: call before OpenWrite.
void SetWideOutputFormat(const AudioStream& source, int outSetting, AudioStream& target);

// Why `source` cannot be cleaned with this output setting, in plain words, or "".
std::string WideUnsupportedReason(const FrameFormat& source, int outSetting);

// Reads any SampleFormat but Other into the frame scale of the result: the 8-bit range when
// `eightBitFrames`, the 16-bit range otherwise. Float samples that are not numbers read as
// 0, and beyond +-2^64 of full scale they are clipped there, so that no frame overflows.
class WideSource : public FrameSource {
  public:
    WideSource(Waveform_& stream, bool eightBitFrames);

    bool Usable() const override;
    int Channels() const override { return m_stream.m_channels; }
    int64_t Frames() const override { return m_stream.m_frames; }
    int32_t FrameBytes() const override { return m_channels * m_bytes; }
    int32_t Read(int64_t first, int32_t count, void* block) override;
    const char* ReadFailure() const override { return m_failure.c_str(); }
    void Convert(const void* block, int32_t count, int channel, float* out) const override;

  private:
    Waveform_& m_stream;
    SampleFormat m_format;
    int m_channels, m_bytes;
    bool m_eight;
    std::string m_failure;
};

// Writes 24-bit, 32-bit or float samples from values in the 16-bit frame scale:
//   24 bits: floor(v * 256 + 0.5), clipped to -8388608 ... 8388607;
//   32 bits: floor(v * 65536 + 0.5), clipped to -2^31 ... 2^31 - 1;
//   float:   v / 32768 rounded to float, never clipped.
// Integer results are rounded like the 16-bit ones (halves upward), in double, so that no
// float rounding comes between the value and its sample.
class WideTarget : public WaveformTarget {
  public:
    WideTarget(Waveform_& stream, HeaderCommits commits);

    bool Usable() const override;
    int32_t FrameBytes() const override { return m_channels * m_bytes; }
    void Convert(const double* values, int32_t count, int channel, void* block) const override;
    int32_t Write(int32_t count, const void* block) override;

  private:
    // The whole header is written again.
    bool CommitHeader(int64_t frames) override;

    SampleFormat m_format;
    int m_channels, m_bytes;
};

// The conversions of WideSource and WideTarget one value at a time, for their tests.
float WideFrameValue(const uint8_t* sample, SampleFormat format, bool eightBitFrames);
void WideOutputSample(double value, SampleFormat format, uint8_t* sample);

// The source and target that the pipeline reads `stream` and writes `target` through:
// WaveSource and WaveTarget where both sides have 8 or 16 bits, the wide ones otherwise.
// The source delivers the frame scale of a result of format `result`.
std::unique_ptr<FrameSource> MakeFrameSource(Waveform_& stream, const FrameFormat& result);
// The same for the format given to an output stream.
std::unique_ptr<FrameSource> MakeFrameSource(Waveform_& stream, const AudioStream& target);
std::unique_ptr<FrameTarget> MakeFrameTarget(Waveform_& target, HeaderCommits commits);
