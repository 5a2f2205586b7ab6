// Correctly rounded sin, cos, natural log and 2^x for the generators.
//
// What is meant: each function returns the double nearest to the exact
// mathematical value of its double argument (round to nearest, ties to
// even), so that a result never depends on the compiler, the runtime
// library or the processor, and the generators' samples are the truncations
// of the exact values:
//  - the tone's and the sweep's phase is never wrapped within a tone and
//    grows past 1e9 rad within hours; the argument reduction is exact over
//    the whole double range, so a late sample is as exact as the first;
//  - 2^x of the logarithmic sweep and the logarithm of the white noise's
//    radius feed further arithmetic (the phase step, the Gaussian value), so
//    they must be the correctly rounded doubles themselves, not merely close
//    enough to give the same integer sample;
//  - the tone planner's dry run computes the same values as the writers, so
//    a timed tone still sums to exactly zero.
//
// What is established, and how: every form below (the scalar functions,
// SinCos, the blocks, either lane of a block's pairs, each of the four lanes
// LogBlock and Exp2Block take at a time with AVX2 where the testing machine
// has it, a block's odd last argument) is checked bit for bit against MPFR
// (round to nearest, 53 bits, binary64's subnormals) by the native tests in
// tests/exactmath/host:
//  - on 3.6 million seeded random arguments, about 900,000 a function,
//    across the generators' ranges (phases to 1e10 rad, the white noise's
//    uniforms, the sweeps' ratios and powers) and beyond (any double, tiny
//    and huge arguments, next to multiples of pi/2, subnormals, integers
//    and their neighbours for 2^x, the special values): all correct;
//  - on the CORE-MATH project's worst-case lists (41,692 arguments for
//    sin, 39,859 for cos, 134,956 for log, 71,621 for exp2, the published
//    Lefevre-Muller worst cases among them) and the lists of our own
//    searches (tests/exactmath/host/data/searches): all correct, in every
//    form.
//
// Beyond the arguments tested the guarantee rests on proofs. Every function
// ends, for the few arguments its faster stages cannot decide, in a
// triple-double evaluation whose error is proven term by term (src/SinCos.cpp,
// Log.cpp, Exp2.cpp, on the arithmetic's bounds that triple_double_test
// checks against MPFR) to stay below 2^-150.2 (sin, cos), 2^-149 (log) and
// 2^-150.8 (2^x) relative, and rounds that result exactly; each faster stage
// hands an argument on whenever its own proven bound leaves the rounding
// open. So every form returns the correctly rounded value at every argument
// whose exact value lies farther than that bound from a midpoint between two
// doubles (for a subnormal 2^x: 2^-97 of its last place). Measured against
// MPFR at 400 bits (accurate_bounds_test), the last stages of Log and Exp2
// err by about 2^-157 and 2^-155 at most. The hardest arguments known lie
// far outside the bounds: the closest a listed argument's exact value comes
// to a midpoint is 2^-112.5 relative (sin), 2^-112.4 (cos), 2^-115.0 (log)
// and 2^-112.5 (2^x). The log list holds, as its source states, every
// argument within about 2^-100 of a midpoint, so for Log this covers every
// double; for the others it covers every argument known. Our own exhaustive
// scans (data/searches) check the margin independently for every uniform of
// the white noise, every sweep ratio of whole frequencies, the 2^33 doubles
// next to 1 (log), every angle the white noise can draw, and every argument
// from 2^-26 (sin) or 2^-27 (cos) to 2^-16 whose value lies within 2^-98 of
// a midpoint.
//
// Special values: Sin, Cos of an infinity or NaN are NaN; Log(0) = -inf,
// Log of a negative number is NaN, Log(+inf) = +inf; Exp2 overflows to +inf
// and underflows through the subnormals to +0; a NaN argument gives NaN.
//
// Real-time use: no function allocates, locks, logs, waits, calls the
// system or the C library, or sets errno; the tables are constants, and the
// one choice made at run time (whether LogBlock and Exp2Block may use AVX2)
// is a flag set at start-up, by a static initialiser on the starting thread.
#pragma once

namespace exactmath {

double Sin(double x);
double Cos(double x);
void SinCos(double x, double& sine, double& cosine);
// Natural logarithm.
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

}  // namespace exactmath
