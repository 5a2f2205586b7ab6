// The correctly rounded sin, cos, log and 2^x against quadmath, bit for bit,
// over millions of arguments: the phases the tone and the sweeps reach (up
// to 1e10 rad and beyond), arguments next to multiples of pi/2, tiny and
// huge ones, the white noise's uniforms and the sweeps' ratios and powers,
// and the special values. Then the accurate path on its own, and on the
// arguments whose values lie so close to a rounding boundary that the fast
// path must hand them over.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "ExactMathInternal.h"
#include "SampleFormat.h"
#include "QuadReference.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Mismatches of one test, counted across the worker threads; the first few
// are kept to be shown.
class Tally {
public:
    void Check(const char* what, double x, double got, double want) {
        ++checked_;
        if (quadref::Same(got, want)) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown_.size() < 10) {
            char line[160];
            std::snprintf(line, sizeof line, "%s(%a) = %a, expected %a", what, x, got, want);
            shown_.push_back(line);
        }
        ++wrong_;
    }
    void Expect(long minimumChecked) {
        EXPECT_GE(checked_.load(), minimumChecked);
        EXPECT_EQ(wrong_, 0) << (shown_.empty() ? std::string() : shown_[0]);
        for (const std::string& line : shown_) ADD_FAILURE() << line;
    }

private:
    std::atomic<long> checked_{0};
    long wrong_ = 0;
    std::mutex mutex_;
    std::vector<std::string> shown_;
};

// Chunks of arguments, each from its own seeded generator, so a run is the
// same on every machine whatever the threads do. 1001 arguments a chunk: an
// odd count, so the block kernels' single last lane is exercised too.
const unsigned kChunk = 1001;

template <typename Make> std::vector<double> Arguments(unsigned chunk, Make make) {
    std::mt19937_64 rng(0x5eed0000u + chunk);
    std::vector<double> x(kChunk);
    for (double& v : x) v = make(rng);
    return x;
}

double Uniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

double RandomSign(std::mt19937_64& rng, double v) { return (rng() & 1) ? -v : v; }

// Sine by block and alone, cosine alone, and both together, alone and by
// block (the block's cosine written over its arguments).
template <typename Make> void CheckSinCos(unsigned chunks, Make make) {
    Tally tally;
    quadref::ParallelFor(chunks, [&](unsigned chunk) {
        const std::vector<double> x = Arguments(chunk, make);
        const unsigned n = static_cast<unsigned>(x.size());
        std::vector<double> y(x.size()), blockSine(x.size()), blockCosine(x);
        exactmath::SinBlock(x.data(), y.data(), n);
        exactmath::SinCosBlock(blockCosine.data(), blockSine.data(), blockCosine.data(), n);
        for (size_t i = 0; i < x.size(); ++i) {
            const double s = quadref::Sin(x[i]), c = quadref::Cos(x[i]);
            tally.Check("SinBlock", x[i], y[i], s);
            tally.Check("SinCosBlock sine", x[i], blockSine[i], s);
            tally.Check("SinCosBlock cosine", x[i], blockCosine[i], c);
            double sine, cosine;
            exactmath::SinCos(x[i], sine, cosine);
            tally.Check("SinCos sine", x[i], sine, s);
            tally.Check("SinCos cosine", x[i], cosine, c);
            if (i % 8 == 0) {
                tally.Check("Sin", x[i], exactmath::Sin(x[i]), s);
                tally.Check("Cos", x[i], exactmath::Cos(x[i]), c);
            }
        }
    });
    tally.Expect(static_cast<long>(chunks) * kChunk * 3);
}

// By block (in place) and alone.
template <typename Make> void CheckLog(unsigned chunks, Make make) {
    Tally tally;
    quadref::ParallelFor(chunks, [&](unsigned chunk) {
        const std::vector<double> x = Arguments(chunk, make);
        std::vector<double> y(x);
        exactmath::LogBlock(y.data(), y.data(), static_cast<unsigned>(y.size()));
        for (size_t i = 0; i < x.size(); ++i) {
            const double want = quadref::Log(x[i]);
            tally.Check("LogBlock", x[i], y[i], want);
            tally.Check("Log", x[i], exactmath::Log(x[i]), want);
        }
    });
    tally.Expect(static_cast<long>(chunks) * kChunk * 2);
}

template <typename Make> void CheckExp2(unsigned chunks, Make make) {
    Tally tally;
    quadref::ParallelFor(chunks, [&](unsigned chunk) {
        const std::vector<double> x = Arguments(chunk, make);
        std::vector<double> y(x);
        exactmath::Exp2Block(y.data(), y.data(), static_cast<unsigned>(y.size()));  // in place
        for (size_t i = 0; i < x.size(); ++i) {
            const double want = quadref::Exp2(x[i], y[i]);
            tally.Check("Exp2Block", x[i], y[i], want);
            if (i % 8 == 0) tally.Check("Exp2", x[i], exactmath::Exp2(x[i]), want);
        }
    });
    tally.Expect(static_cast<long>(chunks) * kChunk);
}

// A phase of magnitude 10^-9 .. 10^10 rad, either sign, log-uniform.
double RandomPhase(std::mt19937_64& rng) { return RandomSign(rng, std::pow(10.0, Uniform(rng, -9, 10))); }

// The double nearest to k pi/2 for k up to 2^45, moved by -3 .. 3 ulps: the
// reduced argument is tiny, the hardest case for the reduction.
double NearMultipleOfHalfPi(std::mt19937_64& rng) {
    const double k = std::floor(std::pow(2.0, Uniform(rng, 0, 45)));
    const __float128 pi = acosq(static_cast<__float128>(-1));
    double x = static_cast<double>(static_cast<__float128>(k) * pi / 2);
    for (int steps = static_cast<int>(rng() % 7) - 3; steps != 0; steps += steps > 0 ? -1 : 1) {
        x = std::nextafter(x, steps > 0 ? kInf : 0.0);
    }
    return RandomSign(rng, x);
}

TEST(ExactMathSinCos, RandomPhasesUpToTenBillionRadians) {
    CheckSinCos(2000, RandomPhase);
}

TEST(ExactMathSinCos, NextToMultiplesOfHalfPi) {
    CheckSinCos(200, NearMultipleOfHalfPi);
}

TEST(ExactMathSinCos, TinyHugeAndBoundaryArguments) {
    // Tiny (subnormal included): sin x rounds to x, cos x to 1.
    CheckSinCos(60, [](std::mt19937_64& rng) { return RandomSign(rng, std::pow(10.0, Uniform(rng, -320, -4))); });
    // Beyond the fast reduction's range, up to the largest double.
    CheckSinCos(100, [](std::mt19937_64& rng) { return RandomSign(rng, std::ldexp(Uniform(rng, 1, 2), static_cast<int>(rng() % 984) + 40)); });
    // Around the fast paths' limits: pi/4, 2^-27, the cheap reduction's
    // 2^26 pi/2 and the fast reduction's 2^40.
    CheckSinCos(40, [](std::mt19937_64& rng) {
        const double edges[] = {0.7853981633974483, 0x1p-27, 0x1p26 * 1.5707963267948966, 0x1p40};
        return RandomSign(rng, edges[rng() % 4] * (1 + Uniform(rng, -1e-6, 1e-6)));
    });
    const double special[] = {0.0, -0.0, kInf, -kInf, kNaN, DBL_MAX, -DBL_MAX, DBL_MIN,
                              std::numeric_limits<double>::denorm_min(), 1.0, 3.141592653589793, 1e22};
    const unsigned count = sizeof special / sizeof special[0];
    double sine[count], cosine[count];
    exactmath::SinCosBlock(special, sine, cosine, count);
    for (unsigned i = 0; i < count; ++i) {
        const double x = special[i];
        EXPECT_TRUE(quadref::Same(exactmath::Sin(x), quadref::Sin(x))) << x;
        EXPECT_TRUE(quadref::Same(exactmath::Cos(x), quadref::Cos(x))) << x;
        EXPECT_TRUE(quadref::Same(sine[i], quadref::Sin(x))) << x;
        EXPECT_TRUE(quadref::Same(cosine[i], quadref::Cos(x))) << x;
    }
}

TEST(ExactMathLog, WhiteNoiseUniforms) {
    // n 2^-32 for n = 1 .. 2^32 - 1, the arguments of the Gaussian radius.
    CheckLog(1000, [](std::mt19937_64& rng) {
        const uint64_t n = 1 + rng() % 0xFFFFFFFFull;
        return static_cast<double>(n) * 0x1p-32;
    });
    EXPECT_TRUE(quadref::Same(exactmath::Log(0x1p-32), quadref::Log(0x1p-32)));
    EXPECT_TRUE(quadref::Same(exactmath::Log(1 - 0x1p-32), quadref::Log(1 - 0x1p-32)));
}

TEST(ExactMathLog, NearOneAcrossTheUnitIntervalAndSweepRatios) {
    // 1 moved by up to 2^20 ulps either way: log x is about x - 1.
    CheckLog(100, [](std::mt19937_64& rng) {
        const double ulps = std::floor(std::pow(2.0, Uniform(rng, 0, 20)));
        return (rng() & 1) ? 1 + ulps * 0x1p-52 : 1 - ulps * 0x1p-53;
    });
    // Any double of (0, 1], subnormals included: random exponent and bits.
    CheckLog(300, [](std::mt19937_64& rng) {
        const int exponent = -static_cast<int>(rng() % 1075);
        const double x = std::ldexp(1 + static_cast<double>(rng() >> 12) * 0x1p-52, exponent - 1);
        return x > 1 ? 1.0 : x;
    });
    // The sweeps' ratios endHz / startHz of frequencies from 10 to 22050 Hz.
    CheckLog(300, [](std::mt19937_64& rng) { return Uniform(rng, 10, 22050) / Uniform(rng, 10, 22050); });
    const double special[] = {0.0, -0.0, -1.0, kInf, -kInf, kNaN, 1.0, 2.0, DBL_MAX, DBL_MIN,
                              std::numeric_limits<double>::denorm_min()};
    double block[sizeof special / sizeof special[0]];
    exactmath::LogBlock(special, block, sizeof special / sizeof special[0]);
    for (size_t i = 0; i < sizeof special / sizeof special[0]; ++i) {
        const double x = special[i];
        EXPECT_TRUE(quadref::Same(exactmath::Log(x), quadref::Log(x))) << x;
        EXPECT_TRUE(quadref::Same(block[i], quadref::Log(x))) << x;
    }
}

TEST(ExactMathExp2, LogSweepPowersAndTheWholeRange) {
    // index * octavesPerSample of logarithmic sweeps: octaves log2(hi/lo) of
    // frequencies 10 .. 22050 Hz over S - 1 steps, any index 0 .. S.
    CheckExp2(1000, [](std::mt19937_64& rng) {
        const double octaves = std::log2(Uniform(rng, 10, 22050) / 10);
        const int S = 2 + static_cast<int>(rng() % 92160000);
        const int index = static_cast<int>(rng() % (S + 1));
        return index * (octaves / (S - 1));
    });
    // Every exponent, subnormal results and overflow included.
    CheckExp2(300, [](std::mt19937_64& rng) { return Uniform(rng, -1080, 1030); });
    // Integers (exact powers) and their neighbours.
    CheckExp2(50, [](std::mt19937_64& rng) {
        const double n = std::floor(Uniform(rng, -1074, 1024));
        return (rng() % 3 == 0) ? n : std::nextafter(n, (rng() & 1) ? kInf : -kInf);
    });
    const double special[] = {0.0, -0.0, kInf, -kInf, kNaN, 1024.0, 1023.9999999999999,
                              -1074.0, -1075.0, -1074.5, -1022.0, -1022.5};
    for (double x : special) {
        const double y = exactmath::Exp2(x);
        EXPECT_TRUE(quadref::Same(y, quadref::Exp2(x, y))) << x;
    }
}

// ---- The accurate path ------------------------------------------------------

TEST(ExactMathAccurate, AgreesWithTheReferenceOnItsOwn) {
    Tally tally;
    quadref::ParallelFor(200, [&](unsigned chunk) {
        for (double x : Arguments(chunk, RandomPhase)) {
            tally.Check("SinAccurate", x, exactmath::SinAccurate(x), quadref::Sin(x));
            tally.Check("CosAccurate", x, exactmath::CosAccurate(x), quadref::Cos(x));
        }
        for (double x : Arguments(chunk, NearMultipleOfHalfPi)) {
            tally.Check("SinAccurate", x, exactmath::SinAccurate(x), quadref::Sin(x));
        }
        for (double x : Arguments(chunk, [](std::mt19937_64& rng) { return Uniform(rng, 0x1p-40, 3); })) {
            tally.Check("LogAccurate", x, exactmath::LogAccurate(x), quadref::Log(x));
        }
        for (double x : Arguments(chunk, [](std::mt19937_64& rng) { return Uniform(rng, -1080, 1030); })) {
            const double y = exactmath::Exp2Accurate(x);
            tally.Check("Exp2Accurate", x, y, quadref::Exp2(x, y));
        }
    });
    tally.Expect(200L * kChunk * 5);
}

// The reduced argument 2^-8 - 2^-61 lies half a table step below 1/128 by
// less than half an ulp of its multiple by 128: the table index must come
// from one rounding to nearest (j = 0, z exact), not from adding 0.5 and
// truncating, which rounds twice, picks j = 1 and loses 2^-61 of z. The
// first argument is that value itself; the second reduces to it (quadrant
// 1), and its cosine lies so close to a rounding boundary that the fast
// path hands it over, so the full functions depend on it as well.
TEST(ExactMathAccurate, SplitsAReducedArgumentJustBelowHalfATableStep) {
    const double atTheStep = 0x1.fffffffffffffp-9, reducingToIt = 0x1.6c64bc45dc8dep+5;
    for (double sign : {1.0, -1.0}) {
        const double x = sign * atTheStep, y = sign * reducingToIt;
        EXPECT_TRUE(quadref::Same(exactmath::SinAccurate(x), quadref::Sin(x))) << x;
        EXPECT_TRUE(quadref::Same(exactmath::CosAccurate(x), quadref::Cos(x))) << x;
        EXPECT_TRUE(quadref::Same(exactmath::SinAccurate(y), quadref::Sin(y))) << y;
        EXPECT_TRUE(quadref::Same(exactmath::CosAccurate(y), quadref::Cos(y))) << y;
        EXPECT_TRUE(quadref::Same(exactmath::Cos(y), quadref::Cos(y))) << y;
        const double both[2] = {y, y};
        double sine[2], cosine[2];
        exactmath::SinCosBlock(both, sine, cosine, 2);
        EXPECT_TRUE(quadref::Same(cosine[0], quadref::Cos(y))) << y;
        EXPECT_TRUE(quadref::Same(sine[0], quadref::Sin(y))) << y;
    }
}

// Arguments whose values lie within the fast path's error bound of a
// rounding boundary: found by running the fast path alone over random
// arguments and keeping the lanes it declines. For each, the full function
// must give the reference, and over all of them the fast path's own rounded
// value must sometimes be wrong: these are the values that only the accurate
// path gets right.
struct Boundary {
    long found = 0;
    long fastWrong = 0;
};

// block(x, y) evaluates the two arguments x[0], x[1] into y[0], y[1] with a
// block kernel: the lane the fast path declined and its neighbour.
template <typename Fast, typename Full, typename Block, typename Ref, typename Make>
Boundary CheckBoundary(Fast fast, Full full, Block block, Ref ref, Make make, unsigned chunks,
                       Tally& tally) {
    Boundary b;
    std::mutex mutex;
    quadref::ParallelFor(chunks, [&](unsigned chunk) {
        const std::vector<double> x = Arguments(chunk, make);
        long found = 0, fastWrong = 0;
        for (size_t i = 0; i + 1 < x.size(); i += 2) {
            __m128d y;
            const int undecided = fast(_mm_set_pd(x[i + 1], x[i]), y);
            double lanes[2], blockLanes[2];
            _mm_storeu_pd(lanes, y);
            if (undecided != 0) block(&x[i], blockLanes);
            for (int lane = 0; lane < 2; ++lane) {
                if (!(undecided & (1 << lane))) continue;
                const double arg = x[i + lane];
                const double want = ref(arg);
                ++found;
                if (!quadref::Same(lanes[lane], want)) ++fastWrong;
                tally.Check("boundary", arg, full(arg), want);
                tally.Check("boundary by block", arg, blockLanes[lane], want);
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        b.found += found;
        b.fastWrong += fastWrong;
    });
    return b;
}

TEST(ExactMathAccurate, DecidesTheValuesNextToARoundingBoundary) {
    Tally tally;
    // Phases of a few hundred rad to 1e8 rad; uniforms of the white noise;
    // powers of the log sweep.
    // SinCosBlock's sine and cosine each, next to the lone kernels' blocks.
    auto sinCosSine = [](const double* x, double* y) {
        double cosine[2];
        exactmath::SinCosBlock(x, y, cosine, 2);
    };
    auto sinCosCosine = [](const double* x, double* y) {
        double sine[2];
        exactmath::SinCosBlock(x, sine, y, 2);
    };
    const Boundary sine = CheckBoundary(
        exactmath::SinPairFast, exactmath::Sin, sinCosSine, quadref::Sin,
        [](std::mt19937_64& rng) { return std::pow(10.0, Uniform(rng, 0, 8)); }, 4000, tally);
    const Boundary sineBlock = CheckBoundary(
        exactmath::SinPairFast, exactmath::Sin,
        [](const double* x, double* y) { exactmath::SinBlock(x, y, 2); }, quadref::Sin,
        [](std::mt19937_64& rng) { return std::pow(10.0, Uniform(rng, 0, 8)); }, 500, tally);
    const Boundary cosine = CheckBoundary(
        exactmath::CosPairFast, exactmath::Cos, sinCosCosine, quadref::Cos,
        [](std::mt19937_64& rng) { return std::pow(10.0, Uniform(rng, 0, 8)); }, 2000, tally);
    const Boundary log = CheckBoundary(
        exactmath::LogPairFast, exactmath::Log,
        [](const double* x, double* y) { exactmath::LogBlock(x, y, 2); }, quadref::Log,
        [](std::mt19937_64& rng) { return static_cast<double>(1 + rng() % 0xFFFFFFFFull) * 0x1p-32; },
        4000, tally);
    const Boundary exp2 = CheckBoundary(
        exactmath::Exp2PairFast, exactmath::Exp2,
        [](const double* x, double* y) { exactmath::Exp2Block(x, y, 2); },
        [](double x) { return quadref::Exp2(x, exactmath::Exp2Accurate(x)); },
        [](std::mt19937_64& rng) { return Uniform(rng, 0, 12); }, 4000, tally);
    std::printf("boundary arguments (fast result wrong): sin %ld (%ld), cos %ld (%ld), log %ld (%ld), 2^x %ld (%ld)\n",
                sine.found, sine.fastWrong, cosine.found, cosine.fastWrong, log.found, log.fastWrong,
                exp2.found, exp2.fastWrong);
    for (const Boundary* b : {&sine, &cosine, &log, &exp2}) EXPECT_GE(b->found, 100);
    EXPECT_GE(sineBlock.found, 10);
    // The fast path's bound is cautious, so most of these it would have
    // rounded right; the few it would not show that the values really lie
    // at a boundary.
    EXPECT_GT(sine.fastWrong + cosine.fastWrong + log.fastWrong + exp2.fastWrong, 0);
    tally.Expect(400);
}

// The attenuation rule's power of ten runs once per start through the C
// runtime's pow; every amplitude it can give (three formats, 0 to 90 dB) must
// be the correctly rounded value too, or every sample scaled by it would be.
TEST(Attenuation, EveryAmplitudeIsCorrectlyRounded) {
    for (SampleFormat format = 0; format <= 2; ++format) {
        for (unsigned db = 0; db <= 90; ++db) {
            const double x = (FullScaleDbOf(format) - db) / 20.0;
            const double reference = static_cast<double>(powq(10, static_cast<__float128>(x)));
            EXPECT_EQ(AttenuatedAmplitude(format, db), reference) << format << " " << db;
        }
    }
}

}  // namespace
