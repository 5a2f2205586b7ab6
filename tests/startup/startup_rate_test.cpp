// ASIOSetSampleRate: every outcome, the lines it writes, the state it leaves,
// and that after a failed change nothing calls a released driver object or
// touches a released array (the simulated device records any call that
// reaches a released object as a violation).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StartupFixture.h"

using namespace startup_test;
using Lines = std::vector<std::string>;

namespace {

::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StartupEnvironment);

const char* const kFailed = "Failed: ASIOSetSampleRate - ASIO system not initialized!";

bool HasEvent(const Lines& events, const std::string& what) {
    for (const std::string& e : events) {
        if (e.size() > what.size() && e.compare(e.size() - what.size(), what.size(), what) == 0 &&
            e[e.size() - what.size() - 1] == ' ') {
            return true;
        }
    }
    return false;
}

class RateChange : public EngineTest {
protected:
    // Stereo device at 48000 Hz, streaming, a tone playing.
    std::shared_ptr<parvexsim::SimDevice> StartPlaying(parvexsim::DeviceSettings s) {
        s.preferredSizeByRate = {{96000.0, 1024}};
        auto device = StartEngine(s);
        PlaySineWav(1000, -1, 0);
        EXPECT_TRUE(device->WaitForSwitches(device->SwitchCount() + 3, 30000));
        return device;
    }

    // After a failure that lost the buffer set: the front end neither reads
    // nor writes it, and writes nothing.
    void ExpectNoBufferSetInUse() {
        LogTail log;
        EXPECT_EQ(GetCurrentSampleRate(), 0);
        SelectAsioOutput(0);
        PlaySineWav(440, -1, 0);
        PlayPinkNoise(-1, 0);
        StopAllGenerators();
        SetAsioLogSweep();
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(pSineGenerator, nullptr);
        EXPECT_EQ(asioDriverInfo.pairSelected, nullptr);
    }
};

TEST_F(RateChange, NoHostObject) {
    LogTail log;
    EXPECT_FALSE(ASIOSetSampleRate(96000));
    EXPECT_EQ(log.Lines(), Lines{kFailed});
}

// canSampleRate refuses: nothing changes, the tone plays on at the old rate.
TEST_F(RateChange, RefusedByCanSampleRate) {
    struct Refusal {
        ASIOError answer;
        Lines lines;
    };
    for (const Refusal& r :
         {Refusal{ASE_NoClock,
                  {"Failed: SetSampleRate",
                   "Ensure you don't have 'Rate Locked' set in the sound card's control panel,",
                   "...or perhaps requested sample rate is not supported: 96000", kFailed}},
          Refusal{ASE_NotPresent, {"Can't set requested sample rate: No external clock I/O", kFailed}}}) {
        SCOPED_TRACE(r.answer);
        ResetEngine();
        devices.Clear();
        parvexsim::DeviceSettings s = parvexsim::StereoPreset();
        s.supportedRates = {48000.0};
        s.canSampleRateRefusal = r.answer;
        auto device = StartPlaying(s);
        LogTail log;

        EXPECT_FALSE(ASIOSetSampleRate(96000));

        EXPECT_EQ(log.Lines(), r.lines);
        EXPECT_TRUE(pASIOBuffers->bInitSuccess);
        EXPECT_TRUE(device->Streaming());
        EXPECT_TRUE(pSineGenerator->bToneActive.load());
        EXPECT_EQ(device->LiveDrivers(), 1);
        EXPECT_EQ(GetCurrentSampleRate(), 48000);
        EXPECT_TRUE(device->Violations().empty());
    }
}

// setSampleRate fails: the driver is still open and initialised, so the
// buffer set is built again on it at the rate it reports. The stream, the
// rate query and the play requests go on working (the change answers false
// all the same), and a later change succeeds as usual.
TEST_F(RateChange, SetSampleRateFailsRebuildsAtTheDriversRate) {
    auto device = StartPlaying(parvexsim::StereoPreset());
    ChangeDevice(device, [](parvexsim::DeviceSettings& s) { s.setSampleRateError = ASE_HWMalfunction; });
    LogTail log;

    EXPECT_FALSE(ASIOSetSampleRate(96000));

    // The refusal, the rebuild's own lines (the pair, the size, nothing
    // about sizes or the first build's checks), the failure.
    EXPECT_EQ(log.Lines(),
              (Lines{"Couldn't set sound card to requested sample rate: 96000",
                     "Ensure you don't have 'Rate Locked' set in the sound card's control panel.",
                     "asioDriverInfo.inputLatency: 512, asioDriverInfo.outputLatency: 1024",
                     "Using: Out 1 / Out 2", "dwBufferSizeBytes: 2048", kFailed}));
    ASSERT_NE(pASIOBuffers, nullptr);
    EXPECT_TRUE(pASIOBuffers->bInitSuccess);
    EXPECT_TRUE(pASIOBuffers->started);
    EXPECT_TRUE(device->Streaming());
    EXPECT_EQ(device->LiveDrivers(), 1);
    EXPECT_EQ(ptrHostASIO, ptrASIO);
    EXPECT_EQ(asioDriverInfo.sampleRate, 48000.0);
    EXPECT_FALSE(AnyGeneratorActive()) << "new, idle generators";
    EXPECT_EQ(GetCurrentSampleRate(), 48000);
    EXPECT_TRUE(PlaySineWav(1000, -1, 0).started);
    EXPECT_TRUE(device->WaitForSwitches(device->SwitchCount() + 3, 30000));
    EXPECT_TRUE(pSineGenerator->bToneActive.load());

    ChangeDevice(device, [](parvexsim::DeviceSettings& s) { s.setSampleRateError = ASE_OK; });
    ASSERT_TRUE(ASIOSetSampleRate(96000));
    EXPECT_TRUE(pASIOBuffers->bInitSuccess);
    EXPECT_TRUE(device->Streaming());
    EXPECT_EQ(GetCurrentSampleRate(), 96000);
    ExitAsio(true);
    EXPECT_TRUE(device->Violations().empty()) << device->Violations().front();
}

// The same refusal when the rebuild on the driver then fails too: the host
// object no longer counts as initialised, so nothing is played or written.
TEST_F(RateChange, SetSampleRateFailsAndItsRebuildFails) {
    auto device = StartPlaying(parvexsim::StereoPreset());
    ChangeDevice(device, [](parvexsim::DeviceSettings& s) {
        s.setSampleRateError = ASE_HWMalfunction;
        s.createBuffersError = ASE_NoMemory;
    });
    LogTail log;

    EXPECT_FALSE(ASIOSetSampleRate(96000));

    EXPECT_EQ(log.Lines(),
              (Lines{"Couldn't set sound card to requested sample rate: 96000",
                     "Ensure you don't have 'Rate Locked' set in the sound card's control panel.",
                     "ptrASIO->createBuffers failed!", kFailed}));
    EXPECT_FALSE(device->Streaming());
    log.Mark();
    EXPECT_EQ(GetCurrentSampleRate(), 0);
    SelectAsioOutput(0);
    const PlayResult result = PlaySineWav(440, -1, 0);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.reason, nullptr);
    EXPECT_TRUE(log.Lines().empty());
    ExitAsio(true);
    EXPECT_TRUE(device->Violations().empty()) << device->Violations().front();
}

// The rebuilt stream's start is refused: the change itself succeeds, but the
// new stream does not run, so the next play requests try start again. While
// the driver refuses, nothing is armed and the caller hears why; once it
// accepts, the tone plays.
TEST_F(RateChange, RebuildWhoseStartIsRefusedIsStartedByPlay) {
    auto device = StartPlaying(parvexsim::StereoPreset());
    ChangeDevice(device, [](parvexsim::DeviceSettings& s) { s.startError = ASE_HWMalfunction; });
    LogTail log;

    ASSERT_TRUE(ASIOSetSampleRate(96000));

    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back(), "Can't start!");
    EXPECT_FALSE(pASIOBuffers->started);
    EXPECT_FALSE(device->Streaming());

    log.Mark();
    const PlayResult refused = PlaySineWav(1000, -1, 0);
    EXPECT_FALSE(refused.started);
    EXPECT_STREQ(refused.reason, "Can't start!");
    EXPECT_EQ(log.Lines(), Lines{"Can't start!"});
    EXPECT_FALSE(AnyGeneratorActive());

    ChangeDevice(device, [](parvexsim::DeviceSettings& s) { s.startError = ASE_OK; });
    log.Mark();
    EXPECT_TRUE(PlaySineWav(1000, -1, 0).started);
    const Lines played = log.Lines();
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played[0].rfind("GenerateSineWav - dwCountBuffers: ", 0), 0u) << played[0];
    EXPECT_TRUE(pASIOBuffers->started);
    EXPECT_TRUE(device->Streaming());
    EXPECT_TRUE(device->WaitForSwitches(device->SwitchCount() + 3, 30000));
    EXPECT_TRUE(pSineGenerator->bToneActive.load());
    ExitAsio(true);
    EXPECT_TRUE(device->Violations().empty()) << device->Violations().front();
}

// The driver object is released and cannot be created again: nothing may
// call the released object afterwards (rate query, output pair, later rate
// change, rebuild, end).
TEST_F(RateChange, DriverCannotBeReopened) {
    auto device = StartPlaying(parvexsim::StereoPreset());
    devices.BreakClass(0);
    LogTail log;

    EXPECT_FALSE(ASIOSetSampleRate(96000));

    EXPECT_EQ(log.Lines(), (Lines{"", "Set sample rate: 96000", "asioOpenDriver faled!", kFailed}));
    EXPECT_EQ(ptrASIO, nullptr);
    EXPECT_EQ(device->LiveDrivers(), 0);
    ASSERT_NE(pASIOBuffers, nullptr);
    ExpectNoBufferSetInUse();

    log.Mark();
    EXPECT_FALSE(ASIOSetSampleRate(48000));
    EXPECT_EQ(log.Lines(), Lines{kFailed});

    // The dialog's rebuild after a reset: the host object goes, the device
    // opens again and streams at the rate that was set.
    ExitAsio(false);
    devices.RestoreClass(0, parvexsim::StereoPreset());
    ASSERT_TRUE(InitAsioDriver(nullptr, 0));
    ASSERT_TRUE(CreateAsioBuffers(nullptr, nullptr));
    EXPECT_EQ(GetCurrentSampleRate(), 96000);
    ExitAsio(true);
    EXPECT_TRUE(device->Violations().empty()) << device->Violations().front();
}

// The reopened driver refuses init: the new object stays open but unused; the
// released one is never called again, also not at the end.
TEST_F(RateChange, ReopenedDriverRefusesInit) {
    auto device = StartPlaying(parvexsim::StereoPreset());
    ChangeDevice(device, [](parvexsim::DeviceSettings& s) { s.initFails = true; });
    LogTail log;

    EXPECT_FALSE(ASIOSetSampleRate(96000));

    EXPECT_EQ(log.Lines(), (Lines{"", "Set sample rate: 96000", kFailed}));
    EXPECT_NE(ptrASIO, nullptr);
    EXPECT_EQ(device->LiveDrivers(), 1);
    ExpectNoBufferSetInUse();
    log.Mark();
    EXPECT_FALSE(ASIOSetSampleRate(96000));
    EXPECT_EQ(log.Lines(), Lines{kFailed});

    ExitAsio(true);
    EXPECT_EQ(device->LiveDrivers(), 0);
    EXPECT_TRUE(device->Violations().empty()) << device->Violations().front();
    // Only the first object ever started; the second was created, refused
    // init and was released.
    const Lines events = device->Events();
    EXPECT_TRUE(HasEvent(events, "release"));
    EXPECT_FALSE(HasEvent(events, "start"));
}

// The rebuild on the reopened driver fails: the new object is the host's
// driver; a later change with a working device recovers.
TEST_F(RateChange, RebuildFails) {
    auto device = StartPlaying(parvexsim::StereoPreset());
    ChangeDevice(device, [](parvexsim::DeviceSettings& s) { s.createBuffersError = ASE_NoMemory; });
    LogTail log;

    EXPECT_FALSE(ASIOSetSampleRate(96000));

    EXPECT_EQ(log.Lines(),
              (Lines{"", "Set sample rate: 96000", "New buffer size at this sample rate!",
                     "preferredSize: 1024, granularity: -1", "minSize: 64, maxSize: 8192",
                     "ptrASIO->createBuffers failed!", kFailed}));
    EXPECT_EQ(ptrHostASIO, ptrASIO);
    EXPECT_FALSE(device->Streaming());
    log.Mark();
    EXPECT_EQ(GetCurrentSampleRate(), 0);
    SelectAsioOutput(0);
    PlaySineWav(440, -1, 0);
    EXPECT_TRUE(log.Lines().empty());

    ChangeDevice(device, [](parvexsim::DeviceSettings& s) { s.createBuffersError = ASE_OK; });
    ASSERT_TRUE(ASIOSetSampleRate(48000));
    EXPECT_TRUE(device->Streaming());
    EXPECT_EQ(GetCurrentSampleRate(), 48000);
    ExitAsio(true);
    EXPECT_TRUE(device->Violations().empty()) << device->Violations().front();
}

// A buffer size no device has, answered at the new rate, fails the rebuild
// before createBuffers, as any failed rebuild does; nothing plays until a
// change to a rate with a real size succeeds.
TEST_F(RateChange, RebuildRefusesABufferSizeOutOfRange) {
    auto device = StartPlaying(parvexsim::StereoPreset());
    ChangeDevice(device, [](parvexsim::DeviceSettings& s) { s.preferredSizeByRate = {{96000.0, 0}}; });
    LogTail log;

    EXPECT_FALSE(ASIOSetSampleRate(96000));

    EXPECT_EQ(log.Lines(),
              (Lines{"", "Set sample rate: 96000", "New buffer size at this sample rate!",
                     "preferredSize: 0, granularity: -1", "minSize: 64, maxSize: 8192",
                     "Device refused - buffer size out of range: 0", kFailed}));
    EXPECT_FALSE(HasEvent(device->Events(), "createBuffers"));
    EXPECT_FALSE(device->Streaming());
    log.Mark();
    EXPECT_EQ(GetCurrentSampleRate(), 0);
    PlaySineWav(440, -1, 0);
    EXPECT_TRUE(log.Lines().empty());

    ASSERT_TRUE(ASIOSetSampleRate(48000));
    EXPECT_TRUE(device->Streaming());
    PlaySineWav(440, -1, 0);
    EXPECT_TRUE(device->WaitForSwitches(device->SwitchCount() + 3, 30000));
    ExitAsio(true);
    EXPECT_TRUE(device->Violations().empty()) << device->Violations().front();
}

// Success goes the whole way: release, set, close, reopen, rebuild, start;
// new idle generators; the stream runs at the new rate, as the device's
// recording shows.
TEST_F(RateChange, SuccessRunsTheStreamAtTheNewRate) {
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.recordPath = StartupEnvironment::Folder() + "\\rate.wav";
    s.recordChannels = {0, 1};
    auto device = StartPlaying(s);
    SetAsioLogSweep();
    SetAsioChannelMode(kChannelLeft);
    const int countBefore = dwCountBuffers.load();
    LogTail log;

    ASSERT_TRUE(ASIOSetSampleRate(96000));

    const Lines lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 2), (Lines{"", "Set sample rate: 96000"}));
    for (const std::string& line : lines) {
        EXPECT_NE(line, kFailed);
        EXPECT_EQ(line.find("outputBuffers to activate"), std::string::npos);
        EXPECT_EQ(line.find("Going to sleep"), std::string::npos);
    }
    EXPECT_EQ(lines.back(), "dwBufferSizeBytes: 4096");

    const Lines events = device->Events();
    const Lines expected{"stop", "disposeBuffers", "setSampleRate 96000", "release", "create", "init",
                         "createBuffers", "start"};
    size_t at = 0;
    for (const std::string& e : events) {
        if (at < expected.size() && e.size() > expected[at].size() &&
            e.compare(e.size() - expected[at].size(), std::string::npos, expected[at]) == 0) {
            ++at;
        }
    }
    EXPECT_EQ(at, expected.size()) << "events out of order";

    // New, idle generators: the tone is gone and sweeps are linear again; the
    // channel mode and the count stay, and the new stream has been started.
    EXPECT_NE(pSineGenerator, nullptr);
    EXPECT_FALSE(AnyGeneratorActive());
    EXPECT_EQ(pSineGenerator->bLogSweep.load(), 0);
    EXPECT_EQ(asioDriverInfo.channelMode.load(), kChannelLeft);
    EXPECT_GE(dwCountBuffers.load(), countBefore);
    EXPECT_TRUE(pASIOBuffers->started);
    EXPECT_TRUE(pASIOBuffers->bInitSuccess);
    EXPECT_NE(ptrASIO, nullptr);
    EXPECT_EQ(ptrHostASIO, ptrASIO);
    EXPECT_EQ(device->LiveDrivers(), 1);
    EXPECT_EQ(asioDriverInfo.sampleRate, 96000.0);
    EXPECT_EQ(device->CurrentRate(), 96000.0);
    EXPECT_EQ(GetCurrentSampleRate(), 96000);

    // A 1 kHz tone after the change lasts 96 samples per period in the new
    // recording.
    SetAsioChannelMode(kChannelBoth);
    PlaySineWav(1000, -1, 0);
    ASSERT_TRUE(device->WaitForSwitches(device->SwitchCount() + 40, 30000));
    StopAllGenerators();
    ASSERT_TRUE(device->WaitForSwitches(device->SwitchCount() + 4, 30000));
    ExitAsio(true);
    const Recording after = ReadWav(StartupEnvironment::Folder() + "\\rate-2.wav");
    EXPECT_EQ(after.rate, 96000u);
    ASSERT_EQ(after.channels, 2u);
    ASSERT_GT(after.Frames(), 96000u / 10);
    size_t start = 0;
    while (start < after.Frames() && after.samples[0][start] == 0.0) ++start;
    EXPECT_NEAR(MeasureFrequency(after.samples[0], start + 2000, 9600, after.rate), 1000.0, 1.0);
    EXPECT_EQ(after.samples[0], after.samples[1]);
    EXPECT_EQ(ReadWav(StartupEnvironment::Folder() + "\\rate.wav").rate, 48000u);
    EXPECT_TRUE(device->Violations().empty()) << device->Violations().front();
}

// The rate in force takes the same whole path.
TEST_F(RateChange, SameRateGoesTheWholeWay) {
    auto device = StartPlaying(parvexsim::StereoPreset());
    ChangeDevice(device, [](parvexsim::DeviceSettings&) {});
    ASSERT_TRUE(ASIOSetSampleRate(48000));
    const Lines events = device->Events();
    EXPECT_TRUE(HasEvent(events, "release"));
    EXPECT_TRUE(HasEvent(events, "create"));
    EXPECT_TRUE(HasEvent(events, "setSampleRate 48000"));
    EXPECT_TRUE(device->Streaming());
    EXPECT_FALSE(AnyGeneratorActive());
    EXPECT_EQ(GetCurrentSampleRate(), 48000);
}

}  // namespace
