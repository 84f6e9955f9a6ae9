// pow(x, 0.3) on AVX2 with FMA (built with -mavx2 -mfma, see CMakeLists.txt): its exact
// products take two instructions instead of seventeen. Only pow_lanes.inc is compiled
// here; -ffp-contract=off still keeps the compiler from fusing anything itself. Chosen at
// run time only where the processor has AVX2 and FMA.
#define TIDALUX_POW_FMA 1

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/kernel_lanes.h"

namespace kernel_detail {
namespace fma {

// The lane operations first, then the pass that uses them.
#include "dsp/lanes_avx2.inc"

#include "dsp/pow_lanes.inc"

}  // namespace fma

int32_t Pow03Fma(const double* x, int32_t count, double* y, const PowTables& tables) {
    return fma::Pow03(x, count, y, tables);
}

}  // namespace kernel_detail
