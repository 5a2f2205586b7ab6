// Correctly rounded sin, cos, natural log and 2^x for the generators.
//
// Every function returns the double nearest to the exact mathematical value
// of its double argument (round to nearest, ties to even), so a result never
// depends on the compiler, the runtime library or the processor, and the
// generators' samples are the truncations of the exact values:
//  - the tone's and the sweep's phase is never wrapped within a tone and
//    grows past 1e9 rad within hours; the argument reduction is exact over
//    the whole double range (a two-part split of pi/2 with exact products up
//    to 2^40 rad, the bits of 2/pi beyond), so a late sample is as exact as
//    the first;
//  - 2^x of the logarithmic sweep and the logarithm of the white noise's
//    radius feed further arithmetic (the phase step, the Gaussian value), so
//    they must be the correctly rounded doubles themselves, not merely close
//    enough to give the same integer sample;
//  - the tone planner's dry run computes the same values as the writers, so
//    a timed tone still sums to exactly zero.
//
// How: a fast path evaluates two arguments at once with SSE2 (no FMA, no
// SSE4) to about 2^-64 relative error and keeps the result as a rounded
// double plus its remainder. When the interval "result +- bound" holds a
// rounding boundary (ulp midpoint), the fast path cannot decide that lane,
// and a slow accurate evaluation in double-double arithmetic (about 2^-100)
// decides it (Ziv's method). Around 1 argument in 1000 takes the slow path.
//
// Real-time use: no function allocates, locks, logs, waits or calls the
// system; the tables are constants, so nothing is initialised at run time.
#pragma once

#include <emmintrin.h>

namespace exactmath {

double Sin(double x);
double Cos(double x);
void SinCos(double x, double& sine, double& cosine);
// Natural logarithm: -inf at 0, NaN below 0.
double Log(double x);
// 2 raised to the power x.
double Exp2(double x);

// y[i] = Sin(x[i]), y[i] = Exp2(x[i]) and y[i] = Log(x[i]) for i < count,
// two at a time; y may be x.
void SinBlock(const double* x, double* y, unsigned count);
void Exp2Block(const double* x, double* y, unsigned count);
void LogBlock(const double* x, double* y, unsigned count);
// sine[i] = Sin(x[i]) and cosine[i] = Cos(x[i]) for i < count, two
// arguments at a time; either output may be x, not both.
void SinCosBlock(const double* x, double* sine, double* cosine, unsigned count);

// The two phases, exposed so that tests can check each on its own.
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

}  // namespace exactmath
