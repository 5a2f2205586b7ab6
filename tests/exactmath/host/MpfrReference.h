// The reference of the native exactmath tests: MPFR's sin, cos, log and
// exp2, which round correctly to any precision. Evaluated at 53 bits, round
// to nearest, in binary64's exponent range with MPFR's subnormal emulation
// (mpfr_subnormalize), the result is the binary64 value IEEE 754 asks for:
// the double nearest to the exact value, ties to even, the subnormals, the
// overflow to infinity and the signs of zeros included. MPFR decides the
// exact cases (sin 0, cos 0, log 1, 2^integer) and the hardest arguments
// with as much precision as each needs (Ziv's strategy).
#pragma once

#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace mpfrref {

enum class Function { Sin, Cos, Log, Exp2 };

inline const char* NameOf(Function f) {
    switch (f) {
        case Function::Sin: return "sin";
        case Function::Cos: return "cos";
        case Function::Log: return "log";
        case Function::Exp2: return "exp2";
    }
    return "?";
}

// One thread's MPFR numbers. MPFR keeps its exponent range per thread (it is
// built thread-safe), so each thread sets binary64's range for itself.
class Evaluator {
public:
    Evaluator() {
        mpfr_set_emin(-1073);  // 2^-1074 = 0.5 2^-1073: the smallest subnormal
        mpfr_set_emax(1024);   // below 2^1024 = 0.5 2^1025: the largest double
        mpfr_init2(x_, 53);
        mpfr_init2(y_, 53);
    }
    ~Evaluator() {
        mpfr_clear(x_);
        mpfr_clear(y_);
    }
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    double operator()(Function f, double x) {
        mpfr_set_d(x_, x, MPFR_RNDN);  // exact: 53 bits, the range covers every double
        int inexact = 0;
        switch (f) {
            case Function::Sin: inexact = mpfr_sin(y_, x_, MPFR_RNDN); break;
            case Function::Cos: inexact = mpfr_cos(y_, x_, MPFR_RNDN); break;
            case Function::Log: inexact = mpfr_log(y_, x_, MPFR_RNDN); break;
            case Function::Exp2: inexact = mpfr_exp2(y_, x_, MPFR_RNDN); break;
        }
        inexact = mpfr_check_range(y_, inexact, MPFR_RNDN);
        mpfr_subnormalize(y_, inexact, MPFR_RNDN);
        return mpfr_get_d(y_, MPFR_RNDN);
    }

private:
    mpfr_t x_, y_;
};

// Bit for bit, the sign of zero included; any NaN equals any NaN.
inline bool Same(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Up to 4, as the machine has them: what ctest reserves for these tests.
inline unsigned DefaultThreads() { return std::max(1u, std::min(4u, std::thread::hardware_concurrency())); }

// Runs work(i, state) for i = 0 .. count - 1 on `threads` threads, each with
// a State of its own (MPFR numbers are not shared between threads, and MPFR
// keeps its exponent range per thread). Without a thread-safe MPFR, on one
// thread.
template <typename State, typename Work> void ParallelFor(uint64_t count, unsigned threads, Work work) {
    if (threads == 0 || !mpfr_buildopt_tls_p()) threads = 1;
    std::atomic<uint64_t> next{0};
    auto run = [&] {
        State state;
        for (uint64_t i = next++; i < count; i = next++) work(i, state);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
    run();
    for (std::thread& th : pool) th.join();
}

// The same with an Evaluator per thread, on DefaultThreads() threads (the
// references dominate the run time).
template <typename Work> void ParallelFor(uint64_t count, Work work) {
    ParallelFor<Evaluator>(count, DefaultThreads(), work);
}

// References of many arguments, computed in parallel.
inline std::vector<double> References(Function f, const std::vector<double>& x) {
    std::vector<double> y(x.size());
    const unsigned chunk = 512;
    ParallelFor(static_cast<unsigned>((x.size() + chunk - 1) / chunk), [&](unsigned c, Evaluator& ev) {
        const size_t end = std::min(x.size(), static_cast<size_t>(c + 1) * chunk);
        for (size_t i = static_cast<size_t>(c) * chunk; i < end; ++i) y[i] = ev(f, x[i]);
    });
    return y;
}

}  // namespace mpfrref
