// --spectrogram: an input and a result sink that pass everything through to the real ones
// and show the recorder (engine/spectrogram.h) what the cleaning reads and writes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/result_sink.h"
#include "engine/spectrogram.h"

// The recorder is made for the result's frame scale when the cleaning first asks for a
// reader or creates the result; a later reader from the first frame (the cleaning's after a
// measurement's) starts it afresh. Readers alongside (the residue's) are the inner ones.
class SpectrogramInput : public CleanSource {
  public:
    explicit SpectrogramInput(CleanSource& inner) : m_inner(inner) {}

    FrameFormat Format() const override { return m_inner.Format(); }
    std::unique_ptr<FrameSource> Reader(const FrameFormat& result, bool alongside,
                                        std::string& why) override;

    SpectrogramRecorder& RecorderFor(const FrameFormat& result);
    // Null when the cleaning never read the input.
    const SpectrogramRecorder* Recorder() const { return m_recorder.get(); }

  private:
    CleanSource& m_inner;
    std::unique_ptr<SpectrogramRecorder> m_recorder;
    std::vector<std::unique_ptr<FrameSource>> m_readers;  // the inner ones the wrappers read
};

class SpectrogramSink : public ResultSink {
  public:
    SpectrogramSink(ResultSink& inner, SpectrogramInput& input) : m_inner(inner), m_input(input) {}

    bool Create(const FrameFormat& format, std::string& why) override;
    FrameTarget& Writer() override { return *m_writer; }
    bool Seal(std::string& why) override { return m_inner.Seal(why); }
    bool Commit(std::string& why) override { return m_inner.Commit(why); }
    void Discard() override { m_inner.Discard(); }

  private:
    ResultSink& m_inner;
    SpectrogramInput& m_input;
    std::unique_ptr<FrameTarget> m_writer;
};
