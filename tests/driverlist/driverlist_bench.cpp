// How long building the driver list takes as driver keys and class keys grow:
// for each size, the time per driver key should stay flat. Run by hand (it
// rewrites the prefix's registry for a few seconds and puts it back):
//   bash scripts/wine-exec.sh build/tests/driverlist/driverlist_bench.exe
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "AsioDriverList.h"
#include "DriverRegistry.h"

using namespace driverlist_test;

namespace {

::testing::Environment* const savedAsioKey =
    ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

// Milliseconds to build (and free) one list over `drivers` driver keys, each
// with its own class key, beside `otherClasses` class keys of no driver.
double buildMs(int drivers, int otherClasses) {
    TempFolder folder;
    DriverRegistry registry;
    const std::string server = folder.file("shared.dll");
    for (int n = 0; n < drivers; ++n) {
        const std::string id = classIdText(n);
        registry.addDriver("Driver " + std::to_string(10000 + n), id.c_str(), nullptr);
        registry.addClass(id, server.c_str());
    }
    for (int n = 0; n < otherClasses; ++n) registry.addClass(classIdText(0x8000 + n), server.c_str());

    const auto start = std::chrono::steady_clock::now();
    int count;
    {
        AsioDriverList list;
        count = list.asioCountDrivers();
    }
    const auto end = std::chrono::steady_clock::now();
    EXPECT_EQ(count, drivers);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

TEST(DriverListBench, BuildTimeByDriverAndClassKeys) {
    printf("%8s %14s %10s %14s\n", "drivers", "other classes", "ms", "us per driver");
    for (int drivers : {500, 1000, 2000, 4000})
        for (int otherClasses : {0, 4000}) {
            const double ms = buildMs(drivers, otherClasses);
            printf("%8d %14d %10.1f %14.1f\n", drivers, otherClasses, ms, 1000.0 * ms / drivers);
        }
}

}  // namespace
