/*
 * Detects once which vector instructions the processor offers and keeps an optional narrower
 * choice in one process-wide atomic. Readers get that choice if one was stored, otherwise the
 * detected set; a store is accepted only up to the detected set.
 */
#include "dsp/instruction_set.h"

#include <atomic>

namespace {

InstructionSet Detect() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    // libgcc's checks include the operating system's support for the wider registers.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) {
        return InstructionSet::kAvx512;
    }
    // A processor with AVX-512F but no VL lands here too.
    if (__builtin_cpu_supports("avx2")) {
        return InstructionSet::kAvx2;
    }
    return InstructionSet::kSse2;
#else
    return InstructionSet::kScalar;
#endif
}

// -1 until narrowed: then the processor's own set.
std::atomic<int> g_active{-1};

}  // namespace

const char* InstructionSetName(InstructionSet set) {
    switch (set) {
        case InstructionSet::kScalar:
            return "scalar";
        case InstructionSet::kSse2:
            return "sse2";
        case InstructionSet::kAvx2:
            return "avx2";
        case InstructionSet::kAvx512:
            return "avx512";
    }
    // Reached only by a value cast from outside the enumerators.
    return "?";
}

InstructionSet ProcessorInstructionSet() {
    static const InstructionSet set = Detect();
    return set;
}

std::vector<InstructionSet> AvailableInstructionSets() {
    std::vector<InstructionSet> sets;
    // Relies on the enumerators running from 0 without gaps, narrowest first: kAvx2 is 2, giving
    // scalar, sse2, avx2.
    for (int i = 0; i <= static_cast<int>(ProcessorInstructionSet()); ++i) {
        sets.push_back(static_cast<InstructionSet>(i));
    }
    return sets;
}

InstructionSet ActiveInstructionSet() {
    const int active = g_active.load(std::memory_order_relaxed);
    return active < 0 ? ProcessorInstructionSet() : static_cast<InstructionSet>(active);
}

bool UseInstructionSet(InstructionSet set) {
    if (static_cast<int>(set) > static_cast<int>(ProcessorInstructionSet())) {
        return false;
    }
    // Never puts -1 back: restoring the processor's own set stores its number, which reads the
    // same.
    g_active.store(static_cast<int>(set), std::memory_order_relaxed);
    return true;
}
