// A registered simulated device opened through the driver list: COM loads
// ParvexSimAsio.dll from the class key, and the test drives the driver object
// through one whole stream as the engine does.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "AsioDriverList.h"
#include "DriverRegistry.h"
#include "SimDevice.h"

using namespace driverlist_test;

namespace {

::testing::Environment* const savedAsioKey =
    ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

// The callbacks run on the device's streaming thread: atomics only.
std::atomic<long> switchCount{0};
// Starts at -1, so the first switch never counts as a repeat, whichever half it names.
std::atomic<long> lastIndex{-1};
// Stays true only while every switch names half 0 or 1 and differs from the one before: 0, 1, 0, 1
// keeps it, while 0, 1, 1 clears it.
std::atomic<bool> halvesAlternate{true};

void onBufferSwitch(long index, ASIOBool) {
    // exchange stores this index and hands back the one it replaced in a single atomic step.
    long previous = lastIndex.exchange(index);
    if (index != 0 && index != 1) halvesAlternate = false;
    if (previous == index) halvesAlternate = false;
    ++switchCount;
}
void onSampleRateChange(ASIOSampleRate) {}
// Says the engine-version query is supported and answers it with 2; every other selector gets 0,
// so it counts as unsupported.
long onMessage(long selector, long value, void*, double*) {
    if (selector == kAsioSelectorSupported) return value == kAsioEngineVersion;
    if (selector == kAsioEngineVersion) return 2;
    return 0;
}

// Drops line ends and any line holding " message ", so the comparison below does not depend on how
// many message callbacks the device made.
std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    FILE* file = fopen(path.c_str(), "r");
    if (!file) return lines;
    char line[512];
    while (fgets(line, sizeof line, file)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.find(" message ") == std::string::npos) lines.push_back(text);
    }
    fclose(file);
    return lines;
}

TEST(DriverListSimDevice, OpensInitsStreamsAndReleasesThroughCom) {
    TempFolder folder;
    const CLSID clsid = parvexsim::TestClsid(201);
    parvexsim::DeviceSettings settings = parvexsim::StereoPreset();
    settings.name = "Parvex Driver List Sim";
    settings.eventLogPath = folder.pathFor("events.txt");
    const std::string dll = parvexsim::BuiltDllPath();
    ASSERT_EQ(parvexsim::RegisterDevice(clsid, settings, dll), 0);
    // The destructor runs whenever the test leaves this scope, even when an ASSERT returns early,
    // so the registration never outlives the test.
    struct Unregister {
        CLSID id;
        ~Unregister() { parvexsim::UnregisterDevice(id); }
    } unregister{clsid};

    // The list is destroyed inside the inner block, before CoUninitialize, so anything it still
    // holds open is released while COM is still up.
    CoInitialize(nullptr);
    {
        AsioDriverList list;
        ASSERT_EQ(list.asioCountDrivers(), 1);
        char text[256];
        // 127 is the size the device list copies into; this name is far shorter, so it comes back
        // whole.
        ASSERT_EQ(list.asioCopyDriverName(0, text, 127), 0);
        EXPECT_STREQ(text, "Parvex Driver List Sim");
        ASSERT_EQ(list.asioCopyDriverPath(0, text, 255), 0);
        EXPECT_EQ(std::string(text), dll);

        IASIO* driver = nullptr;
        ASSERT_EQ(list.asioOpenDriver(0, &driver), 0);
        ASSERT_NE(driver, nullptr);

        EXPECT_EQ(driver->init(nullptr), ASIOTrue);
        char name[128] = "";
        driver->getDriverName(name);
        EXPECT_STREQ(name, "Parvex Driver List Sim");
        long inputs = -1, outputs = -1;
        ASSERT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
        EXPECT_EQ(outputs, 2);
        long minSize, maxSize, preferred, granularity;
        ASSERT_EQ(driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity), ASE_OK);

        // Zeroed first, so the buffer pointers start null and the checks after createBuffers show
        // that the driver filled them in.
        ASIOBufferInfo infos[2] = {};
        for (long channel = 0; channel < 2; ++channel) {
            infos[channel].isInput = ASIOFalse;
            infos[channel].channelNum = channel;
        }
        // The fourth entry, the time-info switch, is left null, so only onBufferSwitch receives
        // the switches.
        ASIOCallbacks callbacks = {onBufferSwitch, onSampleRateChange, onMessage, nullptr};
        ASSERT_EQ(driver->createBuffers(infos, 2, preferred, &callbacks), ASE_OK);
        for (const ASIOBufferInfo& info : infos) {
            EXPECT_NE(info.buffers[0], nullptr);
            EXPECT_NE(info.buffers[1], nullptr);
        }

        ASSERT_EQ(driver->start(), ASE_OK);
        // Waits for a few switches; the limit only keeps a broken device from
        // hanging the test.
        for (int waited = 0; switchCount < 4 && waited < 30000; waited += 5) Sleep(5);
        EXPECT_EQ(driver->stop(), ASE_OK);
        EXPECT_GE(switchCount.load(), 4);
        EXPECT_TRUE(halvesAlternate.load());
        EXPECT_EQ(driver->disposeBuffers(), ASE_OK);

        // The record is closed after this, so the open below creates a second object, logged as "2
        // create".
        EXPECT_EQ(list.asioReleaseDriver(0), 0);
        // Released: the record opens a new object again.
        ASSERT_EQ(list.asioOpenDriver(0, &driver), 0);
        EXPECT_EQ(list.asioReleaseDriver(0), 0);
    }
    CoUninitialize();

    // The first object goes through the whole stream in the engine's order, and the second through
    // create and release only.
    EXPECT_EQ(linesOf(settings.eventLogPath),
              (std::vector<std::string>{"1 create", "1 init", "1 createBuffers", "1 start",
                                        "1 stop", "1 disposeBuffers", "1 release", "2 create",
                                        "2 release"}));
}

}  // namespace
