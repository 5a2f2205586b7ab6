// Tone planning and the tone's buffer walk of SineGenerator.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbgLog.h"
#include "SineGenerator.h"
#include "SineTestSupport.h"

using namespace sinetest;

namespace {
int64_t Sum(const std::vector<int64_t>& v) { return std::accumulate(v.begin(), v.end(), int64_t{0}); }

// The worked example: 1000 Hz for 0.5 s at 48000 Hz in 256-frame buffers,
// 16-bit samples at 12 dB.
void StartWorkedExample(SineGenerator& gen) { gen.StartTone(48000.0, 1000.0, 0.5, 12); }

}  // namespace

// ---- Attenuation and phase step ---------------------------------------------

TEST(SineAmplitude, ZeroDbIsTwoBelowFullScaleAndOtherLevelsFollowTheRule) {
    struct Case { int format; double zeroDb; double fullScaleDb; };
    const Case cases[] = {{0, 32765.0, 90.30873362283398},
                          {1, 8388605.0, 138.47379696999255},
                          {2, 2147483645.0, 186.63859730762366},
                          {7, 2147483645.0, 186.63859730762366}};
    for (const Case& c : cases) {
        SineGenerator gen(256, c.format);
        EXPECT_EQ(gen.Amplitude(0), c.zeroDb) << c.format;
        for (unsigned db : {1u, 12u, 90u}) {
            EXPECT_EQ(gen.Amplitude(db), std::pow(10.0, (c.fullScaleDb - db) / 20.0)) << c.format;
        }
        EXPECT_NEAR(gen.Amplitude(1) / gen.fullScale, std::pow(10.0, -1.0 / 20.0), 1e-9);
    }
    // 90 dB at 16 bits is a little above one unit: such a tone is -1, 0 or 1.
    SineGenerator gen16(256, 0);
    EXPECT_GT(gen16.Amplitude(90), 1.0);
    EXPECT_LT(gen16.Amplitude(90), 1.1);
}

TEST(SineAmplitude, PhaseIncrementDividesTwoPiBySamplesPerCycle) {
    EXPECT_EQ(SineGenerator::PhaseIncrement(48000.0, 1000.0), kTwoPi / 48.0);
    EXPECT_EQ(SineGenerator::PhaseIncrement(44100.0, 440.0), kTwoPi / (44100.0 / 440.0));
}

TEST(SineConstruct, SetsFormatFullScaleAndIdleFlags) {
    struct Case { int format; unsigned fullScale; bool b16; };
    for (const Case& c : {Case{0, 32767u, true}, Case{1, 8388607u, false},
                          Case{2, 2147483647u, false}, Case{5, 2147483647u, false}}) {
        SineGenerator gen(300, c.format);
        EXPECT_EQ(gen.format, c.format);
        EXPECT_EQ(gen.framesPerBuffer, 300u);
        EXPECT_EQ(gen.fullScale, c.fullScale);
        EXPECT_EQ(gen.b16Bit, c.b16);
        EXPECT_FALSE(gen.bToneActive.load());
        EXPECT_FALSE(gen.bSweepActive.load());
        EXPECT_EQ(gen.bLogSweep.load(), 0);
        // The sweeps' fade table comes with the generator, so that the
        // driver's thread never has to free one.
        EXPECT_NE(gen.fadeTable, nullptr);
    }
}

// ---- Planning ------------------------------------------------------------

TEST(SineTonePlan, WorkedExampleMovesTheDecayStartOneSample) {
    SineGenerator gen(256, 0);
    StartWorkedExample(gen);
    ASSERT_TRUE(gen.bToneActive.load());
    EXPECT_EQ(gen.rampSamples, 479u);
    // Planned at 23520, moved to 23521 because sample 23519 lies on a whole
    // cycle and truncates to 0.
    EXPECT_EQ(gen.decayBuffer, 91u);
    EXPECT_EQ(gen.decayOffset, 225u);
    EXPECT_EQ(gen.decayBuffer * 256 + gen.decayOffset + gen.rampSamples, 24000u);  // O
    EXPECT_EQ(gen.numBuffers, 94u);
    EXPECT_FALSE(gen.bContinuous);
    EXPECT_EQ(gen.sampleRate, 48000.0);
    EXPECT_EQ(gen.envelopeStep, 32767.0 / 480.0);
    EXPECT_EQ(gen.amplitude, gen.Amplitude(12));
    EXPECT_EQ(gen.phaseInc, kTwoPi / 48.0);
    // The walk starts from a clean state.
    EXPECT_EQ(gen.phase, 0.0);
    EXPECT_EQ(gen.envelope, 0.0);
    EXPECT_EQ(gen.dcAccum, 0.0);
    EXPECT_EQ(gen.bufferIndex.load(), 0u);
    EXPECT_EQ(gen.attackCount, 0u);
    EXPECT_EQ(gen.decayCount, 0u);
    EXPECT_FALSE(gen.bAttackDone);
    EXPECT_FALSE(gen.bDecayStarted);
    // With W = 89 whole sustain buffers, a correction of at most 92 units is
    // made in steps, a larger one per sample.
    if (gen.bDcPerSample) {
        EXPECT_EQ(gen.pendingSteps, 0);
        EXPECT_GT(std::fabs(gen.dcStep * 24000.0), 92.0 - 1e-6);
    } else {
        EXPECT_LE(std::abs(gen.pendingSteps), 92);
    }
}

TEST(SineTonePlan, ShortBurstSplitsItsCyclesBetweenTheRamps) {
    SineGenerator gen(256, 0);
    gen.StartTone(48000.0, 1000.0, 0.01, 12);
    ASSERT_TRUE(gen.bToneActive.load());
    EXPECT_EQ(gen.rampSamples, 239u);
    EXPECT_EQ(gen.decayBuffer, 0u);
    EXPECT_EQ(gen.decayOffset, 241u);  // P: two sustain samples after the attack
    EXPECT_EQ(gen.numBuffers, 2u);     // O = 480
}

TEST(SineTonePlan, LargestDurationWithDryRunAndLongerOnesWithout) {
    SineGenerator gen(256, 0);
    gen.StartTone(48000.0, 1000.0, 10.0, 12);
    ASSERT_TRUE(gen.bToneActive.load());
    // The dry run moved the decay start from 479520 (a whole-cycle sample).
    EXPECT_EQ(gen.decayBuffer * 256 + gen.decayOffset, 479521u);

    SineGenerator longer(256, 0);
    longer.StartTone(48000.0, 1000.0, 10.5, 12);
    ASSERT_TRUE(longer.bToneActive.load());
    EXPECT_EQ(longer.decayBuffer * 256 + longer.decayOffset, 503520u);
    EXPECT_EQ(longer.pendingSteps, 0);
    EXPECT_FALSE(longer.bDcPerSample);
    EXPECT_FALSE(longer.bContinuous);
}

// When the decay start moves by one sample, the planner's second sum resumes
// from the first one's decay start instead of running again from sample 0.
// Its correction must be the one a full pass over the moved plan gives: the
// tone's own plain writers run over attack, sustain and decay from a reset
// state, on long tones where the reuse saves the most.
TEST(SineTonePlan, MovedDecayStartCorrectsForTheSumOfAFullPass) {
    unsigned moved = 0;
    for (int format : {0, 2}) {
        for (double frequency : {440.0, 12345.0, 20000.0, 1000.0}) {
            SCOPED_TRACE(std::to_string(frequency) + " Hz, format " + std::to_string(format));
            SineGenerator gen(512, format);
            gen.StartTone(768000.0, frequency, 10.0, 0);
            ASSERT_TRUE(gen.bToneActive.load());
            const int pendingSteps = gen.pendingSteps;
            const bool perSample = gen.bDcPerSample;
            const double dcStep = gen.dcStep;
            const unsigned K = gen.rampSamples;
            const unsigned P = gen.decayBuffer * 512 + gen.decayOffset;

            gen.ResetState();
            if (format == 0) {
                gen.AttackPlain16(nullptr, K);
                gen.SustainPlain16(nullptr, P - K);
                gen.envelope = gen.fullScale;
                gen.DecayPlain16(nullptr, K);
            } else {
                gen.AttackPlain32(nullptr, K);
                gen.SustainPlain32(nullptr, P - K);
                gen.envelope = gen.fullScale;
                gen.DecayPlain32(nullptr, K);
            }
            // The planned decay start of these long tones, before any move:
            // ramps of ceil(f / 100) cycles; a tone ending on a sample moves
            // its decay start once when the sustain does not end rising.
            const double r = 768000.0 / frequency;
            const unsigned C = static_cast<unsigned>(frequency * 10.0);
            const unsigned R = static_cast<unsigned>(std::ceil(frequency * 0.01));
            const unsigned planned = static_cast<unsigned>(std::floor((C - R) * r));
            if (std::fmod(C * r, std::floor(C * r)) == 0.0) {
                EXPECT_TRUE(P == planned || P == planned + 1) << P << " planned " << planned;
                if (P == planned + 1) ++moved;
            }
            const int64_t S = gen.sampleSum;
            if (perSample) {
                EXPECT_EQ(dcStep, -(static_cast<double>(S) / (P + K)));
            } else {
                EXPECT_EQ(pendingSteps, -S);
            }
        }
    }
    EXPECT_GT(moved, 0u);
}

TEST(SineTonePlan, NegativeDurationPlansAHundredSecondsWithoutCorrection) {
    SineGenerator gen(256, 0);
    gen.pendingSteps = 7;  // left over from an earlier tone
    gen.StartTone(48000.0, 1000.0, -1.0, 12);
    ASSERT_TRUE(gen.bToneActive.load());
    EXPECT_TRUE(gen.bContinuous);
    EXPECT_EQ(gen.pendingSteps, 0);
    EXPECT_FALSE(gen.bDcPerSample);
    EXPECT_EQ(gen.rampSamples, 479u);  // 10 cycles: the ramp of a long tone
    // (100000 - 10) cycles of 48 samples, not moved: no dry run.
    EXPECT_EQ(gen.decayBuffer * 256 + gen.decayOffset, 4799520u);
    EXPECT_EQ(gen.decayOffset, 32u);
}

TEST(SineTonePlan, Refusals) {
    struct Case { const char* what; unsigned frames; double freq; double seconds; bool planned; };
    const Case cases[] = {
        {"1.49 cycles round to 1", 256, 14.9, 0.1, false},
        {"1.5 cycles round to 2", 256, 15.0, 0.1, true},
        {"480 samples in one 512-frame buffer", 512, 1000.0, 0.01, false},
        {"480 samples in two 256-frame buffers", 256, 1000.0, 0.01, true},
        {"480 samples in one 480-frame buffer", 480, 1000.0, 0.01, false},
    };
    for (const Case& c : cases) {
        SineGenerator gen(c.frames, 0);
        gen.StartTone(48000.0, c.freq, c.seconds, 12);
        EXPECT_EQ(gen.bToneActive.load(), c.planned) << c.what;
    }
}

TEST(SineTonePlan, RefusedPlanLeavesNothingThatTheNextToneReads) {
    SineGenerator fresh(256, 0);
    fresh.StartTone(48000.0, 440.0, 0.3, 6);
    const Played expected = PlayTone(fresh, 1000, false);

    SineGenerator gen(256, 0);
    gen.StartTone(48000.0, 1000.0, 0.5, 0);
    PlayTone(gen, 1000, false);
    gen.StartTone(48000.0, 14.9, 0.1, 3);    // refused: too few cycles
    EXPECT_FALSE(gen.bToneActive.load());
    gen.StartTone(48000.0, 1000.0, 0.005, 3);  // refused: 240 samples, one buffer
    EXPECT_FALSE(gen.bToneActive.load());
    gen.StartTone(48000.0, 440.0, 0.3, 6);
    ASSERT_TRUE(gen.bToneActive.load());
    EXPECT_EQ(PlayTone(gen, 1000, false).samples, expected.samples);
}

TEST(SineTonePlan, StartWhileAToneOrSweepRunsChangesNothing) {
    SineGenerator reference(256, 0);
    reference.StartTone(48000.0, 1000.0, 0.5, 12);
    const Played expected = PlayTone(reference, 1000, false);

    SineGenerator gen(256, 0);
    gen.StartTone(48000.0, 1000.0, 0.5, 12);
    Played got;
    FillToneOnce(gen, got.samples, false);
    gen.StartTone(44100.0, 2000.0, 1.0, 0);  // ignored, also its frequency
    gen.StartTone(48000.0, 1000.0, -1.0, 0);
    EXPECT_EQ(gen.sampleRate, 48000.0);
    EXPECT_FALSE(gen.bContinuous);
    while (gen.bToneActive.load()) FillToneOnce(gen, got.samples, false);
    EXPECT_EQ(got.samples, expected.samples);

    SineGenerator sweeping(256, 0);
    sweeping.StartSweep(48000.0, 100.0, 1000.0, 1.0, 0);
    ASSERT_TRUE(sweeping.bSweepActive.load());
    const double rampBefore = sweeping.rampSamples;
    sweeping.StartTone(48000.0, 1000.0, 0.5, 12);
    EXPECT_FALSE(sweeping.bToneActive.load());
    EXPECT_EQ(sweeping.rampSamples, rampBefore);
    EXPECT_EQ(sweeping.sampleRate, 48000.0);
}

// ---- Writing the worked example ------------------------------------------

TEST(SineToneWalk, WorkedExampleLayoutAndZeroSum) {
    SineGenerator gen(256, 0);
    StartWorkedExample(gen);
    const double dcStep = gen.bDcPerSample ? std::fabs(gen.dcStep) : 0.0;
    const IdealTone ideal{gen.amplitude, gen.phaseInc, 479, 23521};

    std::vector<int64_t> all;
    for (unsigned b = 0; b < 94; ++b) {
        ASSERT_TRUE(gen.bToneActive.load()) << "ended before buffer " << b;
        FillToneOnce(gen, all, false);
        if (b == 0) {
            EXPECT_EQ(gen.attackCount, 256u);
        }
        if (b == 1) {
            EXPECT_EQ(gen.attackCount, 479u);
            EXPECT_TRUE(gen.bAttackDone);
        }
        if (b == 90) {
            EXPECT_FALSE(gen.bDecayStarted);
        }
        if (b == 91) {
            EXPECT_EQ(gen.decayCount, 31u);   // decay from position 225
        }
        if (b == 92) {
            EXPECT_EQ(gen.decayCount, 287u);
        }
    }
    EXPECT_FALSE(gen.bToneActive.load());
    EXPECT_EQ(gen.decayCount, 479u);
    ASSERT_EQ(all.size(), 94u * 256u);

    EXPECT_EQ(Sum(all), 0);
    const std::vector<int64_t> first(all.begin(), all.begin() + 6);
    EXPECT_EQ(first, (std::vector<int64_t>{2, 8, 19, 34, 52, 72}));
    // Buffer 93: the tone's last sample at position 191, zeros after it.
    for (unsigned i = 24000; i < all.size(); ++i) ASSERT_EQ(all[i], 0) << i;
    // Every sample follows the planned envelope: attack 0..478, sustain to
    // 23520, decay 23521..23999.
    for (unsigned k = 0; k < 24000; ++k) {
        ASSERT_NEAR(static_cast<double>(all[k]), ideal.Value(k), 3.0 + dcStep) << k;
    }
}

// ---- Timed tones of every kind sum to zero --------------------------------

namespace {
struct ToneCase {
    double rate;
    double freq;
    double seconds;
    unsigned db;
    int format;
    unsigned frames;
};

std::string Describe(const ToneCase& c) {
    char text[160];
    std::snprintf(text, sizeof text, "%g Hz at %g Hz for %g s, %u dB, format %d, %u frames",
                  c.freq, c.rate, c.seconds, c.db, c.format, c.frames);
    return text;
}

}  // namespace

TEST(SineToneWalk, TimedTonesSumToZeroStayInRangeAndEndWherePlanned) {
    const ToneCase cases[] = {
        {44100, 1000, 0.5, 12, 0, 512},
        {44100, 10, 0.2, 0, 0, 32},
        {44100, 22050, 0.01, 0, 1, 33},
        {44100, 1001, 0.37, 0, 2, 512},  // 0 dB correction that would wrap a peak
        {44100, 333.3, 10.0, 90, 0, 32},
        {44100, 441, 3.0, 0, 1, 499},
        {44100, 18775, 0.05, 0, 1, 256},    // corrections that would pass
        {44100, 19256.8, 0.05, 0, 1, 256},  // 24-bit full scale, up and down
        {48000, 1000, 0.01, 12, 0, 256},
        {48000, 1000, 0.5, 12, 0, 479},  // the attack fills buffer 0 exactly
        {48000, 1000, 0.5, 0, 1, 256},
        {48000, 440, 1.0, 3, 2, 1024},
        {48000, 997, 2.5, 0, 1, 511},
        {48000, 1500, 5.0, 0, 2, 64},
        {48000, 24000, 0.25, 1, 0, 2048},
        {96000, 12345.6, 0.37, 20, 2, 2048},
        {96000, 48000, 0.1, 6, 0, 100},
        {96000, 440, 0.01, 90, 2, 32},
        {192000, 17.3, 3.3, 40, 1, 1000},
        {192000, 96000, 0.05, 0, 2, 64},
        {192000, 22050, 1.0, 0, 1, 777},
        {384000, 5000, 0.77, 60, 0, 333},
        {384000, 150000, 0.2, 0, 1, 2048},
        {768000, 1234.5, 10.0, 0, 2, 2048},
        {768000, 384000, 0.01, 90, 0, 37},
        {768000, 10, 10.0, 0, 1, 2047},
    };
    unsigned stepMode = 0, perSampleMode = 0, atFullScale = 0;
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(Describe(c));
        SineGenerator gen(c.frames, c.format);
        gen.StartTone(c.rate, c.freq, c.seconds, c.db);
        ASSERT_TRUE(gen.bToneActive.load());
        if (gen.bDcPerSample) ++perSampleMode;
        else if (gen.pendingSteps != 0) ++stepMode;

        const uint64_t P = uint64_t{gen.decayBuffer} * c.frames + gen.decayOffset;
        const uint64_t O = P + gen.rampSamples;
        const unsigned expectedBuffers = gen.numBuffers;
        EXPECT_EQ(expectedBuffers, (O + c.frames - 1) / c.frames);
        // The phase is a running sum; over millions of samples its rounding
        // drifts a little away from the closed form the ideal tone uses.
        const double drift = gen.amplitude * 1e-5 * std::max(1.0, O / 1e6);
        const double slack = 4.0 + (gen.bDcPerSample ? std::fabs(gen.dcStep) + 1.0 : 0.0) + drift;
        const IdealTone ideal{gen.amplitude, gen.phaseInc, gen.rampSamples,
                              static_cast<unsigned>(P)};

        const Played played = PlayTone(gen, expectedBuffers + 5, c.format != 0);
        EXPECT_FALSE(gen.bToneActive.load());
        ASSERT_EQ(played.buffers, expectedBuffers);
        EXPECT_EQ(Sum(played.samples), 0);
        const int64_t fs = gen.fullScale;
        int64_t worst = 0;
        for (uint64_t k = 0; k < played.samples.size(); ++k) {
            const int64_t s = played.samples[k];
            ASSERT_LE(std::llabs(s), fs) << k;
            if (std::llabs(s) == fs) ++atFullScale;
            if (k >= O) {
                ASSERT_EQ(s, 0) << k;
            } else {
                worst = std::max<int64_t>(worst, std::llround(std::fabs(s - ideal.Value(k))));
            }
        }
        EXPECT_LE(worst, slack);
    }
    // Both correction modes ran, and a correction met full scale somewhere.
    EXPECT_GT(stepMode, 0u);
    EXPECT_GT(perSampleMode, 0u);
    EXPECT_GT(atFullScale, 0u);
}

TEST(SineToneWalk, CorrectionThatWouldWrapAPeakIsCarriedToLaterSamples) {
    SineGenerator gen(512, 2);
    gen.StartTone(44100.0, 1001.0, 0.37, 0);
    ASSERT_TRUE(gen.bToneActive.load());
    ASSERT_TRUE(gen.bDcPerSample);
    const unsigned O = gen.decayBuffer * 512 + gen.decayOffset + gen.rampSamples;
    EXPECT_EQ(O, 16300u);
    // The true sum of the dry run, more than three units per sample.
    EXPECT_NEAR(-gen.dcStep * O, -53676.0, 1e-6);

    const Played played = PlayTone(gen, 100, true);
    ASSERT_FALSE(gen.bToneActive.load());
    EXPECT_EQ(Sum(played.samples), 0);
    const auto [lo, hi] = std::minmax_element(played.samples.begin(), played.samples.end());
    EXPECT_EQ(*hi, 2147483647);  // clamped, not wrapped
    EXPECT_GE(*lo, -2147483647);
}

TEST(SineToneWalk, SixteenAndThirtyTwoBitWritersAgreeOnASixteenBitPlan) {
    struct Case { double freq; double seconds; bool perSample; int steps; };
    // Step mode, per-sample mode, and a continuous tone (stopped).
    for (const Case& c : {Case{1001.0, 0.5, false, -19}, Case{1000.0, 0.03, true, 0},
                          Case{1001.0, -1.0, false, 0}}) {
        SineGenerator a(300, 0), b(300, 0);
        a.StartTone(44100.0, c.freq, c.seconds, 0);
        b.StartTone(44100.0, c.freq, c.seconds, 0);
        ASSERT_TRUE(a.bToneActive.load());
        ASSERT_EQ(a.bDcPerSample, c.perSample);
        ASSERT_EQ(a.pendingSteps, c.steps);
        Played p16 = PlayTone(a, 20, false);
        Played p32 = PlayTone(b, 20, true);
        a.Stop();
        b.Stop();
        const Played rest16 = PlayTone(a, 200, false);
        const Played rest32 = PlayTone(b, 200, true);
        p16.samples.insert(p16.samples.end(), rest16.samples.begin(), rest16.samples.end());
        p32.samples.insert(p32.samples.end(), rest32.samples.begin(), rest32.samples.end());
        EXPECT_FALSE(a.bToneActive.load());
        EXPECT_EQ(p16.samples, p32.samples) << c.freq << " Hz " << c.seconds << " s";
    }
}

TEST(SineToneWalk, CopyTargetEqualsTheBufferZerosIncluded) {
    SineGenerator gen(256, 0);
    gen.StartTone(48000.0, 1000.0, 0.01, 12);
    std::vector<int16_t> buf(256), copy(256, 0x1234);
    gen.FillTone16(buf.data(), copy.data());
    EXPECT_EQ(buf, copy);
    gen.FillTone16(buf.data(), copy.data());  // the last one, with zeros
    EXPECT_FALSE(gen.bToneActive.load());
    EXPECT_EQ(buf, copy);
    EXPECT_EQ(buf[255], 0);

    SineGenerator wide(128, 2);
    wide.StartTone(48000.0, 1000.0, 0.01, 0);
    std::vector<int32_t> b32(128), c32(128, 0x12345678);
    while (wide.bToneActive.load()) {
        wide.FillTone32(b32.data(), c32.data());
        EXPECT_EQ(b32, c32);
    }
}

// ---- Continuous tones and stop requests -------------------------------------

namespace {
// Buffer of frames with guard zones on both sides.
struct Guarded {
    explicit Guarded(unsigned frames) : store(frames + 64, 0x7A7A) {}
    int16_t* data() { return store.data() + 32; }
    bool GuardsIntact() const {
        for (unsigned i = 0; i < 32; ++i) {
            if (store[i] != 0x7A7A || store[store.size() - 1 - i] != 0x7A7A) return false;
        }
        return true;
    }
    std::vector<int16_t> store;
};

// Plays until the tone ends, checking the guards, and returns the samples.
std::vector<int64_t> PlayGuarded(SineGenerator& gen, unsigned maxBuffers, unsigned* buffers) {
    const unsigned n = gen.framesPerBuffer;
    std::vector<int64_t> out;
    unsigned count = 0;
    while (gen.bToneActive.load() && count < maxBuffers) {
        Guarded g(n);
        gen.FillTone16(g.data(), nullptr);
        EXPECT_TRUE(g.GuardsIntact()) << "buffer " << count;
        out.insert(out.end(), g.data(), g.data() + n);
        ++count;
    }
    if (buffers) *buffers = count;
    return out;
}

}  // namespace

TEST(SineToneStop, ContinuousToneSustainsUntilStopThenDecaysAndEnds) {
    SineGenerator gen(256, 0);
    gen.StartTone(48000.0, 1000.0, -1.0, 12);
    const unsigned K = gen.rampSamples;
    std::vector<int64_t> all = PlayGuarded(gen, 40, nullptr);
    EXPECT_TRUE(gen.bToneActive.load());
    EXPECT_EQ(gen.bufferIndex.load(), 1u);  // advanced during the attack only
    gen.Stop();
    EXPECT_EQ(gen.bufferIndex.load(), gen.decayBuffer);
    unsigned after = 0;
    const std::vector<int64_t> tail = PlayGuarded(gen, 10, &after);
    EXPECT_FALSE(gen.bToneActive.load());
    all.insert(all.end(), tail.begin(), tail.end());

    // Sustain up to the plan's decay offset (32) in the next buffer, then K
    // decay samples over two buffers, then zeros.
    const unsigned decayStart = 40 * 256 + gen.decayOffset;
    EXPECT_EQ(after, 2u);
    const IdealTone ideal{gen.amplitude, gen.phaseInc, K, decayStart};
    for (unsigned k = 0; k < all.size(); ++k) {
        ASSERT_NEAR(static_cast<double>(all[k]), ideal.Value(k), 3.0) << k;
    }
    for (unsigned k = decayStart + K; k < all.size(); ++k) ASSERT_EQ(all[k], 0) << k;
}

TEST(SineToneStop, StopBeforeTheBufferInWhichTheAttackEndsBeforeTheDecayOffset) {
    // The attack (479 samples) ends at position 223 of buffer 1; the stop
    // makes buffer 1 the decay buffer while the plan's offset is 32. The
    // decay starts right after the attack's last sample.
    SineGenerator gen(256, 0);
    gen.StartTone(48000.0, 1000.0, -1.0, 12);
    ASSERT_EQ(gen.decayOffset, 32u);
    const unsigned K = gen.rampSamples;
    std::vector<int64_t> all = PlayGuarded(gen, 1, nullptr);
    gen.Stop();
    unsigned after = 0;
    const std::vector<int64_t> tail = PlayGuarded(gen, 10, &after);
    EXPECT_FALSE(gen.bToneActive.load());
    all.insert(all.end(), tail.begin(), tail.end());
    EXPECT_EQ(gen.attackCount, K);
    EXPECT_EQ(gen.decayCount, K);
    const IdealTone ideal{gen.amplitude, gen.phaseInc, K, K};
    ASSERT_EQ(all.size(), 4u * 256u);
    for (unsigned k = 0; k < all.size(); ++k) {
        ASSERT_NEAR(static_cast<double>(all[k]), ideal.Value(k), 3.0) << k;
    }
}

TEST(SineToneStop, StopBeforeTheBufferInWhichTheAttackEndsAfterTheDecayOffset) {
    // 320-frame buffers: the attack ends at position 158 of buffer 1 and the
    // plan's offset is 160, so one sustain sample lies between them.
    SineGenerator gen(320, 0);
    gen.StartTone(48000.0, 1000.0, -1.0, 12);
    ASSERT_EQ(gen.decayOffset, 160u);
    const unsigned K = gen.rampSamples;
    std::vector<int64_t> all = PlayGuarded(gen, 1, nullptr);
    gen.Stop();
    const std::vector<int64_t> tail = PlayGuarded(gen, 10, nullptr);
    all.insert(all.end(), tail.begin(), tail.end());
    EXPECT_FALSE(gen.bToneActive.load());
    const IdealTone ideal{gen.amplitude, gen.phaseInc, K, 320 + 160};
    for (unsigned k = 0; k < all.size(); ++k) {
        ASSERT_NEAR(static_cast<double>(all[k]), ideal.Value(k), 3.0) << k;
    }
}

TEST(SineToneStop, StopRightAfterAnAttackThatEndedWithItsBufferWritesNothingBeforeIt) {
    // 36-frame buffers: the attack (540 samples) fills buffers 0 to 14
    // exactly, the plan's decay offset is 0 and 13 steps are pending. A stop
    // after buffer 14 makes buffer 15 the decay buffer with no attack sample
    // in it: the decay starts at its position 0 and no step lands before it.
    SineGenerator gen(36, 0);
    gen.StartTone(44100.0, 163.0, 0.2, 12);
    ASSERT_EQ(gen.rampSamples, 540u);
    ASSERT_EQ(gen.decayOffset, 0u);
    ASSERT_FALSE(gen.bDcPerSample);
    ASSERT_EQ(gen.pendingSteps, -13);
    std::vector<int64_t> all = PlayGuarded(gen, 15, nullptr);
    EXPECT_EQ(gen.attackCount, 540u);
    gen.Stop();
    const std::vector<int64_t> tail = PlayGuarded(gen, 100, nullptr);
    all.insert(all.end(), tail.begin(), tail.end());
    ASSERT_FALSE(gen.bToneActive.load());
    ASSERT_EQ(all.size(), 30u * 36u);
    const IdealTone ideal{gen.amplitude, gen.phaseInc, 540, 540};
    for (unsigned k = 0; k < all.size(); ++k) {
        ASSERT_NEAR(static_cast<double>(all[k]), ideal.Value(k), 3.0) << k;
    }
}

TEST(SineToneStop, StopEarlyInALongAttackLetsTheAttackFinishFirst) {
    // 32-frame buffers: the attack takes 15 buffers. The stop after buffer 2
    // lets it run to its end; the decay starts at the plan's offset in the
    // first buffer that follows the attack's.
    SineGenerator gen(32, 0);
    gen.StartTone(48000.0, 1000.0, -1.0, 12);
    const unsigned K = gen.rampSamples;
    std::vector<int64_t> all = PlayGuarded(gen, 3, nullptr);
    gen.Stop();
    unsigned after = 0;
    const std::vector<int64_t> tail = PlayGuarded(gen, 100, &after);
    all.insert(all.end(), tail.begin(), tail.end());
    ASSERT_FALSE(gen.bToneActive.load());
    EXPECT_EQ(gen.attackCount, K);
    EXPECT_EQ(gen.decayCount, K);
    // The attack ends in buffer 14 (479 = 14 * 32 + 31).
    const unsigned decayStart = 15 * 32 + gen.decayOffset;
    const IdealTone ideal{gen.amplitude, gen.phaseInc, K, decayStart};
    for (unsigned k = 0; k < all.size(); ++k) {
        ASSERT_NEAR(static_cast<double>(all[k]), ideal.Value(k), 3.0) << k;
    }
}

TEST(SineToneStop, StopDuringTheDecayChangesNothing) {
    SineGenerator reference(256, 0), gen(256, 0);
    reference.StartTone(48000.0, 1000.0, 0.5, 12);
    gen.StartTone(48000.0, 1000.0, 0.5, 12);
    const Played expected = PlayTone(reference, 200, false);
    Played got;
    for (unsigned b = 0; b < 92; ++b) FillToneOnce(gen, got.samples, false);
    ASSERT_TRUE(gen.bDecayStarted);
    gen.Stop();
    while (gen.bToneActive.load()) FillToneOnce(gen, got.samples, false);
    EXPECT_EQ(got.samples, expected.samples);
}

TEST(SineToneStop, StopWithoutASignalOnlyMovesTheUnreadIndex) {
    SineGenerator gen(256, 0);
    gen.Stop();
    EXPECT_FALSE(gen.bToneActive.load());
    EXPECT_FALSE(gen.bSweepActive.load());
    gen.StartTone(48000.0, 1000.0, 0.5, 12);
    SineGenerator reference(256, 0);
    reference.StartTone(48000.0, 1000.0, 0.5, 12);
    EXPECT_EQ(PlayTone(gen, 200, false).samples, PlayTone(reference, 200, false).samples);
}

// ---- Files: the request log lines and a saved tone --------------------------

namespace {

// Runs the test in a fresh temporary working directory.
class InTemporaryFolder {
public:
    explicit InTemporaryFolder(const char* name)
        : dir_(std::filesystem::temp_directory_path() / name),
          previous_(std::filesystem::current_path()) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    ~InTemporaryFolder() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    const std::filesystem::path& Path() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

std::vector<std::string> RequestLines(const char* file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Requested", 0) == 0) lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(SineToneLog, LogsTheRequestUnlessASignalRuns) {
    InTemporaryFolder folder("parvex_sine_log_test");
    DbgLogOpen();
    SineGenerator timed(256, 0), continuous(256, 0), refused(256, 0), sweeping(256, 0);
    timed.StartTone(48000.0, 1000.0, 0.5, 12);
    timed.StartTone(48000.0, 2000.0, 0.25, 12);  // a tone runs: nothing
    continuous.StartTone(48000.0, 440.0, -1.0, 0);
    refused.StartTone(48000.0, 14.9, 0.1, 0);      // refused after its two lines
    sweeping.StartSweep(48000.0, 100.0, 1000.0, 1.0, 0);
    sweeping.StartTone(48000.0, 1000.0, 0.5, 12);  // a sweep runs: nothing
    DbgLogClose();
    EXPECT_TRUE(timed.bToneActive.load());
    EXPECT_FALSE(refused.bToneActive.load());
    EXPECT_EQ(RequestLines("Dbg.Log"),
              (std::vector<std::string>{"Requested frequency: 1000.000000",
                                        "Requested seconds: 0.500000",
                                        "Requested frequency: 440.000000",
                                        "Requested frequency: 14.900000",
                                        "Requested seconds: 0.100000"}));
}

TEST(SineToneSave, WritesTheRemainingToneAsSixteenBitSamples) {
    namespace fs = std::filesystem;
    InTemporaryFolder folder("parvex_sine_save_test");
    const fs::path dir = folder.Path();

    SineGenerator reference(256, 2), gen(256, 2);
    reference.StartTone(48000.0, 1000.0, 0.5, 0);
    gen.StartTone(48000.0, 1000.0, 0.5, 0);
    const Played expected = PlayTone(reference, 200, true);
    gen.SaveSineWav(24000);
    EXPECT_FALSE(gen.bToneActive.load());

    std::vector<int16_t> saved(30000);
    FILE* f = std::fopen("SineWav.pcm", "rb");
    ASSERT_NE(f, nullptr);
    saved.resize(std::fread(saved.data(), sizeof(int16_t), saved.size(), f));
    std::fclose(f);
    ASSERT_EQ(saved.size(), 24000u);
    for (unsigned k = 0; k < saved.size(); ++k) {
        ASSERT_EQ(saved[k], static_cast<int16_t>(expected.samples[k])) << k;
    }

    // Without an active tone the file is created empty.
    gen.SaveSineWav(24000);
    EXPECT_EQ(fs::file_size(dir / "SineWav.pcm"), 0u);
}
