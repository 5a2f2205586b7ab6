// Correctly rounded natural logarithm: a fast path accurate to 2^-69 with a
// rounding test (two lanes with SSE2, four with AVX2 in LogBlock), and a
// triple-double accurate path accurate to 2^-149 for the arguments the test
// rejects (about 1 in 10000). Both bounds are derived term by term below.
//
// Why that is enough: the exact logarithm of a double other than 1 is never
// a midpoint between two doubles (it is transcendental), and the closest
// any argument of the worst-case lists (tests/exactmath/host/data/worst-cases:
// CORE-MATH's, from the published exhaustive searches over every double)
// comes to one is 2^-115.0 relative, measured by accurate_bounds_test,
// which also finds the accurate path's error at most 2^-157 against MPFR.
// The native tests check every form on those lists, our own searches
// (data/searches) and millions of random arguments against MPFR.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ExactMathCore.h"
#include "ExactMathInternal.h"
#include "Lanes.h"
#include "LogTables.h"

namespace exactmath {
namespace {

// The reduction, shared by both paths: x = 2^k m with m in [0.703125,
// 1.40625), the bits of m minus kLogOffset give the interval i of m (512 of
// them), whose c (10 significant bits, close to 1/m; LogTables.h) makes
// z = m c - 1 a double with |z| < 2^-9, computed exactly: m's leading 43
// bits times c and m's last 10 bits times c are exact products, the first
// within 2^-8 of 1 (so subtracting 1 is exact), and their sum z is a double.
// Then log x = k ln 2 - log c + log(1 + z).
//
// Fast path. With K0 = k kLn2Hi42 + hi(-log c) (exact: both multiples of
// 2^-42 below 2^10), a = z's leading 26 bits and b = z - a:
//   log x = K0 + z - a^2/2 + [lo(-log c) + k kLn2Mid - b (a + b/2)
//           + z^3 (1/3 - z/4 + ... - z^5/8)] + (terms beyond z^8),
// where K0 + z - a^2/2 is summed exactly (two FastTwoSum: K0 = 0 or |K0| >=
// |z| by the table's construction, and |K0 + z| >= 2^-10 >> a^2/2 where
// K0 != 0) into s2 plus errors e1, e2 that join the bracket, computed in
// double as t. Error bound, relative to the result y, in three cases
// (Z = |z| < 2^-9):
//  (A) k = 0, c = 1 (x within 2^-9 of 1): y = log(1 + z), |y| >= Z (1 -
//      2^-10). Truncation (z^9/9 and beyond): 2^-75.2. z^3 P: P by Horner,
//      its last addition and 1/3's rounding 2^-54.2 of P (|P| <= 0.3342),
//      then z^2, z^3 and the product, 3 roundings: 2^-50.9 relative of
//      |z^3 P| <= 0.3342 Z^3, so 2^-70.5; the additions forming t (|t| <=
//      2^-17.5 Z): 2^-70.5; b (a + b/2) (at most 2^-25 z^2, two roundings):
//      2^-86. Sum below 2^-69.4.
//  (B) k = 0, c != 1: |y| >= 2^-10 (x is at least 2^-10 away from 1). The
//      same z^3 P error, 2^-79.5 absolute: 2^-69.5; the last addition of t
//      (|t| <= 2^-28.5): 2^-71.5; truncation 2^-84.2 absolute: 2^-74.2; the
//      tables' lo(-log c) (2^-96) and the other small terms: below 2^-84.
//      Sum below 2^-69.1.
//  (C) k != 0: |y| >= 0.34, every term above is below 2^-77 of it; k ln 2
//      - k (kLn2Hi42 + kLn2Mid) and k kLn2Mid's rounding are below 2^-86 |k|
//      and |y| >= 0.34 |k|.
// So |y - (s2 + t)| < 2^-69 |y|. The rounding test (below) uses
// 2^-67 |s2|, which also covers |y| <= |s2| (1 + 2^-17) and the rounding
// of t +- err (at most 2^-70.5 |s2|).
//
// The rounding test: round(s + (t + err)) == round(s + (t - err)). The exact
// value lies in [s + (t - err), s + (t + err)] (err covers the error and
// the two roundings of t +- err), and rounding to nearest is monotonic, so
// when both ends round to the same double, the exact value does too, and
// that double is the result. No precondition on s and t.
constexpr double kLogEps = 0x1p-67;

// The fast path's constants (Lanes.h): its range, the reduction's bits
// (kLogOffset, the interval's byte offset 8 i from tmp >> 40, the exponent
// field, m's leading 43 bits, z's leading 26), the splits of ln 2, the
// series and eps.
struct LogConstants {
    lanes::Splat4 min, max, one, half, minusHalf, ln2Hi42, ln2Mid, c3, c4, c5, c6, c7, c8, eps;
    lanes::SplatBits4 offset, indexBits, exponentBits, top43, top26, sign;
};
constexpr LogConstants kLogConstants = {
    lanes::Splat(DBL_MIN), lanes::Splat(DBL_MAX), lanes::Splat(1.0), lanes::Splat(0.5), lanes::Splat(-0.5),
    lanes::Splat(tables::kLn2Hi42), lanes::Splat(tables::kLn2Mid), lanes::Splat(tables::kLogPoly[0]),
    lanes::Splat(tables::kLogPoly[1]), lanes::Splat(tables::kLogPoly[2]), lanes::Splat(tables::kLogPoly[3]),
    lanes::Splat(tables::kLogPoly[4]), lanes::Splat(tables::kLogPoly[5]), lanes::Splat(kLogEps),
    lanes::SplatBits(tables::kLogOffset), lanes::SplatBits(511u << 3), lanes::SplatBits(0xFFF0000000000000ull),
    lanes::SplatBits(~0x3FFull), lanes::SplatBits(~((1ull << 27) - 1)), lanes::SplatBits(1ull << 63)};

}  // namespace

// The fast path at each width.
namespace logsse2 {
namespace {
using namespace lanes::sse2;
#include "LogFast.inc"
}  // namespace
}  // namespace logsse2

#pragma GCC push_options
#pragma GCC target("avx2")
namespace logavx2 {
namespace {
using namespace lanes::avx2;
#include "LogFast.inc"
}  // namespace
}  // namespace logavx2
#pragma GCC pop_options

namespace {

using namespace core;
using namespace tables;

// The accurate path, in triple-double arithmetic (ExactMathCore.h's TD
// operations and their bounds: Mul 2^-151.9 relative, Add 2^-152.3
// relative when the smaller operand is at most half the larger, 2^-154 of
// the sum of the magnitudes in general). The same reduction as the fast
// path; then
//   S = 1 - z/2 + z^2/3 - ... + z^16/17 by Horner's scheme (the
//     coefficients triple-doubles within 2^-159 relative): each step adds
//     c_n (|c_n| = 1/n) and z times the rest (at most 2^-9 (n/(n+1)) |c_n|,
//     so below half of it): 2^-152.3 for the addition, plus 2^-9 times
//     the product's 2^-151.9 and the rest's error, so S is within 2^-152.2
//     relative; the first term left out, z^17/18, is below 2^-157.2 of S;
//   log(1 + z) = z S: 2^-151.9 more, 2^-151.0 in all;
//   K = k ln 2 + (-log c) (ln 2 and -log c triple-doubles within 2^-159):
//     0 where k = 0 and c = 1, else exact up to the triple-double -log c
//     where k = 0, else within 2^-151.9 |k ln 2| + 2^-154 (|k ln 2| + 0.36)
//     of K, |K| >= 0.34: below 2^-150.5 |K|;
//   y = K + log(1 + z): exact where K = 0 (x within 2^-9 of 1: 2^-151.0 of
//     y in all); where k = 0 and c != 1, |y| >= 2^-10 and |log(1 + z)| <
//     2^-9, so the addition adds 2^-154 (|y| + 2 2^-9) <= 2^-151.7 |y| and
//     log(1 + z)'s error is at most 2^-150.0 |y|; where k != 0, |log(1 +
//     z)| < 2^-9 <= 2^-7.4 |K|: below 2^-150.3 |y|.
// So the triple-double y is within 2^-149 |y| of log x, and RoundToNearest
// rounds it exactly (log x is a normal number for every x != 1).
TD LogValue(double x, int k) {
    const uint64_t ix = ToBits(x);
    const uint64_t tmp = ix - kLogOffset;
    k += static_cast<int>(static_cast<int64_t>(tmp) >> 52);
    const unsigned i = static_cast<unsigned>(tmp >> 43) & 511;
    const double m = FromBits(ix - (tmp & 0xFFF0000000000000ull));
    const double c = kLogC[i];
    const double mh = FromBits(ToBits(m) & ~0x3FFull);
    const double z = (mh * c - 1.0) + (m - mh) * c;
    const TD zt = ToTD(z);
    TD s = Make3(kLogSeries3[16]);
    for (int n = 15; n >= 0; --n) s = Add(Make3(kLogSeries3[n]), Mul(zt, s));
    const TD kc = Add(Mul(ToTD(static_cast<double>(k)), Make3(kLogLn2)), Make3(kLogMinusLogC3[i]));
    return Add(kc, Mul(zt, s));
}

// log x for a positive finite x, a subnormal one scaled into the normal
// range first.
TD LogOfPositive(double x) { return x < DBL_MIN ? LogValue(x * 0x1p54, -54) : LogValue(x, 0); }

// The special values.
bool LogSpecial(double x, double& y) {
    if (std::isnan(x)) {
        y = x + x;
    } else if (x < 0) {
        y = std::numeric_limits<double>::quiet_NaN();
    } else if (x == 0) {
        y = -HUGE_VAL;
    } else if (std::isinf(x)) {
        y = x;
    } else {
        return false;
    }
    return true;
}

double LogSlow(double x) {
    double special;
    if (LogSpecial(x, special)) return special;
    return RoundToNearest(LogOfPositive(x));
}

}  // namespace

void LogBlock(const double* x, double* y, unsigned count) {
    lanes::Block<logsse2::LogFast, logavx2::LogFast>(x, y, count, LogSlow);
}

double Log(double x) {
    return _mm_cvtsd_f64(lanes::sse2::Pair<logsse2::LogFast>(_mm_set1_pd(x), LogSlow));
}

int LogPairFast(__m128d x, __m128d& result) { return logsse2::LogFast(x, result); }
double LogAccurate(double x) { return LogSlow(x); }

void LogAccurateValue(double x, double (&parts)[3]) {
    const TD y = LogOfPositive(x);
    parts[0] = y.hi;
    parts[1] = y.mid;
    parts[2] = y.lo;
}

}  // namespace exactmath
