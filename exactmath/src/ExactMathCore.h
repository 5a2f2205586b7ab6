// The arithmetic the kernels share: error-free transformations, the
// two-lane helpers of the fast paths, double-double arithmetic for the
// accurate paths, and the hand-over of undecided lanes.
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
inline DD Horner(DD x, const double (*coefficients)[2], int first, int step, int count,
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
