#include "GaussRandom.h"

#include <cmath>
#include <emmintrin.h>

#include "ExactMath.h"

namespace {

const double kTwoToMinus32 = 1.0 / 4294967296.0;
// The angle factor of the pairs; deliberately this 10-decimal value, not the
// sine generator's 2*pi, so that the sequence of angles stays as designed.
const double kPairTwoPi = 6.2831853072;

}  // namespace

GaussRandom::GaussRandom(SeedClock clock)
    : scale(std::sqrt(-2.0 * exactmath::Log(kTwoToMinus32)) * exactmath::Cos(kPairTwoPi)),
      x{0, 0, 0, 0},
      carry(0),
      seedClock(clock) {}

GaussRandom::~GaussRandom() {}

uint32_t GaussRandom::NextUInt32() {
    // The largest sum, 2^32 * (2111111111 + 1492 + 1776 + 5115 + 1), stays
    // below 2^64, so the 64-bit sum never overflows.
    uint64_t sum = 2111111111ull * x[3] + 1492ull * x[2] + 1776ull * x[1] +
                   5115ull * x[0] + carry;
    x[3] = x[2];
    x[2] = x[1];
    x[1] = x[0];
    x[0] = static_cast<uint32_t>(sum);
    carry = static_cast<uint32_t>(sum >> 32);
    return x[0];
}

double GaussRandom::NextUniform() {
    return NextUInt32() * kTwoToMinus32;
}

void GaussRandom::NextGaussPair(double& first, double& second) {
    double u;
    do {
        u = NextUniform();
    } while (u == 0.0);
    // u >= 2^-32, so r <= scale and both values stay within [-1, 1].
    const double r = std::sqrt(-2.0 * exactmath::Log(u));
    const double a = NextUniform() * kPairTwoPi;
    double sine, cosine;
    exactmath::SinCos(a, sine, cosine);
    first = cosine * r / scale;
    second = sine * r / scale;
}

void GaussRandom::NextGaussPairs(double* first, double* second, unsigned count) {
    // Small blocks: the processor then runs the generator's chain of steps
    // for a block alongside the arithmetic of the one before (measured
    // fastest at 8 pairs).
    const unsigned kBlock = 8;
    double sine[kBlock];
    double cosine[kBlock];
    const __m128d minusTwo = _mm_set1_pd(-2.0);
    const __m128d divisor = _mm_set1_pd(scale);
    // The last two steps of a pair, two pairs a lane each.
    auto finish = [&](__m128d logU, __m128d c, __m128d s, __m128d& f, __m128d& g) {
        const __m128d r = _mm_sqrt_pd(minusTwo * logU);
        f = c * r / divisor;
        g = s * r / divisor;
    };
    while (count != 0) {
        const unsigned m = count < kBlock ? count : kBlock;
        // The generator is sequential: the uniforms come first, in
        // NextGaussPair's order (the radius's, drawn again while 0, then the
        // angle's), held in the output arrays until they are replaced.
        for (unsigned i = 0; i < m; ++i) {
            uint32_t n;
            do {
                n = NextUInt32();
            } while (n == 0);  // u = 0
            first[i] = n * kTwoToMinus32;
            second[i] = NextUniform() * kPairTwoPi;
        }
        exactmath::LogBlock(first, first, m);
        exactmath::SinCosBlock(second, sine, cosine, m);
        unsigned i = 0;
        for (; i + 1 < m; i += 2) {
            __m128d f, g;
            finish(_mm_loadu_pd(first + i), _mm_loadu_pd(cosine + i), _mm_loadu_pd(sine + i), f, g);
            _mm_storeu_pd(first + i, f);
            _mm_storeu_pd(second + i, g);
        }
        if (i < m) {
            __m128d f, g;
            finish(_mm_load_sd(first + i), _mm_load_sd(cosine + i), _mm_load_sd(sine + i), f, g);
            _mm_store_sd(first + i, f);
            _mm_store_sd(second + i, g);
        }
        first += m;
        second += m;
        count -= m;
    }
}

void GaussRandom::Seed(int seed) {
    uint32_t s = static_cast<uint32_t>(seed);
    uint32_t words[5];
    for (uint32_t& w : words) {
        s = s * 29943829u - 1u;
        w = s;
    }
    x[0] = words[0];
    x[1] = words[1];
    x[2] = words[2];
    x[3] = words[3];
    carry = words[4];
    // Let the lags mix before the first value is handed out.
    for (int i = 0; i < 19; ++i) {
        NextUInt32();
    }
}

void GaussRandom::Reseed(int seed) {
    if (seed == 0) {
        seed = static_cast<int>(static_cast<uint32_t>(seedClock(nullptr)));
    }
    Seed(seed);
}

int GaussRandom::NextIntInRange(int min, int max) {
    if (max < min) {
        return static_cast<int>(0x80000000u);
    }
    if (max == min) {
        return min;
    }
    // The span is taken in 64 bits: max - min + 1 reaches 2^32 for the full
    // int range, which 32 bits would wrap to 0.
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min + 1);
    uint64_t offset = (static_cast<uint64_t>(NextUInt32()) * span) >> 32;
    return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(offset));
}
