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
// 1000 takes the slow path. Log and Exp2 differ: their fast paths reach
// 2^-69 and 2^-70.5 and hand over about 1 argument in 10000, to accurate
// paths in triple-double arithmetic (2^-149, 2^-150.8); their blocks take
// four arguments at once with AVX2 where the processor has it.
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

// The log and 2^x accurate phases' values before their final rounding, for
// the native tests of their error bounds: LogAccurateValue gives log x =
// parts[0] + parts[1] + parts[2] for a positive finite x; Exp2AccurateValue
// gives 2^x = 2^exponent (parts[0] + parts[1] + parts[2]) for 2^-54 <= |x|
// and -1075 < x < 1024.
void LogAccurateValue(double x, double (&parts)[3]);
void Exp2AccurateValue(double x, double (&parts)[3], int& exponent);

// LogBlock and Exp2Block take four lanes at a time with AVX2 where the
// processor has it (chosen at start-up), two with SSE2 otherwise, with the
// same results. For the tests of both: use = false keeps them at two lanes,
// use = true restores the choice; returns whether AVX2 is available.
bool UseWidePaths(bool use);

}  // namespace exactmath
