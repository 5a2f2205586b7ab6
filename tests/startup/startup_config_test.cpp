// Driver start-up, device choice, the configuration file "ASIOConfig.txt",
// the host object's creation and the engine's exit, through the real driver
// list, registry and COM of the Wine prefix and the real debug log.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "StartupFixture.h"

using namespace startup_test;
using Lines = std::vector<std::string>;

namespace {

::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StartupEnvironment);

const char* const kNoFile = nullptr;

// One start-up: which devices are registered ('S' opens, 'B' does not), what
// the configuration file holds beforehand, and what must follow.
struct StartCase {
    const char* name;
    const char* registered;
    const char* fileBefore;   // kNoFile: no file
    bool opens;
    Lines linesAfterCount;    // everything logged after "Total num devices found"
    const char* fileAfter;    // kNoFile: still no file
    const char* marks;        // '1' for each device marked unavailable
    int selected;             // the combo box's selection; -1 when not filled
};

std::ostream& operator<<(std::ostream& out, const StartCase& c) { return out << c.name; }

class StartUp : public EngineTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, ChoosesDeviceLogsAndRecordsIt) {
    const StartCase& c = GetParam();
    const std::string registered = c.registered;
    for (char kind : registered) {
        if (kind == 'S') {
            devices.AddSim(parvexsim::StereoPreset());
        } else {
            devices.AddBroken();
        }
    }
    if (c.fileBefore != kNoFile) WriteFileBytes("ASIOConfig.txt", c.fileBefore);
    Combo combo;
    LogTail log;

    EXPECT_EQ(InitAsioDriver(combo.get(), -1), c.opens);

    const Lines lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], GetCommandLineA());
    EXPECT_EQ(lines[1], "");
    const std::string countLine =
        "Total num devices found: " + std::to_string(registered.size());
    EXPECT_EQ(log.LinesAfter(countLine), c.linesAfterCount);

    if (c.fileAfter == kNoFile) {
        EXPECT_FALSE(FileExists("ASIOConfig.txt"));
    } else {
        EXPECT_EQ(ReadFileBytes("ASIOConfig.txt"), c.fileAfter);
    }
    std::string marks;
    for (size_t i = 0; i < registered.size(); ++i) marks += bDrvUnavailable[i] ? '1' : '0';
    EXPECT_EQ(marks, c.marks);
    EXPECT_EQ(ptrASIO != nullptr, c.opens);

    // The combo box lists every device, a failed one as "*name N/A", and
    // selects the one that opened; it stays empty when none did.
    if (c.selected < 0) {
        EXPECT_TRUE(ComboItems(combo.get()).empty());
    } else {
        Lines expected;
        for (size_t i = 0; i < registered.size(); ++i) {
            const std::string& name = devices.Name(static_cast<int>(i));
            expected.push_back(marks[i] == '1' ? "*" + name + " N/A" : name);
        }
        EXPECT_EQ(ComboItems(combo.get()), expected);
        EXPECT_EQ(ComboSelection(combo.get()), c.selected);
        EXPECT_EQ(nCurrentDrvNum, c.selected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ConfigFile, StartUp,
    ::testing::Values(
        StartCase{"FirstStartWithoutFile", "S", kNoFile, true,
                  {"asioOpenDriver success!", "Updating ASIO Configuration file!"}, "0", "0", 0},
        StartCase{"IndexNotBelowDeviceCount", "SS", "2", true,
                  {"Found ASIO Configuration file!", "nRequestedDrvNum: 2, Num devices: 2",
                   "nRequestedDrvNum > lnumDevs!: 2", "asioOpenDriver success!",
                   "Updating ASIO Configuration file!"},
                  "0", "00", 0},
        StartCase{"EmptyFile", "S", "", true,
                  {"Found ASIO Configuration file!", "Error reading configuration file!",
                   "asioOpenDriver success!", "Updating ASIO Configuration file!"},
                  "0", "0", 0},
        StartCase{"CharacterBelowZero", "SS", "/", true,
                  {"Found ASIO Configuration file!", "Error reading configuration file!",
                   "asioOpenDriver success!", "Updating ASIO Configuration file!"},
                  "0", "00", 0},
        // Only the first byte counts; the device read is the one recorded, so
        // the file is not written again.
        StartCase{"IndexWithLineEnd", "SSSS", "3\r\n", true,
                  {"Found ASIO Configuration file!", "nRequestedDrvNum: 3, Num devices: 4",
                   "asioOpenDriver success!"},
                  "3\r\n", "0000", 3},
        StartCase{"TwoDigits", "SSSS", "35", true,
                  {"Found ASIO Configuration file!", "nRequestedDrvNum: 3, Num devices: 4",
                   "asioOpenDriver success!"},
                  "35", "0000", 3},
        StartCase{"DeviceTenAsColon", "BBBBBBBBBBS", ":", true,
                  {"Found ASIO Configuration file!", "nRequestedDrvNum: 10, Num devices: 11",
                   "asioOpenDriver success!"},
                  ":", "00000000000", 10},
        // Device 1 fails; the fall-back opens device 0 without a success line
        // and records it.
        StartCase{"FallbackMarksFailedDevice", "SBS", "1", true,
                  {"Found ASIO Configuration file!", "nRequestedDrvNum: 1, Num devices: 3",
                   "asioOpenDriver failed for device: 1", "Updating ASIO Configuration file!"},
                  "0", "010", 0},
        // The fall-back marks every device it tries in vain, silently.
        StartCase{"FallbackPassesFailingDevices", "BBS", kNoFile, true,
                  {"asioOpenDriver failed for device: 0", "Updating ASIO Configuration file!"},
                  "2", "110", 2},
        StartCase{"AllThreeFail", "BBB", kNoFile, false,
                  {"asioOpenDriver failed for device: 0"}, kNoFile, "111", -1},
        StartCase{"SingleDeviceFailsUnmarked", "B", kNoFile, false,
                  {"asioOpenDriver failed for device: 0"}, kNoFile, "0", -1},
        StartCase{"NoDriverRegistered", "", kNoFile, false,
                  {"asioOpenDriver failed for device: 0"}, kNoFile, "", -1}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, NoDriverRegisteredSaysSoBeforeTheCount) {
    LogTail log;
    EXPECT_FALSE(InitAsioDriver(nullptr, -1));
    const Lines lines = log.Lines();
    const Lines tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail, (Lines{"Couldn't find any ASIO drivers!", "Total num devices found: 0",
                           "asioOpenDriver failed for device: 0"}));
    EXPECT_EQ(lnumDevs, 0);
    EXPECT_EQ(bFirstInit, 0);
    EXPECT_EQ(nRequestedDrvNum, -1);
}

// Drivers from id 16 on are listed by the driver list but never offered.
TEST_F(EngineTest, SixteenDevicesAreTheLimit) {
    for (int registered : {16, 17}) {
        SCOPED_TRACE(registered);
        ResetEngine();
        devices.Clear();
        devices.AddSim(parvexsim::StereoPreset());
        for (int i = 1; i < registered; ++i) devices.AddBroken();
        Combo combo;
        LogTail log;

        ASSERT_TRUE(InitAsioDriver(combo.get(), -1));

        const Lines lines = log.Lines();
        bool exceeds = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("Num devices exceeds limit", 0) == 0) {
                exceeds = true;
                EXPECT_EQ(lines[i], "Num devices exceeds limit: 17");
                ASSERT_LT(i + 1, lines.size());
                EXPECT_EQ(lines[i + 1], "Total num devices found: 16");
            }
        }
        EXPECT_EQ(exceeds, registered == 17);
        EXPECT_EQ(lnumDevs, 16);
        EXPECT_EQ(ComboItems(combo.get()).size(), 16u);
        ExitAsio(true);
    }
}

// A reset reopens the device that the dialog has selected: the later call
// closes the old device and writes the file only when the device differs.
TEST_F(EngineTest, ResetReopeningTheRecordedDeviceWritesNothing) {
    auto device = devices.AddSim(parvexsim::StereoPreset());
    devices.AddSim(parvexsim::StereoPreset());
    ASSERT_TRUE(InitAsioDriver(nullptr, -1));
    ASSERT_EQ(ReadFileBytes("ASIOConfig.txt"), "0");

    LogTail log;
    ExitAsio(false);
    ASSERT_TRUE(InitAsioDriver(nullptr, 0));
    EXPECT_EQ(log.Lines(), (Lines{"asioOpenDriver success!"}));
    EXPECT_EQ(ReadFileBytes("ASIOConfig.txt"), "0");
    // The old driver object was released before the new one was created.
    EXPECT_EQ(device->LiveDrivers(), 1);
    const Lines events = device->Events();
    ASSERT_EQ(events.size(), 3u);
    const int first = std::stoi(events[0]);
    EXPECT_EQ(events, (Lines{std::to_string(first) + " create", std::to_string(first) + " release",
                             std::to_string(first + 1) + " create"}));

    // A device change: the dialog records the new index first.
    log.Mark();
    UpdateAsioConfigFile(1);
    ExitAsio(false);
    ASSERT_TRUE(InitAsioDriver(nullptr, 1));
    EXPECT_EQ(log.Lines(), (Lines{"Updating ASIO Configuration file!", "asioOpenDriver success!"}));
    EXPECT_EQ(ReadFileBytes("ASIOConfig.txt"), "1");
    EXPECT_EQ(device->LiveDrivers(), 0);
}

// A later call asked for a marked device tries it first; its fall-back passes
// the marked devices over and leaves the combo box alone.
TEST_F(EngineTest, LaterCallTriesAskedDeviceAndFallsBack) {
    devices.AddSim(parvexsim::StereoPreset());
    devices.AddBroken();
    devices.AddSim(parvexsim::StereoPreset());
    Combo combo;
    WriteFileBytes("ASIOConfig.txt", "1");
    ASSERT_TRUE(InitAsioDriver(combo.get(), -1));
    ASSERT_TRUE(bDrvUnavailable[1]);

    LogTail log;
    ExitAsio(false);
    ASSERT_TRUE(InitAsioDriver(nullptr, 1));
    EXPECT_EQ(log.Lines(), (Lines{"asioOpenDriver failed for device: 1"}));
    EXPECT_EQ(nCurrentDrvNum, 0);
    EXPECT_EQ(ReadFileBytes("ASIOConfig.txt"), "0");
    EXPECT_EQ(ComboItems(combo.get()).size(), 3u);
}

// Marks last until the program ends: a device that failed once is passed
// over by every later fall-back even when it would open now, but a call that
// asks for it by index tries it first.
TEST_F(EngineTest, MarkedDeviceIsPassedOverUnlessAskedFor) {
    auto first = devices.AddSim(parvexsim::StereoPreset());
    devices.AddBroken();
    devices.AddSim(parvexsim::StereoPreset());
    devices.BreakClass(0);
    ASSERT_TRUE(InitAsioDriver(nullptr, -1));
    ASSERT_EQ(nCurrentDrvNum, 2);
    ASSERT_TRUE(bDrvUnavailable[0]);

    devices.RestoreClass(0, parvexsim::StereoPreset());
    ExitAsio(false);
    ASSERT_TRUE(InitAsioDriver(nullptr, 1));
    EXPECT_EQ(nCurrentDrvNum, 2);
    EXPECT_EQ(first->LiveDrivers(), 0);

    LogTail log;
    ExitAsio(false);
    ASSERT_TRUE(InitAsioDriver(nullptr, 0));
    EXPECT_EQ(log.Lines(), (Lines{"asioOpenDriver success!", "Updating ASIO Configuration file!"}));
    EXPECT_EQ(nCurrentDrvNum, 0);
    EXPECT_EQ(first->LiveDrivers(), 1);
    EXPECT_TRUE(bDrvUnavailable[0]);   // the mark stays
}

TEST_F(EngineTest, ExitAfterFailedStartClosesNothingAndDeletesTheList) {
    devices.AddBroken();
    ASSERT_FALSE(InitAsioDriver(nullptr, -1));
    ASSERT_NE(pAsioDriverList, nullptr);

    LogTail log;
    ExitAsio(true);
    EXPECT_EQ(log.Lines(), (Lines{"AsioDriverList destruction."}));
    EXPECT_EQ(pAsioDriverList, nullptr);
    EXPECT_EQ(ptrASIO, nullptr);
    // The list is gone for good: a later call has nothing to open from.
    EXPECT_FALSE(InitAsioDriver(nullptr, 0));
}

TEST_F(EngineTest, ConfigFileRoundTripsEveryIndex) {
    devices.AddSim(parvexsim::StereoPreset());
    ASSERT_TRUE(InitAsioDriver(nullptr, -1));
    lnumDevs = 16;   // as if sixteen devices were registered
    for (int index = 15; index >= 0; --index) {
        SCOPED_TRACE(index);
        UpdateAsioConfigFile(index);
        EXPECT_EQ(ReadFileBytes("ASIOConfig.txt"), std::string(1, static_cast<char>('0' + index)));
        nRequestedDrvNum = -1;
        EXPECT_EQ(ReadAsioConfigFile(), index);
        EXPECT_EQ(nRequestedDrvNum, index);
    }
    // The same index again writes nothing.
    LogTail log;
    UpdateAsioConfigFile(0);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(EngineTest, UnwritableConfigFileIsRememberedSilently) {
    devices.AddSim(parvexsim::StereoPreset());
    ASSERT_TRUE(InitAsioDriver(nullptr, -1));
    // A folder of that name: the file cannot be opened for writing.
    DeleteFileA("ASIOConfig.txt");
    ASSERT_TRUE(CreateDirectoryA("ASIOConfig.txt", nullptr));
    LogTail log;
    UpdateAsioConfigFile(3);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(nRequestedDrvNum, 3);
    RemoveDirectoryA("ASIOConfig.txt");
}

// CreateAsioBuffers: its own lines around the host object's.
TEST_F(EngineTest, CreateAsioBuffersWithoutDriver) {
    devices.AddBroken();
    ASSERT_FALSE(InitAsioDriver(nullptr, -1));
    LogTail log;
    EXPECT_FALSE(CreateAsioBuffers(nullptr, nullptr));
    EXPECT_EQ(log.Lines(), (Lines{"ptrASIO == NULL"}));
    EXPECT_EQ(pASIOBuffers, nullptr);
}

TEST_F(EngineTest, CreateAsioBuffersSuccess) {
    auto device = devices.AddSim(parvexsim::StereoPreset());
    ASSERT_TRUE(InitAsioDriver(nullptr, -1));
    Combo outputs;
    LogTail log;

    ASSERT_TRUE(CreateAsioBuffers(nullptr, outputs.get()));

    const Lines lines = log.Lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4),
              (Lines{"Diver selected...", devices.Name(0), SimDllPath(), ""}));
    EXPECT_EQ(lines.back(), "CreatePrimaryBuffer success!");
    const Lines afterInit = log.LinesAfter("pASIOBuffers->bInitSuccess");
    ASSERT_FALSE(afterInit.empty());
    EXPECT_EQ(afterInit.front(), "outputBuffers to activate: 2");
    ASSERT_NE(pASIOBuffers, nullptr);
    EXPECT_TRUE(pASIOBuffers->bInitSuccess);
    EXPECT_TRUE(device->Streaming());
    EXPECT_EQ(ComboItems(outputs.get()), (Lines{"Out 1 / 2"}));
    EXPECT_EQ(hwndSysRef, nullptr);

    ExitAsio(true);
    EXPECT_FALSE(device->Streaming());
    EXPECT_EQ(device->LiveDrivers(), 0);
    EXPECT_TRUE(device->Violations().empty());
}

// A host object that is not ready is deleted; the driver stays open.
TEST_F(EngineTest, CreateAsioBuffersRefusedDriver) {
    struct Refusal {
        const char* name;
        bool initFails;
        ASIOSampleType type;
        const char* lastLine;   // errorText: the driver's text, or empty
    };
    for (const Refusal& r : {Refusal{"init refused", true, ASIOSTInt32LSB, "Sim says no"},
                             Refusal{"sample type refused", false, ASIOSTInt24MSB, ""}}) {
        SCOPED_TRACE(r.name);
        ResetEngine();
        devices.Clear();
        parvexsim::DeviceSettings s = parvexsim::StereoPreset();
        s.initFails = r.initFails;
        s.errorText = "Sim says no";
        for (auto& out : s.outputs) out.type = r.type;
        auto device = devices.AddSim(s);
        ASSERT_TRUE(InitAsioDriver(nullptr, -1));
        LogTail log;

        EXPECT_FALSE(CreateAsioBuffers(nullptr, nullptr));

        const Lines lines = log.Lines();
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4),
                  (Lines{"Diver selected...", devices.Name(0), SimDllPath(), ""}));
        EXPECT_EQ(lines.back(), r.lastLine);
        if (r.initFails) {
            EXPECT_EQ(lines.size(), 5u);
        }
        EXPECT_EQ(pASIOBuffers, nullptr);
        EXPECT_NE(ptrASIO, nullptr);
        EXPECT_EQ(device->LiveDrivers(), 1);
        ExitAsio(true);
        EXPECT_EQ(device->LiveDrivers(), 0);
        EXPECT_TRUE(device->Violations().empty());
    }
}

// A device whose answers no real device gives is refused like a failed
// buffer creation: CreateAsioBuffers answers false after the refusal's one
// line, and the front end goes on without a host object.
TEST_F(EngineTest, CreateAsioBuffersRefusesADeviceOutsideTheBounds) {
    struct Refusal {
        const char* name;
        void (*set)(parvexsim::DeviceSettings&);
        const char* line;
    };
    const Refusal refusals[] = {
        {"preferred size 0", [](parvexsim::DeviceSettings& s) { s.preferredSize = 0; },
         "Device refused - buffer size out of range: 0"},
        {"preferred size -1", [](parvexsim::DeviceSettings& s) { s.preferredSize = -1; },
         "Device refused - buffer size out of range: -1"},
        {"absurd output count",
         [](parvexsim::DeviceSettings& s) { s.outputCountAnswer = 2147483647; },
         "Device refused - output channel count out of range: 2147483647"},
        {"null buffers", [](parvexsim::DeviceSettings& s) { s.nullBufferChannel = 0; },
         "Device refused - createBuffers left no buffer for output channel: 0"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        ResetEngine();
        devices.Clear();
        parvexsim::DeviceSettings s = parvexsim::StereoPreset();
        r.set(s);
        auto device = devices.AddSim(s);
        ASSERT_TRUE(InitAsioDriver(nullptr, -1));
        LogTail log;

        EXPECT_FALSE(CreateAsioBuffers(nullptr, nullptr));

        const Lines lines = log.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(r.line)), 1);
        EXPECT_EQ(pASIOBuffers, nullptr);
        EXPECT_FALSE(device->Streaming());
        log.Mark();
        PlaySineWav(440, -1, 0);
        SelectAsioOutput(0);
        StopAllGenerators();
        EXPECT_EQ(GetCurrentSampleRate(), 0);
        EXPECT_FALSE(ASIOSetSampleRate(44100));
        EXPECT_EQ(log.Lines(), (Lines{"Failed: ASIOSetSampleRate - ASIO system not initialized!"}));
        ExitAsio(true);
        EXPECT_EQ(device->LiveDrivers(), 0);
        EXPECT_TRUE(device->Violations().empty()) << device->Violations().front();
    }
}

}  // namespace
