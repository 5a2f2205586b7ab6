// Correctly rounded 2^x: a fast path accurate to 2^-70.5 with a rounding
// test (two lanes with SSE2, four with AVX2 in Exp2Block), and a
// triple-double accurate path accurate to 2^-150.8 for the arguments the
// test rejects (about 1 in 20000). Both bounds are derived term by term
// below.
//
// Why that is enough: 2^x is a midpoint between two doubles for no double x
// (it is an integer power of 2, a double, for an integer x and irrational
// otherwise), and the closest any argument of the worst-case lists
// (tests/exactmath/host/data/worst-cases: CORE-MATH's, from the published
// exhaustive searches over every double) comes to one is 2^-112.5 relative,
// measured by accurate_bounds_test, which also finds the accurate path's
// error at most 2^-155 against MPFR. A subnormal result is decided to 2^-97
// of its last place. The native tests check every form on those lists, our
// own searches (data/searches) and millions of random arguments against
// MPFR.
#include <cmath>
#include <cstdint>

#include "ExactMathCore.h"
#include "ExactMathInternal.h"
#include "Exp2Tables.h"
#include "Lanes.h"

namespace exactmath {
namespace {

// The reduction, shared by both paths: n = x 512 rounded to nearest, u =
// x 512 - n (exact: Sterbenz, or n = 0), |u| <= 1/2, and r = u/512 = x -
// n/512; with n = 512 k + j (0 <= j < 512), 2^x = 2^k 2^(j/512) 2^r.
//
// Fast path. With T = 2^(j/512), B = T ln 2/512 and the table's Th + Tl = T
// and Bh + Bl = B (Bh of 27 bits), uh = u's leading 26 bits and ul = u - uh:
//   T 2^r = Th + Bh uh + [Tl + Bl u + Bh ul + Th q] + (T - Th) q + ...,
//   q = u^2 (c2 + c3 u + c4 u^2 + c5 u^3) ~ 2^r - 1 - r ln 2,
// where Th + Bh uh is summed exactly (Bh uh is exact, |Bh uh| < 2^-9 < Th)
// into s + e, and the bracket, e included, is computed in double as t.
// Error bound, absolute, for T 2^r in [0.9993, 2.0014]:
//  - the tables: (T - Th - Tl) 2^-107, (B - Bh - Bl) u 2^-89.5;
//  - Bl u, Bh ul (|ul| < 2^-25 |u|) and their sum, one rounding each of a
//    term below 2^-34.5: 2^-86;
//  - q: truncation (ln 2)^6/6! |r|^6 <= 2^-72.66, times T: 2^-71.66;
//    evaluation (c2's rounding, Horner's last addition, u^2 and the
//    product) 3 2^-53 relative of |q| <= 2^-22.06, times Th: 2^-72.5; Th q's
//    rounding 2^-74.06; Tl q left out 2^-75;
//  - the additions forming t: the last, |t| < 2^-21, 2^-74; the others
//    below 2^-85.
// Sum below 2^-70.5. The rounding test (below) uses 2^-67, which also
// covers the rounding of t +- err (at most 2^-74).
//
// The rounding test: round(s + (t + err)) == round(s + (t - err)). The
// exact value lies in [s + (t - err), s + (t + err)] (err covers the error
// and the two roundings of t +- err), and rounding to nearest is monotonic,
// so when both ends round to the same double, the exact value does too,
// and that double is the result. No precondition on s and t.
constexpr double kExp2Err = 0x1p-67;

// The fast path's constants (Lanes.h): its range, the reduction's 512,
// 1.5 2^52 (adding and subtracting it rounds to an integer), the series,
// err, and the bit masks: the row offset (n & 511) 32, j, and a double's
// leading 26 significant bits.
struct Exp2Constants {
    lanes::Splat4 min, max, n, roundMagic, c2, c3, c4, c5, err;
    lanes::SplatBits4 rowBits, jBits, top26;
};
constexpr Exp2Constants kExp2Constants = {
    lanes::Splat(-1021.0), lanes::Splat(1023.0), lanes::Splat(512.0), lanes::Splat(0x1.8p52),
    lanes::Splat(tables::kExp2Poly[0]), lanes::Splat(tables::kExp2Poly[1]), lanes::Splat(tables::kExp2Poly[2]),
    lanes::Splat(tables::kExp2Poly[3]), lanes::Splat(kExp2Err), lanes::SplatBits(511u << 5), lanes::SplatBits(511),
    lanes::SplatBits(~((1ull << 27) - 1))};

}  // namespace

// The fast path at each width.
namespace exp2sse2 {
namespace {
using namespace lanes::sse2;
#include "Exp2Fast.inc"
}  // namespace
}  // namespace exp2sse2

#pragma GCC push_options
#pragma GCC target("avx2")
namespace exp2avx2 {
namespace {
using namespace lanes::avx2;
#include "Exp2Fast.inc"
}  // namespace
}  // namespace exp2avx2
#pragma GCC pop_options

namespace {

using namespace core;
using namespace tables;

// The accurate path, in triple-double arithmetic (ExactMathCore.h's TD
// operations and their bounds: Mul 2^-151.9 relative, Add 2^-152.3
// relative when the smaller operand is at most half the larger). The same
// reduction as the fast path; then
//   P = sum of (ln 2)^n/n! r^n for n = 0 .. 11 by Horner's scheme (the
//     coefficients triple-doubles within 2^-159 relative): each step adds
//     a_n and r times the rest (at most 2^-10 ln 2/(n+1) |a_n| <= 2^-10.5
//     |a_n|): 2^-152.3 for the addition, plus 2^-10.5 times the product's
//     2^-151.9 and the rest's error, so P is within 2^-152.2 relative of
//     its polynomial; the terms left out (n >= 12) are below 2^-155.2;
//   v = T P (T = 2^(j/512) a triple-double within 2^-159): 2^-151.9 more.
// So v is within 2^-150.8 |v| of 2^(j/512 + r), and 2^k v is rounded
// exactly: RoundToNearest for a normal result, else to the nearest multiple
// of 2^-1074 (see Exp2Slow).
TD Exp2Value(double x, int& k) {
    const double n = (x * 512.0 + kRoundMagic) - kRoundMagic;  // |x 512| < 2^20
    const double r = x - n * (1.0 / 512);
    const long long ni = static_cast<long long>(n);
    k = static_cast<int>(ni >> 9);  // floor division (arithmetic shift)
    const TD rt = ToTD(r);
    TD p = Make3(kExp2Series3[11]);
    for (int i = 10; i >= 0; --i) p = Add(Make3(kExp2Series3[i]), Mul(rt, p));
    return Mul(Make3(kExp2T3[ni & 511]), p);
}

// 2^e for -1022 <= e <= 1023, from its bits.
inline double PowerOfTwo(int e) { return FromBits(static_cast<uint64_t>(e + 1023) << 52); }

// r 2^k for -1074 <= k <= 1024, where r 2^(k/2) is a normal double (so
// exact) and r 2^k is a double or overflows: the second product is the
// only rounding, to infinity if any. The library's ldexp gives the same
// but may set errno on overflow or underflow, storage that the C runtime
// may allocate on a thread's first use.
inline double Scaled(double r, int k) { return (r * PowerOfTwo(k / 2)) * PowerOfTwo(k - k / 2); }

double Exp2Slow(double x) {
    if (std::isnan(x)) return x + x;
    if (x >= 1024.0) return HUGE_VAL;
    if (x <= -1075.0) return 0.0;  // below half the smallest subnormal (a tie to 0 at -1075)
    // 2^x lies within 2^-54 ln 2 of 1: below the midpoints 1 +- 2^-53, 1 -
    // 2^-54 next to 1.
    if (std::fabs(x) < 0x1p-54) return 1.0;
    int k;
    const TD v = Exp2Value(x, k);
    if (k > -1022) return Scaled(RoundToNearest(v), k);  // normal: exact scaling (or overflow)
    // 2^x = 2^-1074 w with w = v 2^(k + 1074) (exact scaling, k + 1074 >= -1).
    const double scale = PowerOfTwo(k + 1074);
    const TD w{v.hi * scale, v.mid * scale, v.lo * scale};
    if (w.hi > 0x1p52 || (w.hi == 0x1p52 && w.mid >= 0)) {
        return Scaled(RoundToNearest(w), -1074);  // w >= 2^52: still normal
    }
    // Subnormal: w < 2^52 rounds to an integer count of 2^-1074, the rounding
    // of 2^52 + w (below 2^53: a double of ulp 1, ties to even, as the
    // count's last bit). Adding 2^52 costs 2^-154 (2^53) = 2^-101, v's error at
    // most 2^-150.8 2^53 = 2^-97.8: the count is right unless 2^x lies within
    // 2^-97 of the last place from a midpoint.
    const double count = RoundToNearest(Add(ToTD(0x1p52), w)) - 0x1p52;
    return Scaled(count, -1074);
}

}  // namespace

void Exp2Block(const double* x, double* y, unsigned count) {
    lanes::Block<exp2sse2::Exp2Fast, exp2avx2::Exp2Fast>(x, y, count, Exp2Slow);
}

double Exp2(double x) {
    return _mm_cvtsd_f64(lanes::sse2::Pair<exp2sse2::Exp2Fast>(_mm_set1_pd(x), Exp2Slow));
}

int Exp2PairFast(__m128d x, __m128d& result) { return exp2sse2::Exp2Fast(x, result); }
double Exp2Accurate(double x) { return Exp2Slow(x); }

void Exp2AccurateValue(double x, double (&parts)[3], int& exponent) {
    const TD v = Exp2Value(x, exponent);
    parts[0] = v.hi;
    parts[1] = v.mid;
    parts[2] = v.lo;
}

}  // namespace exactmath
