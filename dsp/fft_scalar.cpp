// The transform one butterfly at a time, in interleaved buffers. Used for the sizes below
// the vector versions' minimum and on machines without them.
#include <cstring>
#include <utility>

#include "dsp/fft_stages.h"

namespace fft_detail {

void TransformScalar(const Plan& plan, const float* in, float* out, float* work) {
    const int32_t n = plan.size;
    const int32_t h = n / 2;
    float* a = work;          // A: copy of the input
    float* b = work + 2 * n;  // B
    std::memcpy(a, in, sizeof(float) * 2 * n);

    // First stage, no twiddles. A sum of two floats formed in double and rounded to float
    // is the float sum, so no widening is written here.
    for (int32_t k = 0; k < h; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1];
        const float br = a[2 * (k + h)], bi = a[2 * (k + h) + 1];
        b[2 * k] = ar + br;
        b[2 * k + 1] = ai + bi;
        b[2 * (h + k)] = ar - br;
        b[2 * (h + k) + 1] = ai - bi;
    }

    float* src = b;
    float* dst = a;
    int32_t m = h / 2;
    int32_t l = 2;
    for (int32_t stage = 1; stage < plan.stages; ++stage) {
        for (int32_t g = 0; g < l; ++g) {
            const float* s0 = src + 2 * (2 * g * m);
            const float* s1 = src + 2 * ((2 * g + 1) * m);
            float* d0 = dst + 2 * (g * m);
            float* d1 = dst + 2 * (h + g * m);
            if (g == 0) {
                for (int32_t k = 0; k < m; ++k) {
                    d0[2 * k] = s0[2 * k] + s1[2 * k];
                    d0[2 * k + 1] = s0[2 * k + 1] + s1[2 * k + 1];
                    d1[2 * k] = s0[2 * k] - s1[2 * k];
                    d1[2 * k + 1] = s0[2 * k + 1] - s1[2 * k + 1];
                }
                continue;
            }
            const double wr = plan.re[g * m];
            const double wi = plan.im[g * m];
            const double ws = plan.sum[g * m];
            for (int32_t k = 0; k < m; ++k) {
                const double br = s1[2 * k], bi = s1[2 * k + 1];
                // p = w b with three multiplications, in double, in this order.
                const double rr = wr * br;
                const double ii = wi * bi;
                const double pr = rr - ii;
                const double pi = (br + bi) * ws - rr - ii;
                const double ar = s0[2 * k], ai = s0[2 * k + 1];
                // The stage's stored outputs: rounded to float here.
                d0[2 * k] = static_cast<float>(ar + pr);
                d0[2 * k + 1] = static_cast<float>(ai + pi);
                d1[2 * k] = static_cast<float>(ar - pr);
                d1[2 * k + 1] = static_cast<float>(ai - pi);
            }
        }
        std::swap(src, dst);
        m /= 2;
        l *= 2;
    }
    std::memcpy(out, src, sizeof(float) * 2 * n);
}

void SplitScalar(const Plan& split, const float* z, float* x, int32_t begin, int32_t end) {
    const int32_t h = split.size;
    for (int32_t k = begin; k < end; ++k) {
        const double are = z[2 * k], aim = z[2 * k + 1];
        const double bre = z[2 * (h - k)], bim = z[2 * (h - k) + 1];
        const double u = 0.5 * (are + bre);
        const double v = 0.5 * (aim - bim);
        const double r = 0.5 * (aim + bim);
        const double s = -0.5 * (are - bre);
        // P = (r + j s) T[k], three multiplications; r and s stay in double.
        const double tr = split.re[k], ti = split.im[k];
        const double rr = tr * r;
        const double ss = ti * s;
        const double pr = rr - ss;
        const double pi = (r + s) * split.sum[k] - rr - ss;
        x[2 * k] = static_cast<float>(u + pr);
        x[2 * k + 1] = static_cast<float>(v + pi);
    }
}

}  // namespace fft_detail
