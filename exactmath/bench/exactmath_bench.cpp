// exactmath_bench: the cost of the kernels on the arguments the generators
// give them, natively (built with the host tests, run by hand; it prints
// figures and checks nothing):
//
//   <build>/exactmath-host/exactmath_bench [seconds per case]
//
// With AVX2, the two-lane paths first and then the four-lane ones. For
// each case, the median and the best over rounds of the time per call (one
// argument) of the block form as the generator calls it, the share of lanes
// the fast path hands to the accurate path, and the accurate path's own
// cost per call. Arguments:
//  - Exp2Block: the log sweep's powers index * octavesPerSample for a 10 s
//    sweep at 768000 Hz from 20 Hz to 20 kHz (about 10 octaves), in blocks
//    of 64 consecutive indices as the sweep fills them, strided over the
//    whole sweep;
//  - LogBlock: the white noise's uniforms n 2^-32, n = 1 .. 2^32 - 1 from a
//    seeded generator, in blocks of 8 as the Gaussian pairs take them, and
//    of 64.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "ExactMathInternal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the results alive, so the compiler cannot drop the calls.
volatile double gSink;

// The ns per argument of run(x) over all of x: the median over rounds, and
// the fastest round (less disturbed by other work on the machine).
struct Timing {
    double median, best;
};
Timing NsPerCall(const std::vector<double>& x, const std::function<void(const std::vector<double>&)>& run,
                 double seconds) {
    run(x);  // warm the tables and the caches
    std::vector<double> rounds;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (rounds.size() < 5 || (Clock::now() < end && rounds.size() < 1000)) {
        const auto start = Clock::now();
        run(x);
        rounds.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / x.size());
    }
    std::sort(rounds.begin(), rounds.end());
    return Timing{rounds[rounds.size() / 2], rounds.front()};
}

// x processed in consecutive blocks of `block` arguments, as a generator
// hands them over.
std::function<void(const std::vector<double>&)> InBlocks(void (*kernel)(const double*, double*, unsigned),
                                                          unsigned block) {
    return [kernel, block](const std::vector<double>& x) {
        double y[64];
        double sum = 0;
        for (size_t i = 0; i < x.size(); i += block) {
            const unsigned n = static_cast<unsigned>(std::min<size_t>(block, x.size() - i));
            kernel(&x[i], y, n);
            sum += y[0];
        }
        gSink = sum;
    };
}

// The share of lanes the fast path leaves undecided, on pairs of x.
double Undecided(const std::vector<double>& x, int (*fast)(__m128d, __m128d&)) {
    long undecided = 0;
    for (size_t i = 0; i + 1 < x.size(); i += 2) {
        __m128d r;
        const int mask = fast(_mm_loadu_pd(&x[i]), r);
        undecided += (mask & 1) + (mask >> 1);
    }
    return static_cast<double>(undecided) / (x.size() & ~size_t(1));
}

void Report(const char* name, const std::vector<double>& x, void (*block)(const double*, double*, unsigned),
            unsigned blockSize, int (*fast)(__m128d, __m128d&), double (*accurate)(double), double seconds) {
    const Timing ns = NsPerCall(x, InBlocks(block, blockSize), seconds);
    // The accurate path on a sample of the arguments.
    std::vector<double> sample(x.begin(), x.begin() + std::min<size_t>(x.size(), 20000));
    const Timing slowNs = NsPerCall(
        sample,
        [accurate](const std::vector<double>& v) {
            double sum = 0;
            for (double d : v) sum += accurate(d);
            gSink = sum;
        },
        seconds / 4);
    std::printf("%-36s %6.2f ns/call (best %.2f)   undecided %.1e   accurate path %5.0f ns/call\n", name,
                ns.median, ns.best, Undecided(x, fast), slowNs.median);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    using namespace exactmath;

    // The log sweep: S samples over `octaves`, blocks of 64 consecutive
    // indices taken every `stride` indices across the sweep.
    const double octaves = std::log2(20000.0 / 20.0);
    const int S = 7680000;
    const double octavesPerSample = octaves / (S - 1);
    std::vector<double> powers;
    const int stride = 64 * 37;
    for (int start = 0; start + 64 <= S; start += stride) {
        for (int i = 0; i < 64; ++i) powers.push_back((start + i + 1) * octavesPerSample);
    }

    // The white noise's uniforms.
    std::mt19937_64 rng(0x0123456789ull);
    std::vector<double> uniforms(1 << 18);
    for (double& u : uniforms) u = static_cast<double>(1 + rng() % 0xFFFFFFFFull) * 0x1p-32;

    std::printf("%zu sweep powers in [%g, %g], %zu uniforms\n", powers.size(), powers.front(), powers.back(),
                uniforms.size());
    // Two lanes (SSE2) first, then the wider path where the processor has it.
    const bool wide = UseWidePaths(false);
    for (int pass = 0; pass < (wide ? 2 : 1); ++pass) {
        UseWidePaths(pass == 1);
        std::printf("%s:\n", pass == 1 ? "four lanes (AVX2)" : "two lanes (SSE2)");
        Report("Exp2Block, log sweep, blocks of 64", powers, Exp2Block, 64, Exp2PairFast, Exp2Accurate, seconds);
        Report("LogBlock, white noise, blocks of 8", uniforms, LogBlock, 8, LogPairFast, LogAccurate, seconds);
        Report("LogBlock, white noise, blocks of 64", uniforms, LogBlock, 64, LogPairFast, LogAccurate, seconds);
    }
    return 0;
}
