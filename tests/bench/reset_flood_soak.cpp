// Soak: a simulated device floods Parvex.exe with reset requests from a
// thread the system does not know, for as long as asked (default 30 s):
//
//     bash scripts/wine-exec.sh build/tests/bench/reset_flood_soak.exe [seconds]
//
// (with an X display, as the end-to-end tests have). Prints the threads,
// handles and private bytes of the Parvex process at the start and at the
// end of the flood, the growth of Dbg.Log, the rebuilds, and how long Exit
// took. It registers its device in the prefix's software\asio, which it
// moves aside for the run and puts back at the end.
#include <cstdio>
#include <cstdlib>

#include "ResetFlood.h"

int main(int argc, char** argv) {
    using namespace e2e;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: reset_flood_soak [seconds > 0]\n");
        return 2;
    }
    testsupport::MoveAsioKeyAside(kBackupKey);
    FloodResult r;
    long long requests = 0;
    {
        WorkFolder folder;
        Devices devices(folder, 430);
        devices.Add(FloodingDevice(), "Flood", false);
        r = RunResetFlood(folder, devices, static_cast<DWORD>(seconds * 1000.0));
        requests = ResetRequestsLogged(r.log);
    }
    testsupport::RestoreAsioKey(kBackupKey);
    if (!r.dialogUp) {
        std::printf("Parvex did not come up\n");
        return 1;
    }
    std::printf("reset flood of %.1f s (%lld requests logged, %d rebuilds)\n", r.floodSeconds, requests,
                r.end.driverObjects - r.start.driverObjects);
    std::printf("%-16s %12s %12s\n", "", "start", "end");
    std::printf("%-16s %12lu %12lu   (most %lu)\n", "threads", static_cast<unsigned long>(r.start.threads),
                static_cast<unsigned long>(r.end.threads), static_cast<unsigned long>(r.mostThreads));
    std::printf("%-16s %12lu %12lu   (driver objects kept by the device: %d -> %d)\n", "handles",
                static_cast<unsigned long>(r.start.handles), static_cast<unsigned long>(r.end.handles),
                r.start.driverObjects, r.end.driverObjects);
    std::printf("%-16s %12zu %12zu\n", "private bytes", static_cast<size_t>(r.start.privateBytes),
                static_cast<size_t>(r.end.privateBytes));
    std::printf("%-16s %12lld %12lld   (growth %lld bytes)\n", "Dbg.Log bytes", r.start.logBytes, r.end.logBytes,
                r.end.logBytes - r.start.logBytes);
    std::printf("dialog unanswered in %d of %d checks\n", r.unanswered, r.checks);
    std::printf("exit %s after %.2f s\n", r.ended ? "ended Parvex" : "did NOT end Parvex", r.exitSeconds);
    return 0;
}
