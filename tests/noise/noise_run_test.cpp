// Start, stop and counting rules that the pink and the white noise share:
// exact lengths, the one-more-buffer stop, ignored starts, unsupported sample
// widths, and buffers filled exactly to their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FixedClock.h"
#include "PinkNoiseGenerator.h"
#include "WhiteNoiseGenerator.h"

namespace {

template <typename Generator>
class NoiseRunTest : public ::testing::Test {};

using Generators = ::testing::Types<PinkNoiseGenerator, WhiteNoiseGenerator>;
TYPED_TEST_SUITE(NoiseRunTest, Generators);

const int32_t kSentinel32 = 0x5A5A5A5A;
const int16_t kSentinel16 = 0x5A5A;

size_t CountZeros(const std::vector<int32_t>& buffer, size_t from, size_t to) {
    size_t zeros = 0;
    for (size_t i = from; i < to; ++i) {
        zeros += buffer[i] == 0;
    }
    return zeros;
}

struct PlanCase {
    unsigned sampleRate;
    double seconds;
    unsigned frames;
    unsigned fullBuffers;  // buffers of noise only, before the last one
    unsigned lastNoise;    // noise samples in the last buffer, zeros after them
};

// 0 dB 32-bit, so that a noise sample of exactly 0 does not occur and the
// zeros mark precisely where the noise ends.
TYPED_TEST(NoiseRunTest, TimedNoiseLastsExactlyItsSampleCount) {
    const PlanCase cases[] = {
        {48000, 0.5, 512, 46, 448},    // 24000 samples
        {51200, 0.01, 512, 0, 512},    // owed samples equal the frames: full, then idle
        {44100, 0.01, 512, 0, 441},
        {48000, 0.010011, 256, 1, 224},  // 480.528 samples: floor, not round
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, " << c.seconds << " s");
        TypeParam gen(2, FixedClock);
        gen.Start(c.sampleRate, c.seconds, 0);
        ASSERT_TRUE(gen.run.bActive);
        std::vector<int32_t> buffer(c.frames);
        for (unsigned b = 0; b < c.fullBuffers; ++b) {
            gen.Fill(buffer.data(), c.frames, 4);
            ASSERT_TRUE(gen.run.bActive) << "buffer " << b;
            ASSERT_EQ(CountZeros(buffer, 0, c.frames), 0u) << "buffer " << b;
        }
        gen.Fill(buffer.data(), c.frames, 4);
        EXPECT_FALSE(gen.run.bActive);
        EXPECT_EQ(gen.run.samplesLeft, 0u);
        EXPECT_EQ(CountZeros(buffer, 0, c.lastNoise), 0u);
        EXPECT_EQ(CountZeros(buffer, c.lastNoise, c.frames), c.frames - c.lastNoise);
    }
}

TYPED_TEST(NoiseRunTest, ContinuousNoisePlaysUntilStoppedThenOneMoreFullBuffer) {
    TypeParam gen(2, FixedClock);
    gen.Start(48000, -1, 0);
    EXPECT_TRUE(gen.run.bContinuous);
    EXPECT_EQ(gen.run.samplesLeft, 4800000u);
    std::vector<int32_t> buffer(512);
    // More buffers than the nominal 100 s hold.
    for (int b = 0; b < 9500; ++b) {
        gen.Fill(buffer.data(), 512, 4);
        ASSERT_TRUE(gen.run.bActive) << "buffer " << b;
    }
    EXPECT_EQ(gen.run.samplesLeft, 4800000u);
    gen.Stop();
    std::fill(buffer.begin(), buffer.end(), 0);
    gen.Fill(buffer.data(), 512, 4);
    EXPECT_FALSE(gen.run.bActive);
    EXPECT_EQ(CountZeros(buffer, 0, 512), 0u);
}

// A stop turns whatever is owed into exactly one full buffer, also when less
// than a buffer was left.
TYPED_TEST(NoiseRunTest, StopOnTimedNoiseGivesOneFullBuffer) {
    const unsigned buffersBeforeStop[] = {0, 10, 46};  // 46: only 448 samples were owed
    for (unsigned before : buffersBeforeStop) {
        SCOPED_TRACE(before);
        TypeParam gen(2, FixedClock);
        gen.Start(48000, 0.5, 0);
        std::vector<int32_t> buffer(512);
        for (unsigned b = 0; b < before; ++b) {
            gen.Fill(buffer.data(), 512, 4);
        }
        gen.Stop();
        std::fill(buffer.begin(), buffer.end(), 0);
        gen.Fill(buffer.data(), 512, 4);
        EXPECT_FALSE(gen.run.bActive);
        EXPECT_EQ(CountZeros(buffer, 0, 512), 0u);
    }
}

TYPED_TEST(NoiseRunTest, StopWhileIdleIsClearedByTheNextStart) {
    TypeParam gen(2, FixedClock);
    gen.Stop();
    EXPECT_FALSE(gen.run.bActive);
    gen.Start(48000, 0.5, 0);
    std::vector<int32_t> buffer(512);
    gen.Fill(buffer.data(), 512, 4);
    EXPECT_TRUE(gen.run.bActive);
    EXPECT_EQ(gen.run.samplesLeft, 24000u - 512u);
}

TYPED_TEST(NoiseRunTest, StartWhileActiveIsIgnored) {
    TypeParam gen(0, FixedClock);
    gen.Start(48000, 0.5, 0);
    std::vector<int16_t> buffer(512);
    gen.Fill(buffer.data(), 512, 2);
    double amplitude = gen.amplitude;
    gen.Start(96000, -1, 90);
    EXPECT_TRUE(gen.run.bActive);
    EXPECT_FALSE(gen.run.bContinuous);
    EXPECT_EQ(gen.run.sampleRate, 48000u);
    EXPECT_EQ(gen.run.samplesLeft, 24000u - 512u);
    EXPECT_EQ(gen.amplitude, amplitude);
}

// A start after the stop has been carried out is a fresh run; a start between
// the stop and its fill is ignored, so the noise then ends.
TYPED_TEST(NoiseRunTest, StartBetweenStopAndItsFillIsIgnored) {
    TypeParam gen(2, FixedClock);
    gen.Start(48000, -1, 0);
    std::vector<int32_t> buffer(512);
    gen.Fill(buffer.data(), 512, 4);
    gen.Stop();
    gen.Start(48000, -1, 0);
    gen.Fill(buffer.data(), 512, 4);
    EXPECT_FALSE(gen.run.bActive);
    gen.Start(48000, -1, 0);
    EXPECT_TRUE(gen.run.bActive);
    gen.Fill(buffer.data(), 512, 4);
    EXPECT_TRUE(gen.run.bActive);
}

TYPED_TEST(NoiseRunTest, UnsupportedSampleWidthEndsTheNoiseWithoutWriting) {
    for (unsigned short width : {0, 1}) {
        SCOPED_TRACE(width);
        TypeParam gen(2, FixedClock);
        gen.Start(48000, 0.5, 0);
        std::vector<int32_t> buffer(512, kSentinel32);
        gen.Fill(buffer.data(), 512, width);
        EXPECT_FALSE(gen.run.bActive);
        // The count has been taken before the width was looked at.
        EXPECT_EQ(gen.run.samplesLeft, 24000u - 512u);
        for (int32_t s : buffer) {
            ASSERT_EQ(s, kSentinel32);
        }
    }
}

TYPED_TEST(NoiseRunTest, OddBufferIsFilledExactlyToItsEnd) {
    const unsigned frames = 511;
    {
        TypeParam gen(0, FixedClock);
        gen.Start(48000, -1, 0);
        std::vector<int16_t> buffer(frames + 2, kSentinel16);
        gen.Fill(buffer.data(), frames, 2);
        EXPECT_NE(buffer[frames - 1], kSentinel16);
        EXPECT_EQ(buffer[frames], kSentinel16);
        EXPECT_EQ(buffer[frames + 1], kSentinel16);
    }
    {
        TypeParam gen(2, FixedClock);
        gen.Start(48000, -1, 0);
        std::vector<int32_t> buffer(frames + 2, kSentinel32);
        gen.Fill(buffer.data(), frames, 4);
        EXPECT_NE(buffer[frames - 1], kSentinel32);
        EXPECT_EQ(buffer[frames], kSentinel32);
        EXPECT_EQ(buffer[frames + 1], kSentinel32);
    }
}

TYPED_TEST(NoiseRunTest, NinetyDbSixteenBitIsSilent) {
    TypeParam gen(0, FixedClock);
    gen.Start(48000, -1, 90);
    std::vector<int16_t> buffer(512, kSentinel16);
    for (int b = 0; b < 200; ++b) {
        gen.Fill(buffer.data(), 512, 2);
        for (int16_t s : buffer) {
            ASSERT_EQ(s, 0) << "buffer " << b;
        }
    }
}

TYPED_TEST(NoiseRunTest, AmplitudeIsFullScaleAtZeroDbAndTheSharedRuleAbove) {
    const struct {
        int format;
        double fullScale;
        double fullScaleDb;
    } formats[] = {
        {0, 32767, 90.30873362283398},
        {1, 8388607, 138.47379696999255},
        {2, 2147483647, 186.63859730762366},
        {7, 2147483647, 186.63859730762366},  // any other code is 32-bit
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        TypeParam gen(f.format, FixedClock);
        EXPECT_EQ(gen.Amplitude(0), f.fullScale);
        for (unsigned db : {1u, 6u, 90u}) {
            EXPECT_EQ(gen.Amplitude(db), std::pow(10.0, (f.fullScaleDb - db) / 20.0)) << db;
        }
    }
}

// What a start says: armed, busy while the noise (or its last buffer after a
// stop) is still to be written, and refused without a sample to play (a
// rate of 0), leaving the generator as it was.
TYPED_TEST(NoiseRunTest, StartSaysWhetherItArmedTheNoise) {
    TypeParam gen(2, FixedClock);
    EXPECT_EQ(gen.Start(0, -1, 0), StartOutcome::kTooFewSamples);
    EXPECT_EQ(gen.Start(0, 0.5, 0), StartOutcome::kTooFewSamples);
    EXPECT_FALSE(gen.run.bActive);
    EXPECT_EQ(gen.run.sampleRate, 0u);
    EXPECT_EQ(gen.Start(48000, -1, 0), StartOutcome::kArmed);
    EXPECT_EQ(gen.Start(48000, 0.5, 0), StartOutcome::kBusy);
    std::vector<int32_t> buffer(512);
    gen.Stop();
    EXPECT_EQ(gen.Start(48000, -1, 0), StartOutcome::kBusy) << "its last buffer is still to come";
    gen.Fill(buffer.data(), 512, 4);
    ASSERT_FALSE(gen.run.bActive);
    EXPECT_EQ(gen.Start(48000, 0.5, 0), StartOutcome::kArmed);
    EXPECT_TRUE(gen.run.bActive);
}

// Durations have no upper limit at the entry points: a count beyond 32 bits
// must not wrap around into a short noise.
TYPED_TEST(NoiseRunTest, HugeDurationSaturatesTheSampleCount) {
    TypeParam gen(2, FixedClock);
    gen.Start(768000, 100000.0, 0);  // 7.68e10 samples
    EXPECT_EQ(gen.run.samplesLeft, 0xFFFFFFFFu);
    EXPECT_FALSE(gen.run.bContinuous);
}

}  // namespace
