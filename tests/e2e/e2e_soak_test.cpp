// A long run of Parvex.exe: thousands of random user actions and device
// faults (reset requests, refused rates, device changes, invalid fields) in
// a row. It must end with the dialog answering, no crash, a clean exit, and
// handle count and private bytes of the process within a small bound of
// what they were once the run had settled.
#include <random>

#include "E2eHarness.h"

namespace {

using namespace e2e;

::testing::Environment* const kAsioKey = ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

constexpr int kActions = 3000;
constexpr int kWarmUp = 300;                       // actions before the baseline
constexpr DWORD kHandleBound = 32;                 // handles more than the baseline
constexpr SIZE_T kPrivateBound = 32u * 1024 * 1024;  // private bytes more than the baseline

struct Figures {
    bool known = false;
    DWORD handles = 0;
    SIZE_T privateBytes = 0;
    long drivers = 0;  // driver objects the devices made so far
};

// The simulated device keeps every driver object it made until the process
// ends (to catch calls after the last Release), each with its stop event:
// one handle per driver object that is the device's, not Parvex's.
Figures Measure(const Parvex& parvex, const Devices& devices) {
    Figures f;
    f.known = parvex.HandleCount(&f.handles) && parvex.PrivateBytes(&f.privateBytes);
    for (int n = 0; n < 2; ++n)
        for (const std::string& e : devices.Events(n))
            if (e.size() > 7 && e.compare(e.size() - 7, 7, " create") == 0) ++f.drivers;
    return f;
}

TEST(E2eSoak, RandomActionsAndDeviceFaults) {
    WorkFolder folder;
    Devices devices(folder, 380);
    // Both devices refuse the three highest rates of the list.
    parvexsim::DeviceSettings stereo = parvexsim::StereoPreset();
    stereo.supportedRates = {44100, 48000, 96000};
    parvexsim::DeviceSettings eight = parvexsim::EightChannelPreset();
    eight.supportedRates = {44100, 48000, 96000};
    devices.Add(stereo, "Stereo", false);
    devices.Add(eight, "Eight", false);

    const unsigned seed = 20261214;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* const frequencies[] = {"440", "1000", "30000", "25000", "22050.5", "abc", "5", "100000"};
    const char* const seconds[] = {"0.01", "0.012", "0.05", "0.2", "0", "200"};
    const char* const attenuations[] = {"0", "12", "90", "91", "-1"};
    const int signals[] = {IDC_SINEWAVE, IDC_PINK_NOISE, IDC_WHITE_NOISE, IDC_LINEAR_SWEEP, IDC_LOG_SWEEP,
                           IDC_TONE_BURST};
    const int channels[] = {IDC_LEFT, IDC_BOTH, IDC_RIGHT};

    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);
    Figures baseline;
    int resets = 0, deviceChanges = 0, rateChanges = 0;
    const ULONGLONG started = GetTickCount64();
    for (int i = 0; i < kActions; ++i) {
        const int roll = pick(1000);
        bool answered = true;
        if (roll < 200) {
            answered = parvex.Click(IDC_PLAY);
        } else if (roll < 350) {
            answered = parvex.Click(signals[pick(6)]);
        } else if (roll < 450) {
            answered = parvex.Click(channels[pick(3)]);
        } else if (roll < 550) {
            answered = parvex.SelectNote(pick(108));
        } else if (roll < 600) {
            LRESULT pairs = 0;
            parvex.Send(parvex.Item(IDC_OUTPUT), CB_GETCOUNT, 0, 0, &pairs);
            if (pairs > 0) answered = parvex.SelectCombo(IDC_OUTPUT, pick(static_cast<int>(pairs)));
        } else if (roll < 650) {
            answered = parvex.SelectCombo(IDC_SAMPLE_RATE, pick(6));
            ++rateChanges;
        } else if (roll < 730) {
            answered = parvex.SetText(IDC_FREQUENCY, frequencies[pick(8)]);
        } else if (roll < 780) {
            answered = parvex.SetText(IDC_SECONDS, seconds[pick(6)]);
        } else if (roll < 810) {
            answered = parvex.SetText(IDC_ATTENUATION, attenuations[pick(5)]);
        } else if (roll < 825) {
            parvexsim::RequestReset(devices.Clsid(pick(2)));
            ++resets;
        } else if (roll < 832) {
            answered = parvex.SelectCombo(IDC_DEVICE, pick(2));
            ++deviceChanges;
        } else {
            Sleep(static_cast<DWORD>(pick(20)));
        }
        ASSERT_TRUE(answered) << "action " << i << " (roll " << roll << ") not answered";
        ASSERT_FALSE(parvex.Ended()) << "Parvex ended at action " << i << ", exit code " << parvex.ExitCode();
        if (i == kWarmUp) {
            Sleep(1000);
            baseline = Measure(parvex, devices);
        }
        if (i % 250 == 0) {
            ASSERT_TRUE(parvex.Responsive()) << "no answer at action " << i;
        }
    }
    const double runSeconds = static_cast<double>(GetTickCount64() - started) / 1000.0;

    // Settle: let restart workers finish their two presses (between them the
    // button reads "Play" and the second press starts the signal again) and
    // stop whatever plays, until the button has read "Play" for a second and
    // a half on end: a busy machine may run a late worker's press well after
    // the last action (a minute at most).
    Sleep(500);
    const ULONGLONG settleLimit = GetTickCount64() + 60000;
    for (ULONGLONG quietSince = GetTickCount64();
         GetTickCount64() - quietSince < 1500 && GetTickCount64() < settleLimit; Sleep(50)) {
        if (parvex.PlayCaption() == "Play") continue;
        parvex.Click(IDC_PLAY);
        quietSince = GetTickCount64();
    }
    ASSERT_TRUE(parvex.Responsive());
    // Still works: a sine plays and stops.
    parvex.SetText(IDC_FREQUENCY, "440");
    parvex.SetText(IDC_SECONDS, "0.5");
    parvex.SetText(IDC_ATTENUATION, "12");
    parvex.Click(IDC_SINEWAVE);
    const size_t boxesBefore = parvex.Boxes().size();
    const std::string captionBefore = parvex.PlayCaption();
    parvex.Click(IDC_PLAY);
    EXPECT_EQ(parvex.PlayCaption(), "Stop") << "caption before the press: " << captionBefore;
    const std::vector<Box> boxes = parvex.Boxes();
    EXPECT_EQ(boxes.size(), boxesBefore) << "the press showed " << ::testing::PrintToString(boxes.back());
    parvex.Click(IDC_PLAY);
    EXPECT_EQ(parvex.PlayCaption(), "Play");
    Sleep(500);
    const Figures end = Measure(parvex, devices);

    std::printf("%d actions in %.1f s: %d reset requests, %d device picks, %d rate picks, %zu message boxes\n",
                kActions, runSeconds, resets, deviceChanges, rateChanges, parvex.Boxes().size());
    if (baseline.known && end.known) {
        std::printf("handles %lu -> %lu with driver objects %ld -> %ld, private bytes %zu -> %zu\n",
                    static_cast<unsigned long>(baseline.handles), static_cast<unsigned long>(end.handles),
                    baseline.drivers, end.drivers, static_cast<size_t>(baseline.privateBytes),
                    static_cast<size_t>(end.privateBytes));
        EXPECT_LE(static_cast<long>(end.handles) - end.drivers,
                  static_cast<long>(baseline.handles) - baseline.drivers + static_cast<long>(kHandleBound));
        EXPECT_LE(end.privateBytes, baseline.privateBytes + kPrivateBound);
    } else {
        ADD_FAILURE() << "handle count or private bytes of the Parvex process could not be read";
    }

    // No box but the expected refusals and the exchange's own prompts.
    for (const Box& box : parvex.Boxes()) {
        EXPECT_NE(box.text, "Can't interface with the ASIO driver!");
        EXPECT_NE(box.text, "Failed creating a thread - exiting!!");
    }
    parvex.Exit();
    EXPECT_EQ(parvex.ExitCode(), 0u);
    const Lines log = ReadLines(folder.File("Dbg.Log"));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Shutting down debug logging system...");
}

}  // namespace
