// Which instruction-set path the transforms and kernels take. Every path gives the same
// bits; they differ only in speed. The widest one the processor has is chosen at the first
// transform or kernel call; tests and benchmarks may narrow it to run each path in turn.
#pragma once

#include <vector>

enum class InstructionSet {
    kScalar,  // plain C++, any processor
    kSse2,    // x86-64 baseline: two doubles per register
    kAvx2,    // four doubles per register (pow with FMA where the processor has it)
    kAvx512,  // eight doubles per register (AVX-512F and VL)
};

const char* InstructionSetName(InstructionSet set);

// The widest set this processor (and its operating system) supports.
InstructionSet ProcessorInstructionSet();

// kScalar up to ProcessorInstructionSet().
std::vector<InstructionSet> AvailableInstructionSets();

// The set the transforms and kernels take now: ProcessorInstructionSet() unless narrowed.
InstructionSet ActiveInstructionSet();

// Makes the transforms and kernels take `set` from their next call on. False, and nothing
// changes, when the processor lacks it. Not to be called while other threads transform.
bool UseInstructionSet(InstructionSet set);

// Narrows the path for the life of a scope and restores the previous one (tests).
class ScopedInstructionSet {
  public:
    explicit ScopedInstructionSet(InstructionSet set)
        : m_previous(ActiveInstructionSet()), m_active(UseInstructionSet(set)) {}
    ~ScopedInstructionSet() { UseInstructionSet(m_previous); }
    ScopedInstructionSet(const ScopedInstructionSet&) = delete;
    ScopedInstructionSet& operator=(const ScopedInstructionSet&) = delete;
    // Whether `set` is in use (false when the processor lacks it).
    bool Active() const { return m_active; }

  private:
    InstructionSet m_previous;
    bool m_active;
};
