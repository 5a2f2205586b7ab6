// The choice of the wider fast paths (Lanes.h), made once at start-up.
#include "ExactMathInternal.h"
#include "Lanes.h"

namespace exactmath {
namespace lanes {

namespace {

bool DetectAvx2() {
    // __builtin_cpu_supports also checks that the system saves the AVX
    // registers (XGETBV).
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

const bool gAvx2Available = DetectAvx2();

}  // namespace

// Before this initialiser runs (a kernel called from another static
// initialiser), false: the two-lane paths, whose results are the same.
bool gUseAvx2 = gAvx2Available;

}  // namespace lanes

bool UseWidePaths(bool use) {
    lanes::gUseAvx2 = use && lanes::gAvx2Available;
    return lanes::gAvx2Available;
}

}  // namespace exactmath
