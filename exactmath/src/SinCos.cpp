// Correctly rounded sine and cosine: an SSE2 fast path with a rounding test
// (ExactMathCore.h), a double-double accurate path for the arguments the
// test rejects.
//
// The accurate paths evaluate the same reductions in double-double
// arithmetic to a relative error below 2^-100 and return the nearest double
// to their result: correct unless the exact value lies within 2^-100 of a
// midpoint.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "ExactMathCore.h"
#include "ExactMathInternal.h"
#include "SharedTables.h"
#include "SinCosTables.h"

namespace exactmath {
namespace {

using namespace core;
using namespace tables;

// The splits of pi/2 (kPio2, kPio2Hi0 .. kPio2Lo1, kPio2Short0 .. 2), 2/pi,
// its bits and the table rows come from SinCosTables.h.

// Above this magnitude the fast path's reduction is not exact enough; a
// tone's phase gets there after more than 100 hours even at 384 kHz, and its
// sines then all take the accurate path.
constexpr double kFastSinLimit = 0x1p40;
// Below this magnitude sin x rounds to x and cos x to 1 (x^2/2 < 2^-55).
constexpr double kTinyAngle = 0x1p-27;

// Fast path error bound, relative to the result (|z| <= 2^-8 + 2^-60 after
// the table step, |A| <= 2 |result| since the result is at least half the
// table value for j >= 1, and the result is about z for j = 0):
//  - polynomial truncation (terms beyond z^7 and z^6): below 2^-78;
//  - cos z - 1 = cz evaluated to 3 ulp of |cz| <= 2^-17, times |A|: 2^-66.5;
//  - sin z / z - 1 = sz to 3 ulp of |sz| <= 2^-17.5, times |B z|: 2^-68;
//  - rounding of the products A cz and (B z) sz and of the last two additions
//    of the tail, each at most 2^-53 of a term below 2^-15.5 |result|:
//    2^-67 together; the first additions of the tail (terms near
//    2^-53 |result|) and the tables (2^-106): below 2^-100.
// Sum below 2^-65; the bound used is twice that. The reduction adds an
// absolute error, below |k| 2^-108 or 2^-102 (see ReduceFast).
constexpr double kSinEps = 0x1p-64;

// Taylor coefficients: sin z = z (1 + sz), cos z = 1 + cz.
constexpr double kS3 = -1.0 / 6, kS5 = 1.0 / 120, kS7 = -1.0 / 5040;
constexpr double kC2 = -0.5, kC4 = 1.0 / 24, kC6 = -1.0 / 720;

// Two arguments reduced to |r| = j/128 + z and the parts of sin z and cos z
// that the sine and the cosine of the same argument share.
struct Reduced {
    __m128i kbits;  // k (x 2/pi rounded) in the low 32 bits of each lane
    __m128i jbits;  // j in the low 32 bits of each lane
    V rh;           // its sign is r's
    V zh, zl, za;
    V sz, cz;
    V reductionError;
};

// False when an argument is tiny, huge, infinite or NaN: both lanes then take
// the accurate path.
__attribute__((always_inline)) inline bool ReduceFast(V x, Reduced& out) {
    const V ax = AbsV(x);
    const V inRange = _mm_and_pd(_mm_cmplt_pd(ax, SPLAT(kFastSinLimit)),
                                 _mm_cmpge_pd(ax, SPLAT(kTinyAngle)));
    if (_mm_movemask_pd(inRange) != 3) {
        return false;
    }

    // k = nearest integer to x 2/pi; |k| < 2^40.
    const V kr = x * SPLAT(kTwoOverPi) + SPLAT(kRoundMagic);
    const V kd = kr - SPLAT(kRoundMagic);
    const __m128i kbits = _mm_castpd_si128(kr);

    V rh, rl, reductionError;
    if (_mm_movemask_pd(_mm_cmplt_pd(AbsV(kd), SPLAT(0x1p26))) == 3) {
        // |k| < 2^26 (|x| < 1e8): pi/2 = Q0 + Q1 + Q2 with Q0 and Q1 of 27
        // and 25 bits, so k Q0 and k Q1 are exact; x - k Q0 is exact
        // (Sterbenz: within a factor 2 for k != 0). Left out: the rounding
        // of k Q2 and of e - k Q2 (|k| 2^-110 each, and 2^-106 relative)
        // and pi/2's tail beyond Q2 (|k| 2^-114): below |k| 2^-108.
        V s, e;
        TwoSum(x - kd * SPLAT(kPio2Short0), kd * SPLAT(-kPio2Short1), s, e);
        TwoSum(s, e - kd * SPLAT(kPio2Short2), rh, rl);
        reductionError = AbsV(kd) * SPLAT(0x1p-108);
    } else {
        // |k| < 2^40: k P0 is a double plus its exact error pl0 (TwoProd
        // with the pre-split P0); x - fl(k P0) is exact (Sterbenz); the same
        // for k P1, then two TwoSums. Left out: the rounding of the last
        // additions of the small terms (|e1|, |e2| <= 2^-54, |pl1|, |k P2| <=
        // 2^-64: below 2^-104), of k P2 (2^-117) and pi/2's tail beyond P2
        // (|k| 2^-161 <= 2^-121): below 2^-102 (k != 0 here).
        V kh, kl;
        Split(kd, kh, kl);
        const V ph0 = kd * kPio2[0];
        const V pl0 = ((kh * kPio2Hi0 - ph0) + kh * kPio2Lo0 + kl * kPio2Hi0) + kl * kPio2Lo0;
        const V ph1 = kd * kPio2[1];
        const V pl1 = ((kh * kPio2Hi1 - ph1) + kh * kPio2Lo1 + kl * kPio2Hi1) + kl * kPio2Lo1;
        V s1, e1, s2, e2;
        TwoSum(x - ph0, -ph1, s1, e1);
        TwoSum(s1, -pl0, s2, e2);
        TwoSum(s2, ((e1 + e2) - pl1) - kd * kPio2[2], rh, rl);
        reductionError = SPLAT(0x1p-102);
    }

    // |r| = a + z with a = j/128 and |z| <= 2^-8: zh = |rh| - a is exact
    // (both are multiples of ulp(|rh|) and |zh| <= 2^-8).
    const V a = AbsV(rh);
    const V jr = a * SPLAT(128.0) + SPLAT(kRoundMagic);
    const V jd = jr - SPLAT(kRoundMagic);
    const V zh = a - jd * SPLAT(1.0 / 128);
    const V zl = _mm_xor_pd(rl, _mm_and_pd(rh, SPLAT(-0.0)));
    const V z2 = zh * zh;
    out.kbits = kbits;
    out.jbits = _mm_castpd_si128(jr);
    out.rh = rh;
    out.zh = zh;
    out.zl = zl;
    // za, zh cut to its leading 26 bits (see EvaluateFast).
    out.za = _mm_and_pd(zh, _mm_castsi128_pd(SPLAT_BITS(0xFFFFFFFFF8000000ull)));
    out.sz = z2 * (SPLAT(kS3) + z2 * (SPLAT(kS5) + z2 * SPLAT(kS7)));
    out.cz = z2 * (SPLAT(kC2) + z2 * (SPLAT(kC4) + z2 * SPLAT(kC6)));
    out.reductionError = reductionError;
    return true;
}

// offsets: 0 for sine lanes, 1 for cosine lanes (cos x = sin(x + pi/2)).
__attribute__((always_inline)) inline int EvaluateFast(const Reduced& in, int offset0, int offset1,
                                                       V& result) {
    const V zh = in.zh, zl = in.zl, za = in.za, sz = in.sz, cz = in.cz;
    // An odd quadrant needs cos |r|, an even one sin |r|; both are
    // A + A cz + B z (1 + sz) with the row's A and B. The first-order term of
    // zl is (B - A zh) zl, the derivative at a + zh to within z^2/2.
    const int q0 = Low32(in.kbits) + offset0;
    const int q1 = High32(in.kbits) + offset1;
    const double* row0 = kRows[q0 & 1][Low32(in.jbits)];
    const double* row1 = kRows[q1 & 1][High32(in.jbits)];
    const V first0 = _mm_load_pd(row0), first1 = _mm_load_pd(row1);
    const V second0 = _mm_load_pd(row0 + 2), second1 = _mm_load_pd(row1 + 2);
    const V ah = _mm_unpacklo_pd(first0, first1), al = _mm_unpackhi_pd(first0, first1);
    const V b1 = _mm_unpacklo_pd(second0, second1), b2 = _mm_unpackhi_pd(second0, second1);

    // B zh = B1 za + (B1 (zh - za) + B2 zh): B1 za is exact; the rest is
    // below 2^-26 |zh| <= 2^-34 and rounds to 2^-87 (B2 itself to 2^-80 of
    // B).
    const V p = b1 * za;
    V s, e;
    FastTwoSum(ah, p, s, e);  // |A| >= |B za|, or A = 0 (j = 0)
    const V rest = b1 * (zh - za) + b2 * zh;
    const V t = ((((e + al) + rest) + (b1 - ah * zh) * zl) + (p + rest) * sz) + ah * cz;
    V yh, yl;
    FastTwoSum(s, t, yh, yl);
    // A tiny result next to a large k may have a reduction error too large
    // for the one-sided test: such lanes are left undecided.
    const V absY = AbsV(yh);
    const int reductionTooLarge =
        _mm_movemask_pd(_mm_cmpgt_pd(in.reductionError, absY * SPLAT(0x1p-56)));
    const int undecided =
        Undecided(yh, yl, absY * SPLAT(kSinEps) + in.reductionError) | reductionTooLarge;

    // Quadrants 2 and 3 negate; the sine of a negative r is negative. The
    // quadrant's bits 1 and 0 shifted to the sign bit.
    const __m128i q = _mm_add_epi32(in.kbits, _mm_set_epi32(0, offset1, 0, offset0));
    const V quadrantSign = _mm_and_pd(_mm_castsi128_pd(_mm_slli_epi64(q, 62)), SPLAT(-0.0));
    const V oddSign = _mm_castsi128_pd(_mm_slli_epi64(q, 63));
    const V rSign = _mm_and_pd(in.rh, SPLAT(-0.0));
    result = _mm_xor_pd(_mm_xor_pd(yh, quadrantSign), _mm_andnot_pd(oddSign, rSign));
    return undecided;
}

__attribute__((always_inline)) inline int SinCosFast(V x, int offset0, int offset1, V& result) {
    Reduced reduced;
    if (!ReduceFast(x, reduced)) {
        result = x;
        return 3;
    }
    return EvaluateFast(reduced, offset0, offset1, result);
}

// Fraction of x 2/pi: returns the quadrant (x 2/pi rounded to nearest,
// modulo 4) and r = x - quadrant pi/2 in [-pi/4, pi/4] as hi + lo, for
// finite x >= 0.78. Payne and Hanek's reduction: with x = M 2^E (M a 53-bit
// integer), the bits of 2/pi that weigh 4 or more in x 2/pi are skipped, and
// M times the next 256 bits gives the fraction to 2^-200 absolute.
int ReduceByBitsOfTwoOverPi(double x, double& hi, double& lo) {
    const uint64_t bits = ToBits(x);
    const int E = static_cast<int>(bits >> 52) - 1075;
    const uint64_t M = (bits & ((1ull << 52) - 1)) | (1ull << 52);
    // Bit i of 2/pi (i >= 1, after the binary point) adds M 2^(E - i), a
    // multiple of 4 for i <= E - 2.
    const int first = E - 1 > 1 ? E - 1 : 1;
    const int word = (first - 1) / 64;
    const int shift = (first - 1) % 64;
    uint64_t window[4];
    for (int w = 0; w < 4; ++w) {
        window[w] = kTwoOverPiBits[word + w] << shift;
        if (shift != 0) window[w] |= kTwoOverPiBits[word + w + 1] >> (64 - shift);
    }
    // product = M * window, 320 bits, limb 0 the least significant.
    uint64_t product[5];
    unsigned __int128 carry = 0;
    for (int w = 3; w >= 0; --w) {
        carry += static_cast<unsigned __int128>(M) * window[w];
        product[3 - w] = static_cast<uint64_t>(carry);
        carry >>= 64;
    }
    product[4] = static_cast<uint64_t>(carry);
    // x 2/pi = product 2^-point modulo 4 (point = first + 255 - E, 254..309).
    const int point = first + 255 - E;
    // 64 bits of the product from bit position up (zeros outside it).
    auto bitsAt = [&](int position) -> uint64_t {
        if (position >= 320 || position <= -64) return 0;
        if (position < 0) return product[0] << (-position);
        const int w = position / 64, s = position % 64;
        uint64_t v = product[w] >> s;
        if (s != 0 && w + 1 < 5) v |= product[w + 1] << (64 - s);
        return v;
    };
    auto clearFrom = [&](int position) {
        for (int w = 0; w < 5; ++w) {
            if (w * 64 >= position) product[w] = 0;
            else if ((w + 1) * 64 > position) product[w] &= (1ull << (position - w * 64)) - 1;
        }
    };
    int quadrant = static_cast<int>(bitsAt(point) & 3);
    // Keep the fraction's bits below the point; a fraction of 1/2 or more
    // becomes 1 - fraction with the next quadrant and a negative r.
    clearFrom(point);
    const bool negative = (bitsAt(point - 1) & 1) != 0;
    if (negative) {
        ++quadrant;
        // 2^point - fraction: the two's complement over 320 bits, cut to
        // the bits below the point.
        uint64_t borrow = 0;
        for (int w = 0; w < 5; ++w) {
            const uint64_t v = product[w];
            product[w] = 0 - v - borrow;
            borrow = (v != 0 || borrow != 0) ? 1 : 0;
        }
        clearFrom(point);
    }
    int top = -1;
    for (int w = 4; w >= 0 && top < 0; --w) {
        if (product[w] != 0) top = w * 64 + 63 - __builtin_clzll(product[w]);
    }
    if (top < 0) {
        hi = lo = 0.0;
        return quadrant & 3;
    }
    // The fraction's leading 128 bits as three non-overlapping doubles.
    const uint64_t a = bitsAt(top - 63);
    const uint64_t b = bitsAt(top - 127);
    const int scale = top - point;
    const double d1 = std::ldexp(static_cast<double>(a >> 11), scale - 52);
    const double d2 = std::ldexp(static_cast<double>(((a & 0x7FF) << 42) | (b >> 22)), scale - 105);
    const double d3 = std::ldexp(static_cast<double>(b & 0x3FFFFF), scale - 127);
    // r = fraction pi/2 in double-double.
    double h, l, m, me, n, ne, t, te, t2, te2;
    TwoProd(d1, kPio2[0], h, l);
    TwoProd(d1, kPio2[1], m, me);
    TwoProd(d2, kPio2[0], n, ne);
    TwoSum(l, m, t, te);
    TwoSum(t, n, t2, te2);
    const double rest = ((te + te2) + (me + ne)) + ((d1 * kPio2[2] + d2 * kPio2[1]) + d3 * kPio2[0]);
    double rh, rl;
    FastTwoSum(h, t2 + rest, rh, rl);
    hi = negative ? -rh : rh;
    lo = negative ? -rl : rl;
    return quadrant & 3;
}

// Accurate sine (offset 0) or cosine (offset 1).
double SinCosSlow(double x, int offset) {
    if (!(std::fabs(x) <= DBL_MAX)) return x - x;  // NaN for infinities and NaN
    const double ax = std::fabs(x);
    if (ax < kTinyAngle) return offset ? 1.0 : x;
    double rh = ax, rl = 0.0;
    int quadrant = 0;
    if (ax > 0.78) quadrant = ReduceByBitsOfTwoOverPi(ax, rh, rl);
    quadrant += offset;
    const bool cosine = quadrant & 1;
    bool negate = (quadrant & 2) != 0;
    if (!cosine && rh < 0) negate = !negate;
    if (offset == 0 && x < 0) negate = !negate;
    const double a = std::fabs(rh);
    // Rounded once, to nearest: a * 128 + 0.5 could round up a second time
    // (a = 2^-8 - 2^-61 gives j = 1), and a - j/128 would then be inexact.
    const int j = static_cast<int>(RoundNonNegative(a * 128.0));
    const DD z = Normalize(a - j * (1.0 / 128), rh < 0 ? -rl : rl);
    const DD z2 = Mul(z, z);
    // sin z = z (1 - z^2/3! + ... - z^12/13!), cos z - 1 = z^2 (-1/2! + ... + z^12/14!):
    // the first omitted terms are below 2^-120 relative for |z| <= 2^-8.
    const DD sinz = Mul(z, Horner(z2, kInvFactorial, 1, 2, 7, true));
    const DD cosz1 = Mul(z2, Neg(Horner(z2, kInvFactorial, 2, 2, 7, true)));
    const double* row = kRows[cosine][j];
    const DD A{row[0], row[1]};
    const DD B{row[4], row[5]};
    const DD y = Add(A, Add(Mul(A, cosz1), Mul(B, sinz)));
    return negate ? -y.hi : y.hi;
}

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
        cosineUndecided = EvaluateFast(reduced, 1, 1, cosine);
    }
    if (__builtin_expect(sineUndecided != 0, 0)) {
        sine = Decide(x, sine, sineUndecided, SinCosSlow, 0, 0);
    }
    if (__builtin_expect(cosineUndecided != 0, 0)) {
        cosine = Decide(x, cosine, cosineUndecided, SinCosSlow, 1, 1);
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
        const V both = SinCosPair(_mm_set1_pd(x[i]), 0, 1);
        sine[i] = _mm_cvtsd_f64(both);
        cosine[i] = _mm_cvtsd_f64(_mm_unpackhi_pd(both, both));
    }
}


double Sin(double x) { return _mm_cvtsd_f64(SinCosPair(_mm_set1_pd(x), 0, 0)); }
double Cos(double x) { return _mm_cvtsd_f64(SinCosPair(_mm_set1_pd(x), 1, 1)); }

void SinCos(double x, double& sine, double& cosine) {
    const V both = SinCosPair(_mm_set1_pd(x), 0, 1);
    sine = _mm_cvtsd_f64(both);
    cosine = _mm_cvtsd_f64(_mm_unpackhi_pd(both, both));
}

int SinPairFast(__m128d x, __m128d& result) { return SinCosFast(x, 0, 0, result); }
int CosPairFast(__m128d x, __m128d& result) { return SinCosFast(x, 1, 1, result); }
double SinAccurate(double x) { return SinCosSlow(x, 0); }
double CosAccurate(double x) { return SinCosSlow(x, 1); }

}  // namespace exactmath
