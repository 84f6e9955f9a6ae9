/*
 * Turns the samples of a running cleaning into spectrum columns. SpectrogramSource::Read queues
 * the mixed input in the recorder; SpectrogramTarget::Convert adds up the channels of each block
 * and Write passes their mean on to AddResult, which pairs it with the oldest queued input, by
 * order alone. Each full window goes through AnalyseWindow into the last column, and Finish
 * flushes the rest. The mutex guards only the target's held sums, so the recorder itself must be
 * used from one thread at a time.
 */
#include "engine/spectrogram.h"

#include <algorithm>
#include <cmath>

#include "dsp/fft.h"

SpectrogramRecorder::SpectrogramRecorder(double rate, double fullScale)
    : m_rate(rate), m_fullScale(fullScale) {
    for (auto& part : m_window) {
        part.assign(kSpectrogramWindow, 0.0f);
    }
    m_frame.Resize(kSpectrogramWindow);
    m_hann.Resize(kSpectrogramWindow);
    for (int32_t i = 0; i < kSpectrogramWindow; ++i) {
        // The divisor is the window length itself, not one less, which makes the weights add up to
        // N / 2 = 1024; LevelDb's reference rests on that sum.
        m_hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / kSpectrogramWindow));
    }
}

void SpectrogramRecorder::AddInput(const float* samples, int32_t count) {
    m_pendingInput.insert(m_pendingInput.end(), samples, samples + count);
}

void SpectrogramRecorder::AddResult(const double* samples, int32_t count) {
    // Input is read ahead of the results, so it waits in the queue; result samples beyond the
    // queued input are dropped.
    for (int32_t j = 0; j < count && !m_pendingInput.empty(); ++j) {
        const float in = m_pendingInput.front();
        m_pendingInput.pop_front();
        const float out = static_cast<float>(samples[j]);
        m_window[kInputPart][m_filled] = in;
        m_window[kResultPart][m_filled] = out;
        m_window[kRemovedPart][m_filled] = in - out;
        ++m_samples;
        if (++m_filled == kSpectrogramWindow) {
            AnalyseWindow(m_filled);
            m_filled = 0;
        }
    }
}

void SpectrogramRecorder::Flush() {
    if (m_filled > 0) {
        AnalyseWindow(m_filled);
        m_filled = 0;
    }
}

void SpectrogramRecorder::Restart() {
    m_pendingInput.clear();
    m_columns.clear();
    m_windowsPerColumn = 1;
    m_samples = 0;
    // m_window may keep its old samples, since they are overwritten from index 0 before they are
    // used.
    m_filled = 0;
}

void SpectrogramRecorder::AnalyseWindow(int32_t count) {
    if (m_columns.empty() || m_columns.back().windows == m_windowsPerColumn) {
        // At the limit, 1200 columns of one window each become 600 of two, and later columns take
        // two windows as well. The last column is full here, so every merged column is too.
        if (static_cast<int>(m_columns.size()) == 2 * kSpectrogramColumns) {
            // Every column is full: pairs become one, each of twice as many windows.
            for (int c = 0; c < kSpectrogramColumns; ++c) {
                Column& into = m_columns[c];
                const Column& a = m_columns[2 * c];
                const Column& b = m_columns[2 * c + 1];
                for (int p = 0; p < 3; ++p) {
                    // The merge runs in place: column 2c is never below c, so nothing unread is
                    // overwritten. For c = 0 the target and the first source are the same column,
                    // hence the separate sum.
                    std::vector<float> sum(kSpectrogramBins);
                    for (int32_t k = 0; k < kSpectrogramBins; ++k) {
                        sum[k] = a.power[p][k] + b.power[p][k];
                    }
                    into.power[p] = std::move(sum);
                }
                into.windows = a.windows + b.windows;
                into.weight = a.weight + b.weight;
            }
            m_columns.resize(kSpectrogramColumns);
            m_windowsPerColumn *= 2;
        }
        Column fresh;
        for (auto& part : fresh.power) {
            part.assign(kSpectrogramBins, 0.0f);
        }
        m_columns.push_back(std::move(fresh));
    }
    Column& column = m_columns.back();
    for (int p = 0; p < 3; ++p) {
        float* x = m_frame.Data();
        for (int32_t i = 0; i < kSpectrogramWindow; ++i) {
            // A partial window is padded with zeros, which also hides samples left from the window
            // before.
            x[i] = i < count ? m_window[p][i] * m_hann[i] : 0.0f;
        }
        if (!RealFft(m_frame, m_spectrum)) {
            return;
        }
        const ComplexFloat* X = m_spectrum.Data();
        for (int32_t k = 0; k < kSpectrogramBins; ++k) {
            column.power[p][k] += X[k].re * X[k].re + X[k].im * X[k].im;
        }
    }
    ++column.windows;
    column.weight += static_cast<double>(count) / kSpectrogramWindow;
}

double SpectrogramRecorder::SecondsPerColumn() const {
    return static_cast<double>(m_windowsPerColumn) * kSpectrogramWindow / m_rate;
}

double SpectrogramRecorder::LevelDb(SpectrogramPart part, int column, int bin) const {
    const Column& c = m_columns[column];
    // A full-scale sine's peak bin: half its amplitude times the window's sum (N / 2).
    const double reference = m_fullScale * kSpectrogramWindow / 4.0;
    const double power = c.weight > 0 ? c.power[part][bin] / c.weight : 0.0;
    // With a full scale of 32768 the reference is 32768 * 512 = 16777216; a peak magnitude of that
    // size reads 0 dB, half of it about -6 dB. Zero power is caught before the logarithm.
    return power > 0.0 ? 10.0 * std::log10(power / (reference * reference))
                       : -std::numeric_limits<double>::infinity();
}

// ---- SpectrogramSource ------------------------------------------------------------------

SpectrogramSource::SpectrogramSource(FrameSource& inner, SpectrogramRecorder& recorder)
    : m_inner(inner), m_recorder(recorder) {}

int32_t SpectrogramSource::Read(int64_t first, int32_t count, void* block) {
    const int32_t got = m_inner.Read(first, count, block);
    if (got <= 0) {
        return got;
    }
    const int channels = m_inner.Channels();
    m_values.resize(got);
    m_mono.assign(got, 0.0f);
    for (int c = 0; c < channels; ++c) {
        m_inner.Convert(block, got, c, m_values.data());
        for (int32_t i = 0; i < got; ++i) {
            m_mono[i] += m_values[i] / channels;
        }
    }
    m_recorder.AddInput(m_mono.data(), got);
    return got;
}

// ---- SpectrogramTarget ------------------------------------------------------------------

SpectrogramTarget::SpectrogramTarget(FrameTarget& inner, SpectrogramRecorder& recorder)
    : m_inner(inner), m_recorder(recorder) {}

void SpectrogramTarget::Convert(const double* values, int32_t count, int channel,
                                void* block) const {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A block's address identifies its hop until Write frees the entry. Freed entries are used
        // again, so the list grows only to the largest number of blocks held at once.
        auto held = std::find_if(m_held.begin(), m_held.end(),
                                 [block](const Held& h) { return h.block == block; });
        if (held == m_held.end()) {
            held = std::find_if(m_held.begin(), m_held.end(),
                                [](const Held& h) { return h.block == nullptr; });
            if (held == m_held.end()) {
                m_held.emplace_back();
                held = m_held.end() - 1;
            }
            held->block = block;
            held->channels = 0;
            held->sum.assign(count, 0.0);
        }
        for (int32_t j = 0; j < count && j < static_cast<int32_t>(held->sum.size()); ++j) {
            held->sum[j] += values[j];
        }
        ++held->channels;
    }
    // Done outside the lock, so that this class does not make conversions wait for each other.
    m_inner.Convert(values, count, channel, block);
}

int32_t SpectrogramTarget::Write(int32_t count, const void* block) {
    // Written first, so that the recorder gets only the frames the inner target took.
    const int32_t put = m_inner.Write(count, block);
    m_mono.clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Held& held : m_held) {
            if (held.block != block) {
                continue;
            }
            const int32_t n = std::min<int32_t>(put, static_cast<int32_t>(held.sum.size()));
            for (int32_t j = 0; j < n; ++j) {
                m_mono.push_back(held.sum[j] / std::max(held.channels, 1));
            }
            // Lets the same address start a new sum for a later hop; a leftover entry would mix
            // two hops.
            held.block = nullptr;
        }
    }
    m_recorder.AddResult(m_mono.data(), static_cast<int32_t>(m_mono.size()));
    return put;
}

bool SpectrogramTarget::Finish(int64_t frames, bool completed) {
    m_recorder.Flush();
    return m_inner.Finish(frames, completed);
}
