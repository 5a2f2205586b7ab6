// Buffer-switch duration on the simulated device at 768000 Hz with 64-frame
// buffers (a buffer period of 83.3 us), for each signal in each of the five
// sample layouts: the maximum and the 99.9th percentile of the switches the
// device timed, as a fraction of the buffer period. The stream is paced like
// a real card's; each case runs for one second.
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

const char* const kSignals[] = {"silence", "sine", "sweep", "pink", "white"};

void StartSignal(int signal) {
    switch (signal) {
    case 1: pSineGenerator->StartTone(kRate, 1000.0, -1.0, 0); break;
    case 2: pSineGenerator->StartSweep(kRate, 20.0, 20000.0, 120.0, 0); break;
    case 3: pPinkNoiseGenerator->Start(static_cast<unsigned>(kRate), -1.0, 0); break;
    case 4: pWhiteNoiseGenerator->Start(static_cast<unsigned>(kRate), -1.0, 0); break;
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
    std::printf("%-11s %-8s %9s %12s %12s\n", "layout", "signal", "switches", "max/period",
                "p99.9/period");
    for (const auto& layout : layouts) {
        for (int signal = 0; signal < 5; ++signal) {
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
            std::printf("%-11s %-8s %9llu %12.4f %12.4f\n", layout.second, kSignals[signal],
                        static_cast<unsigned long long>(t.count), t.max / kPeriodUs,
                        t.p999 / kPeriodUs);
        }
    }
    return 0;
}
