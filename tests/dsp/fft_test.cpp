/*
 * Checks the complex and real FFTs, their kernels for each instruction set, and the cached twiddle
 * tables behind them. Results are held against a plain scalar reference that must match bit for
 * bit, a long double DFT with an error bound that grows with the number of stages, and small cases
 * worked out by hand. The kernel tests first call the public transform, which puts the wanted
 * table at the front of its cache, and then build a plan from that entry. The caches keep their
 * contents between calls, so the cache tests first bring in known keys and count tables relative
 * to a starting value.
 */
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/fft_stages.h"
#include "dsp/instruction_set.h"

namespace {

// The reference twiddles are compared bit for bit with the library's, so the precision of this
// constant matters.
constexpr double kPi = 3.141592653589793;
constexpr double kFloatUnit = 1.0 / 16777216.0;  // 2^-24, the unit roundoff of float

using Signal = std::vector<ComplexFloat>;

// ---------------------------------------------------------------------------------------
// Reference transforms, written straight from the algorithm as it is stated: one scalar
// butterfly at a time, interleaved buffers, no shared code with dsp/. The library must give
// the same bits.

Signal ReferenceComplexFft(const Signal& input, int d) {
    // Every stage reads one buffer and writes the other, which leaves the output in natural order
    // without a bit-reversal pass. The size must be a power of two, at least 2, and d = +1 means
    // the negative exponent, the forward transform.
    const int n = static_cast<int>(input.size());
    // The angles and their sines and cosines are computed in double and rounded once to float. The
    // stages below read only the first half of the table, since g * m stays below h.
    Signal w(n);
    for (int i = 0; i < n; ++i) {
        const double angle = -2.0 * kPi * d * i / n;
        w[i] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
    // Counts log2(n): for n = 8, e takes 2 and 4 and the count ends at 3. For n = 2 it stays 1, so
    // the stage loop further down does not run.
    int stages = 1;
    for (int e = 2; e < n; e *= 2) {
        ++stages;
    }
    Signal a = input;
    Signal b(n);
    const int h = n / 2;
    // The first stage has a twiddle of 1 throughout, so it is just sums and differences, formed in
    // double and rounded once when stored.
    for (int k = 0; k < h; ++k) {
        b[k] = {static_cast<float>(double(a[k].re) + double(a[k + h].re)),
                static_cast<float>(double(a[k].im) + double(a[k + h].im))};
        b[h + k] = {static_cast<float>(double(a[k].re) - double(a[k + h].re)),
                    static_cast<float>(double(a[k].im) - double(a[k + h].im))};
    }
    // The first stage left its output in b, so b is read first and a, a copy of the input, becomes
    // the next target.
    Signal* src = &b;
    Signal* dst = &a;
    int m = h / 2;
    int l = 2;
    // l * m stays equal to h. For n = 8 the two stages here have m = 2, l = 2 and then m = 1, l =
    // 4.
    for (int s = 1; s < stages; ++s) {
        for (int g = 0; g < l; ++g) {
            const ComplexFloat tw = w[g * m];
            // The sum is itself rounded to float before use. That rounding reaches the imaginary
            // part below, so the bits depend on it.
            const float twSum = static_cast<float>(double(tw.re) + double(tw.im));
            for (int k = 0; k < m; ++k) {
                const ComplexFloat x = (*src)[2 * g * m + k];
                const ComplexFloat y = (*src)[(2 * g + 1) * m + k];
                double pre = y.re;
                double pim = y.im;
                // For g = 0 the twiddle is exactly 1 and y is taken as it is. The general formula
                // would form (y.re + y.im) - y.re, which can differ from y.im when the two parts
                // are far apart in size.
                if (g != 0) {
                    pre = double(tw.re) * y.re - double(tw.im) * y.im;
                    // The imaginary part uses the sum form: (y.re + y.im)(tw.re + tw.im) less the
                    // two products already needed for the real part. The textbook form y.re *
                    // tw.im + y.im * tw.re is equal in exact arithmetic but may round differently.
                    pim = (double(y.re) + double(y.im)) * twSum - double(tw.re) * y.re -
                          double(tw.im) * y.im;
                }
                (*dst)[g * m + k] = {static_cast<float>(x.re + pre),
                                     static_cast<float>(x.im + pim)};
                (*dst)[h + g * m + k] = {static_cast<float>(x.re - pre),
                                         static_cast<float>(x.im - pim)};
            }
        }
        // After the swap src names the buffer just written, which is why the function returns *src
        // whether the number of stages is odd or even.
        std::swap(src, dst);
        m /= 2;
        l *= 2;
    }
    return *src;
}

// Bins 0 .. n/2 of the forward transform of n real samples; the rest stay 0.
Signal ReferenceRealFft(const std::vector<float>& x) {
    // The n real samples are packed as n/2 complex ones, even positions in the real parts and odd
    // ones in the imaginary parts. One half-size transform then carries both halves, and the loop
    // at the end separates and recombines them.
    const int n = static_cast<int>(x.size());
    const int h = n / 2;
    Signal z(h);
    for (int k = 0; k < h; ++k) {
        z[k] = {x[2 * k], x[2 * k + 1]};
    }
    z = ReferenceComplexFft(z, +1);
    Signal out(n, ComplexFloat{0.0f, 0.0f});
    // z[0] holds the sum of the even samples and the sum of the odd ones. Bin 0 is their sum, bin
    // n/2 their difference, and both imaginary parts are exactly zero.
    out[0] = {static_cast<float>(double(z[0].re) + z[0].im), 0.0f};
    out[h] = {static_cast<float>(double(z[0].re) - z[0].im), 0.0f};
    for (int k = 1; k < h; ++k) {
        const double angle = -2.0 * kPi * k / n;
        const ComplexFloat t{static_cast<float>(std::cos(angle)),
                             static_cast<float>(std::sin(angle))};
        const ComplexFloat a = z[k];
        const ComplexFloat b = z[h - k];
        // u + iv is the spectrum of the even samples at bin k and r + is that of the odd ones,
        // taken from z[k] and the mirrored z[h - k]. The odd part is then turned by t and added.
        // At k = h/2 both indices name the same bin.
        const double u = 0.5 * (double(a.re) + b.re);
        const double v = 0.5 * (double(a.im) - b.im);
        const double r = 0.5 * (double(a.im) + b.im);
        const double s = -0.5 * (double(a.re) - b.re);
        const float tSum = static_cast<float>(double(t.re) + t.im);
        const double pre = t.re * r - t.im * s;
        const double pim = (r + s) * tSum - t.re * r - t.im * s;
        out[k] = {static_cast<float>(u + pre), static_cast<float>(v + pim)};
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Helpers

ComplexVector ToVector(const Signal& s) {
    ComplexVector v(static_cast<int32_t>(s.size()));
    std::copy(s.begin(), s.end(), v.Data());
    return v;
}

RealVector ToVector(const std::vector<float>& s) {
    RealVector v;
    // An EXPECT is used because GoogleTest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(v.Resize(static_cast<int32_t>(s.size())));
    std::copy(s.begin(), s.end(), v.Data());
    return v;
}

// Values spread over many binades, signs mixed: the rounding of every stage matters.
Signal RandomSignal(int n, uint32_t seed) {
    // A fixed seed makes the signal repeatable, so a failure can be reproduced from the traced
    // size and seed.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-12, 12);
    Signal s(n);
    for (auto& c : s) {
        c = {std::ldexp(mantissa(rng), exponent(rng)), std::ldexp(mantissa(rng), exponent(rng))};
    }
    return s;
}

std::vector<float> RandomFrame(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    // Samples span the range of 16-bit audio.
    std::uniform_real_distribution<float> sample(-32768.0f, 32767.0f);
    std::vector<float> x(n);
    for (auto& v : x) {
        v = sample(rng);
    }
    return x;
}

std::vector<int> PowersOfTwo(int from, int to) {
    std::vector<int> sizes;
    // The start must itself be a power of two and above zero, since doubling 0 would never reach
    // the end. From 2 to 4096 this gives 12 sizes.
    for (int n = from; n <= to; n *= 2) {
        sizes.push_back(n);
    }
    return sizes;
}

// Index of the first element whose bits differ, or -1.
int FirstBitDifference(const ComplexFloat* a, const ComplexFloat* b, int n) {
    for (int i = 0; i < n; ++i) {
        // Comparing bytes tells 0.0 from -0.0 and treats a NaN as equal to one with the same bits,
        // neither of which == would do.
        if (std::memcmp(&a[i], &b[i], sizeof(ComplexFloat)) != 0) {
            return i;
        }
    }
    return -1;
}

// The exact DFT in long double, twiddles indexed by k m mod N so they carry no
// accumulated angle error.
std::vector<long double> ExactDft(const Signal& x, int d, int bins) {
    // A direct sum over all samples for each bin, so the cost is n times bins. The result is
    // interleaved: bin k has its real part at 2k and its imaginary part at 2k + 1.
    const int n = static_cast<int>(x.size());
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<long double> c(n), s(n);
    for (int i = 0; i < n; ++i) {
        c[i] = cosl(-2.0L * pi * d * i / n);
        s[i] = sinl(-2.0L * pi * d * i / n);
    }
    std::vector<long double> out(2 * bins);
    for (int k = 0; k < bins; ++k) {
        long double re = 0.0L, im = 0.0L;
        for (int m = 0; m < n; ++m) {
            // The angle repeats every n steps, so the index is reduced: k = 5, m = 3, n = 8 gives
            // 15 mod 8 = 7. The product is formed in 64 bits so that it cannot overflow int for
            // large sizes.
            const int i = static_cast<int>((static_cast<int64_t>(k) * m) % n);
            re += x[m].re * c[i] - x[m].im * s[i];
            im += x[m].re * s[i] + x[m].im * c[i];
        }
        out[2 * k] = re;
        out[2 * k + 1] = im;
    }
    return out;
}

// ||computed - exact|| / ||exact|| over the first bins bins.
double RelativeError(const ComplexFloat* computed, const std::vector<long double>& exact,
                     int bins) {
    // The exact spectrum must not be all zero, since the division would then give NaN and the
    // comparison with the bound would fail.
    long double err = 0.0L, norm = 0.0L;
    for (int k = 0; k < bins; ++k) {
        const long double dr = computed[k].re - exact[2 * k];
        const long double di = computed[k].im - exact[2 * k + 1];
        err += dr * dr + di * di;
        norm += exact[2 * k] * exact[2 * k] + exact[2 * k + 1] * exact[2 * k + 1];
    }
    return static_cast<double>(sqrtl(err / norm));
}

// Error bound of a radix-2 transform whose stages round their outputs to float: each stage
// adds at most one rounding of every stored part (u) and the twiddle's own rounding
// (|w_float - w| <= sqrt(2) u), so the normwise relative error grows by at most
// (1 + sqrt(2)) u < 3u per stage (Higham, Accuracy and Stability, thm. 24.2, with the
// double-precision arithmetic errors negligible beside u). A wrong twiddle, index or
// stage gives an error of order 1.
double StageBound(int stages) {
    // For N = 4096, with 12 stages, the bound is 36 * 2^-24, about 2.1e-6.
    return 3.0 * kFloatUnit * stages;
}

int Log2(int n) {
    int s = 0;
    // Exact for powers of two, rounded up otherwise: 6 gives 3. For 1 the result is 0.
    while ((1 << s) < n) {
        ++s;
    }
    return s;
}

// ---------------------------------------------------------------------------------------
// ComplexFft

TEST(ComplexFft, MatchesTheExactDftForEveryPowerOfTwo) {
    for (int n : PowersOfTwo(2, 4096)) {
        for (int d : {+1, -1}) {
            SCOPED_TRACE(testing::Message() << "N = " << n << ", direction " << d);
            // The last term gives the two directions different seeds, and so different signals, at
            // the same size.
            const Signal x = RandomSignal(n, 7u * n + (d > 0));
            const ComplexVector result = ComplexFft(ToVector(x), d);
            ASSERT_EQ(result.Count(), n);
            const double err = RelativeError(result.Data(), ExactDft(x, d, n), n);
            EXPECT_LE(err, StageBound(Log2(n)));
        }
    }
}

// The instruction sets this processor can run, each made the active one in turn; the
// missing ones are named.
std::vector<InstructionSet> EverySet() {
    // Walks from the set after the processor's own up to kAvx512, so it relies on the enumerators
    // being ordered from least to most capable. With AVX-512 present nothing is printed.
    for (int i = static_cast<int>(ProcessorInstructionSet()) + 1;
         i <= static_cast<int>(InstructionSet::kAvx512); ++i) {
        std::printf("[ note     ] %s path not testable on this processor\n",
                    InstructionSetName(static_cast<InstructionSet>(i)));
    }
    return AvailableInstructionSets();
}

TEST(ComplexFft, IsBitExactAgainstTheReference) {
    for (InstructionSet set : EverySet()) {
        // Chosen once per set and kept for all its sizes, directions and seeds. The reference does
        // not depend on the set, so every path must reach the same bits.
        const ScopedInstructionSet use(set);
        for (int n : PowersOfTwo(2, 8192)) {
            for (int d : {+1, -1}) {
                for (uint32_t seed : {1u, 2u, 3u}) {
                    SCOPED_TRACE(testing::Message() << InstructionSetName(set) << ", N = " << n
                                                    << ", direction " << d << ", seed " << seed);
                    const Signal x = RandomSignal(n, seed * 1000u + n);
                    const ComplexVector result = ComplexFft(ToVector(x), d);
                    ASSERT_EQ(result.Count(), n);
                    const Signal expected = ReferenceComplexFft(x, d);
                    EXPECT_EQ(FirstBitDifference(result.Data(), expected.data(), n), -1);
                }
            }
        }
    }
}

// The pipeline's two sizes on many signals of every kind (tiny, huge, with zeros, signed
// zeros, infinities and NaN): each path gives the scalar code's bits.
TEST(ComplexFft, EveryPathGivesTheScalarBitsOnALargeSweep) {
    // One generator feeds the whole sweep, so every round gets new data while the sequence as a
    // whole stays repeatable.
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    const float specials[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 0x1p-149f, 0x1p127f};
    for (int n : {2048, 4096}) {
        for (int d : {+1, -1}) {
            for (int round = 0; round < 60; ++round) {
                const int spread = 1 + round % 40;  // binades each part may span
                // Rounds take turns at tiny, ordinary and huge values. In round 38 the exponents
                // run from 61 to 139, so some parts overflow to infinity; in round 39 they go down
                // to -160, below the smallest float, and some parts become zero.
                const int offset = round % 3 == 0 ? -120 : round % 3 == 1 ? 0 : 100;
                std::uniform_int_distribution<int> exponent(offset - spread, offset + spread);
                Signal x(n);
                for (auto& c : x) {
                    c = {std::ldexp(mantissa(rng), exponent(rng)),
                         std::ldexp(mantissa(rng), exponent(rng))};
                }
                // Every tenth round also plants a special value in the real part of one random
                // element. Round 29, for example, takes specials[2], positive infinity.
                if (round % 10 == 9) {
                    x[rng() % n].re = specials[round / 10 % 7];
                }
                ComplexVector expected;
                {
                    // The enclosing braces end the scalar choice before the loop below selects the
                    // other sets.
                    const ScopedInstructionSet scalar(InstructionSet::kScalar);
                    ASSERT_TRUE(ComplexFft(ToVector(x), d, expected));
                }
                for (InstructionSet set : AvailableInstructionSets()) {
                    const ScopedInstructionSet use(set);
                    const ComplexVector result = ComplexFft(ToVector(x), d);
                    ASSERT_EQ(result.Count(), n);
                    // Bytes are compared because the outputs may hold NaN, which is unequal to
                    // itself under ==.
                    ASSERT_EQ(std::memcmp(result.Data(), expected.Data(), n * sizeof(ComplexFloat)),
                              0)
                        << InstructionSetName(set) << ", N = " << n << ", direction " << d
                        << ", round " << round;
                }
            }
        }
    }
}

// Every code path, not only the one this processor selects, gives the reference's bits.
TEST(ComplexFft, EveryInstructionSetPathIsBitExact) {
    // Calls each kernel directly, without the library's choice of path. minSize keeps the vector
    // kernels away from transforms too short for them.
    struct Path {
        const char* name;
        void (*transform)(const fft_detail::Plan&, const float*, float*, float*);
        int minSize;
        bool available;
    };
    std::vector<Path> paths = {{"scalar", &fft_detail::TransformScalar, 2, true}};
#if defined(__x86_64__)
    // SSE2 is part of the x86-64 baseline, so it needs no processor check, unlike the two wider
    // sets.
    paths.push_back({"sse2", &fft_detail::TransformSse2, fft_detail::kMinVectorSize, true});
    paths.push_back({"avx2", &fft_detail::TransformAvx2, fft_detail::kMinVectorSize,
                     __builtin_cpu_supports("avx2") != 0});
    paths.push_back({"avx512", &fft_detail::TransformAvx512, fft_detail::kMinWideVectorSize,
                     ProcessorInstructionSet() == InstructionSet::kAvx512});
#endif
    for (const Path& path : paths) {
        if (!path.available) {
            std::printf("[ note     ] %s path not testable on this processor\n", path.name);
            continue;
        }
        for (int n : PowersOfTwo(path.minSize, 4096)) {
            for (int d : {+1, -1}) {
                SCOPED_TRACE(testing::Message()
                             << path.name << ", N = " << n << ", direction " << d);
                const Signal x = RandomSignal(n, 99u + n);
                ComplexFft(ToVector(x), d);  // brings (n, d) into the first cache entry
                // Entry 0 is the table used last, so it must be read after the call above and
                // before another transform runs.
                const TwiddleCache::Entry& entry = ComplexFftTwiddles().At(0);
                ASSERT_EQ(entry.size, n);
                // The plan only borrows the entry's arrays. They must stay in the cache until the
                // kernel has run, and the reference transform does not touch the cache.
                const fft_detail::Plan plan{entry.size,
                                            entry.stages,
                                            reinterpret_cast<const float*>(entry.table.get()),
                                            entry.re.get(),
                                            entry.im.get(),
                                            entry.sum.get()};
                // Scratch for the kernel: four floats per point, the size of two complex buffers,
                // plus the padding the kernels ask for.
                std::vector<float> work(4 * n + fft_detail::kWorkPadding);
                Signal out(n);
                path.transform(plan, reinterpret_cast<const float*>(x.data()),
                               reinterpret_cast<float*>(out.data()), work.data());
                const Signal expected = ReferenceComplexFft(x, d);
                EXPECT_EQ(FirstBitDifference(out.data(), expected.data(), n), -1);
            }
        }
    }
}

// The same for RealFft's split pass, on the half-size transform of the reference.
TEST(RealFft, EveryInstructionSetSplitPathIsBitExact) {
    struct Path {
        const char* name;
        void (*split)(const fft_detail::Plan&, const float*, float*);
        bool available;
    };
    // The scalar split takes a range of bins as well, so a lambda passes the full range to give it
    // the same signature as the others. It captures nothing and therefore converts to a plain
    // function pointer.
    std::vector<Path> paths = {{"scalar",
                                [](const fft_detail::Plan& plan, const float* z, float* x) {
                                    fft_detail::SplitScalar(plan, z, x, 1, plan.size);
                                },
                                true}};
#if defined(__x86_64__)
    paths.push_back({"sse2", &fft_detail::SplitSse2, true});
    paths.push_back({"avx2", &fft_detail::SplitAvx2, __builtin_cpu_supports("avx2") != 0});
    paths.push_back(
        {"avx512", &fft_detail::SplitAvx512, ProcessorInstructionSet() == InstructionSet::kAvx512});
#endif
    for (const Path& path : paths) {
        if (!path.available) {
            continue;
        }
        for (int n : PowersOfTwo(4, 8192)) {
            SCOPED_TRACE(testing::Message() << path.name << ", n = " << n);
            const int h = n / 2;
            const std::vector<float> frame = RandomFrame(n, 5u + n);
            RealFft(ToVector(frame));  // brings (h, +1) into the first split entry
            // The split table is keyed by the half size, so a frame of n samples leaves the key
            // (n/2, +1) in front.
            const TwiddleCache::Entry& entry = RealFftSplitTwiddles().At(0);
            ASSERT_EQ(entry.size, h);
            // The stage count is set to 0 because this plan serves the split pass alone and runs
            // no butterfly stages.
            const fft_detail::Plan plan{entry.size,
                                        0,
                                        reinterpret_cast<const float*>(entry.table.get()),
                                        entry.re.get(),
                                        entry.im.get(),
                                        entry.sum.get()};
            Signal z(h);
            // Copying n floats onto h complex values does the even and odd packing in one step,
            // relying on ComplexFloat being a real part followed by an imaginary part.
            std::memcpy(z.data(), frame.data(), sizeof(float) * n);
            z = ReferenceComplexFft(z, +1);
            Signal out(n, ComplexFloat{0.0f, 0.0f});
            path.split(plan, reinterpret_cast<const float*>(z.data()),
                       reinterpret_cast<float*>(out.data()));
            const Signal expected = ReferenceRealFft(frame);
            // Only bins 1 to h - 1 are compared. Bins 0 and h come from z[0] alone and lie outside
            // the range given to the split.
            EXPECT_EQ(FirstBitDifference(out.data() + 1, expected.data() + 1, h - 1), -1);
        }
    }
}

TEST(ComplexFft, TwoPointsAreSumAndDifference) {
    const Signal x = {{1.5f, -2.0f}, {0.25f, 3.0f}};
    // With two points the only factors are 1 and -1, so both directions give the same result. The
    // sums, such as 1.5 + 0.25 = 1.75, are exact in float and can be compared with ==.
    for (int d : {+1, -1}) {
        const ComplexVector y = ComplexFft(ToVector(x), d);
        ASSERT_EQ(y.Count(), 2);
        EXPECT_EQ(y[0].re, 1.75f);
        EXPECT_EQ(y[0].im, 1.0f);
        EXPECT_EQ(y[1].re, 1.25f);
        EXPECT_EQ(y[1].im, -5.0f);
    }
}

TEST(ComplexFft, ForwardThenInverseGivesNTimesTheInput) {
    for (int n : {2, 16, 2048, 4096}) {
        SCOPED_TRACE(n);
        const Signal x = RandomSignal(n, 5u);
        const ComplexVector back = ComplexFft(ComplexFft(ToVector(x), +1), -1);
        ASSERT_EQ(back.Count(), n);
        double err = 0.0, norm = 0.0;
        for (int i = 0; i < n; ++i) {
            // Neither direction divides by N, so the round trip returns N times the input and the
            // comparison scales x by n.
            const double dr = back[i].re - double(n) * x[i].re;
            const double di = back[i].im - double(n) * x[i].im;
            err += dr * dr + di * di;
            norm += double(n) * n * (double(x[i].re) * x[i].re + double(x[i].im) * x[i].im);
        }
        // Two transforms ran one after the other, so the bound is doubled.
        EXPECT_LE(std::sqrt(err / norm), 2.0 * StageBound(Log2(n)));
    }
}

TEST(ComplexFft, LeavesTheInputUnchanged) {
    const Signal x = RandomSignal(64, 11u);
    // A const input does not rule out a transform that works in place through shared storage, so
    // the vector is compared with the original signal after the call.
    const ComplexVector in = ToVector(x);
    ComplexFft(in, -1);
    EXPECT_EQ(FirstBitDifference(in.Data(), x.data(), 64), -1);
}

TEST(ComplexFft, RejectsSizesAndDirectionsOutsideTheDesign) {
    for (int n : {0, 1, 3, 6, 12, 100}) {
        SCOPED_TRACE(n);
        ComplexVector in(n);
        for (int i = 0; i < n; ++i) {
            in[i] = {1.0f, 0.0f};
        }
        // Refusal shows as an empty result. Size 1 is refused as well, although it is a power of
        // two.
        EXPECT_EQ(ComplexFft(in, +1).Count(), 0);
    }
    // The size is valid here, so the refusal can come only from the direction; +1 and -1 are the
    // only values accepted.
    for (int d : {0, 2, -2}) {
        EXPECT_EQ(ComplexFft(ToVector(RandomSignal(8, 1u)), d).Count(), 0) << d;
    }
}

// ---------------------------------------------------------------------------------------
// RealFft

TEST(RealFft, IsBitExactAgainstTheReference) {
    for (InstructionSet set : EverySet()) {
        const ScopedInstructionSet use(set);
        for (int n : PowersOfTwo(4, 8192)) {
            for (uint32_t seed : {1u, 2u}) {
                SCOPED_TRACE(testing::Message()
                             << InstructionSetName(set) << ", n = " << n << ", seed " << seed);
                const std::vector<float> x = RandomFrame(n, seed + n);
                const ComplexVector result = RealFft(ToVector(x));
                ASSERT_EQ(result.Count(), n);
                const Signal expected = ReferenceRealFft(x);
                // The result has n elements, but the comparison covers bins 0 to n/2, which
                // determine the whole spectrum of a real signal.
                EXPECT_EQ(FirstBitDifference(result.Data(), expected.data(), n / 2 + 1), -1);
            }
        }
    }
}

TEST(RealFft, MatchesTheExactDftOfTheRealSamples) {
    for (int n : PowersOfTwo(4, 8192)) {
        SCOPED_TRACE(n);
        const std::vector<float> x = RandomFrame(n, 3u * n);
        // The same samples with zero imaginary parts let the complex DFT serve as the exact
        // answer.
        Signal asComplex(n);
        for (int i = 0; i < n; ++i) {
            asComplex[i] = {x[i], 0.0f};
        }
        const ComplexVector result = RealFft(ToVector(x));
        ASSERT_EQ(result.Count(), n);
        const int bins = n / 2 + 1;
        // The half-size transform's stages plus the split pass.
        EXPECT_LE(RelativeError(result.Data(), ExactDft(asComplex, +1, bins), bins),
                  StageBound(Log2(n)));
        // For real input these two bins are real, and the code must return exactly zero here, not
        // just a small value.
        EXPECT_EQ(result[0].im, 0.0f);
        EXPECT_EQ(result[n / 2].im, 0.0f);
    }
}

TEST(RealFft, AgreesWithTheComplexTransformOfTheSameSamples) {
    const int n = 4096;
    const std::vector<float> x = RandomFrame(n, 17u);
    Signal asComplex(n);
    for (int i = 0; i < n; ++i) {
        asComplex[i] = {x[i], 0.0f};
    }
    const ComplexVector real = RealFft(ToVector(x));
    const ComplexVector full = ComplexFft(ToVector(asComplex), +1);
    double err = 0.0, norm = 0.0;
    for (int k = 0; k <= n / 2; ++k) {
        err += std::pow(double(real[k].re) - full[k].re, 2) +
               std::pow(double(real[k].im) - full[k].im, 2);
        norm += std::pow(double(full[k].re), 2) + std::pow(double(full[k].im), 2);
    }
    // Both results carry rounding errors of their own, so their difference may reach twice the
    // bound of one.
    EXPECT_LE(std::sqrt(err / norm), 2.0 * StageBound(Log2(n)));
}

TEST(RealFft, SpecialFrames) {
    struct Case {
        const char* name;
        float (*sample)(int m);
        // A negative value stands for bin n/2, whose index depends on the size being tested.
        int peakBin;          // the only non-zero bin
        float peakPerSample;  // its value divided by n
    };
    const Case cases[] = {
        {"constant 0.75", [](int) { return 0.75f; }, 0, 0.75f},
        {"alternating", [](int m) { return (m % 2 == 0) ? 1.0f : -1.0f; }, -1, 1.0f},
        {"zero", [](int) { return 0.0f; }, 0, 0.0f},
    };
    for (const Case& c : cases) {
        for (int n : {4, 64, 4096}) {
            SCOPED_TRACE(testing::Message() << c.name << ", n = " << n);
            std::vector<float> x(n);
            for (int m = 0; m < n; ++m) {
                x[m] = c.sample(m);
            }
            const ComplexVector y = RealFft(ToVector(x));
            ASSERT_EQ(y.Count(), n);
            const int peak = c.peakBin < 0 ? n / 2 : c.peakBin;
            for (int k = 0; k <= n / 2; ++k) {
                // With n = 64 the constant 0.75 gives 48 in bin 0 and nothing elsewhere; the
                // alternating signs give 64 in bin 32.
                const float re = k == peak ? c.peakPerSample * n : 0.0f;
                ASSERT_NEAR(y[k].re, re, 1e-6 * n) << "bin " << k;
                ASSERT_NEAR(y[k].im, 0.0f, 1e-6 * n) << "bin " << k;
            }
            // The peak is a sum of equal terms over a power of two of samples, which float holds
            // exactly, so it is checked again without tolerance.
            EXPECT_EQ(y[peak].re, c.peakPerSample * n);
            EXPECT_EQ(y[peak].im, 0.0f);
        }
    }
}

TEST(RealFft, RejectsSizesOutsideTheDesign) {
    // The smallest size accepted is 4, because n = 2 would leave a half-size transform of one
    // point. 3800 is even but not a power of two.
    for (int n : {0, 1, 2, 3, 6, 3800}) {
        SCOPED_TRACE(n);
        std::vector<float> x(n, 1.0f);
        EXPECT_EQ(RealFft(ToVector(x)).Count(), 0);
    }
}

// ---------------------------------------------------------------------------------------
// Twiddle caches

void Forward(int n, int d) {
    // Run for its effect on the cache: the result is dropped, and the key (n, d) is left in entry
    // 0. Despite the name, d = -1 runs the inverse.
    ComplexFft(ToVector(RandomSignal(n, 1u)), d);
}

TEST(TwiddleCache, TablesHoldTheRoundedTwiddlesAndTheStageCount) {
    for (int n : {2, 8, 4096}) {
        for (int d : {+1, -1}) {
            Forward(n, d);
            const TwiddleCache& cache = ComplexFftTwiddles();
            ASSERT_EQ(cache.Key(0), (TwiddleKey{n, d}));
            EXPECT_EQ(cache.Stages(0), Log2(n));
            for (int i = 0; i < n; ++i) {
                const double angle = -2.0 * kPi * d * i / n;
                // Exact equality is right here, since table and test both round a double result to
                // float once.
                ASSERT_EQ(cache.Table(0)[i].re, static_cast<float>(std::cos(angle))) << i;
                ASSERT_EQ(cache.Table(0)[i].im, static_cast<float>(std::sin(angle))) << i;
            }
        }
    }
    RealFft(ToVector(RandomFrame(16, 1u)));
    const TwiddleCache& split = RealFftSplitTwiddles();
    // The key holds the half size 8, but the angles divide the circle by the full 16 samples, so
    // the table covers half a turn.
    ASSERT_EQ(split.Key(0), (TwiddleKey{8, +1}));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(split.Table(0)[i].re, static_cast<float>(std::cos(-2.0 * kPi * i / 16)));
        EXPECT_EQ(split.Table(0)[i].im, static_cast<float>(std::sin(-2.0 * kPi * i / 16)));
    }
}

TEST(TwiddleCache, ReplacesTheLeastRecentlyUsedEntry) {
    const TwiddleCache& cache = ComplexFftTwiddles();
    // These two calls fix the starting state whatever ran earlier: (16, +1) in front and (8, +1)
    // behind it.
    Forward(8, +1);
    Forward(16, +1);
    struct Step {
        int n, d;
        TwiddleKey first, second;
        int built;  // tables built since the start of the sequence
    };
    const Step steps[] = {
        {16, +1, {16, +1}, {8, +1}, 0},   // first entry: used as is
        {8, +1, {8, +1}, {16, +1}, 0},    // second entry: swapped to the front
        {32, -1, {32, -1}, {8, +1}, 1},   // third key: (16, +1) was least recently used
        {8, +1, {8, +1}, {32, -1}, 1},    //
        {16, +1, {16, +1}, {8, +1}, 2},   // (32, -1) goes
        {16, -1, {16, -1}, {16, +1}, 3},  // same size, other direction: a distinct key
    };
    // The counter covers the cache's whole life, so only the difference from this point is
    // compared with the steps.
    const int64_t start = cache.TablesBuilt();
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "(" << s.n << ", " << s.d << ")");
        // The table pointer and the hit must be taken before the call, because the call reorders
        // the entries.
        const ComplexFloat* previousFirst = cache.Table(0);
        const bool hit =
            cache.Key(0) == (TwiddleKey{s.n, s.d}) || cache.Key(1) == (TwiddleKey{s.n, s.d});
        Forward(s.n, s.d);
        EXPECT_EQ(cache.Key(0), s.first);
        EXPECT_EQ(cache.Key(1), s.second);
        EXPECT_EQ(cache.TablesBuilt() - start, s.built);
        if (!hit) {
            // The previous first table moved down, it was not rebuilt.
            EXPECT_EQ(cache.Table(1), previousFirst);
        }
    }
}

TEST(TwiddleCache, AlternatingPipelineKeysBuildEachTableOnce) {
    // Known, unrelated keys in both caches first.
    RealFft(ToVector(RandomFrame(8, 1u)));
    // Afterwards the split cache holds (8, +1) and (4, +1), and the complex cache holds the same
    // two keys.
    RealFft(ToVector(RandomFrame(16, 1u)));
    const int64_t fftStart = ComplexFftTwiddles().TablesBuilt();
    const int64_t splitStart = RealFftSplitTwiddles().TablesBuilt();
    const RealVector frame = ToVector(RandomFrame(4096, 2u));
    // Each round needs (2048, +1) and (4096, -1) from the complex cache and (2048, +1) from the
    // split cache. Two entries hold the complex pair, so tables are built in the first round and
    // reused in the other nine.
    for (int i = 0; i < 10; ++i) {
        const ComplexVector spectrum = RealFft(frame);
        ComplexFft(spectrum, -1);
    }
    EXPECT_EQ(ComplexFftTwiddles().TablesBuilt() - fftStart, 2);
    EXPECT_EQ(RealFftSplitTwiddles().TablesBuilt() - splitStart, 1);
    // The inverse runs last in each round, so its key is in front.
    EXPECT_EQ(ComplexFftTwiddles().Key(0), (TwiddleKey{4096, -1}));
    EXPECT_EQ(ComplexFftTwiddles().Key(1), (TwiddleKey{2048, +1}));
    EXPECT_EQ(RealFftSplitTwiddles().Key(0), (TwiddleKey{2048, +1}));
    // A single new split key arrived, so it displaced only (4, +1), the older of the two.
    EXPECT_EQ(RealFftSplitTwiddles().Key(1), (TwiddleKey{8, +1}));
}

}  // namespace
