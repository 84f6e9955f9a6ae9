// The kernels' per-instruction-set passes against the C library and against the scalar
// passes. The large sweeps (hundreds of millions of arguments, every float against a few
// fixed ones) are in bench/kernel_sweep.cpp; this one is small enough for every run.
#include "dsp/kernel_lanes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/instruction_set.h"
#include "dsp/kernels.h"

namespace {

using namespace kernel_detail;

// One instruction set's version of the passes, as plain function pointers, so a test can run the
// same inputs through each version and compare with one reference. VectorPaths fills it by
// position, so the order of the members must match the order of the initialisers there.
struct Path {
    std::string name;
    void (*magnitudes)(const float*, int32_t, double*);
    void (*quotients)(const double*, const float*, int32_t, double*);
    void (*ratios)(const float*, const float*, int32_t, double*);
    void (*gate)(float*, int32_t, double, float);
    void (*smooth)(double*, float*, int32_t);
    void (*scale)(float*, const double*, int32_t);
    void (*mirror)(float*);
    // Returns a count that the pow test treats as the number of values handed to the library's
    // pow.
    int32_t (*pow03)(const double*, int32_t, double*, const PowTables&);
    void (*harmonics)(float*, const int32_t*, const double*, int32_t, const double (*)[4]);
    void (*passBits)(const float*, const double*, int32_t, float, uint64_t*);
};

// Lists the versions this processor can run. SSE2 belongs to the x86-64 baseline and needs no
// check; the others are added only after one, since running them without support would end in an
// illegal instruction. On other architectures the list is empty and the loops over it compare
// nothing.
std::vector<Path> VectorPaths() {
    std::vector<Path> paths;
#if defined(__x86_64__)
    paths.push_back({"sse2", &MagnitudesSse2, &QuotientsSse2, &RatiosSse2, &GateSse2, &SmoothSse2,
                     &ScaleSse2, &MirrorSse2, &Pow03Sse2, &HarmonicsSse2, &PassBitsSse2});
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        paths.push_back({"avx2", &MagnitudesAvx2, &QuotientsAvx2, &RatiosAvx2, &GateAvx2,
                         &SmoothAvx2, &ScaleAvx2, &MirrorAvx2, &Pow03Avx2, &HarmonicsAvx2,
                         &PassBitsAvx2});
    }
    // This asks the project's own detection rather than the compiler builtin, so the AVX-512 entry
    // appears only where that detection reports kAvx512.
    if (ProcessorInstructionSet() == InstructionSet::kAvx512) {
        paths.push_back({"avx512", &MagnitudesAvx512, &QuotientsAvx512, &RatiosAvx512, &GateAvx512,
                         &SmoothAvx512, &ScaleAvx512, &MirrorAvx512, &Pow03Avx512, &HarmonicsAvx512,
                         &PassBitsAvx512});
    } else {
        std::printf("[ note     ] avx512 path not testable on this processor\n");
    }
#endif
    return paths;
}

// The vector paths, and pow's FMA version where the processor has FMA.
std::vector<Path> PowPaths() {
    std::vector<Path> paths = VectorPaths();
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        // Index 1 is the AVX2 entry: SSE2 is pushed first, and the condition above has just
        // confirmed the AVX2 support that VectorPaths tests for. It is a copy, so the other passes
        // stay the AVX2 ones and only pow03 is replaced. A new entry pushed ahead of AVX2 would
        // break this index.
        Path fma = paths[1];
        fma.name = "avx2+fma";
        fma.pow03 = &Pow03Fma;
        paths.push_back(fma);
    }
#endif
    return paths;
}

float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Stricter than ==: 0.0 and -0.0 differ here, while two NaNs agree if their sign and payload bits
// do. The tests demand identical bits, not close values.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Edge values of a part: zeros, the smallest and largest subnormals, the smallest normal,
// values near 1, the largest float, infinities and NaN, with both signs.
std::vector<float> EdgeParts() {
    const float positive[] = {0.0f,
                              FromBits(1),
                              FromBits(2),
                              FromBits(0x007fffffu),
                              FLT_MIN,
                              FromBits(0x00800001u),
                              0x1p-75f,
                              0x1.fffffep-1f,
                              1.0f,
                              0x1.000002p0f,
                              0x1p27f,
                              0x1p63f,
                              FromBits(0x7f7ffffeu),
                              FLT_MAX,
                              INFINITY,
                              NAN};
    std::vector<float> parts;
    for (float p : positive) {
        parts.push_back(p);
        // Negation flips the sign bit of zero and NaN too, so the 16 values give 32 distinct bit
        // patterns, and 1024 ordered pairs in the test that crosses them.
        parts.push_back(-p);
    }
    return parts;
}

// Takes interleaved pairs, so n is half the length of x. The reference is the double hypot of the
// widened floats. ASSERT_TRUE returns only from this helper: after the first mismatch the caller
// still goes on to its next path.
void ExpectMagnitudesAsLibm(const Path& path, const std::vector<float>& x) {
    const int32_t n = static_cast<int32_t>(x.size() / 2);
    std::vector<double> expected(n), actual(n);
    for (int32_t i = 0; i < n; ++i) {
        expected[i] = std::hypot(double(x[2 * i]), double(x[2 * i + 1]));
    }
    path.magnitudes(x.data(), n, actual.data());
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_TRUE(SameBits(expected[i], actual[i]))
            << path.name << ": hypot(" << std::hexfloat << x[2 * i] << ", " << x[2 * i + 1]
            << ") = " << expected[i] << ", vector " << actual[i];
    }
}

TEST(KernelLanes, MagnitudesAreLibmHypotOnEveryPairOfEdgeValues) {
    const std::vector<float> parts = EdgeParts();
    std::vector<float> x;
    for (float a : parts) {
        for (float b : parts) {
            x.push_back(a);
            x.push_back(b);
        }
    }
    x.push_back(1.0f);  // an odd count: the last pair goes through the scalar tail
    x.push_back(2.0f);
    for (const Path& path : VectorPaths()) {
        ExpectMagnitudesAsLibm(path, x);
    }
}

TEST(KernelLanes, MagnitudesAreLibmHypotOnRandomPairs) {
    // Any finite floats, and pairs within 2^-30 .. 1 of each other, where hypot's
    // correction step decides the last bit most often.
    std::mt19937_64 rng(7);
    std::vector<float> x;
    for (int i = 0; i < 200000; ++i) {
        const uint64_t r = rng();
        if (i % 2 == 0) {
            // The remainder lies in 0 .. 0x7f7fffff, the bit patterns of the non-negative finite
            // floats from zero to FLT_MAX. The partner takes the upper half of r and gets the sign
            // bit, so it is finite and negative.
            x.push_back(FromBits(static_cast<uint32_t>(r % 0x7f800000u)));
            x.push_back(FromBits(static_cast<uint32_t>((r >> 32) % 0x7f800000u) | 0x80000000u));
        } else {
            // Exponent fields 1 .. 254 are those of normal floats, and d lowers the partner's
            // exponent by 0 .. 30. With ea = 100 and d = 30 the partner has field 70; with ea = 10
            // and d = 12 the field is held at 0, which makes the partner subnormal or zero instead
            // of wrapping around.
            const uint32_t ea = 1 + static_cast<uint32_t>(r % 254);
            const uint32_t d = static_cast<uint32_t>((r >> 8) % 31);
            x.push_back(FromBits(ea << 23 | (static_cast<uint32_t>(r >> 32) & 0x7fffffu)));
            x.push_back(
                FromBits((ea > d ? ea - d : 0) << 23 | (static_cast<uint32_t>(rng()) & 0x7fffffu)));
        }
    }
    for (const Path& path : VectorPaths()) {
        ExpectMagnitudesAsLibm(path, x);
    }
}

// The second half shows that the check can fail at all: a MagnitudeMismatches that returned 0 for
// everything would pass the loop over the paths.
TEST(KernelLanes, TheStartUpCheckAcceptsEveryPathAndCatchesAPlainSquareRoot) {
    for (const Path& path : VectorPaths()) {
        EXPECT_EQ(MagnitudeMismatches(path.magnitudes), 0) << path.name;
    }
    // sqrt(a^2 + b^2) without hypot's correction step: right to an ulp, wrong bits.
    auto plain = [](const float* x, int32_t count, double* m) {
        for (int32_t k = 0; k < count; ++k) {
            const double a = x[2 * k], b = x[2 * k + 1];
            // The square of a float has at most 48 significant bits, so both products are exact in
            // double. The sum and the root are each rounded, and those two roundings are what can
            // make the last bit differ from hypot.
            m[k] = std::sqrt(a * a + b * b);
        }
    };
    EXPECT_GT(MagnitudeMismatches(plain), 3);
}

double FromBits64(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

TEST(KernelLanes, PowIsLibmPowOnEdgeValuesAndARandomSweep) {
    // Zeros, subnormals, both sides of 2^-1000, 1 and 2, and the special values. The negative -0.5
    // has no real power 0.3, so pow gives NaN, and that too must match in its bits.
    std::vector<double> x = {0.0,
                             -0.0,
                             FromBits64(1),
                             0x1p-1022,
                             0x1p-1000,
                             0x1.0000000000001p-1000,
                             0x1.fffffffffffffp-1001,
                             0x1.fffffffffffffp-1,
                             1.0,
                             0x1.0000000000001p0,
                             0x1.fffffffffffffp0,
                             2.0,
                             0x1.0000000000001p1,
                             DBL_MAX,
                             INFINITY,
                             NAN,
                             -0.5,
                             0x1p-500,
                             0.5,
                             0.25};
    for (int k = 1; k <= 64; ++k) {
        // Doubles are 2^-53 apart just below 1 and 2^-52 apart just above, so these are the 64
        // nearest neighbours on each side.
        x.push_back(1.0 - k * 0x1p-53);
        x.push_back(1.0 + k * 0x1p-52);
    }
    // Every binade from 2^-1074 to 4, and the kernel's ratios T / float(m).
    std::mt19937_64 rng(11);
    for (uint64_t e = 0; e <= 1024; ++e) {
        for (int i = 0; i < 4; ++i) {
            // e is the exponent field and rng() >> 12 leaves 52 random mantissa bits. Field 0
            // gives subnormals, 1023 gives 1 .. 2 and 1024 gives 2 .. 4.
            x.push_back(FromBits64(e << 52 | (rng() >> 12)));
        }
    }
    std::uniform_real_distribution<double> logT(-9.0, 9.0);
    std::uniform_real_distribution<double> over(0.0, 14.0);
    while (x.size() < 100000) {
        const double t = std::exp(logT(rng));
        // The divisor is t times a factor between 1 and e^14, rounded to float, so the ratios run
        // from about 8e-7 to 1, or just above 1 where the rounding lowered the divisor.
        x.push_back(t / static_cast<float>(t * std::exp(over(rng))));
    }
    const int32_t n = static_cast<int32_t>(x.size());
    std::vector<double> expected(n), actual(n);
    for (int32_t i = 0; i < n; ++i) {
        expected[i] = std::pow(x[i], 0.3);
    }
    for (const Path& path : PowPaths()) {
        SCOPED_TRACE(path.name);
        const int32_t fallbacks = path.pow03(x.data(), n, actual.data(), Pow03Tables());
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_TRUE(SameBits(expected[i], actual[i]))
                << std::hexfloat << "pow(" << x[i] << ", 0.3) = " << expected[i] << ", vector "
                << actual[i];
        }
        // Most values are decided without the library.
        EXPECT_LT(fallbacks, n / 10);
    }
}

TEST(KernelLanes, PowTablesHoldLogarithmsAndPowersOfTwoToLongDoublePrecision) {
    const PowTables& t = Pow03Tables();
    for (int i = 0; i < 128; ++i) {
        // An inverse of 18 bits near 1 / the middle of its row, so that f inverse - 1 is
        // small and exact.
        const double middle = 1.0 + (i + 0.5) / 128;
        // Rounding the inverse to a multiple of 2^-18 costs at most 2^-19, and the middle is below
        // 2, so the product can be within 2^-18 of 1. The bound leaves a factor of two.
        EXPECT_LT(std::fabs(t.inverse[i] * middle - 1.0), 0x1p-17) << i;
        EXPECT_EQ(std::fmod(t.inverse[i] * 0x1p18, 1.0), 0.0) << i;
        // The double 0.3 is widened on purpose: pow receives that double, and 0.3L would be a
        // different number. The entries are natural logarithms already multiplied by the exponent.
        const long double log =
            -static_cast<long double>(0.3) * std::log(static_cast<long double>(t.inverse[i]));
        // The high part and the reference nearly cancel, so subtracting them first keeps the small
        // difference to which the low part is then added. Adding high and low first would round
        // the low part's last bits away.
        EXPECT_LT(std::fabs((static_cast<long double>(t.logHi[i]) - log) + t.logLo[i]), 0x1p-62L)
            << i;
        const long double p = std::exp2(i / 128.0L);
        EXPECT_LT(std::fabs((static_cast<long double>(t.expHi[i]) - p) + t.expLo[i]), 0x1p-62L)
            << i;
        // Keeps the low part down to a rounding remainder of the high one, with no overlap between
        // the two.
        EXPECT_LE(std::fabs(t.logLo[i]), std::fabs(t.logHi[i]) * 0x1p-53);
    }
    const long double ln2 = std::log(2.0L);
    EXPECT_LT(std::fabs((static_cast<long double>(t.ln2Hi) - static_cast<long double>(0.3) * ln2) +
                        t.ln2Lo),
              0x1p-62L);
    EXPECT_LT(std::fabs((static_cast<long double>(t.stepHi) - ln2 / 128) + t.stepLo), 0x1p-68L);
    // e ln2Hi and n stepHi must be exact for |e| < 2^11 and |n| < 2^18.
    auto significantBits = [](double x, int bits) {
        // Scales x until its leading bit has weight 2^(bits - 1); what is left after the point are
        // the bits that do not fit. For 0.75 and 2 bits this gives 3, a whole number, so true; for
        // 1 bit it gives 1.5, so false.
        return std::fmod(std::ldexp(x, bits - 1 - std::ilogb(x)), 1.0) == 0.0;
    };
    // A double holds 53 bits: 42 + 11 for e ln2Hi and 35 + 18 for n stepHi. A longer high part
    // would make those products round.
    EXPECT_TRUE(significantBits(t.ln2Hi, 42));
    EXPECT_TRUE(significantBits(t.stepHi, 35));
}

TEST(KernelLanes, ThePowStartUpCheckAcceptsEveryPathAndCatchesAPlainFormula) {
    for (const Path& path : PowPaths()) {
        EXPECT_EQ(PowMismatches(path.pow03), 0) << path.name;
    }
    auto plain = [](const double* x, int32_t count, double* y, const PowTables&) {
        for (int32_t k = 0; k < count; ++k) {
            // The rounding error of the product becomes a relative error of the result. For x =
            // 2^-1000 the product is about -208, where half a unit in the last place is 2^-46, or
            // at least 64 units in the last place of the power.
            y[k] = std::exp(0.3 * std::log(x[k]));
        }
        return 0;
    };
    EXPECT_GT(PowMismatches(plain), 10);
}

TEST(KernelLanes, HarmonicWindowsGiveTheScalarBits) {
    // 1 - cos(2 pi t / w) as kernels.cpp computes it.
    double rise[5][4] = {};
    for (int w = 1; w <= 4; ++w) {
        for (int t = 0; t < w; ++t) {
            rise[w][t] = 1.0 - std::cos(2.0 * 3.141592653589793 * t / w);
        }
    }
    // Strong bins that overlap (2, 3, 4), whose windows are cut at 2047 in every way
    // (186 .. 188, 204, 205, 256, 409, 410, 512, 682, 683, 1023, 1024), first factors from
    // 0 to just above 1 (and exactly 1, where nothing happens), in counts that leave 0 to
    // 3 bins to the scalar remainder.
    const int32_t bins[] = {2,   3,   4,   9,   186, 187, 188, 204,  205, 256,
                            409, 410, 512, 600, 682, 683, 700, 1023, 1024};
    const double firsts[] = {0.0, 0.05, 0.3, 0.5, 0.7, 0.83, 0.9, 0.99, 1.0, 1.0000001};
    std::mt19937 rng(5);
    // The upper limit is the length of bins. Each count takes a prefix of the ascending list, so
    // small counts hold only low bins and the bins around 186 first appear at count 5.
    for (int32_t count = 1; count <= 19; ++count) {
        std::vector<int32_t> strong(bins, bins + count);
        std::vector<double> first(count);
        for (double& f : first) {
            // The remainder must match the length of firsts, which is 10. The factors are drawn
            // once per count, before the loop over the paths, so each path sees the same ones.
            f = firsts[rng() % 10];
        }
        std::vector<float> expected(kSpectrumBins, 0.5f);
        HarmonicsScalar(expected.data(), strong.data(), first.data(), count, rise);
        for (const Path& path : VectorPaths()) {
            // The pass changes limit in place, so each path starts from a fresh array with the
            // value the reference started from.
            std::vector<float> limit(kSpectrumBins, 0.5f);
            path.harmonics(limit.data(), strong.data(), first.data(), count, rise);
            ASSERT_EQ(std::memcmp(limit.data(), expected.data(), kSpectrumBins * sizeof(float)), 0)
                << path.name << ", " << count << " strong bins";
        }
    }
}

TEST(KernelLanes, EveryPathGivesTheScalarBitsOfTheOtherPasses) {
    // The seed is constant and the draws come in a set order, so a draw added or removed shifts
    // the later inputs, and with them the counts that the end of this test bounds.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.5);
    std::uniform_real_distribution<float> part(-2.0f, 2.0f);
    constexpr int32_t n = kSpectrumBins;
    std::vector<double> m(n);
    std::vector<float> limit(n), state(n), x(2 * kSpectrumSize);
    for (int32_t k = 0; k < n; ++k) {
        m[k] = k % 7 == 0 ? 1.0 : unit(rng);
        limit[k] = static_cast<float>(unit(rng) + 0.25);
        state[k] = k % 5 == 0 ? -1.0f : static_cast<float>(unit(rng));
    }
    m[3] = NAN;
    limit[4] = 0.0f;  // m / 0: infinity, so 1
    for (float& v : x) {
        v = part(rng);
    }
    // The quiet bit 0x00400000 is clear here. Arithmetic on the value would set it and give
    // 0x7fe00001, so even a multiplication by 1 would show.
    x[2 * 9] = FromBits(0x7fa00001u);  // a signalling NaN keeps its bits where not scaled
    x[2 * 20 + 1] = -0.0f;

    std::vector<double> ratio(n), gain(n);
    QuotientsScalar(m.data(), limit.data(), n, ratio.data());
    for (int32_t k = 0; k < n; ++k) {
        gain[k] = k % 3 == 0 ? 1.0 : unit(rng);
    }
    // The pattern above already gives bin 9 a gain of 1; setting it here keeps the signalling NaN
    // check independent of that pattern.
    gain[9] = 1.0;
    std::vector<double> spectrumRatios(n);
    RatiosScalar(x.data(), limit.data(), n, spectrumRatios.data());
    std::vector<float> gated = x;
    GateScalar(gated.data(), n, 0.8, static_cast<float>(1.0 / 0.8));
    // Smoothing rewrites both of its arrays, so the reference works on copies and leaves ratio and
    // state as they were for the comparisons below.
    std::vector<double> smoothed = ratio;
    std::vector<float> smoothedState = state;
    SmoothScalar(smoothed.data(), smoothedState.data(), n);
    std::vector<float> scaled = x;
    ScaleScalar(scaled.data(), gain.data(), n);
    std::vector<float> mirrored = x;
    MirrorScalar(mirrored.data());
    // The pass bits from the parts and from the magnitudes m over the first 1032 bins.
    uint64_t pass[33];
    PassBitsScalar(x.data(), m.data(), 1032, 1.2f, pass);

    for (const Path& path : VectorPaths()) {
        SCOPED_TRACE(path.name);
        std::vector<double> r(n);
        path.quotients(m.data(), limit.data(), n, r.data());
        EXPECT_EQ(std::memcmp(r.data(), ratio.data(), n * sizeof(double)), 0);
        std::vector<double> fromSpectrum(n);
        path.ratios(x.data(), limit.data(), n, fromSpectrum.data());
        EXPECT_EQ(std::memcmp(fromSpectrum.data(), spectrumRatios.data(), n * sizeof(double)), 0);
        std::vector<float> z = x;
        path.gate(z.data(), n, 0.8, static_cast<float>(1.0 / 0.8));
        // Compares the whole array, not only the n bins passed in, so a write beyond them fails as
        // well.
        EXPECT_EQ(std::memcmp(z.data(), gated.data(), z.size() * sizeof(float)), 0);
        std::vector<float> s = state;
        // r still holds this path's own quotients, so a mismatch reported for them above is likely
        // to show up again here.
        path.smooth(r.data(), s.data(), n);
        EXPECT_EQ(std::memcmp(r.data(), smoothed.data(), n * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(s.data(), smoothedState.data(), n * sizeof(float)), 0);
        std::vector<float> y = x;
        path.scale(y.data(), gain.data(), n);
        EXPECT_EQ(std::memcmp(y.data(), scaled.data(), y.size() * sizeof(float)), 0);
        y = x;
        path.mirror(y.data());
        EXPECT_EQ(std::memcmp(y.data(), mirrored.data(), y.size() * sizeof(float)), 0);
        uint64_t bits[33];
        // bits starts uninitialised and all 33 words are compared, so a path has to write each of
        // them, including the last.
        path.passBits(x.data(), m.data(), 1032, 1.2f, bits);
        EXPECT_EQ(std::memcmp(bits, pass, sizeof bits), 0);
    }
    // The scalar passes themselves: quotients of 1 and above, NaN and m / 0 give exactly
    // 1; the signalling NaN of a bin with gain 1 is left as it was.
    EXPECT_EQ(ratio[0], 1.0);
    EXPECT_EQ(ratio[3], 1.0);
    EXPECT_EQ(ratio[4], 1.0);
    uint32_t bits;
    std::memcpy(&bits, &scaled[2 * 9], sizeof bits);
    EXPECT_EQ(bits, 0x7fa00001u);
    std::memcpy(&bits, &gated[2 * 9], sizeof bits);
    EXPECT_EQ(bits, 0x7fa00001u);
    // Some bins pass, others not, by either test; bins 2048 and up always do.
    int passing = 0;
    for (int32_t k = 0; k < 2048; ++k) {
        // Bin k is bit k % 64 of word k / 64: bin 130 is bit 2 of word 2.
        passing += (pass[k / 64] >> (k % 64)) & 1;
    }
    // These bounds keep the comparison of the pass bits meaningful: if nearly all bins passed or
    // nearly none did, a path that ignored its input could agree with the reference.
    EXPECT_GT(passing, 200);
    EXPECT_LT(passing, 1800);
    EXPECT_EQ(pass[32], ~uint64_t{0});
    // The gate scaled some bins and left others.
    int changed = 0;
    for (int32_t k = 0; k < n; ++k) {
        // Only the first part of each bin is compared. Bin 9 holds a NaN, which is unequal to
        // itself, so it counts as one whether scaled or not; the bounds of a tenth on either side
        // are wide enough for that.
        changed += gated[2 * k] != x[2 * k];
    }
    EXPECT_GT(changed, n / 10);
    EXPECT_LT(changed, n - n / 10);
}

}  // namespace
