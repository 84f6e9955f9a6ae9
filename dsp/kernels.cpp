#include "dsp/kernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Same arithmetic requirements as the transforms (see dsp/fft_stages.h).
#if FLT_EVAL_METHOD != 0 || defined(__FAST_MATH__) || defined(__FMA__)
#error "dsp/ needs SSE2 arithmetic without fast-math and without FMA"
#endif

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int32_t kHalf = kSpectrumSize / 2;  // 2048, the Nyquist bin
constexpr int kHarmonics = 11;                // protected harmonics of each strong bin
constexpr int32_t kLastStrongCandidate = 1024;

// |X| in double from the two float parts.
inline double Magnitude(const ComplexFloat& x) {
    return std::hypot(double(x.re), double(x.im));
}

// Whether |X| >= limit is certain without computing |X|: the magnitude is at least the
// larger part's absolute value, and hypot is accurate to about an ulp, far inside the
// margin of 2^-40, so a larger part beyond limit (1 + 2^-40) settles it. Bins nearer the
// limit, and those below it, take the hypot. Used only where the answer alone decides
// what happens to the bin, so the results are the bits the hypot would have given.
inline bool SurelyAtLeast(const ComplexFloat& x, double limit) {
    constexpr double kMargin = 1.0 + 0x1p-40;
    const double larger = std::max(std::fabs(double(x.re)), std::fabs(double(x.im)));
    return larger > limit * kMargin;
}

// Both parts times a double factor, each product rounded to float on store.
inline void Scale(ComplexFloat& x, double factor) {
    x.re = static_cast<float>(x.re * factor);
    x.im = static_cast<float>(x.im * factor);
}

// X[4096 - k] = conj(X[k]); for k = 2048 this negates the Nyquist bin's imaginary part.
inline void Mirror(ComplexFloat* x, int32_t k) {
    x[kSpectrumSize - k].re = x[k].re;
    x[kSpectrumSize - k].im = -x[k].im;
}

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

}  // namespace

void ClarifyState::Reset() {
    std::fill(m_gain, m_gain + kSpectrumBins, -1.0f);
}

int BasicGate(ComplexVector& spectrum, double threshold) {
    if (spectrum.Count() != kSpectrumSize) {
        return 0;
    }
    ComplexFloat* x = spectrum.Data();
    // The gain per unit of magnitude is a float: 1/T rounded once, then m*g in double.
    const float g = static_cast<float>(1.0 / threshold);
    for (int32_t k = 0; k <= kHalf; ++k) {
        if (!SurelyAtLeast(x[k], threshold)) {
            const double m = Magnitude(x[k]);
            if (m < threshold) {
                Scale(x[k], m * g);
            }
        }
        if (k > 0) {
            Mirror(x, k);
        }
    }
    return 1;
}

int ClarifyRatios(const ComplexVector& spectrum, double threshold, double* ratio) {
    if (spectrum.Count() != kSpectrumSize) {
        return 0;
    }
    const ComplexFloat* x = spectrum.Data();

    // |X[j]| of the candidates for harmonic protection, kept in ratio[] until the
    // thresholds are known; the spectrum is not changed here, so one hypot per bin serves
    // both passes.
    for (int32_t k = 2; k <= kLastStrongCandidate; ++k) {
        ratio[k] = Magnitude(x[k]);
    }

    // Per-bin thresholds, stored as floats; every dip below multiplies and rounds again.
    float limit[kSpectrumBins];
    std::fill(limit, limit + kSpectrumBins, static_cast<float>(threshold));

    const RaisedCosine& raisedCosine = RaisedCosines();
    const double* fullWindow = raisedCosine.value[4];
    // Harmonic protection. Strong bins are judged against T on the untouched spectrum, so
    // the visiting order only matters through the float rounding of the products; it is
    // fixed as j increasing, harmonics increasing, bins increasing.
    for (int32_t j = 2; j <= kLastStrongCandidate; ++j) {
        const double m = ratio[j];
        if (!(m > threshold)) {
            continue;
        }
        double g = std::pow(threshold / static_cast<float>(m), 0.3);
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
                const double* rise = raisedCosine.value[kHalf - start];
                for (int32_t k = start + 1; k < kHalf; ++k) {
                    limit[k] = static_cast<float>(limit[k] * (1.0 - depth * rise[k - start]));
                }
            }
            g = 1.2 * g;
            if (!(g < 1.0)) {
                g = 1.0;
            }
            v += j;
        }
    }

    // |X| / M. For a double m and a float M, m < M exactly when the rounded quotient is
    // below 1, so testing the quotient decides as comparing the two would. Outside the
    // candidates a bin surely at or above its threshold needs no hypot.
    for (int32_t k = 0; k <= kHalf; ++k) {
        const bool candidate = k >= 2 && k <= kLastStrongCandidate;
        double r = 1.0;
        if (candidate || !SurelyAtLeast(x[k], limit[k])) {
            r = (candidate ? ratio[k] : Magnitude(x[k])) / limit[k];
        }
        ratio[k] = r < 1.0 ? r : 1.0;
    }
    return 1;
}

void ClarifySmooth(double* ratio, ClarifyState& state) {
    // Gains below 1 fall only 30 % of the way towards a lower value per frame and rise at
    // once; the state keeps each bin's gain as a float.
    float* s = state.Data();
    for (int32_t k = 1; k <= kHalf; ++k) {
        double r = ratio[k];
        if (r < 1.0 && r < s[k]) {
            r = 0.7 * s[k] + 0.3 * r;
        }
        ratio[k] = r;
        s[k] = static_cast<float>(r);
    }
}

int ApplyRatios(ComplexVector& spectrum, const double* ratio) {
    if (spectrum.Count() != kSpectrumSize) {
        return 0;
    }
    ComplexFloat* x = spectrum.Data();
    // A gain of exactly 1 would give back each part unchanged, so those bins are skipped.
    for (int32_t k = 0; k <= kHalf; ++k) {
        if (ratio[k] != 1.0) {
            Scale(x[k], ratio[k]);
        }
        if (k > 0) {
            Mirror(x, k);
        }
    }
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
