// The texts of a refused Play against the planner. For bursts and sweeps
// that the planner refuses, over rates, buffer sizes and frequencies, with
// the counts the engine hands back for them: every number a text states is
// the planner's, the rule it states holds for the refused duration and for
// the least duration it names, and that duration plays while a millisecond
// less does not. Then the texts that name no duration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include "AsioEngine.h"
#include "ParvexDlg.h"
#include "RefusalText.h"
#include "SineGenerator.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// What the engine hands back for a request its planner refused (as its play
// requests do: the refusal, the rate and buffer it met, and the planner's
// counts).
PlayResult ToneRefusal(StartOutcome outcome, double rate, unsigned frames, double frequency, double seconds) {
  PlayResult r = PlayResult();
  r.refusal = outcome == StartOutcome::kTooFewCycles ? PlayRefusal::kTooFewCycles : PlayRefusal::kTooShort;
  r.sampleRate = rate;
  r.framesPerBuffer = static_cast<int>(frames);
  AddToneFigures(r, rate, frequency, seconds, frames);
  return r;
}

PlayResult SweepRefusal(double rate, unsigned frames) {
  PlayResult r = PlayResult();
  r.refusal = PlayRefusal::kTooShort;
  r.sampleRate = rate;
  r.framesPerBuffer = static_cast<int>(frames);
  AddSweepFigures(r, rate, frames);
  return r;
}

bool Armed(StartOutcome o) { return o == StartOutcome::kArmed; }

// A whole number of milliseconds as typed.
double Ms(double seconds) { return std::round(seconds * 1000.0); }

const std::regex kBurstBuffer(
    R"(A (\S+) s burst at (\S+) Hz rounds to (\d+) whole cycles?, which fill (\d+) samples? at (\S+) Hz, )"
    R"(but a burst must be longer than one buffer of (\d+) samples?\. )"
    R"(Enter at least (\S+) s, which plays (\d+) whole cycles?(?: \((\S+) s\))?\.)");
const std::regex kBurstCycles(
    R"(A (\S+) s burst at (\S+) Hz rounds to (\d+) whole cycles? \(half cycles round up\), )"
    R"(but a burst needs at least two\. Enter at least (\S+) s, which plays (\d+) whole cycles?(?: \((\S+) s\))?\.)");
const std::regex kSweep(
    R"(A (\S+) s sweep at (\S+) Hz lasts less than 1\.5 buffers of (\d+) samples?, )"
    R"(but a sweep plays whole buffers \(half a buffer rounds up\) and needs two\. Enter at least (\S+) s\.)");

unsigned Count(const std::string& text) { return static_cast<unsigned>(std::stoul(text)); }

// The least duration a burst text names, and the cycles it says that plays:
// the planner's shortest, which plays, a millisecond less does not, and the
// cycles (and how long they last, where stated) are that duration's.
void CheckBurstLeast(double rate, unsigned frames, double f, const std::string& least, const std::string& cycles,
                     const std::string& lasts, bool buffers) {
  const double x = std::stod(least);
  EXPECT_EQ(x, SineGenerator::LeastToneSeconds(rate, f, frames));
  EXPECT_EQ(x, Ms(x) / 1000.0) << "whole milliseconds";
  ToneLayout layout;
  ASSERT_TRUE(Armed(SineGenerator::LayOutTone(rate, f, x, frames, layout)));
  SineGenerator gen(frames, 2);
  EXPECT_TRUE(Armed(gen.StartTone(rate, f, x, 0)));
  ToneLayout shorter;
  EXPECT_FALSE(Armed(SineGenerator::LayOutTone(rate, f, (Ms(x) - 1) / 1000.0, frames, shorter)));
  // The rules hold for the least duration.
  const unsigned played = Count(cycles);
  EXPECT_EQ(played, SineGenerator::WholeCycles(f, x));
  EXPECT_GE(played, 2u);
  if (buffers) {
    EXPECT_GT(layout.spannedSamples, frames);
  }
  // How long those cycles last, stated only where it is not the duration
  // entered, in whole milliseconds.
  const double cyclesLast = played / f;
  if (lasts.empty()) {
    EXPECT_LE(std::fabs(cyclesLast - x), 0.0005 + 1e-12);
  } else {
    EXPECT_NE(lasts, least);
    EXPECT_LE(std::fabs(std::stod(lasts) - cyclesLast), 0.0005 + 1e-12);
  }
}

// A burst text names the rule that refused it, with the planner's counts.
// Returns the rule it named: the outcome of the planner.
StartOutcome CheckBurst(double rate, unsigned frames, double f, double seconds) {
  ToneLayout layout;
  const StartOutcome outcome = SineGenerator::LayOutTone(rate, f, seconds, frames, layout);
  if (Armed(outcome)) return outcome;
  const std::string text =
      PlayRefusalText(ToneRefusal(outcome, rate, frames, f, seconds), kSignalToneBurst, seconds, f, nullptr);
  SCOPED_TRACE(text);
  std::smatch m;
  if (outcome == StartOutcome::kTooFewCycles) {
    EXPECT_TRUE(std::regex_match(text, m, kBurstCycles));
    if (m.empty()) return outcome;
    EXPECT_EQ(std::stod(m[1]), seconds);
    EXPECT_EQ(std::stod(m[2]), f);
    // Fewer than two cycles after rounding half up.
    EXPECT_EQ(Count(m[3]), SineGenerator::WholeCycles(f, seconds));
    EXPECT_LT(Count(m[3]), 2u);
    CheckBurstLeast(rate, frames, f, m[4], m[5], m[6], false);
    return outcome;
  }
  EXPECT_TRUE(std::regex_match(text, m, kBurstBuffer));
  if (m.empty()) return outcome;
  EXPECT_EQ(std::stod(m[1]), seconds);
  EXPECT_EQ(std::stod(m[2]), f);
  EXPECT_EQ(Count(m[3]), SineGenerator::WholeCycles(f, seconds));
  EXPECT_GE(Count(m[3]), 2u);
  // The samples the planner gave the cycles, or the tone with its decay:
  // not longer than one buffer of this rate and size.
  const unsigned samples = Count(m[4]);
  EXPECT_EQ(samples,
            outcome == StartOutcome::kDecayUnplaceable ? layout.spannedSamples : layout.cycleSamples);
  EXPECT_EQ(std::stod(m[5]), rate);
  EXPECT_EQ(Count(m[6]), frames);
  EXPECT_LE(samples, frames);
  CheckBurstLeast(rate, frames, f, m[7], m[8], m[9], true);
  return outcome;
}

TEST(RefusalText, BurstsStateThePlannersRuleAndCounts) {
  const double frequencies[] = {10.0, 20.0, 27.5, 100.0, 171.6, 440.0, 1000.0, 1339.5, 4186.009045, 11025.0};
  const double rates[] = {44100, 48000, 96000, 192000};
  const unsigned sizes[] = {64, 256, 512, 1024, 4096, 8192};
  int cyclesRule = 0, samplesRule = 0, decayRule = 0;
  for (double rate : rates) {
    for (unsigned frames : sizes) {
      for (double f : frequencies) {
        SCOPED_TRACE(testing::Message() << f << " Hz at " << rate << " Hz, " << frames << " frames");
        // The shortest the dialog takes, a few more, and the longest the
        // planner refuses.
        const double least = SineGenerator::LeastToneSeconds(rate, f, frames);
        for (double seconds : {0.01, 0.02, 0.05, (Ms(least) - 1) / 1000.0}) {
          if (seconds < 0.01) continue;
          switch (CheckBurst(rate, frames, f, seconds)) {
            case StartOutcome::kTooFewCycles: ++cyclesRule; break;
            case StartOutcome::kTooFewSamples: ++samplesRule; break;
            case StartOutcome::kDecayUnplaceable: ++decayRule; break;
            default: break;
          }
        }
      }
    }
  }
  // Each rule was met.
  EXPECT_GT(cyclesRule, 0);
  EXPECT_GT(samplesRule, 0);
  EXPECT_GT(decayRule, 0);
}

TEST(RefusalText, SweepsStateThePlannersRule) {
  const double rates[] = {8000, 44100, 48000, 96000, 192000, 384000, 768000};
  const unsigned sizes[] = {1, 64, 256, 512, 1024, 4096, 8192, 65536};
  int refused = 0;
  for (double rate : rates) {
    for (unsigned frames : sizes) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << frames << " frames");
      const double least = SineGenerator::LeastSweepSeconds(rate, frames);
      for (double seconds : {0.01, 0.02, 0.05, (Ms(least) - 1) / 1000.0}) {
        if (seconds < 0.01 || SineGenerator::SweepBuffers(rate, seconds, frames) >= 2) continue;
        ++refused;
        const std::string text =
            PlayRefusalText(SweepRefusal(rate, frames), kSignalLogSweep, seconds, 440.0, nullptr);
        SCOPED_TRACE(text);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, kSweep));
        EXPECT_EQ(std::stod(m[1]), seconds);
        EXPECT_EQ(std::stod(m[2]), rate);
        EXPECT_EQ(Count(m[3]), frames);
        // Less than 1.5 buffers, in the planner's arithmetic: fewer than two
        // once rounded half up.
        EXPECT_LT(rate * seconds / frames, 1.5);
        const double x = std::stod(m[4]);
        EXPECT_EQ(x, least);
        EXPECT_EQ(x, Ms(x) / 1000.0);
        EXPECT_GE(rate * x / frames, 1.5);
        EXPECT_EQ(SineGenerator::SweepBuffers(rate, x, frames), 2u);
        SineGenerator gen(frames, 0);
        EXPECT_TRUE(Armed(gen.StartSweep(rate, 100, 1000, x, 0)));
        EXPECT_LT(SineGenerator::SweepBuffers(rate, (Ms(x) - 1) / 1000.0, frames), 2u);
      }
    }
  }
  EXPECT_GT(refused, 0);
}

// The texts as a user reads them, at the buffer sizes where they were found
// wanting: 0.011 s of 440 Hz is 528 samples, not longer than two buffers of
// 512 but longer than one; 0.075 s of 20 Hz plays two whole cycles, 0.1 s;
// a sweep of 0.016 s is 1.5 buffers, which round to two.
TEST(RefusalText, WorkedCases) {
  struct Case {
    int kind;
    double rate;
    unsigned frames;
    double frequency;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {kSignalToneBurst, 48000, 512, 440, 0.01,
       "A 0.01 s burst at 440 Hz rounds to 4 whole cycles, which fill 436 samples at 48000 Hz, but a burst must "
       "be longer than one buffer of 512 samples. Enter at least 0.011 s, which plays 5 whole cycles."},
      {kSignalToneBurst, 48000, 1024, 20, 0.05,
       "A 0.05 s burst at 20 Hz rounds to 1 whole cycle (half cycles round up), but a burst needs at least two. "
       "Enter at least 0.075 s, which plays 2 whole cycles (0.1 s)."},
      {kSignalToneBurst, 48000, 512, 10, 0.01,
       "A 0.01 s burst at 10 Hz rounds to 0 whole cycles (half cycles round up), but a burst needs at least two. "
       "Enter at least 0.15 s, which plays 2 whole cycles (0.2 s)."},
      // The tone ends with its decay at sample 512 although its two cycles
      // are 513 samples.
      {kSignalToneBurst, 44100, 512, 171.6, 0.01,
       "A 0.01 s burst at 171.6 Hz rounds to 2 whole cycles, which fill 512 samples at 44100 Hz, but a burst "
       "must be longer than one buffer of 512 samples. Enter at least 0.015 s, which plays 3 whole cycles "
       "(0.017 s)."},
      {kSignalLinearSweep, 48000, 512, 440, 0.01,
       "A 0.01 s sweep at 48000 Hz lasts less than 1.5 buffers of 512 samples, but a sweep plays whole buffers "
       "(half a buffer rounds up) and needs two. Enter at least 0.016 s."},
      {kSignalLogSweep, 768000, 8192, 440, 0.015,
       "A 0.015 s sweep at 768000 Hz lasts less than 1.5 buffers of 8192 samples, but a sweep plays whole "
       "buffers (half a buffer rounds up) and needs two. Enter at least 0.016 s."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PlayResult r;
    if (c.kind == kSignalToneBurst) {
      ToneLayout layout;
      r = ToneRefusal(SineGenerator::LayOutTone(c.rate, c.frequency, c.seconds, c.frames, layout), c.rate,
                      c.frames, c.frequency, c.seconds);
    } else {
      r = SweepRefusal(c.rate, c.frames);
    }
    EXPECT_EQ(PlayRefusalText(r, c.kind, c.seconds, c.frequency, nullptr), c.text);
  }
}

// A tone until stopped is planned as 100 s: at 20 Hz those are 2000 samples,
// which fit in one buffer of 4096. It has no duration to enter.
TEST(RefusalText, ToneUntilStoppedNamesNoDuration) {
  ToneLayout layout;
  const StartOutcome o = SineGenerator::LayOutTone(20, 10, -1, 4096, layout);
  ASSERT_EQ(static_cast<int>(o), static_cast<int>(StartOutcome::kTooFewSamples));
  const PlayResult r = ToneRefusal(o, 20, 4096, 10, -1);
  EXPECT_EQ(PlayRefusalText(r, kSignalSine, 0.5, 10, nullptr),
            "A tone at 10 Hz until stopped is planned as 1000 whole cycles, which fill 2000 samples at 20 Hz, but "
            "a tone must be longer than one buffer of 4096 samples.");
}

// No rate: the same words for every signal, whatever the engine's record
// holds (no "nan Hz").
TEST(RefusalText, NoUsableRate) {
  for (double rate : {0.0, -48000.0, kNaN, kInf}) {
    for (int kind = kSignalSine; kind <= kSignalToneBurst; ++kind) {
      PlayResult r = PlayResult();
      r.refusal = PlayRefusal::kNoRate;
      r.reason = "no usable sample rate!";
      r.sampleRate = rate;
      r.framesPerBuffer = 512;
      EXPECT_EQ(PlayRefusalText(r, kind, 0.5, 440, nullptr), "The device reports no usable sample rate.")
          << rate << " Hz, kind " << kind;
    }
  }
}

// The texts that name no rule of the planner.
TEST(RefusalText, OtherRefusals) {
  struct Case {
    PlayRefusal refusal;
    const char* reason;
    int kind;
    const char* label;
    const char* text;
  };
  const Case cases[] = {
      {PlayRefusal::kNoEngine, nullptr, kSignalSine, nullptr, "Can't interface with the ASIO driver!"},
      {PlayRefusal::kBusy, "generator still active!", kSignalToneBurst, nullptr,
       "The previous signal is still playing out on the device. Press Play again once it has ended."},
      {PlayRefusal::kPairUnusable, "output pair not usable!", kSignalPinkNoise, "Out 3 / 4",
       "Out 3 / 4 cannot play: the device does not offer both of its channels as outputs. Choose another "
       "output."},
      {PlayRefusal::kPairUnusable, "output pair not usable!", kSignalSine, nullptr,
       "This device offers no output that can play."},
      {PlayRefusal::kNoState, "no fade table!", kSignalLinearSweep, nullptr,
       "There is not enough memory to play this signal."},
      {PlayRefusal::kArgument, "Frequency greater than 22050!", kSignalSine, nullptr,
       "Frequency greater than 22050!"},
      {PlayRefusal::kStartRefused, "Can't start!", kSignalWhiteNoise, nullptr, "Can't start!"},
  };
  for (const Case& c : cases) {
    PlayResult r = PlayResult();
    r.refusal = c.refusal;
    r.reason = c.reason;
    r.sampleRate = 48000;
    r.framesPerBuffer = 512;
    EXPECT_EQ(PlayRefusalText(r, c.kind, 0.5, 440, c.label), c.text);
  }
  // A noise of no sample: a hundredth of a second at 50 Hz.
  PlayResult noise = PlayResult();
  noise.refusal = PlayRefusal::kTooShort;
  noise.reason = "no samples at this sample rate!";
  noise.sampleRate = 50;
  noise.framesPerBuffer = 512;
  EXPECT_EQ(PlayRefusalText(noise, kSignalWhiteNoise, 0.01, 440, nullptr),
            "This noise holds no samples at a sample rate of 50 Hz.");
}

}  // namespace
