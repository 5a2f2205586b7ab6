// Every signal played through the simulated device as the program meets it:
// a COM server (ParvexSimAsio.dll) found through the registry, streaming at
// the pace of its sample rate and recording what it plays to a WAV file. The
// recording must have the requested frequency, duration and routing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "StartupFixture.h"

using namespace startup_test;

namespace {

::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StartupEnvironment);

const unsigned kRate = 48000;
const int kFrames = 512;   // the device's preferred buffer size

bool WaitBuffers(int more, DWORD timeoutMs = 30000) {
    const int target = dwCountBuffers.load() + more;
    for (DWORD waited = 0; waited < timeoutMs; waited += 5) {
        if (dwCountBuffers.load() >= target) return true;
        Sleep(5);
    }
    return false;
}

bool WaitSilent(DWORD timeoutMs = 30000) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 5) {
        if (!AnyGeneratorActive()) return true;
        Sleep(5);
    }
    return false;
}

class Signal : public EngineTest {
protected:
    // A four-output device (two pairs) of 32-bit integers, served by the DLL
    // under a class id of this test's own; plays `play` and records it.
    Recording Record(int clsidBase, const std::function<void()>& play) {
        devices.UseClsidsFrom(clsidBase);
        parvexsim::DeviceSettings s = parvexsim::StereoPreset();
        s.outputs = parvexsim::NumberedChannels(4, ASIOSTInt32LSB, "Out ");
        s.sampleRate = kRate;
        s.preferredSize = kFrames;
        const std::string path =
            StartupEnvironment::Folder() + "\\signal" + std::to_string(clsidBase) + ".wav";
        s.recordPath = path;
        s.recordChannels = {0, 1, 2, 3};
        StartEngine(s, /*served=*/false);
        EXPECT_EQ(GetCurrentSampleRate(), static_cast<int>(kRate));
        play();
        ExitAsio(true);   // stops the stream; the device closes its recording
        Recording r = ReadWav(path);
        EXPECT_EQ(r.rate, kRate);
        EXPECT_EQ(r.channels, 4u);
        return r;
    }
};

// The first sounding frame.
size_t Onset(const std::vector<double>& x) {
    size_t i = 0;
    while (i < x.size() && x[i] == 0.0) ++i;
    return i;
}

bool Silent(const std::vector<double>& x) { return Peak(x) == 0.0; }

TEST_F(Signal, SineUntilStoppedOnBothChannels) {
    const Recording r = Record(40, [] {
        PlaySineWav(1000, -1, 0);
        ASSERT_TRUE(WaitBuffers(60));   // 0.64 s
        StopAllGenerators();
        ASSERT_TRUE(WaitSilent());
        ASSERT_TRUE(WaitBuffers(2));
    });
    ASSERT_EQ(r.samples.size(), 4u);
    const size_t onset = Onset(r.samples[0]);
    EXPECT_NEAR(MeasureFrequency(r.samples[0], onset + 4800, 24000, kRate), 1000.0, 0.5);
    EXPECT_EQ(r.samples[0], r.samples[1]);
    EXPECT_GT(Peak(r.samples[0]), 0.99);
    EXPECT_GE(SoundingFrames(r.samples[0]), 48u * kFrames);
    EXPECT_TRUE(Silent(r.samples[2]));
    EXPECT_TRUE(Silent(r.samples[3]));
}

TEST_F(Signal, ToneBurstOnTheLeftAtTwentyDecibels) {
    const Recording r = Record(41, [] {
        SetAsioChannelMode(kChannelLeft);
        PlaySineWav(440, 0.25, 20);
        ASSERT_TRUE(WaitSilent());
        ASSERT_TRUE(WaitBuffers(2));
    });
    ASSERT_EQ(r.samples.size(), 4u);
    // 0.25 s at 48000 Hz is 12000 samples; the ramps start and end near zero.
    EXPECT_NEAR(static_cast<double>(SoundingFrames(r.samples[0])), 12000.0, 20.0);
    const size_t onset = Onset(r.samples[0]);
    EXPECT_NEAR(MeasureFrequency(r.samples[0], onset + 2400, 7200, kRate), 440.0, 1.0);
    EXPECT_NEAR(Peak(r.samples[0]), 0.1, 0.002);
    EXPECT_TRUE(Silent(r.samples[1]));
    EXPECT_TRUE(Silent(r.samples[2]));
}

TEST_F(Signal, SweepsOnTheRight) {
    for (bool logarithmic : {false, true}) {
        SCOPED_TRACE(logarithmic ? "logarithmic" : "linear");
        ResetEngine();
        devices.Clear();
        const Recording r = Record(logarithmic ? 43 : 42, [&] {
            SetAsioChannelMode(kChannelRight);
            if (logarithmic) {
                SetAsioLogSweep();
            } else {
                SetAsioLinearSweep();
            }
            PlaySweepWav(200, 2000, 0.5, 6);
            ASSERT_TRUE(WaitSilent());
            ASSERT_TRUE(WaitBuffers(2));
        });
        ASSERT_EQ(r.samples.size(), 4u);
        const std::vector<double>& right = r.samples[1];
        EXPECT_TRUE(Silent(r.samples[0]));
        EXPECT_NEAR(static_cast<double>(SoundingFrames(right)), 24000.0, 2.0 * kFrames);
        const size_t onset = Onset(right);
        const double early = MeasureFrequency(right, onset + 960, 2400, kRate);   // 20-70 ms
        const double late = MeasureFrequency(right, onset + 20640, 2400, kRate);  // 430-480 ms
        // Linear: 200 + 1800 t / 0.5 s; logarithmic: 200 * 10^(t / 0.5 s).
        const double expectedEarly = logarithmic ? 200.0 * std::pow(10.0, 0.045 / 0.5)
                                                 : 200.0 + 1800.0 * 0.045 / 0.5;
        const double expectedLate = logarithmic ? 200.0 * std::pow(10.0, 0.455 / 0.5)
                                                : 200.0 + 1800.0 * 0.455 / 0.5;
        EXPECT_NEAR(early, expectedEarly, expectedEarly * 0.05);
        EXPECT_NEAR(late, expectedLate, expectedLate * 0.05);
    }
}

TEST_F(Signal, PinkNoiseOnTheSecondPair) {
    const Recording r = Record(44, [] {
        SelectAsioOutput(1);
        PlayPinkNoise(0.3, 0);
        ASSERT_TRUE(WaitSilent());
        ASSERT_TRUE(WaitBuffers(2));
    });
    ASSERT_EQ(r.samples.size(), 4u);
    EXPECT_TRUE(Silent(r.samples[0]));
    EXPECT_TRUE(Silent(r.samples[1]));
    EXPECT_EQ(r.samples[2], r.samples[3]);
    // floor(48000 x 0.3) = 14400 samples of noise.
    EXPECT_NEAR(static_cast<double>(SoundingFrames(r.samples[2])), 14400.0, 2.0);
    EXPECT_GT(Peak(r.samples[2]), 0.1);
}

TEST_F(Signal, WhiteNoiseUntilStopped) {
    const Recording r = Record(45, [] {
        PlayWhiteNoise(-1, 40);
        ASSERT_TRUE(WaitBuffers(30));
        StopAllGenerators();
        ASSERT_TRUE(WaitSilent());
        ASSERT_TRUE(WaitBuffers(2));
    });
    ASSERT_EQ(r.samples.size(), 4u);
    EXPECT_EQ(r.samples[0], r.samples[1]);
    EXPECT_GE(SoundingFrames(r.samples[0]), 29u * kFrames);
    // 40 dB below full scale: the generator's values stay within 1% of it.
    EXPECT_GT(Peak(r.samples[0]), 0.003);
    EXPECT_LE(Peak(r.samples[0]), 0.0101);
    EXPECT_TRUE(Silent(r.samples[2]));
}

}  // namespace
