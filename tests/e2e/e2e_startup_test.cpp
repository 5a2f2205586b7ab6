// Parvex.exe from start to exit: the whole debug log of a run, what the
// dialog shows once it is up, a start-up without any device that opens, and
// a screenshot of the running dialog.
#include "E2eHarness.h"

namespace {

using namespace e2e;

::testing::Environment* const kAsioKey = ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

const char* const kDatePattern =
    "(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), "
    "(January|February|March|April|May|June|July|August|September|October|November|December)"
    "/[0-3][0-9]/[0-9]{4} ";
const char* const kTimePattern = "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{3}";

// The driver list's block of one device.
Lines DeviceBlock(int id, const std::string& name, const std::string& path) {
    return {"numDev: " + std::to_string(id), name, path, ""};
}

Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A start-up that found no usable device: the one warning, then the end by
// itself through the tear-down, with the log's closing lines. Answers the log.
Lines WarnedAndEnded(Parvex& parvex, const WorkFolder& folder) {
    EXPECT_TRUE(parvex.WaitBoxes(1, 30000));
    EXPECT_TRUE(parvex.WaitEnded(30000)) << "Parvex did not end after the warning";
    EXPECT_EQ(parvex.Boxes(),
              (std::vector<Box>{{"Can't interface with an ASIO driver - Exiting!!", "Parvex", true}}));
    const Lines log = ReadLines(folder.File("Dbg.Log"));
    EXPECT_FALSE(Contains(log, "Completed app initialization."));
    EXPECT_TRUE(log.size() >= 2 && log[log.size() - 2] == "Shutting down debug logging system...");
    return log;
}

// Two devices, the stereo one opened at the first start: every line of the
// run, from the opening lines to the closing ones.
TEST(E2eStartup, WholeLogOfAStartAndACleanExit) {
    WorkFolder folder;
    Devices devices(folder, 300);
    devices.Add(parvexsim::StereoPreset(), "Sim Stereo");
    devices.Add(parvexsim::EightChannelPreset(), "Sim 8-Channel");

    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);
    parvex.Exit();
    ASSERT_TRUE(parvex.Ended());
    EXPECT_EQ(parvex.ExitCode(), 0u);
    EXPECT_TRUE(parvex.Boxes().empty());

    const Lines expected = Join({
        {"Debug log", "", std::string("/Date: ") + kDatePattern + "- Time started: " + kTimePattern + "/", ""},
        {parvex.CommandLine(), "", "Enumerating ASIO Drivers...", ""},
        DeviceBlock(0, devices.Name(0), SimDll()),
        DeviceBlock(1, devices.Name(1), SimDll()),
        {"Total num devices found: 2", "asioOpenDriver success!", "Updating ASIO Configuration file!"},
        {"Diver selected...", devices.Name(0), SimDll(), ""},
        {devices.Name(0), "Driver Vers: 1", "numInputChannels: 2, numOutputChannels: 2",
         "inputLatency: 512, outputLatency: 1024", "Buffer size...", "preferredSize: 512, granularity: -1",
         "minSize: 64, maxSize: 8192", "sampleRate: 48000", "Channels available...",
         "Channel: 0 - Group: 0 - Out 1, ASIO sample type: ASIOSTInt32LSB",
         "Channel: 1 - Group: 0 - Out 2, ASIO sample type: ASIOSTInt32LSB", "bOutputReady = true",
         "pASIOBuffers->bInitSuccess"},
        {"outputBuffers to activate: 2", "asioDriverInfo.inputLatency: 512, asioDriverInfo.outputLatency: 1024",
         "Using: Out 1 / Out 2", "dwBufferSizeBytes: 2048", "OK - we are now playing silence.",
         "Going to sleep for 500 ms to see if count_buffers_played increments", "/dwCountBuffers: [1-9][0-9]*/",
         "OK - Very encouraging - we played some buffers of silence.", "CreatePrimaryBuffer success!"},
        {"Current sample rate: 48000", "Completed app initialization."},
        {"AsioDriverList destruction."},
        {"", "", "Shutting down debug logging system...",
         std::string("/Date: ") + kDatePattern + "- Time: " + kTimePattern + "/"},
    });
    ExpectLinesMatch(ReadLines(folder.File("Dbg.Log")), expected);
    EXPECT_EQ(ReadFileBytes(folder.File("ASIOConfig.txt")), "0");
    // The device was driven in order and let go: one driver object, started
    // once, stopped and released at the exit.
    const Lines events = devices.Events(0);
    EXPECT_TRUE(Contains(events, "1 start")) << ::testing::PrintToString(events);
    EXPECT_TRUE(Contains(events, "1 release")) << ::testing::PrintToString(events);
    EXPECT_TRUE(devices.Events(1).empty()) << "the second device was never opened";
}

// What a user sees once the dialog is up, on the device the configuration
// file names; and a picture of it.
TEST(E2eStartup, DialogShowsTheDevicesRateNoteAndChecks) {
    WorkFolder folder;
    Devices devices(folder, 302);
    devices.Add(parvexsim::StereoPreset(), "Sim Stereo");
    parvexsim::DeviceSettings eight = parvexsim::EightChannelPreset();
    eight.sampleRate = 96000;
    devices.Add(eight, "Sim 8-Channel");
    WriteFileBytes(folder.File("ASIOConfig.txt"), "1");

    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);

    EXPECT_EQ(parvex.ComboItems(IDC_DEVICE), (Lines{devices.Name(0), devices.Name(1)}));
    EXPECT_EQ(parvex.ComboSelection(IDC_DEVICE), 1);
    EXPECT_EQ(parvex.ComboItems(IDC_OUTPUT), (Lines{"Out 1 / 2", "Out 3 / 4", "Out 5 / 6", "Out 7 / 8"}));
    EXPECT_EQ(parvex.ComboSelection(IDC_OUTPUT), 0);
    EXPECT_EQ(parvex.ComboItems(IDC_SAMPLE_RATE),
              (Lines{"768000", "384000", "192000", "96000", "48000", "44100"}));
    EXPECT_EQ(parvex.ComboSelection(IDC_SAMPLE_RATE), 3);
    EXPECT_EQ(parvex.Text(IDC_SAMPLE_RATE), "96000");
    EXPECT_EQ(parvex.NoteSelection(), 57);
    EXPECT_EQ(parvex.NoteText(57).rfind("A4 440.00000", 0), 0u) << parvex.NoteText(57);
    EXPECT_EQ(parvex.Text(IDC_FREQUENCY), "440.00000000000");
    EXPECT_TRUE(parvex.Checked(IDC_SINEWAVE));
    for (int id : {IDC_PINK_NOISE, IDC_WHITE_NOISE, IDC_LINEAR_SWEEP, IDC_LOG_SWEEP, IDC_TONE_BURST})
        EXPECT_FALSE(parvex.Checked(id)) << id;
    EXPECT_TRUE(parvex.Checked(IDC_BOTH));
    EXPECT_FALSE(parvex.Checked(IDC_LEFT));
    EXPECT_FALSE(parvex.Checked(IDC_RIGHT));
    EXPECT_EQ(parvex.PlayCaption(), "Play");
    EXPECT_EQ(parvex.Text(IDCANCEL), "Exit");

    // Left in the test's build folder; the next CTest step makes it a PNG.
    EXPECT_TRUE(ScreenshotBmp(parvex.Dialog(), "parvex_e2e_dialog.bmp"));

    parvex.Exit();
    EXPECT_TRUE(parvex.Boxes().empty());
    const Lines log = ReadLines(folder.File("Dbg.Log"));
    EXPECT_TRUE(Contains(log, "Found ASIO Configuration file!"));
    EXPECT_TRUE(Contains(log, "nRequestedDrvNum: 1, Num devices: 2"));
    EXPECT_TRUE(Contains(log, "Current sample rate: 96000"));
    EXPECT_FALSE(Contains(log, "Updating ASIO Configuration file!"));
    EXPECT_EQ(ReadFileBytes(folder.File("ASIOConfig.txt")), "1");
}

// A device that asks six selector questions inside createBuffers, from a
// thread the system does not know, as drivers commonly do: in the log of
// every build (the start and each reset's rebuild) they stand as six lines
// right after "outputBuffers to activate", before the host's next line,
// wherever the delivery thread's looks fall.
TEST(E2eStartup, SelectorQuestionsInsideCreateBuffersAreALineEach) {
    WorkFolder folder;
    Devices devices(folder, 312);
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.foreignMessages = true;
    for (long selector : {kAsioResetRequest, kAsioEngineVersion, kAsioResyncRequest, kAsioLatenciesChanged,
                          kAsioSupportsTimeInfo, kAsioSupportsTimeCode})
        s.createBuffersMessages.emplace_back(kAsioSelectorSupported, selector);
    devices.Add(s, "Sim Stereo", false);
    constexpr int kResets = 3;
    {
        Parvex parvex(folder);
        ASSERT_NE(parvex.WaitDialog(), nullptr);
        for (int reset = 1; reset <= kResets; ++reset) {
            ASSERT_TRUE(parvexsim::RequestReset(devices.Clsid(0)));
            const std::string started = std::to_string(reset + 1) + " start";
            ASSERT_TRUE(WaitFor([&] { return Contains(devices.Events(0), started); }, 30000)) << started;
            Sleep(600);  // the rebuild's half-second check of the stream
        }
        parvex.Exit();
        EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
    }
    const Lines log = ReadLines(folder.File("Dbg.Log"));
    const Lines questions(6, "asioMessages: kAsioSelectorSupported");
    int builds = 0;
    for (auto at = log.begin(); (at = std::find(at, log.end(), "outputBuffers to activate: 2")) != log.end(); ++at) {
        ++builds;
        ASSERT_LT(at + 7, log.end());
        EXPECT_EQ(Lines(at + 1, at + 7), questions) << "build " << builds;
        EXPECT_EQ(at[7].rfind("asioMessages:", 0), std::string::npos) << "build " << builds << ": " << at[7];
    }
    EXPECT_EQ(builds, 1 + kResets);
    EXPECT_EQ(Count(log, "asioMessages: kAsioSelectorSupported"), 6u * (1 + kResets));
}

// A device running at a rate that is none of the six: no entry is selected.
TEST(E2eStartup, RateOutsideTheListSelectsNothing) {
    WorkFolder folder;
    Devices devices(folder, 304);
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.sampleRate = 22050;
    s.supportedRates.push_back(22050);
    devices.Add(s, "Sim Stereo");

    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);
    EXPECT_EQ(parvex.ComboSelection(IDC_SAMPLE_RATE), -1);
    EXPECT_EQ(parvex.Text(IDC_SAMPLE_RATE), "");
    parvex.Exit();
    EXPECT_TRUE(Contains(ReadLines(folder.File("Dbg.Log")), "Current sample rate: 22050"));
}

// Start-up without a device that opens: the warning, then the program ends
// by itself through its tear-down, with a complete log.
TEST(E2eStartup, NoDeviceOpensWarnsAndExits) {
    struct Case {
        const char* name;
        int broken;
        Lines failures;
    };
    for (const Case& c : {Case{"no driver registered", 0, {"asioOpenDriver failed for device: 0"}},
                          Case{"one broken driver", 1, {"asioOpenDriver failed for device: 0"}},
                          Case{"two broken drivers", 2, {"asioOpenDriver failed for device: 0"}}}) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        Devices devices(folder, 306);
        for (int i = 0; i < c.broken; ++i) devices.AddBroken();

        Parvex parvex(folder);
        const Lines log = WarnedAndEnded(parvex, folder);
        for (const std::string& line : c.failures) EXPECT_EQ(Count(log, line), 1u) << line;
        EXPECT_FALSE(Contains(log, "asioOpenDriver success!"));
        EXPECT_TRUE(Contains(log, "AsioDriverList destruction."));
        EXPECT_FALSE(FileExists(folder.File("ASIOConfig.txt")));
        if (c.broken == 0) {
            EXPECT_TRUE(Contains(log, "Couldn't find any ASIO drivers!"));
        }
    }
}

// A device whose answers no real device gives is refused where they come
// in, with one line: start-up then ends as for a device that does not work,
// with the warning and a complete log, and nothing written past the device's
// buffers.
TEST(E2eStartup, ADeviceWithImpossibleAnswersIsRefusedAndParvexEnds) {
    struct Case {
        const char* name;
        void (*set)(parvexsim::DeviceSettings&);
        const char* refusal;
    };
    const Case cases[] = {
        {"preferred size 0", [](parvexsim::DeviceSettings& s) { s.preferredSize = 0; },
         "Device refused - buffer size out of range: 0"},
        {"absurd output count",
         [](parvexsim::DeviceSettings& s) { s.outputCountAnswer = 2147483647; },
         "Device refused - output channel count out of range: 2147483647"},
        {"null buffers", [](parvexsim::DeviceSettings& s) { s.nullBufferChannel = 1; },
         "Device refused - createBuffers left no buffer for output channel: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        Devices devices(folder, 308);
        parvexsim::DeviceSettings s = parvexsim::StereoPreset();
        c.set(s);
        devices.Add(s, "Sim Stereo");

        Parvex parvex(folder);
        const Lines log = WarnedAndEnded(parvex, folder);
        EXPECT_EQ(Count(log, c.refusal), 1u);
        const Lines events = devices.Events(0);
        EXPECT_TRUE(Contains(events, "1 release")) << ::testing::PrintToString(events);
        for (const std::string& e : events) EXPECT_EQ(e.find("violation"), std::string::npos) << e;
    }
}

}  // namespace
