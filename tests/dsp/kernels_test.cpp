#include "dsp/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "dsp/instruction_set.h"

namespace {

constexpr double kT = 0.5;  // threshold used by most cases

// A 4096-element spectrum with bins 0 .. 2048 set to value and the upper half poisoned,
// so that a missing mirror write shows.
ComplexVector Flat(ComplexFloat value) {
    ComplexVector x(kSpectrumSize);
    for (int32_t k = 0; k < kSpectrumSize; ++k) {
        x[k] = k <= 2048 ? value : ComplexFloat{NAN, NAN};
    }
    return x;
}

ComplexVector RandomSpectrum(uint32_t seed, double scale) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> part(-1.0f, 1.0f);
    ComplexVector x = Flat({0.0f, 0.0f});
    for (int32_t k = 0; k <= 2048; ++k) {
        x[k] = {static_cast<float>(part(rng) * scale), static_cast<float>(part(rng) * scale)};
    }
    return x;
}

double Magnitude(ComplexFloat c) {
    return std::hypot(double(c.re), double(c.im));
}

void ExpectConjugateMirror(const ComplexVector& x, float nyquistImBefore) {
    for (int32_t k = 1; k <= 2047; ++k) {
        ASSERT_EQ(x[kSpectrumSize - k].re, x[k].re) << "bin " << k;
        ASSERT_EQ(x[kSpectrumSize - k].im, -x[k].im) << "bin " << k;
    }
    EXPECT_EQ(x[2048].im, -nyquistImBefore);
}

// ---------------------------------------------------------------------------------------
// Direct transcriptions of the two kernels as they are stated: a hypot at every use of a
// magnitude, a cosine at every window bin, all eleven windows of every strong bin. The
// library computes each magnitude once, looks the cosines up and stops when g reaches 1;
// it must give the same bits.

void ReferenceBasicGate(ComplexFloat* x, double t) {
    const float g = static_cast<float>(1.0 / t);
    for (int k = 0; k <= 2048; ++k) {
        const double m = std::hypot(double(x[k].re), double(x[k].im));
        if (m < t) {
            x[k].re = static_cast<float>(x[k].re * (m * g));
            x[k].im = static_cast<float>(x[k].im * (m * g));
        }
        if (k >= 1) {
            x[4096 - k] = {x[k].re, -x[k].im};
        }
    }
}

void ReferenceClarifyMask(ComplexFloat* x, float* state, double t) {
    const double pi = 3.141592653589793;
    float limit[2049];
    for (float& l : limit) {
        l = static_cast<float>(t);
    }
    for (int j = 2; j <= 1024; ++j) {
        const double m = std::hypot(double(x[j].re), double(x[j].im));
        if (m > t) {
            const float mf = static_cast<float>(m);
            double g = std::pow(t / mf, 0.3);
            int v = j + 2;
            for (int repeat = 0; repeat < 11; ++repeat) {
                const int start = std::min(v - 4, 2048);
                const int end = std::min(v, 2048);
                if (start < end) {
                    const int w = end - start;
                    for (int k = start; k < end; ++k) {
                        limit[k] = static_cast<float>(
                            limit[k] *
                            (1 - 0.5 * (1 - g) * (1 - std::cos(2.0 * pi * (k - start) / w))));
                    }
                }
                g = 1.2 * g;
                if (g >= 1) {
                    g = 1;
                }
                v = v + j;
            }
        }
    }
    const double m0 = std::hypot(double(x[0].re), double(x[0].im));
    if (m0 < limit[0]) {
        x[0].re = static_cast<float>(x[0].re * (m0 / limit[0]));
        x[0].im = static_cast<float>(x[0].im * (m0 / limit[0]));
    }
    for (int k = 1; k <= 2048; ++k) {
        double r = std::hypot(double(x[k].re), double(x[k].im)) / limit[k];
        if (r < 1) {
            if (r < state[k]) {
                r = 0.7 * state[k] + 0.3 * r;
            }
            x[k].re = static_cast<float>(x[k].re * r);
            x[k].im = static_cast<float>(x[k].im * r);
        } else {
            r = 1;
        }
        state[k] = static_cast<float>(r);
        x[4096 - k] = {x[k].re, -x[k].im};
    }
}

// A voice-like spectrum: harmonics of a fundamental with random phases over a noise floor,
// magnitudes spread over a few decades around the threshold.
ComplexVector VoiceSpectrum(uint32_t seed, int fundamental) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0.0, 6.283185307179586);
    std::lognormal_distribution<double> floor(std::log(0.3), 1.0);
    ComplexVector x = Flat({0.0f, 0.0f});
    for (int32_t k = 0; k <= 2048; ++k) {
        double m = floor(rng);
        if (k > 0 && k % fundamental == 0) {
            m += 40.0 / (k / fundamental);
        }
        const double p = phase(rng);
        x[k] = {static_cast<float>(m * std::cos(p)), static_cast<float>(m * std::sin(p))};
    }
    x[0].im = 0.0f;
    x[2048].im = 0.0f;
    return x;
}

// Weak bins everywhere except a few strong ones whose harmonic windows reach the top of the
// spectrum and are cut there (widths 1 and 2), so that the cut thresholds show in the
// gains of the weak bins around 2047.
ComplexVector EdgeSpectrum(uint32_t seed, double t) {
    std::mt19937 rng(seed);
    // Weak enough to stay below the deepest dipped thresholds.
    std::uniform_real_distribution<double> weak(0.01 * t, 0.1 * t);
    std::uniform_real_distribution<double> strong(1.5 * t, 40.0 * t);
    ComplexVector x = Flat({0.0f, 0.0f});
    for (int32_t k = 0; k <= 2048; ++k) {
        x[k] = {static_cast<float>(weak(rng)), static_cast<float>(weak(rng) - 0.05 * t)};
    }
    for (int32_t j : {2, 256, 512, 683, 1020, 1022, 1023, 1024}) {
        x[j] = {static_cast<float>(strong(rng)), static_cast<float>(strong(rng))};
    }
    return x;
}

// Magnitudes within a few float steps of the threshold (above and below it, real or with a
// small imaginary part), where a kernel must compute the magnitude to decide; a strong
// bin at 600 dips the thresholds of its harmonics up to 1800.
ComplexVector BoundarySpectrum(double t) {
    ComplexVector x = Flat({0.0f, 0.0f});
    const float base = static_cast<float>(t);
    for (int32_t k = 0; k <= 2048; ++k) {
        float re = base;
        for (int step = 0; step < k % 9; ++step) {
            re = std::nextafter(re, 1.0f);
        }
        for (int step = 0; step < 4; ++step) {
            re = std::nextafter(re, 0.0f);
        }
        x[k] = {k % 4 == 3 ? -re : re, k % 2 == 1 ? static_cast<float>(1e-4 * t) : 0.0f};
    }
    x[600] = {static_cast<float>(5 * t), 0.0f};
    return x;
}

// Weak bins just below the threshold and one very strong bin at 30, whose gain stays below
// 1 through all eleven harmonic windows (the last over bins 329 ... 331), so that every
// window's dip shows in the gains of the weak bins under it.
ComplexVector HarmonicSpectrum(uint32_t seed, double t) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> weak(0.5 * t, 0.7 * t);
    ComplexVector x = Flat({0.0f, 0.0f});
    for (int32_t k = 0; k <= 2048; ++k) {
        x[k] = {static_cast<float>(weak(rng)), static_cast<float>(weak(rng))};
    }
    x[30] = {static_cast<float>(1e4 * t), 0.0f};
    return x;
}

TEST(Kernels, MatchTheDirectTranscriptionBitForBit) {
    for (InstructionSet set : AvailableInstructionSets()) {
        const ScopedInstructionSet use(set);
        SCOPED_TRACE(InstructionSetName(set));
        for (double t : {0.025, 0.5, 3.0}) {
            ClarifyState state;
            ClarifyState stagedState;  // the same frames through the three stages
            float referenceState[2049];
            std::fill(referenceState, referenceState + 2049, -1.0f);
            for (int frame = 0; frame < 10; ++frame) {
                SCOPED_TRACE(testing::Message() << "T = " << t << ", frame " << frame);
                const ComplexVector in = frame < 6 ? VoiceSpectrum(100u * frame + 7u, 9 + 4 * frame)
                                         : frame < 8 ? EdgeSpectrum(frame, t)
                                         : frame < 9 ? BoundarySpectrum(t)
                                                     : HarmonicSpectrum(frame, t);

                ComplexVector gated = in;
                ComplexVector expected = in;
                ASSERT_EQ(BasicGate(gated, t), 1);
                ReferenceBasicGate(expected.Data(), t);
                ASSERT_EQ(std::memcmp(gated.Data(), expected.Data(), 4096 * sizeof(ComplexFloat)),
                          0);

                ComplexVector masked = in;
                expected = in;
                ASSERT_EQ(ClarifyMask(masked, state, t), 1);
                ReferenceClarifyMask(expected.Data(), referenceState, t);
                ASSERT_EQ(std::memcmp(masked.Data(), expected.Data(), 4096 * sizeof(ComplexFloat)),
                          0);
                ASSERT_EQ(std::memcmp(state.Data() + 1, referenceState + 1, 2048 * sizeof(float)),
                          0);

                ComplexVector staged = in;
                double ratio[kSpectrumBins];
                ASSERT_EQ(ClarifyRatios(staged, t, ratio), 1);
                ClarifySmooth(ratio, stagedState);
                ASSERT_EQ(ApplyRatios(staged, ratio), 1);
                ASSERT_EQ(std::memcmp(staged.Data(), expected.Data(), 4096 * sizeof(ComplexFloat)),
                          0);
                ASSERT_EQ(
                    std::memcmp(stagedState.Data() + 1, referenceState + 1, 2048 * sizeof(float)),
                    0);
            }
        }
    }
}

// ClarifyMask leaves out a strong bin whose windows (those with g below 1) touch only bins
// at or above float(T): they pass whatever their thresholds. Strong bins whose windows
// cross the words of the rule's bit array and reach bin 2047, with every touched bin at
// float(T) except one below T at each place of each window with a dip in turn, whose
// dipped threshold changes its gain.
TEST(ClarifyMask, SkipsOnlyStrongBinsWhoseWindowsTouchPassingBinsAlone) {
    const double t = 0.5;
    for (InstructionSet set : AvailableInstructionSets()) {
        const ScopedInstructionSet use(set);
        for (int32_t j : {5, 21, 63, 64, 200, 683, 1024}) {
            // Every window of the strong bin (four with g below 1 at 8 T, one at 1.5 T).
            for (int32_t below = -1; below < 24; ++below) {
                const double strength = below < 12 ? 8.0 : 1.5;
                ComplexVector x = Flat({static_cast<float>(0.1 * t), 0.0f});
                // Past the candidate bins a bin surely passes when its larger part exceeds
                // T by a margin.
                for (int32_t c = j; c <= 11 * j && c - 1 < 2048; c += j) {
                    for (int32_t k = c - 1; k <= std::min(c + 1, 2047); ++k) {
                        x[k] = {static_cast<float>(k <= 1024 ? t : t * (1 + 0x1p-20)), 0.0f};
                    }
                }
                x[j] = {static_cast<float>(strength * t), 0.0f};
                const int32_t window = below % 12 / 3 + 1;
                const int32_t weak = below < 0 ? -1 : window * j + below % 3 - 1;
                if (weak == j || weak > 2047 || (strength < 2 && window > 1)) {
                    continue;
                }
                if (weak >= 0) {
                    x[weak] = {static_cast<float>(0.9 * t), 0.0f};
                }
                ComplexVector expected = x;
                ClarifyState state;
                float referenceState[2049];
                std::fill(referenceState, referenceState + 2049, -1.0f);
                ASSERT_EQ(ClarifyMask(x, state, t), 1);
                ReferenceClarifyMask(expected.Data(), referenceState, t);
                ASSERT_EQ(std::memcmp(x.Data(), expected.Data(), 4096 * sizeof(ComplexFloat)), 0)
                    << InstructionSetName(set) << ", strong bin " << j << ", weak bin " << weak;
                if (weak >= 0) {
                    // Under T itself its gain would be 0.9.
                    EXPECT_NE(x[weak].re, static_cast<float>(0.9 * t * 0.9)) << j << ", " << weak;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// BasicGate

TEST(BasicGate, BelowTheThresholdMagnitudeBecomesSquareOverT) {
    struct Case {
        ComplexFloat in;
        bool attenuated;
    };
    const Case cases[] = {
        {{0.0f, 0.0f}, true},       {{0.0006f, -0.0008f}, true}, {{-0.15f, 0.2f}, true},
        {{0.2997f, 0.3996f}, true}, {{0.5f, 0.0f}, false},       {{0.0f, -0.5f}, false},
        {{0.3f, 0.4f}, false},  // hypot of the floats is just above 0.5
        {{-3.0f, 4.0f}, false},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.re << ", " << c.in.im);
        ComplexVector x = Flat(c.in);
        ASSERT_EQ(BasicGate(x, kT), 1);
        for (int32_t k : {0, 1, 700, 2047}) {
            if (!c.attenuated) {
                EXPECT_EQ(x[k].re, c.in.re);
                EXPECT_EQ(x[k].im, c.in.im);
                continue;
            }
            const double m = Magnitude(c.in);
            EXPECT_NEAR(Magnitude(x[k]), m * m / kT, 1e-6 * kT);
            if (m > 0) {
                EXPECT_NEAR(std::atan2(x[k].im, x[k].re), std::atan2(c.in.im, c.in.re), 1e-6);
            }
        }
    }
}

TEST(BasicGate, AllZeroStaysZero) {
    ComplexVector x = Flat({0.0f, 0.0f});
    ASSERT_EQ(BasicGate(x, 0.025), 1);
    for (int32_t k = 0; k < kSpectrumSize; ++k) {
        ASSERT_EQ(x[k].re, 0.0f) << k;
        ASSERT_EQ(x[k].im, 0.0f) << k;
    }
}

// ---------------------------------------------------------------------------------------
// Both kernels

TEST(Kernels, WriteTheUpperHalfAsTheConjugateMirror) {
    for (int kernel = 0; kernel < 2; ++kernel) {
        for (double scale : {0.1, 1.0, 10.0}) {
            SCOPED_TRACE(testing::Message()
                         << (kernel ? "ClarifyMask" : "BasicGate") << ", scale " << scale);
            ComplexVector x = RandomSpectrum(static_cast<uint32_t>(scale * 10) + kernel, scale);
            ClarifyState state;
            // Strong enough to pass both kernels unchanged, so only the sign flip remains.
            x[2048] = {static_cast<float>(3 * kT), static_cast<float>(2 * kT)};
            const float nyquistIm = x[2048].im;
            ASSERT_EQ(kernel ? ClarifyMask(x, state, kT) : BasicGate(x, kT), 1);
            ExpectConjugateMirror(x, nyquistIm);
        }
    }
}

TEST(Kernels, LeaveASpectrumOfTheWrongSizeAlone) {
    for (int32_t n : {0, 2048, 2049, 4095, 8192}) {
        SCOPED_TRACE(n);
        ComplexVector x(n);
        for (int32_t k = 0; k < n; ++k) {
            x[k] = {0.01f, 0.0f};
        }
        ClarifyState state;
        EXPECT_EQ(BasicGate(x, kT), 0);
        EXPECT_EQ(ClarifyMask(x, state, kT), 0);
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(x[k].re, 0.01f);
        }
        EXPECT_EQ(state[1], -1.0f);
    }
}

// ---------------------------------------------------------------------------------------
// ClarifyMask's stages

TEST(ClarifyStages, RatiosAreQuotientsOrExactlyOneAndNeedNoState) {
    const ComplexVector in = VoiceSpectrum(5u, 13);
    double ratio[kSpectrumBins];
    ASSERT_EQ(ClarifyRatios(in, kT, ratio), 1);
    int passing = 0;
    int below = 0;
    for (int32_t k = 0; k <= 2048; ++k) {
        ASSERT_LE(ratio[k], 1.0) << "bin " << k;
        ASSERT_GE(ratio[k], 0.0) << "bin " << k;
        // Thresholds only dip below T, so a bin at or above T passes.
        if (Magnitude(in[k]) >= kT) {
            ASSERT_EQ(ratio[k], 1.0) << "bin " << k;
        }
        passing += ratio[k] == 1.0;
        below += ratio[k] < 1.0;
    }
    EXPECT_GT(passing, 100);
    EXPECT_GT(below, 100);

    // The same frame gives the same ratios whatever ran before.
    double again[kSpectrumBins];
    ASSERT_EQ(ClarifyRatios(VoiceSpectrum(6u, 9), kT, again), 1);
    ASSERT_EQ(ClarifyRatios(in, kT, again), 1);
    EXPECT_EQ(std::memcmp(ratio, again, sizeof ratio), 0);
}

TEST(ClarifyStages, SmoothingLeavesBinZeroAndPassingBinsAtOne) {
    double ratio[kSpectrumBins];
    std::fill(ratio, ratio + kSpectrumBins, 1.0);
    ratio[0] = 0.25;
    ratio[7] = 0.1;
    ClarifyState state;
    for (int32_t k = 1; k <= 2048; ++k) {
        state[k] = 0.5f;
    }
    state[0] = 0.9f;
    ClarifySmooth(ratio, state);
    EXPECT_EQ(ratio[0], 0.25);
    EXPECT_EQ(state[0], 0.9f);
    EXPECT_EQ(ratio[7], 0.7 * double(0.5f) + 0.3 * 0.1);
    EXPECT_EQ(state[7], static_cast<float>(ratio[7]));
    for (int32_t k : {1, 6, 8, 2048}) {
        EXPECT_EQ(ratio[k], 1.0) << "bin " << k;
        EXPECT_EQ(state[k], 1.0f) << "bin " << k;
    }
}

TEST(ClarifyStages, ApplyScalesOnlyGainsOtherThanOneAndMirrors) {
    ComplexVector x = RandomSpectrum(11u, 1.0);
    const ComplexVector in = x;
    double ratio[kSpectrumBins];
    for (int32_t k = 0; k <= 2048; ++k) {
        ratio[k] = k % 3 == 0 ? 1.0 : 1.0 / (k + 1);
    }
    ASSERT_EQ(ApplyRatios(x, ratio), 1);
    for (int32_t k = 0; k <= 2048; ++k) {
        ASSERT_EQ(x[k].re, static_cast<float>(in[k].re * ratio[k])) << "bin " << k;
        if (k < 2048) {
            ASSERT_EQ(x[k].im, static_cast<float>(in[k].im * ratio[k])) << "bin " << k;
        }
    }
    ExpectConjugateMirror(x, static_cast<float>(in[2048].im * ratio[2048]));
}

TEST(ClarifyStages, LeaveASpectrumOfTheWrongSizeAlone) {
    ComplexVector x(2048);
    for (int32_t k = 0; k < 2048; ++k) {
        x[k] = {0.01f, 0.0f};
    }
    double ratio[kSpectrumBins];
    std::fill(ratio, ratio + kSpectrumBins, 0.5);
    EXPECT_EQ(ClarifyRatios(x, kT, ratio), 0);
    EXPECT_EQ(ratio[100], 0.5);
    EXPECT_EQ(ApplyRatios(x, ratio), 0);
    EXPECT_EQ(x[100].re, 0.01f);
}

// ---------------------------------------------------------------------------------------
// ClarifyMask

// A spectrum of weak bins (magnitude q, real) with some strong ones. After one frame from
// a fresh state the gain of a weak bin is q / M[k], so each weak bin reveals its threshold.
struct MaskProbe {
    static constexpr double q = kT / 8;
    ComplexVector x = Flat({static_cast<float>(q), 0.0f});
    ClarifyState state;

    void Strong(int32_t bin, double magnitude) { x[bin] = {static_cast<float>(magnitude), 0.0f}; }
    void Run() { ASSERT_EQ(ClarifyMask(x, state, kT), 1); }
    // M[k] of a weak bin k.
    double Threshold(int32_t k) const { return q / (x[k].re / q); }
};

TEST(ClarifyMask, OneStrongBinDipsTheThresholdsOfItsHarmonics) {
    MaskProbe p;
    p.Strong(10, 2 * kT);
    p.Run();
    const double g1 = std::pow(0.5, 0.3);
    const double g2 = 1.2 * g1;  // 0.975, still below 1
    struct Case {
        int32_t bin;
        double threshold;
    };
    const Case cases[] = {
        {7, kT},
        {8, kT},
        {9, kT * (1 + g1) / 2},
        {11, kT * (1 + g1) / 2},
        {12, kT},
        {18, kT},
        {19, kT * (1 + g2) / 2},
        {20, kT * g2},
        {21, kT * (1 + g2) / 2},
        {22, kT},
        {29, kT},
        {30, kT},
        {31, kT},
        {110, kT},
        {1, kT},
        {2048, kT},
    };
    for (const Case c : cases) {
        EXPECT_NEAR(p.Threshold(c.bin), c.threshold, 1e-6 * kT) << "bin " << c.bin;
    }
    // The strong bin itself passes with gain 1 although its own threshold dipped.
    EXPECT_EQ(p.x[10].re, static_cast<float>(2 * kT));
    EXPECT_EQ(p.state[10], 1.0f);
}

TEST(ClarifyMask, DipsOfDifferentStrongBinsMultiply) {
    MaskProbe p;
    p.Strong(5, 4 * kT);
    p.Strong(10, 2 * kT);
    p.Run();
    // Bin 9 lies in 5's second-harmonic window (8 .. 11) and in 10's first one.
    const double g5 = 1.2 * std::pow(0.25, 0.3);
    const double g10 = std::pow(0.5, 0.3);
    EXPECT_NEAR(p.Threshold(9), kT * (1 + g5) / 2 * (1 + g10) / 2, 1e-6 * kT);
    EXPECT_NEAR(p.Threshold(11), kT * (1 + g5) / 2 * (1 + g10) / 2, 1e-6 * kT);
}

TEST(ClarifyMask, BinsOutsideTwoTo1024NeverProtectHarmonics) {
    for (int32_t strong : {0, 1, 1025, 1500, 2048}) {
        SCOPED_TRACE(strong);
        MaskProbe p;
        p.Strong(strong, 100 * kT);
        p.Run();
        for (int32_t k = 1; k <= 2048; ++k) {
            if (k != strong) {
                ASSERT_NEAR(p.Threshold(k), kT, 1e-6 * kT) << "bin " << k;
            }
        }
    }
}

TEST(ClarifyMask, TheWindowsOfBin1024AreCutAt2047) {
    MaskProbe p;
    p.Strong(1024, 2 * kT);
    p.Run();
    const double g1 = std::pow(0.5, 0.3);
    const double g2 = 1.2 * g1;
    EXPECT_NEAR(p.Threshold(1022), kT, 1e-6 * kT);
    EXPECT_NEAR(p.Threshold(1023), kT * (1 + g1) / 2, 1e-6 * kT);
    EXPECT_NEAR(p.Threshold(1025), kT * (1 + g1) / 2, 1e-6 * kT);
    EXPECT_NEAR(p.Threshold(2045), kT, 1e-6 * kT);
    EXPECT_NEAR(p.Threshold(2046), kT, 1e-6 * kT);  // window of width 2: factors 1, g2
    EXPECT_NEAR(p.Threshold(2047), kT * g2, 1e-6 * kT);
    EXPECT_NEAR(p.Threshold(2048), kT, 1e-6 * kT);
}

TEST(ClarifyMask, WindowsCutToWidthOneAndTwo) {
    // 3 * 683 = 2049: the third-harmonic window 2047 .. 2050 keeps bin 2047 alone, whose
    // factor (position 0 of the raised cosine) is 1. 4 * 512 = 2048: the fourth-harmonic
    // window keeps 2046 (factor 1) and 2047 (factor g4).
    struct Case {
        int32_t strong;
        double magnitude;
        int32_t bin;
        double threshold;
    };
    const double g683 = std::pow(0.5, 0.3);
    const double g512 = std::pow(0.01, 0.3);
    const Case cases[] = {
        {683, 2 * kT, 2047, kT},
        {683, 2 * kT, 1366, kT * 1.2 * g683},
        {683, 2 * kT, 2046, kT},
        {512, 100 * kT, 2046, kT},
        {512, 100 * kT, 2047, kT * 1.2 * 1.2 * 1.2 * g512},
        {512, 100 * kT, 2048, kT},
        {512, 100 * kT, 1536, kT * 1.2 * 1.2 * g512},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << "strong " << c.strong << ", bin " << c.bin);
        MaskProbe p;
        p.Strong(c.strong, c.magnitude);
        p.Run();
        EXPECT_NEAR(p.Threshold(c.bin), c.threshold, 1e-6 * kT);
    }
}

TEST(ClarifyMask, AMagnitudeEqualToTheThresholdProtectsNothingAndPasses) {
    MaskProbe p;
    p.Strong(10, kT);
    p.Run();
    EXPECT_NEAR(p.Threshold(9), kT, 1e-6 * kT);
    EXPECT_NEAR(p.Threshold(20), kT, 1e-6 * kT);
    EXPECT_EQ(p.x[10].re, static_cast<float>(kT));
    EXPECT_EQ(p.state[10], 1.0f);
}

TEST(ClarifyMask, AllZeroStaysZeroAndStoresZeroGains) {
    ComplexVector x = Flat({0.0f, 0.0f});
    ClarifyState state;
    ASSERT_EQ(ClarifyMask(x, state, 0.025), 1);
    for (int32_t k = 0; k < kSpectrumSize; ++k) {
        ASSERT_EQ(x[k].re, 0.0f) << k;
        ASSERT_EQ(x[k].im, 0.0f) << k;
    }
    for (int32_t k = 1; k <= 2048; ++k) {
        ASSERT_EQ(state[k], 0.0f) << k;
    }
}

TEST(ClarifyMask, BinZeroIsScaledWithoutState) {
    MaskProbe p;
    p.x[0] = {static_cast<float>(kT / 4), 0.0f};
    p.state[0] = 0.9f;  // unused: bin 0 must not be smoothed
    p.Run();
    EXPECT_NEAR(p.x[0].re, kT / 16, 1e-7);
    EXPECT_EQ(p.state[0], 0.9f);
}

TEST(ClarifyMask, FallingGainsAreSmoothedRisingOnesAreNot) {
    struct Case {
        float previous;  // S[k] from the previous frame
        double raw;      // |X| / M this frame
        double gain;     // expected gain
    };
    const Case cases[] = {
        {-1.0f, 0.1, 0.1},                       // first frame of a file: never smoothed
        {0.2f, 0.1, 0.7 * double(0.2f) + 0.03},  // falls: 0.17
        {0.2f, 0.5, 0.5},                        // rises at once
        {1.0f, 0.0, 0.7},                        // an untouched bin drops to 0.7 at most
        {0.5f, 0.5, 0.5},                        // equal: no smoothing
        {0.3f, 1.5, 1.0},                        // above the threshold: gain 1
    };
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.previous << " -> " << c.raw);
        ComplexVector x = Flat({static_cast<float>(c.raw * kT), 0.0f});
        ClarifyState state;
        for (int32_t k = 1; k <= 2048; ++k) {
            state[k] = c.previous;
        }
        ASSERT_EQ(ClarifyMask(x, state, kT), 1);
        for (int32_t k : {1, 5, 1025, 2048}) {
            const double in = c.raw * kT;
            EXPECT_NEAR(x[k].re, in * c.gain, 1e-6) << "bin " << k;
            EXPECT_NEAR(state[k], c.gain, 1e-6) << "bin " << k;
        }
    }
}

TEST(ClarifyMask, StateCarriesFromFrameToFrame) {
    // A bin that falls from 1 to 0 approaches 0 by a factor 0.7 per frame.
    ClarifyState state;
    double expected = 1.0;
    for (int frame = 0; frame < 5; ++frame) {
        ComplexVector x = Flat({frame == 0 ? static_cast<float>(2 * kT) : 0.0f, 0.0f});
        ASSERT_EQ(ClarifyMask(x, state, kT), 1);
        if (frame > 0) {
            expected = 0.7 * static_cast<float>(expected);
        }
        EXPECT_NEAR(state[700], expected, 1e-6) << "frame " << frame;
    }
}

}  // namespace
