// Speed of the pooled frame pipeline: one minute of 44.1 kHz 16-bit stereo (a voice-like
// harmonic series over noise) cleaned in memory, with each kernel, on 1, 2, 4, 8 threads
// and one per core. The source and target copy bytes, as WaveSource and WaveTarget do from
// and into the block cache, so the file system is left out: the scaling across threads is
// the pipeline's own. Real time per cleaning; the ratio to one thread is printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/pipeline.h"
#include "engine/run_rules.h"

namespace {

constexpr int kChannels = 2;
// Frames, not samples: 2,646,000 frames of two channels make 5,292,000 samples in the buffers.
constexpr int64_t kFrames = 44100 * 60;

// Built on the first call and shared by reference from then on. The fixed seed gives repeated runs
// of one build the same input.
const std::vector<int16_t>& Samples() {
    static const std::vector<int16_t> samples = [] {
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 600.0);
        std::vector<int16_t> s(kFrames * kChannels);
        for (int64_t i = 0; i < kFrames; ++i) {
            double voice = 0.0;
            for (int h = 1; h <= 20; ++h) {
                // Harmonics of 180 Hz up to 3600 Hz, each with amplitude 3000 / h.
                voice += 3000.0 / h * std::sin(2.0 * 3.141592653589793 * 180.0 * h * i / 44100.0);
            }
            // The envelope swings between 0 and 1 once in about 62,832 frames, or 1.4 seconds.
            voice *= 0.5 + 0.5 * std::sin(i * 1e-4);  // syllables, roughly
            for (int c = 0; c < kChannels; ++c) {
                // Each channel draws its own noise, so the two differ by more than the 0.6 gain.
                // The clamp comes before the cast because a sum beyond 16 bits would not fit
                // int16_t.
                s[i * kChannels + c] = static_cast<int16_t>(std::lround(std::fmax(
                    -32768.0, std::fmin(32767.0, (c == 0 ? voice : 0.6 * voice) + noise(rng)))));
            }
        }
        return s;
    }();
    return samples;
}

class MemorySource : public FrameSource {
  public:
    bool Usable() const override { return true; }
    int Channels() const override { return kChannels; }
    int64_t Frames() const override { return kFrames; }
    int32_t FrameBytes() const override { return 2 * kChannels; }
    // Keeps no read position: first is a frame index, so frame 1000 starts at sample 2000. Nothing
    // is checked against the end, so first + count must stay within kFrames.
    int32_t Read(int64_t first, int32_t count, void* block) override {
        std::memcpy(block, Samples().data() + first * kChannels,
                    static_cast<size_t>(count) * FrameBytes());
        return count;
    }
    const char* ReadFailure() const override { return ""; }
    // Picks one channel out of the interleaved block: channel 1 reads samples 1, 3, 5 and so on.
    void Convert(const void* block, int32_t count, int channel, float* out) const override {
        const int16_t* in = static_cast<const int16_t*>(block) + channel;
        for (int32_t i = 0; i < count; ++i) {
            out[i] = FrameValue16(in[i * kChannels], 16);
        }
    }
};

// Holds exactly as many samples as the source delivers. Write does not check for room, so one
// object can take one cleaning and no more.
class MemoryTarget : public FrameTarget {
  public:
    MemoryTarget() : m_out(Samples().size()) {}
    bool Usable() const override { return true; }
    int Channels() const override { return kChannels; }
    int32_t FrameBytes() const override { return 2 * kChannels; }
    void Convert(const double* values, int32_t count, int channel, void* block) const override {
        int16_t* out = static_cast<int16_t*>(block) + channel;
        for (int32_t j = 0; j < count; ++j) {
            out[j * kChannels] = OutputSample16(static_cast<float>(values[j] + 0.5));
        }
    }
    // Appends at m_written, which has no lock: calls must come one at a time and in frame order.
    int32_t Write(int32_t count, const void* block) override {
        std::memcpy(m_out.data() + m_written * kChannels, block,
                    static_cast<size_t>(count) * FrameBytes());
        m_written += count;
        return count;
    }
    bool CommitHop(int64_t) override { return true; }
    bool Finish(int64_t, bool) override { return true; }

  private:
    std::vector<int16_t> m_out;
    int64_t m_written = 0;
};

void BM_Pipeline(benchmark::State& state, PipelineKernel kernel) {
    RealVector window;
    FillAnalysisWindow(window);
    // Builds the samples before the timed loop, or the first iteration would pay for the
    // synthesis.
    Samples();
    for (auto _ : state) {
        MemorySource source;
        // A new target each time starts again at frame 0; its allocation is part of the measured
        // time.
        MemoryTarget target;
        PipelineJob job;
        job.source = &source;
        job.target = &target;
        job.window = &window;
        job.kernel = kernel;
        job.threshold = NoiseThreshold(50, false, 16, 16);
        job.threads = static_cast<int>(state.range(0));
        const PipelineResult result = RunPipeline(job);
        if (result.end != PipelineEnd::Completed) {
            state.SkipWithError("the pipeline did not complete");
            break;
        }
    }
    // Items are frames, so the reported rate divided by 44100 tells how many times faster than
    // playback the cleaning runs.
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Six cores give 1, 2, 4 and 6 threads; eight give 1, 2, 4 and 8, without a duplicate. A core
// count of 0, meaning unknown, gives one thread.
void Threads(benchmark::internal::Benchmark* b) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    for (int t : {1, 2, 4, 8}) {
        if (t < cores) {
            b->Arg(t);
        }
    }
    b->Arg(cores > 0 ? cores : 1);
    // The argument name puts "threads:N" into the benchmark's name, which PrintSpeedups searches
    // for. CPU time is taken for the whole process, so that worker threads count too.
    b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

BENCHMARK_CAPTURE(BM_Pipeline, clarify, PipelineKernel::Clarify)->Apply(Threads);
BENCHMARK_CAPTURE(BM_Pipeline, gate, PipelineKernel::Gate)->Apply(Threads);

// Keeps the median (or the single run) of each benchmark for the ratios.
class SpeedupReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || run.run_type == Run::RT_Iteration) {
                std::string name = run.run_name.str();
                // A median replaces whatever is stored, while a single run is stored only when the
                // name is new. Without repetitions the first run therefore stands.
                if (median || m_times.count(name) == 0) {
                    m_times[name] = run.GetAdjustedRealTime();
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Must run after the benchmarks, when m_times is full. If a filter left out the one-thread run
    // there is no base, and the row is dropped. With 400 ms on one thread, 100 ms prints as 4.00
    // x.
    void PrintSpeedups() const {
        std::printf("\nSpeed-up over one thread (real time):\n");
        for (const auto& [name, time] : m_times) {
            // The same benchmark with one thread: "threads:N" becomes "threads:1".
            const size_t at = name.find("threads:");
            if (at == std::string::npos) {
                continue;
            }
            // 8 is the length of "threads:". Text after the digits is kept, since the base must
            // match a stored name in full.
            const size_t digits = at + 8;
            const size_t end = name.find_first_not_of("0123456789", digits);
            const std::string base =
                name.substr(0, digits) + "1" + (end == std::string::npos ? "" : name.substr(end));
            const auto one = m_times.find(base);
            if (one != m_times.end() && time > 0.0) {
                std::printf("  %-40s %8.1f ms   %5.2f x\n", name.c_str(), time, one->second / time);
            }
        }
    }

  private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SpeedupReporter reporter;
    // Passing the reporter makes it the display reporter, so it sees the runs as well as printing
    // the usual table.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSpeedups();
    benchmark::Shutdown();
    return 0;
}
