#include "dsp/kernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "dsp/instruction_set.h"
#include "dsp/kernel_lanes.h"

// Same arithmetic requirements as the transforms (see dsp/fft_stages.h).
#if FLT_EVAL_METHOD != 0 || defined(__FAST_MATH__) || defined(__FMA__)
#error "dsp/ needs SSE2 arithmetic without fast-math and without FMA"
#endif

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int32_t kHalf = kSpectrumSize / 2;  // 2048, the Nyquist bin
constexpr int kHarmonics = 11;                // protected harmonics of each strong bin
constexpr int32_t kLastStrongCandidate = 1024;
// The skip rule's pass bits: bins 0 .. 2111 (2048 and up always set), the magnitude test
// over bins 0 .. 1031 (a multiple of every lane count).
constexpr int32_t kPassWords = 33;
constexpr int32_t kPassMagnitudes = 1032;

// 1 - cos(2 pi t / w) for the window widths w = 1 .. 4 and positions t < w: the only
// values the harmonic windows need. Computed by the same expression as it is written in
// the loop, so looking them up gives the same bits as calling cos there.
struct RaisedCosine {
    double value[5][4] = {};
    RaisedCosine() {
        for (int32_t w = 1; w <= 4; ++w) {
            for (int32_t t = 0; t < w; ++t) {
                value[w][t] = 1.0 - std::cos(2.0 * kPi * t / w);
            }
        }
    }
};
const RaisedCosine& RaisedCosines() {
    static const RaisedCosine table;
    return table;
}

// The bulk passes of an instruction set. The vector magnitudes are used only where they
// give hypot's bits on a fixed set of arguments (see kernel_lanes.h), and so is pow.
struct Lanes {
    void (*magnitudes)(const float*, int32_t, double*);
    void (*quotients)(const double*, const float*, int32_t, double*);
    void (*ratios)(const float*, const float*, int32_t, double*);
    void (*gate)(float*, int32_t, double, float);
    void (*smooth)(double*, float*, int32_t);
    void (*scale)(float*, const double*, int32_t);
    void (*mirror)(float*);
    int32_t (*pow03)(const double*, int32_t, double*, const kernel_detail::PowTables&);
    void (*harmonics)(float*, const int32_t*, const double*, int32_t, const double (*)[4]);
    void (*passBits)(const float*, const double*, int32_t, float, uint64_t*);
};

// The passes of one instruction set, with the vector magnitudes and pow checked once
// against the library (another C library than the one they follow gets its own functions).
Lanes LanesOf(InstructionSet set) {
    using namespace kernel_detail;
    Lanes lanes{&MagnitudesScalar, &QuotientsScalar, &RatiosScalar, &GateScalar,
                &SmoothScalar,     &ScaleScalar,     &MirrorScalar, &Pow03Scalar,
                &HarmonicsScalar,  &PassBitsScalar};
#if defined(__x86_64__)
    switch (set) {
        case InstructionSet::kScalar:
            return lanes;
        case InstructionSet::kSse2:
            lanes = {&MagnitudesSse2, &QuotientsSse2, &RatiosSse2, &GateSse2,      &SmoothSse2,
                     &ScaleSse2,      &MirrorSse2,    &Pow03Sse2,  &HarmonicsSse2, &PassBitsSse2};
            break;
        case InstructionSet::kAvx2:
            lanes = {&MagnitudesAvx2, &QuotientsAvx2, &RatiosAvx2, &GateAvx2,      &SmoothAvx2,
                     &ScaleAvx2,      &MirrorAvx2,    &Pow03Avx2,  &HarmonicsAvx2, &PassBitsAvx2};
            if (__builtin_cpu_supports("fma")) {
                lanes.pow03 = &Pow03Fma;
            }
            break;
        case InstructionSet::kAvx512:
            lanes = {&MagnitudesAvx512, &QuotientsAvx512, &RatiosAvx512, &GateAvx512,
                     &SmoothAvx512,     &ScaleAvx512,     &MirrorAvx512, &Pow03Avx512,
                     &HarmonicsAvx512,  &PassBitsAvx512};
            break;
    }
    if (MagnitudeMismatches(lanes.magnitudes) != 0) {
        lanes.magnitudes = &MagnitudesScalar;
    }
    if (PowMismatches(lanes.pow03) != 0) {
        lanes.pow03 = &Pow03Scalar;
    }
#else
    (void)set;
#endif
    return lanes;
}

// Each set's passes are prepared on first use of that set only: a set the processor lacks
// is never run (UseInstructionSet refuses it).
const Lanes& ProcessorLanes() {
    static const Lanes scalar = LanesOf(InstructionSet::kScalar);
    switch (ActiveInstructionSet()) {
        case InstructionSet::kScalar:
            return scalar;
        case InstructionSet::kSse2: {
            static const Lanes lanes = LanesOf(InstructionSet::kSse2);
            return lanes;
        }
        case InstructionSet::kAvx2: {
            static const Lanes lanes = LanesOf(InstructionSet::kAvx2);
            return lanes;
        }
        case InstructionSet::kAvx512: {
            static const Lanes lanes = LanesOf(InstructionSet::kAvx512);
            return lanes;
        }
    }
    return scalar;
}

// The number of windows of a strong bin whose factor g is below 1, at most (the others
// change nothing), from its base b = T / float(|X[j]|) without the pow: g of harmonic h is
// b^0.3 1.2^(h-1) (to a few roundings), below 1 while h - 1 < -0.3 log(b) / log(1.2) =
// 1.14054 (-log2 b). -log2 b is at most -(E + f) for b = (1 + f) 2^E, since
// log2(1 + f) >= f on [0, 1]; the constant is rounded up.
int32_t WindowsBelowOne(double base) {
    uint64_t bits;
    std::memcpy(&bits, &base, sizeof bits);
    const int32_t exponent = static_cast<int32_t>(bits >> 52) - 1023;
    const double fraction = static_cast<double>(bits & 0x000fffffffffffffu) * 0x1p-52;
    const double bound = -(exponent + fraction);
    return std::min(kHarmonics, static_cast<int32_t>(1.1406 * bound + 1e-9) + 1);
}

// The skip rule of the harmonic protection. While every first factor is at most 1, every
// window factor is at most 1 and no threshold ever rises above float(T); a bin whose
// magnitude is at least float(T) then gets the ratio 1 whatever its threshold. A strong
// bin whose windows (those with g below 1) touch only such bins changes no result: it
// needs neither its pow nor its windows. Moves the strong bins (and their bases) that
// touch some other bin to the front and returns how many there are. ratio[2 .. 1024]
// holds the candidates' magnitudes; its other elements are scratch here (the callers write
// them afterwards).
int32_t KeepStrongBinsThatMatter(const float* x, double* ratio, float threshold, int32_t* strong,
                                 double* base, int32_t count) {
    // Bins 0 and 1 and 1025 .. 1031 take no part in the magnitude test (0 is below any T).
    ratio[0] = ratio[1] = 0.0;
    std::fill(ratio + kLastStrongCandidate + 1, ratio + kPassMagnitudes, 0.0);
    uint64_t pass[kPassWords];
    ProcessorLanes().passBits(x, ratio, kPassMagnitudes, threshold, pass);
    // Bit c of around: bins c - 1, c and c + 1 all pass (the window of a harmonic at c).
    uint64_t around[kPassWords];
    for (int32_t w = 0; w < kPassWords; ++w) {
        const uint64_t below = w > 0 ? pass[w - 1] >> 63 : 0;
        const uint64_t above = w + 1 < kPassWords ? pass[w + 1] << 63 : ~uint64_t{0} << 63;
        around[w] = pass[w] & ((pass[w] << 1) | below) & ((pass[w] >> 1) | above);
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t j = strong[i];
        // Harmonic h touches bins h j - 1, h j, h j + 1 (those below 2048; the pass bits of
        // 2048 and up are set).
        const int32_t last = WindowsBelowOne(base[i]) * j;
        uint64_t all = 1;
        for (int32_t c = j; c <= last && c - 1 < kHalf; c += j) {
            all &= around[c >> 6] >> (c & 63);
        }
        strong[kept] = j;
        base[kept] = base[i];
        kept += (all & 1) == 0;
    }
    return kept;
}

}  // namespace

void ClarifyState::Reset() {
    std::fill(m_gain, m_gain + kSpectrumBins, -1.0f);
}

int BasicGate(ComplexVector& spectrum, double threshold) {
    if (spectrum.Count() != kSpectrumSize) {
        return 0;
    }
    float* x = reinterpret_cast<float*>(spectrum.Data());
    const Lanes& lanes = ProcessorLanes();
    // Bins below the threshold are scaled by m * g, where the gain per unit of magnitude
    // is a float: 1/T rounded once, then m*g in double.
    lanes.gate(x, kSpectrumBins, threshold, static_cast<float>(1.0 / threshold));
    lanes.mirror(x);
    return 1;
}

int ClarifyRatios(const ComplexVector& spectrum, double threshold, double* ratio) {
    if (spectrum.Count() != kSpectrumSize) {
        return 0;
    }
    const Lanes& lanes = ProcessorLanes();
    const float* x = reinterpret_cast<const float*>(spectrum.Data());
    // |X[k]| of the candidates, kept in ratio[] until the thresholds are known.
    lanes.magnitudes(x + 2 * 2, kLastStrongCandidate - 1, ratio + 2);

    // Per-bin thresholds, stored as floats; every dip below multiplies and rounds again.
    float limit[kSpectrumBins];
    std::fill(limit, limit + kSpectrumBins, static_cast<float>(threshold));

    // Harmonic protection. Strong bins are judged against T on the untouched spectrum, so
    // the visiting order only matters through the float rounding of the products; it is
    // fixed as j increasing, harmonics increasing, bins increasing. The strong bins and
    // their first factors g = (T / float(|X[j]|))^0.3 are found first, all at once.
    int32_t strong[kLastStrongCandidate];
    double base[kLastStrongCandidate];
    int32_t strongCount = 0;
    bool dipsOnly = true;  // every first factor at most 1: T <= float(|X[j]|)
    for (int32_t j = 2; j <= kLastStrongCandidate; ++j) {
        if (ratio[j] > threshold) {
            strong[strongCount] = j;
            base[strongCount] = threshold / static_cast<float>(ratio[j]);
            dipsOnly = dipsOnly && base[strongCount] <= 1.0;
            ++strongCount;
        }
    }
    if (strongCount > 0 && dipsOnly) {
        strongCount = KeepStrongBinsThatMatter(x, ratio, static_cast<float>(threshold), strong,
                                               base, strongCount);
    }
    double first[kLastStrongCandidate];
    lanes.pow03(base, strongCount, first, kernel_detail::Pow03Tables());
    lanes.harmonics(limit, strong, first, strongCount, RaisedCosines().value);

    // |X| / M, or 1 where that is not below 1. For a double m and a float M, m < M exactly
    // when the rounded quotient is below 1, so bin 0 (compared directly in the plain
    // statement of the kernel) is decided alike.
    lanes.quotients(ratio + 2, limit + 2, kLastStrongCandidate - 1, ratio + 2);
    // The other bins, from the spectrum: one that is surely at or above its threshold
    // needs no hypot (see GateScalar).
    kernel_detail::RatiosScalar(x, limit, 2, ratio);
    lanes.ratios(x + 2 * (kLastStrongCandidate + 1), limit + kLastStrongCandidate + 1,
                 kHalf - kLastStrongCandidate, ratio + kLastStrongCandidate + 1);
    return 1;
}

void ClarifySmooth(double* ratio, ClarifyState& state) {
    // Gains below 1 fall only 30 % of the way towards a lower value per frame and rise at
    // once; the state keeps each bin's gain as a float.
    ProcessorLanes().smooth(ratio + 1, state.Data() + 1, kSpectrumBins - 1);
}

int ApplyRatios(ComplexVector& spectrum, const double* ratio) {
    if (spectrum.Count() != kSpectrumSize) {
        return 0;
    }
    float* x = reinterpret_cast<float*>(spectrum.Data());
    const Lanes& lanes = ProcessorLanes();
    // A gain of exactly 1 would give back each part unchanged, so those bins are skipped.
    lanes.scale(x, ratio, kSpectrumBins);
    lanes.mirror(x);
    return 1;
}

int ClarifyMask(ComplexVector& spectrum, ClarifyState& state, double threshold) {
    double ratio[kSpectrumBins];
    if (!ClarifyRatios(spectrum, threshold, ratio)) {
        return 0;
    }
    ClarifySmooth(ratio, state);
    return ApplyRatios(spectrum, ratio);
}

// ---------------------------------------------------------------------------------------
// The scalar passes, and the check of vector magnitudes against hypot

namespace kernel_detail {

void MagnitudesScalar(const float* x, int32_t count, double* m) {
    for (int32_t k = 0; k < count; ++k) {
        m[k] = std::hypot(double(x[2 * k]), double(x[2 * k + 1]));
    }
}

void QuotientsScalar(const double* m, const float* limit, int32_t count, double* ratio) {
    for (int32_t k = 0; k < count; ++k) {
        const double r = m[k] / limit[k];
        ratio[k] = r < 1.0 ? r : 1.0;
    }
}

void RatiosScalar(const float* x, const float* limit, int32_t count, double* ratio) {
    for (int32_t k = 0; k < count; ++k) {
        const double re = x[2 * k];
        const double im = x[2 * k + 1];
        double r = 1.0;
        if (!(std::max(std::fabs(re), std::fabs(im)) > limit[k] * (1.0 + 0x1p-40))) {
            r = std::hypot(re, im) / limit[k];
        }
        ratio[k] = r < 1.0 ? r : 1.0;
    }
}

void GateScalar(float* x, int32_t count, double threshold, float g) {
    // A bin whose larger part already exceeds T (1 + 2^-40) is at or above T whatever hypot
    // returns (the magnitude is at least the larger part, and hypot is accurate to about an
    // ulp, far inside the margin), and passes: no hypot for it.
    const double surely = threshold * (1.0 + 0x1p-40);
    for (int32_t k = 0; k < count; ++k) {
        const double re = x[2 * k];
        const double im = x[2 * k + 1];
        if (std::max(std::fabs(re), std::fabs(im)) > surely) {
            continue;
        }
        const double m = std::hypot(re, im);
        if (m < threshold) {
            x[2 * k] = static_cast<float>(x[2 * k] * (m * double(g)));
            x[2 * k + 1] = static_cast<float>(x[2 * k + 1] * (m * double(g)));
        }
    }
}

void SmoothScalar(double* ratio, float* state, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        double r = ratio[k];
        if (r < 1.0 && r < state[k]) {
            r = 0.7 * state[k] + 0.3 * r;
        }
        ratio[k] = r;
        state[k] = static_cast<float>(r);
    }
}

void ScaleScalar(float* x, const double* gain, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        if (gain[k] != 1.0) {
            x[2 * k] = static_cast<float>(x[2 * k] * gain[k]);
            x[2 * k + 1] = static_cast<float>(x[2 * k + 1] * gain[k]);
        }
    }
}

void HarmonicsScalar(float* limit, const int32_t* strong, const double* first, int32_t count,
                     const double (*rise)[4]) {
    const double* fullWindow = rise[4];
    for (int32_t i = 0; i < count; ++i) {
        const int32_t j = strong[i];
        double g = first[i];
        int32_t v = j + 2;
        // Once g has reached 1 every further factor is exactly 1, and once a window starts
        // past bin 2047 so do all later ones: stop there.
        for (int h = 0; h < kHarmonics && g != 1.0 && v - 4 < kHalf; ++h) {
            // The window over bins v-4 .. v-1 (h*j-2 .. h*j+1 for harmonic h), cut at 2047:
            // factors 1, (1+g)/2, g, (1+g)/2 of a raised cosine of width w, each
            // 1 - 0.5 (1 - g) (1 - cos(2 pi (k - start) / w)), left to right. The first
            // factor is 1 - depth * 0, exactly 1, so its bin is left alone.
            const double depth = 0.5 * (1.0 - g);
            if (v <= kHalf) {
                float* l = limit + (v - 4);
                l[1] = static_cast<float>(l[1] * (1.0 - depth * fullWindow[1]));
                l[2] = static_cast<float>(l[2] * (1.0 - depth * fullWindow[2]));
                l[3] = static_cast<float>(l[3] * (1.0 - depth * fullWindow[3]));
            } else {
                const int32_t start = v - 4;
                const double* cut = rise[kHalf - start];
                for (int32_t k = start + 1; k < kHalf; ++k) {
                    limit[k] = static_cast<float>(limit[k] * (1.0 - depth * cut[k - start]));
                }
            }
            g = 1.2 * g;
            if (!(g < 1.0)) {
                g = 1.0;
            }
            v += j;
        }
    }
}

void PassBitsScalar(const float* x, const double* m, int32_t mCount, float threshold,
                    uint64_t* bits) {
    const double at = threshold;
    const double surely = at * (1.0 + 0x1p-40);
    for (int32_t w = 0; w < 32; ++w) {
        bits[w] = 0;
    }
    for (int32_t k = 0; k < kHalf; ++k) {
        // The larger part as the vector maximum takes it: the second where either is NaN.
        const double re = std::fabs(double(x[2 * k]));
        const double im = std::fabs(double(x[2 * k + 1]));
        const bool pass = (re > im ? re : im) > surely || (k < mCount && m[k] >= at);
        bits[k >> 6] |= static_cast<uint64_t>(pass) << (k & 63);
    }
    bits[32] = ~uint64_t{0};
}

void MirrorScalar(float* x) {
    for (int32_t k = 1; k <= kHalf; ++k) {
        x[2 * (kSpectrumSize - k)] = x[2 * k];
        x[2 * (kSpectrumSize - k) + 1] = -x[2 * k + 1];
    }
}

int32_t MagnitudeMismatches(void (*magnitudes)(const float*, int32_t, double*)) {
    // Pairs whose hypot differs from the plain sqrt(a^2 + b^2) (about one pair in twelve
    // of close magnitudes does), so that a different correction step shows; then the edges
    // and a spread of magnitudes and ratios between the parts.
    static const float kPairs[][2] = {
        {0x1.751168p+126f, 0x1.4fed2ap+119f},
        {0x1.13e21ap+14f, 0x1.43808ep+11f},
        {0x1.ed6684p-102f, 0x1.be122ep-113f},
        {0x1.437fccp+125f, 0x1.0b1846p+120f},
        {0x1.db2e62p+15f, 0x1.cbe706p+8f},
        {0x1.e1204ap+91f, 0x1.fc8bf8p+81f},
        {0x1.9492a2p-65f, 0x1.4104cp-75f},
        {0x1.33c466p-10f, 0x1.7d0b14p-20f},
        {0x1.c29af4p+73f, 0x1.22d1b2p+70f},
        {0x1.26df26p+29f, 0x1.e9f55ep+22f},
        {0x1.21109cp+18f, 0x1.06e60ap+13f},
        {0x1.4110e6p+113f, 0x1.b4daf6p+107f},
        {0x1.95fc6ap-88f, 0x1.c36cecp-92f},
        {0x1.15b5f8p-9f, 0x1.e52e48p-20f},
        {0x1.71e1e2p+16f, 0x1.dde6a8p+6f},
        {0x1.9f10c4p+99f, 0x1.b2241ep+99f},
        {0.0f, 0.0f},
        {-0.0f, 0x1p-149f},
        {0x1p-149f, 0x1p-149f},
        {FLT_MAX, FLT_MAX},
        {FLT_MAX, -0x1p-149f},
        {FLT_MIN, -FLT_MIN},
        {3.0f, 4.0f},
        {0.3f, -0.4f},
        {1.0f, 0x1p-27f},
        {1.0f, 0x1p-26f},
        {-INFINITY, NAN},
        {NAN, 1.0f},
    };
    constexpr int32_t kFixed = sizeof kPairs / sizeof kPairs[0];
    constexpr int32_t kSpread = 256;
    float x[2 * (kFixed + kSpread)];
    for (int32_t i = 0; i < kFixed; ++i) {
        x[2 * i] = kPairs[i][0];
        x[2 * i + 1] = kPairs[i][1];
    }
    uint32_t state = 12345u;
    for (int32_t i = kFixed; i < kFixed + kSpread; ++i) {
        state = state * 1664525u + 1013904223u;
        // Any finite float, then one within 2^-12 .. 2^0 times it with any mantissa.
        const uint32_t a = state % 0x7f000000u;
        state = state * 1664525u + 1013904223u;
        const uint32_t exponent = a >> 23;
        const uint32_t drop = state >> 28;
        const uint32_t b = (exponent > drop ? (exponent - drop) << 23 : 0u) | (state & 0x7fffffu);
        std::memcpy(&x[2 * i], &a, sizeof a);
        std::memcpy(&x[2 * i + 1], &b, sizeof b);
        if (i % 2 == 1) {
            x[2 * i + 1] = -x[2 * i + 1];
        }
    }
    double expected[kFixed + kSpread];
    double actual[kFixed + kSpread];
    MagnitudesScalar(x, kFixed + kSpread, expected);
    magnitudes(x, kFixed + kSpread, actual);
    int32_t mismatches = 0;
    for (int32_t i = 0; i < kFixed + kSpread; ++i) {
        mismatches += std::memcmp(&expected[i], &actual[i], sizeof(double)) != 0;
    }
    return mismatches;
}

// ---------------------------------------------------------------------------------------
// pow(x, 0.3): the tables of the vector versions and the check against pow

namespace {

// Double-double arithmetic, about 104 bits, for building the tables once.
struct Wide {
    double hi;
    double lo;
};

Wide ExactSum(double a, double b) {
    const double s = a + b;
    const double bPart = s - a;
    return {s, (a - (s - bPart)) + (b - bPart)};
}

Wide Normalized(double hi, double lo) {
    const double s = hi + lo;
    return {s, lo - (s - hi)};
}

Wide ExactProduct(double a, double b) {
    const double p = a * b;
    const double ta = a * 134217729.0;
    const double ah = ta - (ta - a);
    const double al = a - ah;
    const double tb = b * 134217729.0;
    const double bh = tb - (tb - b);
    const double bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Wide operator+(Wide a, Wide b) {
    const Wide s = ExactSum(a.hi, b.hi);
    return Normalized(s.hi, s.lo + (a.lo + b.lo));
}

Wide operator-(Wide a, Wide b) {
    return a + Wide{-b.hi, -b.lo};
}

Wide operator*(Wide a, Wide b) {
    const Wide p = ExactProduct(a.hi, b.hi);
    return Normalized(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Wide operator/(Wide a, Wide b) {
    const double q1 = a.hi / b.hi;
    const Wide r1 = a - b * Wide{q1, 0.0};
    const double q2 = r1.hi / b.hi;
    const Wide r2 = r1 - b * Wide{q2, 0.0};
    const double q3 = r2.hi / b.hi;
    return Normalized(q1, q2) + Wide{q3, 0.0};
}

constexpr Wide kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// ln c = 2 atanh((c - 1) / (c + 1)) for c in [1/2, 2].
Wide WideLog(double c) {
    const Wide s = Wide{c - 1.0, 0.0} / Wide{c + 1.0, 0.0};
    const Wide s2 = s * s;
    Wide term = s;
    Wide sum = s;
    for (int k = 1; k <= 60; ++k) {
        term = term * s2;
        sum = sum + term / Wide{2.0 * k + 1.0, 0.0};
    }
    return sum + sum;
}

// e^a for a in [0, 1).
Wide WideExp(Wide a) {
    Wide term = {1.0, 0.0};
    Wide sum = term;
    for (int k = 1; k <= 40; ++k) {
        term = term * a / Wide{double(k), 0.0};
        sum = sum + term;
    }
    return sum;
}

// x with only its first `bits` significant bits.
double Truncated(double x, int bits) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    b &= ~((uint64_t{1} << (53 - bits)) - 1);
    std::memcpy(&x, &b, sizeof b);
    return x;
}

// x rounded to nearest with `bits` significant bits (x in [1/2, 1]).
double Rounded(double x, int bits) {
    const double unit = std::ldexp(1.0, -bits);
    return std::nearbyint(x / unit) * unit;
}

kernel_detail::PowTables BuildPowTables() {
    kernel_detail::PowTables t;
    const Wide scaledLn2 = Wide{0.3, 0.0} * kLn2;
    for (int i = 0; i < 128; ++i) {
        t.inverse[i] = Rounded(1.0 / (1.0 + (i + 0.5) / 128.0), 18);
        const Wide log = Wide{-0.3, 0.0} * WideLog(t.inverse[i]);
        t.logHi[i] = log.hi;
        t.logLo[i] = log.lo;
        const Wide power = WideExp(kLn2 * Wide{i / 128.0, 0.0});
        t.expHi[i] = power.hi;
        t.expLo[i] = power.lo;
    }
    t.ln2Hi = Truncated(scaledLn2.hi, 42);
    t.ln2Lo = (scaledLn2.hi - t.ln2Hi) + scaledLn2.lo;
    const double stepHi = Truncated(kLn2.hi, 35);
    t.stepHi = stepHi / 128.0;
    t.stepLo = ((kLn2.hi - stepHi) + kLn2.lo) / 128.0;
    t.inverseStep = 128.0 / kLn2.hi;
    return t;
}

}  // namespace

const PowTables& Pow03Tables() {
    static const PowTables tables = BuildPowTables();
    return tables;
}

int32_t Pow03Scalar(const double* x, int32_t count, double* y, const PowTables&) {
    for (int32_t k = 0; k < count; ++k) {
        y[k] = std::pow(x[k], 0.3);
    }
    return count;
}

int32_t PowMismatches(int32_t (*pow03)(const double*, int32_t, double*, const PowTables&)) {
    constexpr int32_t kCount = 1024;
    double x[kCount];
    int32_t n = 0;
    for (double v : {0.0, 0x1p-1074, DBL_MIN, 0x1p-1000, 0x1.0000000000001p-1000, 0.5, 1.0,
                     1.0 + 0x1p-52, 2.0, 0x1.fffffffffffffp0, 1e-300, 0.1, 0.3, 0.7}) {
        x[n++] = v;
    }
    for (int32_t k = 1; k <= 16; ++k) {
        x[n++] = 1.0 - k * 0x1p-53;
        x[n++] = 1.0 + k * 0x1p-52;
    }
    // Every seventh binade from 2^-1000 up, then many values in 2^-20 .. 1, where the
    // kernel's ratios lie.
    uint64_t state = 0x9e3779b97f4a7c15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int32_t e = -1000; e <= 0 && n < kCount; e += 7) {
        const uint64_t bits = (static_cast<uint64_t>(e + 1023) << 52) | (next() >> 12);
        std::memcpy(&x[n++], &bits, sizeof bits);
    }
    while (n < kCount) {
        const uint64_t bits = (static_cast<uint64_t>(1003 + next() % 20) << 52) | (next() >> 12);
        std::memcpy(&x[n++], &bits, sizeof bits);
    }
    double expected[kCount];
    double actual[kCount];
    const PowTables& tables = Pow03Tables();
    Pow03Scalar(x, kCount, expected, tables);
    pow03(x, kCount, actual, tables);
    int32_t mismatches = 0;
    for (int32_t i = 0; i < kCount; ++i) {
        mismatches += std::memcmp(&expected[i], &actual[i], sizeof(double)) != 0;
    }
    return mismatches;
}

}  // namespace kernel_detail
