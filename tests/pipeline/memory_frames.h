// In-memory ends of a frame pipeline, for the tests of the pipeline and of the cleaning
// around it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/frames.h"
#include "engine/pipeline.h"

// In-memory ends of a pipeline, to fail a read or a write at a chosen frame: 16-bit samples
// in, 16-bit samples out, converted as the WAV ends convert them.
class MemorySource : public FrameSource {
  public:
    // `streamed`: the length shows only at the end, as a pipe's does.
    MemorySource(std::vector<int16_t> samples, int channels, int64_t failAtFrame,
                 bool streamed = false)
        : m_samples(std::move(samples)),
          m_channels(channels),
          m_failAt(failAtFrame),
          m_streamed(streamed) {}
    bool Usable() const override { return true; }
    int Channels() const override { return m_channels; }
    int64_t Frames() const override { return m_streamed ? kUnknownFrames : Length(); }
    int32_t FrameBytes() const override { return 2 * m_channels; }
    int32_t Read(int64_t first, int32_t count, void* block) override {
        EXPECT_TRUE(!m_streamed || first == m_next) << "a stream read out of order";
        // A read that reaches the failing frame stops short of it, as a file cut there does.
        const int64_t end = std::min(m_failAt, Length());
        const int32_t got =
            static_cast<int32_t>(std::clamp<int64_t>(end - first, 0, int64_t{count}));
        if (got > 0) {
            std::memcpy(block, m_samples.data() + first * m_channels,
                        static_cast<size_t>(got) * FrameBytes());
        }
        m_next = first + got;
        return got;
    }
    const char* ReadFailure() const override {
        return m_streamed && m_failAt >= Length() ? "" : "cut short";
    }
    void Convert(const void* block, int32_t count, int channel, float* out) const override {
        const int16_t* in = static_cast<const int16_t*>(block) + channel;
        for (int32_t i = 0; i < count; ++i) {
            out[i] = FrameValue16(in[i * m_channels], 16);
        }
    }

  private:
    int64_t Length() const { return static_cast<int64_t>(m_samples.size()) / m_channels; }

    std::vector<int16_t> m_samples;
    int m_channels;
    int64_t m_failAt;
    bool m_streamed;
    int64_t m_next = 0;
};

class MemoryTarget : public FrameTarget {
  public:
    MemoryTarget(int channels, int failAtHop) : m_channels(channels), m_failAtHop(failAtHop) {}
    bool Usable() const override { return true; }
    int Channels() const override { return m_channels; }
    int32_t FrameBytes() const override { return 2 * m_channels; }
    void Convert(const double* values, int32_t count, int channel, void* block) const override {
        int16_t* out = static_cast<int16_t*>(block) + channel;
        for (int32_t j = 0; j < count; ++j) {
            out[j * m_channels] = OutputSample16(static_cast<float>(values[j] + 0.5));
        }
    }
    int32_t Write(int32_t count, const void* block) override {
        if (++m_hops == m_failAtHop) {
            return count / 2;
        }
        const int16_t* in = static_cast<const int16_t*>(block);
        written.insert(written.end(), in, in + count * m_channels);
        return count;
    }
    bool CommitHop(int64_t frames) override {
        committed = frames;
        return true;
    }
    bool Finish(int64_t frames, bool completed) override {
        finished = frames;
        finishedComplete = completed;
        return true;
    }

    std::vector<int16_t> written;
    int64_t committed = -1, finished = -1;
    bool finishedComplete = false;

  private:
    int m_channels;
    int m_failAtHop;  // 1 = the first hop's write fails; 0 = none
    int m_hops = 0;
};
