#include "engine/noise_analysis.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "dsp/fft.h"
#include "engine/pipeline.h"
#include "engine/work_pool.h"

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

// The frames in flight of the pooled measurement, and the hops of samples they read.
constexpr int32_t kMaxFramesInFlight = 64;

// One frame's analysis: window, RealFft, each bin's |X|^2 and the frame's power (channel
// after channel, bins in order: the sum of the serial pass), and its bins' counts per
// threshold step when it may join the quietest frames.
struct FrameWork {
    RealVector frame;
    ComplexVector spectrum;
    std::vector<double> power2;  // |X[k]|^2 of the frame, channel after channel
    std::vector<uint16_t> counts;
    double power = 0.0;
    bool counted = false;
    std::atomic<bool> done{false};
};

}  // namespace

AnalysisEnd MeasureNoise(FrameSource& source, const RealVector& window,
                         const std::function<double(int, bool)>& threshold, bool scrubOnly,
                         double fullScale, const std::atomic<int>* stopRequested,
                         NoiseMeasure& measure, int threads) {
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

    // Frames are analysed on the process's pool, up to `inFlight` ahead of the one that
    // joins the quietest (in frame order, as in a single pass); the caller's thread reads
    // the samples ahead of them, each hop once, and lends a hand while it waits.
    WorkPool& pool = WorkPool::Process();
    const int helpers = threads == 1 ? 0 : threads > 1 ? threads - 1 : pool.Workers();
    const int32_t inFlight = static_cast<int32_t>(
        std::clamp<int64_t>(4 * (helpers + 1), 1, std::min<int64_t>(kMaxFramesInFlight, frames)));
    // The hops of samples of the frames in flight, as the source stores them (the frames
    // convert them, on any thread): frame f reads hops f and f + 1 (whole inputs), and hop
    // h is read over once frame h is done. Short inputs have one converted buffer of up to
    // three frames of silence and samples.
    const int32_t hopCount = whole ? inFlight + 1 : 0;
    const size_t hopBytes = static_cast<size_t>(kHopSize) * source.FrameBytes();

    std::vector<Kept> heap;
    std::vector<uint16_t> counts;  // `stepCount` per kept frame
    std::vector<std::vector<uint8_t>> hops;
    std::vector<std::vector<float>> shortSamples;
    std::vector<uint8_t> block;
    std::unique_ptr<FrameWork[]> work;
    const size_t binsPerFrame = static_cast<size_t>(channels) * (kEndBin - kFirstBin);
    try {
        heap.reserve(static_cast<size_t>(keep));
        counts.resize(static_cast<size_t>(keep) * stepCount);
        hops.resize(static_cast<size_t>(hopCount));
        for (auto& h : hops) {
            h.resize(hopBytes);
        }
        if (!whole) {
            shortSamples.resize(channels);
            for (auto& samples : shortSamples) {
                samples.assign(kWindowSize + 3 * kHopSize, 0.0f);
            }
        }
        block.resize(static_cast<size_t>(kWindowSize) * source.FrameBytes());
        work = std::make_unique<FrameWork[]>(std::max<int32_t>(inFlight, 1));
        for (int32_t i = 0; i < inFlight; ++i) {
            work[i].power2.resize(binsPerFrame);
            work[i].counts.resize(stepCount);
            if (!work[i].frame.Resize(kFrameSize)) {
                return AnalysisEnd::Refused;
            }
            work[i].frame.Fill(0.0);
        }
    } catch (const std::bad_alloc&) {
        return AnalysisEnd::Refused;
    }
    auto hop = [&](int64_t h) { return hops[static_cast<size_t>(h % hopCount)].data(); };

    // Reads input frames first ... first + count - 1: whole hops h, h + 1, ... (whole
    // inputs), or converted into the short buffers at `at`.
    auto read = [&](int64_t first, int32_t count, int64_t h, int32_t at) {
        if (count <= 0) {
            return true;
        }
        uint8_t* to = whole && count == kHopSize ? hop(h) : block.data();
        if (source.Read(first, count, to) < count) {
            return false;
        }
        if (!whole) {
            for (int c = 0; c < channels; ++c) {
                source.Convert(block.data(), count, c, shortSamples[c].data() + at);
            }
        } else if (to == block.data()) {
            for (int32_t done = 0; done < count; done += kHopSize) {
                std::memcpy(hop(h + done / kHopSize), block.data() + done * source.FrameBytes(),
                            hopBytes);
            }
        }
        return true;
    };
    if (!read(0, static_cast<int32_t>(std::min<int64_t>(length, kWindowSize)), 0,
              whole ? 0 : kHopSize)) {
        return AnalysisEnd::ReadFailed;
    }

    // The loudest of the quietest frames once there are `keep` of them (+inf before): a
    // frame louder than it cannot join them, and needs no counts. It only falls, so a
    // value read before it fell only asks for counts that turn out unneeded.
    std::atomic<double> admit{std::numeric_limits<double>::infinity()};
    const float* w = window.Data();
    auto analyse = [&](int64_t f, FrameWork& fw) {
        const int32_t offset = whole ? 0 : static_cast<int32_t>(f * kHopSize);
        double power = 0.0;
        for (int c = 0; c < channels; ++c) {
            float* x = fw.frame.Data();
            // The samples of the frame: hops f and f + 1 (whole), or the short buffer from
            // 1900 f: input frames 1900 (f - 1) ... with the silence before 0 and after L.
            if (whole) {
                source.Convert(hop(f), kHopSize, c, x);
                source.Convert(hop(f + 1), kHopSize, c, x + kHopSize);
            } else {
                std::copy_n(shortSamples[c].data() + offset, kWindowSize, x);
            }
            for (int32_t i = 0; i < kWindowSize; ++i) {
                x[i] *= w[i];
            }
            RealFft(fw.frame, fw.spectrum);
            const ComplexFloat* X = fw.spectrum.Data();
            double* p = fw.power2.data() + static_cast<size_t>(c) * (kEndBin - kFirstBin);
            for (int32_t k = kFirstBin; k < kEndBin; ++k) {
                const double re = X[k].re, im = X[k].im;
                p[k - kFirstBin] = re * re + im * im;
                power += p[k - kFirstBin];
            }
        }
        fw.power = power;
        fw.counted = !(power > admit.load(std::memory_order_relaxed));
        if (fw.counted) {
            std::fill(fw.counts.begin(), fw.counts.end(), 0);
            for (double p2 : fw.power2) {
                ++fw.counts[steps.Step(p2)];
            }
        }
        fw.done.store(true, std::memory_order_release);
    };

    TaskGroup group(pool);
    int64_t issued = 0;
    // The first frame whose samples could not be read (frames: all could).
    int64_t unreadable = frames;
    auto issue = [&](int64_t f) {
        FrameWork& fw = work[f % inFlight];
        fw.done.store(false, std::memory_order_relaxed);
        if (helpers == 0) {
            analyse(f, fw);
        } else {
            group.Submit([&analyse, &fw, f] { analyse(f, fw); });
        }
    };
    for (int64_t f = 0; f < frames; ++f) {
        // Read ahead: frame g needs hop g + 1, which takes the buffer of hop g - inFlight,
        // whose last reader, frame g - inFlight, has joined already (g - inFlight < f).
        while (issued < frames && issued < f + inFlight && issued < unreadable) {
            if (whole && issued >= 1 && !read((issued + 1) * kHopSize, kHopSize, issued + 1, 0)) {
                unreadable = issued;
                break;
            }
            issue(issued++);
        }
        // A single pass reads the next frame's samples after this frame's analysis: it
        // ends at the frame whose samples it cannot read, before that frame's stop check.
        if (f == unreadable) {
            return AnalysisEnd::ReadFailed;
        }
        if (stopRequested != nullptr && stopRequested->load(std::memory_order_relaxed)) {
            return AnalysisEnd::Stopped;
        }
        FrameWork& fw = work[f % inFlight];
        group.WaitUntil([&fw] { return fw.done.load(std::memory_order_acquire); });

        const Kept candidate{fw.power, f, 0};
        const bool room = static_cast<int64_t>(heap.size()) < keep;
        if (room || Louder(candidate, heap.front())) {
            assert(fw.counted && "a frame joins the quietest without its counts");
            Kept kept = candidate;
            if (room) {
                kept.slot = static_cast<int32_t>(heap.size());
            } else {
                std::pop_heap(heap.begin(), heap.end(), Louder);
                kept.slot = heap.back().slot;
                heap.pop_back();
            }
            std::copy(fw.counts.begin(), fw.counts.end(),
                      counts.begin() + static_cast<ptrdiff_t>(kept.slot * stepCount));
            heap.push_back(kept);
            std::push_heap(heap.begin(), heap.end(), Louder);
            if (static_cast<int64_t>(heap.size()) == keep) {
                admit.store(heap.front().power, std::memory_order_relaxed);
            }
        }
    }
    group.Wait();

    // The percentile over the kept frames' bins.
    std::vector<uint64_t> total(stepCount, 0);
    double quietPower = 0.0;
    for (const Kept& k : heap) {
        quietPower += k.power;
        for (size_t s = 0; s < stepCount; ++s) {
            total[s] += counts[static_cast<size_t>(k.slot) * stepCount + s];
        }
    }
    const uint64_t bins = static_cast<uint64_t>(heap.size()) * binsPerFrame;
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
