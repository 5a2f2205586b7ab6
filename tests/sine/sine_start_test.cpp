// What the sine generator's start operations say: armed, or refused and why,
// and the shortest duration that its planners accept at a rate and buffer
// size (the stated shortest plays, a millisecond less does not).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SineGenerator.h"
#include "SineTestSupport.h"

using namespace sinetest;

namespace {

std::string Name(StartOutcome o) {
    switch (o) {
    case StartOutcome::kArmed: return "armed";
    case StartOutcome::kBusy: return "busy";
    case StartOutcome::kTooFewCycles: return "too few cycles";
    case StartOutcome::kTooFewSamples: return "too few samples";
    case StartOutcome::kDecayUnplaceable: return "decay unplaceable";
    case StartOutcome::kSweepTooShort: return "sweep too short";
    case StartOutcome::kNoState: return "no state";
    }
    return "?";
}

bool Refusal(StartOutcome o) { return o != StartOutcome::kArmed; }

// One tone request on an idle generator.
struct ToneCase {
    const char* what;
    double rate;
    unsigned frames;
    double frequency;
    double seconds;
    StartOutcome outcome;
};

TEST(SineStart, ToneOutcomes) {
    const ToneCase cases[] = {
        {"1.49 cycles round to 1", 48000, 256, 14.9, 0.1, StartOutcome::kTooFewCycles},
        {"1.5 cycles round to 2", 48000, 256, 15.0, 0.1, StartOutcome::kArmed},
        {"20 Hz for 0.05 s: one cycle", 48000, 1024, 20.0, 0.05, StartOutcome::kTooFewCycles},
        {"1000 Hz for 0.01 s: 480 samples, 1024-frame buffers", 48000, 1024, 1000.0, 0.01,
         StartOutcome::kTooFewSamples},
        {"480 samples in one 512-frame buffer", 48000, 512, 1000.0, 0.01, StartOutcome::kTooFewSamples},
        {"480 samples in two 256-frame buffers", 48000, 256, 1000.0, 0.01, StartOutcome::kArmed},
        // 65 nominal samples span two 64-frame buffers, but the ramps of two
        // cycles leave the tone 64 samples long.
        {"two cycles whose decay ends in the first buffer", 44100, 64, 1339.5, 0.0015,
         StartOutcome::kDecayUnplaceable},
        {"until stopped at a rate of 0", 0, 512, 440.0, -1.0, StartOutcome::kTooFewSamples},
        {"until stopped", 48000, 1024, 440.0, -1.0, StartOutcome::kArmed},
        {"the worked example", 48000, 256, 1000.0, 0.5, StartOutcome::kArmed},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.what);
        SineGenerator gen(c.frames, 0);
        const StartOutcome got = gen.StartTone(c.rate, c.frequency, c.seconds, 12);
        EXPECT_EQ(Name(got), Name(c.outcome));
        EXPECT_EQ(gen.bToneActive.load(), got == StartOutcome::kArmed);
        // The planner's own answer, without a generator, agrees.
        ToneLayout layout;
        EXPECT_EQ(Name(SineGenerator::LayOutTone(c.rate, c.frequency, c.seconds, c.frames, layout)),
                  Name(c.outcome));
    }
}

// The samples a layout counts, which a refusal's text states: E, the samples
// of C whole cycles (floor(C x rate / frequency)), and P + K, the samples from
// the tone's start to the end of its decay. A refusal leaves the counts it
// did not reach at 0.
struct ToneCountsCase {
    ToneCase request;
    unsigned cycles;
    unsigned cycleSamples;
    unsigned spannedSamples;
};

TEST(SineStart, ToneLayoutCounts) {
    const ToneCountsCase cases[] = {
        {{"20 Hz for 0.05 s: one cycle", 48000, 1024, 20.0, 0.05, StartOutcome::kTooFewCycles}, 1, 0, 0},
        // 4.4 cycles round to 4, of 109.09 samples each.
        {{"4 cycles of 440 Hz in 512 frames", 48000, 512, 440.0, 0.01, StartOutcome::kTooFewSamples}, 4, 436, 0},
        // Two cycles are 513.99 samples; with the ramps of one cycle each
        // the decay ends at sample 512.
        {{"two cycles that reach into the second buffer", 44100, 512, 171.6, 0.01,
          StartOutcome::kDecayUnplaceable},
         2, 513, 512},
        // 500 cycles of 48 samples; ramps of 10 cycles (480 samples, K =
        // 479), the decay from sample 23520.
        {{"the worked example", 48000, 256, 1000.0, 0.5, StartOutcome::kArmed}, 500, 24000, 23999},
    };
    for (const ToneCountsCase& c : cases) {
        const ToneCase& q = c.request;
        SCOPED_TRACE(q.what);
        ToneLayout layout;
        EXPECT_EQ(Name(SineGenerator::LayOutTone(q.rate, q.frequency, q.seconds, q.frames, layout)),
                  Name(q.outcome));
        EXPECT_EQ(layout.cycles, c.cycles);
        EXPECT_EQ(layout.cycleSamples, c.cycleSamples);
        EXPECT_EQ(layout.spannedSamples, c.spannedSamples);
        if (c.spannedSamples != 0) {
            EXPECT_EQ(layout.spannedSamples, layout.decayStart + layout.rampSamples);
        }
    }
}

struct SweepCase {
    const char* what;
    double rate;
    unsigned frames;
    double seconds;
    StartOutcome outcome;
};

TEST(SineStart, SweepOutcomes) {
    const SweepCase cases[] = {
        {"0.01 s in 1024-frame buffers: no buffer at all", 48000, 1024, 0.01, StartOutcome::kSweepTooShort},
        {"0.01 s at 44100 Hz in 512-frame buffers: one", 44100, 512, 0.01, StartOutcome::kSweepTooShort},
        {"1.5 buffers round to 2", 48000, 1024, 0.032, StartOutcome::kArmed},
        {"a rate of 0", 0, 512, 1.0, StartOutcome::kSweepTooShort},
        {"one second", 48000, 512, 1.0, StartOutcome::kArmed},
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.what);
        SineGenerator gen(c.frames, 0);
        const StartOutcome got = gen.StartSweep(c.rate, 200.0, 2000.0, c.seconds, 12);
        EXPECT_EQ(Name(got), Name(c.outcome));
        EXPECT_EQ(gen.bSweepActive.load(), got == StartOutcome::kArmed);
    }
}

// A generator that is still writing refuses the other kind and a second
// tone; a sweep asked again restarts (armed, with its restart request).
TEST(SineStart, BusyWhileWritingAndASweepRestartCountsAsArmed) {
    SineGenerator tone(256, 0);
    ASSERT_EQ(Name(tone.StartTone(48000, 1000, 0.5, 12)), "armed");
    EXPECT_EQ(Name(tone.StartTone(48000, 440, -1, 0)), "busy");
    EXPECT_EQ(Name(tone.StartSweep(48000, 100, 1000, 1, 0)), "busy");
    EXPECT_FALSE(tone.bSweepActive.load());
    // A stopped tone is busy until its fade-out has been written: stopped
    // in its first buffer, the attack of 479 samples runs on first.
    tone.Stop();
    std::vector<int64_t> samples;
    FillToneOnce(tone, samples, false);
    ASSERT_TRUE(tone.bToneActive.load());
    EXPECT_EQ(Name(tone.StartTone(48000, 440, -1, 0)), "busy");
    PlayTone(tone, 100, false);
    ASSERT_FALSE(tone.bToneActive.load());
    EXPECT_EQ(Name(tone.StartTone(48000, 440, -1, 0)), "armed");

    SineGenerator sweep(256, 0);
    ASSERT_EQ(Name(sweep.StartSweep(48000, 100, 1000, 1, 0)), "armed");
    EXPECT_EQ(Name(sweep.StartTone(48000, 1000, 0.5, 12)), "busy");
    EXPECT_FALSE(sweep.bToneActive.load());
    EXPECT_FALSE(sweep.bSweepRestart.load());
    EXPECT_EQ(Name(sweep.StartSweep(48000, 300, 3000, 2, 0)), "armed");
    EXPECT_TRUE(sweep.bSweepRestart.load());
}

TEST(SineStart, SweepWithoutFadeTableIsRefused) {
    SineGenerator gen(256, 0);
    delete[] gen.fadeTable;  // as if its allocation had failed
    gen.fadeTable = nullptr;
    EXPECT_EQ(Name(gen.StartSweep(48000, 100, 1000, 1, 0)), "no state");
    EXPECT_FALSE(gen.bSweepActive.load());
}

// The stated shortest duration of a burst plays, and the same duration a
// millisecond shorter (as a user would type it) does not, over frequencies,
// rates and buffer sizes.
TEST(SineStart, LeastToneSecondsIsTheShortestThatPlans) {
    const double frequencies[] = {10.0, 20.0, 27.5, 100.0, 440.0, 1000.0, 1339.5, 4186.009045, 11025.0};
    const double rates[] = {44100, 48000, 96000, 192000};
    const unsigned sizes[] = {64, 256, 512, 1024, 4096, 8192};
    for (double rate : rates) {
        for (unsigned frames : sizes) {
            for (double f : frequencies) {
                SCOPED_TRACE(testing::Message() << f << " Hz at " << rate << " Hz, " << frames << " frames");
                const double least = SineGenerator::LeastToneSeconds(rate, f, frames);
                ASSERT_GT(least, 0.0);
                const double ms = std::round(least * 1000.0);
                EXPECT_EQ(least, ms / 1000.0) << "whole milliseconds";
                SineGenerator gen(frames, 2);
                EXPECT_EQ(Name(gen.StartTone(rate, f, least, 0)), "armed");
                if (ms > 1) {
                    SineGenerator shorter(frames, 2);
                    const StartOutcome o = shorter.StartTone(rate, f, (ms - 1) / 1000.0, 0);
                    EXPECT_TRUE(Refusal(o) && o != StartOutcome::kBusy) << Name(o);
                    EXPECT_FALSE(shorter.bToneActive.load());
                }
            }
        }
    }
}

// The cases of the tone table, with their shortest durations worked out:
// 20 Hz needs 2 cycles (1.5 rounds up: 0.075 s); 1000 Hz at 48000 Hz needs
// 1025 samples for two 1024-frame buffers (22 cycles, 21.5 of them:
// 0.0215 s, 0.022 s in whole milliseconds); 100 Hz is refused for its one
// cycle at 0.01 s but needs 3 cycles (1440 samples) for the buffers.
TEST(SineStart, LeastToneSecondsOfTheWorkedCases) {
    EXPECT_EQ(SineGenerator::LeastToneSeconds(48000, 20, 1024), 0.075);
    EXPECT_EQ(SineGenerator::LeastToneSeconds(48000, 1000, 1024), 0.022);
    EXPECT_EQ(SineGenerator::LeastToneSeconds(48000, 100, 1024), 0.025);
    EXPECT_EQ(SineGenerator::LeastToneSeconds(48000, 440, 512), 0.011);
    EXPECT_EQ(SineGenerator::LeastToneSeconds(0, 440, 512), 0.0) << "nothing plays at a rate of 0";
}

TEST(SineStart, LeastSweepSecondsIsTheShortestThatPlans) {
    const double rates[] = {8000, 44100, 48000, 96000, 192000, 384000, 768000};
    const unsigned sizes[] = {1, 64, 256, 512, 1024, 4096, 8192, 65536};
    for (double rate : rates) {
        for (unsigned frames : sizes) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << frames << " frames");
            const double least = SineGenerator::LeastSweepSeconds(rate, frames);
            ASSERT_GT(least, 0.0);
            const double ms = std::round(least * 1000.0);
            EXPECT_EQ(least, ms / 1000.0);
            SineGenerator gen(frames, 0);
            EXPECT_EQ(Name(gen.StartSweep(rate, 100, 1000, least, 0)), "armed");
            if (ms > 1) {
                SineGenerator shorter(frames, 0);
                EXPECT_EQ(Name(shorter.StartSweep(rate, 100, 1000, (ms - 1) / 1000.0, 0)), "sweep too short");
            }
        }
    }
    EXPECT_EQ(SineGenerator::LeastSweepSeconds(48000, 1024), 0.032);
    EXPECT_EQ(SineGenerator::LeastSweepSeconds(44100, 512), 0.018);
    EXPECT_EQ(SineGenerator::LeastSweepSeconds(0, 512), 0.0);
}

}  // namespace
