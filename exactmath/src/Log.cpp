// Correctly rounded natural logarithm: an SSE2 fast path with a rounding
// test (ExactMathCore.h), a double-double accurate path for the arguments
// the test rejects.
//
// The accurate paths evaluate the same reductions in double-double
// arithmetic to a relative error below 2^-100 and return the nearest double
// to their result: correct unless the exact value lies within 2^-100 of a
// midpoint.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ExactMathCore.h"
#include "ExactMathInternal.h"
#include "LogTables.h"

namespace exactmath {
namespace {

using namespace core;
using namespace tables;

// x = 2^k m with m in [0.703125, 1.40625); the top 7 bits of m's position in
// that range pick c (9 significant bits, close to 1/m) and -log c, so that
// z = m c - 1 has |z| <= 2^-7 and log x = k ln 2 - log c + log(1 + z).
// kLogOffset (the bits of 0.703125), the table and ln 2 split into
// kLn2Hi42 (42 bits, so that k times it is exact), kLn2Mid and kLn2Lo come
// from LogTables.h.

// Fast path error, relative to the result. Where c = 1 (the two intervals
// around 1) the result is about z; elsewhere |result| >= 2^-8.5 and |z| <=
// 2^-7.9. log(1 + z) = z - z^2/2 + P(z): z and z^2 are exact double-doubles,
// P (z^3/3 - ... - z^10/10, truncation 2^-73 relative) has 3 ulp of error,
// at most 2^-66.6 of the result; the products and additions of the tail, each
// 2^-53 of a term below 2^-15.6 of the result: 2^-67; k ln2's third part is
// left out (2^-92). Sum below 2^-65.5; the bound used is three times that.
constexpr double kLogEps = 0x1p-64;

__attribute__((always_inline)) inline int LogFast(V x, V& result) {
    // Positive normal finite numbers only.
    const V inRange = _mm_and_pd(_mm_cmpge_pd(x, SPLAT(DBL_MIN)), _mm_cmple_pd(x, SPLAT(DBL_MAX)));
    if (_mm_movemask_pd(inRange) != 3) {  // both lanes take the accurate path
        result = x;
        return 3;
    }

    const __m128i ix = _mm_castpd_si128(x);
    const __m128i tmp = _mm_sub_epi64(ix, SPLAT_BITS(kLogOffset));
    const long long t0 = _mm_cvtsi128_si64(tmp);
    const long long t1 = _mm_cvtsi128_si64(_mm_unpackhi_epi64(tmp, tmp));
    const int k0 = static_cast<int>(t0 >> 52), k1 = static_cast<int>(t1 >> 52);
    const double* row0 = kLogTable[(t0 >> 45) & 127];
    const double* row1 = kLogTable[(t1 >> 45) & 127];
    const __m128i exponentBits = SPLAT_BITS(0xFFF0000000000000ull);
    const __m128i iz = _mm_sub_epi64(ix, _mm_and_si128(tmp, exponentBits));
    const V m = _mm_castsi128_pd(iz);

    const V a0 = _mm_load_pd(row0), a1 = _mm_load_pd(row1);
    const V b0 = _mm_load_pd(row0 + 2), b1 = _mm_load_pd(row1 + 2);
    const V c = _mm_unpacklo_pd(a0, a1);
    const V lh = _mm_unpackhi_pd(a0, a1);
    const V ll = _mm_unpacklo_pd(b0, b1);

    // z = m c - 1 exactly: m's leading 44 bits times c (9 bits) is exact and
    // near 1, so subtracting 1 is exact; the remaining 9 bits times c too.
    const V mh = _mm_and_pd(m, _mm_castsi128_pd(SPLAT_BITS(~0x1FFull)));
    const V ml = m - mh;
    V zh, zl;
    TwoSum(mh * c - SPLAT(1.0), ml * c, zh, zl);
    V qh, ql;
    TwoProd(zh, zh, qh, ql);
    // P = z^3 (1/3 - z/4 + ... - z^7/10) by Estrin's scheme (short chains
    // for a lone logarithm, as many operations as Horner's for a block).
    const V p01 = SPLAT(1.0 / 3) + zh * SPLAT(-1.0 / 4), p23 = SPLAT(1.0 / 5) + zh * SPLAT(-1.0 / 6);
    const V p45 = SPLAT(1.0 / 7) + zh * SPLAT(-1.0 / 8), p67 = SPLAT(1.0 / 9) + zh * SPLAT(-1.0 / 10);
    const V p = qh * zh * ((p01 + qh * p23) + (qh * qh) * (p45 + qh * p67));
    const V kd = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, k1, k0));

    // FastTwoSum where the order of magnitudes is known: k ln2 is 0 or
    // beyond 0.69 > |log c|; |s1| is at least 2^-8.5 - 2^-15 where c != 1
    // or k != 0, and |zh| where not, both above z^2/2 (at most 2^-15); the
    // tail t is below 2^-15 of s2.
    V s0, e0, s1, e1, s2, e2;
    FastTwoSum(kd * SPLAT(kLn2Hi42), lh, s0, e0);
    TwoSum(s0, zh, s1, e1);
    FastTwoSum(s1, qh * SPLAT(-0.5), s2, e2);
    const V small = (((kd * SPLAT(kLn2Mid) + ll) + e0) + e1) + e2;
    const V t = (small + ((zl - zh * zl) - ql * SPLAT(0.5))) + p;
    V yh, yl;
    FastTwoSum(s2, t, yh, yl);
    result = yh;
    return Undecided(yh, yl, AbsV(yh) * SPLAT(kLogEps));
}

double LogSlow(double x) {
    if (std::isnan(x)) return x + x;
    if (x < 0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0) return -HUGE_VAL;
    if (std::isinf(x)) return x;
    int k = 0;
    if (x < DBL_MIN) {
        x *= 0x1p54;
        k = -54;
    }
    const uint64_t ix = ToBits(x);
    const uint64_t tmp = ix - kLogOffset;
    k += static_cast<int>(static_cast<int64_t>(tmp) >> 52);
    const double* row = kLogTable[(tmp >> 45) & 127];
    const double m = FromBits(ix - (tmp & 0xFFF0000000000000ull));
    const double mh = FromBits(ToBits(m) & ~0x1FFull);
    const DD z = Normalize(mh * row[0] - 1.0, (m - mh) * row[0]);
    // log(1 + z) = z (1 - z/2 + z^2/3 - ... - z^15/16); the next term is
    // below 2^-111 relative for |z| <= 2^-7.
    const DD log1p = Mul(z, Horner(z, kInverse, 1, 1, 16, true));
    double kh, kl;
    TwoProd(static_cast<double>(k), kLn2Mid, kh, kl);
    const DD kln2 = Add(Normalize(k * kLn2Hi42, kh), DD{kl + k * kLn2Lo, 0.0});
    const DD y = Add(Add(kln2, DD{row[1], row[2]}), log1p);
    return y.hi;
}

double LogSlowLane(double x, int) { return LogSlow(x); }

__attribute__((always_inline)) inline V LogPairImpl(V x) {
    V result;
    const int undecided = LogFast(x, result);
    if (__builtin_expect(undecided != 0, 0)) result = Decide(x, result, undecided, LogSlowLane, 0, 0);
    return result;
}

}  // namespace

void LogBlock(const double* x, double* y, unsigned count) {
    unsigned i = 0;
    for (; i + 1 < count; i += 2) _mm_storeu_pd(y + i, LogPairImpl(_mm_loadu_pd(x + i)));
    if (i < count) y[i] = _mm_cvtsd_f64(LogPairImpl(_mm_set1_pd(x[i])));
}

double Log(double x) { return _mm_cvtsd_f64(LogPairImpl(_mm_set1_pd(x))); }

int LogPairFast(__m128d x, __m128d& result) { return LogFast(x, result); }
double LogAccurate(double x) { return LogSlow(x); }

}  // namespace exactmath
