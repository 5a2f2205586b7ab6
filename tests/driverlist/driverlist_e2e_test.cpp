// Parvex.exe on a machine with thousands of registered drivers: the start-up
// lists them all in the debug log, offers the first 16, reaches its dialog
// and exits cleanly.
#include "DriverRegistry.h"
#include "E2eHarness.h"

namespace {

using namespace e2e;

::testing::Environment* const kAsioKey = ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

std::string FillerName(int n) {
    char name[32];
    snprintf(name, sizeof name, "Filler %04d", n);
    return name;
}

TEST(DriverListE2e, ThousandsOfDriversStartUpToTheDialog) {
    constexpr int kFillers = 3000;
    WorkFolder folder;
    Devices devices(folder, 360);
    devices.Add(parvexsim::StereoPreset(), "Sim Stereo", false);
    // Listed after the device ("Dev00" sorts first), each with a class key of
    // its own naming a file that exists; none of them is ever opened.
    driverlist_test::DriverRegistry fillers;
    for (int n = 0; n < kFillers; ++n) {
        const std::string id = driverlist_test::classIdText(0x2000 + n);
        fillers.addDriver(FillerName(n), id.c_str(), nullptr);
        fillers.addClass(id, SimDll().c_str());
    }

    const ULONGLONG start = GetTickCount64();
    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(120000), nullptr) << (parvex.Ended() ? "Parvex ended" : "no dialog");
    // A figure to look at, not a limit: the machine may be busy.
    printf("%d drivers: dialog up after %llu ms\n", kFillers + 1, GetTickCount64() - start);

    Lines offered{devices.Name(0)};
    for (int n = 0; n < 15; ++n) offered.push_back(FillerName(n));
    EXPECT_EQ(parvex.ComboItems(IDC_DEVICE), offered);
    EXPECT_EQ(parvex.ComboSelection(IDC_DEVICE), 0);
    parvex.Exit();
    ASSERT_TRUE(parvex.Ended());
    EXPECT_EQ(parvex.ExitCode(), 0u);
    EXPECT_TRUE(parvex.Boxes().empty());

    // Every driver has its block, in order, however many the engine uses.
    const Lines log = ReadLines(folder.File("Dbg.Log"));
    const auto last = std::find(log.begin(), log.end(), "numDev: " + std::to_string(kFillers));
    ASSERT_NE(last, log.end());
    EXPECT_EQ(Lines(last, std::min(last + 4, log.end())),
              (Lines{"numDev: " + std::to_string(kFillers), FillerName(kFillers - 1), SimDll(), ""}));
    EXPECT_EQ(Count(log, "numDev: 1"), 1u);
    EXPECT_TRUE(Contains(log, "Num devices exceeds limit: " + std::to_string(kFillers + 1)));
    EXPECT_TRUE(Contains(log, "Total num devices found: 16"));
    EXPECT_TRUE(Contains(log, "asioOpenDriver success!"));
    EXPECT_TRUE(Contains(log, "Completed app initialization."));
    EXPECT_TRUE(Contains(log, "AsioDriverList destruction."));
}

}  // namespace
