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
        // passes the argument checks, but its 480 samples fill one buffer
        // only, which the planner refuses (see GeneratorRefusal).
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

// Requests that pass the argument checks and that the engine or the
// generator refuses: the count line when the generator was asked (and the
// tone's request lines), then one "Failed: ..." line; the caller learns why,
// with the shortest duration that would play, and nothing stays armed that
// was not armed before.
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
    double leastSeconds;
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
    EXPECT_EQ(r.leastSeconds, c.leastSeconds);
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
void ToneUntilStopped() { ASSERT_TRUE(PlaySineWav(440, -1, 0).started); }
void PinkUntilStopped() { ASSERT_TRUE(PlayPinkNoise(-1, 0).started); }
void WhiteUntilStopped() { ASSERT_TRUE(PlayWhiteNoise(-1, 0).started); }

#define REFUSAL(name, size, device, before, call, lines, refusal, reason, pair, least) \
    GeneratorRefusalCase{name, size, device, before, [] { return call; }, lines, refusal, reason, pair, least}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneratorRefusal,
    ::testing::Values(
        REFUSAL("BurstOfOneCycle", 1024, Preset, Nothing, PlaySineWav(20, 0.05, 12),
                (Lines{"GenerateSineWav - dwCountBuffers: #", "Requested frequency: 20.000000",
                       "Requested seconds: 0.050000", "Failed: PlaySineWav - fewer than 2 whole cycles!"}),
                PlayRefusal::kTooFewCycles, "fewer than 2 whole cycles!", 0, 0.075),
        REFUSAL("BurstShorterThanTwoBuffers", 1024, Preset, Nothing, PlaySineWav(1000, 0.01, 12),
                (Lines{"GenerateSineWav - dwCountBuffers: #", "Requested frequency: 1000.000000",
                       "Requested seconds: 0.010000", "Failed: PlaySineWav - fewer samples than 2 buffers!"}),
                PlayRefusal::kTooShort, "fewer samples than 2 buffers!", 0, 0.022),
        REFUSAL("ShortestArgumentIn512FrameBuffers", 512, Preset, Nothing, PlaySineWav(440, 0.01, 90),
                (Lines{"GenerateSineWav - dwCountBuffers: #", "Requested frequency: 440.000000",
                       "Requested seconds: 0.010000", "Failed: PlaySineWav - fewer samples than 2 buffers!"}),
                PlayRefusal::kTooShort, "fewer samples than 2 buffers!", 0, 0.011),
        REFUSAL("SweepShorterThanTwoBuffers", 1024, Preset, Nothing, PlaySweepWav(200, 2000, 0.01, 12),
                (Lines{"GenerateSweepWav - dwCountBuffers: #", "Failed: PlaySweepWav - fewer than 2 buffers!"}),
                PlayRefusal::kTooShort, "fewer than 2 buffers!", 0, 0.032),
        REFUSAL("ToneWhileAToneRuns", 512, Preset, ToneUntilStopped, PlaySineWav(1000, -1, 0),
                (Lines{"GenerateSineWav - dwCountBuffers: #", "Failed: PlaySineWav - generator still active!"}),
                PlayRefusal::kBusy, "generator still active!", 0, 0.0),
        REFUSAL("SweepWhileAToneRuns", 512, Preset, ToneUntilStopped, PlaySweepWav(200, 2000, 1, 0),
                (Lines{"GenerateSweepWav - dwCountBuffers: #", "Failed: PlaySweepWav - generator still active!"}),
                PlayRefusal::kBusy, "generator still active!", 0, 0.0),
        REFUSAL("PinkWhilePinkRuns", 512, Preset, PinkUntilStopped, PlayPinkNoise(-1, 0),
                (Lines{"PlayPinkNoise - dwCountBuffers: #", "Failed: PlayPinkNoise - generator still active!"}),
                PlayRefusal::kBusy, "generator still active!", 0, 0.0),
        REFUSAL("WhileWhiteRuns", 512, Preset, WhiteUntilStopped, PlayWhiteNoise(0.5, 0),
                (Lines{"PlayWhiteNoise - dwCountBuffers: #", "Failed: PlayWhiteNoise - generator still active!"}),
                PlayRefusal::kBusy, "generator still active!", 0, 0.0),
        REFUSAL("NoiseAtARateOf0", 512, NoRate, Nothing, PlayPinkNoise(-1, 0),
                (Lines{"PlayPinkNoise - dwCountBuffers: #", "Failed: PlayPinkNoise - no samples at this sample rate!"}),
                PlayRefusal::kTooShort, "no samples at this sample rate!", 0, 0.0),
        REFUSAL("SweepAtARateOf0", 512, NoRate, Nothing, PlaySweepWav(200, 2000, 1, 0),
                (Lines{"GenerateSweepWav - dwCountBuffers: #", "Failed: PlaySweepWav - fewer than 2 buffers!"}),
                PlayRefusal::kTooShort, "fewer than 2 buffers!", 0, 0.0),
        // The pair is refused before the stream or a generator is asked.
        REFUSAL("ToneOnAPairThatCannotPlay", 512, ThirdOutputInactive, SelectPairOne, PlaySineWav(440, -1, 0),
                (Lines{"Failed: PlaySineWav - output pair not usable!"}), PlayRefusal::kPairUnusable,
                "output pair not usable!", 1, 0.0),
        REFUSAL("SweepOnAPairThatCannotPlay", 512, ThirdOutputInactive, SelectPairOne,
                PlaySweepWav(200, 2000, 1, 0), (Lines{"Failed: PlaySweepWav - output pair not usable!"}),
                PlayRefusal::kPairUnusable, "output pair not usable!", 1, 0.0),
        REFUSAL("PinkOnAPairThatCannotPlay", 512, ThirdOutputInactive, SelectPairOne, PlayPinkNoise(-1, 0),
                (Lines{"Failed: PlayPinkNoise - output pair not usable!"}), PlayRefusal::kPairUnusable,
                "output pair not usable!", 1, 0.0),
        REFUSAL("WhiteOnAPairThatCannotPlay", 512, ThirdOutputInactive, SelectPairOne, PlayWhiteNoise(-1, 0),
                (Lines{"Failed: PlayWhiteNoise - output pair not usable!"}), PlayRefusal::kPairUnusable,
                "output pair not usable!", 1, 0.0),
        REFUSAL("ADeviceWithoutAPair", 512, OneOutput, Nothing, PlaySineWav(440, -1, 0),
                (Lines{"Failed: PlaySineWav - output pair not usable!"}), PlayRefusal::kPairUnusable,
                "output pair not usable!", -1, 0.0)),
    [](const ::testing::TestParamInfo<GeneratorRefusalCase>& info) { return std::string(info.param.name); });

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
                       "Last known sample rate: 48000"}}),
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
