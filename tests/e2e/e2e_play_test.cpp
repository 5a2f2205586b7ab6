// Playing signals through Parvex.exe: each of the six signal kinds as the
// simulated device records it (frequency, level, duration, routing to the
// chosen channels of the chosen output pair), Stop, the return of the
// button to "Play" after a timed signal, the half-rate refusal and the
// engine's own refusals, requests too short to plan, Stop followed at once
// by Play, and a pair that cannot play.
#include "E2eHarness.h"

namespace {

using namespace e2e;

::testing::Environment* const kAsioKey = ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

struct Fields {
    std::string frequency = "1000";
    std::string seconds = "0.5";
    std::string sweepStart = "200";
    std::string sweepEnd = "2000";
    std::string attenuation = "12";
};

void Fill(Parvex& parvex, const Fields& f) {
    parvex.SetText(IDC_FREQUENCY, f.frequency);
    parvex.SetText(IDC_SECONDS, f.seconds);
    parvex.SetText(IDC_SWEEP_START, f.sweepStart);
    parvex.SetText(IDC_SWEEP_END, f.sweepEnd);
    parvex.SetText(IDC_ATTENUATION, f.attenuation);
}

struct SignalCase {
    const char* name;
    bool eightChannels;  // else the stereo device
    int pair;            // output list entry
    int channelRadio;    // IDC_LEFT, IDC_BOTH or IDC_RIGHT
    int signalRadio;
    bool timed;          // burst or sweep: ends by itself
    Fields fields;
};

// Each kind on a fresh run, recorded by the device; then the recording is
// checked channel by channel.
TEST(E2ePlay, EachSignalKindPlaysWhatWasAskedWhereItWasAsked) {
    Fields sweep;
    sweep.seconds = "0.5";
    Fields burst;
    burst.frequency = "1000";
    burst.seconds = "0.3";
    Fields quiet;
    quiet.frequency = "440";
    quiet.attenuation = "20";
    const SignalCase cases[] = {
        {"sine, both, stereo", false, 0, IDC_BOTH, IDC_SINEWAVE, false, Fields{}},
        {"sine, right, pair 3 at 20 dB", true, 2, IDC_RIGHT, IDC_SINEWAVE, false, quiet},
        {"pink noise, left, pair 2", true, 1, IDC_LEFT, IDC_PINK_NOISE, false, Fields{}},
        {"white noise, both, pair 4", true, 3, IDC_BOTH, IDC_WHITE_NOISE, false, Fields{}},
        {"linear sweep, left, stereo", false, 0, IDC_LEFT, IDC_LINEAR_SWEEP, true, sweep},
        {"log sweep, right, pair 1", true, 0, IDC_RIGHT, IDC_LOG_SWEEP, true, sweep},
        {"tone burst, both, pair 2", true, 1, IDC_BOTH, IDC_TONE_BURST, true, burst},
    };
    int clsid = 320;
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        Devices devices(folder, clsid++);
        devices.Add(c.eightChannels ? parvexsim::EightChannelPreset() : parvexsim::StereoPreset(), "Sim");
        {
            Parvex parvex(folder);
            ASSERT_NE(parvex.WaitDialog(), nullptr);
            Fill(parvex, c.fields);
            if (c.pair != 0) parvex.SelectCombo(IDC_OUTPUT, c.pair);
            parvex.Click(c.channelRadio);
            parvex.Click(c.signalRadio);
            ASSERT_EQ(parvex.PlayCaption(), "Play");

            // The channel that carries the signal (the left one unless only
            // the right plays).
            const size_t heard = static_cast<size_t>(2 * c.pair) + (c.channelRadio == IDC_RIGHT ? 1 : 0);
            const ULONGLONG pressed = GetTickCount64();
            parvex.Click(IDC_PLAY);
            EXPECT_EQ(parvex.PlayCaption(), "Stop");
            if (c.timed) {
                const double seconds = std::stod(c.fields.seconds);
                Sleep(static_cast<DWORD>(seconds * 500));
                // Only a caption read within the duration must still be "Stop"
                // (a busy machine may read it later).
                const std::string caption = parvex.PlayCaption();
                if (GetTickCount64() - pressed < seconds * 1000) {
                    EXPECT_EQ(caption, "Stop") << "back to Play before the duration";
                }
                EXPECT_TRUE(parvex.WaitCaption("Play", 20000)) << "not back to Play after the duration";
            } else {
                EXPECT_TRUE(WaitSounding(devices.Wav(0), heard, 0.4));
                EXPECT_EQ(parvex.PlayCaption(), "Stop");
                parvex.Click(IDC_PLAY);
                EXPECT_EQ(parvex.PlayCaption(), "Play");
            }
            // The whole signal, its fade, and silence after it: a signal that
            // did not end would never get there.
            EXPECT_TRUE(WaitRecording(devices.Wav(0), WholeSoundThenSilence(heard)));
            parvex.Exit();
            EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
        }

        const Recording rec = ReadWav(devices.Wav(0));
        ASSERT_EQ(rec.channels, c.eightChannels ? 8u : 2u);
        ASSERT_EQ(rec.rate, 48000u);
        const size_t left = static_cast<size_t>(2 * c.pair), right = left + 1;
        const bool leftSounds = c.channelRadio != IDC_RIGHT, rightSounds = c.channelRadio != IDC_LEFT;
        for (size_t ch = 0; ch < rec.channels; ++ch) {
            const bool sounds = (ch == left && leftSounds) || (ch == right && rightSounds);
            EXPECT_EQ(Sounding(rec.samples[ch]).count != 0, sounds) << "channel " << ch;
        }
        const std::vector<double>& x = rec.samples[leftSounds ? left : right];
        const Span span = Sounding(x);
        ASSERT_GT(span.count, 0u);
        if (leftSounds && rightSounds) {
            EXPECT_EQ(Differences(rec.samples[left], rec.samples[right], 0, rec.Frames()), 0u)
                << "both channels carry the same signal";
        }
        // One stretch of sound, nothing after it.
        EXPECT_EQ(Segments(x, 2048).size(), 1u);

        const double rate = rec.rate;
        const double level = AmplitudeAt(std::stod(c.fields.attenuation));
        const size_t mid = span.first + span.count / 4, midCount = span.count / 2;
        switch (c.signalRadio) {
            case IDC_SINEWAVE:
                EXPECT_NEAR(MeasureFrequency(x, mid, midCount, rec.rate), std::stod(c.fields.frequency), 1.0);
                EXPECT_NEAR(Peak(x, mid, midCount), level, level * 0.02);
                EXPECT_GE(span.count, 0.4 * rate) << "stopped once 0.4 s had been recorded";
                break;
            case IDC_TONE_BURST:
                EXPECT_NEAR(MeasureFrequency(x, mid, midCount, rec.rate), 1000.0, 1.0);
                EXPECT_NEAR(Peak(x, mid, midCount), level, level * 0.02);
                EXPECT_NEAR(static_cast<double>(span.count), 0.3 * rate, 0.005 * rate);
                break;
            case IDC_PINK_NOISE:
            case IDC_WHITE_NOISE: {
                const double ratio = DifferenceRatio(x, mid, midCount);
                if (c.signalRadio == IDC_WHITE_NOISE)
                    EXPECT_NEAR(ratio, 2.0, 0.2) << "white noise: uncorrelated samples";
                else
                    EXPECT_LT(ratio, 1.0) << "pink noise: energy falls with frequency";
                EXPECT_LT(Peak(x), 1.0);
                EXPECT_GT(Peak(x), level * 0.5);
                EXPECT_GE(span.count, 0.4 * rate) << "stopped once 0.4 s had been recorded";
                break;
            }
            default: {  // sweeps from 200 Hz to 2000 Hz in 0.5 s
                // Whole buffers of 512 frames, round(rate × seconds / 512) of
                // them, then one fade-out buffer; its first sample (phase 0)
                // and its last are zero.
                const size_t buffers = static_cast<size_t>(std::floor(rate * 0.5 / 512 + 0.5));
                EXPECT_EQ(span.count, (buffers + 1) * 512 - 2);
                const size_t tenth = span.count / 10;
                const double start = MeasureFrequency(x, span.first, tenth, rec.rate);
                const double end = MeasureFrequency(x, span.first + span.count - tenth, tenth, rec.rate);
                const double middle = MeasureFrequency(x, span.first + span.count / 2 - tenth / 2, tenth, rec.rate);
                EXPECT_GT(start, 190.0);
                EXPECT_LT(start, 450.0);
                EXPECT_GT(end, 1600.0);
                EXPECT_LT(end, 2010.0);
                if (c.signalRadio == IDC_LINEAR_SWEEP) {
                    EXPECT_NEAR(middle, 1100.0, 120.0) << "a linear sweep is half-way at half time";
                } else {
                    EXPECT_NEAR(middle, 632.0, 80.0) << "a log sweep is at the geometric mean at half time";
                }
                break;
            }
        }
    }
}

// The burst's timed stop: the caption holds "Stop" for the duration, and a
// Stop pressed during it ends the sound at once. The burst is planned for
// the longest duration, so a sound that did not end at the Stop would still
// be playing long after the wait for silence gives up.
TEST(E2ePlay, StopDuringABurstEndsIt) {
    WorkFolder folder;
    Devices devices(folder, 330);
    devices.Add(parvexsim::StereoPreset(), "Sim");
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        Fields f;
        f.seconds = "120";
        Fill(parvex, f);
        parvex.Click(IDC_TONE_BURST);
        parvex.Click(IDC_PLAY);
        EXPECT_EQ(parvex.PlayCaption(), "Stop");
        EXPECT_TRUE(WaitSounding(devices.Wav(0), 0, 0.3));
        EXPECT_EQ(parvex.PlayCaption(), "Stop");
        parvex.Click(IDC_PLAY);
        EXPECT_EQ(parvex.PlayCaption(), "Play");
        EXPECT_TRUE(WaitRecording(devices.Wav(0), WholeSoundThenSilence(0))) << "the burst went on after Stop";
        parvex.Exit();
    }
    const Recording rec = ReadWav(devices.Wav(0));
    ASSERT_EQ(rec.channels, 2u);
    EXPECT_GE(Sounding(rec.samples[0]).count, 0.3 * rec.rate);
}

struct HalfRateCase {
    const char* name;
    double deviceRate;
    bool noRate;        // the device cannot tell its rate: the dialog holds 0
    int signalRadio;
    const char* frequency;
    bool refused;
    // Not refused for half the rate, but nothing can be planned without a
    // rate: a "Parvex" box says so, the engine's refusal or the dialog's own
    // of a tone that has no rate to be checked against.
    const char* box = nullptr;
    bool engineAsked = false;   // the box is the engine's refusal
};

constexpr const char* kNoRateBox = "The device reports no usable sample rate.";

// Play checks a tone against half the rate the engine reported, after
// rounding the frequency half up to whole hertz.
TEST(E2ePlay, HalfRateRefusal) {
    const HalfRateCase cases[] = {
        {"44100: 22050.5 refused", 44100, false, IDC_SINEWAVE, "22050.5", true},
        {"44100: burst 22050.5 refused", 44100, false, IDC_TONE_BURST, "22050.5", true},
        {"48000: 24001 refused", 48000, false, IDC_SINEWAVE, "24001", true},
        {"22050 (not in the list): 11026 refused", 22050, false, IDC_SINEWAVE, "11026", true},
        {"22050 (not in the list): 11025 passes", 22050, false, IDC_SINEWAVE, "11025", false},
        // Without a rate there is no half to check a tone against: the
        // dialog says the device reports none rather than blame the
        // frequency, and asks the engine nothing.
        {"rate 0: sine refused", 48000, true, IDC_SINEWAVE, "440", false, kNoRateBox},
        {"rate 0: burst refused", 48000, true, IDC_TONE_BURST, "10", false, kNoRateBox},
        // Not checked against the rate; the engine refuses them without one,
        // so that nothing shows "Stop" over silence.
        {"rate 0: pink noise refused", 48000, true, IDC_PINK_NOISE, "440", false, kNoRateBox, true},
        {"rate 0: sweep refused", 48000, true, IDC_LINEAR_SWEEP, "30000", false, kNoRateBox, true},
    };
    int clsid = 332;
    for (const HalfRateCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        Devices devices(folder, clsid++);
        parvexsim::DeviceSettings s = parvexsim::StereoPreset();
        s.sampleRate = c.deviceRate;
        s.supportedRates.push_back(22050);
        if (c.noRate) s.getSampleRateError = ASE_NotPresent;
        devices.Add(s, "Sim");
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        if (c.noRate) {
            EXPECT_EQ(parvex.ComboSelection(IDC_SAMPLE_RATE), -1);
        }
        parvex.SetText(IDC_FREQUENCY, c.frequency);
        parvex.Click(c.signalRadio);
        parvex.Click(IDC_PLAY);
        if (c.refused) {
            EXPECT_TRUE(parvex.WaitBoxes(1, 30000));
            EXPECT_EQ(parvex.Boxes(),
                      (std::vector<Box>{{"Frequency must be <= half the sample rate!", "Invalid parameter...", false}}));
            EXPECT_EQ(parvex.PlayCaption(), "Play");
        } else if (c.box != nullptr) {
            EXPECT_TRUE(parvex.WaitBoxes(1, 30000));
            EXPECT_EQ(parvex.Boxes(), (std::vector<Box>{{c.box, "Parvex", true}}));
            EXPECT_EQ(parvex.PlayCaption(), "Play");
        } else {
            EXPECT_EQ(parvex.PlayCaption(), "Stop");
            EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
        }
        parvex.Exit();
        const Lines log = ReadLines(folder.File("Dbg.Log"));
        // The entry point starts its generator (its "dwCountBuffers" line)
        // or refuses (its "Failed: ..." line) unless the dialog refused the
        // press first.
        const bool engineAsked = std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.find(" - dwCountBuffers: ") != std::string::npos || l.rfind("Failed: Play", 0) == 0;
        });
        EXPECT_EQ(engineAsked, c.box != nullptr ? c.engineAsked : !c.refused)
            << "a press the dialog refused reaches no play entry point";
    }
}

struct EngineRefusalCase {
    const char* name;
    double deviceRate;
    int signalRadio;
    const char* frequency;
};

// Tones that pass the dialog's half-rate check and that the engine refuses
// (its limit is 22050 Hz): the button stays at "Play", the box says what the
// engine refused, the log keeps the engine's line, and nothing sounds. A
// valid Play right after plays as usual.
TEST(E2ePlay, EngineRefusalStaysAtPlayAndSaysWhy) {
    const EngineRefusalCase cases[] = {
        {"48000: sine 23000", 48000, IDC_SINEWAVE, "23000"},
        {"48000: burst 23000", 48000, IDC_TONE_BURST, "23000"},
        {"96000: sine 30000", 96000, IDC_SINEWAVE, "30000"},
        // Rounded to whole hertz it is half of 44100, yet above the limit.
        {"44100: sine 22050.4", 44100, IDC_SINEWAVE, "22050.4"},
    };
    int clsid = 346;
    for (const EngineRefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        Devices devices(folder, clsid++);
        parvexsim::DeviceSettings s = parvexsim::StereoPreset();
        s.sampleRate = c.deviceRate;
        devices.Add(s, "Sim");
        {
            Parvex parvex(folder);
            ASSERT_NE(parvex.WaitDialog(), nullptr);
            Fields f;
            f.frequency = c.frequency;
            Fill(parvex, f);
            parvex.Click(c.signalRadio);
            parvex.Click(IDC_PLAY);
            EXPECT_TRUE(parvex.WaitBoxes(1, 30000));
            EXPECT_EQ(parvex.Boxes(), (std::vector<Box>{{"Frequency greater than 22050!", "Parvex", true}}));
            EXPECT_EQ(parvex.PlayCaption(), "Play");
            Sleep(200);
            EXPECT_EQ(parvex.PlayCaption(), "Play");

            parvex.SetText(IDC_FREQUENCY, "1000");
            parvex.Click(IDC_PLAY);
            EXPECT_EQ(parvex.PlayCaption(), "Stop");
            EXPECT_TRUE(WaitSounding(devices.Wav(0), 0, c.signalRadio == IDC_TONE_BURST ? 0.4 : 0.3));
            if (c.signalRadio != IDC_TONE_BURST) parvex.Click(IDC_PLAY);
            EXPECT_TRUE(parvex.WaitCaption("Play", 30000));
            EXPECT_TRUE(WaitRecording(devices.Wav(0), WholeSoundThenSilence(0)));
            parvex.Exit();
            EXPECT_EQ(parvex.Boxes().size(), 1u);
        }
        const Lines log = ReadLines(folder.File("Dbg.Log"));
        EXPECT_EQ(Count(log, "Failed: PlaySineWav - Frequency greater than 22050!"), 1u);
        const Recording rec = ReadWav(devices.Wav(0));
        ASSERT_EQ(rec.rate, static_cast<unsigned>(c.deviceRate));
        ASSERT_EQ(rec.channels, 2u);
        // Only the valid request sounded: one stretch, at its frequency.
        const std::vector<Span> segments = Segments(rec.samples[0], 2048);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_NEAR(SteadyFrequency(rec.samples[0], segments[0], rec.rate), 1000.0, 1.0);
    }
}

// The simulated stereo device with 1024-frame buffers at 48000 Hz (as
// `simreg preset stereo PreferredSize=1024` registers it).
parvexsim::DeviceSettings Stereo1024() {
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.preferredSize = 1024;
    return s;
}

// Waits until the recording has gone on for `seconds` beyond what it held
// when called.
bool RecordOn(const std::string& wav, double seconds) {
    const size_t now = ReadWav(wav).Frames();
    return WaitRecording(wav, [&](const Recording& r) { return r.Frames() >= now + seconds * r.rate; });
}

struct TooShortCase {
    const char* name;
    int signalRadio;
    const char* frequency;
    const char* seconds;
    const char* box;
    const char* least;     // the shortest duration the box names
    double leastSamples;   // what that duration plays: whole cycles, or whole buffers and the fade-out
};

// Requests that the generators cannot plan never show "Stop" over silence:
// the button stays at "Play", a box says what is too short and the shortest
// duration that plays, and nothing sounds. That duration then plays.
TEST(E2ePlay, RequestsTooShortToPlanStayAtPlayAndSayWhy) {
    const TooShortCase cases[] = {
        // One whole cycle; two (0.1 s) are the least, 0.075 s rounds up to them.
        {"burst 20 Hz for 0.05 s", IDC_TONE_BURST, "20", "0.05",
         "A 0.05 s burst at 20 Hz rounds to 1 whole cycle (half cycles round up), but a burst needs at least "
         "two. Enter at least 0.075 s, which plays 2 whole cycles (0.1 s).",
         "0.075", 4800},
        // 480 samples; a burst must be longer than one buffer: 22 cycles of
        // 48 samples (1056) are the fewest.
        {"burst 1000 Hz for 0.01 s", IDC_TONE_BURST, "1000", "0.01",
         "A 0.01 s burst at 1000 Hz rounds to 10 whole cycles, which fill 480 samples at 48000 Hz, but a burst "
         "must be longer than one buffer of 1024 samples. Enter at least 0.022 s, which plays 22 whole cycles.",
         "0.022", 1056},
        // 1.5 buffers round to two sweeping buffers, then the fade-out
        // buffer, whose first and last samples are 0.
        {"linear sweep of 0.01 s", IDC_LINEAR_SWEEP, "1000", "0.01",
         "A 0.01 s sweep at 48000 Hz lasts less than 1.5 buffers of 1024 samples, but a sweep plays whole "
         "buffers (half a buffer rounds up) and needs two. Enter at least 0.032 s.",
         "0.032", 3 * 1024 - 2},
    };
    int clsid = 360;
    for (const TooShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        Devices devices(folder, clsid++);
        devices.Add(Stereo1024(), "Sim");
        {
            Parvex parvex(folder);
            ASSERT_NE(parvex.WaitDialog(), nullptr);
            Fields f;
            f.frequency = c.frequency;
            f.seconds = c.seconds;
            Fill(parvex, f);
            parvex.Click(c.signalRadio);
            parvex.Click(IDC_PLAY);
            EXPECT_TRUE(parvex.WaitBoxes(1, 30000));
            EXPECT_EQ(parvex.Boxes(), (std::vector<Box>{{c.box, "Parvex", true}}));
            EXPECT_EQ(parvex.PlayCaption(), "Play");
            ASSERT_TRUE(RecordOn(devices.Wav(0), 0.5));
            EXPECT_EQ(Sounding(ReadWav(devices.Wav(0)).samples[0]).count, 0u) << "nothing sounded";
            EXPECT_EQ(parvex.PlayCaption(), "Play");

            parvex.SetText(IDC_SECONDS, c.least);
            parvex.Click(IDC_PLAY);
            EXPECT_EQ(parvex.PlayCaption(), "Stop");
            EXPECT_TRUE(parvex.WaitCaption("Play", 30000));
            EXPECT_TRUE(WaitRecording(devices.Wav(0), WholeSoundThenSilence(0)));
            parvex.Exit();
            EXPECT_EQ(parvex.Boxes().size(), 1u) << ::testing::PrintToString(parvex.Boxes());
        }
        const Recording rec = ReadWav(devices.Wav(0));
        ASSERT_EQ(rec.channels, 2u);
        const std::vector<Span> segments = Segments(rec.samples[0], 2048);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_NEAR(static_cast<double>(segments[0].count), c.leastSamples, 2.0);
    }
}

// Stop means stopped: Stop followed at once by Play plays the next tone. The
// first burst plays on the left channel only; between Stop and Play the right
// channel is chosen (while stopped it applies at once), so the right channel
// holds the second burst alone, and it lasts its whole duration. At 10 Hz a
// stopped burst fades out over a whole cycle, 100 ms, during which the
// generator is still busy.
TEST(E2ePlay, StopThenPlayAtOncePlaysTheWholeSecondBurst) {
    WorkFolder folder;
    Devices devices(folder, 364);
    devices.Add(Stereo1024(), "Sim");
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        Fields f;
        f.frequency = "10";
        f.seconds = "1.6";
        Fill(parvex, f);
        parvex.Click(IDC_TONE_BURST);
        parvex.Click(IDC_LEFT);
        parvex.Click(IDC_PLAY);
        EXPECT_TRUE(WaitSounding(devices.Wav(0), 0, 0.3));
        parvex.Click(IDC_PLAY);   // Stop
        EXPECT_EQ(parvex.PlayCaption(), "Play");
        parvex.Click(IDC_RIGHT);
        parvex.Click(IDC_PLAY);   // at once
        EXPECT_EQ(parvex.PlayCaption(), "Stop");
        EXPECT_TRUE(parvex.WaitCaption("Play", 60000));
        EXPECT_TRUE(WaitRecording(devices.Wav(0), WholeSoundThenSilence(1)));
        parvex.Exit();
        EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
    }
    const Recording rec = ReadWav(devices.Wav(0));
    ASSERT_EQ(rec.channels, 2u);
    const Span first = Sounding(rec.samples[0]);
    const Span second = Sounding(rec.samples[1]);
    EXPECT_GE(first.count, 0.3 * rec.rate);
    EXPECT_LT(first.count, 1.6 * rec.rate) << "the first burst was stopped";
    // 16 whole cycles of 4800 samples, from its first to its last sample.
    EXPECT_NEAR(static_cast<double>(second.count), 1.6 * rec.rate, 2.0);
    EXPECT_GE(second.first, first.first + first.count) << "the second burst follows the first";
    EXPECT_NEAR(SteadyFrequency(rec.samples[1], second, rec.rate), 10.0, 0.1);
}

// The same with a sine, as a user would do it: Stop, then Play at once. The
// tone sounds again, and long after the press it still sounds.
TEST(E2ePlay, StopThenPlayAtOnceOnASinePlaysAgain) {
    WorkFolder folder;
    Devices devices(folder, 365);
    devices.Add(Stereo1024(), "Sim");
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        Fields f;
        f.frequency = "440";
        Fill(parvex, f);
        parvex.Click(IDC_SINEWAVE);
        parvex.Click(IDC_PLAY);
        EXPECT_TRUE(WaitSounding(devices.Wav(0), 0, 0.3));
        parvex.Click(IDC_PLAY);   // Stop
        parvex.Click(IDC_PLAY);   // at once
        EXPECT_EQ(parvex.PlayCaption(), "Stop");
        // The recording is brought up to date every 32 buffers (0.68 s), so
        // what it holds now may lag the press by as much: a second and a
        // half later it is surely past it.
        const size_t pressed = ReadWav(devices.Wav(0)).Frames();
        EXPECT_TRUE(WaitRecording(devices.Wav(0),
                                  [&](const Recording& r) { return r.Frames() >= pressed + 1.6 * r.rate; }));
        const Recording rec = ReadWav(devices.Wav(0));
        const size_t from = pressed + static_cast<size_t>(1.0 * rec.rate);
        const size_t count = static_cast<size_t>(0.5 * rec.rate);
        EXPECT_GT(Peak(rec.samples[0], from, count), AmplitudeAt(12) * 0.9) << "silent after Stop and Play";
        EXPECT_NEAR(MeasureFrequency(rec.samples[0], from, count, rec.rate), 440.0, 1.0);
        parvex.Click(IDC_PLAY);
        EXPECT_EQ(parvex.PlayCaption(), "Play");
        parvex.Exit();
        EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
    }
}

// A listed pair that the device reports inactive only after createBuffers
// (its second output) is never played into: Play stays at "Play" with a box
// naming the pair as the output list shows it, and nothing sounds.
TEST(E2ePlay, APairReportedInactiveAfterCreateBuffersIsRefusedByName) {
    WorkFolder folder;
    Devices devices(folder, 366);
    parvexsim::DeviceSettings s = Stereo1024();
    s.outputs[1].active = false;
    devices.Add(s, "Sim");
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        ASSERT_EQ(parvex.ComboItems(IDC_OUTPUT), (Lines{"Out 1 / 2"}));
        for (int radio : {IDC_SINEWAVE, IDC_WHITE_NOISE, IDC_TONE_BURST}) {
            SCOPED_TRACE(radio);
            parvex.ClearBoxes();
            parvex.Click(radio);
            parvex.Click(IDC_PLAY);
            EXPECT_TRUE(parvex.WaitBoxes(1, 30000));
            EXPECT_EQ(parvex.Boxes(),
                      (std::vector<Box>{{"Out 1 / 2 cannot play: the device does not offer both of its channels "
                                         "as outputs. Choose another output.",
                                         "Parvex", true}}));
            EXPECT_EQ(parvex.PlayCaption(), "Play");
        }
        ASSERT_TRUE(RecordOn(devices.Wav(0), 0.5));
        parvex.Exit();
    }
    const Lines log = ReadLines(folder.File("Dbg.Log"));
    EXPECT_EQ(Count(log, "Failed: PlaySineWav - output pair not usable!"), 2u);
    EXPECT_EQ(Count(log, "Failed: PlayWhiteNoise - output pair not usable!"), 1u);
    const Recording rec = ReadWav(devices.Wav(0));
    ASSERT_EQ(rec.channels, 2u);
    EXPECT_EQ(Sounding(rec.samples[0]).count, 0u);
    EXPECT_EQ(Sounding(rec.samples[1]).count, 0u);
    for (const std::string& e : devices.Events(0)) EXPECT_EQ(e.find("violation"), std::string::npos) << e;
}

// A driver with an output of another sample type among its outputs, which
// also switches before start and after stop: Parvex starts, plays a pair of
// the output type, never writes the foreign channel's pair or past any half,
// and exits cleanly.
TEST(E2ePlay, AMisbehavingDriverStillPlaysItsUsablePair) {
    WorkFolder folder;
    Devices devices(folder, 310);
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.outputs = parvexsim::NumberedChannels(4, ASIOSTInt32LSB, "Out ");
    s.outputs[1].type = ASIOSTInt16LSB;
    s.switchBeforeStart = true;
    s.switchAfterStop = true;
    devices.Add(s, "Sim Mixed");
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        // Pair 0 mixes in the foreign channel, so it is not offered: the
        // list holds only pair 1, selected from the start.
        ASSERT_EQ(parvex.ComboItems(IDC_OUTPUT), (Lines{"Out 3 / 4"}));
        Fill(parvex, Fields{});
        parvex.Click(IDC_BOTH);
        parvex.Click(IDC_SINEWAVE);
        parvex.Click(IDC_PLAY);
        // Recorded channel 1 is output 3, the pair's left.
        EXPECT_TRUE(WaitSounding(devices.Wav(0), 1, 0.3));
        parvex.Click(IDC_PLAY);
        Sleep(200);
        EXPECT_TRUE(parvex.Responsive());
        parvex.Exit();
        EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
        EXPECT_EQ(parvex.ExitCode(), 0u);
    }
    const Lines events = devices.Events(0);
    EXPECT_TRUE(Contains(events, "1 bufferSwitch before start")) << ::testing::PrintToString(events);
    EXPECT_TRUE(Contains(events, "1 bufferSwitch after stop")) << ::testing::PrintToString(events);
    for (const std::string& e : events) EXPECT_EQ(e.find("violation"), std::string::npos) << e;
    // The device records the channels of the first one's type: outputs 1, 3 and 4.
    const Recording rec = ReadWav(devices.Wav(0));
    ASSERT_EQ(rec.channels, 3u);
    EXPECT_EQ(Sounding(rec.samples[0]).count, 0u);
    EXPECT_GT(Sounding(rec.samples[1]).count, 0u);
    EXPECT_EQ(Differences(rec.samples[1], rec.samples[2], 0, rec.Frames()), 0u);
}

// A device that stops switching while a 5 s sweep plays: Stop gives up
// waiting after about half a second, and a Play with other sweep values
// finds the old sweep still writing. It says so, as it does for every other
// signal, and the button stays at "Play": taken as a restart of the old
// sweep, the request would show "Stop" for the new duration while nothing
// of it played.
TEST(E2ePlay, ASweepAfterAStalledStopIsRefusedAsBusy) {
    int clsid = 710;
    for (int radio : {IDC_LINEAR_SWEEP, IDC_LOG_SWEEP}) {
        SCOPED_TRACE(radio == IDC_LINEAR_SWEEP ? "linear sweep" : "log sweep");
        WorkFolder folder;
        Devices devices(folder, clsid++);
        parvexsim::DeviceSettings s = parvexsim::StereoPreset();
        // The device writes its recording every 32 buffers: the file holds
        // the last buffer once the stream has stalled.
        s.switchLimit = 256;
        devices.Add(s, "Sim");
        {
            Parvex parvex(folder);
            ASSERT_NE(parvex.WaitDialog(), nullptr);
            Fields first;
            first.seconds = "5";
            Fill(parvex, first);
            parvex.Click(radio);
            parvex.Click(IDC_PLAY);
            ASSERT_EQ(parvex.PlayCaption(), "Stop");
            // The stream has stalled once all its buffers are recorded.
            const size_t frames = 256u * static_cast<size_t>(s.preferredSize);
            ASSERT_TRUE(WaitRecording(devices.Wav(0), [&](const Recording& r) { return r.Frames() >= frames; }));
            parvex.Click(IDC_PLAY);
            EXPECT_EQ(parvex.PlayCaption(), "Play");
            Fields other;
            other.seconds = "3";
            other.sweepStart = "100";
            other.sweepEnd = "1000";
            Fill(parvex, other);
            parvex.Click(IDC_PLAY);
            EXPECT_EQ(parvex.PlayCaption(), "Play");
            EXPECT_TRUE(parvex.WaitBoxes(1, 30000));
            Sleep(300);
            EXPECT_EQ(parvex.Boxes(),
                      (std::vector<Box>{{"The previous signal is still playing out on the device. Press Play "
                                         "again once it has ended.",
                                         "Parvex", true}}));
            EXPECT_EQ(parvex.PlayCaption(), "Play");
            parvex.Exit();
        }
        const Lines log = ReadLines(folder.File("Dbg.Log"));
        const auto refused = std::find(log.begin(), log.end(), "Failed: PlaySweepWav - generator still active!");
        ASSERT_NE(refused, log.end());
        EXPECT_EQ(*(refused - 1), "GenerateSweepWav - dwCountBuffers: 256") << "asked after the stall";
        EXPECT_EQ(Count(log, "Failed: PlaySweepWav - generator still active!"), 1u);
    }
}

}  // namespace
