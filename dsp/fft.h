// Transforms: an unscaled complex FFT (Stockham autosort, natural order) and a forward
// FFT of real frames built on a complex FFT of half the length plus one split pass.
//
// Arithmetic is fixed, so results are the same bits on every machine and code path:
// sums and products are formed in double precision, every stored element (each stage's
// output, the tables, the result) is rounded to a 32-bit float, complex products take
// three real multiplications with (w.re + w.im) rounded to float once per twiddle, and
// the order of the operations is the one written in fft_scalar.cpp (which the vector code
// in fft_stages.inc follows lane by lane). Changing any of these changes output bits.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/vector.h"

// Identity of a cache entry: size -1 and direction 0 while the entry is empty.
struct TwiddleKey {
    int32_t size;
    int32_t direction;
    bool operator==(const TwiddleKey&) const = default;
};

// A two-entry cache of twiddle tables, one per thread. The first entry is always the most
// recently used one. A lookup that hits the second entry swaps the two; a miss frees the
// second entry's table, moves the first entry into the second place and builds the new
// first entry. Not synchronised, and need not be: each thread has its own.
class TwiddleCache {
  public:
    struct Entry {
        int32_t size = -1;      // table length (the transform length, or the split half size)
        int32_t direction = 0;  // +1 or -1; 0 while empty
        int32_t stages = 0;     // log2 of the transform length (ComplexFft's cache only)
        // The table itself: size complex values, each part rounded to float.
        std::unique_ptr<ComplexFloat[]> table;
        // The same values split into parts, and float(re + im) for each value: the sum that
        // the three-multiplication product needs, rounded once per twiddle. Held as doubles
        // (exactly the float values) so that the stages load them without conversion;
        // derived from table, so they change nothing about the results.
        std::unique_ptr<double[]> re, im, sum;
    };

    // period: angle denominator as a multiple of the size (1 for ComplexFft's tables, whose
    // W[i] = e^(-j 2 pi d i / N); 2 for the split tables, T[i] = e^(-j 2 pi i / (2 h))).
    // withStages: whether entries carry log2 of their size.
    constexpr TwiddleCache(int32_t period, bool withStages)
        : m_period(period), m_withStages(withStages) {}
    TwiddleCache(const TwiddleCache&) = delete;
    TwiddleCache& operator=(const TwiddleCache&) = delete;

    // The entry for (size, direction), as the first entry.
    const Entry& Lookup(int32_t size, int32_t direction);

    // Read-only observation (tests): the key and table of entry 0 (most recent) or 1, and
    // how many tables this cache has built since the program started.
    TwiddleKey Key(int entry) const { return {m_entries[entry].size, m_entries[entry].direction}; }
    const ComplexFloat* Table(int entry) const { return m_entries[entry].table.get(); }
    const Entry& At(int entry) const { return m_entries[entry]; }
    int32_t Stages(int entry) const { return m_entries[entry].stages; }
    int64_t TablesBuilt() const { return m_tablesBuilt; }

  private:
    void Build(Entry& entry, int32_t size, int32_t direction) const;

    int32_t m_period;
    bool m_withStages;
    Entry m_entries[2];
    int64_t m_tablesBuilt = 0;
};

// The calling thread's caches behind ComplexFft and behind RealFft's split step, for
// observation.
const TwiddleCache& ComplexFftTwiddles();
const TwiddleCache& RealFftSplitTwiddles();

// X[k] = sum over m of x[m] e^(-j 2 pi d k m / N), k = 0 .. N-1, natural order, unscaled
// in both directions (forward then inverse gives N times the input). The input is not
// changed. N (the input's count) must be a power of two, N >= 2, and direction +1 or -1;
// otherwise the result is an empty vector.
ComplexVector ComplexFft(const ComplexVector& input, int direction);
// The same into `result`, which keeps its buffer when it already has N elements (no
// allocation per frame). False, and `result` empty, for the inputs that give an empty
// vector above and when `result` is the input itself.
bool ComplexFft(const ComplexVector& input, int direction, ComplexVector& result);

// Forward transform of n real samples (n a power of two, n >= 4): bins 0 .. n/2 of the
// n-element result hold the transform (bins 0 and n/2 purely real); bins n/2+1 .. n-1 are
// not computed (they are set to 0). Any other n gives an empty vector.
ComplexVector RealFft(const RealVector& frame);
// The same into `result` (kept buffer, as above); false and `result` empty for other n.
bool RealFft(const RealVector& frame, ComplexVector& result);
