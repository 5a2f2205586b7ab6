// sincos_bench: the cost of the sine and cosine kernels natively, in ns per
// value, over the phases the generators give them; a benchmark that prints
// figures and judges nothing (no test runs it).
//
//   <build>/exactmath-host/tests/sincos_bench [rounds]
//
// Each line: the form and the range, its median cost over the rounds (each
// round the best of a few passes over 64 Ki arguments, in the blocks the
// generators use), and the share of arguments the fast path hands to the
// accurate path (the sine's on SinBlock's line, the cosine's on
// SinCosBlock's), whose own cost per call follows. Pin it to a quiet core
// (taskset -c N) for figures to compare, and compare two builds in turns:
// other work on the machine moves the figures more than the ratio.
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

typedef std::function<void(const double* x, unsigned count)> Kernel;

volatile double sink;

// ns per argument of kernel over x in blocks of `block`: the median of
// `rounds` rounds, each the best of 3 passes.
double NsPerValue(const std::vector<double>& x, unsigned block, int rounds, const Kernel& kernel) {
    std::vector<double> perRound;
    for (int r = 0; r < rounds; ++r) {
        double best = 1e30;
        for (int pass = 0; pass < 3; ++pass) {
            const auto start = std::chrono::steady_clock::now();
            for (size_t i = 0; i < x.size(); i += block) {
                kernel(&x[i], static_cast<unsigned>(std::min<size_t>(block, x.size() - i)));
            }
            const auto end = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / x.size());
        }
        perRound.push_back(best);
    }
    std::sort(perRound.begin(), perRound.end());
    return perRound[perRound.size() / 2];
}

// The share of lanes the fast path leaves undecided.
double HandedOver(const std::vector<double>& x, bool cosine) {
    size_t undecided = 0;
    for (size_t i = 0; i + 1 < x.size(); i += 2) {
        __m128d r;
        const int mask = cosine ? exactmath::CosPairFast(_mm_loadu_pd(&x[i]), r)
                                : exactmath::SinPairFast(_mm_loadu_pd(&x[i]), r);
        undecided += (mask & 1) + (mask >> 1);
    }
    return static_cast<double>(undecided) / x.size();
}

// ns per call of the accurate path.
double AccurateNs(const std::vector<double>& x, bool cosine) {
    const size_t n = std::min<size_t>(x.size(), 4096);
    double best = 1e30;
    for (int pass = 0; pass < 5; ++pass) {
        double sum = 0;
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < n; ++i) sum += cosine ? exactmath::CosAccurate(x[i]) : exactmath::SinAccurate(x[i]);
        const auto end = std::chrono::steady_clock::now();
        sink = sum;
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / n);
    }
    return best;
}

struct Range {
    std::string name;
    std::vector<double> x;
};

std::vector<Range> Ranges() {
    const size_t n = 1 << 16;
    const double twoPi = 6.283185307179586;
    std::mt19937_64 rng(20240518);
    std::vector<Range> ranges;
    // A tone's phase, never wrapped: the running sum phase = inc + phase of
    // a 1 kHz tone at 768 kHz, sampled over its first 10 s, after an hour
    // and after a day (each window a run of consecutive samples).
    const double inc = twoPi / (768000.0 / 1000.0);
    for (const auto& window : {std::make_pair("tone, first 10 s", 0.0), std::make_pair("tone, after 1 h", 3600.0),
                               std::make_pair("tone, after 24 h", 86400.0)}) {
        Range r{window.first, {}};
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
    Range sweep{"sweep, 0 .. 2 pi + 512 steps", {}};
    for (size_t i = 0; i < n; ++i) {
        sweep.x.push_back(std::uniform_real_distribution<double>(0, twoPi)(rng) +
                          (i % 512) * std::uniform_real_distribution<double>(0, 2.6)(rng));
    }
    ranges.push_back(sweep);
    // The white noise's angles u 6.2831853072, u = n 2^-32.
    Range noise{"noise angles, 0 .. 2 pi", {}};
    for (size_t i = 0; i < n; ++i) noise.x.push_back(static_cast<double>(rng() >> 32) * 0x1p-32 * 6.2831853072);
    ranges.push_back(noise);
    return ranges;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::vector<double> y(64), z(64);
    const Kernel sinBlock64 = [&](const double* x, unsigned count) { exactmath::SinBlock(x, y.data(), count); };
    const Kernel sinCosBlock8 = [&](const double* x, unsigned count) {
        exactmath::SinCosBlock(x, y.data(), z.data(), count);
    };
    std::printf("%-34s %-22s %8s %10s %10s\n", "range", "form", "ns/value", "handed on", "slow ns");
    for (const Range& r : Ranges()) {
        const double sinOver = HandedOver(r.x, false), cosOver = HandedOver(r.x, true);
        std::printf("%-34s %-22s %8.2f %9.4f%% %10.0f\n", r.name.c_str(), "SinBlock (64)",
                    NsPerValue(r.x, 64, rounds, sinBlock64), 100 * sinOver, AccurateNs(r.x, false));
        std::printf("%-34s %-22s %8.2f %9.4f%% %10.0f\n", r.name.c_str(), "SinCosBlock (8), pair",
                    NsPerValue(r.x, 8, rounds, sinCosBlock8), 100 * cosOver, AccurateNs(r.x, true));
    }
    return 0;
}
