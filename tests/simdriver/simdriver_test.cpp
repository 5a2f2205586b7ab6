// The simulated device in-process, without COM: every setting and failure
// knob has its observable effect, streaming keeps the driver's promises, and
// order faults by the host are recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "SimDevice.h"
#include "TestHost.h"

using namespace parvexsim;
using testhost::S;

namespace {

// Counter passed to TestClsid, so each Install in this process gets a class id that no earlier
// install used.
int g_nextClsid = 1;

// A fresh device with its own class id for each test.
struct Fixture : ::testing::Test {
    // Installs a device under a fresh class id and keeps the id and the device in the fixture,
    // replacing whatever an earlier call in the same test installed.
    std::shared_ptr<SimDevice> Install(const DeviceSettings& s) {
        clsid = TestClsid(g_nextClsid++);
        dev = SimDevice::Install(clsid, s);
        return dev;
    }
    // The init result is only checked with EXPECT, so the test goes on with the object even when
    // init refuses.
    IASIO* Open(const DeviceSettings& s) {
        Install(s);
        IASIO* d = dev->CreateDriver();
        EXPECT_EQ(d->init(nullptr), ASIOTrue);
        return d;
    }
    void TearDown() override {
        // A test that failed half-way must not leave a stream calling back.
        for (IASIO* d : toStop) d->stop();
    }
    // Takes the settings by value and returns the copy with fast set, so a preset can be passed
    // straight in.
    static DeviceSettings Fast(DeviceSettings s) {
        s.fast = true;
        return s;
    }
    CLSID clsid{};
    std::shared_ptr<SimDevice> dev;
    // Driver objects that TearDown stops; a test adds an object here once it may start a stream.
    std::vector<IASIO*> toStop;
    // The test host's callbacks, used by every CreateBuffers in a test unless the test builds its
    // own set.
    ASIOCallbacks cb = testhost::Callbacks();
};

using SimDriverTest = Fixture;

TEST_F(SimDriverTest, ReportsItsChannelsAsSet) {
    DeviceSettings s;
    // The name is longer than the 31 characters expected back, which checks the truncation.
    s.name = "A name of more than thirty-one characters";
    s.version = 7;
    s.inputs = NumberedChannels(1, ASIOSTInt16LSB, "Mic ");
    s.outputs = {{"Left", 0, ASIOSTInt24LSB, true},
                 {"Right", 1, ASIOSTFloat64LSB, true},
                 {"Spare", 2, ASIOSTInt32LSB, false}};
    IASIO* d = Open(s);
    char name[128];
    // Filling the buffer with 'x' first means the comparison passes only if the driver writes its
    // own terminator after the 31st character ("A name of more than thirty-one " is 31
    // characters).
    std::memset(name, 'x', sizeof name);
    d->getDriverName(name);
    EXPECT_STREQ(name, "A name of more than thirty-one ");
    EXPECT_EQ(d->getDriverVersion(), 7);
    long in = -1, out = -1;
    ASSERT_EQ(d->getChannels(&in, &out), ASE_OK);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 3);

    // Expected answers: output numbering restarts at 0, and each channel's group matches the
    // number it was given in the settings.
    struct Row { long ch; ASIOBool isInput; long group; ASIOSampleType type; const char* name; };
    const Row rows[] = {{0, ASIOTrue, 0, ASIOSTInt16LSB, "Mic 1"},
                        {0, ASIOFalse, 0, ASIOSTInt24LSB, "Left"},
                        {1, ASIOFalse, 1, ASIOSTFloat64LSB, "Right"},
                        {2, ASIOFalse, 2, ASIOSTInt32LSB, "Spare"}};
    for (const Row& r : rows) {
        ASIOChannelInfo ci{};
        ci.channel = r.ch;
        ci.isInput = r.isInput;
        ASSERT_EQ(d->getChannelInfo(&ci), ASE_OK) << r.name;
        EXPECT_EQ(ci.channelGroup, r.group) << r.name;
        EXPECT_EQ(ci.type, r.type) << r.name;
        EXPECT_STREQ(ci.name, r.name);
        EXPECT_EQ(ci.isActive, ASIOFalse) << "no buffers yet: " << r.name;
    }
    // Channel 3 is past the three outputs, and input channel 1 is past the single input, so both
    // are refused.
    ASIOChannelInfo bad{};
    bad.channel = 3;
    EXPECT_EQ(d->getChannelInfo(&bad), ASE_InvalidParameter);
    bad.channel = 1;
    bad.isInput = ASIOTrue;
    EXPECT_EQ(d->getChannelInfo(&bad), ASE_InvalidParameter);

    // Active once buffers exist, except the channel reported inactive.
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1, 2}, 512, &cb), ASE_OK);
    // Spare was set with its active flag false, so it is expected to stay inactive even once it
    // has a buffer.
    const bool active[] = {true, true, false};
    for (long ch = 0; ch < 3; ++ch) {
        ASIOChannelInfo ci{};
        ci.channel = ch;
        ASSERT_EQ(d->getChannelInfo(&ci), ASE_OK);
        EXPECT_EQ(ci.isActive, active[ch] ? ASIOTrue : ASIOFalse) << ch;
    }
    d->disposeBuffers();
    d->Release();
}

TEST_F(SimDriverTest, BufferSizesLatenciesAndCreateChecks) {
    DeviceSettings s = StereoPreset();
    s.minSize = 32;
    s.maxSize = 1024;
    s.preferredSize = 256;
    s.granularity = 32;
    s.preferredSizeByRate = {{96000, 512}};
    s.inputLatency = 11;
    IASIO* d = Open(s);
    long mn, mx, pref, gran, inLat, outLat;
    ASSERT_EQ(d->getBufferSize(&mn, &mx, &pref, &gran), ASE_OK);
    EXPECT_EQ(mn, 32);
    EXPECT_EQ(mx, 1024);
    EXPECT_EQ(pref, 256);
    EXPECT_EQ(gran, 32);
    ASSERT_EQ(d->getLatencies(&inLat, &outLat), ASE_OK);
    EXPECT_EQ(inLat, 11);
    EXPECT_EQ(outLat, 512);  // -1: twice the buffer size

    // Sizes outside min/max or off the granularity are refused.
    EXPECT_EQ(testhost::CreateBuffers(d, {0, 1}, 1056, &cb), ASE_InvalidMode);
    EXPECT_EQ(testhost::CreateBuffers(d, {0, 1}, 48, &cb), ASE_InvalidMode);
    // The channel list {0, 2}, the repeated channel in {1, 1} and a null info array are each
    // refused as a parameter fault.
    EXPECT_EQ(testhost::CreateBuffers(d, {0, 2}, 256, &cb), ASE_InvalidParameter);
    EXPECT_EQ(testhost::CreateBuffers(d, {1, 1}, 256, &cb), ASE_InvalidParameter);
    EXPECT_EQ(d->createBuffers(nullptr, 2, 256, &cb), ASE_InvalidParameter);

    // The preferred size follows the rate.
    ASSERT_EQ(d->setSampleRate(96000), ASE_OK);
    ASSERT_EQ(d->getBufferSize(&mn, &mx, &pref, &gran), ASE_OK);
    // The 96000 entry of preferredSizeByRate replaces the 256 set for other rates.
    EXPECT_EQ(pref, 512);
    // 96 is three times the granularity of 32 and lies inside 32..1024, so it is accepted.
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 96, &cb), ASE_OK);
    ASSERT_EQ(d->getLatencies(&inLat, &outLat), ASE_OK);
    EXPECT_EQ(outLat, 192);  // the created size now
    d->disposeBuffers();
    d->Release();
}

TEST_F(SimDriverTest, PowerOfTwoGranularity) {
    DeviceSettings s = StereoPreset();  // granularity -1, 64..8192
    IASIO* d = Open(s);
    // 96 is not a power of two and is refused; 128 is one and is accepted.
    EXPECT_EQ(testhost::CreateBuffers(d, {0, 1}, 96, &cb), ASE_InvalidMode);
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 128, &cb), ASE_OK);
    d->disposeBuffers();
    d->Release();
}

TEST_F(SimDriverTest, SampleRateAnswers) {
    // Each case sets the supported list and the three error knobs, asks for one rate, and gives
    // the expected answers of canSampleRate, setSampleRate and getSampleRate plus the rate the
    // device holds afterwards.
    struct Case {
        const char* what;
        std::vector<double> supported;
        ASIOError refusal, setError, getError;
        double ask;
        ASIOError can, set, get;
        double rateAfter;
    };
    // In "set fails" the empty list accepts any rate, yet setSampleRate returns the knob's error
    // and the device keeps 48000; in "get fails" the rate does change to 96000, but getSampleRate
    // reports the error, so got stays at -1.
    const Case cases[] = {
        {"supported", {44100, 96000}, ASE_NoClock, ASE_OK, ASE_OK, 96000, ASE_OK, ASE_OK, ASE_OK, 96000},
        {"unsupported, no clock", {44100, 48000}, ASE_NoClock, ASE_OK, ASE_OK, 96000, ASE_NoClock,
         ASE_NoClock, ASE_OK, 48000},
        {"unsupported, not present", {48000}, ASE_NotPresent, ASE_OK, ASE_OK, 96000, ASE_NotPresent,
         ASE_NotPresent, ASE_OK, 48000},
        {"any rate", {}, ASE_NoClock, ASE_OK, ASE_OK, 22050.5, ASE_OK, ASE_OK, ASE_OK, 22050.5},
        {"set fails", {}, ASE_NoClock, ASE_HWMalfunction, ASE_OK, 96000, ASE_OK, ASE_HWMalfunction,
         ASE_OK, 48000},
        {"get fails", {}, ASE_NoClock, ASE_OK, ASE_NotPresent, 96000, ASE_OK, ASE_OK,
         ASE_NotPresent, 96000},
    };
    for (const Case& c : cases) {
        DeviceSettings s;
        s.outputs = NumberedChannels(2, ASIOSTInt32LSB, "Out ");
        s.sampleRate = 48000;
        s.supportedRates = c.supported;
        s.canSampleRateRefusal = c.refusal;
        s.setSampleRateError = c.setError;
        s.getSampleRateError = c.getError;
        IASIO* d = Open(s);
        EXPECT_EQ(d->canSampleRate(c.ask), c.can) << c.what;
        EXPECT_EQ(d->setSampleRate(c.ask), c.set) << c.what;
        double got = -1;
        EXPECT_EQ(d->getSampleRate(&got), c.get) << c.what;
        EXPECT_EQ(got, c.get == ASE_OK ? c.rateAfter : -1) << c.what << ": written only on success";
        // CurrentRate is read from the device itself, so it shows the held rate even when
        // getSampleRate is made to fail.
        EXPECT_EQ(dev->CurrentRate(), c.rateAfter) << c.what;
        d->Release();
    }
}

TEST_F(SimDriverTest, RateOutlivesTheDriverObject) {
    IASIO* d = Open(StereoPreset());
    ASSERT_EQ(d->setSampleRate(192000), ASE_OK);
    d->Release();
    // A second object from the same device, made after the first was released.
    IASIO* again = dev->CreateDriver();
    ASSERT_EQ(again->init(nullptr), ASIOTrue);
    double rate = 0;
    ASSERT_EQ(again->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 192000);
    long mn, mx, pref, gran;
    again->getBufferSize(&mn, &mx, &pref, &gran);
    // The preferred size is the one for 192000 rather than for the starting rate, so the new
    // object took up the rate the device kept.
    EXPECT_EQ(pref, 2048);
    again->Release();
    // The second object's events contain no setSampleRate, so the 192000 it reported came from the
    // device and not from a call on that object.
    EXPECT_EQ(dev->Events(), (std::vector<std::string>{"1 create", "1 init", "1 setSampleRate 192000",
                                                        "1 release", "2 create", "2 init", "2 release"}));
}

TEST_F(SimDriverTest, InitFailureGivesItsText) {
    DeviceSettings s = StereoPreset();
    s.initFails = true;
    // The 130-character text is longer than the 128-byte buffer; the expected message is its first
    // 123 characters.
    s.errorText = std::string(130, 'e');
    Install(s);
    IASIO* d = dev->CreateDriver();
    EXPECT_EQ(d->init(nullptr), ASIOFalse);
    char text[128];
    d->getErrorMessage(text);
    EXPECT_EQ(std::string(text), std::string(123, 'e'));
    long in, out;
    // After a refused init, a call that needs an initialised driver is answered with
    // ASE_NotPresent.
    EXPECT_EQ(d->getChannels(&in, &out), ASE_NotPresent);
    EXPECT_EQ(d->stop(), ASE_OK);  // hosts stop a refused driver before releasing it
    d->Release();
    // The refused init is logged as "init failed", and the stop that follows is not counted as an
    // order fault.
    EXPECT_EQ(dev->Events(),
              (std::vector<std::string>{"1 create", "1 init failed", "1 stop", "1 release"}));
    EXPECT_TRUE(dev->Violations().empty());
}

TEST_F(SimDriverTest, CreateBuffersFailureMakesNothing) {
    DeviceSettings s = StereoPreset();
    s.createBuffersError = ASE_NoMemory;
    IASIO* d = Open(s);
    EXPECT_EQ(testhost::CreateBuffers(d, {0, 1}, 512, &cb), ASE_NoMemory);
    // The first channel's first half is still null, so a failed createBuffers hands the host no
    // buffers.
    EXPECT_EQ(S().infos[0].buffers[0], nullptr);
    // With no buffers, start fails with ASE_InvalidMode and is recorded as a violation.
    EXPECT_EQ(d->start(), ASE_InvalidMode);
    d->Release();
    EXPECT_EQ(dev->Violations(), (std::vector<std::string>{"1 start without buffers"}));
}

TEST_F(SimDriverTest, StartFailureStreamsNothing) {
    DeviceSettings s = Fast(StereoPreset());
    s.startError = ASE_HWMalfunction;
    IASIO* d = Open(s);
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 512, &cb), ASE_OK);
    EXPECT_EQ(d->start(), ASE_HWMalfunction);
    // 100 ms gives any stream that started anyway time for many switches in fast mode; the host's
    // count must still be 0.
    Sleep(100);
    EXPECT_EQ(S().switches.load(), 0);
    EXPECT_FALSE(dev->Streaming());
    // A stop after a failed start leaves Violations empty.
    d->stop();
    d->disposeBuffers();
    d->Release();
    EXPECT_TRUE(dev->Violations().empty());
}

// Refused starts are counted over the device's driver objects: a host that
// tries again, or makes a new object, meets the next number.
TEST_F(SimDriverTest, RefusedStartsByNumber) {
    // Starts are counted over the whole device. Start 1 succeeds; start 2, the same object after
    // stop, is refused; start 3, the first on the next object, is refused; start 4 succeeds.
    DeviceSettings s = Fast(StereoPreset());
    s.refusedStarts = {2, 3};
    IASIO* d = Open(s);
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 512, &cb), ASE_OK);
    EXPECT_EQ(d->start(), ASE_OK);
    EXPECT_TRUE(dev->Streaming());
    d->stop();
    EXPECT_EQ(d->start(), ASE_HWMalfunction);
    EXPECT_FALSE(dev->Streaming());
    d->stop();
    d->disposeBuffers();
    d->Release();

    IASIO* next = dev->CreateDriver();
    ASSERT_EQ(next->init(nullptr), ASIOTrue);
    ASSERT_EQ(testhost::CreateBuffers(next, {0, 1}, 512, &cb), ASE_OK);
    EXPECT_EQ(next->start(), ASE_HWMalfunction);
    EXPECT_EQ(next->start(), ASE_OK);
    EXPECT_TRUE(dev->Streaming());
    next->stop();
    next->disposeBuffers();
    next->Release();
    EXPECT_TRUE(dev->Violations().empty());
    // Refused starts are logged as "start failed" under the number of the object that made them.
    EXPECT_EQ(dev->Events(),
              (std::vector<std::string>{"1 create", "1 init", "1 createBuffers", "1 start", "1 stop",
                                        "1 start failed", "1 stop", "1 disposeBuffers", "1 release",
                                        "2 create", "2 init", "2 createBuffers", "2 start failed",
                                        "2 start", "2 stop", "2 disposeBuffers", "2 release"}));
}

TEST_F(SimDriverTest, OutputReadySupportedOrNot) {
    for (bool supported : {true, false}) {
        DeviceSettings s = StereoPreset();
        s.outputReadySupported = supported;
        IASIO* d = Open(s);
        // Supported or not, each outputReady call is counted by the device, which gives a count of
        // 1 in both rounds.
        EXPECT_EQ(d->outputReady(), supported ? ASE_OK : ASE_NotPresent);
        EXPECT_EQ(dev->OutputReadyCount(), 1);
        d->Release();
    }
}

TEST_F(SimDriverTest, StreamsAlternatingHalvesOnItsOwnThreadUntilStop) {
    IASIO* d = Open(Fast(StereoPreset()));
    toStop.push_back(d);
    // The test host calls outputReady in its switches while this is set, so the device's
    // outputReady count can be matched against the switch count.
    S().callOutputReady = true;
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 512, &cb), ASE_OK);
    ASSERT_EQ(d->start(), ASE_OK);
    // Waits up to 30000 ms for 200 switches in fast mode.
    ASSERT_TRUE(dev->WaitForSwitches(200, 30000));
    EXPECT_TRUE(dev->Streaming());
    ASSERT_EQ(d->stop(), ASE_OK);
    // Cleared only after stop, so every switch made before stop also made its outputReady call.
    S().callOutputReady = false;
    long atStop = S().switches.load();
    // 50 ms after stop: a switch still in flight, or a thread that outlived stop, would raise the
    // count.
    Sleep(50);
    EXPECT_EQ(S().switches.load(), atStop) << "a buffer switch after stop";
    EXPECT_EQ(dev->SwitchCount(), atStop);
    EXPECT_EQ(dev->OutputReadyCount(), atStop);
    // The switches ran on a thread other than the test's.
    EXPECT_NE(S().switchThread.load(), GetCurrentThreadId());
    // After at least 200 switches exactly 64 indexes are expected, and they must alternate 0, 1,
    // 0, ... from the very first switch.
    ASSERT_EQ(S().indexes.size(), 64u);
    for (size_t i = 0; i < S().indexes.size(); ++i) EXPECT_EQ(S().indexes[i], long(i % 2)) << i;

    // A second start after stop streams again.
    ASSERT_EQ(d->start(), ASE_OK);
    // The target is relative to atStop because the counts carry on across starts.
    ASSERT_TRUE(dev->WaitForSwitches(atStop + 10, 30000));
    d->stop();
    d->disposeBuffers();
    d->Release();
    EXPECT_EQ(dev->Events(),
              (std::vector<std::string>{"1 create", "1 init", "1 createBuffers", "1 start", "1 stop",
                                        "1 start", "1 stop", "1 disposeBuffers", "1 release"}));
    EXPECT_TRUE(dev->Violations().empty());
}

TEST_F(SimDriverTest, PacedStreamFollowsTheRateFastStreamDoesNot) {
    // 512 frames at 1000 Hz: one switch each 0.512 s when paced. The bounds
    // follow the time that really passed, since a busy machine can stretch
    // any sleep.
    DeviceSettings s = StereoPreset();
    // An empty list accepts any rate, 1000 Hz included.
    s.supportedRates.clear();
    s.sampleRate = 1000;
    for (bool fast : {false, true}) {
        s.fast = fast;
        IASIO* d = Open(s);
        toStop.push_back(d);
        ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 512, &cb), ASE_OK);
        const ULONGLONG begin = GetTickCount64();
        ASSERT_EQ(d->start(), ASE_OK);
        if (fast) {
            // The fast run waits for 21 switches, with a 60 s ceiling.
            const ULONGLONG until = begin + 60000;
            while (S().switches.load() < 21 && GetTickCount64() < until) Sleep(1);
        } else {
            Sleep(300);
        }
        d->stop();
        const long n = S().switches.load();
        // Paced, a switch is due at start and then once per 0.512 s.
        const long pacedAtMost = 1 + static_cast<long>((GetTickCount64() - begin) / 512);
        if (fast)
            EXPECT_GT(n, pacedAtMost) << "fast mode";
        else
            EXPECT_LE(n, pacedAtMost) << "paced mode";
        d->disposeBuffers();
        d->Release();
    }
    // Paced at a real rate: the stream goes on at its own pace.
    s.sampleRate = 48000;
    s.fast = false;
    IASIO* d = Open(s);
    toStop.push_back(d);
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 64, &cb), ASE_OK);
    ASSERT_EQ(d->start(), ASE_OK);
    EXPECT_TRUE(dev->WaitForSwitches(20, 30000));
    d->stop();
    d->disposeBuffers();
    d->Release();
}

TEST_F(SimDriverTest, FirstSwitchInsideStartOnTheCallersThread) {
    for (bool inStart : {false, true}) {
        DeviceSettings s = StereoPreset();
        s.switchInStart = inStart;
        s.switchLimit = inStart ? 1 : 0;  // nothing more from the streaming thread
        IASIO* d = Open(s);
        toStop.push_back(d);
        ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 512, &cb), ASE_OK);
        ASSERT_EQ(d->start(), ASE_OK);
        // With switchInStart the first switch has already happened when start returns; without it,
        // and with a limit of 0, none has.
        EXPECT_EQ(S().switches.load(), inStart ? 1 : 0) << "right after start";
        if (inStart) {
            // The first switch ran inside start on the caller's thread, with half index 0.
            EXPECT_EQ(S().firstSwitchThread.load(), GetCurrentThreadId());
            EXPECT_EQ(S().indexes, std::vector<long>{0});
        }
        d->stop();
        d->disposeBuffers();
        d->Release();
    }
}

TEST_F(SimDriverTest, StopInsideABufferSwitchEndsTheStream) {
    IASIO* d = Open(Fast(StereoPreset()));
    toStop.push_back(d);
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 64, &cb), ASE_OK);
    // The host calls stop from within its fifth switch.
    S().stopAtSwitch = 5;
    ASSERT_EQ(d->start(), ASE_OK);
    // Polls for up to 30 s, 10 ms at a time, until the device reports that it stopped.
    for (int i = 0; i < 3000 && dev->Streaming(); ++i) Sleep(10);
    EXPECT_FALSE(dev->Streaming());
    Sleep(30);
    // Exactly 5: the switch that called stop was the last one.
    EXPECT_EQ(S().switches.load(), 5);
    // -1 turns the in-switch stop off for the restart.
    S().stopAtSwitch = -1;

    // A restart streams on one thread again: the indexes keep alternating.
    ASSERT_EQ(d->start(), ASE_OK);
    ASSERT_TRUE(dev->WaitForSwitches(40, 30000));
    d->stop();
    // The restart begins again at half 0, so the entries from the sixth on alternate 0, 1,
    // starting with 0.
    for (size_t i = 5; i < S().indexes.size(); ++i) EXPECT_EQ(S().indexes[i], long((i - 5) % 2)) << i;
    d->disposeBuffers();
    d->Release();
    EXPECT_TRUE(dev->Violations().empty());
}

TEST_F(SimDriverTest, SwitchLimitStallsTheStream) {
    // A limit of 0 lets no switch through; 3 lets exactly three through.
    for (long limit : {0L, 3L}) {
        DeviceSettings s = Fast(StereoPreset());
        s.switchLimit = limit;
        IASIO* d = Open(s);
        toStop.push_back(d);
        ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 512, &cb), ASE_OK);
        ASSERT_EQ(d->start(), ASE_OK);
        // The limit is reached however slowly the machine runs, then the
        // stream stays there.
        ASSERT_TRUE(dev->WaitForSwitches(limit, 30000));
        Sleep(150);
        // The device still reports streaming although no switch comes, so the stall is not a stop.
        EXPECT_TRUE(dev->Streaming());
        EXPECT_EQ(S().switches.load(), limit);
        d->stop();
        d->disposeBuffers();
        d->Release();
    }
}

namespace {

// The half indexes the device passes, in order; nothing is written.
std::vector<long> g_switchIndexes;
// Records each index the device passes and ignores the bool argument; nothing is written to the
// buffers.
void NoteIndex(long index, ASIOBool) { g_switchIndexes.push_back(index); }

}  // namespace

// Bad half indexes come in turn, one ahead of each switch of the stream,
// which goes on alternating 0 and 1; they are counted apart.
TEST_F(SimDriverTest, BadSwitchIndexesComeAheadOfEachSwitch) {
    DeviceSettings s = Fast(StereoPreset());
    s.switchLimit = 6;
    // The three bad indexes are used in turn and then start over: six switches take 2, -1,
    // LONG_MIN, 2, -1, LONG_MIN.
    s.badSwitchIndexes = {2, -1, LONG_MIN};
    IASIO* d = Open(s);
    toStop.push_back(d);
    g_switchIndexes.clear();
    // Room for 64 entries, well above the 12 expected, so the vector keeps its storage while the
    // streaming thread appends.
    g_switchIndexes.reserve(64);
    // A callback set of its own with NoteIndex as the buffer switch; the last member, the
    // time-info switch, is null.
    ASIOCallbacks noting{&NoteIndex, &testhost::RateChanged, &testhost::Message, nullptr};
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 512, &noting), ASE_OK);
    ASSERT_EQ(d->start(), ASE_OK);
    ASSERT_TRUE(dev->WaitForSwitches(6, 30000));
    d->stop();
    // Each bad index comes right before a real switch, and the real switches keep alternating 0,
    // 1, 0, 1, 0, 1.
    EXPECT_EQ(g_switchIndexes, (std::vector<long>{2, 0, -1, 1, LONG_MIN, 0, 2, 1, -1, 0, LONG_MIN, 1}));
    EXPECT_EQ(dev->SwitchCount(), 6);
    // SwitchCount holds only the six real switches; the six bad ones are counted apart.
    EXPECT_EQ(dev->BadIndexSwitches(), 6);
    d->disposeBuffers();
    d->Release();
    EXPECT_TRUE(dev->Violations().empty());
}

namespace {

// The host's switch count at each message, and the messages' selectors.
std::vector<long> g_messageAfter;
std::vector<long> g_messageSelectors;
// Records the host's switch count at the moment of the message and its selector, then answers as
// the plain test host does.
long NoteMessage(long selector, long value, void* message, double* opt) {
    g_messageAfter.push_back(S().switches.load());
    g_messageSelectors.push_back(selector);
    return testhost::Message(selector, value, message, opt);
}

}  // namespace

// A message right after every n-th switch of a stream, from the streaming
// thread, until the device has sent as many as it may, over all its driver
// objects; the last one is an event.
TEST_F(SimDriverTest, PeriodicMessagesFollowEveryNthSwitch) {
    struct Case {
        // every: a message after every n-th switch of a stream; count: how many the device may
        // send over all its driver objects, -1 for no limit; switches: the limit for each stream.
        long every, count, switches;
        std::vector<long> firstStream, secondStream;   // the switch after which each came
        std::vector<std::string> events;
    };
    // First case traced: every 3, at most 5, 12 switches a stream. The first stream sends after
    // switches 3, 6, 9 and 12, the second only after 3, which brings the total to 5, and the event
    // names object 2 as the sender of the last. An every of 0 sends nothing.
    const Case cases[] = {
        {3, 5, 12, {3, 6, 9, 12}, {3}, {"2 message 6 sent 5 times"}},
        {4, -1, 10, {4, 8}, {4, 8}, {}},
        {1, 2, 5, {1, 2}, {}, {"1 message 6 sent 2 times"}},
        {0, -1, 5, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("every " + std::to_string(c.every) + ", " + std::to_string(c.count) + " in all");
        DeviceSettings s = Fast(StereoPreset());
        s.switchLimit = c.switches;
        s.messageSelector = kAsioLatenciesChanged;
        s.messageEvery = c.every;
        s.messageCount = c.count;
        // One device serves both streams of a case, so the message count carries over from the
        // first driver object to the second.
        Install(s);
        ASIOCallbacks noting{&testhost::BufferSwitch, &testhost::RateChanged, &NoteMessage, nullptr};
        for (const std::vector<long>* expected : {&c.firstStream, &c.secondStream}) {
            IASIO* d = dev->CreateDriver();
            ASSERT_EQ(d->init(nullptr), ASIOTrue);
            toStop.push_back(d);
            g_messageAfter.clear();
            g_messageSelectors.clear();
            ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 512, &noting), ASE_OK);
            // The device's switch count carries over from the first stream, so the target is
            // relative to it.
            const long before = dev->SwitchCount();
            ASSERT_EQ(d->start(), ASE_OK);
            ASSERT_TRUE(dev->WaitForSwitches(before + c.switches, 30000));
            Sleep(50);   // the limit reached, the stream stalls: nothing more comes
            d->stop();
            EXPECT_EQ(g_messageAfter, *expected);
            EXPECT_EQ(g_messageSelectors, std::vector<long>(expected->size(), kAsioLatenciesChanged));
            if (!expected->empty()) {
                EXPECT_NE(S().messageThread.load(), GetCurrentThreadId()) << "from the streaming thread";
            }
            d->disposeBuffers();
            d->Release();
        }
        // The device counts the periodic messages over both objects.
        EXPECT_EQ(dev->PeriodicMessages(), static_cast<long>(c.firstStream.size() + c.secondStream.size()));
        std::vector<std::string> sent;
        // Keeps only the event lines containing " sent ", the lines that report the message count
        // used up.
        for (const std::string& e : dev->Events())
            if (e.find(" sent ") != std::string::npos) sent.push_back(e);
        EXPECT_EQ(sent, c.events);
        EXPECT_TRUE(dev->Violations().empty());
        // Every object of this case was released in the loop; the list is emptied before the next
        // case installs its own device.
        toStop.clear();
    }
}

TEST_F(SimDriverTest, OrderFaultsAreRecorded) {
    struct Case {
        const char* what;
        // run drives one driver object through a sequence of calls; violations lists what the
        // device must record for that sequence.
        void (*run)(IASIO*, ASIOCallbacks*);
        std::vector<std::string> violations;
    };
    const Case cases[] = {
        {"correct order",
         [](IASIO* d, ASIOCallbacks* cb) {
             testhost::CreateBuffers(d, {0, 1}, 512, cb);
             d->start();
             d->stop();
             d->disposeBuffers();
             d->Release();
         },
         {}},
        {"dispose while running",
         [](IASIO* d, ASIOCallbacks* cb) {
             testhost::CreateBuffers(d, {0, 1}, 512, cb);
             d->start();
             d->disposeBuffers();
             d->Release();
         },
         {"1 disposeBuffers while running"}},
        {"release while running",
         [](IASIO* d, ASIOCallbacks* cb) {
             testhost::CreateBuffers(d, {0, 1}, 512, cb);
             d->start();
             // A release while running is recorded twice: once for running and once for still
             // holding buffers.
             d->Release();
         },
         {"1 release while running", "1 release with buffers"}},
        {"release with buffers",
         [](IASIO* d, ASIOCallbacks* cb) {
             testhost::CreateBuffers(d, {0, 1}, 512, cb);
             d->Release();
         },
         {"1 release with buffers"}},
        {"buffers twice",
         [](IASIO* d, ASIOCallbacks* cb) {
             testhost::CreateBuffers(d, {0, 1}, 512, cb);
             // A second createBuffers without a dispose in between is refused with
             // ASE_InvalidMode.
             EXPECT_EQ(testhost::CreateBuffers(d, {0, 1}, 512, cb), ASE_InvalidMode);
             d->disposeBuffers();
             d->Release();
         },
         {"1 createBuffers with buffers"}},
        {"calls after release",
         [](IASIO* d, ASIOCallbacks*) {
             d->Release();
             double rate;
             // Calls on a released object are answered with ASE_InvalidMode and recorded, and a
             // second Release returns 0.
             EXPECT_EQ(d->getSampleRate(&rate), ASE_InvalidMode);
             EXPECT_EQ(d->Release(), 0u);
         },
         {"1 getSampleRate after release", "1 Release after release"}},
    };
    for (const Case& c : cases) {
        // Each case opens a new device, so its violations start empty and its object numbering
        // starts at 1.
        IASIO* d = Open(Fast(StereoPreset()));
        c.run(d, &cb);
        long atEnd = S().switches.load();
        // 30 ms with no new switch shows that no stream was left running, whatever the case did.
        Sleep(30);
        EXPECT_EQ(S().switches.load(), atEnd) << c.what << ": switches after the end";
        EXPECT_EQ(dev->Violations(), c.violations) << c.what;
        // LiveDrivers is 0, so each case's final Release ended its object.
        EXPECT_EQ(dev->LiveDrivers(), 0) << c.what;
        EXPECT_FALSE(dev->Streaming()) << c.what;
    }
    // A start before init.
    Install(StereoPreset());
    // The object is never initialised, so start is answered with ASE_NotPresent and recorded.
    IASIO* d = dev->CreateDriver();
    EXPECT_EQ(d->start(), ASE_NotPresent);
    d->Release();
    EXPECT_EQ(dev->Violations(), (std::vector<std::string>{"1 start before init"}));
}

// A write past a half, by the host's thread or in a switch, is caught by the
// guard bytes that follow every half: once per buffer, with its channel and
// half. Writes that stay inside the halves are not.
TEST_F(SimDriverTest, GuardBytesCatchAWritePastAHalf) {
    DeviceSettings s = Fast(StereoPreset());
    // Output 1 becomes 16-bit, so at 64 frames each of its halves is 128 bytes.
    s.outputs[1].type = ASIOSTInt16LSB;
    IASIO* d = Open(s);
    toStop.push_back(d);
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 64, &cb), ASE_OK);
    ASSERT_EQ(d->start(), ASE_OK);
    ASSERT_TRUE(dev->WaitForSwitches(20, 30000));
    EXPECT_TRUE(dev->Violations().empty()) << "the test host writes each half exactly";
    d->stop();
    // The 16-bit channel's half written as if it were 32-bit.
    std::memset(S().infos[1].buffers[1], 0, 64 * 4);
    // This write is expected to go unreported: with output 0 left as the preset sets it, 256 bytes
    // fit inside its half.
    std::memset(S().infos[0].buffers[0], 0x11, 64 * 4);
    // The guards have been checked by the time the buffers are disposed, which gives the single
    // violation that names channel and half.
    d->disposeBuffers();
    d->Release();
    EXPECT_EQ(dev->Violations(), (std::vector<std::string>{"1 write past output 1 half 1"}));
}

namespace {

std::atomic<long> g_strayCalls{0};
// Counts every switch call from any thread, so the counter is atomic.
void CountSwitch(long, ASIOBool) { g_strayCalls.fetch_add(1); }

}  // namespace

// The answers and calls no driver should make, each as set.
TEST_F(SimDriverTest, MisbehaviourKnobs) {
    DeviceSettings s = StereoPreset();
    // 2147483647 is the largest 32-bit long, returned as the output count.
    s.outputCountAnswer = 2147483647;
    // Both of channel 1's buffer pointers are left null.
    s.nullBufferChannel = 1;
    s.switchBeforeStart = true;
    s.switchAfterStop = true;
    IASIO* d = Open(s);
    long in = 0, out = 0;
    ASSERT_EQ(d->getChannels(&in, &out), ASE_OK);
    EXPECT_EQ(out, 2147483647);
    ASIOCallbacks counting{&CountSwitch, &testhost::RateChanged, &testhost::Message, nullptr};
    g_strayCalls = 0;
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 512, &counting), ASE_OK);
    EXPECT_NE(S().infos[0].buffers[0], nullptr);
    EXPECT_EQ(S().infos[1].buffers[0], nullptr);
    EXPECT_EQ(S().infos[1].buffers[1], nullptr);
    // The switch before start came during createBuffers, before start was ever called.
    EXPECT_EQ(g_strayCalls.load(), 1) << "the switch before start";
    // SwitchFromThreads(16, 25) is expected to report 16 × 25 = 400 calls, each of which reaches
    // CountSwitch.
    EXPECT_EQ(dev->SwitchFromThreads(16, 25), 16 * 25);
    EXPECT_EQ(g_strayCalls.load(), 1 + 16 * 25);
    d->stop();
    // The switch after stop comes during stop itself and raises the count by one before stop
    // returns.
    EXPECT_EQ(g_strayCalls.load(), 2 + 16 * 25) << "the switch after stop";
    EXPECT_EQ(dev->SwitchCount(), 0) << "stray switches are not the stream's";
    d->disposeBuffers();
    // With the buffers disposed, the call is refused with -1.
    EXPECT_EQ(dev->SwitchFromThreads(2, 1), -1) << "no buffers";
    d->Release();
    // The 400 stray calls are logged as a single event.
    EXPECT_EQ(dev->Events(), (std::vector<std::string>{
                                 "1 create", "1 init", "1 createBuffers", "1 bufferSwitch before start",
                                 "1 bufferSwitch from 16 threads", "1 stop", "1 bufferSwitch after stop",
                                 "1 disposeBuffers", "1 release"}));
    EXPECT_TRUE(dev->Violations().empty());
}

TEST_F(SimDriverTest, HostMessagesOnDemand) {
    IASIO* d = Open(StereoPreset());
    toStop.push_back(d);
    // -1 before createBuffers, when the device has no callbacks to call.
    EXPECT_EQ(dev->SendHostMessage(kAsioResetRequest, 0), -1) << "no callbacks yet";
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 256, &cb), ASE_OK);

    // Not streaming: asked at once on the caller's thread.
    EXPECT_EQ(dev->SendHostMessage(kAsioEngineVersion, 0), 0);
    EXPECT_EQ(S().lastSelector.load(), kAsioEngineVersion);
    EXPECT_EQ(S().messageThread.load(), GetCurrentThreadId());

    // Streaming: asked on the streaming thread, the host's answer comes back.
    ASSERT_EQ(d->start(), ASE_OK);
    // While streaming, the message goes out from the streaming thread, and the host's answer of 1
    // is returned.
    EXPECT_EQ(dev->SendHostMessage(kAsioResetRequest, 0), 1);
    EXPECT_NE(S().messageThread.load(), GetCurrentThreadId());

    // From any process: the named event.
    long before = S().messages.load();
    // RequestReset signals the device by its class id; the poll waits up to 30 s for the host to
    // see one more message.
    ASSERT_TRUE(RequestReset(clsid));
    for (int i = 0; i < 3000 && S().messages.load() == before; ++i) Sleep(10);
    EXPECT_EQ(S().messages.load(), before + 1);
    EXPECT_EQ(S().lastSelector.load(), kAsioResetRequest);
    EXPECT_EQ(S().lastValue.load(), 0);
    d->stop();
    d->disposeBuffers();
    d->Release();
    std::vector<std::string> messages;
    for (const std::string& e : dev->Events())
        if (e.find("message") != std::string::npos) messages.push_back(e);
    // Three messages are logged with value and answer: the engine-version query, the on-demand
    // reset and the reset from the named event.
    EXPECT_EQ(messages, (std::vector<std::string>{"1 message 2 0 -> 0", "1 message 3 0 -> 1",
                                                  "1 message 3 0 -> 1"}));
    // 249 is a class id no test here installs, so there is no device to signal.
    EXPECT_FALSE(RequestReset(TestClsid(249))) << "no such device";
}

TEST_F(SimDriverTest, MeasuresEachBufferSwitch) {
    IASIO* d = Open(Fast(StereoPreset()));
    toStop.push_back(d);
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 64, &cb), ASE_OK);
    // Each host switch is kept busy for 300 µs, so the median and the mean time per switch must
    // reach 300.
    S().busyMicroseconds = 300;
    ASSERT_EQ(d->start(), ASE_OK);
    ASSERT_TRUE(dev->WaitForSwitches(20, 30000));
    d->stop();
    S().busyMicroseconds = 0;
    SwitchTimes t = dev->Timings();
    // One timing is kept for each counted switch.
    EXPECT_EQ(t.count, static_cast<std::uint64_t>(dev->SwitchCount()));
    EXPECT_GE(t.p50, 300.0);
    EXPECT_LE(t.p50, t.p90);
    EXPECT_LE(t.p90, t.p99);
    EXPECT_LE(t.p99, t.p999);
    EXPECT_LE(t.p999, t.max);
    EXPECT_GE(t.mean, 300.0);
    // After the reset the timings are empty.
    dev->ResetTimings();
    EXPECT_EQ(dev->Timings().count, 0u);
    d->disposeBuffers();
    d->Release();
}

TEST_F(SimDriverTest, SamplePositionAdvancesWhileStreaming) {
    DeviceSettings s = Fast(StereoPreset());
    s.switchLimit = 5;
    IASIO* d = Open(s);
    toStop.push_back(d);
    ASSERT_EQ(testhost::CreateBuffers(d, {0, 1}, 128, &cb), ASE_OK);
    ASIOSamples pos{};
    ASIOTimeStamp stamp{};
    // Before start the position is refused with ASE_SPNotAdvancing.
    EXPECT_EQ(d->getSamplePosition(&pos, &stamp), ASE_SPNotAdvancing);
    ASSERT_EQ(d->start(), ASE_OK);
    ASSERT_TRUE(dev->WaitForSwitches(5, 30000));
    ASSERT_EQ(d->getSamplePosition(&pos, &stamp), ASE_OK);
    EXPECT_EQ(pos.hi, 0u);
    // With the stream stalled at its limit of 5, the position is stable: 5 × 128 = 640 frames,
    // small enough that the high word stays 0.
    EXPECT_EQ(pos.lo, 5u * 128u);
    d->stop();
    d->disposeBuffers();
    d->Release();
}

TEST_F(SimDriverTest, ComIdentity) {
    IASIO* d = Open(StereoPreset());
    void* p = nullptr;
    // The device answers QueryInterface for its own class id with the same object.
    ASSERT_EQ(d->QueryInterface(clsid, &p), S_OK) << "the class id is the interface id";
    EXPECT_EQ(p, static_cast<void*>(d));
    // Drops the reference the query added, so the final Release returns 0.
    static_cast<IUnknown*>(p)->Release();
    // Other interfaces, IClassFactory among them, are refused.
    EXPECT_EQ(d->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(d->Release(), 0u);
    EXPECT_EQ(dev->LiveDrivers(), 0);
}

}  // namespace
