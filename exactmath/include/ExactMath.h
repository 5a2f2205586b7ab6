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
// SinCos, the blocks, either lane of a block's pairs, a block's odd last
// argument) is checked bit for bit against MPFR (round to nearest, 53 bits,
// binary64's subnormals) by the native tests in tests/exactmath/host:
//  - on 3.6 million seeded random arguments, about 900,000 a function,
//    across the generators' ranges (phases to 1e10 rad, the white noise's
//    uniforms, the sweeps' ratios and powers) and beyond (any double, tiny
//    and huge arguments, next to multiples of pi/2, subnormals, integers
//    and their neighbours for 2^x, the special values): all correct;
//  - on the CORE-MATH project's worst-case lists (41,692 arguments for
//    sin, 39,859 for cos, 134,956 for log, 71,621 for exp2, the published
//    Lefevre-Muller worst cases among them) and the lists of our own
//    searches (tests/exactmath/host/data/searches): every sin and cos
//    argument, in every form; not yet all of log and exp2. Their accurate
//    paths' error is about 2^-104 relative and the hardest listed arguments
//    need about 2^-120: 510 of log and 39 of exp2 are rounded to the wrong
//    neighbour, in every form.
//
// For Sin and Cos the guarantee also rests on a proof. Their last stage
// computes in triple-double arithmetic with an error below 2^-150.2
// relative (the bound is derived term by term in src/SinCos.cpp, on the
// arithmetic's bounds that triple_double_test checks against MPFR) and
// rounds its result exactly, so every form returns the correctly rounded
// value at every argument whose exact sine or cosine lies farther than
// 2^-150.2 (relative) from a midpoint between two doubles; the earlier
// stages hand an argument on whenever their own bounds leave the rounding
// open. No double is known to come that close: the hardest of the lists lie
// 2^-112.5 from a midpoint.
//
// Special values: Sin, Cos of an infinity or NaN are NaN; Log(0) = -inf,
// Log of a negative number is NaN, Log(+inf) = +inf; Exp2 overflows to +inf
// and underflows through the subnormals to +0; a NaN argument gives NaN.
//
// Real-time use: no function allocates, locks, logs, waits or calls the
// system; the tables are constants, so nothing is initialised at run time.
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
