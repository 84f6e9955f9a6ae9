// The arithmetic of the adaptive cleaning: the exponential integral and the log-MMSE gain
// against values worked out independently, the centred filters against their definition,
// and the percentiles (exact and by histogram).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/instruction_set.h"
#include "dsp/noise_tracking.h"
#include "dsp/steady_tones.h"

namespace {

TEST(ExponentialIntegral, MatchesTabulatedValues) {
    // Abramowitz and Stegun, table 5.1, and E1(x) ~ e^-x / x (1 - 1/x + 2/x^2) far out.
    const struct {
        double x, e1;
    } cases[] = {{0.01, 4.0379295765381135},   {0.1, 1.8229239584193906},
                 {0.5, 0.5597735947761608},    {1.0, 0.21938393439552029},
                 {2.0, 0.048900510708061},     {5.0, 0.0011482955912753257},
                 {10.0, 4.156968929685324e-06}};
    for (const auto& c : cases) {
        // The expected values run from about 4 down to 4e-6, so the ratio is tested: an absolute
        // tolerance of 1e-12 would ask far less of the small values than of the large ones.
        EXPECT_NEAR(ExponentialIntegral(c.x) / c.e1, 1.0, 1e-12) << "x = " << c.x;
    }
}

TEST(LogMmseGain, WorkedValuesAndTheTableAgree) {
    // xi = 1, gamma = 2: v = 1, G = 1/2 exp(E1(1) / 2); xi = 3, gamma = 4/3: v = 1 again.
    EXPECT_NEAR(LogMmseGainExact(1.0, 2.0), 0.5 * std::exp(0.5 * 0.21938393439552029), 1e-12);
    // Here v = xi / (1 + xi) * gamma = 3/4 * 4/3 = 1, the same v as above, so just the factor in
    // front changes, from 1/2 to 3/4.
    EXPECT_NEAR(LogMmseGainExact(3.0, 4.0 / 3.0), 0.75 * std::exp(0.5 * 0.21938393439552029),
                1e-12);
    // Large SNR: the gain tends to the Wiener gain xi / (1 + xi).
    EXPECT_NEAR(LogMmseGainExact(100.0, 200.0), 100.0 / 101.0, 1e-9);
    // Multiplying by 1.37 and 1.29 spaces the points evenly on a log scale: 44 values of xi by 64
    // of gamma. Keeping the largest relative error makes the one check below hold for the whole
    // grid.
    double worst = 0.0;
    for (double xi = 1e-3; xi < 1e3; xi *= 1.37) {
        for (double gamma = 1e-3; gamma < 1e4; gamma *= 1.29) {
            const double exact = LogMmseGainExact(xi, gamma);
            worst = std::max(worst, std::fabs(LogMmseGain(xi, gamma) / exact - 1.0));
        }
    }
    EXPECT_LT(worst, 1e-4);
}

TEST(BinGains, EightBinsSideBySideGiveEachBinsOwnBitsOnEveryPath) {
    // Powers from far below to far above the noise (the gain clipped at both ends, the
    // factor's table left above its top), digital silence, and more frames than one tile.
    constexpr int32_t kFrames = 1000;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> exponent(-12.0, 7.0);
    // Sized once and not resized afterwards, because the pointer arrays below point into these
    // vectors.
    std::vector<std::vector<float>> power(8, std::vector<float>(kFrames));
    std::vector<std::vector<double>> noise(8, std::vector<double>(kFrames));
    for (int32_t b = 0; b < 8; ++b) {
        for (int32_t i = 0; i < kFrames; ++i) {
            // The noise level grows tenfold from bin to bin, from about 1e-3 in bin 0 to 1e4 in
            // bin 7, with a slow 10 % swing along the frames. Bins that were mixed up would
            // therefore give different gains.
            noise[b][i] = std::pow(10.0, -3.0 + b) * (1.0 + 0.1 * std::sin(0.01 * i));
            // Frames 5, 102, 199 and so on are exactly zero. In the others the power is the noise
            // times 10^-12 to 10^7.
            power[b][i] = i % 97 == 5
                              ? 0.0f
                              : static_cast<float>(noise[b][i] * std::pow(10.0, exponent(random)));
        }
    }
    NoiseTrackSettings settings;
    std::vector<std::vector<float>> alone(8, std::vector<float>(kFrames));
    // The one-bin results are computed once, before a set is chosen below. Each group result is
    // compared with these same values, so the paths must agree with each other too.
    for (int32_t b = 0; b < 8; ++b) {
        BinGains(power[b].data(), noise[b].data(), kFrames, settings, alone[b].data());
    }
    const float* powers[8];
    const double* noises[8];
    for (int32_t b = 0; b < 8; ++b) {
        powers[b] = power[b].data();
        noises[b] = noise[b].data();
    }
    for (InstructionSet set : AvailableInstructionSets()) {
        // Declared inside the loop body, so each choice of set ends with its own iteration.
        ScopedInstructionSet scoped(set);
        std::vector<std::vector<float>> together(8, std::vector<float>(kFrames));
        float* into[8];
        for (int32_t b = 0; b < 8; ++b) {
            into[b] = together[b].data();
        }
        BinGainsGroup(powers, noises, 8, kFrames, settings, into);
        for (int32_t b = 0; b < 8; ++b) {
            // Vector equality has no tolerance, and a NaN on either side would fail because it is
            // unequal to itself.
            EXPECT_EQ(together[b], alone[b]) << InstructionSetName(set) << ", bin " << b;
        }
    }
}

// Each output is 0.7 times the previous output plus 0.3 times the new input, and the first output
// is the first input itself, so there is no ramp up from zero.
TEST(SmoothedPower, FollowsTheRecursionAloneAndSideBySide) {
    // s0 = p0, s1 = 0.3 * 10 + 0.7 * 4 = 5.8, s2 = 0.7 * 5.8.
    const float p[] = {4.0f, 10.0f, 0.0f};
    float s[3];
    SmoothedPower(p, 3, 0.7, s);
    EXPECT_FLOAT_EQ(s[0], 4.0f);
    EXPECT_FLOAT_EQ(s[1], 5.8f);
    EXPECT_FLOAT_EQ(s[2], 4.06f);
    // Nine series at once (a group of eight and one left over) give each series' own bits.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    constexpr int32_t kSeries = 9, kFrames = 300;
    std::vector<std::vector<float>> in(kSeries, std::vector<float>(kFrames));
    std::vector<std::vector<float>> out(kSeries, std::vector<float>(kFrames));
    const float* ins[kSeries];
    float* outs[kSeries];
    for (int32_t b = 0; b < kSeries; ++b) {
        for (float& v : in[b]) {
            // Series b is scaled by b + 1, so the ranges differ, from 0..1 for the first to 0..9
            // for the last.
            v = value(random) * static_cast<float>(b + 1);
        }
        ins[b] = in[b].data();
        outs[b] = out[b].data();
    }
    SmoothedPowers(ins, kSeries, kFrames, 0.7, outs);
    for (int32_t b = 0; b < kSeries; ++b) {
        std::vector<float> alone(kFrames);
        SmoothedPower(in[b].data(), kFrames, 0.7, alone.data());
        EXPECT_EQ(out[b], alone) << "series " << b;
    }
}

TEST(CentredFilters, FollowTheirDefinitionWithEdgeValuesRepeated) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 100.0f);
    for (int32_t n : {1, 2, 7, 50, 301}) {
        // Windows far longer than the signal are included, such as size 500 over a single value,
        // where nearly every position lies past an edge.
        for (int32_t size : {1, 2, 3, 4, 11, 64, 500}) {
            std::vector<float> in(n);
            std::vector<double> wide(n);
            for (int32_t i = 0; i < n; ++i) {
                in[i] = value(random);
                wide[i] = in[i];
            }
            std::vector<float> minimum(n);
            std::vector<double> mean(n);
            CentredMinimum(in.data(), n, size, minimum.data());
            CentredMean(wide.data(), n, size, mean.data());
            for (int32_t i = 0; i < n; ++i) {
                float lowest = INFINITY;
                double sum = 0.0;
                // The window starts size / 2 before i, so an even size reaches one further to the
                // left: size 4 at i = 10 covers 8 to 11, size 3 covers 9 to 11. With n = 7, size 4
                // and i = 0 the positions -2, -1, 0, 1 are clamped to 0, 0, 0, 1.
                for (int32_t j = i - size / 2; j < i - size / 2 + size; ++j) {
                    const int32_t at = std::clamp(j, 0, n - 1);
                    lowest = std::min(lowest, in[at]);
                    sum += in[at];
                }
                // The minimum is one of the inputs and must match exactly; the mean depends on the
                // order of the additions, so it gets a small tolerance.
                ASSERT_EQ(minimum[i], lowest) << "n " << n << " size " << size << " at " << i;
                ASSERT_NEAR(mean[i], sum / size, 1e-9) << "n " << n << " size " << size;
            }
        }
    }
}

TEST(CentredMean, AQuietStretchAfterALoudOneKeepsItsMean) {
    std::vector<double> in(4000, 1e-12);
    std::fill(in.begin(), in.begin() + 2000, 1e6);
    std::vector<double> mean(in.size());
    CentredMean(in.data(), 4000, 75, mean.data());
    // The window around 3000 covers 2963 to 3037, all quiet. A sum carried along from the loud
    // part, about 7.5e7, has rounding steps near 1.5e-8 and would leave errors far above the quiet
    // sum of 7.5e-11.
    EXPECT_NEAR(mean[3000] / 1e-12, 1.0, 1e-6);
}

TEST(Percentiles, ExactAndByHistogram) {
    // numpy's linear interpolation between ranks.
    std::vector<float> v = {5, 1, 4, 2, 3};
    EXPECT_DOUBLE_EQ(Percentile(v.data(), 5, 50.0), 3.0);
    // The rank is 10 % of n - 1 = 4, that is 0.4, so the result lies 0.4 of the way from 1 to 2.
    EXPECT_DOUBLE_EQ(Percentile(v.data(), 5, 10.0), 1.4);
    EXPECT_DOUBLE_EQ(Percentile(v.data(), 5, 100.0), 5.0);
    // A count of zero gives 0 instead of reading the buffer.
    EXPECT_DOUBLE_EQ(Percentile(v.data(), 0, 5.0), 0.0);

    // Powers spread over 80 dB: the histogram's percentile within its 0.13 dB steps.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> db(-90.0, -10.0);
    PowerHistogram histogram;
    std::vector<float> values;
    // 20000 values over 80 dB are about 250 per dB, so neighbouring ranks lie much closer together
    // than one histogram step.
    for (int i = 0; i < 20000; ++i) {
        const double p = std::pow(10.0, db(random) / 10.0);
        histogram.Add(p);
        values.push_back(static_cast<float>(p));
    }
    for (double q : {5.0, 50.0, 95.0}) {
        // Each q gets a fresh copy, so the order in which Percentile leaves its buffer cannot
        // matter to the next one.
        std::vector<float> copy = values;
        const double exact = Percentile(copy.data(), static_cast<int32_t>(copy.size()), q);
        EXPECT_NEAR(10.0 * std::log10(histogram.Percentile(q) / exact), 0.0, 0.14) << q;
    }
    // An empty histogram answers 0, as Percentile does for a count of zero.
    EXPECT_EQ(PowerHistogram().Percentile(5.0), 0.0);
}

}  // namespace
