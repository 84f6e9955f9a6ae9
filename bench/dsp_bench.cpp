// Speed of the numeric core: ComplexFft and RealFft at the pipeline's sizes, beside FFTW's
// single-precision transforms of the same sizes (planned with FFTW_MEASURE, one thread),
// the two kernels on a spectrum whose bins are mostly above the threshold, and one whole
// frame as the pipeline runs it, plus the kernels' stages and their replacements of
// hypot and pow on each instruction-set path. After the run, the ratios ours / FFTW are printed,
// from the medians when repetitions were asked for.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft.h"
#include "dsp/fft_stages.h"
#include "dsp/instruction_set.h"
#include "dsp/kernel_lanes.h"
#include "dsp/kernels.h"
#include "dsp/vector.h"

namespace {

constexpr int32_t kFrame = 4096;
constexpr int32_t kWindow = 3800;
constexpr double kBenchThreshold = 2.0;

ComplexVector NoiseSignal(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> part(-1.0f, 1.0f);
    ComplexVector x(n);
    for (int32_t i = 0; i < n; ++i) {
        x[i] = {part(rng), part(rng)};
    }
    return x;
}

// The analysis window of the pipeline: periodic Hann of 3800 points divided by 4096.
RealVector AnalysisWindow() {
    RealVector w;
    w.Resize(kWindow);
    for (int32_t i = 0; i < kWindow; ++i) {
        w[i] = static_cast<float>((1.0 - std::cos(i * 0.0016534698176788383)) * 0.0001220703125);
    }
    return w;
}

// 3800 samples of 16-bit-scale audio: a voice-like harmonic series on 220 Hz (44.1 kHz)
// over broadband noise, loud enough that most bins exceed the threshold.
std::vector<float> AudioSamples(uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 2000.0);
    std::vector<float> s(kWindow);
    for (int32_t i = 0; i < kWindow; ++i) {
        double v = noise(rng);
        for (int h = 1; h <= 40; ++h) {
            v += 4000.0 / h * std::sin(2.0 * 3.141592653589793 * 220.0 * h * i / 44100.0);
        }
        s[i] = static_cast<float>(v);
    }
    return s;
}

RealVector WindowedFrame(const std::vector<float>& samples, const RealVector& window) {
    RealVector x;
    x.Resize(kFrame);
    x.Fill(0.0);
    for (int32_t i = 0; i < kWindow; ++i) {
        x[i] = samples[i] * window[i];
    }
    return x;
}

ComplexVector RealisticSpectrum() {
    return RealFft(WindowedFrame(AudioSamples(3u), AnalysisWindow()));
}

int StrongBins(const ComplexVector& x) {
    int strong = 0;
    for (int32_t j = 2; j <= 1024; ++j) {
        strong += std::hypot(double(x[j].re), double(x[j].im)) > kBenchThreshold;
    }
    return strong;
}

// With repetitions, report the fastest repetition beside the median: on a shared machine
// the minimum is the run least disturbed by other work.
void WithMinimum(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// ---------------------------------------------------------------------------------------
// Ours

template <int32_t n, int direction>
void BM_ComplexFft(benchmark::State& state) {
    const ComplexVector x = NoiseSignal(n, 1u);
    for (auto _ : state) {
        ComplexVector y = ComplexFft(x, direction);
        benchmark::DoNotOptimize(y.Data());
    }
}
BENCHMARK(BM_ComplexFft<2048, +1>)->Name("ComplexFft/forward/2048")->Apply(WithMinimum);
BENCHMARK(BM_ComplexFft<4096, +1>)->Name("ComplexFft/forward/4096")->Apply(WithMinimum);
BENCHMARK(BM_ComplexFft<4096, -1>)->Name("ComplexFft/inverse/4096")->Apply(WithMinimum);

#if defined(__x86_64__)
// The SSE2 path that processors without AVX2 take, called directly (same bits, see the
// tests), to show what they can expect.
void BM_ComplexFftSse2(benchmark::State& state) {
    const ComplexVector x = NoiseSignal(4096, 1u);
    ComplexFft(x, -1);  // brings (4096, -1) into the first cache entry
    const TwiddleCache::Entry& entry = ComplexFftTwiddles().At(0);
    const fft_detail::Plan plan{
        entry.size,     entry.stages,   reinterpret_cast<const float*>(entry.table.get()),
        entry.re.get(), entry.im.get(), entry.sum.get()};
    std::vector<float> work(4 * 4096 + fft_detail::kWorkPadding);
    ComplexVector y(4096);
    for (auto _ : state) {
        fft_detail::TransformSse2(plan, reinterpret_cast<const float*>(x.Data()),
                                  reinterpret_cast<float*>(y.Data()), work.data());
        benchmark::DoNotOptimize(y.Data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComplexFftSse2)->Name("ComplexFft/inverse/4096/sse2-path")->Apply(WithMinimum);

// The inverse transform and one Clarify frame with the transforms and kernels narrowed to the
// AVX2 path, where the processor has AVX-512, for the gain of the wider path.
void BM_ComplexFftAvx2(benchmark::State& state) {
    const ScopedInstructionSet use(InstructionSet::kAvx2);
    if (!use.Active()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const ComplexVector x = NoiseSignal(4096, 1u);
    for (auto _ : state) {
        ComplexVector y = ComplexFft(x, -1);
        benchmark::DoNotOptimize(y.Data());
    }
}
BENCHMARK(BM_ComplexFftAvx2)->Name("ComplexFft/inverse/4096/avx2-path")->Apply(WithMinimum);
#endif

void BM_RealFft(benchmark::State& state) {
    const RealVector x = WindowedFrame(AudioSamples(2u), AnalysisWindow());
    for (auto _ : state) {
        ComplexVector y = RealFft(x);
        benchmark::DoNotOptimize(y.Data());
    }
}
BENCHMARK(BM_RealFft)->Name("RealFft/4096")->Apply(WithMinimum);

// Each iteration restores the spectrum first (a 32 KiB copy, measured alone below) because
// the kernels work in place.
void BM_CopySpectrum(benchmark::State& state) {
    const ComplexVector pristine = RealisticSpectrum();
    ComplexVector x(kFrame);
    for (auto _ : state) {
        x = pristine;
        benchmark::DoNotOptimize(x.Data());
    }
}
BENCHMARK(BM_CopySpectrum)->Name("CopySpectrum/4096")->Apply(WithMinimum);

void BM_BasicGate(benchmark::State& state) {
    const ComplexVector pristine = RealisticSpectrum();
    ComplexVector x(kFrame);
    for (auto _ : state) {
        x = pristine;
        BasicGate(x, kBenchThreshold);
        benchmark::DoNotOptimize(x.Data());
    }
    state.counters["strong_bins"] = StrongBins(pristine);
}
BENCHMARK(BM_BasicGate)->Name("BasicGate")->Apply(WithMinimum);

void BM_ClarifyMask(benchmark::State& state) {
    const ComplexVector pristine = RealisticSpectrum();
    ComplexVector x(kFrame);
    ClarifyState smoothing;
    for (auto _ : state) {
        x = pristine;
        ClarifyMask(x, smoothing, kBenchThreshold);
        benchmark::DoNotOptimize(x.Data());
    }
    state.counters["strong_bins"] = StrongBins(pristine);
}
BENCHMARK(BM_ClarifyMask)->Name("ClarifyMask")->Apply(WithMinimum);

// The same kernels on a quiet frame: the threshold 40 times higher, so that almost every
// bin is below it and gets attenuated (the case of pauses and noise alone).
constexpr double kQuietThreshold = 40 * kBenchThreshold;

void BM_BasicGateQuiet(benchmark::State& state) {
    const ComplexVector pristine = RealisticSpectrum();
    ComplexVector x(kFrame);
    for (auto _ : state) {
        x = pristine;
        BasicGate(x, kQuietThreshold);
        benchmark::DoNotOptimize(x.Data());
    }
}
BENCHMARK(BM_BasicGateQuiet)->Name("BasicGate/quiet")->Apply(WithMinimum);

void BM_ClarifyMaskQuiet(benchmark::State& state) {
    const ComplexVector pristine = RealisticSpectrum();
    ComplexVector x(kFrame);
    ClarifyState smoothing;
    for (auto _ : state) {
        x = pristine;
        ClarifyMask(x, smoothing, kQuietThreshold);
        benchmark::DoNotOptimize(x.Data());
    }
}
BENCHMARK(BM_ClarifyMaskQuiet)->Name("ClarifyMask/quiet")->Apply(WithMinimum);

// ClarifyMask's three stages alone, on the voice-like spectrum.
void BM_ClarifyRatios(benchmark::State& state) {
    const ComplexVector x = RealisticSpectrum();
    double ratio[kSpectrumBins];
    for (auto _ : state) {
        ClarifyRatios(x, kBenchThreshold, ratio);
        benchmark::DoNotOptimize(ratio);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClarifyRatios)->Name("ClarifyMask/stage/ratios")->Apply(WithMinimum);

// The smoothing has no branches, so its cost does not depend on the values: it runs on
// its own results again and again.
void BM_ClarifySmooth(benchmark::State& state) {
    const ComplexVector x = RealisticSpectrum();
    double ratio[kSpectrumBins];
    ClarifyRatios(x, kBenchThreshold, ratio);
    ClarifyState smoothing;
    for (auto _ : state) {
        ClarifySmooth(ratio, smoothing);
        benchmark::DoNotOptimize(ratio);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClarifySmooth)->Name("ClarifyMask/stage/smooth")->Apply(WithMinimum);

void BM_ApplyRatios(benchmark::State& state) {
    const ComplexVector pristine = RealisticSpectrum();
    double ratio[kSpectrumBins];
    ClarifyRatios(pristine, kBenchThreshold, ratio);
    ClarifyState smoothing;
    ClarifySmooth(ratio, smoothing);
    ComplexVector x(kFrame);
    for (auto _ : state) {
        x = pristine;
        ApplyRatios(x, ratio);
        benchmark::DoNotOptimize(x.Data());
    }
}
BENCHMARK(BM_ApplyRatios)->Name("ClarifyMask/stage/apply")->Apply(WithMinimum);

// The two library functions the kernels replace, per path: the magnitudes of the 2049
// bins of the spectrum, and pow(x, 0.3) of the ratios T / float(m) of its strong bins.
using MagnitudesFunction = void (*)(const float*, int32_t, double*);
using PowFunction = int32_t (*)(const double*, int32_t, double*, const kernel_detail::PowTables&);

void BM_Magnitudes(benchmark::State& state, MagnitudesFunction magnitudes) {
    const ComplexVector x = RealisticSpectrum();
    double m[kSpectrumBins];
    for (auto _ : state) {
        magnitudes(reinterpret_cast<const float*>(x.Data()), kSpectrumBins, m);
        benchmark::DoNotOptimize(m);
        benchmark::ClobberMemory();
    }
}

void BM_Pow(benchmark::State& state, PowFunction pow03) {
    const ComplexVector x = RealisticSpectrum();
    std::vector<double> base;
    for (int32_t j = 2; j <= 1024; ++j) {
        const double m = std::hypot(double(x[j].re), double(x[j].im));
        if (m > kBenchThreshold) {
            base.push_back(kBenchThreshold / static_cast<float>(m));
        }
    }
    std::vector<double> g(base.size());
    const kernel_detail::PowTables& tables = kernel_detail::Pow03Tables();
    int32_t library = 0;
    for (auto _ : state) {
        library = pow03(base.data(), static_cast<int32_t>(base.size()), g.data(), tables);
        benchmark::DoNotOptimize(g.data());
        benchmark::ClobberMemory();
    }
    state.counters["values"] = static_cast<double>(base.size());
    state.counters["library_calls"] = library;
}

BENCHMARK_CAPTURE(BM_Magnitudes, libm, &kernel_detail::MagnitudesScalar)
    ->Name("hypot/2049/libm")
    ->Apply(WithMinimum);
BENCHMARK_CAPTURE(BM_Pow, libm, &kernel_detail::Pow03Scalar)
    ->Name("pow/strong-bins/libm")
    ->Apply(WithMinimum);
#if defined(__x86_64__)
BENCHMARK_CAPTURE(BM_Magnitudes, sse2, &kernel_detail::MagnitudesSse2)
    ->Name("hypot/2049/sse2")
    ->Apply(WithMinimum);
BENCHMARK_CAPTURE(BM_Magnitudes, avx2, &kernel_detail::MagnitudesAvx2)
    ->Name("hypot/2049/avx2")
    ->Apply(WithMinimum);
BENCHMARK_CAPTURE(BM_Pow, sse2, &kernel_detail::Pow03Sse2)
    ->Name("pow/strong-bins/sse2")
    ->Apply(WithMinimum);
BENCHMARK_CAPTURE(BM_Pow, avx2, &kernel_detail::Pow03Avx2)
    ->Name("pow/strong-bins/avx2")
    ->Apply(WithMinimum);
BENCHMARK_CAPTURE(BM_Pow, fma, &kernel_detail::Pow03Fma)
    ->Name("pow/strong-bins/avx2+fma")
    ->Apply(WithMinimum);
// Only where the processor has AVX-512 (skipped elsewhere).
void BM_MagnitudesAvx512(benchmark::State& state) {
    if (ProcessorInstructionSet() != InstructionSet::kAvx512) {
        state.SkipWithError("no AVX-512 on this processor");
        return;
    }
    BM_Magnitudes(state, &kernel_detail::MagnitudesAvx512);
}
BENCHMARK(BM_MagnitudesAvx512)->Name("hypot/2049/avx512")->Apply(WithMinimum);
void BM_PowAvx512(benchmark::State& state) {
    if (ProcessorInstructionSet() != InstructionSet::kAvx512) {
        state.SkipWithError("no AVX-512 on this processor");
        return;
    }
    BM_Pow(state, &kernel_detail::Pow03Avx512);
}
BENCHMARK(BM_PowAvx512)->Name("pow/strong-bins/avx512")->Apply(WithMinimum);
#endif

// One frame of one channel as the pipeline runs it: window the 3800 samples, zero-pad to
// 4096, RealFft, the kernel, the inverse ComplexFft.
template <bool clarify>
void BM_Frame(benchmark::State& state) {
    const std::vector<float> samples = AudioSamples(4u);
    const RealVector window = AnalysisWindow();
    RealVector x;
    x.Resize(kFrame);
    x.Fill(0.0);
    ClarifyState smoothing;
    for (auto _ : state) {
        for (int32_t i = 0; i < kWindow; ++i) {
            x[i] = samples[i] * window[i];
        }
        ComplexVector spectrum = RealFft(x);
        if (clarify) {
            ClarifyMask(spectrum, smoothing, kBenchThreshold);
        } else {
            BasicGate(spectrum, kBenchThreshold);
        }
        ComplexVector y = ComplexFft(spectrum, -1);
        benchmark::DoNotOptimize(y.Data());
    }
}
BENCHMARK(BM_Frame<false>)->Name("Frame/BasicGate")->Apply(WithMinimum);
BENCHMARK(BM_Frame<true>)->Name("Frame/ClarifyMask")->Apply(WithMinimum);

// ---------------------------------------------------------------------------------------
// FFTW, single precision, the same sizes

template <int n, int direction>
void BM_FftwComplex(benchmark::State& state) {
    const int sign = direction > 0 ? FFTW_FORWARD : FFTW_BACKWARD;
    fftwf_complex* in = fftwf_alloc_complex(n);
    fftwf_complex* out = fftwf_alloc_complex(n);
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, sign, FFTW_MEASURE);
    const ComplexVector x = NoiseSignal(n, 1u);
    std::memcpy(in, x.Data(), sizeof(fftwf_complex) * n);  // after planning, which clobbers
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwComplex<2048, +1>)->Name("FFTW/forward/2048")->Apply(WithMinimum);
BENCHMARK(BM_FftwComplex<4096, +1>)->Name("FFTW/forward/4096")->Apply(WithMinimum);
BENCHMARK(BM_FftwComplex<4096, -1>)->Name("FFTW/inverse/4096")->Apply(WithMinimum);

void BM_FftwReal(benchmark::State& state) {
    const int n = kFrame;
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    const RealVector x = WindowedFrame(AudioSamples(2u), AnalysisWindow());
    std::memcpy(in, x.Data(), sizeof(float) * n);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwReal)->Name("FFTW/real/4096")->Apply(WithMinimum);

// ---------------------------------------------------------------------------------------
// Ratios ours / FFTW

// Console output as usual, and the time per iteration of every benchmark kept by name:
// the median aggregate where there is one, otherwise the single run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Plain text: the output goes into logs and docs.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    m_median[name] = run.GetAdjustedRealTime();
                } else if (run.aggregate_name == "min") {
                    m_min[name] = run.GetAdjustedRealTime();
                }
            } else if (!run.error_occurred) {
                m_single[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double Time(const std::string& name) const {
        if (auto it = m_median.find(name); it != m_median.end()) {
            return it->second;
        }
        if (auto it = m_single.find(name); it != m_single.end()) {
            return it->second;
        }
        return 0.0;
    }

    bool HasMedians() const { return !m_median.empty(); }

    double Minimum(const std::string& name) const {
        auto it = m_min.find(name);
        return it != m_min.end() ? it->second : 0.0;
    }

  private:
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_min;
    std::map<std::string, double> m_single;
};

void PrintRatios(const RatioReporter& reporter) {
    struct Pair {
        const char* ours;
        const char* fftw;
    };
    const Pair pairs[] = {
        {"ComplexFft/forward/2048", "FFTW/forward/2048"},
        {"ComplexFft/forward/4096", "FFTW/forward/4096"},
        {"ComplexFft/inverse/4096", "FFTW/inverse/4096"},
        {"RealFft/4096", "FFTW/real/4096"},
    };
    std::printf("\nRatio ours / FFTW single precision (%s, real time):\n",
                reporter.HasMedians() ? "medians of the repetitions" : "single runs");
    for (const Pair& p : pairs) {
        const double ours = reporter.Time(p.ours);
        const double fftw = reporter.Time(p.fftw);
        if (ours > 0.0 && fftw > 0.0) {
            std::printf("  %-26s %10.3f us   %-20s %8.3f us   ratio %6.2f", p.ours, ours / 1000.0,
                        p.fftw, fftw / 1000.0, ours / fftw);
            const double oursMin = reporter.Minimum(p.ours);
            const double fftwMin = reporter.Minimum(p.fftw);
            if (oursMin > 0.0 && fftwMin > 0.0) {
                std::printf("   (fastest runs: %.2f)", oursMin / fftwMin);
            }
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
