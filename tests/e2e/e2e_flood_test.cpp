// A driver that asks for a reset without pause, from a thread the system does
// not know, for a few seconds: Parvex keeps answering, rebuilds one engine at
// a time (requests that come meanwhile merge into the next rebuild), keeps
// its threads, handles, memory and log within small bounds, and ends
// promptly on Exit. The same flood for 30 s and more, with the figures
// printed, is tests/bench/reset_flood_soak.
#include "ResetFlood.h"

namespace {

using namespace e2e;

::testing::Environment* const kAsioKey = ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

constexpr DWORD kFloodMs = 4000;
// Bounds over the flood, from its figures one second in. Every one of them
// was broken many times over when each request started a rebuild thread of
// its own: threads, handles and memory grew by one rebuild's worth per
// request, and the log by a line per request.
constexpr DWORD kThreadBound = 4;                    // the reset worker and a stream restarting
constexpr long kHandleBound = 32;
constexpr SIZE_T kPrivateBound = 32u * 1024 * 1024;
// The log may grow by less than 1 MB in 30 s of flood, whatever the pace of
// the machine: the requests are written as 64 lines, then at most 20 a
// second, with a count line at the end of each flood (one per 3.2 s) and
// before each of Parvex's own lines, and a rebuild (one at a time, each with
// its half-second check) writes the same lines as a start-up.
constexpr double kLogBytesPerSecond = 1024.0 * 1024.0 / 30.0;
// Exit waits for one rebuild at most; the bound is loose for busy machines
// (the soak program reports the real figure, well below 2 s), and still far
// below the minutes that queued rebuilds took. A machine so loaded that its
// rebuilds take longer gets twice the mean time of a rebuild of this run on
// top (the flood's time over the driver objects it made).
constexpr double kExitSeconds = 10.0;
double ExitBound(const FloodResult& r) {
    const int rebuilds = std::max(1, r.end.driverObjects - r.start.driverObjects);
    return kExitSeconds + 2.0 * r.floodSeconds / rebuilds;
}

TEST(E2eFlood, AResetFloodFromAForeignThreadLeavesParvexUsable) {
    WorkFolder folder;
    Devices devices(folder, 420);
    devices.Add(FloodingDevice(), "Flood", false);

    const FloodResult r = RunResetFlood(folder, devices, kFloodMs);
    ASSERT_TRUE(r.dialogUp);
    std::printf("flood %.1f s: threads %lu -> %lu (most %lu), handles %lu -> %lu, private bytes %zu -> %zu, "
                "Dbg.Log %lld -> %lld bytes, driver objects %d -> %d, exit %.2f s\n",
                r.floodSeconds, static_cast<unsigned long>(r.start.threads),
                static_cast<unsigned long>(r.end.threads), static_cast<unsigned long>(r.mostThreads),
                static_cast<unsigned long>(r.start.handles), static_cast<unsigned long>(r.end.handles),
                static_cast<size_t>(r.start.privateBytes), static_cast<size_t>(r.end.privateBytes),
                r.start.logBytes, r.end.logBytes, r.start.driverObjects, r.end.driverObjects, r.exitSeconds);

    EXPECT_EQ(r.unanswered, 0) << "of " << r.checks << " checks";
    ASSERT_TRUE(r.start.known && r.end.known) << "the figures of the Parvex process could not be read";
    EXPECT_LE(r.mostThreads, r.start.threads + kThreadBound);
    EXPECT_LE(static_cast<long>(r.end.handles) - r.end.driverObjects,
              static_cast<long>(r.start.handles) - r.start.driverObjects + kHandleBound);
    EXPECT_LE(r.end.privateBytes, r.start.privateBytes + kPrivateBound);
    EXPECT_LE(static_cast<double>(r.end.logBytes - r.start.logBytes), kLogBytesPerSecond * r.floodSeconds);
    EXPECT_GT(r.end.driverObjects, r.start.driverObjects) << "the engine was rebuilt during the flood";
    EXPECT_EQ(r.mostOpenDrivers, 1) << "one rebuild at a time: each releases the driver before the next opens it";

    EXPECT_TRUE(r.ended) << "Exit did not end Parvex within two minutes";
    EXPECT_LE(r.exitSeconds, ExitBound(r));
    ASSERT_GE(r.log.size(), 2u);
    EXPECT_EQ(r.log[r.log.size() - 2], "Shutting down debug logging system...");
    EXPECT_GT(ResetRequestsLogged(r.log), static_cast<long long>(r.end.driverObjects))
        << "the requests are in the log, counted";
    EXPECT_GE(Count(r.log, "App received reset request!"), 1u);
    for (const Box& box : r.boxes) {
        EXPECT_NE(box.text, "Can't interface with the ASIO driver!");
        EXPECT_NE(box.text, "Failed creating a thread - exiting!!");
    }
}

}  // namespace
