// A noise generator whose random state cannot be allocated must never start
// and must leave a buffer switch that calls it anyway unharmed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "FixedClock.h"
#include "PinkNoiseGenerator.h"
#include "WhiteNoiseGenerator.h"

namespace {
bool g_failNothrowNew = false;
int g_failedNothrowNews = 0;
}  // namespace

// The generators allocate their random state with the nothrow form; this
// program's replacement of it fails on request. Memory comes from malloc,
// which the library's operator delete releases with free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failNothrowNew) {
        ++g_failedNothrowNews;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

namespace {

template <typename Generator>
class NoiseAllocTest : public ::testing::Test {};

using Generators = ::testing::Types<PinkNoiseGenerator, WhiteNoiseGenerator>;
TYPED_TEST_SUITE(NoiseAllocTest, Generators);

TYPED_TEST(NoiseAllocTest, WithoutRandomStateNeverStartsAndFillsSilence) {
    g_failedNothrowNews = 0;
    g_failNothrowNew = true;
    TypeParam gen(0, FixedClock);
    g_failNothrowNew = false;
    ASSERT_EQ(g_failedNothrowNews, 1);

    gen.Start(48000, -1, 0);
    EXPECT_FALSE(gen.run.bActive);
    gen.Start(48000, 0.5, 10);
    EXPECT_FALSE(gen.run.bActive);
    gen.Stop();

    // A stray fill (the engine only fills an active generator) writes silence.
    std::vector<int16_t> buf16(512, 0x5A5A);
    gen.Fill(buf16.data(), 512, 2);
    for (int16_t s : buf16) {
        ASSERT_EQ(s, 0);
    }
    std::vector<int32_t> buf32(511, 0x5A5A5A5A);
    gen.Fill(buf32.data(), 511, 4);
    for (int32_t s : buf32) {
        ASSERT_EQ(s, 0);
    }
    EXPECT_FALSE(gen.run.bActive);
}

TYPED_TEST(NoiseAllocTest, WithoutRandomStateTheStartSaysSo) {
    g_failNothrowNew = true;
    TypeParam gen(0, FixedClock);
    g_failNothrowNew = false;
    EXPECT_EQ(gen.Start(48000, -1, 0), StartOutcome::kNoState);
    EXPECT_EQ(gen.Start(48000, 0.5, 10), StartOutcome::kNoState);
    EXPECT_FALSE(gen.run.bActive);
}

TYPED_TEST(NoiseAllocTest, WithRandomStateStartsNormally) {
    TypeParam gen(0, FixedClock);
    gen.Start(48000, -1, 0);
    EXPECT_TRUE(gen.run.bActive);
}

}  // namespace
