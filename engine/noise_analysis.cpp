#include "engine/noise_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "dsp/fft.h"
#include "engine/pipeline.h"

namespace {

constexpr int32_t kFirstBin = 1;
constexpr int32_t kEndBin = kFrameSize / 2;  // bins kFirstBin ... kEndBin - 1

struct Setting {
    int strength;
    bool scrub;
    double threshold;
    double edge2;  // (threshold / kThresholdOverNoise)^2
};

// The settings in the order of their thresholds, weakest first.
std::vector<Setting> Settings(const std::function<double(int, bool)>& threshold, bool scrubOnly) {
    std::vector<Setting> settings;
    if (!scrubOnly) {
        for (int s = 0; s <= 100; ++s) {
            settings.push_back({s, false, threshold(s, false), 0});
        }
    }
    for (int s = 0; s <= 100; ++s) {
        const double t = threshold(s, true);
        if (settings.empty() || t > settings.back().threshold) {
            settings.push_back({s, true, t, 0});
        }
    }
    for (Setting& s : settings) {
        const double edge = s.threshold / kThresholdOverNoise;
        s.edge2 = edge * edge;
    }
    return settings;
}

// The step of a squared magnitude v: the index of the first setting whose edge2 is at
// least v (the count of settings when none is), as std::lower_bound gives it, from a table
// indexed by v's exponent and top 8 mantissa bits and a comparison or two. Positive
// doubles order as their bit patterns do, so a slice of the table holds at most one edge.
class StepFinder {
  public:
    explicit StepFinder(const std::vector<Setting>& settings) {
        for (const Setting& s : settings) {
            m_edges.push_back(s.edge2);
        }
        m_firstKey = Key(m_edges.front());
        const uint64_t last = Key(m_edges.back());
        m_table.resize(static_cast<size_t>(last - m_firstKey + 1));
        for (uint64_t key = m_firstKey; key <= last; ++key) {
            const uint64_t bits = key << kDropped;
            double start;
            std::memcpy(&start, &bits, sizeof start);
            m_table[key - m_firstKey] = static_cast<uint32_t>(
                std::lower_bound(m_edges.begin(), m_edges.end(), start) - m_edges.begin());
        }
    }
    size_t Step(double v) const {
        if (!(v > m_edges.front())) {
            return 0;
        }
        if (v > m_edges.back()) {
            return m_edges.size();
        }
        size_t i = m_table[Key(v) - m_firstKey];
        while (m_edges[i] < v) {
            ++i;
        }
        return i;
    }

  private:
    static constexpr int kDropped = 44;  // of the 52 mantissa bits
    static uint64_t Key(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits >> kDropped;
    }

    std::vector<double> m_edges;
    std::vector<uint32_t> m_table;
    uint64_t m_firstKey = 0;
};

// A frame among the quietest so far: its power, its number, and where its bin counts are.
struct Kept {
    double power;
    int64_t index;
    int32_t slot;
};

bool Louder(const Kept& a, const Kept& b) {
    return a.power < b.power || (a.power == b.power && a.index < b.index);
}

}  // namespace

AnalysisEnd MeasureNoise(FrameSource& source, const RealVector& window,
                         const std::function<double(int, bool)>& threshold, bool scrubOnly,
                         double fullScale, const std::atomic<int>* stopRequested,
                         NoiseMeasure& measure) {
    measure = NoiseMeasure{};
    const int channels = source.Channels();
    const int64_t length = source.Frames();
    if (!source.Usable() || channels < 1 || channels > kMaxPipelineChannels ||
        window.Count() != kWindowSize || length < 0 || length > INT32_MAX) {
        return AnalysisEnd::Refused;
    }
    const std::vector<Setting> settings = Settings(threshold, scrubOnly);
    const StepFinder steps(settings);
    const size_t stepCount = settings.size() + 1;  // bins at or below each edge, above all

    // The frames: wholly inside the input when there are any, else the cleaning's.
    const bool whole = length >= kWindowSize;
    const int64_t frames = whole ? length / kHopSize - 1 : (length + kHopSize - 1) / kHopSize + 1;
    const int64_t keep = std::max<int64_t>(1, (frames + 9) / 10);

    std::vector<Kept> heap;
    std::vector<uint16_t> counts;       // `stepCount` per kept frame
    std::vector<uint16_t> frameCounts;  // the frame being analysed
    std::vector<std::vector<float>> samples(channels);
    std::vector<uint8_t> block;
    std::vector<double> power2;  // |X[k]|^2 of the frame, channel after channel
    RealVector frame;
    try {
        heap.reserve(static_cast<size_t>(keep));
        counts.resize(static_cast<size_t>(keep) * stepCount);
        frameCounts.resize(stepCount);
        for (auto& s : samples) {
            s.assign(kWindowSize + 3 * kHopSize, 0.0f);  // short inputs: up to three frames
        }
        block.resize(static_cast<size_t>(kWindowSize) * source.FrameBytes());
        power2.resize(static_cast<size_t>(channels) * (kEndBin - kFirstBin));
    } catch (const std::bad_alloc&) {
        return AnalysisEnd::Refused;
    }
    if (!frame.Resize(kFrameSize)) {
        return AnalysisEnd::Refused;
    }
    frame.Fill(0.0);

    // Reads input frames first ... first + count - 1 into samples[c][at ...].
    auto read = [&](int64_t first, int32_t count, int32_t at) {
        if (count <= 0) {
            return true;
        }
        if (source.Read(first, count, block.data()) < count) {
            return false;
        }
        for (int c = 0; c < channels; ++c) {
            source.Convert(block.data(), count, c, samples[c].data() + at);
        }
        return true;
    };
    if (!read(0, static_cast<int32_t>(std::min<int64_t>(length, kWindowSize)),
              whole ? 0 : kHopSize)) {
        return AnalysisEnd::ReadFailed;
    }

    const float* w = window.Data();
    for (int64_t f = 0; f < frames; ++f) {
        if (stopRequested != nullptr && stopRequested->load(std::memory_order_relaxed)) {
            return AnalysisEnd::Stopped;
        }
        // samples[c][0 ... 3799] is the frame: input frames 1900 f ... (whole), or
        // 1900 (f - 1) ... with the silence before 0 and after L (short inputs).
        const int32_t offset = whole ? 0 : static_cast<int32_t>(f * kHopSize);
        double power = 0.0;
        for (int c = 0; c < channels; ++c) {
            float* x = frame.Data();
            const float* in = samples[c].data() + offset;
            for (int32_t i = 0; i < kWindowSize; ++i) {
                x[i] = in[i] * w[i];
            }
            const ComplexVector spectrum = RealFft(frame);
            const ComplexFloat* X = spectrum.Data();
            double* p = power2.data() + static_cast<size_t>(c) * (kEndBin - kFirstBin);
            for (int32_t k = kFirstBin; k < kEndBin; ++k) {
                const double re = X[k].re, im = X[k].im;
                p[k - kFirstBin] = re * re + im * im;
                power += p[k - kFirstBin];
            }
        }

        const Kept candidate{power, f, 0};
        const bool room = static_cast<int64_t>(heap.size()) < keep;
        if (room || Louder(candidate, heap.front())) {
            std::fill(frameCounts.begin(), frameCounts.end(), 0);
            for (double p2 : power2) {
                ++frameCounts[steps.Step(p2)];
            }
            Kept kept = candidate;
            if (room) {
                kept.slot = static_cast<int32_t>(heap.size());
            } else {
                std::pop_heap(heap.begin(), heap.end(), Louder);
                kept.slot = heap.back().slot;
                heap.pop_back();
            }
            std::copy(frameCounts.begin(), frameCounts.end(),
                      counts.begin() + static_cast<ptrdiff_t>(kept.slot * stepCount));
            heap.push_back(kept);
            std::push_heap(heap.begin(), heap.end(), Louder);
        }

        // The next frame.
        if (whole) {
            const int64_t next = (f + 1) * kHopSize;  // its first input frame
            if (f + 1 < frames) {
                for (int c = 0; c < channels; ++c) {
                    std::copy(samples[c].begin() + kHopSize, samples[c].begin() + kWindowSize,
                              samples[c].begin());
                }
                if (!read(next + kHopSize, kHopSize, kHopSize)) {
                    return AnalysisEnd::ReadFailed;
                }
            }
        }
    }

    // The percentile over the kept frames' bins.
    std::vector<uint64_t> total(stepCount, 0);
    double quietPower = 0.0;
    for (const Kept& k : heap) {
        quietPower += k.power;
        for (size_t s = 0; s < stepCount; ++s) {
            total[s] += counts[static_cast<size_t>(k.slot) * stepCount + s];
        }
    }
    const uint64_t bins = static_cast<uint64_t>(heap.size()) * power2.size();
    const uint64_t rank = (9 * bins + 9) / 10;  // ceil(0.9 m)
    size_t chosen = settings.size() - 1;
    uint64_t atOrBelow = 0;
    for (size_t s = 0; s < settings.size(); ++s) {
        atOrBelow += total[s];
        if (atOrBelow >= rank) {
            chosen = s;
            break;
        }
    }

    // The level: by Parseval, a frame's bins 0 ... 4095 hold 4096 times its windowed
    // samples' energy; bins 1 ... 2047 are about half of them (the rest mirror them).
    double energy = 0.0;
    for (int32_t i = 0; i < kWindowSize; ++i) {
        energy += static_cast<double>(w[i]) * w[i];
    }
    const double perFrame = quietPower / static_cast<double>(heap.size()) / channels;
    const double variance = 2.0 * perFrame / (kFrameSize * energy);
    measure.frames = frames;
    measure.quietFrames = static_cast<int64_t>(heap.size());
    measure.levelDb = variance > 0 ? 10.0 * std::log10(variance / (fullScale * fullScale))
                                   : -std::numeric_limits<double>::infinity();
    measure.strength = settings[chosen].strength;
    measure.scrub = settings[chosen].scrub;
    measure.threshold = settings[chosen].threshold;
    return AnalysisEnd::Completed;
}
