// What the user does while the engine is rebuilt after the device's reset
// requests: a Play between two rebuilds that merged, and picks of an output
// pair or a sample rate made while a rebuild runs. Whatever the timing, the
// button tells the truth ("Stop" only over sound) and the lists show what the
// engine plays.
#include "E2eHarness.h"

namespace {

using namespace e2e;

::testing::Environment* const kAsioKey = ::testing::AddGlobalTestEnvironment(new AsioKeyAside(kBackupKey));

// The rebuilds are over: the newest driver object streams and nothing about
// the objects has changed for a second and a half.
bool WaitSettled(const Devices& devices, DWORD timeoutMs = 60000) {
    std::map<int, Lines> last;
    ULONGLONG since = GetTickCount64();
    return WaitFor([&] {
        const std::map<int, Lines> now = devices.Lifecycles(0);
        if (now != last) {
            last = now;
            since = GetTickCount64();
            return false;
        }
        if (now.empty() || now.rbegin()->second.back() != "start") return false;
        return GetTickCount64() - since >= 1500;
    }, timeoutMs);
}

// The newest driver object has made its buffers (and the host object has
// filled the output list): its rebuild goes on for a while yet, waiting for
// the first buffers to play.
bool WaitNewBuffers(const Devices& devices, int objectsBefore) {
    return WaitFor([&] {
        const std::map<int, Lines> now = devices.Lifecycles(0);
        if (static_cast<int>(now.size()) <= objectsBefore) return false;
        const Lines& newest = now.rbegin()->second;
        return std::find(newest.begin(), newest.end(), "createBuffers") != newest.end();
    }, 60000);
}

// The recording of the buffer set made last (each createBuffers starts a
// numbered file).
std::string CurrentWav(const Devices& devices) {
    int n = 1;
    while (FileExists(devices.Wav(0, n + 1))) ++n;
    return devices.Wav(0, n);
}

size_t ResetsTaken(const WorkFolder& folder) {
    return Count(ReadLines(folder.File("Dbg.Log")), "App received reset request!");
}

// The device asks for a reset twice, 50 ms apart: the second request comes
// while the rebuild for the first runs, so one more rebuild follows it. A
// Play pressed meanwhile waits for the engine; it may get it between the
// two rebuilds and arm its tone on the engine that the second one tears
// down. Each try ends either sounding on the engine that stays or back at
// "Play".
TEST(E2eRebuild, APlayBetweenMergedRebuildsSoundsOrEndsAtPlay) {
    WorkFolder folder;
    Devices devices(folder, 700);
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.preferredSize = 1024;
    devices.Add(s, "Sim");
    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);
    int sounded = 0;
    for (DWORD delayMs : {100, 200, 300, 400, 500}) {
        SCOPED_TRACE("Play " + std::to_string(delayMs) + " ms after the second request");
        ASSERT_EQ(parvex.PlayCaption(), "Play");
        const size_t taken = ResetsTaken(folder);
        ASSERT_TRUE(parvexsim::RequestReset(devices.Clsid(0)));
        Sleep(50);
        ASSERT_TRUE(parvexsim::RequestReset(devices.Clsid(0)));
        Sleep(delayMs);
        parvex.Click(IDC_PLAY);
        // Two requests as a rule; one when a busy machine left the device
        // no switch between them to see the first.
        EXPECT_TRUE(WaitFor([&] { return ResetsTaken(folder) > taken; }, 60000));
        ASSERT_TRUE(WaitSettled(devices));
        const std::string caption = parvex.PlayCaption();
        if (caption == "Stop") {
            ++sounded;
            EXPECT_TRUE(WaitSounding(CurrentWav(devices), 0, 0.3, 30000))
                << "\"Stop\" over the silence of " << CurrentWav(devices);
            parvex.Click(IDC_PLAY);
            EXPECT_TRUE(parvex.WaitCaption("Play", 30000));
        } else {
            EXPECT_EQ(caption, "Play");
        }
    }
    std::printf("%d of 5 tries played on the engine that stayed\n", sounded);
    parvex.Exit();
    EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
}

// Asks the device for a reset, picks `item` of the list `id` once the new
// engine has filled its lists, while the rebuild still runs (it waits for
// the first buffers to play), and waits until the rebuild is over.
void PickDuringARebuild(Parvex& parvex, const Devices& devices, int id, int item) {
    const int objects = static_cast<int>(devices.Lifecycles(0).size());
    ASSERT_TRUE(parvexsim::RequestReset(devices.Clsid(0)));
    ASSERT_TRUE(WaitNewBuffers(devices, objects));
    parvex.SelectCombo(id, item);
    ASSERT_TRUE(WaitSettled(devices));
}

// Plays the sine until `channel` of the current recording has sounded for
// 0.3 s, then stops; the recording as it ends.
Recording PlayAWhile(Parvex& parvex, const Devices& devices, size_t channel) {
    parvex.Click(IDC_PLAY);
    EXPECT_EQ(parvex.PlayCaption(), "Stop");
    EXPECT_TRUE(WaitSounding(CurrentWav(devices), channel, 0.3));
    parvex.Click(IDC_PLAY);
    EXPECT_TRUE(parvex.WaitCaption("Play", 30000));
    return ReadWav(CurrentWav(devices));
}

// Picks made while a reset's rebuild runs, from the lists the new engine
// has filled: once the rebuild is over, the engine plays the picked pair at
// the picked rate, and the lists show them (the rebuild's own choice, made
// as it ends, does not replace them).
TEST(E2eRebuild, PicksMadeDuringARebuildHold) {
    WorkFolder folder;
    Devices devices(folder, 702);
    devices.Add(parvexsim::EightChannelPreset(), "Sim");
    Parvex parvex(folder);
    ASSERT_NE(parvex.WaitDialog(), nullptr);
    ASSERT_EQ(parvex.ComboSelection(IDC_SAMPLE_RATE), 4);  // 48000

    // The output pair "Out 5 / 6".
    PickDuringARebuild(parvex, devices, IDC_OUTPUT, 2);
    EXPECT_EQ(parvex.ComboSelection(IDC_OUTPUT), 2);
    const Recording pairPicked = PlayAWhile(parvex, devices, 4);
    ASSERT_EQ(pairPicked.channels, 8u);
    for (size_t ch = 0; ch < 8; ++ch)
        EXPECT_EQ(Sounding(pairPicked.samples[ch]).count != 0, ch == 4 || ch == 5) << "channel " << ch;

    // The rate 96000 Hz. It is set on the rebuilt driver object, which the
    // change then replaces with a new one. The rebuild's host object began
    // again with the first pair, and the rate change keeps it.
    PickDuringARebuild(parvex, devices, IDC_SAMPLE_RATE, 3);
    EXPECT_EQ(parvex.ComboSelection(IDC_SAMPLE_RATE), 3);
    EXPECT_TRUE(Contains(devices.Events(0), std::to_string(devices.Lifecycles(0).rbegin()->first - 1) +
                                                " setSampleRate 96000"));
    EXPECT_EQ(parvex.ComboSelection(IDC_OUTPUT), 0);
    EXPECT_EQ(PlayAWhile(parvex, devices, 0).rate, 96000u);

    parvex.Exit();
    EXPECT_TRUE(parvex.Boxes().empty()) << ::testing::PrintToString(parvex.Boxes());
}

}  // namespace
