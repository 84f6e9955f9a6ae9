// Checks the kernels' vector replacements of the C library's functions against the
// library itself on many millions of arguments, for every instruction-set path this
// processor can run, and prints the number of arguments with different bits (which must
// be 0). Too slow for the test suite, which runs a smaller sweep of the same kind.
//
//   kernel_sweep [millions]        random sweeps, 64 million pairs per kind by default
//   kernel_sweep --exhaustive      also hypot(a, b) for every positive float b and a few a
//
// Run it a second time with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA to check against the
// library's variant for processors without FMA, where it has one.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/kernel_lanes.h"

namespace {

using Magnitudes = void (*)(const float*, int32_t, double*);

struct Path {
    const char* name;
    Magnitudes magnitudes;
};

std::vector<Path> Paths() {
    std::vector<Path> paths;
#if defined(__x86_64__)
    __builtin_cpu_init();
    paths.push_back({"sse2", &kernel_detail::MagnitudesSse2});
    if (__builtin_cpu_supports("avx2")) {
        paths.push_back({"avx2", &kernel_detail::MagnitudesAvx2});
    }
#endif
    return paths;
}

float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Compares one block of interleaved pairs on every path; returns the mismatches and
// prints the first few.
uint64_t CompareBlock(const std::vector<Path>& paths, const std::vector<float>& x,
                      std::vector<double>& expected, std::vector<double>& actual, uint64_t& shown) {
    const int32_t n = static_cast<int32_t>(x.size() / 2);
    kernel_detail::MagnitudesScalar(x.data(), n, expected.data());
    uint64_t mismatches = 0;
    for (const Path& path : paths) {
        path.magnitudes(x.data(), n, actual.data());
        for (int32_t i = 0; i < n; ++i) {
            if (std::memcmp(&expected[i], &actual[i], sizeof(double)) != 0) {
                ++mismatches;
                if (shown++ < 10) {
                    std::printf("  %s: hypot(%a, %a) = %a, vector %a\n", path.name, x[2 * i],
                                x[2 * i + 1], expected[i], actual[i]);
                }
            }
        }
    }
    return mismatches;
}

// Random pairs of one kind, in blocks of 4096.
template <typename Draw>
void SweepHypot(const char* kind, const std::vector<Path>& paths, uint64_t pairs, Draw draw) {
    std::mt19937_64 rng(std::hash<std::string>{}(kind));
    constexpr int32_t kBlock = 4096;
    std::vector<float> x(2 * kBlock);
    std::vector<double> expected(kBlock), actual(kBlock);
    uint64_t mismatches = 0, shown = 0;
    for (uint64_t done = 0; done < pairs; done += kBlock) {
        for (int32_t i = 0; i < kBlock; ++i) {
            draw(rng, x[2 * i], x[2 * i + 1]);
        }
        mismatches += CompareBlock(paths, x, expected, actual, shown);
    }
    std::printf("hypot, %-44s %12" PRIu64 " pairs x %zu paths: %" PRIu64 " mismatches\n", kind,
                pairs, paths.size(), mismatches);
}

// hypot(a, b) for every non-negative finite float b (and -b for odd ones).
void ExhaustiveHypot(const std::vector<Path>& paths, float a) {
    constexpr int32_t kBlock = 4096;
    std::vector<float> x(2 * kBlock);
    std::vector<double> expected(kBlock), actual(kBlock);
    uint64_t mismatches = 0, shown = 0, pairs = 0;
    for (uint64_t bits = 0; bits < 0x7f800000u; bits += kBlock) {
        for (int32_t i = 0; i < kBlock; ++i) {
            const float b = FromBits(static_cast<uint32_t>(bits + i));
            x[2 * i] = i % 2 ? -b : b;
            x[2 * i + 1] = a;
        }
        mismatches += CompareBlock(paths, x, expected, actual, shown);
        pairs += kBlock;
    }
    std::printf("hypot(b, %a) for all %" PRIu64 " finite b >= 0: %" PRIu64 " mismatches\n", a,
                pairs, mismatches);
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t millions = 64;
    bool exhaustive = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exhaustive") == 0) {
            exhaustive = true;
        } else {
            millions = std::strtoull(argv[i], nullptr, 10);
        }
    }
    const std::vector<Path> paths = Paths();
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("paths:");
    for (const Path& p : paths) {
        std::printf(" %s", p.name);
    }
    std::printf("; GLIBC_TUNABLES=%s\n", tunables ? tunables : "(unset)");
    const uint64_t n = millions * 1000000;

    SweepHypot("any finite parts", paths, n, [](std::mt19937_64& rng, float& a, float& b) {
        a = FromBits(static_cast<uint32_t>(rng() % 0x7f800000u) | (rng() & 0x80000000u));
        b = FromBits(static_cast<uint32_t>(rng() % 0x7f800000u) | (rng() & 0x80000000u));
    });
    SweepHypot("parts within 2^-30 .. 1 of each other", paths, n,
               [](std::mt19937_64& rng, float& a, float& b) {
                   const uint64_t r = rng();
                   const uint32_t ea = 1 + static_cast<uint32_t>(r % 254);
                   const uint32_t d = static_cast<uint32_t>((r >> 8) % 31);
                   const uint32_t eb = ea > d ? ea - d : 0;
                   a = FromBits(ea << 23 | (static_cast<uint32_t>(r >> 32) & 0x7fffffu));
                   b = FromBits(eb << 23 | (static_cast<uint32_t>(rng()) & 0x7fffffu));
               });
    SweepHypot("spectrum-like parts (|x| 1e-6 .. 1e6)", paths, n,
               [](std::mt19937_64& rng, float& a, float& b) {
                   std::uniform_real_distribution<double> e(-14.0, 14.0);
                   std::uniform_real_distribution<double> p(-1.0, 1.0);
                   const double m = std::exp(e(rng));
                   a = static_cast<float>(m * p(rng));
                   b = static_cast<float>(m * p(rng));
               });
    SweepHypot(
        "subnormal, zero and largest parts", paths, n / 8,
        [](std::mt19937_64& rng, float& a, float& b) {
            const uint64_t r = rng();
            auto edge = [](uint64_t s) {
                switch (s % 4) {
                    case 0:
                        return FromBits(static_cast<uint32_t>(s >> 8) & 0x7fffffu);
                    case 1:
                        return FromBits(0x7f000000u | (static_cast<uint32_t>(s >> 8) & 0x7fffffu));
                    case 2:
                        return s & 256 ? -0.0f : 0.0f;
                    default:
                        return FromBits(0x00800000u | (static_cast<uint32_t>(s >> 8) & 0x7fffffu));
                }
            };
            a = edge(r);
            b = edge(r >> 32);
        });
    if (exhaustive) {
        for (float a : {0.0f, 1.0f, 0x1.555556p-1f, 0x1p-149f, 3.4028235e38f, 1e-20f, 7.5e12f}) {
            ExhaustiveHypot(paths, a);
        }
    }
    return 0;
}
