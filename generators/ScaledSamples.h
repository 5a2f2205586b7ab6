// The last step of the sine source's samples: value times amplitude,
// truncated toward zero to a 32-bit integer and narrowed to the sample
// width, four samples at a time with SSE2.
//
// Each lane gives the bits of the scalar rule static_cast<T>(static_cast<
// int32_t>(value * amplitude)): the product is the same IEEE product in
// either width, cvttpd2dq truncates toward zero as the scalar conversion
// does (and gives the same 0x80000000 for a value outside the 32-bit range),
// and the 16-bit narrowing keeps the low 16 bits, as the scalar cast does,
// instead of saturating.
#pragma once

#include <cstdint>
#include <emmintrin.h>

namespace scaledsamples {

// Four products truncated to 32-bit integers.
inline __m128i TruncateFour(const double* values, __m128d amplitude) {
    const __m128i low = _mm_cvttpd_epi32(_mm_mul_pd(_mm_loadu_pd(values), amplitude));
    const __m128i high = _mm_cvttpd_epi32(_mm_mul_pd(_mm_loadu_pd(values + 2), amplitude));
    return _mm_unpacklo_epi64(low, high);
}

// The four 32-bit lanes narrowed to T (sign-extended back to 32 bits).
template <typename T> inline __m128i Narrow(__m128i v);
template <> inline __m128i Narrow<int32_t>(__m128i v) { return v; }
template <> inline __m128i Narrow<int16_t>(__m128i v) {
    return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
}

// Stores four narrowed lanes (already within T's range, so the saturating
// pack changes nothing).
inline void StoreFour(int32_t* out, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}
inline void StoreFour(int16_t* out, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(v, v));
}

// The four 32-bit lanes added into two 64-bit lanes.
inline __m128i AddWide(__m128i sum, __m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    return _mm_add_epi64(sum, _mm_add_epi64(_mm_unpacklo_epi32(v, sign), _mm_unpackhi_epi32(v, sign)));
}

inline int64_t Total(__m128i sum) {
    return _mm_cvtsi128_si64(sum) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum));
}

inline int32_t TruncateOne(double value, double amplitude) {
    return static_cast<int32_t>(value * amplitude);
}

// out[i] = T(int32(values[i] * amplitude)) for i < count.
template <typename T> void Store(const double* values, unsigned count, double amplitude, T* out) {
    const __m128d a = _mm_set1_pd(amplitude);
    unsigned i = 0;
    for (; i + 4 <= count; i += 4) StoreFour(out + i, Narrow<T>(TruncateFour(values + i, a)));
    for (; i < count; ++i) out[i] = static_cast<T>(TruncateOne(values[i], amplitude));
}

// The same samples, stored when out is not null; returns their sum.
template <typename T>
int64_t StoreAndSum(const double* values, unsigned count, double amplitude, T* out) {
    const __m128d a = _mm_set1_pd(amplitude);
    __m128i sum = _mm_setzero_si128();
    unsigned i = 0;
    if (out) {
        for (; i + 4 <= count; i += 4) {
            const __m128i v = Narrow<T>(TruncateFour(values + i, a));
            StoreFour(out + i, v);
            sum = AddWide(sum, v);
        }
    } else {
        for (; i + 4 <= count; i += 4) sum = AddWide(sum, Narrow<T>(TruncateFour(values + i, a)));
    }
    int64_t total = Total(sum);
    for (; i < count; ++i) {
        const T s = static_cast<T>(TruncateOne(values[i], amplitude));
        total += s;
        if (out) out[i] = s;
    }
    return total;
}

}  // namespace scaledsamples
