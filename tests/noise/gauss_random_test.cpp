// The multiply-with-carry generator, its seeding and its Box-Muller pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FixedClock.h"
#include "GaussRandom.h"

namespace {

TEST(GaussRandom, SeedOneGivesKnownFirstValues) {
    GaussRandom g;
    g.Seed(1);
    const uint32_t expected[4] = {3672204162u, 2131177473u, 2518281962u, 733136712u};
    for (uint32_t e : expected) {
        EXPECT_EQ(g.NextUInt32(), e);
    }
    g.Seed(-7);  // negative seeds are taken as their 32-bit pattern
    EXPECT_EQ(g.NextUInt32(), 1885944452u);
    EXPECT_EQ(g.NextUInt32(), 2921767999u);
}

TEST(GaussRandom, SameSeedSameSequenceAndFirstValueIsTheTwentiethStep) {
    for (int seed : {1, 12345, -1, INT_MIN}) {
        SCOPED_TRACE(seed);
        GaussRandom a;
        GaussRandom b;
        a.Seed(seed);
        b.Seed(seed);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(a.NextUInt32(), b.NextUInt32()) << "value " << i;
        }

        // The same state built by hand: five steps of s * 29943829 - 1 give
        // the lags and the carry; the first value handed out is step 20.
        GaussRandom manual;
        uint32_t s = static_cast<uint32_t>(seed);
        uint32_t words[5];
        for (uint32_t& w : words) {
            s = s * 29943829u - 1u;
            w = s;
        }
        for (int i = 0; i < 4; ++i) {
            manual.x[i] = words[i];
        }
        manual.carry = words[4];
        uint32_t step = 0;
        for (int i = 0; i < 20; ++i) {
            step = manual.NextUInt32();
        }
        GaussRandom seeded;
        seeded.Seed(seed);
        EXPECT_EQ(seeded.NextUInt32(), step);
    }
}

TEST(GaussRandom, StepIsTheMultiplyWithCarryRecurrence) {
    GaussRandom g;
    g.x[0] = 0xFFFFFFFFu;
    g.x[1] = 0xFFFFFFFFu;
    g.x[2] = 0xFFFFFFFFu;
    g.x[3] = 0xFFFFFFFFu;
    g.carry = 0xFFFFFFFFu;
    // The largest possible sum still fits in 64 bits.
    const uint64_t sum = (2111111111ull + 1492 + 1776 + 5115) * 0xFFFFFFFFull + 0xFFFFFFFFull;
    EXPECT_EQ(g.NextUInt32(), static_cast<uint32_t>(sum));
    EXPECT_EQ(g.carry, static_cast<uint32_t>(sum >> 32));
    EXPECT_EQ(g.x[1], 0xFFFFFFFFu);
    EXPECT_EQ(g.x[3], 0xFFFFFFFFu);
}

TEST(GaussRandom, ReseedZeroUsesTheClockAndOtherSeedsAsGiven) {
    g_fixedClockTime = 0x123456789ll;  // only the low 32 bits count
    GaussRandom clocked(FixedClock);
    clocked.Reseed(0);
    GaussRandom direct;
    direct.Seed(0x23456789);
    EXPECT_EQ(clocked.NextUInt32(), direct.NextUInt32());

    clocked.Reseed(42);
    direct.Seed(42);
    EXPECT_EQ(clocked.NextUInt32(), direct.NextUInt32());
    g_fixedClockTime = 1700000000;
}

TEST(GaussRandom, UniformIsTheStepTimesTwoToMinus32) {
    GaussRandom a;
    GaussRandom b;
    a.Seed(99);
    b.Seed(99);
    for (int i = 0; i < 10000; ++i) {
        uint32_t u = a.NextUInt32();
        double v = b.NextUniform();
        ASSERT_EQ(v, std::ldexp(static_cast<double>(u), -32));
        ASSERT_LT(v, 1.0);
    }
}

TEST(GaussRandom, ScaleIsTheLargestRadius) {
    GaussRandom g;
    EXPECT_DOUBLE_EQ(g.scale, std::sqrt(64.0 * std::log(2.0)));
}

TEST(GaussRandom, PairsStayWithinUnitRangeWithTheirStandardDeviation) {
    GaussRandom g;
    g.Seed(2024);
    const int pairs = 4000000;
    double sum = 0;
    double sumSquares = 0;
    double peak = 0;
    for (int i = 0; i < pairs; ++i) {
        double first;
        double second;
        g.NextGaussPair(first, second);
        ASSERT_LE(std::fabs(first), 1.0) << "pair " << i;
        ASSERT_LE(std::fabs(second), 1.0) << "pair " << i;
        sum += first + second;
        sumSquares += first * first + second * second;
        peak = std::max(peak, std::max(std::fabs(first), std::fabs(second)));
    }
    const double n = 2.0 * pairs;
    EXPECT_NEAR(sum / n, 0.0, 0.001);
    EXPECT_NEAR(std::sqrt(sumSquares / n) * g.scale, 1.0, 0.01);
    EXPECT_GT(peak, 0.7);
}

// A pair whose uniform radius value is the smallest nonzero one reaches the
// full radius and still stays within [-1, 1].
TEST(GaussRandom, SmallestUniformGivesTheLargestRadius) {
    GaussRandom g;
    // Lags 0 and carry 1: the next step returns 1, so u = 2^-32.
    g.x[0] = g.x[1] = g.x[2] = g.x[3] = 0;
    g.carry = 1;
    double first;
    double second;
    g.NextGaussPair(first, second);
    // The angle comes from the next step, 5115 * 1 = 5115.
    double a = std::ldexp(5115.0, -32) * 6.2831853072;
    EXPECT_EQ(first, std::cos(a) * g.scale / g.scale);
    EXPECT_LE(first, 1.0);
    EXPECT_NEAR(second, std::sin(a), 1e-15);
}

// A uniform value of exactly 0 would give an infinite radius: it is drawn again.
TEST(GaussRandom, ZeroUniformIsDrawnAgain) {
    GaussRandom g;
    // Step 1: 5115 * 1 + (2^32 - 5115) = 2^32, low word 0, carry 1.
    // Step 2: 1776 * 1 + 1 = 1777. Step 3: 1492 * 1 + 5115 * 1777.
    g.x[0] = 1;
    g.x[1] = g.x[2] = g.x[3] = 0;
    g.carry = 0xFFFFFFFFu - 5115u + 1u;
    double first;
    double second;
    g.NextGaussPair(first, second);
    const double r = std::sqrt(-2.0 * std::log(std::ldexp(1777.0, -32)));
    const double a = std::ldexp(1492.0 + 5115.0 * 1777.0, -32) * 6.2831853072;
    EXPECT_EQ(first, std::cos(a) * r / g.scale);
    EXPECT_EQ(second, std::sin(a) * r / g.scale);
    EXPECT_EQ(g.x[0], 1492u + 5115u * 1777u);
}

// Bit-for-bit equality of doubles (so that a -0.0 for a 0.0 would show).
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameState(const GaussRandom& a, const GaussRandom& b) {
    return std::equal(a.x, a.x + 4, b.x) && a.carry == b.carry;
}

// count pairs from NextGaussPairs against count NextGaussPair calls on a
// twin generator: the same values and the same state afterwards.
void ExpectBlockEqualsSinglePairs(GaussRandom& block, GaussRandom& single, unsigned count) {
    std::vector<double> first(count + 1, 7.0), second(count + 1, 7.0);
    block.NextGaussPairs(first.data(), second.data(), count);
    for (unsigned i = 0; i < count; ++i) {
        double f, s;
        single.NextGaussPair(f, s);
        ASSERT_TRUE(SameBits(first[i], f) && SameBits(second[i], s))
            << "pair " << i << " of " << count << ": " << first[i] << " " << second[i]
            << " instead of " << f << " " << s;
    }
    EXPECT_EQ(first[count], 7.0) << "written past the end";
    EXPECT_EQ(second[count], 7.0) << "written past the end";
    EXPECT_TRUE(SameState(block, single)) << count << " pairs";
}

// Counts around the block sizes inside (pairs two at a time, eight pairs a
// block) and the fill's 64, one after another on the same generators.
TEST(GaussRandom, BlocksOfPairsEqualSinglePairsAtManySeeds) {
    const unsigned counts[] = {1, 2, 3, 0, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1, 129, 1000};
    for (int seed = -20; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        GaussRandom block, single;
        block.Seed(seed * 104729 + 3);
        single.Seed(seed * 104729 + 3);
        for (unsigned count : counts) {
            ExpectBlockEqualsSinglePairs(block, single, count);
        }
    }
}

// The generator one step earlier: x[1..3] become x[0..2], and the old x[3]
// and carry are the quotient and remainder of the old sum by 2111111111.
// Exact when the sum allows (the test checks by stepping forward again).
void StepBack(GaussRandom& g) {
    const uint64_t sum = (static_cast<uint64_t>(g.carry) << 32) | g.x[0];
    const uint64_t rest = 1492ull * g.x[3] + 1776ull * g.x[2] + 5115ull * g.x[1];
    ASSERT_GE(sum, rest);
    const uint64_t top = sum - rest;
    ASSERT_LT(top / 2111111111u, 1ull << 32);
    g.x[0] = g.x[1];
    g.x[1] = g.x[2];
    g.x[2] = g.x[3];
    g.x[3] = static_cast<uint32_t>(top / 2111111111u);
    g.carry = static_cast<uint32_t>(top % 2111111111u);
}

// A zero uniform in the middle of a block is drawn again there, and every
// later pair of the block moves on by one step, as NextGaussPair does.
TEST(GaussRandom, ZeroUniformInsideABlockIsDrawnAgain) {
    for (unsigned zeroPair : {0u, 1u, 5u, 8u, 12u}) {
        SCOPED_TRACE(zeroPair);
        // A state whose next step is 0: 2111111111 + 1492 + 1776 + 5115 * 400000
        // + 137852917 = 2^32. Its lags, the three steps before it, are not 0.
        GaussRandom start;
        start.x[0] = 400000u;
        start.x[1] = start.x[2] = start.x[3] = 1;
        start.carry = 137852917u;
        for (unsigned step = 0; step < 2 * zeroPair; ++step) {
            StepBack(start);
        }
        GaussRandom check = start;
        for (unsigned step = 0; step < 2 * zeroPair; ++step) check.NextUInt32();
        ASSERT_EQ(check.NextUInt32(), 0u) << "the radius draw of pair " << zeroPair << " is not 0";

        GaussRandom block = start, single = start, steps = start;
        ExpectBlockEqualsSinglePairs(block, single, 20);
        // One step more than two per pair: the zero was drawn again.
        for (int step = 0; step < 41; ++step) steps.NextUInt32();
        EXPECT_TRUE(SameState(block, steps));
    }
}

TEST(GaussRandom, NextIntInRange) {
    GaussRandom g;
    GaussRandom twin;
    g.Seed(5);
    twin.Seed(5);
    EXPECT_EQ(g.NextIntInRange(7, 7), 7);
    EXPECT_EQ(g.NextIntInRange(8, 7), INT_MIN);
    for (int i = 0; i < 1000; ++i) {
        int v = g.NextIntInRange(-3, 9);
        uint64_t u = twin.NextUInt32();
        ASSERT_EQ(v, -3 + static_cast<int>((u * 13) >> 32));
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 9);
    }
    // The full int range: the span of 2^32 must not wrap to 0.
    for (int i = 0; i < 1000; ++i) {
        int v = g.NextIntInRange(INT_MIN, INT_MAX);
        uint32_t u = twin.NextUInt32();
        ASSERT_EQ(v, static_cast<int>(static_cast<int64_t>(INT_MIN) + u));
    }
}

}  // namespace
