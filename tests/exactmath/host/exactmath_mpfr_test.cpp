// Every form of the kernels against MPFR on millions of seeded random
// arguments: the ranges the generators use (the tone's and the sweeps'
// phases, the white noise's uniforms, the log sweep's powers and ratios)
// and beyond (any double, tiny and huge arguments, arguments next to
// multiples of pi/2, integers and their neighbours for 2^x, subnormals).
// The same arguments on every machine: each range draws from its own
// seeded generator.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ExactMathForms.h"
#include "MpfrReference.h"

namespace {

using mpfrref::Function;
typedef std::function<double(std::mt19937_64&)> Draw;

double Uniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}
double RandomSign(std::mt19937_64& rng, double v) { return (rng() & 1) ? -v : v; }
double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
// Any finite double, every bit pattern as likely.
double AnyFinite(std::mt19937_64& rng) {
    for (;;) {
        const double d = FromBits(rng());
        if (std::isfinite(d)) return d;
    }
}

// count arguments of one range, checked in every form.
void CheckRange(Function f, const char* range, unsigned count, uint64_t seed, const Draw& draw) {
    std::mt19937_64 rng(seed);
    std::vector<double> x(count);
    for (double& v : x) v = draw(rng);
    const std::vector<double> want = mpfrref::References(f, x);
    const forms::Outcome outcome = forms::Check(f, x, want);
    EXPECT_EQ(outcome.wrong, 0) << mpfrref::NameOf(f) << ", " << range << ": " << count
                                << " arguments, rounded wrong:\n"
                                << outcome.report;
}

// The phase of a tone or sweep: 10^-9 .. 10^10 rad, either sign, log-uniform.
double Phase(std::mt19937_64& rng) { return RandomSign(rng, std::pow(10.0, Uniform(rng, -9, 10))); }

// The double nearest to k pi/2 for k up to 2^45, moved by -3 .. 3 ulps: the
// reduced argument is tiny, the hardest case for the reduction. pi/2's two
// leading doubles summed in long double, times k, is within an ulp or two of
// k pi/2; the moves cover the rest.
double NearMultipleOfHalfPi(std::mt19937_64& rng) {
    const long double k = std::floor(std::pow(2.0L, static_cast<long double>(Uniform(rng, 0, 45))));
    const long double pio2 = 0x1.921fb54442d18p+0L + 0x1.1a62633145c07p-54L;
    double x = static_cast<double>(k * pio2);
    for (int steps = static_cast<int>(rng() % 7) - 3; steps != 0; steps += steps > 0 ? -1 : 1) {
        x = std::nextafter(x, steps > 0 ? HUGE_VAL : 0.0);
    }
    return RandomSign(rng, x);
}

void CheckSinAndCos(Function f, uint64_t seed) {
    CheckRange(f, "phases 1e-9 .. 1e10 rad", 600000, seed + 1, Phase);
    CheckRange(f, "next to multiples of pi/2", 150000, seed + 2, NearMultipleOfHalfPi);
    CheckRange(f, "tiny (subnormal included)", 30000, seed + 3, [](std::mt19937_64& rng) {
        return RandomSign(rng, std::pow(10.0, Uniform(rng, -323, -4)));
    });
    CheckRange(f, "beyond 2^40, up to the largest double", 30000, seed + 4, [](std::mt19937_64& rng) {
        return RandomSign(rng, std::ldexp(Uniform(rng, 1, 2), static_cast<int>(rng() % 984) + 40));
    });
    CheckRange(f, "around the fast paths' limits", 30000, seed + 5, [](std::mt19937_64& rng) {
        const double edges[] = {0.7853981633974483, 0x1p-27, 0x1p26 * 1.5707963267948966, 0x1p40};
        return RandomSign(rng, edges[rng() % 4] * (1 + Uniform(rng, -1e-6, 1e-6)));
    });
    CheckRange(f, "any finite double", 60000, seed + 6, AnyFinite);
    const double special[] = {0.0, -0.0, HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::quiet_NaN(),
                              DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, std::numeric_limits<double>::denorm_min(),
                              1.0, 3.141592653589793, 1e22, 0x1p-1022 * (1 - 0x1p-52)};
    const std::vector<double> x(std::begin(special), std::end(special));
    const forms::Outcome outcome = forms::Check(f, x, mpfrref::References(f, x));
    EXPECT_EQ(outcome.wrong, 0) << "special values:\n" << outcome.report;
}

TEST(RandomArguments, Sin) { CheckSinAndCos(Function::Sin, 0x51000000); }
TEST(RandomArguments, Cos) { CheckSinAndCos(Function::Cos, 0xC0000000); }

TEST(RandomArguments, Log) {
    const Function f = Function::Log;
    // n 2^-32 for n = 1 .. 2^32 - 1, the arguments of the Gaussian radius.
    CheckRange(f, "white noise uniforms", 500000, 0x10000001, [](std::mt19937_64& rng) {
        return static_cast<double>(1 + rng() % 0xFFFFFFFFull) * 0x1p-32;
    });
    // 1 moved by up to 2^20 ulps either way: log x is about x - 1.
    CheckRange(f, "near 1", 100000, 0x10000002, [](std::mt19937_64& rng) {
        const double ulps = std::floor(std::pow(2.0, Uniform(rng, 0, 20)));
        return (rng() & 1) ? 1 + ulps * 0x1p-52 : 1 - ulps * 0x1p-53;
    });
    // The sweeps' ratios endHz / startHz of frequencies from 10 to 22050 Hz.
    CheckRange(f, "sweep ratios", 150000, 0x10000003, [](std::mt19937_64& rng) {
        return Uniform(rng, 10, 22050) / Uniform(rng, 10, 22050);
    });
    // Any positive double, subnormals included; any double at all (NaN for
    // the negative ones).
    CheckRange(f, "any positive finite double", 150000, 0x10000004,
               [](std::mt19937_64& rng) { return std::fabs(AnyFinite(rng)); });
    CheckRange(f, "any finite double", 20000, 0x10000005, AnyFinite);
    CheckRange(f, "subnormals", 20000, 0x10000006, [](std::mt19937_64& rng) {
        return FromBits(1 + rng() % ((1ull << 52) - 1));
    });
    const double special[] = {0.0, -0.0, -1.0, HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::quiet_NaN(),
                              1.0, 2.0, 0.5, DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(),
                              0x1p-32, 1 - 0x1p-32, 1 + 0x1p-52, 1 - 0x1p-53};
    const std::vector<double> x(std::begin(special), std::end(special));
    const forms::Outcome outcome = forms::Check(f, x, mpfrref::References(f, x));
    EXPECT_EQ(outcome.wrong, 0) << "special values:\n" << outcome.report;
}

TEST(RandomArguments, Exp2) {
    const Function f = Function::Exp2;
    // index * octavesPerSample of logarithmic sweeps: octaves log2(hi/lo) of
    // frequencies 10 .. 22050 Hz over S - 1 steps, any index 0 .. S.
    CheckRange(f, "log sweep powers", 500000, 0xE0000001, [](std::mt19937_64& rng) {
        const double octaves = std::log2(Uniform(rng, 10, 22050) / 10);
        const int S = 2 + static_cast<int>(rng() % 92160000);
        const int index = static_cast<int>(rng() % (S + 1));
        return index * (octaves / (S - 1));
    });
    // Every exponent, subnormal results and overflow included.
    CheckRange(f, "-1080 .. 1030", 200000, 0xE0000002, [](std::mt19937_64& rng) { return Uniform(rng, -1080, 1030); });
    // Tiny powers, where 2^x is 1 + x ln 2 + ...: 2^-60 .. 2^-20, either sign.
    CheckRange(f, "tiny", 100000, 0xE0000003, [](std::mt19937_64& rng) {
        return RandomSign(rng, std::pow(2.0, Uniform(rng, -60, -20)));
    });
    // Integers (exact powers) and their neighbours.
    CheckRange(f, "integers and neighbours", 50000, 0xE0000004, [](std::mt19937_64& rng) {
        const double n = std::floor(Uniform(rng, -1075, 1024));
        return (rng() % 3 == 0) ? n : std::nextafter(n, (rng() & 1) ? HUGE_VAL : -HUGE_VAL);
    });
    CheckRange(f, "any finite double", 50000, 0xE0000005, AnyFinite);
    const double special[] = {0.0, -0.0, HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::quiet_NaN(),
                              1024.0, 1023.9999999999999, -1074.0, -1075.0, -1074.5, -1022.0, -1022.5,
                              -1075.0000000000002, -1074.9999999999998};
    const std::vector<double> x(std::begin(special), std::end(special));
    const forms::Outcome outcome = forms::Check(f, x, mpfrref::References(f, x));
    EXPECT_EQ(outcome.wrong, 0) << "special values:\n" << outcome.report;
}

}  // namespace
