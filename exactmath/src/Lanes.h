// The vector operations of the log and 2^x fast paths at two widths: two
// lanes with SSE2 (every x86-64 processor) and four with AVX2 (chosen at run
// time where the processor and the system support it), and the blocks built
// on them. A fast path is written once, in terms of these names, and
// compiled once in each namespace (see Log.cpp, Exp2.cpp), as is the lane
// loop (LaneLoop.inc): every lane then performs the same IEEE operations in
// the same order at either width, so the results are identical to the bit.
// The AVX2 functions are compiled for AVX2 alone (no FMA: no fused
// multiply-add, and -ffp-contract=off holds) and are reached only when
// gUseAvx2 is set.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace exactmath {
namespace lanes {

// A fast path's constants: each value four times, 32 bytes aligned, so
// either width loads it whole, from memory (a lone load per use that the
// processor folds into the operation) rather than from copies the compiler
// would make on the stack before every block.
struct alignas(32) Splat4 {
    double v[4];
};
struct alignas(32) SplatBits4 {
    uint64_t v[4];
};
constexpr Splat4 Splat(double d) { return Splat4{{d, d, d, d}}; }
constexpr SplatBits4 SplatBits(uint64_t u) { return SplatBits4{{u, u, u, u}}; }

// The constants' address, hidden from the optimizer, so that it keeps the
// loads where they are used.
template <typename T> inline const T* Opaque(const T* p) {
    __asm__("" : "+r"(p));
    return p;
}

// Set at start-up when the processor has AVX2 and the system saves its
// registers: the blocks then take four lanes at a time.
extern bool gUseAvx2;

typedef double (*SlowPath)(double x);

namespace sse2 {

typedef __m128d V;
typedef __m128i VI;
constexpr int kLanes = 2;
constexpr int kAll = 3;

inline V Load(const Splat4& c) { return _mm_load_pd(c.v); }
inline VI Load(const SplatBits4& c) { return _mm_load_si128(reinterpret_cast<const __m128i*>(c.v)); }
inline V LoadU(const double* p) { return _mm_loadu_pd(p); }
inline void StoreU(double* p, V v) { _mm_storeu_pd(p, v); }
inline V And(V a, V b) { return _mm_and_pd(a, b); }
inline V AndNot(V a, V b) { return _mm_andnot_pd(a, b); }
inline V CmpGe(V a, V b) { return _mm_cmpge_pd(a, b); }
inline V CmpLe(V a, V b) { return _mm_cmple_pd(a, b); }
inline V CmpLt(V a, V b) { return _mm_cmplt_pd(a, b); }
inline V CmpEq(V a, V b) { return _mm_cmpeq_pd(a, b); }
inline int MoveMask(V a) { return _mm_movemask_pd(a); }
inline VI AsBits(V a) { return _mm_castpd_si128(a); }
inline V AsDouble(VI a) { return _mm_castsi128_pd(a); }
inline VI Add64(VI a, VI b) { return _mm_add_epi64(a, b); }
inline VI Sub64(VI a, VI b) { return _mm_sub_epi64(a, b); }
inline VI AndBits(VI a, VI b) { return _mm_and_si128(a, b); }
inline VI AndNotBits(VI a, VI b) { return _mm_andnot_si128(a, b); }
template <int n> inline VI ShiftLeft64(VI a) { return _mm_slli_epi64(a, n); }
template <int n> inline VI ShiftRight64(VI a) { return _mm_srli_epi64(a, n); }
template <int n> inline VI ShiftLeft32(VI a) { return _mm_slli_epi32(a, n); }

// The low 16 bits of each lane (table offsets below 2^16).
inline void Offsets(VI v, int (&o)[2]) {
    o[0] = _mm_cvtsi128_si32(v);
    o[1] = _mm_extract_epi16(v, 4);
}
// The high 32 bits of each lane shifted right by n (arithmetic), as doubles.
template <int n> inline V HighWordsToDouble(VI v) {
    return _mm_cvtepi32_pd(_mm_shuffle_epi32(_mm_srai_epi32(v, n), _MM_SHUFFLE(3, 1, 3, 1)));
}
// Table columns: entry o[i] bytes from base, in lane i; pairs of columns
// from rows of 2 doubles (16 bytes aligned).
inline V Column(const char* base, const int (&o)[2]) {
    return _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(base + o[0])),
                        reinterpret_cast<const double*>(base + o[1]));
}
inline void Columns(const char* base, const int (&o)[2], V& c0, V& c1) {
    const V r0 = _mm_load_pd(reinterpret_cast<const double*>(base + o[0]));
    const V r1 = _mm_load_pd(reinterpret_cast<const double*>(base + o[1]));
    c0 = _mm_unpacklo_pd(r0, r1);
    c1 = _mm_unpackhi_pd(r0, r1);
}

#include "LaneLoop.inc"

// The fast path at two lanes, then the accurate path for the lanes it
// leaves undecided: the scalar functions (x in both lanes) and a block's
// odd last argument.
template <int (*Fast)(V, V&)> __attribute__((always_inline)) inline V Pair(V x, SlowPath slow) {
    V result;
    const int undecided = Fast(x, result);
    if (__builtin_expect(undecided != 0, 0)) result = Decide(x, result, undecided, slow);
    return result;
}

// The rest of a block from x[i] on: pairs, then the odd last argument.
template <int (*Fast)(V, V&)>
inline void PairsFrom(const double* x, double* y, unsigned count, unsigned i, SlowPath slow) {
    i += Run<Fast>(x + i, y + i, count - i, slow);
    if (i < count) y[i] = _mm_cvtsd_f64(Pair<Fast>(_mm_set1_pd(x[i]), slow));
}

}  // namespace sse2

#pragma GCC push_options
#pragma GCC target("avx2")

namespace avx2 {

typedef __m256d V;
typedef __m256i VI;
constexpr int kLanes = 4;
constexpr int kAll = 15;

inline V Load(const Splat4& c) { return _mm256_load_pd(c.v); }
inline VI Load(const SplatBits4& c) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(c.v)); }
inline V LoadU(const double* p) { return _mm256_loadu_pd(p); }
inline void StoreU(double* p, V v) { _mm256_storeu_pd(p, v); }
inline V And(V a, V b) { return _mm256_and_pd(a, b); }
inline V AndNot(V a, V b) { return _mm256_andnot_pd(a, b); }
// The predicates of SSE2's cmpge, cmple, cmplt and cmpeq (NaN: false).
inline V CmpGe(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OS); }
inline V CmpLe(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OS); }
inline V CmpLt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
inline V CmpEq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
inline int MoveMask(V a) { return _mm256_movemask_pd(a); }
inline VI AsBits(V a) { return _mm256_castpd_si256(a); }
inline V AsDouble(VI a) { return _mm256_castsi256_pd(a); }
inline VI Add64(VI a, VI b) { return _mm256_add_epi64(a, b); }
inline VI Sub64(VI a, VI b) { return _mm256_sub_epi64(a, b); }
inline VI AndBits(VI a, VI b) { return _mm256_and_si256(a, b); }
inline VI AndNotBits(VI a, VI b) { return _mm256_andnot_si256(a, b); }
template <int n> inline VI ShiftLeft64(VI a) { return _mm256_slli_epi64(a, n); }
template <int n> inline VI ShiftRight64(VI a) { return _mm256_srli_epi64(a, n); }
template <int n> inline VI ShiftLeft32(VI a) { return _mm256_slli_epi32(a, n); }

inline void Offsets(VI v, int (&o)[4]) {
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    o[0] = _mm_cvtsi128_si32(lo);
    o[1] = _mm_extract_epi16(lo, 4);
    o[2] = _mm_cvtsi128_si32(hi);
    o[3] = _mm_extract_epi16(hi, 4);
}
template <int n> inline V HighWordsToDouble(VI v) {
    const __m256i words = _mm256_permutevar8x32_epi32(_mm256_srai_epi32(v, n), _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7));
    return _mm256_cvtepi32_pd(_mm256_castsi256_si128(words));
}
inline V Column(const char* base, const int (&o)[4]) {
    const __m128d a = _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(base + o[0])),
                                   reinterpret_cast<const double*>(base + o[1]));
    const __m128d b = _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(base + o[2])),
                                   reinterpret_cast<const double*>(base + o[3]));
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(a), b, 1);
}
inline void Columns(const char* base, const int (&o)[4], V& c0, V& c1) {
    // {r0, r2} and {r1, r3}: the unpacks pair them within each half.
    const V a = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(reinterpret_cast<const double*>(base + o[0]))),
                                     _mm_load_pd(reinterpret_cast<const double*>(base + o[2])), 1);
    const V b = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(reinterpret_cast<const double*>(base + o[1]))),
                                     _mm_load_pd(reinterpret_cast<const double*>(base + o[3])), 1);
    c0 = _mm256_unpacklo_pd(a, b);
    c1 = _mm256_unpackhi_pd(a, b);
}

#include "LaneLoop.inc"

// A whole block in one function compiled for AVX2: four lanes at a time,
// then the pairs and the last argument with the same two-lane code as
// without AVX2.
template <int (*Fast)(V, V&), int (*Fast2)(sse2::V, sse2::V&)>
void Block(const double* x, double* y, unsigned count, SlowPath slow) {
    sse2::PairsFrom<Fast2>(x, y, count, Run<Fast>(x, y, count, slow), slow);
}

}  // namespace avx2

#pragma GCC pop_options

// y[i] = f(x[i]) for i < count, y may be x: four lanes at a time where
// gUseAvx2 is set, else two. Fast2 and Fast4 are f's fast path at either
// width, slow its accurate path.
template <int (*Fast2)(sse2::V, sse2::V&), int (*Fast4)(avx2::V, avx2::V&)>
inline void Block(const double* x, double* y, unsigned count, SlowPath slow) {
    if (gUseAvx2) {
        avx2::Block<Fast4, Fast2>(x, y, count, slow);
    } else {
        sse2::PairsFrom<Fast2>(x, y, count, 0, slow);
    }
}

}  // namespace lanes
}  // namespace exactmath
