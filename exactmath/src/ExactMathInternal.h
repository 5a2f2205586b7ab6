// The phases of each function and the other hooks below, for the library's
// own tests, searches and benchmark: not part of the interface the
// generators use (include/ExactMath.h), and reachable only by targets that
// link parvex_exactmath_internal.
//
// How the public functions work: a fast path evaluates several arguments at
// once (two lanes with SSE2; four with AVX2 for LogBlock and Exp2Block where
// the processor has it; never FMA) to a proven relative error (2^-64.6 for
// sin and cos, 2^-69 for log, 2^-70.5 for 2^x) and keeps the result as a
// rounded double plus its remainder. When the interval "result +- bound"
// holds a rounding boundary (ulp midpoint), the fast path cannot decide that
// lane and the accurate phase decides it (Ziv's method); well under 1
// argument in 1000 gets there. The accurate phases end in triple-double
// arithmetic rounded exactly (2^-150.2 sin and cos, 2^-149 log, 2^-150.8
// 2^x); the sine's and cosine's try double-double (2^-101) with a rounding
// test of its own first (SinCos.cpp).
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
