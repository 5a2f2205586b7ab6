// The log and 2^x accurate paths against their stated error bounds: the
// triple-double value each computes before its final rounding (the hooks
// LogAccurateValue, Exp2AccurateValue) against MPFR at 400 bits, on random
// arguments over the generators' ranges and beyond, and on every argument
// of the worst-case lists and of our own searches. For those lists the
// test also measures how close to a midpoint between two doubles each
// exact value lies, and checks that the bound stays below the closest: the
// margin by which the accurate paths round them correctly.
#include <gtest/gtest.h>

#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "ArgumentLists.h"
#include "ExactMathInternal.h"
#include "MidpointDistance.h"
#include "MpfrReference.h"

namespace {

const std::string kData = PARVEX_EXACTMATH_DATA;
constexpr mpfr_prec_t kBits = 400;

// The bounds stated in Log.cpp and Exp2.cpp, relative.
constexpr double kLogBound = 0x1p-149;
constexpr double kExp2Bound = 0x1.26p-151;  // 2^-150.8

enum class Kind { Log, Exp2 };

// One argument's measurements: the accurate value's relative error, and
// the exact value's distance to the nearest midpoint between doubles,
// relative to the value (0 where there is none to measure: an exact
// result, or a subnormal one).
struct Measured {
    double error = 0;
    double hardness = 0;
};

class Numbers {
public:
    Numbers() {
        for (mpfr_ptr v : {exact_, got_, t_}) mpfr_init2(v, kBits);
    }
    ~Numbers() {
        for (mpfr_ptr v : {exact_, got_, t_}) mpfr_clear(v);
    }
    Numbers(const Numbers&) = delete;
    Numbers& operator=(const Numbers&) = delete;

    Measured Measure(Kind kind, double x) {
        double parts[3];
        int exponent = 0;
        mpfr_set_d(t_, x, MPFR_RNDN);
        if (kind == Kind::Log) {
            exactmath::LogAccurateValue(x, parts);
            mpfr_log(exact_, t_, MPFR_RNDN);
        } else {
            exactmath::Exp2AccurateValue(x, parts, exponent);
            mpfr_exp2(exact_, t_, MPFR_RNDN);
        }
        mpfr_set_d(got_, parts[0], MPFR_RNDN);
        for (int i = 1; i < 3; ++i) mpfr_add_d(got_, got_, parts[i], MPFR_RNDN);  // exact at 400 bits
        mpfr_mul_2si(got_, got_, exponent, MPFR_RNDN);
        Measured m;
        if (mpfr_zero_p(exact_)) {  // log 1
            m.error = mpfr_zero_p(got_) ? 0 : 1;
            return m;
        }
        mpfr_sub(t_, got_, exact_, MPFR_RNDN);
        mpfr_div(t_, t_, exact_, MPFR_RNDN);
        m.error = std::fabs(mpfr_get_d(t_, MPFR_RNDN));
        m.hardness = midpoint::RelativeDistance(exact_, t_, got_);
        return m;
    }

private:
    mpfr_t exact_, got_, t_;
};

struct Summary {
    double worstError = 0;
    double worstErrorAt = 0;
    double hardest = 1;  // the smallest distance to a midpoint
    double hardestAt = 0;
    long overBound = 0;
    std::string firstOver;
};

Summary MeasureAll(Kind kind, const std::vector<double>& x, double bound) {
    Summary s;
    std::mutex mutex;
    const unsigned chunk = 256;
    // Numbers of its own on each thread, in MPFR's full exponent range: an
    // Evaluator would set binary64's, under which 2^x below 2^-1074 rounds
    // to the same bound in the exact and the computed value alike.
    const uint64_t chunks = (x.size() + chunk - 1) / chunk;
    mpfrref::ParallelFor<Numbers>(chunks, mpfrref::DefaultThreads(), [&](uint64_t c, Numbers& numbers) {
        Summary local;
        const size_t end = std::min(x.size(), static_cast<size_t>(c + 1) * chunk);
        for (size_t i = static_cast<size_t>(c) * chunk; i < end; ++i) {
            const Measured m = numbers.Measure(kind, x[i]);
            if (m.error > local.worstError) {
                local.worstError = m.error;
                local.worstErrorAt = x[i];
            }
            if (m.hardness > 0 && m.hardness < local.hardest) {
                local.hardest = m.hardness;
                local.hardestAt = x[i];
            }
            if (!(m.error <= bound)) {
                if (local.overBound++ == 0) {
                    char text[120];
                    std::snprintf(text, sizeof text, "%a: error 2^%.1f", x[i], std::log2(m.error));
                    local.firstOver = text;
                }
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (local.worstError > s.worstError) {
            s.worstError = local.worstError;
            s.worstErrorAt = local.worstErrorAt;
        }
        if (local.hardest < s.hardest) {
            s.hardest = local.hardest;
            s.hardestAt = local.hardestAt;
        }
        if (local.overBound && s.overBound == 0) s.firstOver = local.firstOver;
        s.overBound += local.overBound;
    });
    return s;
}

const char* NameOf(Kind kind) { return kind == Kind::Log ? "log" : "exp2"; }

void CheckBound(Kind kind, const std::vector<double>& x, const std::string& what) {
    const double bound = kind == Kind::Log ? kLogBound : kExp2Bound;
    const Summary s = MeasureAll(kind, x, bound);
    EXPECT_EQ(s.overBound, 0) << what << ": " << s.overBound << " of " << x.size()
                              << " arguments beyond the bound, first " << s.firstOver;
    std::printf("%s, %s: %zu arguments, largest error 2^%.1f (at %a)", NameOf(kind), what.c_str(), x.size(),
                std::log2(s.worstError), s.worstErrorAt);
    if (s.hardest < 1) std::printf(", closest to a midpoint 2^%.1f (at %a)", std::log2(s.hardest), s.hardestAt);
    std::printf("\n");
    // The lists' hardest value must lie farther from its midpoint than
    // the accurate path's error: then it is rounded correctly.
    EXPECT_LT(bound, s.hardest) << what;
}

// The hardest lists: the CORE-MATH worst cases and our own searches.
std::vector<double> Lists(Kind kind) {
    std::vector<double> x = lists::Read(kData + "/worst-cases/" + NameOf(kind) + ".wc.gz");
    for (const std::string& path : lists::FilesStartingWith(kData + "/searches", std::string(NameOf(kind)) + "-")) {
        const std::vector<double> more = lists::Read(path);
        x.insert(x.end(), more.begin(), more.end());
    }
    return x;
}

std::vector<double> Draw(unsigned count, uint64_t seed, const std::function<double(std::mt19937_64&)>& draw) {
    std::mt19937_64 rng(seed);
    std::vector<double> x(count);
    for (double& v : x) v = draw(rng);
    return x;
}

double Uniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

TEST(AccurateBounds, LogOnTheHardestListsAndRandomArguments) {
    std::vector<double> x;
    for (double v : Lists(Kind::Log)) {
        if (v > 0 && std::isfinite(v)) x.push_back(v);
    }
    CheckBound(Kind::Log, x, "worst cases and searches");
    CheckBound(Kind::Log, Draw(200000, 0xB0000001, [](std::mt19937_64& rng) {
                   return static_cast<double>(1 + rng() % 0xFFFFFFFFull) * 0x1p-32;
               }), "white noise uniforms");
    CheckBound(Kind::Log, Draw(100000, 0xB0000002, [](std::mt19937_64& rng) {
                   const double ulps = std::floor(std::pow(2.0, Uniform(rng, 0, 44)));
                   return (rng() & 1) ? 1 + ulps * 0x1p-52 : 1 - ulps * 0x1p-53;
               }), "near 1");
    CheckBound(Kind::Log, Draw(100000, 0xB0000003, [](std::mt19937_64& rng) {
                   uint64_t bits;
                   do bits = rng() >> 1; while (bits >= 0x7FF0000000000000ull || bits == 0);
                   double d;
                   std::memcpy(&d, &bits, sizeof d);
                   return d;
               }), "any positive double");
}

TEST(AccurateBounds, Exp2OnTheHardestListsAndRandomArguments) {
    std::vector<double> x;
    for (double v : Lists(Kind::Exp2)) {
        if (std::fabs(v) >= 0x1p-54 && v > -1075 && v < 1024) x.push_back(v);
    }
    CheckBound(Kind::Exp2, x, "worst cases and searches");
    CheckBound(Kind::Exp2, Draw(200000, 0xB0000011, [](std::mt19937_64& rng) {
                   const double octaves = std::log2(Uniform(rng, 10, 22050) / 10);
                   const int S = 2 + static_cast<int>(rng() % 92160000);
                   return static_cast<int>(rng() % (S + 1)) * (octaves / (S - 1));
               }), "log sweep powers");
    CheckBound(Kind::Exp2, Draw(100000, 0xB0000012, [](std::mt19937_64& rng) {
                   const double v = std::pow(2.0, Uniform(rng, -54, -9));
                   return (rng() & 1) ? -v : v;
               }), "2^-54 .. 2^-9");
    CheckBound(Kind::Exp2, Draw(100000, 0xB0000013, [](std::mt19937_64& rng) { return Uniform(rng, -1075, 1024); }),
               "-1075 .. 1024");
}

}  // namespace
