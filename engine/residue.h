// What the cleaning took away: a target that writes the result and, beside it, the input
// minus the result in the result's own format, so that the removed part can be heard.
#pragma once

#include <string>
#include <vector>

#include "engine/frames.h"
#include "engine/wide_frames.h"

// Passes everything to `result` and writes, for each hop, input - result to `residue` (a
// target of the result's format). The input is read a second time for it, hop by hop in
// file order, through `input`: a source of its own over the same file, in the result's
// frame scale. Values are formed in the frame scale and stored with the residue target's
// own rounding and clipping, so that result + residue gives the input back within the
// format's rounding (exactly, for integer inputs and results of one width, unless the
// difference exceeds the sample range).
class ResidueTarget : public FrameTarget {
  public:
    ResidueTarget(FrameTarget& result, FrameTarget& residue, FrameSource& input,
                  SampleFormat format);

    bool Usable() const override;
    int Channels() const override { return m_result.Channels(); }
    int32_t FrameBytes() const override { return m_result.FrameBytes(); }
    void Convert(const double* values, int32_t count, int channel, void* block) const override;
    int32_t Write(int32_t count, const void* block) override;
    bool CommitHop(int64_t frames) override;
    bool Finish(int64_t frames, bool completed) override;
    // The result's reason, or the residue's when only the residue failed.
    std::string WriteFailure() const override;

    // Empty, or why the second read of the input came back short (the write then failed).
    const std::string& ReadFailure() const { return m_failure; }

  private:
    FrameTarget& m_result;
    FrameTarget& m_residue;
    FrameSource& m_input;
    SampleFormat m_format;
    int64_t m_next = 0;  // the input frame of the next hop
    std::vector<uint8_t> m_inBlock, m_outBlock;
    std::vector<float> m_inValues;
    std::vector<double> m_difference;
    std::string m_failure;
    bool m_residueFailed = false;  // a write or header of the residue failed
};

// A sample of `format` (as stored) in the frame scale of engine/wide_frames.h: the 8-bit
// range for 8-bit samples, the 16-bit range for the others.
double StoredSampleValue(const uint8_t* sample, SampleFormat format);
