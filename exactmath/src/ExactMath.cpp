// Correctly rounded sin, cos, log and 2^x: SSE2 fast paths with a rounding
// test, double-double accurate paths for the arguments the test rejects.
//
// Notation: a double-double value is hi + lo with |lo| <= ulp(hi)/2. The
// error-free transformations below are exact in round-to-nearest double
// arithmetic without fused multiply-add (the build keeps -ffp-contract=off):
//  - TwoSum(a, b) = (s, e) with s = fl(a + b), s + e = a + b (Knuth);
//  - FastTwoSum is the same when |a| >= |b| or a = 0 (Dekker);
//  - TwoProd(a, b) = (p, e) with p = fl(a * b), p + e = a * b (Dekker, with
//    Veltkamp's split into two 26-bit halves).
//
// The rounding test. The fast paths end with FastTwoSum, giving the result
// as yh + yl with yh = fl(yh + yl), and a bound err on |exact - (yh + yl)|.
// If yh + (yl + err) and yh + (yl - err) both round to yh, every value in
// between rounds to yh as well (rounding is monotonic), the exact value
// among them (the test computes the end on yl's side; see Undecided).
// Otherwise the interval holds a midpoint between two doubles and the lane
// goes to the accurate path. No value of these functions at a
// double argument is itself a midpoint: the only rational values are sin 0,
// cos 0, log 1 and 2^integer, which are doubles and come out exactly.
//
// The accurate paths evaluate the same reductions in double-double
// arithmetic to a relative error below 2^-100 and return the nearest double
// to their result: correct unless the exact value lies within 2^-100 of a
// midpoint, which, for the tens of millions of arguments checked against an
// independent 113-bit evaluation, never happened (a double argument's
// function value is that close to a midpoint with probability about 2^-47).
#include "ExactMathInternal.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ExactMathTables.h"

namespace exactmath {
namespace {

using namespace tables;

typedef __m128d V;

// ---- Error-free transformations (double and two-lane) ----------------------

template <typename T> inline void TwoSum(T a, T b, T& s, T& e) {
    s = a + b;
    const T bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

template <typename T> inline void FastTwoSum(T a, T b, T& s, T& e) {
    s = a + b;
    e = b - (s - a);
}

template <typename T> inline void Split(T a, T& hi, T& lo) {
    const T c = a * 134217729.0;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}

template <typename T> inline void TwoProd(T a, T b, T& p, T& e) {
    p = a * b;
    T ah, al, bh, bl;
    Split(a, ah, al);
    Split(b, bh, bl);
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// SPLAT(d): a constant of two equal lanes, loaded whole; SPLAT_BITS(u) the
// same for two equal 64-bit integer lanes. GCC builds such a constant from
// an 8-byte load and a shuffle, two instructions where one will do; the fast
// paths use some 40 of them per call, and an asm load, which hides that the
// lanes are equal, saves about 6% of their time. Each site keeps its own
// 16-byte constant (constexpr: no guard, nothing done at run time).
template <typename T> struct alignas(16) Lanes {
    T lane[2];
};
template <typename Vector, typename T> inline Vector Load(const Lanes<T>& c) {
    Vector v;
    __asm__("movdqa %1, %0" : "=x"(v) : "m"(c));
    return v;
}
#define LANES(T, value) \
    ([]() -> const Lanes<T>& { static constexpr Lanes<T> c{{(value), (value)}}; return c; }())
#define SPLAT(d) Load<V>(LANES(double, d))
#define SPLAT_BITS(u) Load<__m128i>(LANES(uint64_t, u))
inline V AbsV(V a) { return _mm_andnot_pd(SPLAT(-0.0), a); }
inline int Low32(__m128i v) { return _mm_cvtsi128_si32(v); }
inline int High32(__m128i v) { return _mm_cvtsi128_si32(_mm_srli_si128(v, 8)); }
inline V Bits(uint64_t lane0, uint64_t lane1) {
    return _mm_castsi128_pd(_mm_set_epi64x(static_cast<long long>(lane1),
                                           static_cast<long long>(lane0)));
}
inline double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline uint64_t ToBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Adding and subtracting 1.5 * 2^52 rounds a double of magnitude below 2^51
// to the nearest integer; the low 32 bits of the sum are that integer in
// two's complement.
constexpr double kRoundMagic = 0x1.8p52;

// The integer nearest to x (ties to even) for 0 <= x, without the library.
inline double RoundNonNegative(double x) { return x >= 0x1p52 ? x : (x + 0x1p52) - 0x1p52; }

// Bit 0 / bit 1: lanes whose rounding test failed. Only the end of the
// interval on yl's side can cross a midpoint: the other end lies within err
// of yh, and the callers keep err below 2^-55 |yh|, less than half the
// spacing of the doubles on either side of yh (at least 2^-53 |yh|).
inline int Undecided(V yh, V yl, V err) {
    const V towardYl = _mm_or_pd(err, _mm_and_pd(yl, SPLAT(-0.0)));
    return 3 & ~_mm_movemask_pd(_mm_cmpeq_pd(yh + (yl + towardYl), yh));
}

// ---- Double-double arithmetic of the accurate paths --------------------------

struct DD {
    double hi;
    double lo;
};

inline DD Make(const double (&pair)[2]) { return DD{pair[0], pair[1]}; }
inline DD Neg(DD a) { return DD{-a.hi, -a.lo}; }

inline DD Add(DD a, DD b) {
    double s, e, t, f;
    TwoSum(a.hi, b.hi, s, e);
    TwoSum(a.lo, b.lo, t, f);
    e += t;
    FastTwoSum(s, e, s, e);
    e += f;
    FastTwoSum(s, e, s, e);
    return DD{s, e};
}

inline DD Mul(DD a, DD b) {
    double p, e;
    TwoProd(a.hi, b.hi, p, e);
    e += a.hi * b.lo + a.lo * b.hi;
    FastTwoSum(p, e, p, e);
    return DD{p, e};
}

inline DD Normalize(double hi, double lo) {
    DD r;
    TwoSum(hi, lo, r.hi, r.lo);
    return r;
}

// Horner's scheme c[first] + x (c[first + step] + x (...)) over count
// coefficients with alternating signs when alternate is set.
DD Horner(DD x, const double (*coefficients)[2], int first, int step, int count,
          bool alternate) {
    const int last = first + step * (count - 1);
    const bool lastNegative = alternate && ((count - 1) & 1);
    DD acc = lastNegative ? Neg(Make(coefficients[last])) : Make(coefficients[last]);
    for (int m = count - 2; m >= 0; --m) {
        const DD c = Make(coefficients[first + step * m]);
        acc = Add(Mul(acc, x), (alternate && (m & 1)) ? Neg(c) : c);
    }
    return acc;
}

// ---- sin and cos -------------------------------------------------------------

// pi/2 = kPio2[0] + kPio2[1] + kPio2[2] to about 2^-161, and the Veltkamp
// halves of the first two parts.
constexpr double kPio2[3] = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54, -0x1.f1976b7ed8fbcp-110};
constexpr double kPio2Hi0 = 0x1.921fb58000000p+0, kPio2Lo0 = -0x1.dde9740000000p-27;
constexpr double kPio2Hi1 = 0x1.1a62630000000p-54, kPio2Lo1 = 0x1.8a2e038000000p-81;
// pi/2 = kPio2Short0 + kPio2Short1 + kPio2Short2 to 2^-114, the first
// two parts with 27 and 25 significant bits.
constexpr double kPio2Short0 = 0x1.921fb54000000p+0, kPio2Short1 = 0x1.10b4610000000p-30,
                 kPio2Short2 = 0x1.a62633145c06ep-58;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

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

// ---- 2^x ---------------------------------------------------------------------

constexpr double kLn2[3] = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56, 0x1.7b57a079a1934p-111};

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

// ---- log -------------------------------------------------------------------

// x = 2^k m with m in [0.703125, 1.40625); the top 7 bits of m's position in
// that range pick c (9 significant bits, close to 1/m) and -log c, so that
// z = m c - 1 has |z| <= 2^-7 and log x = k ln 2 - log c + log(1 + z).
constexpr uint64_t kLogOffset = 0x3FE6800000000000ull;  // the bits of 0.703125
// ln 2 with its first part cut to 42 bits, so that k times it is exact.
constexpr double kLn2Hi42 = 0x1.62e42fefa3800p-1, kLn2Mid = 0x1.ef35793c76730p-45,
                 kLn2Lo = 0x1.f97b57a079a19p-103;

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

// ---- Lanes the fast paths leave undecided ------------------------------------

typedef double (*SlowPath)(double x, int offset);
double Exp2SlowLane(double x, int) { return Exp2Slow(x); }
double LogSlowLane(double x, int) { return LogSlow(x); }

// Out of line, so that the fast loops keep their registers.
__attribute__((noinline)) V Decide(V x, V result, int undecided, SlowPath slow, int offset0,
                                   int offset1) {
    double in[2], out[2];
    _mm_storeu_pd(in, x);
    _mm_storeu_pd(out, result);
    if (undecided & 1) out[0] = slow(in[0], offset0);
    if (undecided & 2) out[1] = slow(in[1], offset1);
    return _mm_loadu_pd(out);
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

__attribute__((always_inline)) inline V Exp2PairImpl(V x) {
    V result;
    const int undecided = Exp2Fast(x, result);
    if (__builtin_expect(undecided != 0, 0)) result = Decide(x, result, undecided, Exp2SlowLane, 0, 0);
    return result;
}

__attribute__((always_inline)) inline V LogPairImpl(V x) {
    V result;
    const int undecided = LogFast(x, result);
    if (__builtin_expect(undecided != 0, 0)) result = Decide(x, result, undecided, LogSlowLane, 0, 0);
    return result;
}

}  // namespace

void SinBlock(const double* x, double* y, unsigned count) {
    unsigned i = 0;
    for (; i + 1 < count; i += 2) _mm_storeu_pd(y + i, SinCosPair(_mm_loadu_pd(x + i), 0, 0));
    if (i < count) y[i] = _mm_cvtsd_f64(SinCosPair(_mm_set1_pd(x[i]), 0, 0));
}

void Exp2Block(const double* x, double* y, unsigned count) {
    unsigned i = 0;
    for (; i + 1 < count; i += 2) _mm_storeu_pd(y + i, Exp2PairImpl(_mm_loadu_pd(x + i)));
    if (i < count) y[i] = _mm_cvtsd_f64(Exp2PairImpl(_mm_set1_pd(x[i])));
}

void LogBlock(const double* x, double* y, unsigned count) {
    unsigned i = 0;
    for (; i + 1 < count; i += 2) _mm_storeu_pd(y + i, LogPairImpl(_mm_loadu_pd(x + i)));
    if (i < count) y[i] = _mm_cvtsd_f64(LogPairImpl(_mm_set1_pd(x[i])));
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

double Log(double x) { return _mm_cvtsd_f64(LogPairImpl(_mm_set1_pd(x))); }
double Exp2(double x) { return _mm_cvtsd_f64(Exp2PairImpl(_mm_set1_pd(x))); }

int SinPairFast(__m128d x, __m128d& result) { return SinCosFast(x, 0, 0, result); }
int CosPairFast(__m128d x, __m128d& result) { return SinCosFast(x, 1, 1, result); }
int LogPairFast(__m128d x, __m128d& result) { return LogFast(x, result); }
int Exp2PairFast(__m128d x, __m128d& result) { return Exp2Fast(x, result); }
double SinAccurate(double x) { return SinCosSlow(x, 0); }
double CosAccurate(double x) { return SinCosSlow(x, 1); }
double LogAccurate(double x) { return LogSlow(x); }
double Exp2Accurate(double x) { return Exp2Slow(x); }

}  // namespace exactmath
