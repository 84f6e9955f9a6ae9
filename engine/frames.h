// The seam between the frame pipeline and what it reads and writes: a source of input frames
// and a target for output frames, each split into a part that touches the file (called on
// the pipeline's calling thread only, in file order) and a conversion that touches only
// memory (called from any thread, several at once, on different blocks).
//
// The pipeline works on "frame values": samples in the output width's range (-32768 ...
// 32767 for a 16-bit output, -128 ... 127 for an 8-bit one). A source converts its samples
// into that range; a target turns overlap-added values in that range into its samples. A
// source of wider or float samples delivers them scaled in the same way, and a target of
// float samples takes the values unrounded, without the 8- and 16-bit paths changing.
#pragma once

#include <cstdint>
#include <string>

// The format of an input or a result as the cleaning sees it, whatever holds the samples.
struct FrameFormat {
    int64_t frames = 0;  // length in frames (as far as the input's header can be trusted)
    int channels = 0;
    double rate = 0.0;      // frames per second
    int bits = 0;           // bits of a stored sample: 8, 16, 24 or 32, also for float
    bool floating = false;  // IEEE floating-point samples
};

// FrameSource::Frames() of a stream whose length is known only when its end is read.
inline constexpr int64_t kUnknownFrames = -1;

class FrameSource {
  public:
    virtual ~FrameSource() = default;

    // Channel count, and the length L in frames, or kUnknownFrames for a stream whose
    // length shows only at its end. The pipeline refuses a source that is not Usable
    // (nothing read) or whose channel count is not its own.
    virtual bool Usable() const = 0;
    virtual int Channels() const = 0;
    virtual int64_t Frames() const = 0;
    // Bytes of one frame in the blocks that Read fills.
    virtual int32_t FrameBytes() const = 0;

    // Copies frames first ... first + count - 1 into `block` (count * FrameBytes() bytes) and
    // returns how many came. Fewer than `count` is a failed or short read: the input cannot
    // be cleaned, and ReadFailure says why. Of a stream, frames are asked for in order, each
    // once, and fewer than `count` with an empty ReadFailure is its end.
    virtual int32_t Read(int64_t first, int32_t count, void* block) = 0;
    // Why the last Read came back short, in plain words.
    virtual const char* ReadFailure() const = 0;

    // Frame values of channel `channel` of the first `count` frames in `block`, into
    // out[0 ... count - 1]. Safe on any thread.
    virtual void Convert(const void* block, int32_t count, int channel, float* out) const = 0;
};

class FrameTarget {
  public:
    virtual ~FrameTarget() = default;

    virtual bool Usable() const = 0;
    virtual int Channels() const = 0;
    virtual int32_t FrameBytes() const = 0;

    // Output samples of channel `channel` for `count` frames, into `block` (interleaved, as
    // Write takes it): values[j] is the overlap-added value of frame j, the sum of two float
    // halves formed in double. Safe on any thread.
    virtual void Convert(const double* values, int32_t count, int channel, void* block) const = 0;

    // Appends `count` frames from `block`; returns how many went (fewer: the write failed).
    virtual int32_t Write(int32_t count, const void* block) = 0;
    // After each hop: the output holds `frames` frames. A target that someone may read while
    // it is written (the window plays results as they grow) makes the file say so now and
    // puts it on disk; false when that fails, and the hop does not count.
    virtual bool CommitHop(int64_t frames) = 0;
    // At the end of the run, however it ended, also of one the pipeline refused: the output
    // holds `frames` frames (`completed`: every input frame was written). False when the
    // header cannot be brought up to date, or when there is no file to finish.
    virtual bool Finish(int64_t frames, bool completed) = 0;
    // Why the last Write, CommitHop or Finish failed, in plain words: the system's reason,
    // taken when the failure happened.
    virtual std::string WriteFailure() const { return "unknown error"; }
};
