// Changes while Parvex.exe plays or stands: radio and note changes that
// restart playback, sample-rate changes (accepted and refused), the device
// list ('*' devices, a change of device), reset requests sent by the device
// (and a rebuild that fails), and the races between timed-stop workers,
// restarts, resets and the exit.
#include "E2eHarness.h"

namespace {

using namespace e2e;

::testing::Environment* const kAsioKey = ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

// The stretches of sound of a channel, split where a restart stopped it.
std::vector<Span> RestartSegments(const std::vector<double>& x) { return Segments(x, 256); }

struct ChangeCase {
    const char* name;
    int signalRadio;                          // the signal playing first
    std::function<void(Parvex&)> change;      // done while it plays
    bool restarts;                            // two stretches of sound, else one
    std::function<void(const Recording&, const Span&)> checkAfter;  // the last stretch
};

// Playing a 1000 Hz sine (or noise) on both channels of the stereo device,
// then a change once 0.3 s of it has been recorded; stopped once 0.3 s of
// the setting after the change has been recorded.
TEST(E2eChange, ChangesWhilePlayingRestartWithTheNewSetting) {
    const ChangeCase cases[] = {
        {"channel radio: both to left", IDC_SINEWAVE, [](Parvex& p) { p.Click(IDC_LEFT); }, true,
         [](const Recording& r, const Span& s) {
             EXPECT_EQ(Sounding(r.samples[1], s.first, s.first + s.count).count, 0u) << "right silent";
             EXPECT_NEAR(SteadyFrequency(r.samples[0], s, r.rate), 1000.0, 1.0);
         }},
        {"note list: A5", IDC_SINEWAVE, [](Parvex& p) { p.SelectNote(69); }, true,
         [](const Recording& r, const Span& s) {
             EXPECT_NEAR(SteadyFrequency(r.samples[0], s, r.rate), 880.0, 1.0);
             EXPECT_EQ(Differences(r.samples[0], r.samples[1], s.first, s.count), 0u);
         }},
        {"signal radio: sine to white noise", IDC_SINEWAVE, [](Parvex& p) { p.Click(IDC_WHITE_NOISE); }, true,
         [](const Recording& r, const Span& s) {
             EXPECT_NEAR(DifferenceRatio(r.samples[0], s.first, s.count), 2.0, 0.2);
         }},
        {"note list while noise plays: no restart", IDC_PINK_NOISE, [](Parvex& p) { p.SelectNote(69); }, false,
         [](const Recording& r, const Span& s) {
             EXPECT_LT(DifferenceRatio(r.samples[0], s.first, s.count), 1.0);
         }},
    };
    int clsid = 350;
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        Devices devices(folder, clsid++);
        devices.Add(parvexsim::StereoPreset(), "Sim");
        {
            Parvex parvex(folder);
            ASSERT_NE(parvex.WaitDialog(), nullptr);
            parvex.SetText(IDC_FREQUENCY, "1000");
            parvex.Click(c.signalRadio);
            parvex.Click(IDC_PLAY);
            ASSERT_EQ(parvex.PlayCaption(), "Stop");
            ASSERT_TRUE(WaitSounding(devices.Wav(0), 0, 0.3));
            c.change(parvex);
            // Without a restart the one stretch simply goes on.
            const double soFar = c.restarts ? 0.3 : 0.6;
            ASSERT_TRUE(WaitRecording(devices.Wav(0), [&](const Recording& r) {
                if (r.channels == 0) return false;
                const std::vector<Span> s = RestartSegments(r.samples[0]);
                return s.size() == (c.restarts ? 2u : 1u) && s.back().count >= soFar * r.rate;
            }));
            EXPECT_EQ(parvex.PlayCaption(), "Stop") << "the restart left the dialog stopped";
            if (c.change && std::string(c.name).find("note") != std::string::npos) {
                EXPECT_EQ(parvex.Text(IDC_FREQUENCY), "880.00000000000");
            }
            parvex.Click(IDC_PLAY);
            EXPECT_EQ(parvex.PlayCaption(), "Play");
            Sleep(200);
            parvex.Exit();
            EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
        }
        const Recording rec = ReadWav(devices.Wav(0));
        ASSERT_EQ(rec.channels, 2u);
        const std::vector<Span> segments = RestartSegments(rec.samples[0]);
        ASSERT_EQ(segments.size(), c.restarts ? 2u : 1u);
        const Span& first = segments.front();
        if (c.restarts) {
            // Before the change: the first setting, both channels alike.
            EXPECT_EQ(Differences(rec.samples[0], rec.samples[1], first.first, first.count), 0u);
            EXPECT_NEAR(SteadyFrequency(rec.samples[0], first, rec.rate), 1000.0, 1.0);
            // The two presses are 50 ms apart, yet how much silence the device
            // records between them depends on how the machine keeps up: only
            // the split into two stretches is certain.
        }
        c.checkAfter(rec, segments.back());
    }
}

// While stopped a channel radio takes effect at once, and signal radios and
// notes start nothing.
TEST(E2eChange, ChangesWhileStoppedStartNothing) {
    WorkFolder folder;
    Devices devices(folder, 360);
    devices.Add(parvexsim::StereoPreset(), "Sim");
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        parvex.Click(IDC_PINK_NOISE);
        parvex.SelectNote(60);
        parvex.Click(IDC_SINEWAVE);
        parvex.Click(IDC_RIGHT);
        Sleep(300);
        EXPECT_EQ(parvex.PlayCaption(), "Play");
        parvex.Click(IDC_PLAY);
        ASSERT_TRUE(WaitSounding(devices.Wav(0), 1, 0.3));
        parvex.Click(IDC_PLAY);
        Sleep(200);
        parvex.Exit();
    }
    const Recording rec = ReadWav(devices.Wav(0));
    ASSERT_EQ(rec.channels, 2u);
    EXPECT_EQ(Sounding(rec.samples[0]).count, 0u) << "left silent";
    const std::vector<Span> segments = Segments(rec.samples[1], 256);
    ASSERT_EQ(segments.size(), 1u) << "only the one Play sounded";
    // Note 60 is C5.
    EXPECT_NEAR(SteadyFrequency(rec.samples[1], segments[0], rec.rate), 523.25, 1.0);
}

// A new rate while playing: playback stops, the device runs at the new rate
// (a new buffer set, so a new recording file), and the next Play sounds at
// the new rate on the pair the output list shows.
TEST(E2eChange, SampleRateChangeWhilePlaying) {
    WorkFolder folder;
    Devices devices(folder, 362);
    devices.Add(parvexsim::EightChannelPreset(), "Sim");
    int shownPair = -1;
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        ASSERT_EQ(parvex.ComboSelection(IDC_SAMPLE_RATE), 4);
        parvex.SelectCombo(IDC_OUTPUT, 2);
        parvex.SetText(IDC_FREQUENCY, "1000");
        parvex.Click(IDC_PLAY);
        ASSERT_EQ(parvex.PlayCaption(), "Stop");
        // Enough of the tone to measure, however fast the machine records.
        ASSERT_TRUE(WaitSounding(devices.Wav(0), 4, 0.3));
        parvex.SelectCombo(IDC_SAMPLE_RATE, 3);  // 96000
        EXPECT_EQ(parvex.PlayCaption(), "Play");
        EXPECT_EQ(parvex.ComboSelection(IDC_SAMPLE_RATE), 3);
        EXPECT_EQ(parvex.Text(IDC_SAMPLE_RATE), "96000");
        shownPair = parvex.ComboSelection(IDC_OUTPUT);
        ASSERT_GE(shownPair, 0);
        parvex.Click(IDC_PLAY);
        EXPECT_EQ(parvex.PlayCaption(), "Stop");
        ASSERT_TRUE(WaitSounding(devices.Wav(0, 2), static_cast<size_t>(2 * shownPair), 0.3));
        parvex.Click(IDC_PLAY);
        Sleep(200);
        parvex.Exit();
        EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
    }
    const Lines log = ReadLines(folder.File("Dbg.Log"));
    EXPECT_TRUE(Contains(log, "Set sample rate: 96000"));
    const Recording before = ReadWav(devices.Wav(0));
    ASSERT_EQ(before.rate, 48000u);
    EXPECT_NEAR(SteadyFrequency(before.samples[4], Sounding(before.samples[4]), before.rate), 1000.0, 1.0);
    const Recording after = ReadWav(devices.Wav(0, 2));
    ASSERT_EQ(after.rate, 96000u);
    ASSERT_EQ(after.channels, 8u);
    for (size_t ch = 0; ch < 8; ++ch) {
        const bool shown = ch / 2 == static_cast<size_t>(shownPair);
        EXPECT_EQ(Sounding(after.samples[ch]).count != 0, shown)
            << "channel " << ch << ", the output list shows pair " << shownPair;
    }
    if (shownPair >= 0) {
        const std::vector<double>& x = after.samples[static_cast<size_t>(2 * shownPair)];
        EXPECT_NEAR(SteadyFrequency(x, Sounding(x), after.rate), 1000.0, 1.0);
    }
}

struct RefusedRateCase {
    const char* name;
    ASIOError canSampleRateAnswer;  // to a rate the device does not support
    int keptFile;                   // the recording the refused change leaves playing
    const char* refusalLine;
};

// A rate the device refuses, either when asked whether it can take it (the
// stream goes on untouched) or when told to set it (canSampleRate answers an
// error the engine does not take for a refusal; the buffer set was released,
// so it is built again on the driver at its rate, into a new recording). The
// message, the list shows the rate the device still runs at, and Play sounds
// at it; a later change to a rate the device takes, and the exit, work as
// usual.
TEST(E2eChange, RefusedSampleRateShowsItsMessageAndPlaysOn) {
    const RefusedRateCase cases[] = {
        {"canSampleRate refuses", ASE_NoClock, 1, "...or perhaps requested sample rate is not supported: 192000"},
        {"setSampleRate refuses", ASE_InvalidParameter, 2, "Couldn't set sound card to requested sample rate: 192000"},
    };
    int clsid = 364;
    for (const RefusedRateCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        Devices devices(folder, clsid++);
        parvexsim::DeviceSettings s = parvexsim::StereoPreset();
        s.supportedRates = {44100, 48000};
        s.canSampleRateRefusal = c.canSampleRateAnswer;
        devices.Add(s, "Sim");
        {
            Parvex parvex(folder);
            ASSERT_NE(parvex.WaitDialog(), nullptr);
            parvex.SetText(IDC_FREQUENCY, "1000");
            parvex.SelectCombo(IDC_SAMPLE_RATE, 2);  // 192000
            EXPECT_TRUE(parvex.WaitBoxes(1, 30000));
            EXPECT_EQ(parvex.Boxes(),
                      (std::vector<Box>{{"Can't set sample rate to requested value!", "Parvex", false}}));
            EXPECT_EQ(parvex.ComboSelection(IDC_SAMPLE_RATE), 4);
            EXPECT_EQ(parvex.Text(IDC_SAMPLE_RATE), "48000");
            parvex.Click(IDC_PLAY);
            EXPECT_EQ(parvex.PlayCaption(), "Stop");
            EXPECT_TRUE(WaitSounding(devices.Wav(0, c.keptFile), 0, 0.3));
            parvex.Click(IDC_PLAY);
            EXPECT_EQ(parvex.PlayCaption(), "Play");

            parvex.SelectCombo(IDC_SAMPLE_RATE, 5);  // 44100
            EXPECT_EQ(parvex.ComboSelection(IDC_SAMPLE_RATE), 5);
            parvex.Click(IDC_PLAY);
            EXPECT_EQ(parvex.PlayCaption(), "Stop");
            EXPECT_TRUE(WaitSounding(devices.Wav(0, c.keptFile + 1), 0, 0.3));
            parvex.Click(IDC_PLAY);
            parvex.Exit();
            EXPECT_EQ(parvex.ExitCode(), 0u);
            EXPECT_EQ(parvex.Boxes().size(), 1u) << ::testing::PrintToString(parvex.Boxes());
        }
        const Lines log = ReadLines(folder.File("Dbg.Log"));
        EXPECT_TRUE(Contains(log, c.refusalLine));
        EXPECT_TRUE(Contains(log, "Failed: ASIOSetSampleRate - ASIO system not initialized!"));
        EXPECT_TRUE(Contains(log, "Set sample rate: 44100"));
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "Shutting down debug logging system...");
        for (const std::string& e : devices.Events(0)) EXPECT_EQ(e.find("violation"), std::string::npos) << e;
        const Recording kept = ReadWav(devices.Wav(0, c.keptFile));
        ASSERT_EQ(kept.rate, 48000u);
        ASSERT_EQ(kept.channels, 2u);
        EXPECT_NEAR(SteadyFrequency(kept.samples[0], Sounding(kept.samples[0]), kept.rate), 1000.0, 1.0);
        const Recording changed = ReadWav(devices.Wav(0, c.keptFile + 1));
        ASSERT_EQ(changed.rate, 44100u);
        ASSERT_EQ(changed.channels, 2u);
        EXPECT_NEAR(SteadyFrequency(changed.samples[0], Sounding(changed.samples[0]), changed.rate), 1000.0, 1.0);
    }
}

// The device streams at start-up, then refuses the start of the stream
// rebuilt for a new rate and the next one: Play says so and stays at "Play"
// while the device refuses, and the Play after that starts the stream and
// the tone.
TEST(E2eChange, RateChangeWhoseStartIsRefusedIsStartedByPlay) {
    WorkFolder folder;
    Devices devices(folder, 394);
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.refusedStarts = {2, 3};
    devices.Add(s, "Sim");
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        parvex.SetText(IDC_FREQUENCY, "1000");
        parvex.SelectCombo(IDC_SAMPLE_RATE, 3);  // 96000
        EXPECT_EQ(parvex.ComboSelection(IDC_SAMPLE_RATE), 3);
        EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
        parvex.Click(IDC_PLAY);
        EXPECT_TRUE(parvex.WaitBoxes(1, 30000));
        EXPECT_EQ(parvex.Boxes(), (std::vector<Box>{{"Can't start!", "Parvex", true}}));
        EXPECT_EQ(parvex.PlayCaption(), "Play");
        parvex.Click(IDC_PLAY);
        EXPECT_EQ(parvex.PlayCaption(), "Stop");
        EXPECT_TRUE(WaitSounding(devices.Wav(0, 2), 0, 0.3));
        parvex.Click(IDC_PLAY);
        EXPECT_TRUE(WaitRecording(devices.Wav(0, 2), WholeSoundThenSilence(0)));
        parvex.Exit();
        EXPECT_EQ(parvex.Boxes().size(), 1u);
    }
    const Lines log = ReadLines(folder.File("Dbg.Log"));
    EXPECT_EQ(Count(log, "Can't start!"), 2u) << "the rebuild's start and the first Play's";
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("GenerateSineWav - dwCountBuffers: ", 0) == 0; }),
              1);
    const Lines events = devices.Events(0);
    EXPECT_EQ(Count(events, "2 start failed"), 2u) << ::testing::PrintToString(events);
    EXPECT_EQ(Count(events, "2 start"), 1u) << ::testing::PrintToString(events);
    const Recording rec = ReadWav(devices.Wav(0, 2));
    ASSERT_EQ(rec.rate, 96000u);
    ASSERT_EQ(rec.channels, 2u);
    const Span tone = Sounding(rec.samples[0]);
    EXPECT_GE(tone.count, 0.3 * rec.rate);
    EXPECT_NEAR(SteadyFrequency(rec.samples[0], tone, rec.rate), 1000.0, 1.0);
}

// A device that failed at start-up is marked '*': choosing it is refused and
// the device that runs stays selected.
TEST(E2eChange, UnavailableDeviceIsRefused) {
    WorkFolder folder;
    Devices devices(folder, 366);
    devices.AddBroken();
    devices.Add(parvexsim::StereoPreset(), "Sim");
    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);
    EXPECT_EQ(parvex.ComboItems(IDC_DEVICE), (Lines{"*" + devices.Name(0) + " N/A", devices.Name(1)}));
    EXPECT_EQ(parvex.ComboSelection(IDC_DEVICE), 1);
    parvex.SelectCombo(IDC_DEVICE, 0);
    EXPECT_TRUE(parvex.WaitBoxes(1, 30000));
    EXPECT_EQ(parvex.Boxes(), (std::vector<Box>{{"Device is not available!", "Parvex", true}}));
    EXPECT_EQ(parvex.ComboSelection(IDC_DEVICE), 1);
    // Choosing the device that is already selected does nothing either.
    parvex.SelectCombo(IDC_DEVICE, 1);
    Sleep(300);
    parvex.Exit();
    EXPECT_EQ(parvex.Boxes().size(), 1u);
    const Lines log = ReadLines(folder.File("Dbg.Log"));
    EXPECT_FALSE(Contains(log, "App received reset request!"));
    EXPECT_EQ(ReadFileBytes(folder.File("ASIOConfig.txt")), "1");
}

// Another device: playback stops, the engine is rebuilt on it by a worker,
// the output list shows its pairs, and the next Play sounds on it.
TEST(E2eChange, DeviceChangeRebuildsOnTheNewDevice) {
    WorkFolder folder;
    Devices devices(folder, 368);
    devices.Add(parvexsim::StereoPreset(), "Stereo");
    devices.Add(parvexsim::EightChannelPreset(), "Eight");
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        parvex.Click(IDC_PLAY);
        ASSERT_EQ(parvex.PlayCaption(), "Stop");
        Sleep(200);
        parvex.SelectCombo(IDC_DEVICE, 1);
        EXPECT_EQ(parvex.PlayCaption(), "Play");
        EXPECT_TRUE(WaitFor([&] { return parvex.ComboItems(IDC_OUTPUT).size() == 4; }, 30000));
        EXPECT_EQ(parvex.ComboItems(IDC_OUTPUT), (Lines{"Out 1 / 2", "Out 3 / 4", "Out 5 / 6", "Out 7 / 8"}));
        EXPECT_EQ(parvex.ComboSelection(IDC_OUTPUT), 0);
        EXPECT_EQ(parvex.ComboSelection(IDC_DEVICE), 1);
        EXPECT_TRUE(WaitFor([&] { return Contains(devices.Events(1), "1 start"); }, 30000));
        Sleep(600);  // the rebuild's half-second check of the stream
        parvex.SelectCombo(IDC_OUTPUT, 1);
        parvex.Click(IDC_LEFT);
        parvex.Click(IDC_PLAY);
        EXPECT_EQ(parvex.PlayCaption(), "Stop");
        EXPECT_TRUE(WaitSounding(devices.Wav(1), 2, 0.2));
        parvex.Click(IDC_PLAY);
        Sleep(200);
        parvex.Exit();
        EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
    }
    EXPECT_EQ(ReadFileBytes(folder.File("ASIOConfig.txt")), "1");
    const Lines log = ReadLines(folder.File("Dbg.Log"));
    EXPECT_EQ(Count(log, "App received reset request!"), 1u);
    EXPECT_TRUE(Contains(devices.Events(0), "1 release"));
    const Recording rec = ReadWav(devices.Wav(1));
    ASSERT_EQ(rec.channels, 8u);
    for (size_t ch = 0; ch < 8; ++ch) EXPECT_EQ(Sounding(rec.samples[ch]).count != 0, ch == 2) << ch;
}

// The device asks for a reset while a sine plays: playback stops, the engine
// is rebuilt on the same device with the checked channel, and plays again.
TEST(E2eChange, ResetRequestDuringPlayback) {
    WorkFolder folder;
    Devices devices(folder, 370);
    devices.Add(parvexsim::StereoPreset(), "Sim");
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        parvex.Click(IDC_RIGHT);
        parvex.Click(IDC_PLAY);
        ASSERT_EQ(parvex.PlayCaption(), "Stop");
        Sleep(200);
        ASSERT_TRUE(parvexsim::RequestReset(devices.Clsid(0)));
        EXPECT_TRUE(parvex.WaitCaption("Play", 30000));
        EXPECT_TRUE(WaitFor([&] { return Contains(devices.Events(0), "2 start"); }, 30000));
        Sleep(600);
        EXPECT_EQ(parvex.ComboItems(IDC_OUTPUT), (Lines{"Out 1 / 2"}));
        parvex.Click(IDC_PLAY);
        EXPECT_EQ(parvex.PlayCaption(), "Stop");
        EXPECT_TRUE(WaitSounding(devices.Wav(0, 2), 1, 0.3));
        parvex.Click(IDC_PLAY);
        Sleep(200);
        parvex.Exit();
        EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
    }
    const Lines log = ReadLines(folder.File("Dbg.Log"));
    EXPECT_EQ(Count(log, "App received reset request!"), 1u);
    EXPECT_EQ(Count(log, "Updating ASIO Configuration file!"), 1u)
        << "written at the first start; a reset onto the device already recorded writes nothing";
    const Recording rec = ReadWav(devices.Wav(0, 2));
    ASSERT_EQ(rec.channels, 2u);
    EXPECT_EQ(Sounding(rec.samples[0]).count, 0u) << "the checked Right still applies after the reset";
    EXPECT_GT(Sounding(rec.samples[1]).count, 0.2 * rec.rate);
}

// The device cannot be reopened when it asks for a reset: the warning, and
// the dialog stays up without an engine, answering and ending cleanly.
TEST(E2eChange, ResetWhoseRebuildFails) {
    WorkFolder folder;
    Devices devices(folder, 372);
    devices.Add(parvexsim::StereoPreset(), "Sim");
    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);
    devices.Break(0);
    ASSERT_TRUE(parvexsim::RequestReset(devices.Clsid(0)));
    EXPECT_TRUE(parvex.WaitBoxes(1, 30000));
    EXPECT_EQ(parvex.Boxes(), (std::vector<Box>{{"Can't interface with the ASIO driver!", "Parvex", true}}));
    EXPECT_TRUE(parvex.Responsive());
    // Without an engine nothing can sound: a press leaves "Play" and says so.
    parvex.Click(IDC_PLAY);
    EXPECT_TRUE(parvex.WaitBoxes(2, 30000));
    EXPECT_EQ(parvex.PlayCaption(), "Play");
    EXPECT_EQ(parvex.Boxes().back(), (Box{"Can't interface with the ASIO driver!", "Parvex", true}));
    parvex.SelectCombo(IDC_SAMPLE_RATE, 3);
    EXPECT_TRUE(parvex.Responsive());
    parvex.Exit();
    EXPECT_EQ(parvex.ExitCode(), 0u);
    const Lines log = ReadLines(folder.File("Dbg.Log"));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Shutting down debug logging system...");
}

// A timed-stop worker must end only its own playback: Stop and a new Play
// between two of its checks leave the new signal playing.
TEST(E2eChange, TimedStopDoesNotEndANewerPlayback) {
    WorkFolder folder;
    Devices devices(folder, 374);
    devices.Add(parvexsim::StereoPreset(), "Sim");
    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);
    parvex.SetText(IDC_SECONDS, "0.6");
    parvex.Click(IDC_TONE_BURST);
    parvex.Click(IDC_PLAY);
    Sleep(200);
    parvex.Click(IDC_PLAY);           // Stop
    parvex.Click(IDC_PINK_NOISE);
    parvex.Click(IDC_PLAY);           // noise until stopped, within the burst's 0.6 s
    ASSERT_EQ(parvex.PlayCaption(), "Stop");
    Sleep(1200);
    EXPECT_EQ(parvex.PlayCaption(), "Stop") << "the burst's worker ended the noise";
    parvex.Exit();
    EXPECT_EQ(parvex.ExitCode(), 0u);
}

// A reset request followed at once by Exit: the tear-down meets the rebuild
// on its worker; the program ends in time and closes its log.
TEST(E2eChange, ExitDuringAResetRebuild) {
    for (int delayMs : {0, 20, 100, 300}) {
        SCOPED_TRACE(delayMs);
        WorkFolder folder;
        Devices devices(folder, 376);
        devices.Add(parvexsim::StereoPreset(), "Sim");
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        parvex.Click(IDC_PLAY);
        ASSERT_TRUE(parvexsim::RequestReset(devices.Clsid(0)));
        EXPECT_TRUE(WaitFor([&] { return Contains(ReadLines(folder.File("Dbg.Log")), "App received reset request!"); },
                            30000));
        Sleep(static_cast<DWORD>(delayMs));
        parvex.Exit();
        EXPECT_EQ(parvex.ExitCode(), 0u);
        const Lines log = ReadLines(folder.File("Dbg.Log"));
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "Shutting down debug logging system...");
        const Lines events = devices.Events(0);
        const auto ending = [&](const std::string& suffix) {
            return std::count_if(events.begin(), events.end(), [&](const std::string& e) {
                return e.size() > suffix.size() && e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0;
            });
        };
        EXPECT_EQ(ending(" create"), ending(" release"))
            << "every driver object made was released: " << ::testing::PrintToString(events);
    }
}

// After a reset the new engine sweeps as the checked radio says.
TEST(E2eChange, ResetKeepsTheCheckedSweepKind) {
    WorkFolder folder;
    Devices devices(folder, 378);
    devices.Add(parvexsim::StereoPreset(), "Sim");
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        parvex.SetText(IDC_SWEEP_START, "200");
        parvex.SetText(IDC_SWEEP_END, "2000");
        parvex.SetText(IDC_SECONDS, "0.5");
        parvex.Click(IDC_LOG_SWEEP);
        ASSERT_TRUE(parvexsim::RequestReset(devices.Clsid(0)));
        EXPECT_TRUE(WaitFor([&] { return Contains(devices.Events(0), "2 start"); }, 30000));
        Sleep(800);
        parvex.Click(IDC_PLAY);
        EXPECT_TRUE(parvex.WaitCaption("Play", 30000));
        EXPECT_TRUE(WaitRecording(devices.Wav(0, 2), WholeSoundThenSilence(0)));
        parvex.Exit();
    }
    const Recording rec = ReadWav(devices.Wav(0, 2));
    ASSERT_EQ(rec.channels, 2u);
    const Span span = Sounding(rec.samples[0]);
    ASSERT_GT(span.count, 0u);
    const size_t tenth = span.count / 10;
    EXPECT_NEAR(MeasureFrequency(rec.samples[0], span.first + span.count / 2 - tenth / 2, tenth, rec.rate), 632.0, 80.0)
        << "a linear sweep would be near 1100 Hz half-way";
}

// A device change onto a device that runs at another rate: the rate list
// shows that rate and the half-rate check uses it.
TEST(E2eChange, DeviceChangeShowsTheNewDevicesRate) {
    WorkFolder folder;
    Devices devices(folder, 379);
    devices.Add(parvexsim::StereoPreset(), "Stereo");
    parvexsim::DeviceSettings eight = parvexsim::EightChannelPreset();
    eight.sampleRate = 96000;
    devices.Add(eight, "Eight");
    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);
    ASSERT_EQ(parvex.ComboSelection(IDC_SAMPLE_RATE), 4);
    parvex.SelectCombo(IDC_DEVICE, 1);
    EXPECT_TRUE(WaitFor([&] { return parvex.ComboSelection(IDC_SAMPLE_RATE) == 3; }, 30000));
    EXPECT_TRUE(WaitFor([&] { return Contains(devices.Events(1), "1 start"); }, 30000));
    Sleep(800);
    // Above half of 48000, below half of 96000: the dialog lets it through,
    // so the engine's own limit is what refuses it, not the half-rate check.
    parvex.SetText(IDC_FREQUENCY, "30000");
    parvex.Click(IDC_PLAY);
    EXPECT_TRUE(parvex.WaitBoxes(1, 30000));
    EXPECT_EQ(parvex.Boxes(), (std::vector<Box>{{"Frequency greater than 22050!", "Parvex", true}}));
    EXPECT_EQ(parvex.PlayCaption(), "Play");
    parvex.Exit();
}

// A device change whose device no longer opens falls back to the first that
// does: the device list then selects the device that opened and marks the
// one that failed.
TEST(E2eChange, DeviceChangeFallbackSelectsTheDeviceThatOpened) {
    WorkFolder folder;
    Devices devices(folder, 390);
    devices.Add(parvexsim::StereoPreset(), "Stereo");
    devices.Add(parvexsim::EightChannelPreset(), "Eight");
    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);
    devices.Break(1);
    parvex.SelectCombo(IDC_DEVICE, 1);
    EXPECT_TRUE(WaitFor([&] { return Contains(devices.Events(0), "2 start"); }, 30000));
    EXPECT_TRUE(WaitFor([&] { return parvex.ComboSelection(IDC_DEVICE) == 0; }, 30000));
    EXPECT_EQ(parvex.ComboItems(IDC_DEVICE), (Lines{devices.Name(0), "*" + devices.Name(1) + " N/A"}));
    EXPECT_EQ(parvex.ComboItems(IDC_OUTPUT), (Lines{"Out 1 / 2"}));
    EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
    Sleep(800);
    parvex.Exit();
    EXPECT_EQ(ReadFileBytes(folder.File("ASIOConfig.txt")), "0");
}

// A device registered with simreg, as the run command registers its devices,
// and a reset asked for with simreg, as a user would: the dialog lists the
// device, plays through it and rebuilds on the request.
TEST(E2eChange, SimregRegisteredDeviceAndResetCommand) {
    WorkFolder folder;
    const std::string clsid = parvexsim::ClsidToString(parvexsim::TestClsid(392));
    ASSERT_EQ(RunTool(SimregExe(), "add " + clsid + " \"Name=Dev0 Simreg Stereo\" Outputs=2 RecordPath=" +
                                       folder.File("simreg.wav") + " RecordChannels=0,1"),
              0);
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        EXPECT_EQ(parvex.ComboItems(IDC_DEVICE), (Lines{"Dev0 Simreg Stereo"}));
        parvex.Click(IDC_PLAY);
        EXPECT_EQ(parvex.PlayCaption(), "Stop");
        EXPECT_TRUE(WaitSounding(folder.File("simreg.wav"), 0, 0.3));
        EXPECT_EQ(RunTool(SimregExe(), "reset " + clsid), 0);
        EXPECT_TRUE(parvex.WaitCaption("Play", 30000));
        EXPECT_TRUE(WaitFor([&] { return FileExists(folder.File("simreg-2.wav")); }, 30000));
        Sleep(800);
        parvex.Exit();
        EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
    }
    EXPECT_EQ(RunTool(SimregExe(), "remove " + clsid), 0);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, testsupport::kAsioListKey);
    EXPECT_EQ(Count(ReadLines(folder.File("Dbg.Log")), "App received reset request!"), 1u);
    const Recording rec = ReadWav(folder.File("simreg.wav"));
    ASSERT_EQ(rec.channels, 2u);
    EXPECT_NEAR(SteadyFrequency(rec.samples[0], Sounding(rec.samples[0]), rec.rate), 440.0, 1.0);
}

}  // namespace
