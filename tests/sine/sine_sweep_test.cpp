// Linear and logarithmic sweeps of SineGenerator.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "SineGenerator.h"
#include "SineTestSupport.h"

using namespace sinetest;

namespace {
// Turns the phase step, in radians per sample, back into hertz: 1000 Hz at 48000 Hz steps 2π/48
// per sample, and 2π/48 × 48000 / 2π gives 1000 again.
double FrequencyOf(const SineGenerator& gen) { return gen.phaseInc * gen.sampleRate / kTwoPi; }

// Returns the first buffer of a sweep on a fresh generator, written by the 16-bit writer. The
// restart tests compare against it: a restarted sweep must replay this buffer sample for sample.
std::vector<int64_t> FirstBuffer(double rate, double startHz, double endHz, double seconds,
                                 unsigned db, unsigned frames, int kind) {
    SineGenerator gen(frames, 0);
    gen.bLogSweep = kind;
    gen.StartSweep(rate, startHz, endHz, seconds, db);
    std::vector<int64_t> out;
    FillSweepOnce(gen, out, false);
    return out;
}

}  // namespace

// At 44100 Hz, 0.01 s is 441 samples. That is less than one 512-frame buffer, so the sweep is
// refused. The pointer check shows the refusal leaves the generator's table in place.
TEST(SineSweepPlan, TooFewBuffersStartNothing) {
    SineGenerator gen(512, 0);
    const double* table = gen.fadeTable;
    gen.StartSweep(44100.0, 100.0, 1000.0, 0.01, 0);  // B = 1
    EXPECT_FALSE(gen.bSweepActive.load());
    EXPECT_EQ(gen.fadeTable, table);  // the generator's own, untouched
}

// 48000 samples in 512-frame buffers is 93.75 buffers, which rounds to B = 94. The step spreads
// the frequency change over all 95 buffers, so it is negative for a rising sweep. The log rate
// divides by S − 1 = 47999 so that the last sample reaches the end frequency.
TEST(SineSweepPlan, OneSecondAtFortyEightKilohertz) {
    SineGenerator gen(512, 0);
    gen.StartSweep(48000.0, 100.0, 1000.0, 1.0, 6);
    ASSERT_TRUE(gen.bSweepActive.load());
    EXPECT_FALSE(gen.bSweepRestart.load());
    EXPECT_EQ(gen.sweepSamples, 48000);
    EXPECT_EQ(gen.sweepBuffersLeft.load(), 95u);  // B = 94 and the fade-out buffer
    EXPECT_EQ(gen.sweepBuffersTotal, 95u);
    EXPECT_TRUE(gen.bSweepUp);
    EXPECT_EQ(gen.logSweepIndex, 0);
    const double incStart = SineGenerator::PhaseIncrement(48000.0, 100.0);
    const double incEnd = SineGenerator::PhaseIncrement(48000.0, 1000.0);
    EXPECT_EQ(gen.sweepIncStep, (incStart - incEnd) / (512.0 * 95.0));
    EXPECT_EQ(gen.phaseInc, incStart);
    EXPECT_EQ(gen.savedPhaseInc, incStart);
    EXPECT_EQ(gen.phase, 0.0);
    EXPECT_EQ(gen.amplitude, gen.Amplitude(6));
    EXPECT_EQ(gen.savedAmplitude, gen.amplitude);
    EXPECT_EQ(gen.sweepLowFreq, 100.0);
    EXPECT_EQ(gen.octaves, std::log(10.0) / std::log(2.0));
    EXPECT_EQ(gen.octavesPerSample, gen.octaves / 47999.0);
    ASSERT_NE(gen.fadeTable, nullptr);

    // Downward, the log index starts at S and counts down. The low frequency is the lower of the
    // two in either direction.
    SineGenerator down(512, 0);
    down.StartSweep(48000.0, 1000.0, 100.0, 1.0, 6);
    EXPECT_FALSE(down.bSweepUp);
    EXPECT_EQ(down.logSweepIndex, 48000);
    EXPECT_EQ(down.sweepLowFreq, 100.0);
}

// The table is pre-filled with −1, so any entry the maker skips shows up. With n = 512, entry i
// works out to a0 × (511 − i) / (512 × 32767): it falls by a0 / (512 × 32767) per entry, and entry
// 511 is exactly 0.
TEST(SineSweepPlan, FadeTableFallsLinearlyToZero) {
    SineGenerator gen(512, 0);
    std::vector<double> table(512, -1.0);
    gen.MakeFadeTable(table.data(), 512);
    const double a0 = 32765.0;
    EXPECT_EQ(table[0], (a0 - a0 / 512) / 32767.0);
    EXPECT_NEAR(table[510], a0 / (32767.0 * 512), 1e-12);
    EXPECT_EQ(table[511], 0.0);
    for (unsigned i = 1; i < 511; ++i) {
        EXPECT_NEAR(table[i - 1] - table[i], a0 / (32767.0 * 512), 1e-12) << i;
    }
}

// The loops cover both kinds, both writers (the wide writer paired with constructor argument 2),
// and a rising and a falling sweep. Each runs 94 sweeping buffers plus the fade-out, and starts
// and ends on a zero sample.
TEST(SineSweepWalk, WholeSweepOfEitherKindAndWidthEndsOnAZero) {
    for (int kind : {0, 1}) {
        for (bool wide : {false, true}) {
            for (double endHz : {1000.0, 100.0}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " wide " << wide << " end "
                                                << endHz);
                SineGenerator gen(512, wide ? 2 : 0);
                gen.bLogSweep = kind;
                const double startHz = endHz == 1000.0 ? 100.0 : 1000.0;
                gen.StartSweep(48000.0, startHz, endHz, 1.0, 0);
                const Played p = PlaySweep(gen, 200, wide);
                EXPECT_EQ(p.buffers, 95u);
                EXPECT_FALSE(gen.bSweepActive.load());
                // The ending fill frees nothing: the table serves the next sweep.
                EXPECT_NE(gen.fadeTable, nullptr);
                ASSERT_EQ(p.samples.size(), 95u * 512u);
                EXPECT_EQ(p.samples.front(), 0);
                EXPECT_EQ(p.samples.back(), 0);
                // The fade-out buffer stays inside its falling envelope.
                SineGenerator ref(512, wide ? 2 : 0);
                std::vector<double> table(512);
                ref.MakeFadeTable(table.data(), 512);
                // The fade-out buffer begins at sample 94 × 512. The extra 1.0 allows for rounding
                // to a whole sample value.
                for (unsigned i = 0; i < 512; ++i) {
                    ASSERT_LE(std::fabs(static_cast<double>(p.samples[94 * 512 + i])),
                              gen.amplitude * table[i] + 1.0)
                        << i;
                }
            }
        }
    }
}

// The linear step divides 900 Hz over 95 buffers, so after the 94 sweeping buffers the frequency
// is 100 + 900 × 94/95, just short of 1000 Hz.
TEST(SineSweepWalk, FrequencyReachedAfterTheSweepingBuffers) {
    const double B = 94.0;
    {
        SineGenerator gen(512, 0);
        gen.StartSweep(48000.0, 100.0, 1000.0, 1.0, 0);
        for (int b = 0; b < 94; ++b) {
            std::vector<int64_t> out;
            FillSweepOnce(gen, out, false);
        }
        EXPECT_NEAR(FrequencyOf(gen), 100.0 + 900.0 * B / (B + 1), 1e-6);
    }
    {
        SineGenerator gen(512, 0);
        gen.bLogSweep = 1;
        gen.StartSweep(48000.0, 100.0, 1000.0, 1.0, 0);
        std::vector<int64_t> out;
        // After 93 buffers the index is 93 × 512 = 47616. The 94th buffer moves it only 384
        // further, because it stops at S = 48000.
        for (int b = 0; b < 93; ++b) FillSweepOnce(gen, out, false);
        EXPECT_EQ(gen.logSweepIndex, 93 * 512);
        FillSweepOnce(gen, out, false);
        // Index S after sample 47999; the last 128 samples hold it.
        EXPECT_EQ(gen.logSweepIndex, 48000);
        const double octaves = std::log(10.0) / std::log(2.0);
        // Because the rate was divided by 47999, index 48000 lands slightly above 1000 Hz.
        EXPECT_NEAR(FrequencyOf(gen), 100.0 * std::pow(2.0, octaves * 48000.0 / 47999.0), 1e-6);
    }
    {
        SineGenerator gen(512, 0);
        gen.bLogSweep = 1;
        gen.StartSweep(48000.0, 1000.0, 100.0, 1.0, 0);
        std::vector<int64_t> out;
        FillSweepOnce(gen, out, false);
        EXPECT_EQ(gen.logSweepIndex, 48000 - 512);
        for (int b = 1; b < 94; ++b) FillSweepOnce(gen, out, false);
        EXPECT_EQ(gen.logSweepIndex, 0);
        // Counting down from 48000, the index reaches 0 after 94 buffers, and the step is then
        // exactly that of 100 Hz.
        EXPECT_EQ(gen.phaseInc, SineGenerator::PhaseIncrement(48000.0, 100.0));  // exactly endHz
    }
}

// With one-frame buffers the first sample uses index 47999 = S − 1. That gives 100 × 2^(47999 ×
// octaves / 47999) = 1000 Hz, the start frequency itself.
TEST(SineSweepWalk, LogDownFirstStepIsTheStartFrequency) {
    SineGenerator gen(1, 0);
    gen.bLogSweep = 1;
    gen.StartSweep(48000.0, 1000.0, 100.0, 1.0, 0);
    std::vector<int64_t> out;
    FillSweepOnce(gen, out, false);
    EXPECT_EQ(gen.logSweepIndex, 47999);
    EXPECT_NEAR(FrequencyOf(gen), 1000.0, 1e-9);
}

// With equal frequencies there are no octaves to cover, so neither kind moves the phase step. Both
// kinds must then write identical samples.
TEST(SineSweepWalk, EqualFrequenciesGiveASteadyToneOfEitherKind) {
    std::vector<int64_t> byKind[2];
    for (int kind : {0, 1}) {
        SineGenerator gen(256, 0);
        gen.bLogSweep = kind;
        gen.StartSweep(44100.0, 440.0, 440.0, 0.5, 3);
        ASSERT_TRUE(gen.bSweepActive.load());
        EXPECT_FALSE(gen.bSweepUp);
        EXPECT_EQ(gen.octaves, 0.0);
        const double inc = SineGenerator::PhaseIncrement(44100.0, 440.0);
        while (gen.bSweepActive.load()) {
            FillSweepOnce(gen, byKind[kind], false);
            EXPECT_EQ(gen.phaseInc, inc);
        }
        EXPECT_EQ(byKind[kind].back(), 0);
    }
    EXPECT_EQ(byKind[0], byKind[1]);
}

// 0.01 s at 44100 Hz is 441 one-frame buffers, plus one for the fade-out. A one-entry fade table
// is 0, so that last buffer's only sample is zero.
TEST(SineSweepWalk, OneFrameBuffersEndWithASingleZero) {
    SineGenerator gen(1, 0);
    gen.StartSweep(44100.0, 100.0, 1000.0, 0.01, 0);
    ASSERT_TRUE(gen.bSweepActive.load());
    EXPECT_EQ(gen.sweepBuffersLeft.load(), 442u);
    const Played p = PlaySweep(gen, 1000, false);
    EXPECT_EQ(p.buffers, 442u);
    EXPECT_EQ(p.samples.back(), 0);
}

TEST(SineSweepWalk, KindChangeMidSweep) {
    SineGenerator gen(512, 0);
    gen.StartSweep(48000.0, 100.0, 1000.0, 1.0, 0);
    std::vector<int64_t> out;
    // While the sweep is linear the log index stays 0. After the switch to logarithmic it advances
    // from 0, so the frequency drops back toward 100 Hz. Switching back to linear steps on from
    // the current phase step, and the index stays at 512.
    for (int b = 0; b < 10; ++b) FillSweepOnce(gen, out, false);
    EXPECT_EQ(gen.logSweepIndex, 0);  // untouched while linear
    // Turning logarithmic starts from the index's start value: the frequency
    // jumps back near the start frequency.
    gen.bLogSweep = 1;
    FillSweepOnce(gen, out, false);
    EXPECT_EQ(gen.logSweepIndex, 512);
    EXPECT_EQ(gen.phaseInc, SineGenerator::PhaseIncrement(
                                48000.0, std::pow(2.0, 512 * gen.octavesPerSample) * 100.0));
    // Turning linear again continues from the current phase step.
    const double before = gen.phaseInc;
    gen.bLogSweep = 0;
    FillSweepOnce(gen, out, false);
    EXPECT_NEAR(gen.phaseInc, before - 512 * gen.sweepIncStep, 1e-15);
    EXPECT_EQ(gen.logSweepIndex, 512);
}

TEST(SineSweepWalk, StartDuringASweepRestartsItWithItsOwnParameters) {
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        const std::vector<int64_t> first = FirstBuffer(48000.0, 1000.0, 100.0, 1.0, 0, 512, kind);
        SineGenerator gen(512, 0);
        gen.bLogSweep = kind;
        gen.StartSweep(48000.0, 1000.0, 100.0, 1.0, 0);
        std::vector<int64_t> out;
        for (int b = 0; b < 20; ++b) FillSweepOnce(gen, out, false);
        // A start while a sweep is playing only sets the restart request. The next fill replays
        // the original sweep's first buffer, which leaves 95 − 1 = 94 buffers.
        gen.StartSweep(44100.0, 50.0, 20000.0, 2.0, 40);  // arguments dropped
        EXPECT_TRUE(gen.bSweepRestart.load());
        std::vector<int64_t> again;
        FillSweepOnce(gen, again, false);
        EXPECT_FALSE(gen.bSweepRestart.load());
        EXPECT_EQ(again, first);
        EXPECT_EQ(gen.sweepBuffersLeft.load(), 94u);
        if (kind == 1) {
            EXPECT_EQ(gen.logSweepIndex, 48000 - 512);
        }
        EXPECT_EQ(PlaySweep(gen, 200, false).buffers, 94u);
    }
}

TEST(SineSweepStop, StopPlaysTheFadeOutBufferNext) {
    SineGenerator gen(512, 0);
    gen.StartSweep(48000.0, 100.0, 1000.0, 1.0, 0);
    std::vector<int64_t> out;
    for (int b = 0; b < 10; ++b) FillSweepOnce(gen, out, false);
    // bufferIndex belongs to tones, and is set to 5 here so the test can show a sweep's stop
    // leaves it alone.
    gen.bufferIndex = 5;
    gen.Stop();
    EXPECT_EQ(gen.bufferIndex.load(), 5u);  // a tone's field, untouched
    // Stop sets the count to one, so the next fill is the fade-out buffer. Samples 1 and 30 are
    // checked to be non-zero, which shows that buffer fades the signal rather than going silent.
    EXPECT_EQ(gen.sweepBuffersLeft.load(), 1u);
    const double inc = gen.phaseInc;
    std::vector<int64_t> last;
    FillSweepOnce(gen, last, false);
    EXPECT_FALSE(gen.bSweepActive.load());
    EXPECT_NE(gen.fadeTable, nullptr);  // kept for the next sweep
    EXPECT_EQ(gen.phaseInc, inc);  // the frequency holds
    EXPECT_EQ(last.back(), 0);
    EXPECT_GT(std::fabs(static_cast<double>(last[1])) + std::fabs(static_cast<double>(last[30])),
              0.0);
}

TEST(SineSweepStop, StopThenStartBeforeTheNextFillPlaysTheSweepAgain) {
    const std::vector<int64_t> first = FirstBuffer(48000.0, 100.0, 1000.0, 1.0, 0, 512, 0);
    SineGenerator gen(512, 0);
    gen.StartSweep(48000.0, 100.0, 1000.0, 1.0, 0);
    std::vector<int64_t> out;
    for (int b = 0; b < 10; ++b) FillSweepOnce(gen, out, false);
    gen.Stop();
    // The sweep is still active, so this start only counts as a restart. The 3000 to 4000 Hz
    // arguments are dropped, and the original sweep plays again from its first buffer.
    gen.StartSweep(48000.0, 3000.0, 4000.0, 1.0, 0);
    std::vector<int64_t> again;
    FillSweepOnce(gen, again, false);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(gen.bSweepActive.load());
    EXPECT_EQ(gen.sweepBuffersLeft.load(), 94u);
}

// While a tone is playing, a sweep start sets neither flag and leaves the table alone, and the
// tone keeps playing.
TEST(SineSweepPlan, StartDuringAToneIsIgnored) {
    SineGenerator gen(256, 0);
    const double* table = gen.fadeTable;
    gen.StartTone(48000.0, 1000.0, 0.5, 12);
    gen.StartSweep(48000.0, 100.0, 1000.0, 1.0, 0);
    EXPECT_FALSE(gen.bSweepActive.load());
    EXPECT_FALSE(gen.bSweepRestart.load());
    EXPECT_EQ(gen.fadeTable, table);
    EXPECT_TRUE(gen.bToneActive.load());
}
