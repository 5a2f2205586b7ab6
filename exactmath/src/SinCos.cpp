// Correctly rounded sine and cosine in three stages (Ziv's method): an SSE2
// fast path for two arguments at once with a rounding test (below); for the
// lanes it cannot decide, a double-double path with a rounding test of its
// own; for the arguments that one cannot decide either, a triple-double
// path that rounds its result exactly.
//
// All three reduce x to k pi/256 + z with |z| about pi/512 and take sin and cos
// of a = k pi/256 from a table: sin(a + z) = A cos z + B sin z with A = sin a,
// B = cos a, and cos x = sin(x + pi/2), k + 128 in the table.
//
// Error bounds (relative to the result unless said otherwise; each is
// derived term by term where its stage is defined below):
//  - fast path: below 2^-64.85 (|x| < 2^28) or 2^-64.67 (up to 2^40), plus
//    the reduction's absolute error, below |x| 2^-106.46 or 2^-90.29;
//  - double-double path: below 2^-101.19, plus the reduction's absolute
//    error (2^-113.9 below 2^28, about 2^-104 |z| above);
//  - triple-double path: below 2^-150.2, after which the result is rounded
//    exactly (core::RoundToNearest). It therefore returns the correctly
//    rounded value of every argument whose exact sine or cosine lies farther
//    than 2^-150.2 (relative) from a midpoint between two doubles; the
//    hardest arguments of the worst-case lists lie 2^-112.5 (sine) and
//    2^-112.4 (cosine) from one.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "ExactMathCore.h"
#include "ExactMathInternal.h"
#include "SinCosTables.h"

namespace exactmath {
namespace {

using namespace core;
using namespace tables;

// S = pi/256. kInvStep (256/pi), the splits kStepShort and kStepLong, S as a
// triple-double (kStep), the rows, the bits of 2/pi and the series come
// from SinCosTables.h.

// Below this magnitude sin x rounds to x and cos x to 1: x^2/6 and x^2/2 stay
// below 2^-55, less than half the spacing of the doubles on either side.
constexpr double kTinyAngle = 0x1p-27;
// The fast path's two reductions: the short one for |x| < 2^28 (|k| < 2^35),
// the long one up to 2^40 (|k| < 2^47). A tone's phase passes 2^28 after 12
// hours at 1 kHz; beyond 2^40 (and for tiny, infinite and NaN arguments)
// both lanes take the accurate path.
constexpr double kShortLimit = 0x1p28;
constexpr double kLongLimit = 0x1p40;

// ---- Fast path -----------------------------------------------------------------
//
// Reduction. k = round(x 256/pi), computed as x kInvStep rounded to an
// integer: |x kInvStep - x/S| <= 2^-52 |x/S|, so |z| <= S (1/2 + 2^-17.6)
// below 2^28 and |z| <= 0.52 S below 2^40 (Z below: the bound of |z|).
//
// Short reduction (|x| < 2^28): S = P0 + P1 + P2 + P3 + tail (kStepShort),
// P0, P1, P2 multiples of 2^-24, 2^-42, 2^-60 with at most 18 significant
// bits, so k P0, k P1, k P2 are exact (|k| < 2^35); |P3| <= 2^-61.
//  - t0 = x - k P0 is exact: both are multiples of ulp(x) (x < 2^28, so
//    ulp(x) <= 2^-25), and |t0| <= S/2 + |k| 2^-25 stays below 2^(e+1) for
//    x in [2^e, 2^(e+1)) (k = 0 gives t0 = x);
//  - t1 = t0 - k P1 likewise (|t1| <= S/2 + |k| 2^-43: below 2^-7 while
//    ulp(x) < 2^-42, a multiple of 2^-42 below 2^11 otherwise);
//  - zh0 = t1 - k P2 is exact: a multiple of 2^-60 (x >= 2^-8 when k != 0)
//    below S/2 + |k| 2^-61 < 2^-7;
//  - zl0 = -k P3 (|P3| = 2^-61.16) is rounded: |k| 2^-114.16 at most;
//  - FastTwoSum(zh0, zl0) is exact although zh0 may be the smaller: zh0 is
//    an integer times 2^-60 below 2^53 and zl0's last bit lies below 2^-60
//    (Boldo, Graillat and Muller, 2017: Fast2Sum is exact when a's exponent,
//    so written, is at least b's).
// Absolute error: the rounding of k P3 and |k| times the tail (2^-116.0):
// below |k| 2^-113.81, so 2^-78.8 at most.
//
// Long reduction (|x| < 2^40): S = R0 + R1 + R2 + R3 + tail (kStepLong),
// R0, R1, R2 multiples of 2^-32, 2^-58, 2^-84 with at most 26 significant
// bits; k = kh + kl with kh k rounded to a multiple of 2^21 (at most 26
// significant bits) and |kl| <= 2^20, so kh Ri and kl Ri are exact.
//  - x - kh R0, - kl R0, - kh R1, - kl R1 are exact, each a multiple of the
//    coarser of ulp(x) and the product's last bit and below 2^53 of those
//    (below 2^14, 2^13.4, 2^-7 and 2^-7; kh != 0 only for x >= 2^13);
//  - TwoSum(t, -kh R2) is exact; the rest, e - kl R2 - k R3 (|e| <=
//    2^-61, |kl R2| <= 2^-40.9, |k R3| <= 2^-39.0), takes three roundings
//    (2^-93.9, 2^-92.0, 2^-91.6), and |k| times the tail (2^-139) adds
//    2^-92.7; FastTwoSum(s, rest) is exact as above (s is a multiple of
//    2^-63, rest's last bit below 2^-90).
// Absolute error below 2^-90.29.
//
// Evaluation. With A = Ahi + Alo, B = B1 + B2 from the row of k (the
// cosine's of k + 128), sz ~ sin z / z - 1 and cz ~ cos z - 1 from zh:
//   y = A + B z + A cz + B z sz ~ Ahi + B1 za + [e + Alo + rest + D zl
//       + (B1 za + rest) sz + Ahi cz]
// where za is zh cut to 26 bits (B1 za exact), rest = B1 (zh - za) + B2 zh,
// D = B1 - Ahi zh approximates the derivative B cos z - A sin z at zh, and
// s + e = Ahi + B1 za exactly (FastTwoSum: |Ahi| >= sin S > |B1 za| when
// A != 0). Then yh + yl = s + t exactly.
//
// Error bound, with W = Z^2 (2^-14.70 short, 2^-14.58 long) and two ratios
// to the result y = sin(a + z) (a = jS, j = 0..511): |A| <= 2.000 |y|
// (short) or 2.083 |y| (long), the worst next to a multiple of pi (|sin S|
// over |sin(S - Z)|); |B z| <= 1.000 |y| or 1.083 |y|. Short reduction's
// figures first, then the long one's. Terms in |A|:
//  - cz = w (-1/2 + w (1/24 - w/720)): w = zh^2 rounded (2^-53), the sum
//    near -1/2 (2^-54), the product (2^-53), the coefficients (2^-70):
//    2.5 2^-53 |cz| <= 2^-67.38 or 2^-67.26 (|cz| <= W/2);
//  - the product Ahi cz, the term Alo cz left out and the last addition of
//    t: 2^-53 W/2 each, 2^-68.70 or 2^-68.58;
//  - terms beyond w^3: W^4/8! <= 2^-74.09 or 2^-73.64; A's part in D's
//    error (below), and the table: below 2^-77.
// Terms in |B z|:
//  - sz = w (-1/6 + w (1/120 - w/5040)): 2.875 2^-53 of |sz| <= W/6 (w, the
//    sum near -1/6, -1/6's double, the product): 2^-68.76 or 2^-68.65;
//    beyond w^3: W^4/9! <= 2^-77.3;
//  - B1 za + rest rounded, its product by sz, the addition of that and t's
//    last addition, 2^-53 W/6 each: 2^-68.28 or 2^-68.17 together;
//  - D zl: D is off by |B - B1| + |B| (1 - cos zh) + |A| |zh - sin zh|
//    (2^-26 |B| + |B| W/2 + |A| Z W/6) and |zl| <= 2^-53 |zh|: 2^-68.70 or
//    2^-68.58; zl^2: 2^-113;
//  - rest: B1 (zh - za) (below 2^-25 |B z|) and B2 zh (2^-26 |B z|),
//    rounded and added, and the first additions of t: 2^-75.4.
// Sum: 2^-66.23 |A| + 2^-66.97 |B z| <= 2^-64.85 |y| (short), 2^-66.12 |A|
// + 2^-66.86 |B z| <= 2^-64.67 |y| (long). The reduction's error R is
// absolute (a tiny result next to a multiple of pi has a large relative
// error).
//
// The rounding test, in two steps. First, where R <= 2^-70 |yh| (so that
// the error is at most e = 2^-64.81 |y| (short) or 2^-64.63 |y| (long) in
// all), CRlibm's relative test: yh + RN(yl K) == yh, with K = 1 / ((1 -
// 2^-53) (1 - 2^54 e (1 + 2^-51))), decides yh. Why: let g be the gap from
// yh to its neighbour on yl's side; g >= 2^-53 |yh| (half an ulp below a
// power of two). If the test holds, |RN(yl K)| <= g/2, so |yl| <= g / (2 K
// (1 - 2^-53)), and yh + yl lies at least g/2 (1 - 1 / (K (1 - 2^-53))) =
// 2^53 e (1 + 2^-51) g >= e |y| from the midpoint on its side; on the other
// side the midpoint lies at least 2^-54 |yh| away. The exact y, within e |y|
// of yh + yl, rounds to yh. K - 1 is 2^-10.81 (short) or 2^-10.63 (long).
// It costs 7 operations where the interval test costs 11, but leaves about
// 1.4 times as many lanes open (it judges by the gap, not by yh's place in
// its binade). Second, for the pairs where a lane failed (about 1 in 1000,
// more in a tone that meets multiples of pi), the interval test of both
// ends of yh + yl +- (2^-64.79 |yh| + R) or (2^-64.61 |yh| + R), which
// holds whatever R: the lanes it leaves open are handed over.
constexpr double kFastTestShort = 0x1.0025p+0;  // 1 + 592 2^-20 >= 1 + 583.3 2^-20
constexpr double kFastTestLong = 0x1.002ap+0;   // 1 + 672 2^-20 >= 1 + 660.9 2^-20
constexpr double kFastEpsShort = 0x1.28p-65;    // 2^-64.79 >= 2^-64.85 (1 + 2^-51)
constexpr double kFastEpsLong = 0x1.5p-65;      // 2^-64.61 >= 2^-64.67 (1 + 2^-51)
// The short reduction's error over |x| (|k| 2^-113.81 with |k| <= 2 |x|/S:
// 2^-106.46) and the long one's (2^-90.29).
constexpr double kReductionErrorShort = 0x1.8p-107;  // 2^-106.42
constexpr double kReductionErrorLong = 0x1p-90;

// Two arguments reduced to k S + z and the parts of sin z and cos z that
// the sine and the cosine of the same argument share.
struct Reduced {
    __m128i kbits;  // k in the low 32 bits of each lane (two's complement)
    V zh, zl;       // z = zh + zl, |zl| <= ulp(zh)/2
    V za, zd;       // zh cut to 26 bits, and zh - za (exact)
    V sz, cz;       // sin z / z - 1 and cos z - 1, from zh
    V testFactor;   // K of the relative rounding test
    V eps;          // the relative error bound of the interval test
    V reductionError;
};

__attribute__((always_inline)) inline void Finish(V kr, V zh, V zl, V testFactor, V eps, V reductionError,
                                                  Reduced& out) {
    const V w = zh * zh;
    out.kbits = _mm_castpd_si128(kr);
    out.zh = zh;
    out.zl = zl;
    out.za = _mm_and_pd(zh, _mm_castsi128_pd(SPLAT_BITS(0xFFFFFFFFF8000000ull)));
    out.zd = zh - out.za;
    out.sz = w * (SPLAT(kSinSeries[0][0]) + w * (SPLAT(kSinSeries[1][0]) + w * SPLAT(kSinSeries[2][0])));
    out.cz = w * (SPLAT(kCosSeries[0][0]) + w * (SPLAT(kCosSeries[1][0]) + w * SPLAT(kCosSeries[2][0])));
    out.testFactor = testFactor;
    out.eps = eps;
    out.reductionError = reductionError;
}

// False when an argument is tiny, 2^40 or more, infinite or NaN: both lanes
// then take the accurate path.
__attribute__((always_inline)) inline bool ReduceFast(V x, Reduced& out) {
    const V ax = AbsV(x);
    const V notTiny = _mm_cmpge_pd(ax, SPLAT(kTinyAngle));
    const V kr = x * SPLAT(kInvStep) + SPLAT(kRoundMagic);
    const V kd = kr - SPLAT(kRoundMagic);
    if (__builtin_expect(_mm_movemask_pd(_mm_and_pd(notTiny, _mm_cmplt_pd(ax, SPLAT(kShortLimit)))) == 3, 1)) {
        const V t = ((x - kd * SPLAT(kStepShort[0])) - kd * SPLAT(kStepShort[1])) - kd * SPLAT(kStepShort[2]);
        V zh, zl;
        FastTwoSum(t, kd * SPLAT(-kStepShort[3]), zh, zl);
        Finish(kr, zh, zl, SPLAT(kFastTestShort), SPLAT(kFastEpsShort), ax * SPLAT(kReductionErrorShort), out);
        return true;
    }
    if (_mm_movemask_pd(_mm_and_pd(notTiny, _mm_cmplt_pd(ax, SPLAT(kLongLimit)))) != 3) return false;
    // kh: k rounded to a multiple of 2^21 (the doubles near 1.5 2^73 are
    // 2^21 apart).
    const V kh = (kd + SPLAT(0x1.8p73)) - SPLAT(0x1.8p73);
    const V kl = kd - kh;
    const V t = (((x - kh * SPLAT(kStepLong[0])) - kl * SPLAT(kStepLong[0])) - kh * SPLAT(kStepLong[1])) -
                kl * SPLAT(kStepLong[1]);
    V s, e, zh, zl;
    TwoSum(t, kh * SPLAT(-kStepLong[2]), s, e);
    FastTwoSum(s, (e - kl * SPLAT(kStepLong[2])) - kd * SPLAT(kStepLong[3]), zh, zl);
    Finish(kr, zh, zl, SPLAT(kFastTestLong), SPLAT(kFastEpsLong), SPLAT(kReductionErrorLong), out);
    return true;
}

// The row of k + offset (offset 0: sine, 128: cosine) for each lane.
__attribute__((always_inline)) inline const double* Row(int k, int offset) {
    return kStepRows[(k + offset) & 511];
}

// The rounding test above: the relative test, then for a pair it leaves
// open the interval test.
__attribute__((always_inline)) inline int Undecided(V yh, V yl, const Reduced& in) {
    const V absY = AbsV(yh);
    const V decided = _mm_and_pd(_mm_cmpeq_pd(yh + yl * in.testFactor, yh),
                                 _mm_cmplt_pd(in.reductionError, absY * SPLAT(0x1p-70)));
    if (__builtin_expect(_mm_movemask_pd(decided) == 3, 1)) return 0;
    const V err = absY * in.eps + in.reductionError;
    const V up = yh + (yl + err), down = yh + (yl - err);
    return 3 & ~_mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(up, yh), _mm_cmpeq_pd(down, yh)));
}

// offsets: 0 for a sine lane, 128 for a cosine lane.
__attribute__((always_inline)) inline int EvaluateFast(const Reduced& in, int offset0, int offset1,
                                                       V& result) {
    const V zh = in.zh, zl = in.zl, za = in.za;
    const int k0 = _mm_cvtsi128_si32(in.kbits);
    const int k1 = _mm_extract_epi16(in.kbits, 4);
    const double* row0 = Row(k0, offset0);
    const double* row1 = Row(k1, offset1);
    const V first0 = _mm_load_pd(row0), first1 = _mm_load_pd(row1);
    const V second0 = _mm_load_pd(row0 + 2), second1 = _mm_load_pd(row1 + 2);
    const V ah = _mm_unpacklo_pd(first0, first1), al = _mm_unpackhi_pd(first0, first1);
    const V b1 = _mm_unpacklo_pd(second0, second1), b2 = _mm_unpackhi_pd(second0, second1);

    const V p = b1 * za;  // exact
    V s, e;
    FastTwoSum(ah, p, s, e);
    const V rest = b1 * in.zd + b2 * zh;
    const V t = ((((e + al) + rest) + (b1 - ah * zh) * zl) + (p + rest) * in.sz) + ah * in.cz;
    V yh, yl;
    FastTwoSum(s, t, yh, yl);
    result = yh;
    return Undecided(yh, yl, in);
}

__attribute__((always_inline)) inline int SinCosFast(V x, int offset0, int offset1, V& result) {
    Reduced reduced;
    if (!ReduceFast(x, reduced)) {
        result = x;
        return 3;
    }
    return EvaluateFast(reduced, offset0, offset1, result);
}

// ---- Payne and Hanek's reduction -------------------------------------------

// k mod 512 and z = x - k S as a triple-double, for finite x >= 2^-8, where
// k is the integer nearest to x/S = x 256/pi. With x = M 2^E (M a 53-bit
// integer), the bits of 2/pi that weigh 512 or more in x 256/pi (bit i
// after the binary point adds M 2^(E + 7 - i): a multiple of 512 for i <=
// E - 2) are skipped, and M times the next 320 bits gives x/S modulo 512 to
// within 2^-258 (the bits left out weigh less than M 2^(E + 7 - first -
// 319) with first >= E - 1). The fraction f = x/S - k (|f| <= 1/2) is kept
// to its leading 159 bits (2^-158 relative), and z = f S with a
// triple-double product (2^-151.9) and S's triple-double (2^-159): z's
// relative error is below 2^-151.6 while |z| > 2^-100, and no double comes
// that close to a multiple of pi/2 (the closest, 6381956970095103 2^797,
// lies 2^-60.9 from one; Muller, Elementary Functions, ch. 11).
int ReduceByBitsOfTwoOverPi(double x, TD& z) {
    const uint64_t bits = ToBits(x);
    const int E = static_cast<int>(bits >> 52) - 1075;
    const uint64_t M = (bits & ((1ull << 52) - 1)) | (1ull << 52);
    const int first = E - 1 > 1 ? E - 1 : 1;
    const int word = (first - 1) / 64;
    const int shift = (first - 1) % 64;
    uint64_t window[5];
    for (int w = 0; w < 5; ++w) {
        window[w] = kTwoOverPiBits[word + w] << shift;
        if (shift != 0) window[w] |= kTwoOverPiBits[word + w + 1] >> (64 - shift);
    }
    // product = M * window, 384 bits, limb 0 the least significant.
    uint64_t product[6];
    unsigned __int128 carry = 0;
    for (int w = 4; w >= 0; --w) {
        carry += static_cast<unsigned __int128>(M) * window[w];
        product[4 - w] = static_cast<uint64_t>(carry);
        carry >>= 64;
    }
    product[5] = static_cast<uint64_t>(carry);
    // x/S = product 2^-point modulo 512 (point = first + 312 - E: 311 when
    // E >= 3, at most 373 for x >= 2^-8).
    const int point = first + 312 - E;
    // 64 bits of the product from bit position up (zeros outside it).
    auto bitsAt = [&](int position) -> uint64_t {
        if (position >= 384 || position <= -64) return 0;
        if (position < 0) return product[0] << (-position);
        const int w = position / 64, s = position % 64;
        uint64_t v = product[w] >> s;
        if (s != 0 && w + 1 < 6) v |= product[w + 1] << (64 - s);
        return v;
    };
    auto clearFrom = [&](int position) {
        for (int w = 0; w < 6; ++w) {
            if (w * 64 >= position) product[w] = 0;
            else if ((w + 1) * 64 > position) product[w] &= (1ull << (position - w * 64)) - 1;
        }
    };
    int k = static_cast<int>(bitsAt(point) & 511);
    // Keep the fraction's bits below the point; a fraction of 1/2 or more
    // becomes the fraction minus 1, with the next k.
    clearFrom(point);
    const bool negative = (bitsAt(point - 1) & 1) != 0;
    if (negative) {
        ++k;
        // 2^point - fraction: the two's complement over 384 bits, cut to
        // the bits below the point.
        uint64_t borrow = 0;
        for (int w = 0; w < 6; ++w) {
            const uint64_t v = product[w];
            product[w] = 0 - v - borrow;
            borrow = (v != 0 || borrow != 0) ? 1 : 0;
        }
        clearFrom(point);
    }
    int top = -1;
    for (int w = 5; w >= 0 && top < 0; --w) {
        if (product[w] != 0) top = w * 64 + 63 - __builtin_clzll(product[w]);
    }
    // The fraction's leading 159 bits as three doubles of 53 bits each
    // (top >= point - 56, so the positions read stay above 0).
    const uint64_t a = bitsAt(top - 63), b = bitsAt(top - 127), c = bitsAt(top - 191);
    const int scale = top - point;
    auto power = [](int e) { return FromBits(static_cast<uint64_t>(1023 + e) << 52); };
    const double f1 = static_cast<double>(a >> 11) * power(scale - 52);
    const double f2 = static_cast<double>(((a & 0x7FF) << 42) | (b >> 22)) * power(scale - 105);
    const double f3 = static_cast<double>(((b & 0x3FFFFF) << 31) | (c >> 33)) * power(scale - 158);
    const TD f = Renormalize3(f1, f2, f3);
    z = Mul(negative ? Neg(f) : f, Make3(kStep));
    return k & 511;
}

// A and B of row q (mod 512: the half turn's sign is the caller's) as
// triple-doubles: j < 128 from the quarter-turn table, j >= 128 as
// sin(b + pi/2) = cos b, cos(b + pi/2) = -sin b.
void RowOf(int q, TD& A, TD& B) {
    const int j = q & 255;
    const double* row = kStepTriples[j & 127];
    const TD s{row[0], row[1], row[2]}, c{row[3], row[4], row[5]};
    if (j < 128) {
        A = s;
        B = c;
    } else {
        A = c;
        B = Neg(s);
    }
}

// ---- Accurate path, second stage: triple-double ------------------------------
//
// z from ReduceByBitsOfTwoOverPi (relative error 2^-151.6; exact for |x| <=
// 2^-8, where k = 0), then in triple-double arithmetic (ExactMathCore.h:
// each product within 2^-151.9 of the exact product, each sum within
// 2^-154 of the sum of the operands' magnitudes):
//   w = z^2; Ps, Pc = the series of kSinSeries, kCosSeries by Horner's
//   scheme (7 terms); sin z = z + (z w) Ps; cos z - 1 = w Pc;
//   y = A + (A (cos z - 1) + B sin z).
// Error, with W = (pi/512)^2 = 2^-14.7 and |A| <= 2 |y|, |B sin z| <= |y|:
//  - Horner's scheme: each step adds c[m] and w H with |w H| <= 2^-19
//    |c[m]| (no cancellation: the sum errs by 2^-154 of itself) and
//    multiplies by w (2^-151.9, w's own error 2^-151.9, both 2^-19 of the
//    step's result); the coefficients' triple-doubles, 2^-159: Ps and Pc
//    within 2^-153.96 of their series at w;
//  - sin z: (z w) Ps within 2^-150.6 of a term below W/6 |z| = 2^-17.3 |z|,
//    the terms left out (w^8/17!) below 2^-165.9 |z|, the sum 2^-154:
//    within 2^-154.0 |sin z|; cos z - 1 = w Pc within 2^-150.7 of itself
//    plus the terms left out (w^8/16!, 2^-161.8): once multiplied by A
//    (2^-151.9) and A's table (2^-159), 2^-161.7 |A|;
//  - B sin z: 2^-151.9 and B's table (2^-159) on top: 2^-151.59 |B sin z|;
//  - the two sums: 2^-154 (|A| (1 + W/2) + 2 |B sin z|); A's table: 2^-159
//    |A|;
//  - the reduction: z's relative error moves y by at most 1.00001 times as
//    much (|z y'| <= (S/2) / sin(S/2) |y| here): 2^-151.6 |y|.
// Total below 2^-150.2 |y|, and the result is rounded from the
// triple-double exactly.
double SinCosTripleDouble(double x, int offset) {
    if (!(std::fabs(x) <= DBL_MAX)) return x - x;  // NaN for infinities and NaN
    const double ax = std::fabs(x);
    if (ax < kTinyAngle) return offset ? 1.0 : x;
    int q = 0;
    TD z = ToTD(ax);
    if (ax > 0x1p-8) q = ReduceByBitsOfTwoOverPi(ax, z);
    q += 128 * offset;
    const bool negate = ((q & 256) != 0) != (offset == 0 && x < 0);
    TD A, B;
    RowOf(q, A, B);
    const TD w = Mul(z, z);
    TD ps = Make3(kSinSeries[6]), pc = Make3(kCosSeries[6]);
    for (int m = 5; m >= 0; --m) {
        ps = Add(Make3(kSinSeries[m]), Mul(w, ps));
        pc = Add(Make3(kCosSeries[m]), Mul(w, pc));
    }
    const TD sinz = Add(z, Mul(Mul(z, w), ps));
    const TD cosz1 = Mul(w, pc);
    const double y = RoundToNearest(Add(A, Add(Mul(A, cosz1), Mul(B, sinz))));
    return negate ? -y : y;
}

// ---- Accurate path, first stage: double-double -------------------------------
//
// Reduction to z = zh + zl, with k S's error absolute:
//  - |x| <= 2^-8: z = x, k = 0, exact;
//  - 2^-8 < |x| < 2^28: the short reduction's exact part zh0 = x - k (P0 +
//    P1 + P2) as in the fast path; k P3 = ph + pe exactly (TwoProd);
//    TwoSum(zh0, -ph) = s + e exactly; zl = e - (pe + k P4): |e| <= 2^-61,
//    |pe| <= 2^-79, |k P4| <= 2^-79: roundings below 2^-131, 2^-131 and
//    2^-114, and |k| times the tail (2^-167) 2^-132: below 2^-113.9;
//  - beyond: ReduceByBitsOfTwoOverPi, z its first two parts: the third
//    part's magnitude (at most 2^-104 |z|) plus 2^-151 |z|.
// Then in double-double arithmetic (ExactMathCore.h's Add and Mul, the
// algorithms AccurateDWPlusDW and DWTimesDW1 of Joldes, Muller and Popescu,
// "Tight and rigorous error bounds for basic building blocks of
// double-word arithmetic", 2017: relative errors below 3u^2/(1 - 4u) and
// 7u^2, u = 2^-53):
//   w = z^2; h = c[2] + w (c[3] + w c[4]) in double for both series;
//   Ps = c[0] + w (c[1] + w h), Pc likewise; sin z = z + (z w) Ps;
//   cos z - 1 = w Pc; y = A + (A (cos z - 1) + B sin z), A and B the first
//   two parts of the triple-doubles (2^-106 relative).
// Error, with |w| <= W = 2^-14.7, |A| <= 2 |y| and |B sin z| <= |y|:
//  - h within 2.1 2^-53 of c[2] (its rounded coefficients and the last
//    addition; the inner terms 2^-72): 2^-64.2 (sine) and 2^-61.4
//    (cosine), which w^3 makes 2^-108.3 |z| and 2^-105.5;
//  - the sums into Ps, Pc: 3u^2 of 1/6 and 1/2 and the coefficients'
//    double-doubles, times w: below 2^-121 |z| and 2^-119; the products:
//    7u^2 each, at most three (and w's) on z w Ps (below 2^-17.3 |z|):
//    2^-118.7 |z|, and on w Pc: 2^-118.9; the terms left out (beyond w^5):
//    2^-120.7 of sin z / z and 2^-117 absolute;
//  - sin z = z + ...: 3u^2 of itself; so sin z within 2^-104.32 |sin z|,
//    cos z - 1 within 2^-105.51 absolute;
//  - A (cos z - 1): 7u^2 of 2^-15.7 |A| and the error of cos z - 1 times
//    |A|; B sin z: 7u^2, B's double-double (u^2) and sin z's error:
//    2^-102.4 |B sin z|; the two sums: 3u^2 of |T| and of |y|; A's
//    double-double: u^2 |A|.
// Total below 2^-101.19 |y|, plus the reduction's absolute error.
constexpr double kDoubleDoubleEps = 0x1.8p-101;  // 2^-100.4: the test's own roundings add 2^-106

// The decision of the rounding test for one value: both ends of yh + yl +-
// err round to yh.
inline bool Decided(double yh, double yl, double err) {
    return yh + (yl + err) == yh && yh + (yl - err) == yh;
}

// The sine (offset 0) or cosine (offset 1) of x, if the double-double stage
// can decide it; otherwise the triple-double stage's.
double SinCosAccurate(double x, int offset) {
    if (!(std::fabs(x) <= DBL_MAX)) return x - x;
    const double ax = std::fabs(x);
    if (ax < kTinyAngle) return offset ? 1.0 : x;
    int q = 0;
    DD z{ax, 0.0};
    double reductionError = 0.0;
    if (ax > 0x1p-8 && ax < kShortLimit) {
        const double kd = (ax * kInvStep + kRoundMagic) - kRoundMagic;
        q = static_cast<int>(static_cast<int64_t>(kd) & 511);
        const double zh0 = ((ax - kd * kStepShort[0]) - kd * kStepShort[1]) - kd * kStepShort[2];
        double ph, pe, s, e;
        TwoProd(kd, kStepShort[3], ph, pe);
        TwoSum(zh0, -ph, s, e);
        z = Normalize(s, e - (pe + kd * kStepShort[4]));
        reductionError = 0x1.1p-114;  // 2^-113.9
    } else if (ax >= kShortLimit) {
        TD t;
        q = ReduceByBitsOfTwoOverPi(ax, t);
        z = DD{t.hi, t.mid};
        reductionError = std::fabs(t.lo) + 0x1p-151 * std::fabs(t.hi);
    }
    q += 128 * offset;
    const bool negate = ((q & 256) != 0) != (offset == 0 && x < 0);
    TD At, Bt;
    RowOf(q, At, Bt);
    const DD A{At.hi, At.mid}, B{Bt.hi, Bt.mid};
    const DD w = Mul(z, z);
    const double hs = kSinSeries[2][0] + w.hi * (kSinSeries[3][0] + w.hi * kSinSeries[4][0]);
    const double hc = kCosSeries[2][0] + w.hi * (kCosSeries[3][0] + w.hi * kCosSeries[4][0]);
    const DD ps = Add(DD{kSinSeries[0][0], kSinSeries[0][1]},
                      Mul(w, Add(DD{kSinSeries[1][0], kSinSeries[1][1]}, Mul(w, DD{hs, 0.0}))));
    const DD pc = Add(DD{kCosSeries[0][0], kCosSeries[0][1]},
                      Mul(w, Add(DD{kCosSeries[1][0], kCosSeries[1][1]}, Mul(w, DD{hc, 0.0}))));
    const DD sinz = Add(z, Mul(Mul(z, w), ps));
    const DD cosz1 = Mul(w, pc);
    const DD y = Add(A, Add(Mul(A, cosz1), Mul(B, sinz)));
    if (!Decided(y.hi, y.lo, kDoubleDoubleEps * std::fabs(y.hi) + reductionError)) {
        return SinCosTripleDouble(x, offset);
    }
    return negate ? -y.hi : y.hi;
}

// The lanes' accurate path: offset 0 for sine lanes, 128 for cosine lanes.
double SinCosSlow(double x, int offset) { return SinCosAccurate(x, offset >> 7); }

__attribute__((always_inline)) inline V SinCosPair(V x, int offset0, int offset1) {
    V result;
    const int undecided = SinCosFast(x, offset0, offset1, result);
    if (__builtin_expect(undecided != 0, 0)) {
        result = Decide(x, result, undecided, SinCosSlow, offset0, offset1);
    }
    return result;
}

// The sine and the cosine of two arguments, sharing the reduction.
__attribute__((always_inline)) inline void SinAndCosPair(V x, V& sine, V& cosine) {
    Reduced reduced;
    int sineUndecided = 3, cosineUndecided = 3;
    sine = cosine = x;
    if (ReduceFast(x, reduced)) {
        sineUndecided = EvaluateFast(reduced, 0, 0, sine);
        cosineUndecided = EvaluateFast(reduced, 128, 128, cosine);
    }
    if (__builtin_expect(sineUndecided != 0, 0)) {
        sine = Decide(x, sine, sineUndecided, SinCosSlow, 0, 0);
    }
    if (__builtin_expect(cosineUndecided != 0, 0)) {
        cosine = Decide(x, cosine, cosineUndecided, SinCosSlow, 128, 128);
    }
}

}  // namespace

void SinBlock(const double* x, double* y, unsigned count) {
    unsigned i = 0;
    for (; i + 1 < count; i += 2) _mm_storeu_pd(y + i, SinCosPair(_mm_loadu_pd(x + i), 0, 0));
    if (i < count) y[i] = _mm_cvtsd_f64(SinCosPair(_mm_set1_pd(x[i]), 0, 0));
}

void SinCosBlock(const double* x, double* sine, double* cosine, unsigned count) {
    unsigned i = 0;
    for (; i + 1 < count; i += 2) {
        V s, c;
        SinAndCosPair(_mm_loadu_pd(x + i), s, c);
        _mm_storeu_pd(sine + i, s);
        _mm_storeu_pd(cosine + i, c);
    }
    if (i < count) {
        const V both = SinCosPair(_mm_set1_pd(x[i]), 0, 128);
        sine[i] = _mm_cvtsd_f64(both);
        cosine[i] = _mm_cvtsd_f64(_mm_unpackhi_pd(both, both));
    }
}

double Sin(double x) { return _mm_cvtsd_f64(SinCosPair(_mm_set1_pd(x), 0, 0)); }
double Cos(double x) { return _mm_cvtsd_f64(SinCosPair(_mm_set1_pd(x), 128, 128)); }

void SinCos(double x, double& sine, double& cosine) {
    const V both = SinCosPair(_mm_set1_pd(x), 0, 128);
    sine = _mm_cvtsd_f64(both);
    cosine = _mm_cvtsd_f64(_mm_unpackhi_pd(both, both));
}

int SinPairFast(__m128d x, __m128d& result) { return SinCosFast(x, 0, 0, result); }
int CosPairFast(__m128d x, __m128d& result) { return SinCosFast(x, 128, 128, result); }
double SinAccurate(double x) { return SinCosAccurate(x, 0); }
double CosAccurate(double x) { return SinCosAccurate(x, 1); }
double SinTripleDouble(double x) { return SinCosTripleDouble(x, 0); }
double CosTripleDouble(double x) { return SinCosTripleDouble(x, 1); }

}  // namespace exactmath
