// How long the host's bufferSwitch takes, as the simulated device measures
// it: a trivial host that writes one pattern per half, streamed fast, then
// paced. Prints figures; passes nothing.
#include <cstdio>

#include "SimDevice.h"
#include "TestHost.h"

using namespace parvexsim;

namespace {

void Run(const char* what, bool fast, long frames, long switches) {
    DeviceSettings s = EightChannelPreset();
    s.fast = fast;
    auto dev = SimDevice::Install(TestClsid(fast ? 240 : 241), s);
    IASIO* d = dev->CreateDriver();
    d->init(nullptr);
    ASIOCallbacks cb = testhost::Callbacks();
    testhost::CreateBuffers(d, {0, 1, 2, 3, 4, 5, 6, 7}, frames, &cb);
    d->start();
    dev->WaitForSwitches(switches, 60000);
    d->stop();
    d->disposeBuffers();
    d->Release();
    SwitchTimes t = dev->Timings();
    std::printf("%-28s switches %6llu  mean %8.2f us  p50 %8.2f  p90 %8.2f  p99 %8.2f  p99.9 %8.2f  max %8.2f\n",
                what, static_cast<unsigned long long>(t.count), t.mean, t.p50, t.p90, t.p99, t.p999,
                t.max);
}

}  // namespace

int main() {
    Run("fast, 8 x 512 float", true, 512, 20000);
    Run("paced 48 kHz, 8 x 64 float", false, 64, 1500);
    return 0;
}
