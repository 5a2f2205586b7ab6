// The buffer switches, the sample conversions and the driver messages.
//
// The switches are driven by hand here: the host object is built on the
// simulated device and started, but the device makes no switch of its own, so
// the buffers are the device's own and each test calls the switch itself and
// reads the halves. (A switch works only inside a started stream.)
// Expected samples come from a second generator started the same way.
#include <cmath>
#include <cstring>
#include <tuple>

#include "EngineTestSupport.h"
#include "PinkNoiseGenerator.h"
#include "SineGenerator.h"
#include "WhiteNoiseGenerator.h"

using namespace enginetest;

namespace {

// Registers the log environment for this program, so the host's log lines go to Dbg.Log in a
// folder of its own beside the executable, where LogTail can read them.
const testing::Environment* const kLog =
    testing::AddGlobalTestEnvironment(new LogEnvironment("engine_callbacks_test.run"));

constexpr int kFrames = 64;

// Copies n bytes from p into a vector so that raw memory can be compared with EXPECT_EQ and
// printed on failure.
Bytes Of(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return Bytes(b, b + n);
}

// Six output channels of one type, pair 2 (channels 4 and 5) reported
// inactive so that it is not usable; the stream starts but the device never
// switches by itself (see StartForHandDriving).
parvexsim::DeviceSettings HandDriven(ASIOSampleType type) {
    // Channels 4 and 5 are reported inactive, which makes pair 2 unusable; switchLimit 0 keeps the
    // device from making switches of its own.
    parvexsim::DeviceSettings s = Device(6, type, kFrames);
    s.outputs[4].active = false;
    s.outputs[5].active = false;
    s.switchLimit = 0;
    return s;
}

// Reads the device buffer from the host's bufferInfos, filled when the buffers were built; the
// channel number is used as the index, so this is valid only after a successful build.
void* HalfOf(int channel, long half) { return asioDriverInfo.bufferInfos[channel].buffers[half]; }

// Reads a whole half, dwBufferSizeBytes long, so it must follow the build that set that size.
Bytes HalfBytes(int channel, long half) { return Of(HalfOf(channel, half), dwBufferSizeBytes); }

// Fills both halves of a channel with 0xAA, so that after a switch a half reads as samples, as
// zeros (cleared) or as Garbage() (never touched).
void Garble(int channel) {
    for (long h = 0; h < 2; ++h) std::memset(HalfOf(channel, h), 0xAA, dwBufferSizeBytes);
}

// Expected bytes of a cleared half and of an untouched garbled half, both one half long.
Bytes Zeros() { return Bytes(dwBufferSizeBytes, 0); }
Bytes Garbage() { return Bytes(dwBufferSizeBytes, 0xAA); }

// One reference source beside the engine's generators: same plan, same state.
struct Reference {
    // Starts the engine's global generator and this private one with the same arguments, so both
    // produce the same samples in step; for pink noise the state is copied as well, otherwise the
    // private noise would differ from the engine's.
    Reference(ASIOSampleType t, bool tone)
        : type(t), isTone(tone), sine(kFrames, FormatOf(t)), pink(FormatOf(t)) {
        if (isTone) {
            pSineGenerator->StartTone(48000.0, 997.0, -1.0, 3);
            sine.StartTone(48000.0, 997.0, -1.0, 3);
        } else {
            pPinkNoiseGenerator->Start(48000, -1.0, 3);
            pink.Start(48000, -1.0, 3);
            *pink.state = *pPinkNoiseGenerator->state;  // same seed as the engine's
        }
    }
    // Gives the next kFrames samples as int32; for Int16 the 16-bit samples are widened, and
    // Layout then keeps only their low two bytes.
    std::vector<int32_t> Next() {
        std::vector<int32_t> v(kFrames);
        if (type == ASIOSTInt16LSB) {
            std::vector<int16_t> s(kFrames);
            if (isTone) sine.FillTone16(s.data(), nullptr);
            else pink.Fill(s.data(), kFrames, 2);
            for (int k = 0; k < kFrames; ++k) v[k] = s[k];
        } else if (isTone) {
            sine.FillTone32(v.data(), nullptr);
        } else {
            pink.Fill(v.data(), kFrames, 4);
        }
        return v;
    }
    ASIOSampleType type;
    bool isTone;
    SineGenerator sine;
    PinkNoiseGenerator pink;
};

// The five playable layouts; every parameterised test and the single-channel loop run over all of
// them.
const ASIOSampleType kLayouts[] = {ASIOSTInt16LSB, ASIOSTInt24LSB, ASIOSTInt32LSB24, ASIOSTInt32LSB,
                                   ASIOSTFloat32LSB};

}  // namespace

// ---- conversions -----------------------------------------------------------

TEST(PackInt24, StoresTheLowThreeBytesLeastSignificantFirst) {
    // Worked example: -1 packs to FF FF FF, 8388607 (0x7FFFFF) to FF FF 7F, -8388607 (0xFF800001)
    // to 01 00 80, and 0 to 00 00 00; the thirteenth byte stays 0xEE, proving that exactly 12
    // bytes are written.
    const int32_t source[] = {-1, 8388607, -8388607, 0};
    unsigned char out[13];
    std::memset(out, 0xEE, sizeof out);
    PackInt24(source, out, 4);
    EXPECT_EQ(Of(out, 13), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80, 0x00, 0x00,
                                  0x00, 0xEE}));
}

// A count of zero or a negative count must leave every byte at 0xEE.
TEST(PackInt24, ACountOfZeroOrLessWritesNothing) {
    const int32_t source[] = {1, 2};
    unsigned char out[6];
    std::memset(out, 0xEE, sizeof out);
    PackInt24(source, out, 0);
    PackInt24(source, out, -3);
    EXPECT_EQ(Of(out, 6), Bytes(6, 0xEE));
}

// 2147483647 times 2^-31 rounds to 1.0f, stored little-endian as 00 00 80 3F; 2147483645 rounds to
// the same value. 1<<30 gives exactly 0.5, and zero stays all-zero bytes.
TEST(Int32ToFloat32, ConvertsInPlaceByTwoToTheMinus31) {
    int32_t words[] = {2147483647, 2147483645, 0, -2147483647, 1 << 30, -(1 << 30)};
    Int32ToFloat32(words, 6);
    float f[6];
    std::memcpy(f, words, sizeof f);
    EXPECT_EQ(Of(&words[0], 4), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(f[1], 1.0f);
    EXPECT_EQ(Of(&words[2], 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(f[3], -1.0f);
    EXPECT_EQ(f[4], 0.5f);
    EXPECT_EQ(f[5], -0.5f);
}

// Only the first word is converted; the second keeps its integer value.
TEST(Int32ToFloat32, LeavesWordsBeyondTheCountAlone) {
    int32_t words[] = {1 << 30, 12345};
    Int32ToFloat32(words, 1);
    EXPECT_EQ(words[1], 12345);
}

// For Int32LSB24 the words are copied unchanged (8388607 becomes FF FF 7F 00, -1 becomes FF FF FF
// FF) to both channels, and the scratch is zeroed afterwards. Clear runs before and after because
// asioDriverState is global and shared with the other tests.
TEST(WriteScratchToChannels, Int32LSB24CopiesWordsAndClearsTheScratch) {
    int32_t scratch[2] = {8388607, -1};
    AsioDriverState& s = asioDriverInfo;
    s.Clear();
    s.sampleType = ASIOSTInt32LSB24;
    s.preferredSize = 2;
    s.scratch = scratch;
    s.channelMode = kChannelBoth;
    unsigned char target[8], other[8];
    WriteScratchToChannels(target, other, s);
    const Bytes expected{0xFF, 0xFF, 0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Of(target, 8), expected);
    EXPECT_EQ(Of(other, 8), expected);
    EXPECT_EQ(scratch[0], 0);
    EXPECT_EQ(scratch[1], 0);
    s.Clear();
}

// Modes 1 and 2 leave the other channel at 0xEE; any other mode, 0 included, gets the packed bytes
// there as well. -8388607 packs to 01 00 80 and 1 packs to 01 00 00.
TEST(WriteScratchToChannels, Int24LSBPacksAndCopiesOnlyInTheBothMode) {
    for (int mode : {int(kChannelLeft), int(kChannelRight), int(kChannelBoth), 0}) {
        int32_t scratch[2] = {-8388607, 1};
        AsioDriverState& s = asioDriverInfo;
        s.Clear();
        s.sampleType = ASIOSTInt24LSB;
        s.preferredSize = 2;
        s.scratch = scratch;
        s.channelMode = mode;
        unsigned char target[6], other[6];
        std::memset(other, 0xEE, sizeof other);
        WriteScratchToChannels(target, other, s);
        const Bytes packed{0x01, 0x00, 0x80, 0x01, 0x00, 0x00};
        EXPECT_EQ(Of(target, 6), packed) << mode;
        EXPECT_EQ(Of(other, 6), mode == 1 || mode == 2 ? Bytes(6, 0xEE) : packed) << mode;
        s.Clear();
    }
}

// ---- every layout with every channel mode ----------------------------------

class LayoutModeTest
    : public testing::TestWithParam<std::tuple<ASIOSampleType, int, bool>> {};

// Each switch n writes half n % 2. The reference's next block is the expected content of that
// half: mode 1 goes to the left channel only, mode 2 to the right channel only, and any other mode
// to both.
TEST_P(LayoutModeTest, SelectedPairCarriesTheSourceRoutedByTheMode) {
    const ASIOSampleType type = std::get<0>(GetParam());
    const int mode = std::get<1>(GetParam());
    const bool tone = std::get<2>(GetParam());
    Host h(HandDriven(type));
    ASSERT_TRUE(h.host->bInitSuccess);
    ASSERT_TRUE(StartForHandDriving(h));
    // Checks the host's half size against the size computed independently here, for example 64 * 4
    // = 256 bytes for Int32LSB.
    ASSERT_EQ(dwBufferSizeBytes, kFrames * BytesOf(type));
    asioDriverInfo.channelMode = mode;
    // All six channels are garbled first, so that zeros prove a clear and 0xAA proves that a
    // channel was never written.
    for (int c = 0; c < 6; ++c) Garble(c);

    Reference ref(type, tone);
    for (long n = 0; n < 4; ++n) {
        const long half = n % 2;
        BufferSwitchFor(type)(half, ASIOTrue);
        const Bytes expected = Layout(type, ref.Next());
        const Bytes left = HalfBytes(0, half), right = HalfBytes(1, half);
        switch (mode) {
        case 1:
            EXPECT_EQ(left, expected) << "switch " << n;
            EXPECT_EQ(right, Zeros()) << "switch " << n;
            break;
        case 2:
            EXPECT_EQ(left, Zeros()) << "switch " << n;
            EXPECT_EQ(right, expected) << "switch " << n;
            break;
        default:
            EXPECT_EQ(left, expected) << "switch " << n;
            EXPECT_EQ(right, expected) << "switch " << n;
        }
        // The usable pair that is not selected is cleared; the unusable one
        // (inactive channels) is never written.
        EXPECT_EQ(HalfBytes(2, half), Zeros());
        EXPECT_EQ(HalfBytes(3, half), Zeros());
        EXPECT_EQ(HalfBytes(4, half), Garbage());
        EXPECT_EQ(HalfBytes(5, half), Garbage());
    }
    // Each of the four switches counts one buffer.
    EXPECT_EQ(dwCountBuffers.load(), 4);
    // The scratch is checked only when present, and it must be all zero after the switches.
    if (asioDriverInfo.scratch) {
        for (int k = 0; k < kFrames; ++k) ASSERT_EQ(asioDriverInfo.scratch[k], 0);
    }
}

// This gives 5 layouts times 4 modes times 2 sources, 40 cases, each named after its type number,
// its mode and its source.
INSTANTIATE_TEST_SUITE_P(
    AllLayouts, LayoutModeTest,
    testing::Combine(testing::ValuesIn(kLayouts), testing::Values(1, 2, 3, 0), testing::Bool()),
    [](const testing::TestParamInfo<LayoutModeTest::ParamType>& info) {
        return "type" + std::to_string(std::get<0>(info.param)) + "_mode" +
               std::to_string(std::get<1>(info.param)) +
               (std::get<2>(info.param) ? "_tone" : "_pink");
    });

class LayoutTest : public testing::TestWithParam<ASIOSampleType> {};

// With no generator started, a switch writes zeros to half 1 of the four usable channels and
// leaves half 0 and the inactive pair untouched. It counts one buffer and makes one outputReady
// call more than before.
TEST_P(LayoutTest, SilenceIsZeroBytesOnTheSelectedAndEveryUsablePair) {
    const ASIOSampleType type = GetParam();
    Host h(HandDriven(type));
    ASSERT_TRUE(StartForHandDriving(h));
    for (int c = 0; c < 6; ++c) Garble(c);
    const long readyBefore = h.device->OutputReadyCount();
    BufferSwitchFor(type)(1, ASIOFalse);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(HalfBytes(c, 1), Zeros()) << c;
        EXPECT_EQ(HalfBytes(c, 0), Garbage()) << c;  // the other half is not this switch's
    }
    EXPECT_EQ(HalfBytes(4, 1), Garbage());
    EXPECT_EQ(HalfBytes(5, 1), Garbage());
    EXPECT_EQ(dwCountBuffers.load(), 1);
    EXPECT_EQ(h.device->OutputReadyCount(), readyBefore + 1);
}

// After the tone has played on pair 0, selecting pair 1 moves it to channels 2 and 3 and clears
// channels 0 and 1. Because the reference keeps its state, the tone continues where it left off.
TEST_P(LayoutTest, ADeselectedPairFallsSilentAndTheNewOneIsPlayed) {
    const ASIOSampleType type = GetParam();
    Host h(HandDriven(type));
    ASSERT_TRUE(StartForHandDriving(h));
    asioDriverInfo.channelMode = kChannelBoth;
    Reference ref(type, true);
    BufferSwitchFor(type)(0, ASIOFalse);
    EXPECT_EQ(HalfBytes(0, 0), Layout(type, ref.Next()));

    h.host->SelectOutputPair(1);
    for (int c = 0; c < 6; ++c) Garble(c);
    BufferSwitchFor(type)(0, ASIOFalse);
    const Bytes expected = Layout(type, ref.Next());
    EXPECT_EQ(HalfBytes(0, 0), Zeros());
    EXPECT_EQ(HalfBytes(1, 0), Zeros());
    EXPECT_EQ(HalfBytes(2, 0), expected);
    EXPECT_EQ(HalfBytes(3, 0), expected);
    EXPECT_EQ(HalfBytes(4, 0), Garbage());
}

// A signal armed while the selected pair cannot play (it was armed before
// the pair changed) is never written to that pair, yet it runs its course
// unheard: it advances buffer by buffer, a stop ends it, and the generator is
// free again for the next signal.
TEST_P(LayoutTest, ASignalBehindAPairThatCannotPlayRunsOnUnheardAndStops) {
    const ASIOSampleType type = GetParam();
    Host h(HandDriven(type));
    ASSERT_TRUE(StartForHandDriving(h));
    asioDriverInfo.channelMode = kChannelBoth;
    ASSERT_EQ(pSineGenerator->StartTone(48000.0, 997.0, -1.0, 3), StartOutcome::kArmed);
    ASSERT_EQ(pPinkNoiseGenerator->Start(48000, -1.0, 3), StartOutcome::kArmed);
    // Both generators are armed first; pair 2 (channels 4 and 5) is inactive, so what they produce
    // has nowhere to go.
    h.host->SelectOutputPair(2);
    for (int c = 0; c < 6; ++c) Garble(c);
    const unsigned attackBefore = pSineGenerator->attackCount;
    for (long n = 0; n < 3; ++n) BufferSwitchFor(type)(n % 2, ASIOFalse);
    // Over three switches the tone advances by 3 * 64 = 192 samples even though nothing is
    // written.
    EXPECT_EQ(pSineGenerator->attackCount, attackBefore + 3 * kFrames) << "the tone advanced";
    for (long half = 0; half < 2; ++half) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(HalfBytes(c, half), Zeros()) << c;
        EXPECT_EQ(HalfBytes(4, half), Garbage());
        EXPECT_EQ(HalfBytes(5, half), Garbage());
    }

    pSineGenerator->Stop();
    pPinkNoiseGenerator->Stop();
    long switches = 0;
    for (; (pSineGenerator->bToneActive.load() || pPinkNoiseGenerator->run.bActive.load()) && switches < 100;
         ++switches) {
        BufferSwitchFor(type)(switches % 2, ASIOFalse);
    }
    EXPECT_FALSE(pSineGenerator->bToneActive.load());
    EXPECT_FALSE(pPinkNoiseGenerator->run.bActive.load());
    EXPECT_LT(switches, 100);
    EXPECT_EQ(HalfBytes(4, 0), Garbage());
    EXPECT_EQ(HalfBytes(5, 1), Garbage());
    // Once the tone has ended, the generator can be armed again.
    EXPECT_EQ(pSineGenerator->StartTone(48000.0, 997.0, -1.0, 3), StartOutcome::kArmed);
    if (asioDriverInfo.scratch) {
        for (int k = 0; k < kFrames; ++k) ASSERT_EQ(asioDriverInfo.scratch[k], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, LayoutTest, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<ASIOSampleType>& info) {
                             return "type" + std::to_string(info.param);
                         });

// With outputReady unsupported the host leaves bOutputReady false. The count after the
// constructor's probe must not grow, while the switches are still counted.
TEST(BufferSwitch, WithoutOutputReadySupportOutputReadyIsNeverCalled) {
    parvexsim::DeviceSettings s = HandDriven(ASIOSTInt32LSB);
    s.outputReadySupported = false;
    Host h(s);
    ASSERT_TRUE(StartForHandDriving(h));
    EXPECT_FALSE(asioDriverInfo.bOutputReady);
    const long before = h.device->OutputReadyCount();  // the constructor's probe
    for (long n = 0; n < 3; ++n) bufferSwitchInt32(n % 2, ASIOFalse);
    EXPECT_EQ(h.device->OutputReadyCount(), before);
    EXPECT_EQ(dwCountBuffers.load(), 3);
}

// ---- source order ------------------------------------------------------------

TEST(BufferSwitch, ATonePlaysOverPinkNoiseWhichResumesWithItsPendingStop) {
    // Pink noise plays on the left channel in step with its reference before the tone starts over
    // it.
    Host h(HandDriven(ASIOSTInt32LSB));
    ASSERT_TRUE(StartForHandDriving(h));
    asioDriverInfo.channelMode = kChannelLeft;
    Reference pink(ASIOSTInt32LSB, false);
    bufferSwitchInt32(0, ASIOFalse);
    EXPECT_EQ(HalfBytes(0, 0), Layout(ASIOSTInt32LSB, pink.Next()));

    // A stop request that the noise has not acted on yet, then a short burst.
    pPinkNoiseGenerator->Stop();
    // Its format 2 is the generators' format for Int32LSB, matching FormatOf.
    SineGenerator toneRef(kFrames, 2);
    toneRef.StartTone(48000.0, 1000.0, 0.01, 0);
    pSineGenerator->StartTone(48000.0, 1000.0, 0.01, 0);
    ASSERT_TRUE(pSineGenerator->bToneActive.load());
    const PinkNoiseState noiseBefore = *pPinkNoiseGenerator->state;
    const unsigned leftBefore = pPinkNoiseGenerator->run.samplesLeft;

    int toneSwitches = 0;
    for (long half = 1; pSineGenerator->bToneActive.load() && toneSwitches < 1000; half ^= 1) {
        std::vector<int32_t> expected(kFrames);
        toneRef.FillTone32(expected.data(), nullptr);
        bufferSwitchInt32(half, ASIOFalse);
        ASSERT_EQ(HalfBytes(0, half), Layout(ASIOSTInt32LSB, expected)) << toneSwitches;
        ++toneSwitches;
    }
    ASSERT_FALSE(pSineGenerator->bToneActive.load());
    // A burst of 0.01 s at 48000 Hz is 480 frames, so at least 480 / 64 = 7 switches (integer
    // division).
    EXPECT_GE(toneSwitches, 480 / kFrames);
    // While the tone plays, the noise's state and remaining count stay frozen, and its stop
    // request is still pending.
    EXPECT_EQ(std::memcmp(&noiseBefore, pPinkNoiseGenerator->state, sizeof noiseBefore), 0);
    EXPECT_EQ(pPinkNoiseGenerator->run.samplesLeft, leftBefore);
    ASSERT_TRUE(pPinkNoiseGenerator->run.bActive.load());

    // The noise's last buffer comes next, then silence.
    pink.pink.Stop();
    // The reference has also been stopped, so this switch must give the noise's last buffer,
    // identical to the reference's; the switch after it is silent.
    bufferSwitchInt32(0, ASIOFalse);
    EXPECT_EQ(HalfBytes(0, 0), Layout(ASIOSTInt32LSB, pink.Next()));
    EXPECT_FALSE(pPinkNoiseGenerator->run.bActive.load());
    bufferSwitchInt32(1, ASIOFalse);
    EXPECT_EQ(HalfBytes(0, 1), Zeros());
}

// Three sources are armed at once; only the first in the order, the sweep, may consume a buffer.
TEST(BufferSwitch, OnlyTheFirstActiveSourceInTheOrderAdvances) {
    Host h(HandDriven(ASIOSTInt16LSB));
    ASSERT_TRUE(StartForHandDriving(h));
    // Sweep before pink before white.
    pPinkNoiseGenerator->Start(48000, -1.0, 0);
    pWhiteNoiseGenerator->Start(48000, -1.0, 0);
    pSineGenerator->StartSweep(48000.0, 100.0, 1000.0, 1.0, 0);
    ASSERT_TRUE(pSineGenerator->bSweepActive.load());
    const unsigned sweepLeft = pSineGenerator->sweepBuffersLeft.load();
    const PinkNoiseState pinkBefore = *pPinkNoiseGenerator->state;
    const unsigned whiteLeft = pWhiteNoiseGenerator->run.samplesLeft;
    bufferSwitchInt16(0, ASIOFalse);
    // The sweep used one buffer while the pink state stayed unchanged.
    EXPECT_EQ(pSineGenerator->sweepBuffersLeft.load(), sweepLeft - 1);
    EXPECT_EQ(std::memcmp(&pinkBefore, pPinkNoiseGenerator->state, sizeof pinkBefore), 0);

    // The sweep ends with its fade-out buffer; pink comes next, white waits.
    pSineGenerator->Stop();
    // One switch after the stop ends the sweep with its fade-out.
    bufferSwitchInt16(1, ASIOFalse);
    ASSERT_FALSE(pSineGenerator->bSweepActive.load());
    bufferSwitchInt16(0, ASIOFalse);
    EXPECT_NE(std::memcmp(&pinkBefore, pPinkNoiseGenerator->state, sizeof pinkBefore), 0);
    EXPECT_NE(HalfBytes(0, 0), Zeros());
    // White noise has not advanced while pink plays.
    EXPECT_EQ(pWhiteNoiseGenerator->run.samplesLeft, whiteLeft);

    // Pink stops; then white is written.
    pPinkNoiseGenerator->Stop();
    // After pink's stop takes effect, white, still active, is the next source written.
    bufferSwitchInt16(1, ASIOFalse);
    ASSERT_FALSE(pPinkNoiseGenerator->run.bActive.load());
    ASSERT_TRUE(pWhiteNoiseGenerator->run.bActive.load());
    pWhiteNoiseGenerator->Stop();
    bufferSwitchInt16(0, ASIOFalse);
    EXPECT_NE(HalfBytes(0, 0), Zeros());
    EXPECT_FALSE(pWhiteNoiseGenerator->run.bActive.load());
}

// ---- devices without a playable pair ------------------------------------------

TEST(BufferSwitch, ASingleOutputChannelIsNeverAddressedAsAPair) {
    // A one-channel device has no pair: numOutputPairs 0, selectedPair -1, no "Using:" line in the
    // log. A switch leaves the channel garbled even with a tone playing, yet still counts the
    // buffer.
    for (ASIOSampleType type : kLayouts) {
        parvexsim::DeviceSettings s = Device(1, type, kFrames);
        s.switchLimit = 0;  // started, but the test makes every switch
        // The LogTail is created before the Host, so it captures the host's build lines.
        LogTail log;
        Host h(s);
        ASSERT_TRUE(h.host->bInitSuccess);
        EXPECT_EQ(asioDriverInfo.numOutputPairs, 0);
        ASSERT_TRUE(StartForHandDriving(h));
        EXPECT_EQ(asioDriverInfo.selectedPair.load(), -1);
        for (const std::string& line : log.Lines()) EXPECT_NE(line.rfind("Using:", 0), 0u) << line;
        Garble(0);
        pSineGenerator->StartTone(48000.0, 1000.0, -1.0, 0);
        BufferSwitchFor(type)(0, ASIOFalse);
        EXPECT_EQ(HalfBytes(0, 0), Garbage()) << type;
        EXPECT_EQ(dwCountBuffers.load(), 1);
    }
}

// With the default switch limit the device makes its own switches; 100 more must arrive within 30
// s.
TEST(BufferSwitch, ASingleOutputChannelDeviceStreamsWithoutFault) {
    parvexsim::DeviceSettings s = Device(1, ASIOSTInt32LSB, kFrames);
    Host h(s);
    ASSERT_TRUE(h.host->CreatePrimaryBuffer(nullptr));
    EXPECT_TRUE(h.device->WaitForSwitches(h.device->SwitchCount() + 100, 30000));
}

// The callback ignores the new rate, and the stored rate stays at 48000.
TEST(SampleRateDidChange, DoesNothing) {
    asioDriverInfo.Clear();
    asioDriverInfo.sampleRate = 48000.0;
    sampleRateDidChangeCallback(96000.0);
    EXPECT_EQ(asioDriverInfo.sampleRate, 48000.0);
}
