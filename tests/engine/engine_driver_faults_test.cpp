// Drivers that answer or call badly: output channels of mixed sample types,
// buffer sizes and channel counts no device has, createBuffers without
// buffers, buffer switches outside the stream or from several threads at
// once, and switches with a half index other than 0 or 1. The simulated
// device follows every half with guard bytes and reports a write past a half
// as a violation, which the Host fixture checks when it lets the driver go.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "PinkNoiseGenerator.h"
#include "Recording.h"
#include "SimWav.h"
#include "SineGenerator.h"

using namespace enginetest;
using Lines = std::vector<std::string>;

namespace {

const testing::Environment* const kLog =
    testing::AddGlobalTestEnvironment(new LogEnvironment("engine_driver_faults_test.run"));

constexpr int kFrames = 64;

// Started, but the device makes no switch of its own: the test makes them.
parvexsim::DeviceSettings HandDriven(const std::vector<ASIOSampleType>& outputTypes) {
    parvexsim::DeviceSettings s = Device(static_cast<int>(outputTypes.size()), outputTypes[0], kFrames);
    for (size_t i = 0; i < outputTypes.size(); ++i) s.outputs[i].type = outputTypes[i];
    s.switchLimit = 0;
    return s;
}

Bytes HalfBytes(int channel, long half, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(asioDriverInfo.bufferInfos[channel].buffers[half]);
    return Bytes(p, p + bytes);
}

bool LogHasPrefix(const LogTail& log, const std::string& prefix) {
    for (const std::string& line : log.Lines()) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace

// ---- output channels of mixed sample types -----------------------------------

struct MixedCase {
    const char* name;
    std::vector<ASIOSampleType> types;
    std::vector<bool> usable;  // per pair
};

class MixedTypesTest : public testing::TestWithParam<MixedCase> {};

// Every pair selected in turn, in every channel mode, with a tone and with
// silence: only pairs whose two channels have the output type are written,
// and no byte lands outside a half (the device checks its guard bytes). A
// channel of another type keeps what it held.
TEST_P(MixedTypesTest, OnlyPairsOfTheOutputTypeAreWrittenAndNothingPastAHalf) {
    const MixedCase& c = GetParam();
    Host h(HandDriven(c.types));
    ASSERT_TRUE(h.host->bInitSuccess);
    ASSERT_TRUE(StartForHandDriving(h));
    const ASIOSampleType type = c.types[0];
    const int pairs = static_cast<int>(c.types.size()) / 2;
    for (int j = 0; j < pairs; ++j) EXPECT_EQ(asioDriverInfo.pairUsable[j], c.usable[j]) << j;

    // The foreign channels' halves, at their own size, hold a mark.
    std::vector<int> foreign;
    for (size_t ch = 0; ch < c.types.size(); ++ch) {
        if (c.types[ch] == type) continue;
        foreign.push_back(static_cast<int>(ch));
        for (long half = 0; half < 2; ++half) {
            std::memset(asioDriverInfo.bufferInfos[ch].buffers[half], 0xAA,
                        static_cast<size_t>(kFrames * BytesOf(c.types[ch])));
        }
    }
    long half = 0;
    const auto next = [&] {
        BufferSwitchFor(type)(half, ASIOFalse);
        half ^= 1;
    };
    const size_t bytes = static_cast<size_t>(kFrames * BytesOf(type));
    for (int p = 0; p < pairs; ++p) {
        h.host->SelectOutputPair(p);
        for (int mode : {kChannelLeft, kChannelRight, kChannelBoth}) {
            asioDriverInfo.channelMode = mode;
            pSineGenerator->StartTone(48000.0, 1000.0, -1.0, 0);
            next();
            next();
            if (c.usable[p]) {
                const int played = mode == kChannelRight ? 2 * p + 1 : 2 * p;
                EXPECT_NE(HalfBytes(played, half ^ 1, bytes), Bytes(bytes, 0)) << p << " " << mode;
            }
            // A tone on a pair that is not usable is never asked for samples,
            // so it does not end; the next request starts it anew.
            pSineGenerator->Stop();
            for (int n = 0; n < 200 && pSineGenerator->bToneActive.load(); ++n) next();
        }
        next();  // silence
        if (c.usable[p]) {
            EXPECT_EQ(HalfBytes(2 * p, half ^ 1, bytes), Bytes(bytes, 0)) << p;
        }
    }
    for (int ch : foreign) {
        const size_t bytes = static_cast<size_t>(kFrames * BytesOf(c.types[ch]));
        for (long hf = 0; hf < 2; ++hf) EXPECT_EQ(HalfBytes(ch, hf, bytes), Bytes(bytes, 0xAA)) << ch;
    }
    EXPECT_EQ(h.device->Violations(), Lines());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, MixedTypesTest,
    testing::Values(
        MixedCase{"Int32_Int16", {ASIOSTInt32LSB, ASIOSTInt16LSB}, {false}},
        MixedCase{"Int32_Int32_Int16_Int32",
                  {ASIOSTInt32LSB, ASIOSTInt32LSB, ASIOSTInt16LSB, ASIOSTInt32LSB}, {true, false}},
        MixedCase{"Int24_Int16", {ASIOSTInt24LSB, ASIOSTInt16LSB}, {false}},
        MixedCase{"Int16_Int32_Int16_Int16",
                  {ASIOSTInt16LSB, ASIOSTInt32LSB, ASIOSTInt16LSB, ASIOSTInt16LSB}, {false, true}},
        MixedCase{"Float32_Float32_Int32LSB24_Float32",
                  {ASIOSTFloat32LSB, ASIOSTFloat32LSB, ASIOSTInt32LSB24, ASIOSTFloat32LSB}, {true, false}},
        MixedCase{"Int32LSB24_Int24", {ASIOSTInt32LSB24, ASIOSTInt24LSB}, {false}}),
    [](const testing::TestParamInfo<MixedCase>& info) { return std::string(info.param.name); });

// The same on a device that streams by itself: a tone on every pair, then a
// release; the guard bytes are checked after every switch.
TEST(MixedTypes, AStreamingDeviceSeesNoWritePastAHalf) {
    parvexsim::DeviceSettings s = Device(6, ASIOSTInt32LSB, kFrames);
    s.outputs[1].type = ASIOSTInt16LSB;
    s.outputs[4].type = ASIOSTInt24LSB;
    Host h(s);
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(h.driver));
    EXPECT_FALSE(asioDriverInfo.pairUsable[0]);
    EXPECT_TRUE(asioDriverInfo.pairUsable[1]);
    EXPECT_FALSE(asioDriverInfo.pairUsable[2]);
    asioDriverInfo.channelMode = kChannelBoth;
    pSineGenerator->StartTone(48000.0, 440.0, -1.0, 0);
    for (int p : {0, 1, 2}) {
        h.host->SelectOutputPair(p);
        ASSERT_TRUE(h.device->WaitForSwitches(h.device->SwitchCount() + 50, 30000));
    }
    EXPECT_EQ(h.device->Violations(), Lines());
}

// ---- buffer sizes ---------------------------------------------------------------

// A preferred size below one frame or above the bound is refused before
// createBuffers, with one line, as a failed buffer creation; the bounds
// themselves are accepted.
TEST(BufferSize, OutsideTheBoundsIsRefusedBeforeCreateBuffers) {
    struct Case {
        long preferred;
        bool refused;
    };
    for (const Case& c : {Case{0, true}, Case{-1, true}, Case{LONG_MIN, true},
                          Case{kMaxBufferFrames + 1L, true}, Case{LONG_MAX, true},
                          Case{1, false}, Case{kMaxBufferFrames, false}}) {
        SCOPED_TRACE(c.preferred);
        parvexsim::DeviceSettings s = Device(2, ASIOSTInt32LSB, c.preferred);
        // The device would take any size: only the host's check stands between.
        s.minSize = LONG_MIN;
        s.maxSize = LONG_MAX;
        s.granularity = 1;
        s.switchLimit = 0;
        LogTail log;
        Host h(s);
        ASSERT_TRUE(h.host->bInitSuccess);
        const bool built = h.host->CreatePrimaryBuffer(h.driver);
        const std::string refusal = "Device refused - buffer size out of range: " + std::to_string(c.preferred);
        EXPECT_EQ(built, !c.refused);
        EXPECT_EQ(log.Has(refusal), c.refused);
        if (c.refused) {
            EXPECT_EQ(log.Lines().back(), refusal);
            EXPECT_EQ(Calls(*h.device), (Lines{"create", "init"}));
            EXPECT_EQ(pSineGenerator, nullptr);
        } else {
            EXPECT_EQ(dwBufferSizeBytes, static_cast<int>(c.preferred) * 4);
        }
    }
}

// ---- channel counts ---------------------------------------------------------------

// An output count no device has is refused in the constructor with one line
// after the count's own, before any channel is asked about.
TEST(ChannelCount, OutsideTheBoundsIsRefusedBeforeTheChannelLoop) {
    for (long count : {LONG_MAX, kMaxOutputChannels + 1L, -1L, LONG_MIN + 1}) {
        SCOPED_TRACE(count);
        parvexsim::DeviceSettings s = Device(2, ASIOSTInt32LSB);
        s.outputCountAnswer = count;
        ComboWindow list;
        LogTail log;
        Host h(s, list.combo);
        EXPECT_FALSE(h.host->bInitSuccess);
        EXPECT_STREQ(h.host->errorText, "");
        const Lines lines = log.Lines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], "numInputChannels: 2, numOutputChannels: " + std::to_string(count));
        EXPECT_EQ(lines[3], "Device refused - output channel count out of range: " + std::to_string(count));
        EXPECT_TRUE(list.Items().empty());
    }
}

// The bound itself passes the check (here the channels beyond the device's
// two are unknown to it, so createBuffers then fails as usual).
TEST(ChannelCount, TheBoundItselfIsAccepted) {
    parvexsim::DeviceSettings s = Device(2, ASIOSTInt32LSB);
    s.outputCountAnswer = kMaxOutputChannels;
    LogTail log;
    Host h(s);
    EXPECT_TRUE(h.host->bInitSuccess);
    EXPECT_FALSE(LogHasPrefix(log, "Device refused"));
    EXPECT_FALSE(h.host->CreatePrimaryBuffer(h.driver));
    EXPECT_TRUE(log.Has("ptrASIO->createBuffers failed!"));
}

// ---- createBuffers without buffers ---------------------------------------------

// createBuffers answers success but leaves a channel's pointers null: a
// failed buffer creation, with one line; what the driver made is disposed.
TEST(CreateBuffers, ANullBufferPointerIsAFailedCreation) {
    for (long channel : {0L, 3L}) {
        SCOPED_TRACE(channel);
        parvexsim::DeviceSettings s = Device(4, ASIOSTInt16LSB);
        s.nullBufferChannel = channel;
        LogTail log;
        {
            Host h(s);
            EXPECT_FALSE(h.host->CreatePrimaryBuffer(nullptr));
            EXPECT_EQ(log.Lines().back(),
                      "Device refused - createBuffers left no buffer for output channel: " +
                          std::to_string(channel));
            EXPECT_FALSE(h.host->started);
            EXPECT_FALSE(h.device->Streaming());
        }
        EXPECT_EQ(Calls(*parvexsim::SimDevice::Find(parvexsim::TestClsid(1))),
                  (Lines{"create", "init", "createBuffers", "stop", "disposeBuffers", "release"}));
    }
}

// ---- switches outside the stream --------------------------------------------------

// A driver that switches inside createBuffers (no generator exists yet) and
// again after stop: neither switch writes or counts anything.
TEST(SwitchOutsideTheStream, BeforeStartAndAfterStopNothingIsWritten) {
    parvexsim::DeviceSettings s = HandDriven({ASIOSTInt32LSB, ASIOSTInt32LSB});
    s.switchBeforeStart = true;
    s.switchAfterStop = true;
    Host h(s);
    ASSERT_TRUE(StartForHandDriving(h));
    EXPECT_EQ(dwCountBuffers.load(), 0);
    asioDriverInfo.channelMode = kChannelBoth;
    pSineGenerator->StartTone(48000.0, 1000.0, -1.0, 0);
    bufferSwitchInt32(0, ASIOFalse);
    bufferSwitchInt32(1, ASIOFalse);
    EXPECT_EQ(dwCountBuffers.load(), 2);
    const long readyCalls = h.device->OutputReadyCount();
    h.host->ReleaseBuffers();
    EXPECT_EQ(dwCountBuffers.load(), 2);
    EXPECT_EQ(h.device->OutputReadyCount(), readyCalls);
    EXPECT_EQ(Calls(*h.device), (Lines{"create", "init", "createBuffers", "bufferSwitch before start",
                                       "start", "stop", "bufferSwitch after stop", "disposeBuffers"}));
}

// With the start refused, no switch writes: the halves keep what they held.
TEST(SwitchOutsideTheStream, AStreamWhoseStartWasRefusedIsNeverWritten) {
    parvexsim::DeviceSettings s = Device(2, ASIOSTInt16LSB, kFrames);
    s.startError = ASE_HWMalfunction;
    Host h(s);
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(nullptr));
    ASSERT_FALSE(h.host->started);
    const size_t bytes = static_cast<size_t>(dwBufferSizeBytes);
    for (int c = 0; c < 2; ++c) std::memset(asioDriverInfo.bufferInfos[c].buffers[0], 0xAA, bytes);
    pSineGenerator->StartTone(48000.0, 1000.0, -1.0, 0);
    bufferSwitchInt16(0, ASIOFalse);
    EXPECT_EQ(h.device->SwitchFromThreads(4, 10), 40);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(HalfBytes(c, 0, bytes), Bytes(bytes, 0xAA)) << c;
    EXPECT_EQ(dwCountBuffers.load(), 0);
}

// Sixteen threads switching at once during a tone: one switch works at a
// time, the others return without writing. The tone afterwards continues
// exactly where as many whole halves as were counted have left it, and no
// byte lands past a half.
TEST(SwitchOutsideTheStream, SwitchesFromSixteenThreadsAtOnceRunOneAtATime) {
    for (ASIOSampleType type : {ASIOSTInt32LSB, ASIOSTInt24LSB}) {
        SCOPED_TRACE(type);
        Host h(HandDriven({type, type, type, type}));
        ASSERT_TRUE(StartForHandDriving(h));
        asioDriverInfo.channelMode = kChannelLeft;
        SineGenerator reference(kFrames, FormatOf(type));
        reference.StartTone(48000.0, 997.0, -1.0, 0);
        pSineGenerator->StartTone(48000.0, 997.0, -1.0, 0);

        EXPECT_EQ(h.device->SwitchFromThreads(16, 300), 16 * 300);
        const int counted = dwCountBuffers.load();
        EXPECT_GE(counted, 1);
        EXPECT_LE(counted, 16 * 300);

        std::vector<int32_t> samples(kFrames);
        for (int n = 0; n <= counted; ++n) reference.FillTone32(samples.data(), nullptr);
        BufferSwitchFor(type)(0, ASIOFalse);
        const Bytes expected = Layout(type, samples);
        EXPECT_EQ(HalfBytes(0, 0, expected.size()), expected);
        EXPECT_EQ(h.device->Violations(), Lines());
    }
}

// A device that streams by itself while sixteen more threads switch: the
// stream goes on, and releasing it afterwards stops cleanly.
TEST(SwitchOutsideTheStream, ExtraThreadsBesideAStreamingDevice) {
    parvexsim::DeviceSettings s = Device(2, ASIOSTFloat32LSB, kFrames);
    Host h(s);
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(h.driver));
    pPinkNoiseGenerator->Start(48000, -1.0, 0);
    EXPECT_EQ(h.device->SwitchFromThreads(16, 200), 16 * 200);
    EXPECT_TRUE(h.device->WaitForSwitches(h.device->SwitchCount() + 20, 30000));
    h.host->ReleaseBuffers();
    EXPECT_FALSE(h.device->Streaming());
    EXPECT_EQ(h.device->Violations(), Lines());
}

namespace {

struct Hammer {
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
};

DWORD WINAPI HammerSwitches(void* arg) {
    Hammer* h = static_cast<Hammer*>(arg);
    for (long half = 0; !h->stop.load(); half ^= 1) {
        bufferSwitchInt32(half, ASIOFalse);
        h->calls.fetch_add(1);
    }
    return 0;
}

}  // namespace

// Threads that keep switching while the host releases the buffer set: the
// release waits for a switch at work before it frees anything, and every
// switch after it returns without touching the freed set.
TEST(SwitchOutsideTheStream, AReleaseWhileOtherThreadsKeepSwitching) {
    Host h(HandDriven({ASIOSTInt32LSB, ASIOSTInt32LSB, ASIOSTInt32LSB, ASIOSTInt32LSB}));
    ASSERT_TRUE(StartForHandDriving(h));
    pSineGenerator->StartTone(48000.0, 440.0, -1.0, 0);
    Hammer hammer;
    HANDLE threads[4];
    for (HANDLE& t : threads) t = CreateThread(nullptr, 0, &HammerSwitches, &hammer, 0, nullptr);
    while (dwCountBuffers.load() < 200) Sleep(1);
    h.host->ReleaseBuffers();
    const int counted = dwCountBuffers.load();
    const long calls = hammer.calls.load();
    while (hammer.calls.load() < calls + 2000) Sleep(1);
    hammer.stop = true;
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
    EXPECT_EQ(dwCountBuffers.load(), counted);
    EXPECT_EQ(asioDriverInfo.bufferInfos, nullptr);
    EXPECT_EQ(h.device->Violations(), Lines());
}

// ---- switches with a half index other than 0 or 1 -----------------------------------

namespace {

// One half of the reference tone in the layout of `type` (16, 17, 18 or 19).
Bytes ReferenceHalf(SineGenerator& reference, ASIOSampleType type) {
    std::vector<int32_t> samples(kFrames);
    if (type == ASIOSTInt16LSB) {
        std::vector<int16_t> narrow(kFrames);
        reference.FillTone16(narrow.data(), nullptr);
        std::copy(narrow.begin(), narrow.end(), samples.begin());
    } else {
        reference.FillTone32(samples.data(), nullptr);
    }
    return Layout(type, samples);
}

}  // namespace

// A driver that makes one switch with a half index other than 0 or 1 ahead of
// each of its own (2 points past the two halves' pointers, -1 before them,
// LONG_MIN far away): such a switch writes nothing (no guard byte changes,
// and the good switches record the tone exactly, half after half, as if the
// bad ones had never come), counts nothing and does not call outputReady;
// the stream goes on. The tone is armed before the stream starts (the
// device refuses the first start), so the recording holds it from the first
// switch on; the device stalls after a fixed number of switches, so the
// counts can be compared exactly.
TEST(BadHalfIndex, ASwitchWithAnIndexOtherThanZeroOrOneDoesNothing) {
    constexpr long kSwitches = 200;
    for (ASIOSampleType type : {ASIOSTInt16LSB, ASIOSTInt24LSB, ASIOSTInt32LSB, ASIOSTFloat32LSB}) {
        for (long index : {2L, -1L, LONG_MIN}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", index " + std::to_string(index));
            const std::string wav = "bad_index_" + std::to_string(type) + ".wav";
            parvexsim::DeviceSettings s = Device(2, type, kFrames);
            s.badSwitchIndexes = {index};
            s.refusedStarts = {1};
            s.switchLimit = kSwitches;
            s.recordPath = wav;
            s.recordChannels = {0};
            {
                Host h(s);
                ASSERT_TRUE(h.host->CreatePrimaryBuffer(h.driver));
                ASSERT_FALSE(h.host->started);
                asioDriverInfo.channelMode = kChannelLeft;
                pSineGenerator->StartTone(48000.0, 997.0, -1.0, 0);
                const long readyCalls = h.device->OutputReadyCount();  // the host's question
                ASSERT_TRUE(h.host->StartStream());
                ASSERT_TRUE(h.device->WaitForSwitches(kSwitches, 30000));
                EXPECT_EQ(h.device->BadIndexSwitches(), kSwitches);
                EXPECT_EQ(dwCountBuffers.load(), kSwitches);
                EXPECT_EQ(h.device->OutputReadyCount() - readyCalls, kSwitches);
                EXPECT_TRUE(h.device->Streaming());
                h.host->ReleaseBuffers();
            }
            SineGenerator reference(kFrames, FormatOf(type));
            reference.StartTone(48000.0, 997.0, -1.0, 0);
            Bytes expected = parvexsim::WavHeader(type, 1, 48000, kSwitches * kFrames);
            for (long n = 0; n < kSwitches; ++n) {
                const Bytes half = ReferenceHalf(reference, type);
                expected.insert(expected.end(), half.begin(), half.end());
            }
            const std::string recorded = testsupport::ReadFileBytes(wav);
            EXPECT_EQ(Bytes(recorded.begin(), recorded.end()), expected);
            DeleteFileA(wav.c_str());
        }
    }
}
