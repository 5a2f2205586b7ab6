// A device picked in the device list while a reset's rebuild runs: the device
// the user picked last is the one open once the rebuilds are over, and the
// device list shows it, however many resets the old device asks for.
//
// Which device is open is read from the devices' own event logs: a driver
// object is open from its "create" to its "release", and streams from its
// last "start" until a "stop".
#include "E2eHarness.h"

namespace {

using namespace e2e;

::testing::Environment* const kAsioKey = ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

// The driver objects of a device that are open, and whether one of them streams.
struct DriverObjects {
    int open = 0;
    bool streaming = false;
};

DriverObjects ObjectsOf(const Devices& devices, int n) {
    DriverObjects d;
    for (const auto& object : devices.Lifecycles(n)) {
        const Lines& calls = object.second;
        if (std::find(calls.begin(), calls.end(), "release") != calls.end()) continue;
        ++d.open;
        bool streaming = false;
        for (const std::string& call : calls) {
            if (call == "start") streaming = true;
            if (call == "stop") streaming = false;
        }
        d.streaming = d.streaming || streaming;
    }
    return d;
}

// Device `picked` streams on one open driver object, no other device has one
// open, and the device list selects it.
bool OnlyPickedDeviceOpen(Parvex& parvex, const Devices& devices, int count, int picked) {
    for (int n = 0; n < count; ++n) {
        const DriverObjects d = ObjectsOf(devices, n);
        if (n == picked ? d.open != 1 || !d.streaming : d.open != 0) return false;
    }
    return parvex.ComboSelection(IDC_DEVICE) == picked;
}

// The picked device is open and the list shows it (a loaded machine may take
// long for the rebuilds; the limit only ends a wait for what never comes),
// and it stays so: no rebuild is left that reopens another device.
void ExpectPickedDeviceSettles(Parvex& parvex, const Devices& devices, int count, int picked,
                               const Lines& pickedOutputs) {
    EXPECT_TRUE(WaitFor([&] { return OnlyPickedDeviceOpen(parvex, devices, count, picked); }, 60000))
        << "device " << picked << " is not the one open, or the list does not show it";
    Sleep(1500);
    EXPECT_TRUE(OnlyPickedDeviceOpen(parvex, devices, count, picked)) << "another rebuild followed";
    for (int n = 0; n < count; ++n) {
        const DriverObjects d = ObjectsOf(devices, n);
        EXPECT_EQ(d.open, n == picked ? 1 : 0) << "device " << n;
    }
    EXPECT_EQ(parvex.ComboSelection(IDC_DEVICE), picked);
    EXPECT_EQ(parvex.ComboItems(IDC_OUTPUT), pickedOutputs);
    EXPECT_TRUE(parvex.Responsive());
}

void ExpectNoRebuildFailed(Parvex& parvex) {
    for (const Box& box : parvex.Boxes()) EXPECT_NE(box.text, "Can't interface with the ASIO driver!");
}

const Lines kStereoOutputs{"Out 1 / 2"};
const Lines kEightOutputs{"Out 1 / 2", "Out 3 / 4", "Out 5 / 6", "Out 7 / 8"};

// Device A asks for a reset and the user picks device B while the dialog
// takes the request or while the rebuild of A runs (it waits half a second
// for the first buffers): B ends up open and shown, and the configuration
// file remembers B.
TEST(E2eDevicePick, APickDuringAResetRebuildIsKept) {
    struct Case {
        const char* name;
        bool afterDialogHasRequest;  // wait for "App received reset request!" first
        DWORD delayMs;               // then this long before the pick
    };
    const Case cases[] = {
        {"50 ms after the request", false, 50},
        {"as the dialog takes the request", true, 0},
        {"100 ms into the rebuild", true, 100},
        {"300 ms into the rebuild", true, 300},
    };
    int clsid = 470;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        Devices devices(folder, clsid);
        clsid += 2;
        devices.Add(parvexsim::StereoPreset(), "A", false);
        devices.Add(parvexsim::EightChannelPreset(), "B", false);
        {
            Parvex parvex(folder);
            ASSERT_NE(parvex.WaitDialog(), nullptr);
            ASSERT_TRUE(WaitFor([&] { return ObjectsOf(devices, 0).streaming; }, 30000));
            ASSERT_TRUE(parvexsim::RequestReset(devices.Clsid(0)));
            if (c.afterDialogHasRequest) {
                ASSERT_TRUE(WaitFor([&] {
                    return Contains(ReadLines(folder.File("Dbg.Log")), "App received reset request!");
                }, 30000));
            }
            Sleep(c.delayMs);
            ASSERT_TRUE(parvex.SelectCombo(IDC_DEVICE, 1));
            ExpectPickedDeviceSettles(parvex, devices, 2, 1, kEightOutputs);
            ExpectNoRebuildFailed(parvex);
            parvex.Exit();
            EXPECT_EQ(parvex.ExitCode(), 0u);
        }
        EXPECT_EQ(ReadFileBytes(folder.File("ASIOConfig.txt")), "1");
    }
}

// A device that asks for resets without pause while it streams is picked,
// Play is pressed, and then another device is picked (the one open before,
// or a third): the user leaves the flooding device, and the list shows the
// device picked last.
TEST(E2eDevicePick, APickLeavesADeviceThatFloodsResets) {
    struct Case {
        const char* name;
        int lastPick;
        const Lines* outputs;
    };
    const Case cases[] = {
        {"back to the device open before", 0, &kStereoOutputs},
        {"to a third device", 2, &kEightOutputs},
    };
    int clsid = 480;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        Devices devices(folder, clsid);
        clsid += 3;
        parvexsim::DeviceSettings flood = parvexsim::StereoPreset();
        flood.resetFlood = true;
        devices.Add(parvexsim::StereoPreset(), "A", false);
        devices.Add(flood, "Flood", false);
        devices.Add(parvexsim::EightChannelPreset(), "C", false);
        {
            Parvex parvex(folder);
            ASSERT_NE(parvex.WaitDialog(), nullptr);
            ASSERT_TRUE(parvex.SelectCombo(IDC_DEVICE, 1));
            ASSERT_TRUE(WaitFor([&] { return ObjectsOf(devices, 1).streaming; }, 30000));
            ASSERT_TRUE(parvex.Click(IDC_PLAY));
            Sleep(300);
            ASSERT_TRUE(parvex.SelectCombo(IDC_DEVICE, c.lastPick));
            ExpectPickedDeviceSettles(parvex, devices, 3, c.lastPick, *c.outputs);
            ExpectNoRebuildFailed(parvex);
            parvex.Exit();
            EXPECT_EQ(parvex.ExitCode(), 0u);
        }
        EXPECT_EQ(ReadFileBytes(folder.File("ASIOConfig.txt")),
                  std::string(1, static_cast<char>('0' + c.lastPick)));
    }
}

}  // namespace
