// Checks the kernels' vector replacements of the C library's functions against the
// library itself on many millions of arguments, for every instruction-set path this
// processor can run, and prints the number of arguments with different bits (which must
// be 0). Too slow for the test suite, which runs a smaller sweep of the same kind.
//
//   kernel_sweep [millions]        random sweeps, 64 million pairs per kind by default
//   kernel_sweep --exhaustive      also hypot(a, b) for every positive float b and a few a
//
// Run it a second time with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA to check against the
// library's variant for processors without FMA, where it has one (glibc 2.36 on x86-64:
// pow has two, hypot one); the pow checksums show whether the variant changed.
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

using Pow03 = int32_t (*)(const double*, int32_t, double*, const kernel_detail::PowTables&);

struct Path {
    const char* name;
    Magnitudes magnitudes;
    Pow03 pow03;
};

std::vector<Path> Paths() {
    std::vector<Path> paths;
#if defined(__x86_64__)
    __builtin_cpu_init();
    paths.push_back({"sse2", &kernel_detail::MagnitudesSse2, &kernel_detail::Pow03Sse2});
    if (__builtin_cpu_supports("avx2")) {
        paths.push_back({"avx2", &kernel_detail::MagnitudesAvx2, &kernel_detail::Pow03Avx2});
        if (__builtin_cpu_supports("fma")) {
            // pow's FMA version; the magnitudes have none.
            paths.push_back({"avx2+fma", nullptr, &kernel_detail::Pow03Fma});
        }
    }
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) {
        paths.push_back({"avx512", &kernel_detail::MagnitudesAvx512, &kernel_detail::Pow03Avx512});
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
        if (path.magnitudes == nullptr) {
            continue;
        }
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
    std::printf("hypot, %-44s %12" PRIu64 " pairs: %" PRIu64 " mismatches\n", kind, pairs,
                mismatches);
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

// pow(x, 0.3) on random x of one kind, in blocks of 4096. Also prints a checksum of the
// library's results, which differs between the library's variants (FMA or not) on the
// same arguments, and the share of values the vector code left to the library.
template <typename Draw>
void SweepPow(const char* kind, const std::vector<Path>& paths, uint64_t count, Draw draw) {
    std::mt19937_64 rng(std::hash<std::string>{}(kind));
    constexpr int32_t kBlock = 4096;
    std::vector<double> x(kBlock), expected(kBlock), actual(kBlock);
    const kernel_detail::PowTables& tables = kernel_detail::Pow03Tables();
    uint64_t mismatches = 0, shown = 0, fallbacks = 0, checksum = 0;
    for (uint64_t done = 0; done < count; done += kBlock) {
        for (double& v : x) {
            v = draw(rng);
        }
        kernel_detail::Pow03Scalar(x.data(), kBlock, expected.data(), tables);
        for (double e : expected) {
            uint64_t bits;
            std::memcpy(&bits, &e, sizeof bits);
            checksum = (checksum ^ bits) * 0x100000001b3u;
        }
        for (const Path& path : paths) {
            fallbacks += path.pow03(x.data(), kBlock, actual.data(), tables);
            for (int32_t i = 0; i < kBlock; ++i) {
                if (std::memcmp(&expected[i], &actual[i], sizeof(double)) != 0) {
                    ++mismatches;
                    if (shown++ < 10) {
                        std::printf("  %s: pow(%a, 0.3) = %a, vector %a\n", path.name, x[i],
                                    expected[i], actual[i]);
                    }
                }
            }
        }
    }
    std::printf("pow,   %-44s %12" PRIu64 " values x %zu paths: %" PRIu64
                " mismatches (library %.1f %%, checksum %016" PRIx64 ")\n",
                kind, count, paths.size(), mismatches, 100.0 * fallbacks / (count * paths.size()),
                checksum);
}

double FromBits64(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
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
    SweepPow("x in every binade 2^-1000 .. 2", paths, n, [](std::mt19937_64& rng) {
        const uint64_t r = rng();
        return FromBits64(static_cast<uint64_t>(23 + r % 1001) << 52 | (rng() >> 12));
    });
    SweepPow("x = T / float(m), m > T (the kernel's)", paths, n, [](std::mt19937_64& rng) {
        std::uniform_real_distribution<double> t(-9.0, 9.0);
        std::uniform_real_distribution<double> over(0.0, 14.0);
        const double threshold = std::exp(t(rng));
        const double m = threshold * std::exp(over(rng));
        return threshold / static_cast<float>(m);
    });
    SweepPow("x within 2^-32 of 1 (below and above)", paths, n / 4, [](std::mt19937_64& rng) {
        const uint64_t r = rng();
        const double k = static_cast<double>(r >> 43);
        return r & 1 ? 1.0 - k * 0x1p-53 : 1.0 + k * 0x1p-52;
    });
    if (exhaustive) {
        for (float a : {0.0f, 1.0f, 0x1.555556p-1f, 0x1p-149f, 3.4028235e38f, 1e-20f, 7.5e12f}) {
            ExhaustiveHypot(paths, a);
        }
    }
    return 0;
}
