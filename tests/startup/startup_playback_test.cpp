// The play, stop, output-pair, channel-mode, sweep-kind and rate-query entry
// points against a streaming simulated device, with the real debug log, and
// the engine lock against a thread that rebuilds the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "StartupFixture.h"

using namespace startup_test;
using Lines = std::vector<std::string>;

namespace {

::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StartupEnvironment);

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const unsigned kMinusOneDb = static_cast<unsigned>(-1);   // a signed -1 passed in

struct PlayCase {
    const char* name;
    std::function<PlayResult()> play;
    const char* line;   // the one line written
};

std::ostream& operator<<(std::ostream& out, const PlayCase& c) { return out << c.name; }

class Refusal : public EngineTest, public ::testing::WithParamInterface<PlayCase> {};

// A refused request writes its one line, and no generator starts; the caller
// is told so, with the line's words after "Failed: <Function> - " to show.
TEST_P(Refusal, WritesItsLineAndPlaysNothing) {
    StartEngine(parvexsim::StereoPreset());
    LogTail log;
    const PlayResult result = GetParam().play();
    EXPECT_EQ(log.Lines(), Lines{GetParam().line});
    EXPECT_FALSE(AnyGeneratorActive());
    EXPECT_FALSE(result.started);
    ASSERT_NE(result.reason, nullptr);
    const std::string line = GetParam().line;
    EXPECT_EQ(result.reason, line.substr(line.find(" - ") + 3));
}

#define CASE(name, call, line) PlayCase{name, [] { return call; }, line}

INSTANTIATE_TEST_SUITE_P(
    PlaySineWav, Refusal,
    ::testing::Values(
        CASE("Attenuation91", PlaySineWav(440, -1, 91),
             "Failed: PlaySineWav - antenuation dB greater than 90!"),
        CASE("AttenuationMinusOne", PlaySineWav(440, -1, kMinusOneDb),
             "Failed: PlaySineWav - antenuation dB greater than 90!"),
        CASE("ZeroSeconds", PlaySineWav(440, 0, 12), "Failed: PlaySineWav - seconds less than 0.01!"),
        CASE("MinusZeroSeconds", PlaySineWav(440, -0.0, 12),
             "Failed: PlaySineWav - seconds less than 0.01!"),
        CASE("JustBelowMinimum", PlaySineWav(440, 0.0099, 12),
             "Failed: PlaySineWav - seconds less than 0.01!"),
        CASE("NaNSeconds", PlaySineWav(440, kNaN, 12), "Failed: PlaySineWav - seconds less than 0.01!"),
        CASE("AboveMaximum", PlaySineWav(440, 120.001, 0),
             "Failed: PlaySineWav - seconds greater than 120!"),
        CASE("InfiniteSeconds", PlaySineWav(440, kInf, 0),
             "Failed: PlaySineWav - seconds greater than 120!"),
        CASE("FrequencyHigh", PlaySineWav(22050.001, 1, 0),
             "Failed: PlaySineWav - Frequency greater than 22050!"),
        CASE("FrequencyLow", PlaySineWav(9.999, 1, 0), "Failed: PlaySineWav - Frequency less than 10 hz!"),
        CASE("NaNFrequency", PlaySineWav(kNaN, -1, 0), "Failed: PlaySineWav - Frequency less than 10 hz!"),
        // Several faults: only the first in the table's order.
        CASE("AttenuationBeforeSeconds", PlaySineWav(440, 0, 100),
             "Failed: PlaySineWav - antenuation dB greater than 90!"),
        CASE("SecondsBeforeFrequency", PlaySineWav(5, 0.001, 0),
             "Failed: PlaySineWav - seconds less than 0.01!"),
        CASE("LongBeforeFrequency", PlaySineWav(30000, 121, 0),
             "Failed: PlaySineWav - seconds greater than 120!")),
    [](const ::testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    PlaySweepWav, Refusal,
    ::testing::Values(
        CASE("Attenuation91", PlaySweepWav(100, 1000, 1, 91),
             "Failed: PlaySweepWav - antenuation dB greater than 90!"),
        CASE("UntilStoppedRefused", PlaySweepWav(100, 1000, -1, 0),
             "Failed: PlaySweepWav - seconds less than 0.01!"),
        CASE("NaNSeconds", PlaySweepWav(100, 1000, kNaN, 0),
             "Failed: PlaySweepWav - seconds less than 0.01!"),
        CASE("AboveMaximum", PlaySweepWav(100, 1000, 121, 0),
             "Failed: PlaySweepWav - seconds greater than 120!"),
        CASE("StartHigh", PlaySweepWav(30000, 100, 1, 0),
             "Failed: PlaySweepWav - freqStart greater 22050 hz!"),
        CASE("StartLowFirst", PlaySweepWav(5, 30000, 1, 0),
             "Failed: PlaySweepWav - Frequency less than 10 hz!"),
        CASE("EndHigh", PlaySweepWav(100, 30000, 1, 0),
             "Failed: PlaySweepWav - Frequency greater than 22050 hz!"),
        CASE("EndLow", PlaySweepWav(100, 5, 1, 0), "Failed: PlaySweepWav - Frequency less than 10 hz!"),
        CASE("NaNStart", PlaySweepWav(kNaN, 100, 1, 0),
             "Failed: PlaySweepWav - Frequency less than 10 hz!"),
        CASE("NaNEnd", PlaySweepWav(100, kNaN, 1, 0),
             "Failed: PlaySweepWav - Frequency less than 10 hz!")),
    [](const ::testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Noise, Refusal,
    ::testing::Values(
        CASE("PinkAttenuation91", PlayPinkNoise(-1, 91),
             "Failed: PlayPinkNoise - antenuation dB greater than 90!"),
        CASE("PinkAttenuationMinusOne", PlayPinkNoise(-1, kMinusOneDb),
             "Failed: PlayPinkNoise - antenuation dB greater than 90!"),
        CASE("PinkZeroSeconds", PlayPinkNoise(0, 0), "Failed: PlayPinkNoise - seconds less than 0.01!"),
        CASE("PinkNaNSeconds", PlayPinkNoise(kNaN, 0), "Failed: PlayPinkNoise - seconds less than 0.01!"),
        CASE("WhiteAttenuation91", PlayWhiteNoise(-1, 91),
             "Failed: PlayWhiteNoise - antenuation dB greater than 90!"),
        CASE("WhiteShort", PlayWhiteNoise(0.005, 0), "Failed: PlayWhiteNoise - seconds less than 0.01!"),
        CASE("WhiteNaNSeconds", PlayWhiteNoise(kNaN, 0),
             "Failed: PlayWhiteNoise - seconds less than 0.01!")),
    [](const ::testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

// Requests at the bounds pass: the count line, then the generator runs with
// the driver's rate.
struct PassCase {
    const char* name;
    std::function<PlayResult()> play;
    const char* linePrefix;
    std::function<bool()> running;
};

std::ostream& operator<<(std::ostream& out, const PassCase& c) { return out << c.name; }

class Pass : public EngineTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(Pass, StartsItsGenerator) {
    StartEngine(parvexsim::StereoPreset());
    LogTail log;
    const PlayResult result = GetParam().play();
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.reason, nullptr);
    // The count line; the sine generator adds its own lines about the plan.
    const Lines lines = log.Lines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(GetParam().linePrefix, 0), 0u) << lines[0];
    EXPECT_TRUE(GetParam().running());
}

bool ToneRuns() { return pSineGenerator->bToneActive.load(); }
// A 0.011 s burst is 528 samples: about one buffer, so it may be over already.
bool ToneStarted() { return pSineGenerator->sampleRate == 48000.0 && !pSineGenerator->bContinuous; }
bool SweepRuns() { return pSineGenerator->bSweepActive.load(); }
bool PinkRuns() {
    return pPinkNoiseGenerator->run.bActive.load() && pPinkNoiseGenerator->run.sampleRate == 48000;
}
bool WhiteRuns() {
    return pWhiteNoiseGenerator->run.bActive.load() && pWhiteNoiseGenerator->run.sampleRate == 48000;
}
// 0.01 s is 480 samples: less than one buffer, so it may be over already.
bool WhiteStarted() {
    return pWhiteNoiseGenerator->run.sampleRate == 48000 && !pWhiteNoiseGenerator->run.bContinuous;
}

#define PASS(name, call, prefix, running) PassCase{name, [] { return call; }, prefix, running}

INSTANTIATE_TEST_SUITE_P(
    Bounds, Pass,
    ::testing::Values(
        PASS("ToneUntilStopped", PlaySineWav(440, -1, 12), "GenerateSineWav - dwCountBuffers: ", ToneRuns),
        // The shortest burst that 512-frame buffers hold at 48000 Hz: 0.01 s
        // passes the argument checks, but its 4 whole cycles (436 samples)
        // fit in one buffer, which the planner refuses (see GeneratorRefusal).
        PASS("ShortestLoudest", PlaySineWav(440, 0.011, 90), "GenerateSineWav - dwCountBuffers: ",
             ToneStarted),
        PASS("HighestLongest", PlaySineWav(22050, 120, 0), "GenerateSineWav - dwCountBuffers: ", ToneRuns),
        PASS("Lowest", PlaySineWav(10, 1, 0), "GenerateSineWav - dwCountBuffers: ", ToneRuns),
        PASS("SweepEqualEnds", PlaySweepWav(1000, 1000, 1, 0), "GenerateSweepWav - dwCountBuffers: ",
             SweepRuns),
        PASS("SweepWidest", PlaySweepWav(10, 22050, 120, 90), "GenerateSweepWav - dwCountBuffers: ",
             SweepRuns),
        PASS("PinkNoUpperLimit", PlayPinkNoise(1000, 0), "PlayPinkNoise - dwCountBuffers: ", PinkRuns),
        PASS("PinkUntilStopped", PlayPinkNoise(-1, 90), "PlayPinkNoise - dwCountBuffers: ", PinkRuns),
        PASS("WhiteShortest", PlayWhiteNoise(0.01, 0), "PlayWhiteNoise - dwCountBuffers: ", WhiteStarted),
        PASS("WhiteUntilStopped", PlayWhiteNoise(-1, 0), "PlayWhiteNoise - dwCountBuffers: ",
             WhiteRuns)),
    [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

// The planner's counts a refusal hands back (PlayResult): the shortest
// duration that plays, the cycles the request rounds to and the samples the
// planner gave them, and the cycles of the shortest duration.
struct Figures {
    double leastSeconds;
    unsigned cycles;
    unsigned samples;
    unsigned leastCycles;
};
const Figures kNoFigures{0.0, 0, 0, 0};

// Requests that pass the argument checks and that the engine or the
// generator refuses: the count line when the generator was asked (and the
// tone's request lines), then one "Failed: ..." line; the caller learns why,
// with the planner's counts of a request too short to plan, and nothing
// stays armed that was not armed before.
struct GeneratorRefusalCase {
    const char* name;
    long preferredSize;
    std::function<void(parvexsim::DeviceSettings&)> device;  // changes to the stereo preset
    std::function<void()> before;                           // what runs first
    std::function<PlayResult()> play;
    Lines lines;                                            // "#" stands for the switch count
    PlayRefusal refusal;
    const char* reason;
    int pair;
    Figures figures;
};

std::ostream& operator<<(std::ostream& out, const GeneratorRefusalCase& c) { return out << c.name; }

class GeneratorRefusal : public EngineTest, public ::testing::WithParamInterface<GeneratorRefusalCase> {};

// A device setting that leaves the stereo preset as it is.
void Preset(parvexsim::DeviceSettings&) {}
void Nothing() {}

TEST_P(GeneratorRefusal, WritesItsLineAndSaysWhy) {
    const GeneratorRefusalCase& c = GetParam();
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.preferredSize = c.preferredSize;
    c.device(s);
    StartEngine(s);
    c.before();
    const bool armedBefore = AnyGeneratorActive();
    LogTail log;
    const PlayResult r = c.play();
    Lines lines = log.Lines();
    for (std::string& line : lines) {
        const size_t at = line.find("dwCountBuffers: ");
        if (at != std::string::npos) line = line.substr(0, at) + "dwCountBuffers: #";
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(static_cast<int>(r.refusal), static_cast<int>(c.refusal));
    ASSERT_NE(r.reason, nullptr);
    EXPECT_STREQ(r.reason, c.reason);
    const std::string last = c.lines.back();
    EXPECT_EQ(r.reason, last.substr(last.find(" - ") + 3)) << "the words of the log line";
    EXPECT_EQ(r.pair, c.pair);
    EXPECT_EQ(r.sampleRate, asioDriverInfo.sampleRate);
    EXPECT_EQ(r.framesPerBuffer, c.preferredSize);
    EXPECT_EQ(r.leastSeconds, c.figures.leastSeconds);
    EXPECT_EQ(r.cycles, c.figures.cycles);
    EXPECT_EQ(r.samples, c.figures.samples);
    EXPECT_EQ(r.leastCycles, c.figures.leastCycles);
    EXPECT_EQ(AnyGeneratorActive(), armedBefore);
}

// Four output channels whose third is reported inactive once the buffers
// exist: pair 1 ("Out 3 / 4") is listed, selected, and cannot play.
void ThirdOutputInactive(parvexsim::DeviceSettings& s) {
    s.outputs = parvexsim::NumberedChannels(4, ASIOSTInt32LSB, "Out ");
    s.outputs[2].active = false;
}
void SelectPairOne() { SelectAsioOutput(1); }
void OneOutput(parvexsim::DeviceSettings& s) { s.outputs.resize(1); }
void NoRate(parvexsim::DeviceSettings& s) { s.getSampleRateError = ASE_NotPresent; }
void Rate44100(parvexsim::DeviceSettings& s) { s.sampleRate = 44100; }
// A rate that plays, but at which a hundredth of a second holds no sample.
void Rate50(parvexsim::DeviceSettings& s) { s.sampleRate = 50; }
void ToneUntilStopped() { ASSERT_TRUE(PlaySineWav(440, -1, 0).started); }
void PinkUntilStopped() { ASSERT_TRUE(PlayPinkNoise(-1, 0).started); }
void WhiteUntilStopped() { ASSERT_TRUE(PlayWhiteNoise(-1, 0).started); }
void SweepOfFiveSeconds() { ASSERT_TRUE(PlaySweepWav(200, 2000, 5, 0).started); }

#define REFUSAL(name, size, device, before, call, lines, refusal, reason, pair, figures) \
    GeneratorRefusalCase{name, size, device, before, [] { return call; }, lines, refusal, reason, pair, figures}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneratorRefusal,
    ::testing::Values(
        // One whole cycle; 0.075 s rounds up to the two that are the least.
        REFUSAL("BurstOfOneCycle", 1024, Preset, Nothing, PlaySineWav(20, 0.05, 12),
                (Lines{"GenerateSineWav - dwCountBuffers: #", "Requested frequency: 20.000000",
                       "Requested seconds: 0.050000", "Failed: PlaySineWav - fewer than 2 whole cycles!"}),
                PlayRefusal::kTooFewCycles, "fewer than 2 whole cycles!", 0, (Figures{0.075, 1, 0, 2})),
        // 10 cycles of 48 samples fit in one buffer of 1024; 22 reach beyond it.
        REFUSAL("BurstWithinOneBuffer", 1024, Preset, Nothing, PlaySineWav(1000, 0.01, 12),
                (Lines{"GenerateSineWav - dwCountBuffers: #", "Requested frequency: 1000.000000",
                       "Requested seconds: 0.010000", "Failed: PlaySineWav - not longer than one buffer!"}),
                PlayRefusal::kTooShort, "not longer than one buffer!", 0, (Figures{0.022, 10, 480, 22})),
        // 4.4 cycles round to 4 (436 samples); 0.011 s to 5 (545).
        REFUSAL("ShortestArgumentIn512FrameBuffers", 512, Preset, Nothing, PlaySineWav(440, 0.01, 90),
                (Lines{"GenerateSineWav - dwCountBuffers: #", "Requested frequency: 440.000000",
                       "Requested seconds: 0.010000", "Failed: PlaySineWav - not longer than one buffer!"}),
                PlayRefusal::kTooShort, "not longer than one buffer!", 0, (Figures{0.011, 4, 436, 5})),
        // Two cycles are 513 samples, but the tone ends with its decay at
        // sample 512; 0.015 s rounds to three cycles.
        REFUSAL("BurstWhoseDecayEndsInOneBuffer", 512, Rate44100, Nothing, PlaySineWav(171.6, 0.01, 12),
                (Lines{"GenerateSineWav - dwCountBuffers: #", "Requested frequency: 171.600000",
                       "Requested seconds: 0.010000",
                       "Failed: PlaySineWav - not longer than one buffer with its decay!"}),
                PlayRefusal::kTooShort, "not longer than one buffer with its decay!", 0,
                (Figures{0.015, 2, 512, 3})),
        // 480 samples are 0.47 buffers; 0.032 s, 1.5 of them, round to two.
        REFUSAL("SweepShorterThanOneAndAHalfBuffers", 1024, Preset, Nothing, PlaySweepWav(200, 2000, 0.01, 12),
                (Lines{"GenerateSweepWav - dwCountBuffers: #", "Failed: PlaySweepWav - shorter than 1.5 buffers!"}),
                PlayRefusal::kTooShort, "shorter than 1.5 buffers!", 0, (Figures{0.032, 0, 0, 0})),
        REFUSAL("ToneWhileAToneRuns", 512, Preset, ToneUntilStopped, PlaySineWav(1000, -1, 0),
                (Lines{"GenerateSineWav - dwCountBuffers: #", "Failed: PlaySineWav - generator still active!"}),
                PlayRefusal::kBusy, "generator still active!", 0, kNoFigures),
        REFUSAL("SweepWhileAToneRuns", 512, Preset, ToneUntilStopped, PlaySweepWav(200, 2000, 1, 0),
                (Lines{"GenerateSweepWav - dwCountBuffers: #", "Failed: PlaySweepWav - generator still active!"}),
                PlayRefusal::kBusy, "generator still active!", 0, kNoFigures),
        // The sweep's own start would restart the running sweep and drop
        // the new values.
        REFUSAL("SweepWhileASweepRuns", 512, Preset, SweepOfFiveSeconds, PlaySweepWav(100, 1000, 2, 0),
                (Lines{"GenerateSweepWav - dwCountBuffers: #", "Failed: PlaySweepWav - generator still active!"}),
                PlayRefusal::kBusy, "generator still active!", 0, kNoFigures),
        REFUSAL("PinkWhilePinkRuns", 512, Preset, PinkUntilStopped, PlayPinkNoise(-1, 0),
                (Lines{"PlayPinkNoise - dwCountBuffers: #", "Failed: PlayPinkNoise - generator still active!"}),
                PlayRefusal::kBusy, "generator still active!", 0, kNoFigures),
        REFUSAL("WhileWhiteRuns", 512, Preset, WhiteUntilStopped, PlayWhiteNoise(0.5, 0),
                (Lines{"PlayWhiteNoise - dwCountBuffers: #", "Failed: PlayWhiteNoise - generator still active!"}),
                PlayRefusal::kBusy, "generator still active!", 0, kNoFigures),
        REFUSAL("NoiseOfNoSample", 512, Rate50, Nothing, PlayWhiteNoise(0.01, 0),
                (Lines{"PlayWhiteNoise - dwCountBuffers: #",
                       "Failed: PlayWhiteNoise - no samples at this sample rate!"}),
                PlayRefusal::kTooShort, "no samples at this sample rate!", 0, kNoFigures),
        // A device that does not tell its rate leaves the engine at 0, which
        // no planner is given (see NoUsableRate).
        REFUSAL("NoiseAtARateOf0", 512, NoRate, Nothing, PlayPinkNoise(-1, 0),
                (Lines{"Failed: PlayPinkNoise - no usable sample rate!"}), PlayRefusal::kNoRate,
                "no usable sample rate!", 0, kNoFigures),
        REFUSAL("SweepAtARateOf0", 512, NoRate, Nothing, PlaySweepWav(200, 2000, 1, 0),
                (Lines{"Failed: PlaySweepWav - no usable sample rate!"}), PlayRefusal::kNoRate,
                "no usable sample rate!", 0, kNoFigures),
        // The pair is refused before the stream or a generator is asked.
        REFUSAL("ToneOnAPairThatCannotPlay", 512, ThirdOutputInactive, SelectPairOne, PlaySineWav(440, -1, 0),
                (Lines{"Failed: PlaySineWav - output pair not usable!"}), PlayRefusal::kPairUnusable,
                "output pair not usable!", 1, kNoFigures),
        REFUSAL("SweepOnAPairThatCannotPlay", 512, ThirdOutputInactive, SelectPairOne,
                PlaySweepWav(200, 2000, 1, 0), (Lines{"Failed: PlaySweepWav - output pair not usable!"}),
                PlayRefusal::kPairUnusable, "output pair not usable!", 1, kNoFigures),
        REFUSAL("PinkOnAPairThatCannotPlay", 512, ThirdOutputInactive, SelectPairOne, PlayPinkNoise(-1, 0),
                (Lines{"Failed: PlayPinkNoise - output pair not usable!"}), PlayRefusal::kPairUnusable,
                "output pair not usable!", 1, kNoFigures),
        REFUSAL("WhiteOnAPairThatCannotPlay", 512, ThirdOutputInactive, SelectPairOne, PlayWhiteNoise(-1, 0),
                (Lines{"Failed: PlayWhiteNoise - output pair not usable!"}), PlayRefusal::kPairUnusable,
                "output pair not usable!", 1, kNoFigures),
        REFUSAL("ADeviceWithoutAPair", 512, OneOutput, Nothing, PlaySineWav(440, -1, 0),
                (Lines{"Failed: PlaySineWav - output pair not usable!"}), PlayRefusal::kPairUnusable,
                "output pair not usable!", -1, kNoFigures)),
    [](const ::testing::TestParamInfo<GeneratorRefusalCase>& info) { return std::string(info.param.name); });

// Rates that no signal can be planned at: every request is refused with its
// one line before a generator is asked (none has a rate or a plan of its
// own yet), and the rate query answers 0, "no rate".
struct NoUsableRateCase {
    const char* name;
    std::function<void(parvexsim::DeviceSettings&)> device;
};

std::ostream& operator<<(std::ostream& out, const NoUsableRateCase& c) { return out << c.name; }

class NoUsableRate : public EngineTest, public ::testing::WithParamInterface<NoUsableRateCase> {};

TEST_P(NoUsableRate, RefusesEverySignalBeforeItsGenerator) {
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    GetParam().device(s);
    StartEngine(s);
    struct Request {
        const char* function;
        std::function<PlayResult()> play;
    };
    const Request requests[] = {
        {"PlaySineWav", [] { return PlaySineWav(440, -1, 0); }},
        {"PlaySineWav", [] { return PlaySineWav(440, 0.5, 0); }},
        {"PlaySweepWav", [] { return PlaySweepWav(200, 2000, 1, 0); }},
        {"PlayPinkNoise", [] { return PlayPinkNoise(-1, 0); }},
        {"PlayWhiteNoise", [] { return PlayWhiteNoise(0.5, 0); }},
    };
    for (const Request& q : requests) {
        SCOPED_TRACE(q.function);
        LogTail log;
        const PlayResult r = q.play();
        EXPECT_EQ(log.Lines(), Lines{std::string("Failed: ") + q.function + " - no usable sample rate!"});
        EXPECT_FALSE(r.started);
        EXPECT_EQ(static_cast<int>(r.refusal), static_cast<int>(PlayRefusal::kNoRate));
        EXPECT_STREQ(r.reason, "no usable sample rate!");
        EXPECT_EQ(r.leastSeconds, 0.0);
        EXPECT_FALSE(AnyGeneratorActive());
    }
    EXPECT_EQ(pSineGenerator->sampleRate, 0.0) << "a tone or sweep start was asked";
    EXPECT_EQ(pSineGenerator->sweepBuffersLeft.load(), 0u);
    EXPECT_EQ(pPinkNoiseGenerator->run.sampleRate, 0u);
    EXPECT_EQ(pWhiteNoiseGenerator->run.sampleRate, 0u);
    EXPECT_EQ(GetCurrentSampleRate(), 0);
}

#define RATE(name, body) NoUsableRateCase{name, [](parvexsim::DeviceSettings& s) { body; }}

INSTANTIATE_TEST_SUITE_P(
    Rates, NoUsableRate,
    ::testing::Values(RATE("Zero", s.sampleRate = 0), RATE("Negative", s.sampleRate = -48000),
                      RATE("NaN", s.sampleRate = kNaN), RATE("Infinite", s.sampleRate = kInf),
                      RATE("NotReported", s.getSampleRateError = ASE_NotPresent),
                      RATE("BelowOneHertz", s.sampleRate = 0.5),
                      RATE("AboveTenMegahertz", s.sampleRate = 10000000.5)),
    [](const ::testing::TestParamInfo<NoUsableRateCase>& info) { return std::string(info.param.name); });

// A generator's own refusal of a start beyond the engine: a sweep without its
// fade table (its allocation failed when the buffer set was made).
TEST_F(EngineTest, SweepWithoutFadeTableIsRefusedWithItsLine) {
    StartEngine(parvexsim::StereoPreset());
    delete[] pSineGenerator->fadeTable;
    pSineGenerator->fadeTable = nullptr;
    LogTail log;
    const PlayResult r = PlaySweepWav(200, 2000, 1, 0);
    const Lines lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Failed: PlaySweepWav - no fade table!");
    EXPECT_EQ(static_cast<int>(r.refusal), static_cast<int>(PlayRefusal::kNoState));
    EXPECT_STREQ(r.reason, "no fade table!");
    EXPECT_FALSE(AnyGeneratorActive());
}

// What a thread that waits for a stopped signal sees: the generators'
// activity, the stream's progress and the length of a buffer half.
TEST_F(EngineTest, GeneratorActivityFollowsTheSignal) {
    auto device = StartEngine(parvexsim::StereoPreset());
    GeneratorActivity a = AsioGeneratorActivity();
    EXPECT_FALSE(a.active);
    EXPECT_DOUBLE_EQ(a.bufferMs, 1000.0 * 512 / 48000);
    const int before = a.switches;
    ASSERT_TRUE(device->WaitForSwitches(device->SwitchCount() + 3, 30000));
    EXPECT_GT(AsioGeneratorActivity().switches, before);

    ASSERT_TRUE(PlaySineWav(440, -1, 0).started);
    EXPECT_TRUE(AsioGeneratorActivity().active);
    StopAllGenerators();
    const ULONGLONG end = GetTickCount64() + 30000;
    while (AsioGeneratorActivity().active && GetTickCount64() < end) Sleep(5);
    EXPECT_FALSE(AsioGeneratorActivity().active) << "a stopped tone ends within a few buffers";
    ASSERT_TRUE(PlayPinkNoise(0.5, 0).started);
    EXPECT_TRUE(AsioGeneratorActivity().active);

    ExitAsio(false);
    a = AsioGeneratorActivity();
    EXPECT_FALSE(a.active);
    EXPECT_EQ(a.switches, 0);
    EXPECT_EQ(a.bufferMs, 0.0);
}

// A noise duration whose sample count exceeds 32 bits keeps the longest count
// that fits instead of wrapping to a short burst.
TEST_F(EngineTest, NoiseBeyondThirtyTwoBitCountKeepsPlaying) {
    auto device = StartEngine(parvexsim::StereoPreset());
    // 48000 Hz x 1e6 s = 4.8e10 samples; wrapped to 32 bits it would be
    // 752,065,536 samples, and 89,478.5 s (2^32 / 48000 + 0.5 s) would wrap
    // to 24,000 samples: half a second.
    PlayPinkNoise(89478.5, 0);
    PlayWhiteNoise(1e6, 0);
    EXPECT_GT(pPinkNoiseGenerator->run.samplesLeft, 4294967295u - 48000u);
    EXPECT_GT(pWhiteNoiseGenerator->run.samplesLeft, 4294967295u - 48000u);
    EXPECT_FALSE(pPinkNoiseGenerator->run.bContinuous);
    // Pink plays first; after more than half a second it still runs.
    ASSERT_TRUE(device->WaitForSwitches(device->SwitchCount() + 60, 30000));
    EXPECT_TRUE(pPinkNoiseGenerator->run.bActive.load());
    EXPECT_TRUE(pWhiteNoiseGenerator->run.bActive.load());
    StopAllGenerators();
    ASSERT_TRUE(device->WaitForSwitches(device->SwitchCount() + 4, 30000));
    EXPECT_FALSE(pPinkNoiseGenerator->run.bActive.load());
    ASSERT_TRUE(device->WaitForSwitches(device->SwitchCount() + 4, 30000));
    EXPECT_FALSE(AnyGeneratorActive());
}

// Without a host object nothing is played and nothing is written; the stop,
// channel mode and sweep kind still work.
TEST_F(EngineTest, WithoutHostObjectNothingIsWritten) {
    LogTail log;
    // Not started, and no refusal to name: there is no engine to play on.
    for (const PlayResult r : {PlaySineWav(440, -1, 0), PlaySweepWav(100, 1000, 1, 0),
                               PlayPinkNoise(-1, 0), PlayWhiteNoise(-1, 0)}) {
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.reason, nullptr);
    }
    StopAllGenerators();
    SelectAsioOutput(0);
    SetAsioLogSweep();
    SetAsioChannelMode(kChannelLeft);
    EXPECT_EQ(GetCurrentSampleRate(), 0);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(asioDriverInfo.channelMode.load(), kChannelLeft);

    // A failed rebuild leaves the dialog without a host object, as here.
    devices.AddSim(parvexsim::StereoPreset());
    ASSERT_TRUE(InitAsioDriver(nullptr, -1));
    ASSERT_EQ(pASIOBuffers, nullptr);
    log.Mark();
    EXPECT_FALSE(PlaySineWav(440, -1, 0).started);
    EXPECT_TRUE(log.Lines().empty());
}

// The channel mode survives into the host object that follows; a new
// construction clears it, and the dialog sets it again.
TEST_F(EngineTest, ChannelModeAndSweepKind) {
    StartEngine(parvexsim::StereoPreset());
    SetAsioChannelMode(kChannelRight);
    EXPECT_EQ(asioDriverInfo.channelMode.load(), kChannelRight);
    SetAsioLogSweep();
    EXPECT_EQ(pSineGenerator->bLogSweep.load(), 1);
    SetAsioLinearSweep();
    EXPECT_EQ(pSineGenerator->bLogSweep.load(), 0);
    pASIOBuffers->SetLogSweep();
    EXPECT_EQ(pSineGenerator->bLogSweep.load(), 1);
    pASIOBuffers->SetChannelMode(kChannelLeft);
    EXPECT_EQ(asioDriverInfo.channelMode.load(), kChannelLeft);
}

// A start refused while the buffers were built is tried again by every play
// request until it succeeds.
TEST_F(EngineTest, RefusedStartIsRetriedByPlayRequests) {
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.startError = ASE_HWMalfunction;
    auto device = devices.AddSim(s);
    ASSERT_TRUE(InitAsioDriver(nullptr, -1));
    LogTail log;
    ASSERT_TRUE(CreateAsioBuffers(nullptr, nullptr));
    const Lines built = log.Lines();
    ASSERT_GE(built.size(), 2u);
    EXPECT_EQ(built[built.size() - 2], "Can't start!");
    EXPECT_FALSE(pASIOBuffers->started);

    log.Mark();
    const PlayResult refused = PlaySineWav(440, -1, 0);
    EXPECT_EQ(log.Lines(), Lines{"Can't start!"});
    EXPECT_FALSE(refused.started);
    EXPECT_STREQ(refused.reason, "Can't start!");
    EXPECT_FALSE(AnyGeneratorActive());
    EXPECT_FALSE(pASIOBuffers->started);

    ChangeDevice(device, [](parvexsim::DeviceSettings& d) { d.startError = ASE_OK; });
    log.Mark();
    EXPECT_TRUE(PlaySineWav(440, -1, 0).started);
    const Lines played = log.Lines();
    ASSERT_GE(played.size(), 1u);
    EXPECT_EQ(played[0].rfind("GenerateSineWav - dwCountBuffers: ", 0), 0u);
    EXPECT_TRUE(pASIOBuffers->started);
    EXPECT_TRUE(pSineGenerator->bToneActive.load());
    EXPECT_TRUE(device->WaitForSwitches(4, 30000));

    // Once started, later requests do not call start again.
    log.Mark();
    PlayWhiteNoise(-1, 0);
    const Lines later = log.Lines();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].rfind("PlayWhiteNoise - dwCountBuffers: ", 0), 0u);
    int starts = 0;
    for (const std::string& e : device->Events()) starts += e.find(" start") != std::string::npos;
    EXPECT_EQ(starts, 1);
}

struct RateQueryCase {
    const char* name;
    double rate;
    ASIOError answer;
    int result;
    Lines lines;
};

std::ostream& operator<<(std::ostream& out, const RateQueryCase& c) { return out << c.name; }

class RateQuery : public EngineTest, public ::testing::WithParamInterface<RateQueryCase> {};

TEST_P(RateQuery, AnswersWholeHertzOrZero) {
    const RateQueryCase& c = GetParam();
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.sampleRate = c.rate;
    auto device = StartEngine(s);
    ChangeDevice(device, [&](parvexsim::DeviceSettings& d) { d.getSampleRateError = c.answer; });
    LogTail log;
    EXPECT_EQ(GetCurrentSampleRate(), c.result);
    EXPECT_EQ(log.Lines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    GetCurrentSampleRate, RateQuery,
    ::testing::Values(
        RateQueryCase{"Whole", 44100.0, ASE_OK, 44100, {"Current sample rate: 44100"}},
        RateQueryCase{"Fraction", 44100.7, ASE_OK, 44100, {"Current sample rate: 44100"}},
        RateQueryCase{"NoExternalClock", 96000.0, ASE_NotPresent, 0,
                      {"Failed: GetSampleRate - No external clock I/O", "Last known sample rate: 96000"}},
        RateQueryCase{"OtherFailure", 48000.0, ASE_HWMalfunction, 0,
                      {"Failed: function GetSampleRate - Reason unknown",
                       "Last known sample rate: 48000"}},
        // Answers that are no rate to play at: 0, "no rate".
        RateQueryCase{"Zero", 0.0, ASE_OK, 0, {"Failed: GetSampleRate - no usable sample rate"}},
        RateQueryCase{"Negative", -44100.0, ASE_OK, 0, {"Failed: GetSampleRate - no usable sample rate"}},
        RateQueryCase{"NaN", kNaN, ASE_OK, 0, {"Failed: GetSampleRate - no usable sample rate"}},
        RateQueryCase{"Infinite", kInf, ASE_OK, 0, {"Failed: GetSampleRate - no usable sample rate"}},
        RateQueryCase{"BelowOneHertz", 0.999, ASE_OK, 0, {"Failed: GetSampleRate - no usable sample rate"}},
        RateQueryCase{"OneHertz", 1.0, ASE_OK, 1, {"Current sample rate: 1"}},
        RateQueryCase{"TenMegahertz", 10000000.0, ASE_OK, 10000000, {"Current sample rate: 10000000"}},
        RateQueryCase{"AboveTenMegahertz", 10000000.5, ASE_OK, 0,
                      {"Failed: GetSampleRate - no usable sample rate"}},
        RateQueryCase{"BeyondAnInt", 3e9, ASE_OK, 0, {"Failed: GetSampleRate - no usable sample rate"}},
        // The last known rate, when it is none, is logged as 0.
        RateQueryCase{"NoExternalClockAndNoRateKnown", kNaN, ASE_NotPresent, 0,
                      {"Failed: GetSampleRate - No external clock I/O", "Last known sample rate: 0"}}),
    [](const ::testing::TestParamInfo<RateQueryCase>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, SelectAsioOutputMovesThePlayedPair) {
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.outputs = parvexsim::NumberedChannels(4, ASIOSTInt32LSB, "Out ");
    StartEngine(s);
    ASSERT_EQ(asioDriverInfo.selectedPair.load(), 0);
    LogTail log;
    SelectAsioOutput(1);
    EXPECT_EQ(log.Lines(), Lines{"Using: Out 3 / Out 4"});
    EXPECT_EQ(asioDriverInfo.selectedPair.load(), 1);
    EXPECT_FALSE(asioDriverInfo.pairSelected[0].load());
    EXPECT_TRUE(asioDriverInfo.pairSelected[1].load());
}

// The engine lock: a thread that holds it (the dialog's worker rebuilding the
// engine) fills a combo box of the waiting thread with SendMessage, and the
// waiting play request runs only once the rebuild is complete.
TEST_F(EngineTest, PlayRequestWaitsForRebuildWithoutDeadlock) {
    StartEngine(parvexsim::StereoPreset());
    Combo outputs;
    HANDLE locked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool rebuilt = false;
    LRESULT sent = 0;

    std::thread worker([&] {
        AsioEngineGuard guard;
        SetEvent(locked);
        Sleep(100);   // the main thread is waiting for the lock by now
        ExitAsio(false);
        rebuilt = InitAsioDriver(nullptr, 0);
        DWORD_PTR result = 0;
        sent = SendMessageTimeoutA(outputs.get(), CB_RESETCONTENT, 0, 0, SMTO_NORMAL, 30000, &result);
        rebuilt = rebuilt && CreateAsioBuffers(nullptr, outputs.get());
    });
    WaitForSingleObject(locked, INFINITE);
    LogTail log;
    PlaySineWav(440, -1, 0);   // blocks until the worker lets go
    worker.join();
    CloseHandle(locked);

    EXPECT_NE(sent, 0);
    EXPECT_TRUE(rebuilt);
    // The combo box messages were handled while this thread waited.
    EXPECT_EQ(ComboItems(outputs.get()), Lines{"Out 1 / 2"});
    const Lines afterBuild = log.LinesAfter("CreatePrimaryBuffer success!");
    ASSERT_GE(afterBuild.size(), 1u);
    EXPECT_EQ(afterBuild[0].rfind("GenerateSineWav - dwCountBuffers: ", 0), 0u);
    ASSERT_NE(pSineGenerator, nullptr);
    EXPECT_TRUE(pSineGenerator->bToneActive.load());
}

}  // namespace
