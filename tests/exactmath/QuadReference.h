// The reference for the correctly rounded math functions: GCC's quadmath
// evaluates each function in 113-bit precision, and the conversion to double
// rounds that to nearest. The reference is the correctly rounded value unless
// the exact value lies within about 2^-110 of a midpoint between two doubles,
// far closer than any argument these tests use.
#pragma once

#include <quadmath.h>

#include <algorithm>
#include <cfloat>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace quadref {

inline double Sin(double x) { return static_cast<double>(sinq(x)); }
inline double Cos(double x) { return static_cast<double>(cosq(x)); }
inline double Log(double x) { return static_cast<double>(logq(x)); }
// 2^x rounded to nearest, given a candidate that is usually it. quadmath's
// exp2q and expq take about 20 us each under Wine, its logq under 1 us, so
// the candidate is verified through the inverse: since 2^x increases, y is
// 2^x rounded to nearest exactly when x lies strictly between log2 of the
// midpoints from y to its neighbours (exact in 113 bits). Any other
// candidate is replaced by exp2q's value, which a comparison then rejects.
inline double Exp2(double x, double candidate) {
    if (std::isfinite(candidate) && candidate > 0) {
        const __float128 ln2 = logq(static_cast<__float128>(2));
        const __float128 y = candidate;
        const __float128 below = (y + std::nextafter(candidate, 0.0)) / 2;
        const __float128 above = (y + std::nextafter(candidate, HUGE_VAL)) / 2;
        if (logq(below) / ln2 < x && x < logq(above) / ln2) return candidate;
    }
    return static_cast<double>(exp2q(x));
}

// Bit for bit, the sign of zero included; any NaN equals any NaN.
inline bool Same(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs work(i) for i = 0 .. count - 1 on a few threads (the reference
// evaluations dominate the run time).
template <typename Work> void ParallelFor(unsigned count, Work work) {
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::atomic<unsigned> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (unsigned i = next++; i < count; i = next++) work(i);
        });
    }
    for (std::thread& th : pool) th.join();
}

}  // namespace quadref
