// Pink noise: the congruential draws, the row schedule, the single-precision
// sample steps against hand-worked values, and the level bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "FixedClock.h"
#include "NoisePeak.h"
#include "PinkNoiseGenerator.h"

namespace {

TEST(PinkNoiseState, DrawFromLcgStateOne) {
    PinkNoiseState state{};
    state.lcgState = 1;
    float r = state.NextRandom();
    EXPECT_EQ(state.lcgState, 196314165u + 907633515u);
    EXPECT_GE(r, -0.25f);
    EXPECT_LE(r, -0.24f);
    // (top 23 bits as the mantissa of a number in [2, 4)) - 3, halved.
    EXPECT_EQ(r, -0.24296724796295166f);
}

TEST(PinkNoiseState, DrawsStayInHalfOpenUnitRange) {
    PinkNoiseState state{};
    state.lcgState = 12345;
    for (int i = 0; i < 1000000; ++i) {
        float r = state.NextRandom();
        ASSERT_GE(r, -0.5f);
        ASSERT_LT(r, 0.5f);
    }
}

// Which row each sample replaces: the trailing zero bits of the counter, at
// most 4, and 4 for a counter of 0.
int ReplacedRow(PinkNoiseState& state) {
    PinkNoiseState before = state;
    state.NextValue();
    int changed = -1;
    for (int j = 0; j < 5; ++j) {
        if (state.rows[j] != before.rows[j]) {
            EXPECT_EQ(changed, -1) << "more than one row replaced";
            changed = j;
        }
    }
    return changed;
}

TEST(PinkNoiseState, RowsAreReplacedByTrailingZeroBitsOfTheCounter) {
    PinkNoiseGenerator gen(0, FixedClock);
    PinkNoiseState& state = *gen.state;
    EXPECT_EQ(state.rowCounter, 1);
    int firstReplaced[5] = {-1, -1, -1, -1, -1};
    for (int counter = 1; counter <= 64; ++counter) {
        ASSERT_EQ(state.rowCounter, counter);
        int row = ReplacedRow(state);
        int expected = counter % 16 == 0 ? 4 : counter % 8 == 0 ? 3 : counter % 4 == 0 ? 2
                                              : counter % 2 == 0 ? 1 : 0;
        EXPECT_EQ(row, expected) << "counter " << counter;
        if (firstReplaced[row] == -1) {
            firstReplaced[row] = counter;
        }
    }
    EXPECT_EQ(firstReplaced[0], 1);
    EXPECT_EQ(firstReplaced[1], 2);
    EXPECT_EQ(firstReplaced[2], 4);
    EXPECT_EQ(firstReplaced[3], 8);
    EXPECT_EQ(firstReplaced[4], 16);

    state.rowCounter = 0;
    EXPECT_EQ(ReplacedRow(state), 4);
    EXPECT_EQ(state.rowCounter, 1);
}

TEST(PinkNoiseState, CounterWrapsAtTheTopOfItsRange) {
    PinkNoiseState state{};
    state.lcgState = 99;
    state.rowCounter = INT32_MAX;
    EXPECT_EQ(ReplacedRow(state), 0);
    EXPECT_EQ(state.rowCounter, INT32_MIN);
    EXPECT_EQ(ReplacedRow(state), 4);  // 0x80000000: 31 trailing zeros
}

// A running sum that would leave +-4 is undone and the row drawn again until
// it stays inside; the accepted draw is the first one that fits.
TEST(PinkNoiseState, SumLeavingFourIsRedrawn) {
    PinkNoiseState state{};
    state.lcgState = 7;
    state.rowCounter = 1;
    state.rows[0] = -0.5f;
    state.runningSum = 3.8f;

    PinkNoiseState probe = state;
    int draws = 0;
    float accepted;
    for (;;) {
        ++draws;
        float r = probe.NextRandom();
        float sum = 3.8f + (r - -0.5f);
        if (sum <= 4.0f) {
            accepted = r;
            break;
        }
    }
    ASSERT_GT(draws, 1) << "choose a seed whose first draw overshoots";
    float white = probe.NextRandom();

    float out = state.NextValue();
    EXPECT_EQ(state.rows[0], accepted);
    EXPECT_EQ(state.runningSum, 3.8f + (accepted - -0.5f));
    EXPECT_EQ(state.lcgState, probe.lcgState);
    EXPECT_EQ(out, (white + state.runningSum) * 0.125f);
}

// The first samples after construction with the seed time 1700000000, worked
// out step by step (congruential draws, single-precision rows and sums,
// widening, multiplication, truncation) outside this code base.
TEST(PinkNoiseGenerator, FirstSamplesMatchHandWorkedValues) {
    g_fixedClockTime = 1700000000;
    {
        PinkNoiseGenerator gen(0, FixedClock);
        gen.Start(48000, -1, 0);
        EXPECT_EQ(gen.amplitude, 32767 * 1.777935816517);
        std::vector<int16_t> buffer(8);
        gen.Fill(buffer.data(), 8, 2);
        const int16_t expected[8] = {4818, 492, -2726, 2308, 1522, -4818, -1081, 5209};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(buffer[i], expected[i]) << "sample " << i;
        }
        // Further on, the single-precision running sum has been rounded
        // many times; samples 199992 to 199999 and the state after them.
        std::vector<int16_t> rest(200000 - 8);
        gen.Fill(rest.data(), static_cast<unsigned>(rest.size()), 2);
        const int16_t later[8] = {-10243, -2924, -8548, -5090, -9906, -11290, -10006, -6530};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(rest[rest.size() - 8 + i], later[i]) << "sample " << 199992 + i;
        }
        EXPECT_EQ(gen.state->runningSum, -1.0564361810684204f);
        EXPECT_EQ(gen.state->lcgState, 2833488256u);
        EXPECT_EQ(gen.state->rowCounter, 200001);
    }
    {
        PinkNoiseGenerator gen(2, FixedClock);
        gen.Start(48000, -1, 6);
        std::vector<int32_t> buffer(8);
        gen.Fill(buffer.data(), 8, 4);
        const int32_t expected[8] = {158275486, 16171097,   -89568439, 75824384,
                                     50004002,  -158286920, -35516915, 171117969};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(buffer[i], expected[i]) << "sample " << i;
        }
    }
}

// The fill as first written, one step and one truncation at a time on the
// generator's own state: copysign(floor(|v|), v).
template <typename Sample>
std::vector<Sample> ReferencePink(PinkNoiseState& state, double amplitude, unsigned n) {
    std::vector<Sample> out(n);
    for (unsigned i = 0; i < n; ++i) {
        const double v = static_cast<double>(state.NextValue()) * amplitude;
        out[i] = static_cast<Sample>(static_cast<int32_t>(std::copysign(std::floor(std::fabs(v)), v)));
    }
    return out;
}

// The fill steps a copy of the state and stores it back: over many buffers of
// uneven sizes, several seeds, every format and attenuation extremes, each
// sample and the state carried from buffer to buffer and from run to run match
// the reference.
template <typename Sample>
void ComparePinkWithReference(int format, unsigned attenuationDb) {
    const unsigned short width = sizeof(Sample);
    PinkNoiseGenerator gen(format, FixedClock);
    PinkNoiseState reference = *gen.state;
    const unsigned sizes[] = {1, 64, 511, 4096, 7};
    for (__time64_t seed : {1700000000LL, 1LL, 0LL, 0xFFFFFFFFLL, 1234567890123LL}) {
        g_fixedClockTime = seed;
        gen.Start(48000, -1, attenuationDb);
        reference.lcgState = static_cast<uint32_t>(seed);
        std::vector<Sample> buffer;
        for (int b = 0; b < 120; ++b) {
            const unsigned n = sizes[b % 5];
            buffer.assign(n, 0);
            gen.Fill(buffer.data(), n, width);
            ASSERT_EQ(buffer, ReferencePink<Sample>(reference, gen.amplitude, n))
                << "seed " << seed << " buffer " << b;
        }
        ASSERT_EQ(gen.state->lcgState, reference.lcgState);
        ASSERT_EQ(gen.state->rowCounter, reference.rowCounter);
        ASSERT_EQ(gen.state->runningSum, reference.runningSum);
        for (int j = 0; j < 5; ++j) {
            ASSERT_EQ(gen.state->rows[j], reference.rows[j]);
        }
        gen.Stop();
        gen.Fill(buffer.data(), static_cast<unsigned>(buffer.size()), width);
        ReferencePink<Sample>(reference, gen.amplitude, static_cast<unsigned>(buffer.size()));
        ASSERT_FALSE(gen.run.bActive);
    }
    g_fixedClockTime = 1700000000;
}

TEST(PinkNoiseGenerator, FillMatchesTheStepByStepReference) {
    for (unsigned db : {0u, 1u, 45u, 90u}) {
        SCOPED_TRACE(db);
        ComparePinkWithReference<int16_t>(0, db);
        ComparePinkWithReference<int32_t>(1, db);
        ComparePinkWithReference<int32_t>(2, db);
    }
}

TEST(PinkNoiseGenerator, StartReseedsOnlyTheCongruentialWord) {
    g_fixedClockTime = 1700000000;
    PinkNoiseGenerator gen(2, FixedClock);
    EXPECT_EQ(gen.state->lcgState, 1700000000u);
    gen.Start(48000, 0.01, 0);
    std::vector<int32_t> first(480);
    gen.Fill(first.data(), 480, 4);
    ASSERT_FALSE(gen.run.bActive);
    PinkNoiseState carried = *gen.state;

    // Same second: same congruential word, but the counter, rows and sum
    // carry over, so the second run differs from the first.
    gen.Start(48000, 0.01, 0);
    EXPECT_EQ(gen.state->lcgState, 1700000000u);
    EXPECT_EQ(gen.state->rowCounter, carried.rowCounter);
    EXPECT_EQ(gen.state->runningSum, carried.runningSum);
    std::vector<int32_t> second(480);
    gen.Fill(second.data(), 480, 4);
    EXPECT_NE(first, second);
}

// |w + sum| < 3, so 3 * 0.125 * 1.777935816517 < 2/3 bounds every sample at
// 0 dB; the noise still uses a good part of that range.
TEST(PinkNoiseGenerator, ZeroDbStaysBelowTwoThirdsOfFullScale) {
    const struct {
        int format;
        double fullScale;
    } formats[] = {{0, 32767}, {1, 8388607}, {2, 2147483647}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        PinkNoiseGenerator gen(f.format, FixedClock);
        gen.Start(48000, -1, 0);
        EXPECT_EQ(gen.amplitude, f.fullScale * 1.777935816517);
        const double bound = f.fullScale * 2.0 / 3.0;
        const double peak = NoisePeak(gen, f.format == 0 ? 2 : 4, 500);
        EXPECT_LT(peak, bound);
        EXPECT_GT(peak, 0.3 * f.fullScale);
    }
}

}  // namespace
