#include "dsp/fft.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "dsp/fft_stages.h"
#include "dsp/instruction_set.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Each thread has its own pair of caches, so that transforms run on several threads at once
// with no lock: the frame pipeline transforms frames on a pool of workers. They exist from
// the thread's start (constant-initialised) and free their tables when it ends. A worker
// builds the two or three tables it uses once, on its first frame.
constinit thread_local TwiddleCache g_fftTwiddles(1, true);
constinit thread_local TwiddleCache g_splitTwiddles(2, false);

bool IsPowerOfTwo(int32_t n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// Scratch for one transform, reused from call to call on the same thread so that a
// transform allocates only its result. Contents never carry over: every element read is
// first written by the same call.
struct Scratch {
    std::vector<float> work;  // the two ping-pong buffers of a transform (fft_stages.h)
    std::vector<float> half;  // RealFft: the half-size complex transform, interleaved
};

Scratch& ThreadScratch() {
    thread_local Scratch scratch;
    return scratch;
}

[[noreturn]] void OutOfMemory() {
    // The callers have no recovery path for a missing transform; stopping is better than
    // handing back a spectrum that is not there.
    std::abort();
}

// Grows a scratch buffer to at least count floats, without letting an exception out.
void Reserve(std::vector<float>& buffer, size_t count) {
    if (buffer.size() < count) {
        try {
            buffer.resize(count);
        } catch (...) {
            OutOfMemory();
        }
    }
}

template <typename T>
T* NewArray(int32_t count) {
    T* p = new (std::nothrow) T[count];
    if (p == nullptr) {
        OutOfMemory();
    }
    return p;
}

// The code path of each instruction set. Every path gives the same bits.
struct Kernels {
    void (*transform)(const fft_detail::Plan&, const float*, float*, float*);
    void (*split)(const fft_detail::Plan&, const float*, float*);
    int32_t minSize;  // smaller transforms go through the scalar code
};

void PortableSplit(const fft_detail::Plan& split, const float* z, float* x) {
    fft_detail::SplitScalar(split, z, x, 1, split.size);
}

const Kernels& ProcessorKernels() {
    static const Kernels kernels[] = {
        {&fft_detail::TransformScalar, &PortableSplit, 2},
#if defined(__x86_64__)
        {&fft_detail::TransformSse2, &fft_detail::SplitSse2, fft_detail::kMinVectorSize},
        {&fft_detail::TransformAvx2, &fft_detail::SplitAvx2, fft_detail::kMinVectorSize},
        {&fft_detail::TransformAvx512, &fft_detail::SplitAvx512, fft_detail::kMinWideVectorSize},
#endif
    };
    return kernels[static_cast<int>(ActiveInstructionSet())];
}

fft_detail::Plan PlanOf(const TwiddleCache::Entry& entry) {
    return {entry.size,     entry.stages,   reinterpret_cast<const float*>(entry.table.get()),
            entry.re.get(), entry.im.get(), entry.sum.get()};
}

// Runs the transform of entry.size points from in to out (interleaved complex values).
void Transform(const TwiddleCache::Entry& entry, const float* in, float* out) {
    const fft_detail::Plan plan = PlanOf(entry);
    std::vector<float>& work = ThreadScratch().work;
    Reserve(work, static_cast<size_t>(4) * entry.size + fft_detail::kWorkPadding);
    const Kernels& kernels = ProcessorKernels();
    if (entry.size >= kernels.minSize) {
        kernels.transform(plan, in, out, work.data());
    } else {
        fft_detail::TransformScalar(plan, in, out, work.data());
    }
}

}  // namespace

void TwiddleCache::Build(Entry& entry, int32_t size, int32_t direction) const {
    entry.size = size;
    entry.direction = direction;
    entry.stages = 0;
    if (m_withStages) {
        // S = log2 N, counted as written: S = 1 for N = 2.
        int32_t stages = 1;
        for (int64_t e = 2; e < size; e *= 2) {
            ++stages;
        }
        entry.stages = stages;
    }
    entry.table.reset(NewArray<ComplexFloat>(size));
    entry.re.reset(NewArray<double>(size));
    entry.im.reset(NewArray<double>(size));
    entry.sum.reset(NewArray<double>(size));
    const int64_t period = static_cast<int64_t>(m_period) * size;
    for (int32_t i = 0; i < size; ++i) {
        // The angle in double, -2 pi d i / period evaluated left to right; each part is
        // rounded to float once.
        const double angle = -2.0 * kPi * direction * i / static_cast<double>(period);
        entry.table[i] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
        entry.re[i] = entry.table[i].re;
        entry.im[i] = entry.table[i].im;
        // (w.re + w.im) rounded to float: the one extra rounding of the product rule.
        entry.sum[i] = static_cast<float>(double(entry.table[i].re) + double(entry.table[i].im));
    }
}

const TwiddleCache::Entry& TwiddleCache::Lookup(int32_t size, int32_t direction) {
    if (m_entries[0].size == size && m_entries[0].direction == direction) {
        return m_entries[0];
    }
    if (m_entries[1].size == size && m_entries[1].direction == direction) {
        std::swap(m_entries[0], m_entries[1]);
        return m_entries[0];
    }
    // Miss: the least recently used table goes, the most recent one moves down.
    m_entries[1] = Entry();
    std::swap(m_entries[0], m_entries[1]);
    Build(m_entries[0], size, direction);
    ++m_tablesBuilt;
    return m_entries[0];
}

const TwiddleCache& ComplexFftTwiddles() {
    return g_fftTwiddles;
}
const TwiddleCache& RealFftSplitTwiddles() {
    return g_splitTwiddles;
}

bool ComplexFft(const ComplexVector& input, int direction, ComplexVector& result) {
    const int32_t n = input.Count();
    if (n < 2 || !IsPowerOfTwo(n) || (direction != 1 && direction != -1) || &input == &result) {
        result.Resize(0);
        return false;
    }
    const TwiddleCache::Entry& entry = g_fftTwiddles.Lookup(n, direction);
    if (!result.Resize(n)) {
        OutOfMemory();
    }
    Transform(entry, reinterpret_cast<const float*>(input.Data()),
              reinterpret_cast<float*>(result.Data()));
    return true;
}

ComplexVector ComplexFft(const ComplexVector& input, int direction) {
    ComplexVector result;
    ComplexFft(input, direction, result);
    return result;
}

bool RealFft(const RealVector& frame, ComplexVector& result) {
    const int32_t n = frame.Count();
    if (n < 4 || !IsPowerOfTwo(n)) {
        result.Resize(0);
        return false;
    }
    const int32_t h = n / 2;

    // Z[k] = x[2k] + j x[2k+1]: the frame's floats read as h complex pairs.
    std::vector<float>& z = ThreadScratch().half;
    Reserve(z, static_cast<size_t>(n));
    const TwiddleCache::Entry& fftEntry = g_fftTwiddles.Lookup(h, +1);
    Transform(fftEntry, frame.Data(), z.data());

    const TwiddleCache::Entry& split = g_splitTwiddles.Lookup(h, +1);
    if (!result.Resize(n)) {
        OutOfMemory();
    }
    ComplexFloat* x = result.Data();
    // Bins 0 and h are purely real.
    x[0] = {static_cast<float>(double(z[0]) + double(z[1])), 0.0f};
    x[h] = {static_cast<float>(double(z[0]) - double(z[1])), 0.0f};
    ProcessorKernels().split(PlanOf(split), z.data(), reinterpret_cast<float*>(x));
    for (int32_t k = h + 1; k < n; ++k) {
        x[k] = {0.0f, 0.0f};
    }
    return true;
}

ComplexVector RealFft(const RealVector& frame) {
    ComplexVector result;
    RealFft(frame, result);
    return result;
}
