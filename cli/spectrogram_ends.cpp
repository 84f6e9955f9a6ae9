/*
 * Wraps a cleaning's input and result so that one shared recorder, made on first need, sees the
 * frames read and written.
 */
#include "cli/spectrogram_ends.h"

SpectrogramRecorder& SpectrogramInput::RecorderFor(const FrameFormat& result) {
    if (!m_recorder) {
        // The first caller's format fixes full scale for good: 128 for 8-bit integer results,
        // 32768 otherwise.
        const bool eight = result.bits == 8 && !result.floating;
        m_recorder =
            std::make_unique<SpectrogramRecorder>(m_inner.Format().rate, eight ? 128.0 : 32768.0);
    }
    return *m_recorder;
}

std::unique_ptr<FrameSource> SpectrogramInput::Reader(const FrameFormat& result, bool alongside,
                                                      std::string& why) {
    std::unique_ptr<FrameSource> inner = m_inner.Reader(result, alongside, why);
    if (!inner || alongside) {
        return inner;
    }
    SpectrogramRecorder& recorder = RecorderFor(result);
    recorder.Restart();
    // The wrapper only refers to the inner reader, so it is kept here.
    m_readers.push_back(std::move(inner));
    return std::make_unique<SpectrogramSource>(*m_readers.back(), recorder);
}

bool SpectrogramSink::Create(const FrameFormat& format, std::string& why) {
    if (!m_inner.Create(format, why)) {
        return false;
    }
    // The inner Writer can be asked for only after its Create succeeded.
    m_writer = std::make_unique<SpectrogramTarget>(m_inner.Writer(), m_input.RecorderFor(format));
    return true;
}
