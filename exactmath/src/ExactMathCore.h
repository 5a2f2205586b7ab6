// The arithmetic the kernels share: error-free transformations, the
// two-lane helpers of the sine and cosine fast path, double-double
// arithmetic for their first accurate stage, triple-double arithmetic for
// the last accurate stage of every function, and the hand-over of the
// lanes the sine and cosine fast path leaves undecided.
//
// Notation: a double-double value is hi + lo with |lo| <= ulp(hi)/2. The
// error-free transformations below are exact in round-to-nearest double
// arithmetic without fused multiply-add (the build keeps -ffp-contract=off):
//  - TwoSum(a, b) = (s, e) with s = fl(a + b), s + e = a + b (Knuth);
//  - FastTwoSum is the same when |a| >= |b| or a = 0 (Dekker);
//  - TwoProd(a, b) = (p, e) with p = fl(a * b), p + e = a * b (Dekker, with
//    Veltkamp's split into two 26-bit halves).
//
// Why rounding tests work: no value of these functions at a double argument
// is itself a midpoint between two doubles (the only rational values are
// sin 0, cos 0, log 1 and 2^integer, which are doubles and come out
// exactly), so a stage whose proven error interval around its result holds
// no midpoint has the correctly rounded value. Each kernel states its own
// test (SinCos.cpp, Log.cpp, Exp2.cpp).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace exactmath {
namespace core {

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
// an 8-byte load and a shuffle, two instructions where one will do; the
// sine and cosine fast path uses some 40 of them per call, and an asm load,
// which hides that the lanes are equal, saves about 6% of its time. Each
// site keeps its own 16-byte constant (constexpr: no guard, nothing done at
// run time).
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

// ---- Double-double arithmetic (the sine's and cosine's first accurate stage)

struct DD {
    double hi;
    double lo;
};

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

// ---- Triple-double arithmetic for accurate paths near 2^-150 -----------------
//
// A triple-double value is hi + mid + lo, after the triple-double arithmetic
// of Lauter ("Basic building blocks for a triple-double intermediate
// format", 2005), with the error bounds below derived for these exact
// sequences of operations (u = 2^-53, the unit roundoff).
//
// Normalized: |mid| <= ulp(hi) and |lo| <= ulp(mid) (ulp-nonoverlapping;
// so |mid| <= 2^-52 |hi| and |lo| <= 2^-104 |hi|), and a zero part is
// followed by zeros only. The value then carries at least 157 bits. Every
// operation below takes normalized operands (except Renormalize3, which
// takes any three doubles) and returns a normalized result. The tables'
// triple-doubles (tablegen's Parts with 3 parts: each part the nearest
// double to what the ones before leave) are normalized, and so is {d, 0, 0}
// and a double-double {hi, lo, 0} with |lo| <= ulp(hi).
//
// Range: the bounds hold while no part overflows and the error terms of
// the products do not underflow: |hi| of the operands and of the result
// between 2^-916 and 2^995 (the kernels scale by powers of two outside).
//
// The accurate paths use them rarely (well under one argument in 1000), so
// they favour robust operations over the last cycle: every result is
// renormalized, and the sums use TwoSum, never FastTwoSum.

struct TD {
    double hi;
    double mid;
    double lo;
};

inline TD ToTD(double a) { return TD{a, 0.0, 0.0}; }
inline TD Make3(const double (&parts)[3]) { return TD{parts[0], parts[1], parts[2]}; }
inline TD Neg(TD a) { return TD{-a.hi, -a.mid, -a.lo}; }

// a + b + c as a normalized triple-double, exactly, for any finite a, b, c
// (no precondition on their order or overlap). Two passes of TwoSum:
//  - from the bottom, s + e2 = b + c, h + e1 = a + s and m + l = e1 + e2,
//    all exact, so h + m + l = a + b + c and |l| <= ulp(m)/2;
//  - if a + s cancelled (Sterbenz: exact), e1 = 0, l = 0 and m = e2; else
//    |h| >= |s|/2, so |e1| <= u |h|, |e2| <= 2u |h| and |m| <= 3u |h| (1 + u);
//  - h2 + m2 = h + m and m3 + l3 = m2 + l, exact: |m2| <= ulp(h2)/2, and
//    |l| <= u |m| is below 3.1 u ulp(h2), so |m3| <= ulp(h2); |l3| <= ulp(m3)/2.
inline TD Renormalize3(double a, double b, double c) {
    double s, e2, h, e1, m, l, h2, m2, m3, l3;
    TwoSum(b, c, s, e2);
    TwoSum(a, s, h, e1);
    TwoSum(e1, e2, m, l);
    TwoSum(h, m, h2, m2);
    TwoSum(m2, l, m3, l3);
    return TD{h2, m3, l3};
}

// a + b. Error: |result - (a + b)| <= 2^-154 (|a.hi| + |b.hi|), so relative
// to the sum below 2^-153.9 when the operands have the same sign, or when
// |b| <= |a|/2 below 2^-152.3; under cancellation the relative error grows
// as |a| + |b| over |a + b|, as for any sum of rounded operands.
// Why: with S = |a.hi| + |b.hi|, the his' TwoSum error e0 (<= u S) and the
// mids' sum s1 (<= 2^-51 S (1 + u)) add exactly into t1 + f1; what is left,
// f1 (<= 3u^2 S), the mids' TwoSum error e1 (<= 2u^2 S) and the los' sum
// (<= 4u^2 S), is added in three roundings of at most 4, 5 and 9 u^3 S:
// 18 u^3 S < 2^-154 S. Renormalize3 is exact.
inline TD Add(TD a, TD b) {
    double s0, e0, s1, e1, t1, f1;
    TwoSum(a.hi, b.hi, s0, e0);
    TwoSum(a.mid, b.mid, s1, e1);
    const double s2 = a.lo + b.lo;
    TwoSum(e0, s1, t1, f1);
    return Renormalize3(s0, t1, (f1 + e1) + s2);
}

// a b. Error: |result - a b| <= 2^-152 |a.hi b.hi|, below 2^-151.9 |a b|.
// Why: with P = |a.hi b.hi|, the products hi hi, hi mid and mid hi are
// exact (TwoProd), and their leading parts sum exactly into p0 + t1 + f1 +
// e1; the rest, the TwoProd errors q1, q2 (<= 2u^2 P each), e1 (<= 4u^2 P),
// f1 (<= 5u^2 P), mid mid, hi lo and lo hi (<= 4u^2 P each) and mid lo,
// lo mid (<= 8u^3 P each) is summed with roundings adding up to 83 u^3 P <
// 2^-152.6 P; lo lo (<= 2^-208 P) is left out.
inline TD Mul(TD a, TD b) {
    double p0, q0, p1, q1, p2, q2, s1, e1, t1, f1;
    TwoProd(a.hi, b.hi, p0, q0);
    TwoProd(a.hi, b.mid, p1, q1);
    TwoProd(a.mid, b.hi, p2, q2);
    TwoSum(p1, p2, s1, e1);
    TwoSum(q0, s1, t1, f1);
    const double w1 = (a.mid * b.lo + a.lo * b.mid) + (a.hi * b.lo + a.lo * b.hi);
    const double w2 = a.mid * b.mid + w1;
    return Renormalize3(p0, t1, ((q1 + q2) + (e1 + f1)) + w2);
}

// The double nearest to hi + mid + lo (ties to even), exactly: a rounding
// of the value the triple-double represents, not of an approximation of it.
// For a normalized a whose nearest double is normal (2^-1022 <= |result|,
// no overflow). hi + mid = s + e exactly, and e + lo = t + t2 exactly with
// |t2| <= ulp(t)/2 and |t| <= ulp(s). s + t rounds to r; if s + t is not a
// midpoint, s + t + t2 lies on the same side of every midpoint (a midpoint
// near s is a double of t's binade or the next, at least ulp(t)/2 away from
// t, and |t2| stays below that), so r is the answer. If s + t is a midpoint
// (r + d with |d| half the spacing towards d), t2 decides: beyond it, the
// neighbour r + 2d; short of it or at it, r (ties to even, as the rounding
// of s + t already did).
inline double RoundToNearest(TD a) {
    double s, e, t, t2, r, d;
    TwoSum(a.hi, a.mid, s, e);
    TwoSum(e, a.lo, t, t2);
    TwoSum(s, t, r, d);
    if (d == 0 || t2 == 0) return r;
    // The neighbour of r on d's side; d is half the gap exactly at a midpoint.
    uint64_t bits;
    std::memcpy(&bits, &r, sizeof bits);
    bits += ((d > 0) == (r > 0)) ? 1 : static_cast<uint64_t>(-1);
    double neighbour;
    std::memcpy(&neighbour, &bits, sizeof neighbour);
    if ((neighbour - r) != 2 * d) return r;
    return ((t2 > 0) == (d > 0)) ? neighbour : r;
}

// ---- Lanes the fast paths leave undecided ------------------------------------

// The accurate path of one lane; offset as the caller's fast path has it
// (the sine and cosine kernels tell sine lanes from cosine lanes by it).
typedef double (*SlowPath)(double x, int offset);

// Out of line, so that the fast loops keep their registers.
inline __attribute__((noinline)) V Decide(V x, V result, int undecided, SlowPath slow, int offset0,
                                          int offset1) {
    double in[2], out[2];
    _mm_storeu_pd(in, x);
    _mm_storeu_pd(out, result);
    if (undecided & 1) out[0] = slow(in[0], offset0);
    if (undecided & 2) out[1] = slow(in[1], offset1);
    return _mm_loadu_pd(out);
}

}  // namespace core
}  // namespace exactmath
