// How hard an exact value is to round: its distance to the nearest
// midpoint between two consecutive doubles, relative to the value. A value
// at relative distance d needs an approximation accurate to better than d
// to be rounded correctly by a rounding test. Used by the native tests of
// the accurate paths and by the searches for hard arguments.
#pragma once

#include <mpfr.h>

#include <cmath>

namespace midpoint {

// |v| scaled into [2^52, 2^53): the distance of that to the nearest n + 1/2,
// over it. 0 for a zero or subnormal v (no relative measure there), and
// for v a midpoint itself. scratch is overwritten; its precision must be at
// least v's.
inline double RelativeDistance(mpfr_srcptr v, mpfr_ptr scratch, mpfr_ptr scratch2) {
    if (mpfr_zero_p(v) || !mpfr_number_p(v)) return 0;
    const long e = mpfr_get_exp(v);  // |v| in [2^(e-1), 2^e)
    if (e - 1 < -1022) return 0;
    mpfr_abs(scratch, v, MPFR_RNDN);
    mpfr_mul_2si(scratch, scratch, 53 - e, MPFR_RNDN);
    mpfr_frac(scratch2, scratch, MPFR_RNDN);
    mpfr_sub_d(scratch2, scratch2, 0.5, MPFR_RNDN);
    mpfr_div(scratch2, scratch2, scratch, MPFR_RNDN);
    return std::fabs(mpfr_get_d(scratch2, MPFR_RNDN));
}

}  // namespace midpoint
