// Correctly rounded 2^x: an SSE2 fast path with a rounding test
// (ExactMathCore.h), a double-double accurate path for the arguments the
// test rejects.
//
// The accurate paths evaluate the same reductions in double-double
// arithmetic to a relative error below 2^-100 and return the nearest double
// to their result: correct unless the exact value lies within 2^-100 of a
// midpoint.
#include <cmath>
#include <cstdint>

#include "ExactMathCore.h"
#include "ExactMathInternal.h"
#include "Exp2Tables.h"
#include "SharedTables.h"

namespace exactmath {
namespace {

using namespace core;
using namespace tables;

// 2^x = 2^k 2^(j/64) e^t with x = (64k + j)/64 + r, |r| <= 1/128, t = r ln 2.
// Fast path error, relative: truncation of e^t after t^7/7! (|t| <= 2^-7.5):
// 2^-75; p = e^t - 1 - t to 3 ulp of |p| <= 2^-16: 2^-67.4; the products and
// the last additions of the tail, each 2^-53 of a term below 2^-15.9: 2^-67;
// tables and t's low part: below 2^-100. Sum below 2^-66; the bound used is
// four times that.
constexpr double kExp2Eps = 0x1p-64;

__attribute__((always_inline)) inline int Exp2Fast(V x, V& result) {
    // Normal results only: 2^-1021 <= 2^x < 2^1023.
    const V inRange = _mm_and_pd(_mm_cmpge_pd(x, SPLAT(-1021.0)), _mm_cmplt_pd(x, SPLAT(1023.0)));
    if (_mm_movemask_pd(inRange) != 3) {  // both lanes take the accurate path
        result = x;
        return 3;
    }

    const V nr = x * SPLAT(64.0) + SPLAT(kRoundMagic);
    const V nd = nr - SPLAT(kRoundMagic);
    const __m128i nbits = _mm_castpd_si128(nr);
    const V r = (x * SPLAT(64.0) - nd) * SPLAT(1.0 / 64);  // exact: Sterbenz, then a power of 2
    const int n0 = Low32(nbits), n1 = High32(nbits);
    const int k0 = n0 >> 6, k1 = n1 >> 6;  // floor division (arithmetic shift)

    const V row0 = _mm_load_pd(kExp2Table[n0 & 63]);
    const V row1 = _mm_load_pd(kExp2Table[n1 & 63]);
    const V th = _mm_unpacklo_pd(row0, row1), tl = _mm_unpackhi_pd(row0, row1);

    V uh, ul;
    TwoProd(r, SPLAT(kLn2[0]), uh, ul);
    ul = ul + r * SPLAT(kLn2[1]);
    const V p = uh * uh *
                (SPLAT(0.5) + uh * (SPLAT(1.0 / 6) + uh * (SPLAT(1.0 / 24) + uh * (SPLAT(1.0 / 120) +
                uh * (SPLAT(1.0 / 720) + uh * SPLAT(1.0 / 5040))))));
    // 2^(j/64) e^t = T + T uh + T (ul + p), T = th + tl.
    V ph, pl, s, e;
    TwoProd(th, uh, ph, pl);
    FastTwoSum(th, ph, s, e);  // th >= 1 > |ph|
    const V t = (((e + pl) + tl) + tl * uh) + th * (ul + p);
    V yh, yl;
    FastTwoSum(s, t, yh, yl);
    const int undecided = Undecided(yh, yl, yh * SPLAT(kExp2Eps));

    // 2^k is exact for -1021 <= k <= 1022, and so is the product.
    const V scale = Bits(static_cast<uint64_t>(k0 + 1023) << 52,
                         static_cast<uint64_t>(k1 + 1023) << 52);
    result = yh * scale;
    return undecided;
}

double Exp2Slow(double x) {
    if (std::isnan(x)) return x + x;
    if (x >= 1024.0) return HUGE_VAL;
    if (x <= -1075.0) return 0.0;  // below half the smallest subnormal (a tie to 0 at -1075)
    const double n = (x * 64.0 + kRoundMagic) - kRoundMagic;  // |x * 64| < 2^17
    const double r = (x * 64.0 - n) * (1.0 / 64);
    const long long ni = static_cast<long long>(n);
    const int k = static_cast<int>(ni >> 6);
    const int j = static_cast<int>(ni & 63);
    // t = r ln 2 in double-double.
    double h, l, m, me;
    TwoProd(r, kLn2[0], h, l);
    TwoProd(r, kLn2[1], m, me);
    const DD t = Normalize(h, l + (m + (me + r * kLn2[2])));
    // e^t to t^12/12! (the next term is below 2^-120 for |t| <= 2^-7.5).
    const DD et = Horner(t, kInvFactorial, 0, 1, 13, false);
    const DD y = Mul(Make(kExp2Table[j]), et);
    if (k > -1022 || (k == -1022 && y.hi >= 1.0)) {
        return std::ldexp(y.hi, k);  // normal: exact scaling of the rounded value
    }
    // Subnormal: round y 2^(k + 1074) to an integer count of 2^-1074.
    const double vh = std::ldexp(y.hi, k + 1074), vl = std::ldexp(y.lo, k + 1074);
    double count = RoundNonNegative(vh);  // ties to even, right when vl = 0
    if (std::fabs(vh - count) == 0.5) {     // vh is a half-integer: vl decides
        if (vl > 0) count = vh + 0.5;
        if (vl < 0) count = vh - 0.5;
    }
    return std::ldexp(count, -1074);
}

double Exp2SlowLane(double x, int) { return Exp2Slow(x); }

__attribute__((always_inline)) inline V Exp2PairImpl(V x) {
    V result;
    const int undecided = Exp2Fast(x, result);
    if (__builtin_expect(undecided != 0, 0)) result = Decide(x, result, undecided, Exp2SlowLane, 0, 0);
    return result;
}

}  // namespace

void Exp2Block(const double* x, double* y, unsigned count) {
    unsigned i = 0;
    for (; i + 1 < count; i += 2) _mm_storeu_pd(y + i, Exp2PairImpl(_mm_loadu_pd(x + i)));
    if (i < count) y[i] = _mm_cvtsd_f64(Exp2PairImpl(_mm_set1_pd(x[i])));
}

double Exp2(double x) { return _mm_cvtsd_f64(Exp2PairImpl(_mm_set1_pd(x))); }

int Exp2PairFast(__m128d x, __m128d& result) { return Exp2Fast(x, result); }
double Exp2Accurate(double x) { return Exp2Slow(x); }

}  // namespace exactmath
