// Random numbers for the white-noise generator: Marsaglia's multiply-with-carry
// generator of order four, uniform values in [0, 1) and Gaussian pairs by the
// Box-Muller transform, cut off at +-1.
#pragma once

#include <cstdint>
#include <time.h>

// The clock that turns a seed of 0 into "now": the calendar time in whole
// seconds. Always _time64 in the product; tests hand in a fixed clock so that
// a start's seed time is known.
typedef __time64_t (*SeedClock)(__time64_t*);

class GaussRandom {
public:
    explicit GaussRandom(SeedClock seedClock = _time64);
    ~GaussRandom();

    // One generator step; the new x[0].
    uint32_t NextUInt32();
    // NextUInt32 * 2^-32: [0, 1), smallest nonzero value 2^-32.
    double NextUniform();
    // Two values of one Box-Muller pair, each within [-1, 1].
    void NextGaussPair(double& first, double& second);
    // count pairs at once: first[i] and second[i] are the values of the
    // i-th of count NextGaussPair calls, and the generator ends where those
    // calls leave it. Faster: the logarithms, sines and cosines go two at a
    // time. Allocates nothing.
    void NextGaussPairs(double* first, double* second, unsigned count);
    // Sets the lags and the carry from the seed, then discards 19 steps.
    void Seed(int seed);
    // As Seed, but a seed of 0 means the current time (low 32 bits).
    void Reseed(int seed);
    // min + ((NextUInt32 * (max - min + 1)) >> 32); min when equal;
    // 0x80000000 when max < min.
    int NextIntInRange(int min, int max);

    // sqrt(-2 ln 2^-32): the largest radius a pair can have.
    double scale;
    // The lags, x[0] the newest.
    uint32_t x[4];
    // The high half of the last 64-bit sum.
    uint32_t carry;
    SeedClock seedClock;
};
