// exactmath_bench: the cost of the kernels on the arguments the generators
// give them, natively (built with the host tests, run by hand; it prints
// figures and checks nothing):
//
//   <build>/exactmath-host/exactmath_bench [seconds per case]
//
// For each case, the median and the best over rounds of the time per
// argument of the block form as the generator calls it, the share of lanes
// the fast path hands to the accurate path, and the accurate path's own
// cost per call. Pin it to a quiet core (taskset -c N) for figures to
// compare, and compare two builds in turns: other work on the machine moves
// the figures more than the ratio. Arguments:
//  - SinBlock in blocks of 64 as the tone and the sweep fill them, and
//    SinCosBlock in blocks of 8 as the white noise's pairs take them (its
//    line gives the cosine's share and accurate path): a tone's phase (1 kHz
//    at 768000 Hz, the running sum never wrapped) over its first 10 s, after
//    an hour and after a day; a sweep's phase (wrapped below 2 pi after each
//    buffer, then up to 512 steps of up to 2.6 rad); the white noise's angles
//    u 6.2831853072, u = n 2^-32;
//  - Exp2Block: the log sweep's powers index * octavesPerSample for a 10 s
//    sweep at 768000 Hz from 20 Hz to 20 kHz (about 10 octaves), in blocks
//    of 64 consecutive indices as the sweep fills them, strided over the
//    whole sweep;
//  - LogBlock: the white noise's uniforms n 2^-32, n = 1 .. 2^32 - 1 from a
//    seeded generator, in blocks of 8 as the Gaussian pairs take them, and
//    of 64.
// Exp2Block and LogBlock with two lanes (SSE2) first and then, where the
// processor has AVX2, with four.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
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

void Report(const std::string& name, const std::vector<double>& x, void (*block)(const double*, double*, unsigned),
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
    std::printf("%-44s %6.2f ns/call (best %.2f)   undecided %.1e   accurate path %5.0f ns/call\n",
                name.c_str(), ns.median, ns.best, Undecided(x, fast), slowNs.median);
}

// SinCosBlock timed as the white noise calls it, with the cosines as its
// results.
void SinCosBlockCosines(const double* x, double* cosine, unsigned count) {
    double sine[64];
    exactmath::SinCosBlock(x, sine, cosine, count);
}

struct Phases {
    std::string name;
    std::vector<double> x;
};

// The phases and angles of the sine and cosine cases (see the top).
std::vector<Phases> SineArguments() {
    const size_t n = 1 << 16;
    const double twoPi = 6.283185307179586;
    std::mt19937_64 rng(20240518);
    std::vector<Phases> ranges;
    // The running sum phase = inc + phase of a 1 kHz tone at 768 kHz, over
    // its first 10 s, after an hour and after a day (each window a run of
    // consecutive samples).
    const double inc = twoPi / (768000.0 / 1000.0);
    for (const auto& window : {std::make_pair("tone first 10 s", 0.0), std::make_pair("tone after 1 h", 3600.0),
                               std::make_pair("tone after 24 h", 86400.0)}) {
        Phases r{window.first, {}};
        double phase = window.second * 768000.0 * inc;
        const size_t stride = window.second == 0 ? 117 : 1;  // spread the first 10 s
        for (size_t i = 0; i < n; ++i) {
            for (size_t s = 0; s < stride; ++s) phase = inc + phase;
            r.x.push_back(phase);
        }
        ranges.push_back(r);
    }
    // A sweep's phase: wrapped below 2 pi after each buffer, then growing by
    // up to 512 steps of up to pi (20 kHz at 48 kHz is 2.6 rad).
    Phases sweep{"sweep", {}};
    for (size_t i = 0; i < n; ++i) {
        sweep.x.push_back(std::uniform_real_distribution<double>(0, twoPi)(rng) +
                          (i % 512) * std::uniform_real_distribution<double>(0, 2.6)(rng));
    }
    ranges.push_back(sweep);
    Phases noise{"noise angles", {}};
    for (size_t i = 0; i < n; ++i) noise.x.push_back(static_cast<double>(rng() >> 32) * 0x1p-32 * 6.2831853072);
    ranges.push_back(noise);
    return ranges;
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

    std::printf("sine and cosine (two lanes):\n");
    for (const Phases& r : SineArguments()) {
        Report("SinBlock, " + r.name + ", blocks of 64", r.x, SinBlock, 64, SinPairFast, SinAccurate, seconds);
        Report("SinCosBlock, " + r.name + ", blocks of 8", r.x, SinCosBlockCosines, 8, CosPairFast, CosAccurate,
               seconds);
    }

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
