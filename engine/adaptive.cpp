#include "engine/adaptive.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <numbers>

#include "dsp/fft.h"
#include "dsp/noise_tracking.h"
#include "dsp/steady_tones.h"
#include "engine/work_pool.h"

namespace {

using Complex = std::complex<double>;

constexpr double kSegmentSeconds = 40.0;
// Spectra of the tone search held at once, over all channels (floats).
constexpr int64_t kToneSpectraFloats = int64_t{8} << 20;
constexpr int32_t kMaxToneFrames = 256;
// The side frequencies whose estimates measure the leakage into a tone's (Hz), after the
// tone's own at offset 0.
constexpr double kOffsets[] = {0.0, -8.0, -5.0, 5.0, 8.0};
constexpr int32_t kEstimates = 5;
// Bins whose gains are computed side by side (their recursions overlap in the processor).
constexpr int32_t kGainGroup = 8;
constexpr double kMainsSeconds = 2.0, kToneSeconds = 1.0;
// Stage B's margins: before a segment, the smoothed power's start (0.5 s), the centred
// windows' reach (1.8 s) and the decision-directed start (2 s); after it, the reach.
constexpr double kMarginBefore = 4.3, kMarginAfter = 1.8;
// Pass weights for the progress line.
constexpr double kWeightTones = 5.0, kWeightWeights = 10.0, kWeightFloor = 35.0,
                 kWeightClean = 50.0;

// ---- Threads ----------------------------------------------------------------------------

// The run's threads: the process's pool, or with a thread count of its own a pool of that
// many (the caller's thread included). For(count, fn) calls fn(i) for i = 0 ... count-1 on
// the pool's workers and the caller's thread, and returns when all are done.
class Workers {
  public:
    explicit Workers(int threads)
        : m_own(threads > 0 ? std::make_unique<WorkPool>(threads - 1) : nullptr),
          m_pool(m_own ? *m_own : WorkPool::Process()) {}

    int Count() const { return m_pool.Workers() + 1; }

    void For(int64_t count, const std::function<void(int64_t)>& fn) {
        if (count == 1 || m_pool.Workers() == 0) {
            for (int64_t i = 0; i < count; ++i) {
                fn(i);
            }
            return;
        }
        TaskGroup group(m_pool);
        for (int64_t i = 0; i < count; ++i) {
            group.Submit([&fn, i] { fn(i); });
        }
        group.Wait();
    }

  private:
    std::unique_ptr<WorkPool> m_own;
    WorkPool& m_pool;
};

// Splits [0, total) into about `parts` ranges and runs fn(begin, end) for each.
void ForRanges(Workers& workers, int64_t total, int64_t parts,
               const std::function<void(int64_t, int64_t)>& fn) {
    parts = std::clamp<int64_t>(parts, 1, std::max<int64_t>(total, 1));
    workers.For(parts, [&](int64_t p) { fn(total * p / parts, total * (p + 1) / parts); });
}

// ---- Input ------------------------------------------------------------------------------

// The recording's samples from `Start()` to `End()`, one float vector per channel, scaled to
// full scale 1. Windows only move forwards, so the source is read in file order.
class InputWindow {
  public:
    InputWindow(FrameSource& source, double fullScale)
        : m_source(source),
          m_channels(source.Channels()),
          m_scale(1.0 / fullScale),
          m_data(static_cast<size_t>(m_channels)) {}

    // Holds [first, end) afterwards; false on a short read. The reads are this thread's,
    // the conversions the workers'.
    bool Cover(int64_t first, int64_t end, Workers& workers) {
        first = std::max(first, m_start);
        if (first > m_start) {
            const int64_t drop = std::min(first - m_start, m_end - m_start);
            for (std::vector<float>& d : m_data) {
                d.erase(d.begin(), d.begin() + drop);
            }
            m_start = first;
            m_end = std::max(m_end, first);
        }
        constexpr int32_t kChunk = 1 << 18;
        while (m_end < end) {
            const int32_t count = static_cast<int32_t>(std::min<int64_t>(kChunk, end - m_end));
            m_block.resize(static_cast<size_t>(count) * m_source.FrameBytes());
            if (m_source.Read(m_end, count, m_block.data()) < count) {
                return false;
            }
            for (std::vector<float>& d : m_data) {
                d.resize(d.size() + count);
            }
            constexpr int32_t kParts = 8;
            const int32_t bytes = m_source.FrameBytes();
            workers.For(int64_t{m_channels} * kParts, [&](int64_t task) {
                const int c = static_cast<int>(task / kParts);
                const int32_t part = static_cast<int32_t>(task % kParts);
                const int32_t a = static_cast<int32_t>(int64_t{count} * part / kParts);
                const int32_t b = static_cast<int32_t>(int64_t{count} * (part + 1) / kParts);
                std::vector<float>& d = m_data[c];
                float* out = d.data() + (d.size() - count) + a;
                m_source.Convert(m_block.data() + size_t(a) * bytes, b - a, c, out);
                const float scale = static_cast<float>(m_scale);
                for (int32_t i = 0; i < b - a; ++i) {
                    out[i] *= scale;
                }
            });
            m_end += count;
        }
        return true;
    }
    int64_t Start() const { return m_start; }
    const float* At(int channel, int64_t sample) const {
        return m_data[channel].data() + (sample - m_start);
    }

  private:
    FrameSource& m_source;
    int m_channels;
    double m_scale;
    std::vector<std::vector<float>> m_data;  // per channel, samples m_start ... m_end - 1
    std::vector<unsigned char> m_block;      // one read's interleaved frames
    int64_t m_start = 0, m_end = 0;
};

// ---- Geometry ---------------------------------------------------------------------------

struct Geometry {
    double rate;
    int64_t length;  // frames of the recording
    // Stage B: frames of n points every hop; frame i covers samples i hop - n ... i hop - 1,
    // the recording reflected at its ends.
    int32_t n, hop, bins;
    int64_t frames;
    double frameRate;
    // Stage A: blocks and super-blocks.
    ToneBlocks blocks;
    int64_t blockCount, superCount;
    int64_t segment;  // output samples per segment

    Geometry(double r, int64_t l)
        : rate(r),
          length(l),
          n(ScaledFrameSize(1024, r)),
          hop(n / 4),
          bins(n / 2 + 1),
          frames(1 + (l + n + hop) / hop),
          frameRate(r / hop),
          blocks(r),
          blockCount((l + blocks.blockSamples - 1) / blocks.blockSamples),
          superCount((blockCount + blocks.perSuper - 1) / blocks.perSuper),
          segment(std::max<int64_t>(hop, std::llround(kSegmentSeconds * r / hop) * hop)) {}

    int64_t Segments() const { return length == 0 ? 0 : (length + segment - 1) / segment; }
    // The recording's sample for sample index t of the reflected extension.
    int64_t Reflect(int64_t t) const {
        if (length == 1) {
            return 0;
        }
        const int64_t period = 2 * (length - 1);
        t %= period;
        if (t < 0) {
            t += period;
        }
        return t < length ? t : period - t;
    }
};

// One segment's ranges: the output [s0, s1), the frames it needs, the samples of the
// tone-free signal those frames read, the super-blocks whose amplitudes reach them, and the
// input those need.
struct Span {
    int64_t s0, s1;
    int64_t outFrame0, outFrame1;    // frames that add to [s0, s1), inclusive
    int64_t statFrame0, statFrame1;  // frames the tracking runs over, inclusive
    int64_t ownFrame0, ownFrame1;    // frames this segment counts in the floor, [0, 1)
    int64_t y0, y1;                  // tone-free samples needed
    int64_t super0, super1;          // super-blocks with amplitudes, [0, 1)
    int64_t sumSuper0, sumSuper1;    // super-blocks with block sums, [0, 1)
    int64_t x0, x1;                  // input needed

    Span(const Geometry& g, int64_t index, bool tones) {
        s0 = index * g.segment;
        s1 = std::min(g.length, s0 + g.segment);
        outFrame0 = s0 / g.hop + 1;
        outFrame1 = std::min(g.frames - 1, (s1 - 1 + g.n) / g.hop);
        statFrame0 = std::max<int64_t>(0, outFrame0 - std::llround(kMarginBefore * g.frameRate));
        statFrame1 = std::min<int64_t>(g.frames - 1,
                                       outFrame1 + std::llround(kMarginAfter * g.frameRate) + 2);
        ownFrame0 = (s0 + g.hop - 1) / g.hop;
        ownFrame1 = s1 >= g.length ? g.frames : (s1 + g.hop - 1) / g.hop;
        ownFrame0 = std::max(ownFrame0, statFrame0);
        ownFrame1 = std::min(ownFrame1, statFrame1 + 1);
        y0 = std::max<int64_t>(0, statFrame0 * g.hop - g.n);
        y1 = std::min<int64_t>(g.length, statFrame1 * g.hop);
        if (statFrame0 * g.hop - g.n < 0) {  // reflected at the start
            y1 = std::max(y1, std::min<int64_t>(g.length, g.n + 1));
        }
        if (statFrame1 * g.hop > g.length) {  // reflected at the end
            y0 = std::min(y0, std::max<int64_t>(0, g.length - 1 - g.n - g.hop));
        }
        y0 = std::min(y0, s0);
        y1 = std::max(y1, s1);
        const int64_t sb = g.blocks.SuperSamples();
        const int64_t reach =
            2 * (std::llround(kMainsSeconds * g.blocks.blockRate / g.blocks.perSuper) / 2) + 3;
        super0 = std::max<int64_t>(0, y0 / sb - 1);
        super1 = std::min(g.superCount, (y1 - 1) / sb + 2);
        sumSuper0 = tones ? std::max<int64_t>(0, super0 - reach) : super0;
        sumSuper1 = tones ? std::min(g.superCount, super1 + reach) : super1;
        x0 = tones ? std::min(y0, sumSuper0 * sb) : y0;
        x1 = tones ? std::max(y1, std::min(g.length, sumSuper1 * sb)) : y1;
    }
};

// ---- Per-channel plan -------------------------------------------------------------------

struct ChannelPlan {
    std::vector<SteadyTone> tones;
    std::vector<double> frequencies;
    std::vector<std::vector<double>> longTaps;  // per tone: Hann over 2 s (mains) or 1 s
    // Per tone and estimate (tone * kEstimates + e): the median of the local power.
    std::vector<PowerHistogram> powerHistograms;
    std::vector<double> medians;
    // Per bin: the smoothed power's histogram, and the floor from it.
    std::vector<PowerHistogram> floorHistograms;
    std::vector<double> floor;
};

enum class Pass { Weights, Floor, Clean };

class AdaptiveRun {
  public:
    AdaptiveRun(const AdaptiveJob& job, int threads)
        : m_job(job),
          m_source(*job.source),
          m_channels(job.source->Channels()),
          m_geometry(job.sampleRate, job.source->Frames()),
          m_workers(threads),
          m_plans(static_cast<size_t>(m_channels)) {
        m_window.resize(m_geometry.n);
        for (int32_t i = 0; i < m_geometry.n; ++i) {
            m_window[i] =
                static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / m_geometry.n));
        }
        m_turn.resize(m_geometry.n / 2);
        for (int32_t k = 0; k < m_geometry.n / 2; ++k) {
            m_turn[k] =
                Complex(0.0, 1.0) * std::polar(1.0, 2.0 * std::numbers::pi * k / m_geometry.n);
        }
        m_shortTaps =
            HannTaps(static_cast<int32_t>(std::lround(0.05 * m_geometry.blocks.blockRate)) | 1);
    }

    AdaptiveResult Run();

  private:
    bool Stopped() const {
        return m_job.stopRequested != nullptr &&
               m_job.stopRequested->load(std::memory_order_relaxed) != 0;
    }
    void Progress(double done) {
        if (m_job.progress) {
            m_job.progress(std::min(100.0, m_progressBase + done));
        }
    }

    AdaptiveEnd FindTones();
    AdaptiveEnd RunSegments(Pass pass, double weight);
    void Amplitudes(int c, const InputWindow& in, const Span& span, Pass pass,
                    std::vector<Complex>& amps);
    void ToneFree(int c, const InputWindow& in, const Span& span, std::vector<float>& y);
    void Frames(const Span& span, const std::vector<float>& y, Pass pass, int c,
                std::vector<float>& out);
    void FinishPlans();
    bool WriteSegment(const Span& span, const std::vector<std::vector<float>>& out);

    const AdaptiveJob& m_job;
    FrameSource& m_source;
    const int m_channels;
    const Geometry m_geometry;
    Workers m_workers;
    std::vector<ChannelPlan> m_plans;
    std::vector<float> m_window;      // stage B's periodic Hann window
    std::vector<double> m_shortTaps;  // the 50 ms Hann of the local power, in blocks
    std::vector<Complex> m_turn;      // j e^(j 2 pi k / n), k < n / 2, for the inverse
    // Stage B's buffers of one channel's segment, kept from segment to segment: the powers
    // [k * frames + f] and the output frames' spectra [f * bins + k], which take the gains.
    std::vector<float> m_power;
    std::vector<ComplexFloat> m_spectra;
    double m_progressBase = 0.0;
    int64_t m_written = 0;
    bool m_firstWritten = false;
    AdaptiveAnalysis m_analysis;
};

// Pass 1.
AdaptiveEnd AdaptiveRun::FindTones() {
    const Geometry& g = m_geometry;
    const int32_t size = ScaledFrameSize(32768, g.rate), hop = size / 4;
    if (g.length < 2 * int64_t{size}) {
        return AdaptiveEnd::Completed;
    }
    const int64_t all = 1 + (g.length - size) / hop;
    const int32_t bins = size / 2 + 1;
    const int64_t fit = kToneSpectraFloats / (int64_t{bins} * m_channels);
    const int32_t count =
        static_cast<int32_t>(std::min<int64_t>({all, kMaxToneFrames, std::max<int64_t>(fit, 16)}));
    std::vector<int64_t> index(count);
    for (int32_t j = 0; j < count; ++j) {
        index[j] = count == 1 ? 0 : std::llround(double(j) * (all - 1) / (count - 1));
    }
    const std::vector<float> window = BlackmanHarrisWindow(size);
    // spectra[c][k * count + j]: power of bin k in frame j.
    std::vector<std::vector<float>> spectra(m_channels, std::vector<float>(size_t(bins) * count));
    // Frames of digital silence say nothing about tones: the percentiles leave them out.
    std::vector<std::vector<uint8_t>> silent(m_channels, std::vector<uint8_t>(count, 0));
    const int32_t batch = std::max(2, 2 * m_workers.Count());
    std::vector<unsigned char> raw;
    std::vector<float> samples(static_cast<size_t>(batch) * m_channels * size);
    const double scale = 1.0 / m_job.fullScale;
    for (int32_t j0 = 0; j0 < count; j0 += batch) {
        if (Stopped()) {
            return AdaptiveEnd::Stopped;
        }
        const int32_t j1 = std::min(count, j0 + batch);
        raw.resize(static_cast<size_t>(size) * m_source.FrameBytes());
        for (int32_t j = j0; j < j1; ++j) {
            if (m_source.Read(index[j] * hop, size, raw.data()) < size) {
                return AdaptiveEnd::ReadFailed;
            }
            for (int c = 0; c < m_channels; ++c) {
                m_source.Convert(raw.data(), size, c,
                                 &samples[(size_t(j - j0) * m_channels + c) * size]);
            }
        }
        m_workers.For(int64_t{j1 - j0} * m_channels, [&](int64_t task) {
            const int32_t j = j0 + static_cast<int32_t>(task / m_channels);
            const int c = static_cast<int>(task % m_channels);
            RealVector frame(size);
            ComplexVector spectrum;
            const float* x = &samples[(size_t(j - j0) * m_channels + c) * size];
            for (int32_t i = 0; i < size; ++i) {
                frame[i] = static_cast<float>(x[i] * scale * window[i]);
            }
            RealFft(frame, spectrum);
            bool zero = true;
            for (int32_t k = 0; k < bins; ++k) {
                const double re = spectrum[k].re, im = spectrum[k].im;
                spectra[c][size_t(k) * count + j] = static_cast<float>(re * re + im * im);
                zero = zero && re == 0.0 && im == 0.0;
            }
            silent[c][j] = zero;
        });
        m_progressBase = 0.0;
        Progress(kWeightTones * j1 / count);
    }
    for (int c = 0; c < m_channels; ++c) {
        // The sounding frames, those of the first half first.
        std::vector<int32_t> sounding;
        for (int32_t j = 0; j < count; ++j) {
            if (!silent[c][j]) {
                sounding.push_back(j);
            }
        }
        const int32_t used = static_cast<int32_t>(sounding.size());
        const int32_t firstHalf = static_cast<int32_t>(std::count_if(
            sounding.begin(), sounding.end(), [&](int32_t j) { return index[j] < all / 2; }));
        ToneSpectra ts;
        ts.binHz = g.rate / size;
        ts.rate = g.rate;
        ts.steady.resize(bins);
        ts.first.resize(bins);
        ts.second.resize(bins);
        ForRanges(m_workers, bins, 4 * m_workers.Count(), [&](int64_t k0, int64_t k1) {
            std::vector<float> column(used);
            auto gather = [&](int64_t k) {
                const float* p = &spectra[c][size_t(k) * count];
                for (int32_t u = 0; u < used; ++u) {
                    column[u] = p[sounding[u]];
                }
            };
            auto db = [](double v) { return 10.0 * std::log10(v + 1e-30); };
            for (int64_t k = k0; k < k1; ++k) {
                gather(k);
                ts.steady[k] = db(Percentile(column.data(), used, 3.0));
            }
        });
        // The halves' spectra matter only around the candidates.
        std::vector<uint8_t> near(bins, 0);
        for (int32_t k : ToneCandidateBins(ts.steady, ts.binHz)) {
            for (int32_t j = std::max(0, k - 4); j <= std::min(bins - 1, k + 4); ++j) {
                near[j] = 1;
            }
        }
        std::fill(ts.first.begin(), ts.first.end(), -300.0);
        std::fill(ts.second.begin(), ts.second.end(), -300.0);
        std::vector<int32_t> needed;
        for (int32_t k = 0; k < bins; ++k) {
            if (near[k]) {
                needed.push_back(k);
            }
        }
        m_workers.For(static_cast<int64_t>(needed.size()), [&](int64_t i) {
            const int32_t k = needed[i];
            const float* p = &spectra[c][size_t(k) * count];
            std::vector<float> column(used);
            for (int32_t u = 0; u < used; ++u) {
                column[u] = p[sounding[u]];
            }
            auto db = [](double v) { return 10.0 * std::log10(v + 1e-30); };
            ts.first[k] = db(Percentile(column.data(), firstHalf, 5.0));
            ts.second[k] = db(Percentile(column.data() + firstHalf, used - firstHalf, 5.0));
        });
        ChannelPlan& plan = m_plans[c];
        if (used >= 2) {
            plan.tones = FindSteadyTones(ts);
        }
        double windowSum = 0.0;
        for (float w : window) {
            windowSum += w;
        }
        AdaptiveChannel report;
        for (const SteadyTone& t : plan.tones) {
            plan.frequencies.push_back(t.frequency);
            const double seconds = t.mains ? kMainsSeconds : kToneSeconds;
            const int32_t taps = static_cast<int32_t>(std::lround(seconds * g.blocks.blockRate /
                                                                  g.blocks.perSuper)) |
                                 1;
            plan.longTaps.push_back(HannTaps(taps));
            // |X| at the peak is A / 2 times the window's sum; the RMS of A sin is A / sqrt 2.
            const double amplitude = 2.0 * std::pow(10.0, t.levelDb / 20.0) / windowSum;
            report.tones.push_back(
                {t.frequency, 20.0 * std::log10(amplitude / std::sqrt(2.0)), t.mains});
        }
        plan.powerHistograms.resize(plan.tones.size() * kEstimates);
        m_analysis.channels.push_back(report);
    }
    return AdaptiveEnd::Completed;
}

// One channel's tone amplitudes per super-block of the span (amps[(s - super0) * tones + t]),
// or, in the weights pass, the local powers of the segment's own blocks into the histograms.
void AdaptiveRun::Amplitudes(int c, const InputWindow& in, const Span& span, Pass pass,
                             std::vector<Complex>& amps) {
    const Geometry& g = m_geometry;
    ChannelPlan& plan = m_plans[c];
    const int32_t tones = static_cast<int32_t>(plan.frequencies.size());
    const int32_t per = g.blocks.perSuper, bs = g.blocks.blockSamples;
    const int64_t block0 = span.sumSuper0 * per;
    const int64_t blocks = (span.sumSuper1 - span.sumSuper0) * per;
    std::vector<Complex> sums(static_cast<size_t>(blocks) * tones);
    const ToneDemodulator demodulator(plan.frequencies, g.rate, bs);
    const float* x = in.At(c, span.x0);
    ForRanges(m_workers, blocks, 4 * m_workers.Count(), [&](int64_t b0, int64_t b1) {
        demodulator.BlockSums(x, span.x0, span.x1 - span.x0, block0 + b0, b1 - b0,
                              &sums[size_t(b0) * tones]);
    });
    // Samples per block; a block of digital silence counts as absent.
    std::vector<int32_t> counts(blocks);
    for (int64_t b = 0; b < blocks; ++b) {
        const int64_t n0 = (block0 + b) * bs;
        const int64_t from = std::max(n0, span.x0), to = std::min(n0 + bs, span.x1);
        const bool silent = std::all_of(x + (from - span.x0), x + std::max(from, to) - span.x0,
                                        [](float v) { return v == 0.0f; });
        counts[b] = silent ? 0 : static_cast<int32_t>(std::clamp<int64_t>(g.length - n0, 0, bs));
    }
    const int64_t supers = span.super1 - span.super0;
    if (pass != Pass::Weights) {
        amps.assign(static_cast<size_t>(supers) * tones, Complex());
    }
    // Own blocks of this segment for the weights' histograms.
    const int64_t own0 = (span.s0 + bs - 1) / bs - block0;
    const int64_t own1 = (span.s1 + bs - 1) / bs - block0;
    m_workers.For(tones, [&](int64_t t) {
        std::vector<Complex> turned(blocks);
        std::vector<double> power(blocks);
        const int64_t sumSupers = span.sumSuper1 - span.sumSuper0;
        std::vector<Complex> estimate(sumSupers), own(sumSupers);
        std::vector<double> side(sumSupers, 0.0);
        for (int32_t e = 0; e < kEstimates; ++e) {
            const double d = kOffsets[e];
            for (int64_t b = 0; b < blocks; ++b) {
                const double centre = (block0 + b) * double(bs) + (bs - 1) / 2.0;
                const double phase = -2.0 * std::numbers::pi * d * centre / g.rate;
                turned[b] = sums[size_t(b) * tones + t] * Complex(std::cos(phase), std::sin(phase));
            }
            LocalPower(turned.data(), blocks, 1, m_shortTaps, bs, power.data());
            PowerHistogram& histogram = plan.powerHistograms[t * kEstimates + e];
            if (pass == Pass::Weights) {
                for (int64_t b = std::max<int64_t>(0, own0); b < std::min(blocks, own1); ++b) {
                    if (counts[b] > 0) {
                        histogram.Add(power[b]);
                    }
                }
                continue;
            }
            ToneAmplitude(turned.data(), 1, power.data(), plan.medians[t * kEstimates + e],
                          counts.data(), blocks, per, plan.longTaps[t], estimate.data());
            if (e == 0) {
                own = estimate;
            } else {
                for (int64_t s = 0; s < sumSupers; ++s) {
                    side[s] += std::norm(estimate[s]) / (kEstimates - 1);
                }
            }
        }
        if (pass == Pass::Weights) {
            return;
        }
        ShrinkByLeakage(own.data(), side.data(), sumSupers, plan.longTaps[t]);
        for (int64_t s = span.super0; s < span.super1; ++s) {
            amps[size_t(s - span.super0) * tones + t] = own[s - span.sumSuper0];
        }
    });
}

// The input of channel c over [y0, y1) with its tones subtracted.
void AdaptiveRun::ToneFree(int c, const InputWindow& in, const Span& span, std::vector<float>& y) {
    const int64_t count = span.y1 - span.y0;
    const float* x = in.At(c, span.y0);
    y.assign(x, x + count);
    const ChannelPlan& plan = m_plans[c];
    if (plan.frequencies.empty()) {
        return;
    }
    std::vector<Complex> amps;
    Amplitudes(c, in, span, Pass::Clean, amps);
    const Geometry& g = m_geometry;
    const ToneDemodulator demodulator(plan.frequencies, g.rate, g.blocks.blockSamples);
    const int64_t bs = g.blocks.blockSamples;
    const int64_t blocks = (count + bs - 1) / bs + 1;
    ForRanges(m_workers, blocks, 4 * m_workers.Count(), [&](int64_t b0, int64_t b1) {
        // Ranges aligned to the absolute blocks.
        const int64_t first = std::max(span.y0, (span.y0 / bs + b0) * bs);
        const int64_t last = std::min(span.y1, (span.y0 / bs + b1) * bs);
        if (last > first) {
            demodulator.Subtract(amps.data(), span.super0, span.super1 - span.super0,
                                 g.blocks.perSuper, y.data() + (first - span.y0), first,
                                 last - first);
        }
        // Digital silence stays silence: no tone is put into a block that had none.
        for (int64_t n0 = first - first % bs; n0 < last; n0 += bs) {
            const int64_t from = std::max(n0, first), to = std::min(n0 + bs, last);
            const float* in = x + (from - span.y0);
            if (std::all_of(in, in + (to - from), [](float v) { return v == 0.0f; })) {
                std::fill(y.begin() + (from - span.y0), y.begin() + (to - span.y0), 0.0f);
            }
        }
    });
}

// Stage B on one channel's span: the floor pass adds the smoothed powers of the segment's
// own frames to the histograms; the cleaning pass writes the result over [s0, s1) to `out`.
void AdaptiveRun::Frames(const Span& span, const std::vector<float>& y, Pass pass, int c,
                         std::vector<float>& out) {
    const Geometry& g = m_geometry;
    const int32_t n = g.n, bins = g.bins;
    const int64_t frames = span.statFrame1 - span.statFrame0 + 1;
    auto frameInput = [&](int64_t i, RealVector& frame) {
        const int64_t start = i * g.hop - n;
        if (start >= 0 && start + n <= g.length) {
            const float* from = y.data() + (start - span.y0);
            for (int32_t m = 0; m < n; ++m) {
                frame[m] = from[m] * m_window[m];
            }
            return;
        }
        for (int32_t m = 0; m < n; ++m) {
            const int64_t t = start + m;
            const int64_t s = (t >= 0 && t < g.length) ? t : g.Reflect(t);
            frame[m] = y[s - span.y0] * m_window[m];
        }
    };
    // The output frames' spectra are kept for the gains, so each frame is transformed once.
    const bool clean = pass == Pass::Clean;
    const int64_t kept0 = span.outFrame0 - span.statFrame0;
    const int64_t kept1 = span.outFrame1 + 1 - span.statFrame0;
    m_power.resize(static_cast<size_t>(bins) * frames);
    m_spectra.resize(clean ? static_cast<size_t>(kept1 - kept0) * bins : 0);
    std::vector<float>& power = m_power;
    std::vector<uint8_t> silent(frames);
    ForRanges(m_workers, frames, 8 * m_workers.Count(), [&](int64_t f0, int64_t f1) {
        RealVector frame(n);
        ComplexVector spectrum;
        for (int64_t f = f0; f < f1; ++f) {
            frameInput(span.statFrame0 + f, frame);
            RealFft(frame, spectrum);
            if (clean && f >= kept0 && f < kept1) {
                std::copy_n(spectrum.Data(), bins, &m_spectra[size_t(f - kept0) * bins]);
            }
            bool zero = true;
            for (int32_t k = 0; k < bins; ++k) {
                const double re = spectrum[k].re, im = spectrum[k].im;
                const float p = static_cast<float>(re * re + im * im);
                zero = zero && p == 0.0f;
                power[size_t(k) * frames + f] = p;
            }
            silent[f] = zero;
        }
    });
    ChannelPlan& plan = m_plans[c];
    NoiseTrackSettings settings;
    settings.gainFloorDb = -m_job.reductionDb;
    // Bins in groups of kGainGroup: their gains are computed side by side.
    const int64_t groups = (bins + kGainGroup - 1) / kGainGroup;
    m_workers.For(groups, [&](int64_t group) {
        const int64_t k0 = group * kGainGroup, k1 = std::min<int64_t>(bins, k0 + kGainGroup);
        const int32_t count = static_cast<int32_t>(k1 - k0);
        std::vector<float> across(size_t(count) * frames), smoothedAll(size_t(count) * frames);
        std::vector<std::vector<double>> noise(k1 - k0, std::vector<double>(frames));
        const float* powers[kGainGroup];
        const double* noises[kGainGroup];
        float* into[kGainGroup];
        // [1/4 1/2 1/4] across bins (nothing beyond the ends), then over frames.
        const float* acrossRows[kGainGroup];
        float* smoothedRows[kGainGroup];
        for (int64_t k = k0; k < k1; ++k) {
            const float* p = &power[size_t(k) * frames];
            float* a = &across[size_t(k - k0) * frames];
            for (int64_t f = 0; f < frames; ++f) {
                double v = 0.5 * p[f];
                if (k > 0) {
                    v += 0.25 * power[size_t(k - 1) * frames + f];
                }
                if (k + 1 < bins) {
                    v += 0.25 * power[size_t(k + 1) * frames + f];
                }
                a[f] = static_cast<float>(v);
            }
            acrossRows[k - k0] = a;
            smoothedRows[k - k0] = &smoothedAll[size_t(k - k0) * frames];
        }
        SmoothedPowers(acrossRows, count, static_cast<int32_t>(frames), settings.smoothing,
                       smoothedRows);
        for (int64_t k = k0; k < k1; ++k) {
            const float* p = &power[size_t(k) * frames];
            const float* smoothed = smoothedRows[k - k0];
            if (pass == Pass::Floor) {
                for (int64_t i = span.ownFrame0; i < span.ownFrame1; ++i) {
                    const int64_t f = i - span.statFrame0;
                    if (!silent[f]) {
                        plan.floorHistograms[k].Add(smoothed[f]);
                    }
                }
                continue;
            }
            TrackNoise(p, smoothed, silent.data(), static_cast<int32_t>(frames), plan.floor[k],
                       g.frameRate, settings, noise[k - k0].data());
            powers[k - k0] = p;
            noises[k - k0] = noise[k - k0].data();
            into[k - k0] = &across[size_t(k - k0) * frames];  // free after the smoothing
        }
        if (pass == Pass::Clean) {
            BinGainsGroup(powers, noises, static_cast<int32_t>(k1 - k0),
                          static_cast<int32_t>(frames), settings, into);
            // The kept spectra take the gains (a group's bins share a cache line per frame).
            for (int64_t f = kept0; f < kept1; ++f) {
                ComplexFloat* x = &m_spectra[size_t(f - kept0) * bins];
                for (int64_t k = k0; k < k1; ++k) {
                    const float gk = into[k - k0][f];
                    x[k] = {x[k].re * gk, x[k].im * gk};
                }
            }
        }
    });
    if (pass != Pass::Clean) {
        return;
    }
    // The output frames, in chunks: inverse, window; then overlap-add.
    out.assign(static_cast<size_t>(span.s1 - span.s0), 0.0f);
    // Chunks large enough that the pool's hand-offs cost little against the transforms.
    const int64_t chunk = 2048;
    std::vector<float> shaped(static_cast<size_t>(chunk) * n);
    // Windows a quarter apart: the squared periodic Hann windows sum to 1.5; the half-length
    // inverse gives twice the frame times n / 2.
    const double scale = 1.0 / (1.5 * n);
    for (int64_t i0 = span.outFrame0; i0 <= span.outFrame1; i0 += chunk) {
        const int64_t i1 = std::min(span.outFrame1 + 1, i0 + chunk);
        ForRanges(m_workers, i1 - i0, 4 * m_workers.Count(), [&](int64_t a, int64_t b) {
            ComplexVector half(n / 2), back;
            const int32_t h = n / 2;
            for (int64_t j = a; j < b; ++j) {
                const int64_t i = i0 + j;
                const int64_t f = i - span.statFrame0;
                const ComplexFloat* spectrum = &m_spectra[size_t(f - kept0) * bins];
                // The inverse of a real frame by a complex transform of half the length:
                // Z[k] = (X[k] + conj X[h-k]) + j e^(j 2 pi k / n) (X[k] - conj X[h-k]),
                // and z = IFFT(Z) holds x[2m] + j x[2m+1].
                // (The products written out: no NaN or infinity can arise here, so the
                // library's special cases of complex multiplication never apply.)
                for (int32_t k = 0; k < h; ++k) {
                    const double kr = spectrum[k].re, ki = spectrum[k].im;
                    const double mr = spectrum[h - k].re, mi = -spectrum[h - k].im;
                    const double dr = kr - mr, di = ki - mi;
                    const double tr = m_turn[k].real(), ti = m_turn[k].imag();
                    const double zr = (kr + mr) + (tr * dr - ti * di);
                    const double zi = (ki + mi) + (tr * di + ti * dr);
                    half[k] = {static_cast<float>(zr), static_cast<float>(zi)};
                }
                ComplexFft(half, -1, back);
                float* o = &shaped[size_t(j) * n];
                for (int32_t m = 0; m < h; ++m) {
                    o[2 * m] = static_cast<float>(back[m].re * scale * m_window[2 * m]);
                    o[2 * m + 1] = static_cast<float>(back[m].im * scale * m_window[2 * m + 1]);
                }
            }
        });
        for (int64_t i = i0; i < i1; ++i) {
            const int64_t start = i * g.hop - n;
            const float* o = &shaped[size_t(i - i0) * n];
            const int64_t m0 = std::max<int64_t>(0, span.s0 - start);
            const int64_t m1 = std::min<int64_t>(n, span.s1 - start);
            for (int64_t m = m0; m < m1; ++m) {
                out[start + m - span.s0] += o[m];
            }
        }
    }
}

void AdaptiveRun::FinishPlans() {
    const Geometry& g = m_geometry;
    NoiseTrackSettings settings;
    double windowPower = 0.0;
    for (float w : m_window) {
        windowPower += double(w) * w;
    }
    for (int c = 0; c < m_channels; ++c) {
        ChannelPlan& plan = m_plans[c];
        plan.floor.resize(g.bins);
        for (int32_t k = 0; k < g.bins; ++k) {
            plan.floor[k] =
                settings.floorFactor * plan.floorHistograms[k].Percentile(settings.floorPercentile);
        }
        plan.floorHistograms.clear();
        plan.floorHistograms.shrink_to_fit();
        // The noise's report: Parseval over both halves of the spectrum.
        AdaptiveChannel& report = m_analysis.channels[c];
        double total = 0.0;
        for (int32_t k = 0; k < g.bins; ++k) {
            total += (k == 0 || k == g.bins - 1 ? 1.0 : 2.0) * plan.floor[k];
        }
        const double variance = total / (double(g.n) * windowPower);
        report.noiseDbfs = variance > 0.0 ? 10.0 * std::log10(variance) : -INFINITY;
        // Octave bands from 31.25 Hz up: their power, the strongest, and the tilt between
        // 100 Hz and 8 kHz (least squares of dB per bin over log2 f).
        const double binHz = g.rate / g.n;
        double best = -1.0, sx = 0, sy = 0, sxx = 0, sxy = 0, points = 0;
        for (double low = 31.25; low < g.rate / 2; low *= 2) {
            double band = 0.0;
            for (int32_t k = std::max<int32_t>(1, std::lround(low / binHz));
                 k < std::min<int32_t>(g.bins, std::lround(2 * low / binHz)); ++k) {
                band += plan.floor[k];
            }
            if (band > best) {
                best = band;
                report.peakLowHz = low;
                report.peakHighHz = std::min(2 * low, g.rate / 2);
            }
        }
        for (int32_t k = 1; k < g.bins; ++k) {
            const double f = k * binHz;
            if (f < 100.0 || f > 8000.0 || plan.floor[k] <= 0.0) {
                continue;
            }
            const double x = std::log2(f), yv = 10.0 * std::log10(plan.floor[k]);
            sx += x;
            sy += yv;
            sxx += x * x;
            sxy += x * yv;
            points += 1;
        }
        const double denominator = points * sxx - sx * sx;
        report.slopeDbPerOctave = denominator > 0 ? (points * sxy - sx * sy) / denominator : 0.0;
    }
}

bool AdaptiveRun::WriteSegment(const Span& span, const std::vector<std::vector<float>>& out) {
    FrameTarget& target = *m_job.target;
    const int64_t count = span.s1 - span.s0;
    constexpr int64_t kChunk = 65536;
    std::vector<unsigned char> block(static_cast<size_t>(kChunk) * target.FrameBytes());
    for (int64_t a = 0; a < count; a += kChunk) {
        const int32_t n = static_cast<int32_t>(std::min(kChunk, count - a));
        // The conversions on the workers, a channel each, over the whole block (a target may
        // gather what one block's channels bring); the write on this thread.
        m_workers.For(m_channels, [&](int64_t c) {
            std::vector<double> values(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) {
                values[i] = out[c][a + i] * m_job.fullScale;
            }
            target.Convert(values.data(), n, static_cast<int>(c), block.data());
        });
        if (target.Write(n, block.data()) < n) {
            return false;
        }
        m_written += n;
    }
    return target.CommitHop(m_written);
}

AdaptiveEnd AdaptiveRun::RunSegments(Pass pass, double weight) {
    const Geometry& g = m_geometry;
    bool tones = false;
    for (const ChannelPlan& plan : m_plans) {
        tones = tones || !plan.frequencies.empty();
    }
    InputWindow in(m_source, m_job.fullScale);
    const int64_t segments = g.Segments();
    std::vector<float> y;
    std::vector<std::vector<float>> out(m_channels);
    for (int64_t index = 0; index < segments; ++index) {
        if (Stopped()) {
            return AdaptiveEnd::Stopped;
        }
        const Span span(g, index, tones);
        if (!in.Cover(span.x0, span.x1, m_workers)) {
            return AdaptiveEnd::ReadFailed;
        }
        for (int c = 0; c < m_channels; ++c) {
            if (pass == Pass::Weights) {
                std::vector<Complex> unused;
                if (!m_plans[c].frequencies.empty()) {
                    Amplitudes(c, in, span, pass, unused);
                }
                continue;
            }
            ToneFree(c, in, span, y);
            Frames(span, y, pass, c, out[c]);
        }
        if (pass == Pass::Clean) {
            if (!WriteSegment(span, out)) {
                if (m_job.writeFailed) {
                    m_job.writeFailed();
                }
                return AdaptiveEnd::WriteFailed;
            }
            if (!m_firstWritten) {
                m_firstWritten = true;
                if (m_job.firstBlockWritten) {
                    m_job.firstBlockWritten();
                }
            }
        }
        Progress(weight * double(index + 1) / segments);
    }
    m_progressBase += weight;
    return AdaptiveEnd::Completed;
}

AdaptiveResult AdaptiveRun::Run() {
    AdaptiveResult result;
    const Geometry& g = m_geometry;
    m_progressBase = 0.0;
    result.end = FindTones();
    if (result.end == AdaptiveEnd::Completed) {
        if (m_analysis.channels.empty()) {
            m_analysis.channels.resize(m_channels);
        }
        m_progressBase = kWeightTones;
        bool tones = false;
        for (ChannelPlan& plan : m_plans) {
            tones = tones || !plan.frequencies.empty();
            plan.floorHistograms.resize(g.bins);
        }
        if (tones) {
            result.end = RunSegments(Pass::Weights, kWeightWeights);
            for (ChannelPlan& plan : m_plans) {
                for (const PowerHistogram& h : plan.powerHistograms) {
                    plan.medians.push_back(h.Percentile(50.0));
                }
                plan.powerHistograms.clear();
            }
        } else {
            m_progressBase += kWeightWeights;
        }
    }
    if (result.end == AdaptiveEnd::Completed) {
        result.end = RunSegments(Pass::Floor, kWeightFloor);
    }
    if (result.end == AdaptiveEnd::Completed) {
        FinishPlans();
        if (m_job.target != nullptr) {
            result.end = RunSegments(Pass::Clean, kWeightClean);
        }
    }
    if (m_job.target != nullptr) {
        m_job.target->Finish(m_written, result.end == AdaptiveEnd::Completed);
    }
    Progress(100.0);
    result.framesWritten = m_written;
    result.analysis = std::move(m_analysis);
    return result;
}

}  // namespace

int32_t ScaledFrameSize(int32_t at48k, double rate) {
    const double wanted = at48k * rate / 48000.0;
    const int32_t exponent = static_cast<int32_t>(std::lround(std::log2(std::max(wanted, 4.0))));
    return int32_t{1} << exponent;
}

std::string DescribeNoiseShape(const AdaptiveChannel& ch) {
    if (!std::isfinite(ch.noiseDbfs)) {
        return "no steady noise";
    }
    const double s = ch.slopeDbPerOctave;
    std::string shape;
    if (s > 1.5) {
        shape = "rising towards the treble, like tape hiss";
    } else if (s > -1.5) {
        shape = "flat, like white noise";
    } else if (s > -4.5) {
        shape = "falling about 3 dB per octave, like pink noise";
    } else {
        shape = "falling steeply, a low rumble";
    }
    char band[96];
    std::snprintf(band, sizeof band, "; strongest octave %.0f to %.0f Hz", ch.peakLowHz,
                  ch.peakHighHz);
    return shape + band;
}

AdaptiveResult RunAdaptive(const AdaptiveJob& job) {
    AdaptiveResult refused;
    const bool usable =
        job.source != nullptr && job.source->Usable() && job.source->Channels() > 0 &&
        job.source->Frames() >= 0 && job.sampleRate >= 8000.0 && job.sampleRate <= 192000.0 &&
        (job.target == nullptr ||
         (job.target->Usable() && job.target->Channels() == job.source->Channels()));
    if (!usable) {
        if (job.target != nullptr) {
            job.target->Finish(0, false);
        }
        return refused;
    }
    AdaptiveRun run(job, job.threads);
    return run.Run();
}
