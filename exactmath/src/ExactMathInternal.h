// The two phases of each function, for the library's own tests: not part of
// the interface the generators use (include/ExactMath.h), and reachable only
// by targets that link parvex_exactmath_internal.
//
// How the public functions work: a fast path evaluates two arguments at
// once with SSE2 (no FMA, no SSE4) to about 2^-64 relative error and keeps
// the result as a rounded double plus its remainder. When the interval
// "result +- bound" holds a rounding boundary (ulp midpoint), the fast path
// cannot decide that lane, and a slow accurate evaluation in double-double
// arithmetic (about 2^-104) decides it (Ziv's method). Around 1 argument in
// 1000 takes the slow path.
// The sine's and cosine's accurate phase has two stages of its own
// (SinCos.cpp): double-double (2^-101) with a rounding test, then for the
// few it cannot decide triple-double (2^-150), rounded exactly.
#pragma once

#include <emmintrin.h>

#include "ExactMath.h"

namespace exactmath {

// The fast phases return the lanes' results and a mask (bit 0 lane 0, bit 1
// lane 1) of the lanes they could not decide; those lanes' results are
// meaningless. The accurate phases handle every argument.
int SinPairFast(__m128d x, __m128d& result);
int CosPairFast(__m128d x, __m128d& result);
int LogPairFast(__m128d x, __m128d& result);
int Exp2PairFast(__m128d x, __m128d& result);
double SinAccurate(double x);
double CosAccurate(double x);
double LogAccurate(double x);
double Exp2Accurate(double x);
// The sine's and cosine's last stage alone (the accurate phases end with
// it for the arguments their first stage cannot decide).
double SinTripleDouble(double x);
double CosTripleDouble(double x);

}  // namespace exactmath
