// Buffer-switch duration on the simulated device at 768000 Hz with 64-frame
// buffers (a buffer period of 83.3 us), for each signal in each of the five
// sample layouts: the median, the 99th and 99.9th percentiles and the maximum
// of the switches the device timed, as fractions of the buffer period. The
// stream is paced like a real card's; each case runs for one second.
// scripts/bench.sh runs it on one pinned core after Wine's services are up.
#include <cstdio>

#include "AsioEngine.h"
#include "PinkNoiseGenerator.h"
#include "SimDevice.h"
#include "SineGenerator.h"
#include "WhiteNoiseGenerator.h"

namespace {

constexpr double kRate = 768000.0;
constexpr long kFrames = 64;
constexpr double kPeriodUs = kFrames / kRate * 1e6;

const char* const kSignals[] = {"silence", "sine", "lin-sweep", "log-sweep", "pink", "white"};
const int kSignalCount = sizeof kSignals / sizeof kSignals[0];

void StartSignal(int signal) {
    switch (signal) {
    case 1: pSineGenerator->StartTone(kRate, 1000.0, -1.0, 0); break;
    case 2:
    case 3:
        pSineGenerator->bLogSweep.store(signal == 3 ? 1 : 0);
        pSineGenerator->StartSweep(kRate, 20.0, 20000.0, 120.0, 0);
        break;
    case 4: pPinkNoiseGenerator->Start(static_cast<unsigned>(kRate), -1.0, 0); break;
    case 5: pWhiteNoiseGenerator->Start(static_cast<unsigned>(kRate), -1.0, 0); break;
    default: break;
    }
}

}  // namespace

int main() {
    const std::pair<ASIOSampleType, const char*> layouts[] = {
        {ASIOSTInt16LSB, "Int16LSB"},   {ASIOSTInt24LSB, "Int24LSB"},
        {ASIOSTInt32LSB24, "Int32LSB24"}, {ASIOSTInt32LSB, "Int32LSB"},
        {ASIOSTFloat32LSB, "Float32LSB"},
    };
    std::printf("buffer switch at %.0f Hz, %ld frames: period %.1f us\n", kRate, kFrames, kPeriodUs);
    std::printf("%-11s %-9s %9s %8s %8s %8s %8s   (fractions of the period)\n", "layout",
                "signal", "switches", "median", "p99", "p99.9", "max");
    for (const auto& layout : layouts) {
        for (int signal = 0; signal < kSignalCount; ++signal) {
            parvexsim::DeviceSettings s;
            s.name = "Engine Bench Device";
            s.outputs = parvexsim::NumberedChannels(8, layout.first, "Out ");
            s.minSize = kFrames;
            s.maxSize = kFrames;
            s.preferredSize = kFrames;
            s.sampleRate = kRate;
            auto device = parvexsim::SimDevice::Install(parvexsim::TestClsid(200), s);
            IASIO* driver = device->CreateDriver();
            pASIOBuffers = new ASIOBuffers(driver, nullptr, nullptr);
            if (!pASIOBuffers->bInitSuccess || !pASIOBuffers->CreatePrimaryBuffer(nullptr)) {
                std::printf("%-11s could not build the engine\n", layout.second);
                return 1;
            }
            asioDriverInfo.channelMode = kChannelBoth;
            StartSignal(signal);
            device->ResetTimings();
            Sleep(1000);
            const parvexsim::SwitchTimes t = device->Timings();
            delete pASIOBuffers;
            pASIOBuffers = nullptr;
            driver->Release();
            std::printf("%-11s %-9s %9llu %8.4f %8.4f %8.4f %8.4f\n", layout.second,
                        kSignals[signal], static_cast<unsigned long long>(t.count),
                        t.p50 / kPeriodUs, t.p99 / kPeriodUs, t.p999 / kPeriodUs,
                        t.max / kPeriodUs);
        }
    }
    return 0;
}
