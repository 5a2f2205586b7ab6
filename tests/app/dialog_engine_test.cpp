// The real main dialog with the engine: start-up, Play and Stop of every
// signal, the timed stop, the restarts, the sample-rate, device and output
// lists, reset requests and their rebuild, the failure message boxes, the
// tear-down, and the races between workers and the user. Simulated devices
// are registered in the test prefix; the dialog is driven by window
// messages from inside its own modal loop, and message boxes are answered
// by a catcher thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ModalTestSupport.h"
#include "ParvexApp.h"
#include "ParvexDlg.h"
#include "StartupFixture.h"

// The program's application object: prompts carry its name as caption.
CParvexApp theApp;

namespace {

using namespace startup_test;
using parvex_test::MessageBoxCatcher;
using parvex_test::RunModal;
using parvex_test::WindowText;

// The working folder and the moved-aside driver keys of the engine tests;
// the dialog opens and closes the log itself.
class DialogEnvironment : public StartupEnvironment {
 public:
  void SetUp() override {
    StartupEnvironment::SetUp();
    DbgLogClose();
  }
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DialogEnvironment);

// Runs the message loop of this thread until pred holds or ms have passed.
// A quit request is put back for the loops outside.
bool WaitUntil(const std::function<bool()>& pred, DWORD ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        return pred();
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
}

void Pump(DWORD ms) { WaitUntil([] { return false; }, ms); }

// Removes a quit request left for the loops outside DoModal.
void DropQuit() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

std::string Caption(HWND hDlg) { return WindowText(::GetDlgItem(hDlg, IDC_PLAY)); }
std::string ItemText(HWND hDlg, int id) { return WindowText(::GetDlgItem(hDlg, id)); }

void Click(HWND hDlg, int id) { ::SendMessageA(::GetDlgItem(hDlg, id), BM_CLICK, 0, 0); }

// A user's pick in a list: the selection, then the notification.
void Pick(HWND hDlg, int id, int index) {
  HWND list = ::GetDlgItem(hDlg, id);
  const bool isCombo = id != IDC_NOTES;
  ::SendMessageA(list, isCombo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  ::SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, isCombo ? CBN_SELCHANGE : LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
}

int Selection(HWND hDlg, int id) { return ComboSelection(::GetDlgItem(hDlg, id)); }

bool ToneActive() { return pSineGenerator != nullptr && pSineGenerator->bToneActive.load(); }
bool SweepActive() { return pSineGenerator != nullptr && pSineGenerator->bSweepActive.load(); }
bool PinkActive() { return pPinkNoiseGenerator != nullptr && pPinkNoiseGenerator->run.bActive.load(); }
bool WhiteActive() { return pWhiteNoiseGenerator != nullptr && pWhiteNoiseGenerator->run.bActive.load(); }

bool LogHas(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int CountOf(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
  return n;
}

// Every line of "Dbg.Log" as it stands.
std::vector<std::string> AllLogLines() {
  const std::string text = ReadFileBytes("Dbg.Log");
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

HICON WarningIcon() { return ::LoadIconA(nullptr, IDI_WARNING); }

// The catcher has seen one box, with this text, caption and icon.
void ExpectOneBox(MessageBoxCatcher& catcher, const std::string& text, const std::string& caption, HICON icon) {
  const std::vector<MessageBoxCatcher::Box> boxes = catcher.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].caption, caption);
  EXPECT_EQ(boxes[0].icon, icon);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    // Devices that the dialog's worker opens come from ParvexSimAsio.dll,
    // which keeps the settings it read first for each class id: every test
    // takes ids of its own.
    static int next = 0;
    devices.UseClsidsFrom(next);
    next += 4;
  }
  void TearDown() override {
    ResetEngine();
    devices.Clear();
    DropQuit();
  }

  static parvexsim::DeviceSettings Stereo(double rate = 48000.0) {
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.sampleRate = rate;
    return s;
  }

  // Runs a fresh dialog with body inside its loop; the body ends it (or the
  // start-up does). Returns DoModal's result. The watchdog is only for a
  // dialog that hangs: its limit leaves a loaded machine all the time the
  // body's own waits may take.
  INT_PTR Run(const std::function<void(CParvexDlg&, HWND)>& body, DWORD timeoutMs = 120000) {
    CParvexDlg dlg;
    bool timedOut = false;
    theApp.m_pMainWnd = &dlg;
    INT_PTR result = RunModal(dlg, [&] {
      if (dlg.m_hWnd) body(dlg, dlg.m_hWnd);
    }, &timedOut, timeoutMs);
    theApp.m_pMainWnd = nullptr;
    EXPECT_FALSE(timedOut) << "the dialog did not end";
    // The tear-down waited for every worker and let everything go.
    EXPECT_EQ(dlg.m_nLiveWorkers.load(), 0);
    EXPECT_EQ(dlg.m_pNoteTable, nullptr);
    EXPECT_EQ(dlg.m_hbrDialog, nullptr);
    EXPECT_EQ(pASIOBuffers, nullptr);
    EXPECT_EQ(pAsioDriverList, nullptr);
    DropQuit();
    return result;
  }

  static void Exit(HWND hDlg) { ::SendMessageA(::GetDlgItem(hDlg, IDCANCEL), BM_CLICK, 0, 0); }

  Devices devices;
};

// ---------------------------------------------------------------------------
// Start-up.

struct RateCase {
  double deviceRate;
  int item;  // the rate list's selection, -1 for none
};

class StartUp : public DialogTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(StartUp, ShowsTheEngineAndTheDefaults) {
  auto device = devices.AddSim(Stereo(GetParam().deviceRate));
  INT_PTR result = Run([&](CParvexDlg& dlg, HWND hDlg) {
    EXPECT_EQ(dlg.m_nSampleRate.load(), static_cast<int>(GetParam().deviceRate));
    EXPECT_EQ(Selection(hDlg, IDC_SAMPLE_RATE), GetParam().item);
    const int rates[6] = {768000, 384000, 192000, 96000, 48000, 44100};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dlg.m_cbSampleRate.GetItemData(i), static_cast<DWORD_PTR>(rates[i]));
    EXPECT_EQ(dlg.m_lbNotes.GetCurSel(), 57);
    EXPECT_EQ(ItemText(hDlg, IDC_FREQUENCY), "440.00000000000");
    EXPECT_EQ(dlg.m_dFrequency, 440.0);
    for (int id = IDC_SINEWAVE; id <= IDC_TONE_BURST; ++id)
      EXPECT_EQ(::IsDlgButtonChecked(hDlg, id), id == IDC_SINEWAVE ? 1u : 0u) << id;
    for (int id = IDC_LEFT; id <= IDC_RIGHT; ++id)
      EXPECT_EQ(::IsDlgButtonChecked(hDlg, id), id == IDC_BOTH ? 1u : 0u) << id;
    EXPECT_EQ(ComboItems(::GetDlgItem(hDlg, IDC_DEVICE)), std::vector<std::string>{devices.Name(0)});
    EXPECT_EQ(Selection(hDlg, IDC_DEVICE), 0);
    EXPECT_EQ(dlg.m_nDevice.load(), 0);
    EXPECT_EQ(ComboItems(::GetDlgItem(hDlg, IDC_OUTPUT)), std::vector<std::string>{"Out 1 / 2"});
    EXPECT_EQ(Selection(hDlg, IDC_OUTPUT), 0);
    EXPECT_EQ(asioDriverInfo.channelMode.load(), kChannelBoth);
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_TRUE(dlg.m_bStopped.load());
    EXPECT_FALSE(AnyGeneratorActive());
    const std::vector<std::string> lines = AllLogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Completed app initialization.");
    EXPECT_TRUE(LogHas(lines, "CreatePrimaryBuffer success!"));
    Exit(hDlg);
  });
  EXPECT_EQ(result, IDCANCEL);
  // The log was closed last.
  const std::string text = ReadFileBytes("Dbg.Log");
  EXPECT_NE(text.find("Completed app initialization.\r\n"), std::string::npos);
  EXPECT_NE(text.find("Shutting down debug logging system..."), std::string::npos);
  EXPECT_TRUE(device->Violations().empty());
  EXPECT_EQ(device->LiveDrivers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, StartUp,
                         ::testing::Values(RateCase{48000.0, 4}, RateCase{44100.0, 5}, RateCase{96000.0, 3},
                                           RateCase{768000.0, 0}, RateCase{22050.0, -1},
                                           RateCase{48000.5, 4}));

// No device that opens: the message box, then the tear-down at once.
class NoDevice : public DialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoDevice, SaysSoAndExits) {
  for (int i = 0; i < GetParam(); ++i) devices.AddBroken();
  MessageBoxCatcher catcher;
  bool bodyRan = false;
  INT_PTR result = Run([&](CParvexDlg&, HWND) { bodyRan = true; });
  EXPECT_EQ(result, -1);  // ended by the quit request
  ExpectOneBox(catcher, "Can't interface with an ASIO driver - Exiting!!", "Parvex", WarningIcon());
  const std::string text = ReadFileBytes("Dbg.Log");
  EXPECT_EQ(text.find("Completed app initialization."), std::string::npos);
  EXPECT_NE(text.find("Shutting down debug logging system..."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Devices, NoDevice, ::testing::Values(0, 1, 2));

// ---------------------------------------------------------------------------
// Play and Stop.

struct SignalCase {
  const char* name;
  int radio;
  std::function<bool()> active;  // the generator of that signal runs
};

std::ostream& operator<<(std::ostream& out, const SignalCase& c) { return out << c.name; }

class EachSignal : public DialogTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EachSignal, PlaysAndStops) {
  auto device = devices.AddSim(Stereo());
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    ::SetDlgItemTextA(hDlg, IDC_SECONDS, "5");
    Click(hDlg, GetParam().radio);
    EXPECT_EQ(dlg.m_nSignalKind.load(), GetParam().radio - IDC_SINEWAVE);
    EXPECT_EQ(Caption(hDlg), "Play");  // a radio while stopped starts nothing
    EXPECT_FALSE(AnyGeneratorActive());

    const long before = device->SwitchCount();
    Click(hDlg, IDC_PLAY);
    EXPECT_EQ(Caption(hDlg), "Stop");
    EXPECT_FALSE(dlg.m_bStopped.load());
    EXPECT_TRUE(WaitUntil(GetParam().active));
    if (GetParam().radio == IDC_LOG_SWEEP) {
      EXPECT_EQ(pSineGenerator->bLogSweep.load(), 1);
    }
    if (GetParam().radio == IDC_LINEAR_SWEEP) {
      EXPECT_EQ(pSineGenerator->bLogSweep.load(), 0);
    }
    EXPECT_TRUE(device->WaitForSwitches(before + 5, 30000));

    Click(hDlg, IDC_PLAY);
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_TRUE(dlg.m_bStopped.load());
    EXPECT_TRUE(WaitUntil([] { return !AnyGeneratorActive(); }));
    Exit(hDlg);
  });
  EXPECT_TRUE(device->Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EachSignal,
    ::testing::Values(SignalCase{"Sine", IDC_SINEWAVE, ToneActive}, SignalCase{"Pink", IDC_PINK_NOISE, PinkActive},
                      SignalCase{"White", IDC_WHITE_NOISE, WhiteActive},
                      SignalCase{"LinearSweep", IDC_LINEAR_SWEEP, SweepActive},
                      SignalCase{"LogSweep", IDC_LOG_SWEEP, SweepActive},
                      SignalCase{"Burst", IDC_TONE_BURST, ToneActive}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A burst or sweep returns the caption to "Play" once its duration has
// passed, not before.
class TimedSignal : public DialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(TimedSignal, ReturnsToPlayAfterItsDuration) {
  devices.AddSim(Stereo());
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    // A sweep must last 1.5 buffers, which round to the two it needs:
    // 0.012 s is 1.125 buffers of 512 samples at 48000 Hz, which the engine
    // refuses (see PlanRefusal), so the short sweep lasts 0.02 s.
    const char* shortest = GetParam() == IDC_TONE_BURST ? "0.012" : "0.02";
    for (const char* seconds : {"0.3", shortest}) {
      SCOPED_TRACE(seconds);
      ::SetDlgItemTextA(hDlg, IDC_SECONDS, seconds);
      Click(hDlg, GetParam());
      const auto start = std::chrono::steady_clock::now();
      Click(hDlg, IDC_PLAY);
      EXPECT_EQ(Caption(hDlg), "Stop");
      EXPECT_TRUE(WaitUntil([&] { return Caption(hDlg) == "Play"; }));
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_GE(elapsed, std::strtod(seconds, nullptr) * 0.95);
      EXPECT_TRUE(dlg.m_bStopped.load());
      EXPECT_TRUE(WaitUntil([] { return !AnyGeneratorActive(); }));
    }
    Exit(hDlg);
  });
}

INSTANTIATE_TEST_SUITE_P(Kinds, TimedSignal, ::testing::Values(IDC_TONE_BURST, IDC_LINEAR_SWEEP, IDC_LOG_SWEEP));

// The picked note plays on the picked channel of the chosen pair: the
// device's recording holds it.
TEST_F(DialogTest, SinePlaysThePickedNoteOnThePickedChannel) {
  parvexsim::DeviceSettings s = parvexsim::EightChannelPreset();
  const std::string wav = StartupEnvironment::Folder() + "\\note.wav";
  DeleteFileA(wav.c_str());
  s.recordPath = wav;
  s.recordChannels = {0, 1, 2, 3};
  auto device = devices.AddSim(s);
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    EXPECT_EQ(ComboItems(::GetDlgItem(hDlg, IDC_OUTPUT)),
              (std::vector<std::string>{"Out 1 / 2", "Out 3 / 4", "Out 5 / 6", "Out 7 / 8"}));
    Pick(hDlg, IDC_OUTPUT, 1);
    EXPECT_EQ(asioDriverInfo.selectedPair.load(), 1);
    Pick(hDlg, IDC_NOTES, 69);  // A5
    EXPECT_EQ(dlg.m_dFrequency, 880.0);
    EXPECT_EQ(ItemText(hDlg, IDC_FREQUENCY), "880.00000000000");
    Click(hDlg, IDC_RIGHT);
    EXPECT_EQ(asioDriverInfo.channelMode.load(), kChannelRight);  // at once while stopped
    Click(hDlg, IDC_PLAY);
    EXPECT_TRUE(WaitUntil(ToneActive));
    // 40 buffers of 512 frames, 0.43 s of tone, however long that takes.
    const long target = device->SwitchCount() + 40;
    EXPECT_TRUE(WaitUntil([&] { return device->SwitchCount() >= target; }));
    Click(hDlg, IDC_PLAY);
    const long faded = device->SwitchCount() + 4;
    EXPECT_TRUE(WaitUntil([&] { return device->SwitchCount() >= faded; }));
    Exit(hDlg);
  });
  Recording r = ReadWav(wav);
  ASSERT_EQ(r.channels, 4u);
  EXPECT_EQ(Peak(r.samples[0]), 0.0);
  EXPECT_EQ(Peak(r.samples[1]), 0.0);
  EXPECT_EQ(Peak(r.samples[2]), 0.0);  // the left of pair 1: right only
  EXPECT_GT(Peak(r.samples[3]), 0.1);
  EXPECT_NEAR(SteadyFrequency(r.samples[3], Sounding(r.samples[3]), r.rate), 880.0, 1.0);
}

// ---------------------------------------------------------------------------
// The half-rate check.

struct HalfRateCase {
  double deviceRate;  // 0: the driver does not report its rate
  int radio;
  const char* frequency;
  bool refused;
  // Not refused for half the rate, but nothing can be planned without a
  // usable rate: the dialog's box (caption "Parvex", warning icon) for the
  // engine's refusal, or for its own of a tone that has no rate to be
  // checked against.
  const char* box = nullptr;
};

constexpr const char* kNoRateBox = "The device reports no usable sample rate.";

class HalfRate : public DialogTest, public ::testing::WithParamInterface<HalfRateCase> {};

TEST_P(HalfRate, RefusesTonesAboveHalfTheRate) {
  const HalfRateCase& c = GetParam();
  parvexsim::DeviceSettings s = Stereo(c.deviceRate == 0 ? 48000.0 : c.deviceRate);
  if (c.deviceRate == 0) s.getSampleRateError = ASE_NotPresent;
  devices.AddSim(s);
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    // A rate that is not a number is shown as none.
    EXPECT_EQ(dlg.m_nSampleRate.load(), std::isnan(c.deviceRate) ? 0 : static_cast<int>(c.deviceRate));
    MessageBoxCatcher catcher;
    Click(hDlg, c.radio);
    ::SetDlgItemTextA(hDlg, IDC_FREQUENCY, c.frequency);
    Click(hDlg, IDC_PLAY);
    if (c.refused) {
      EXPECT_EQ(Caption(hDlg), "Play");
      ExpectOneBox(catcher, "Frequency must be <= half the sample rate!", "Invalid parameter...", nullptr);
      EXPECT_FALSE(AnyGeneratorActive());
    } else if (c.box != nullptr) {
      EXPECT_EQ(Caption(hDlg), "Play");
      ExpectOneBox(catcher, c.box, "Parvex", WarningIcon());
      EXPECT_FALSE(AnyGeneratorActive());
    } else {
      EXPECT_EQ(Caption(hDlg), "Stop");
      EXPECT_TRUE(catcher.Boxes().empty());
      Click(hDlg, IDC_PLAY);
      EXPECT_EQ(Caption(hDlg), "Play");
    }
    Exit(hDlg);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HalfRate,
    ::testing::Values(HalfRateCase{44100, IDC_SINEWAVE, "22050.5", true},
                      HalfRateCase{44100, IDC_TONE_BURST, "22050.5", true},
                      // Exactly half the rate passes (above 22050 Hz the engine
                      // would refuse it: see EngineRefusal).
                      HalfRateCase{44100, IDC_TONE_BURST, "22050", false},
                      // Without a rate there is no half to check a tone
                      // against: the dialog says the device reports none
                      // rather than blame the frequency.
                      HalfRateCase{0, IDC_SINEWAVE, "440", false, kNoRateBox},
                      HalfRateCase{0, IDC_TONE_BURST, "10", false, kNoRateBox},
                      // Noise and sweeps are not checked here; the engine
                      // refuses them without a usable rate, and the dialog
                      // says so.
                      HalfRateCase{0, IDC_PINK_NOISE, "440", false, kNoRateBox},
                      HalfRateCase{0, IDC_LINEAR_SWEEP, "100000", false, kNoRateBox},
                      // A driver that reports NaN: the same, and no "nan Hz".
                      HalfRateCase{std::numeric_limits<double>::quiet_NaN(), IDC_TONE_BURST, "440", false,
                                   kNoRateBox},
                      HalfRateCase{std::numeric_limits<double>::quiet_NaN(), IDC_WHITE_NOISE, "440", false,
                                   kNoRateBox}));

// Requests that pass the dialog's checks and that the engine refuses: the
// dialog stays stopped and shows the engine's reason; nothing plays. A valid
// request afterwards plays as usual.
struct EngineRefusalCase {
  const char* name;
  double deviceRate;
  bool startRefused;    // the device never starts its stream
  int radio;
  const char* frequency;
  const char* reason;   // the box's text
};

std::ostream& operator<<(std::ostream& out, const EngineRefusalCase& c) { return out << c.name; }

class EngineRefusal : public DialogTest, public ::testing::WithParamInterface<EngineRefusalCase> {};

TEST_P(EngineRefusal, LeavesTheDialogStoppedAndSaysWhy) {
  const EngineRefusalCase& c = GetParam();
  parvexsim::DeviceSettings s = Stereo(c.deviceRate);
  if (c.startRefused) s.startError = ASE_HWMalfunction;
  devices.AddSim(s);
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    MessageBoxCatcher catcher;
    Click(hDlg, c.radio);
    ::SetDlgItemTextA(hDlg, IDC_FREQUENCY, c.frequency);
    Click(hDlg, IDC_PLAY);
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_TRUE(dlg.m_bStopped.load());
    ExpectOneBox(catcher, c.reason, "Parvex", WarningIcon());
    Pump(200);
    EXPECT_FALSE(AnyGeneratorActive());
    EXPECT_EQ(Caption(hDlg), "Play") << "no timed stop or restart brings it back";
    EXPECT_EQ(dlg.m_nLiveWorkers.load(), 0);

    if (!c.startRefused) {
      ::SetDlgItemTextA(hDlg, IDC_FREQUENCY, "1000");
      Click(hDlg, IDC_PLAY);
      EXPECT_EQ(Caption(hDlg), "Stop");
      EXPECT_TRUE(WaitUntil(ToneActive));
      Click(hDlg, IDC_PLAY);
      EXPECT_EQ(catcher.Boxes().size(), 1u);
    }
    Exit(hDlg);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineRefusal,
    ::testing::Values(
        // Half of 96000 lets 30000 Hz through; the engine's limit is 22050 Hz.
        EngineRefusalCase{"Sine30000At96000", 96000, false, IDC_SINEWAVE, "30000", "Frequency greater than 22050!"},
        EngineRefusalCase{"Burst30000At96000", 96000, false, IDC_TONE_BURST, "30000",
                          "Frequency greater than 22050!"},
        // Rounded to whole hertz it is half of 44100, yet above the limit.
        EngineRefusalCase{"Sine22050.4At44100", 44100, false, IDC_SINEWAVE, "22050.4",
                          "Frequency greater than 22050!"},
        EngineRefusalCase{"StreamNeverStarts", 48000, true, IDC_SINEWAVE, "440", "Can't start!"},
        EngineRefusalCase{"NoiseStreamNeverStarts", 48000, true, IDC_PINK_NOISE, "440", "Can't start!"}),
    [](const ::testing::TestParamInfo<EngineRefusalCase>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

// ---------------------------------------------------------------------------
// Requests that the generators cannot plan, at 48000 Hz with 1024-frame
// buffers: the dialog stays at "Play" and says which rule the request breaks,
// with its counts, and the least duration to enter; that duration then plays
// (refusal_text_test checks these texts against the planner at many rates
// and buffer sizes).

struct PlanRefusalCase {
  const char* name;
  int radio;
  const char* frequency;
  const char* seconds;
  const char* box;
  const char* least;  // the shortest duration the box names
};

std::ostream& operator<<(std::ostream& out, const PlanRefusalCase& c) { return out << c.name; }

class PlanRefusal : public DialogTest, public ::testing::WithParamInterface<PlanRefusalCase> {};

TEST_P(PlanRefusal, StaysAtPlayAndNamesTheShortestThatPlays) {
  const PlanRefusalCase& c = GetParam();
  parvexsim::DeviceSettings s = Stereo();
  s.preferredSize = 1024;
  devices.AddSim(s);
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    MessageBoxCatcher catcher;
    Click(hDlg, c.radio);
    ::SetDlgItemTextA(hDlg, IDC_FREQUENCY, c.frequency);
    ::SetDlgItemTextA(hDlg, IDC_SECONDS, c.seconds);
    Click(hDlg, IDC_PLAY);
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_TRUE(dlg.m_bStopped.load());
    ExpectOneBox(catcher, c.box, "Parvex", WarningIcon());
    EXPECT_FALSE(AnyGeneratorActive());
    EXPECT_EQ(dlg.m_nLiveWorkers.load(), 0) << "no timed stop for a signal that never started";

    // The duration the box names plays.
    ::SetDlgItemTextA(hDlg, IDC_SECONDS, c.least);
    Click(hDlg, IDC_PLAY);
    EXPECT_EQ(Caption(hDlg), "Stop");
    EXPECT_EQ(catcher.Boxes().size(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return Caption(hDlg) == "Play"; }));
    Exit(hDlg);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanRefusal,
    ::testing::Values(
        // The texts state the rule the planner applies: a burst must be
        // longer than one buffer (not two), a sweep last 1.5 buffers, which
        // round to the two it needs; 0.075 s rounds up to two cycles.
        PlanRefusalCase{"BurstOfOneCycle", IDC_TONE_BURST, "20", "0.05",
                        "A 0.05 s burst at 20 Hz rounds to 1 whole cycle (half cycles round up), but a burst "
                        "needs at least two. Enter at least 0.075 s, which plays 2 whole cycles (0.1 s).",
                        "0.075"},
        PlanRefusalCase{"BurstInOneBuffer", IDC_TONE_BURST, "1000", "0.01",
                        "A 0.01 s burst at 1000 Hz rounds to 10 whole cycles, which fill 480 samples at 48000 Hz, "
                        "but a burst must be longer than one buffer of 1024 samples. Enter at least 0.022 s, "
                        "which plays 22 whole cycles.",
                        "0.022"},
        PlanRefusalCase{"LinearSweepInOneBuffer", IDC_LINEAR_SWEEP, "440", "0.01",
                        "A 0.01 s sweep at 48000 Hz lasts less than 1.5 buffers of 1024 samples, but a sweep "
                        "plays whole buffers (half a buffer rounds up) and needs two. Enter at least 0.032 s.",
                        "0.032"},
        PlanRefusalCase{"LogSweepInOneBuffer", IDC_LOG_SWEEP, "440", "0.02",
                        "A 0.02 s sweep at 48000 Hz lasts less than 1.5 buffers of 1024 samples, but a sweep "
                        "plays whole buffers (half a buffer rounds up) and needs two. Enter at least 0.032 s.",
                        "0.032"}),
    [](const ::testing::TestParamInfo<PlanRefusalCase>& info) { return std::string(info.param.name); });

// Stop means stopped: the caption returns to "Play" only once the tone has
// written its last buffer (a 10 Hz tone fades out over a whole cycle,
// 100 ms), so a Play at once plays the next tone.
class StopThenPlay : public DialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopThenPlay, PlaysTheNextSignal) {
  parvexsim::DeviceSettings s = Stereo();
  s.preferredSize = 1024;
  devices.AddSim(s);
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    MessageBoxCatcher catcher;
    ::SetDlgItemTextA(hDlg, IDC_FREQUENCY, "10");
    ::SetDlgItemTextA(hDlg, IDC_SECONDS, "2");
    Click(hDlg, GetParam());
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      Click(hDlg, IDC_PLAY);
      ASSERT_EQ(Caption(hDlg), "Stop");
      ASSERT_TRUE(WaitUntil(ToneActive));
      Pump(30);
      Click(hDlg, IDC_PLAY);  // Stop
      EXPECT_EQ(Caption(hDlg), "Play");
      EXPECT_FALSE(AnyGeneratorActive()) << "\"Play\" before the tone's last buffer";
      Click(hDlg, IDC_PLAY);  // at once
      EXPECT_EQ(Caption(hDlg), "Stop");
      EXPECT_TRUE(ToneActive());
      EXPECT_TRUE(catcher.Boxes().empty());
      Click(hDlg, IDC_PLAY);
      EXPECT_EQ(Caption(hDlg), "Play");
      EXPECT_TRUE(dlg.m_bStopped.load());
    }
    Exit(hDlg);
  });
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopThenPlay, ::testing::Values(IDC_SINEWAVE, IDC_TONE_BURST));

// A restart's second press comes only after the first press's signal has
// ended, so it finds the generator free and the new signal sounds.
TEST_F(DialogTest, RestartStartsTheNextSignalAfterTheLastBuffer) {
  parvexsim::DeviceSettings s = Stereo();
  s.preferredSize = 1024;
  devices.AddSim(s);
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    MessageBoxCatcher catcher;
    ::SetDlgItemTextA(hDlg, IDC_FREQUENCY, "10");
    Click(hDlg, IDC_PLAY);
    ASSERT_TRUE(WaitUntil(ToneActive));
    for (int radio : {IDC_SINEWAVE, IDC_LEFT, IDC_BOTH}) {
      SCOPED_TRACE(radio);
      Click(hDlg, radio);  // restart: stop, 50 ms, start
      ASSERT_TRUE(WaitUntil([&] { return dlg.m_nLiveWorkers.load() == 0; }));
      // Long after the old tone's fade-out, the new one still plays.
      Pump(400);
      EXPECT_EQ(Caption(hDlg), "Stop");
      EXPECT_TRUE(ToneActive()) << "the second press found the tone still fading";
    }
    EXPECT_TRUE(catcher.Boxes().empty());
    Exit(hDlg);
  });
}

// A driver that stops switching cannot hang Stop: after a few buffer periods
// (at least half a second) without a switch the dialog returns to "Play",
// and a Play that still finds the signal unfinished says so, whatever the
// signal. A sweep is no exception: its generator would take a start during
// its run as a restart of the old sweep, dropping the new values while the
// dialog showed them playing.
const char* const kBusyText =
    "The previous signal is still playing out on the device. Press Play again once it has ended.";

struct StalledCase {
  const char* name;
  int radio;
  std::function<bool()> active;
  const char* function;  // the engine's entry point in its log line
};

std::ostream& operator<<(std::ostream& out, const StalledCase& c) { return out << c.name; }

class StalledStop : public DialogTest, public ::testing::WithParamInterface<StalledCase> {};

TEST_P(StalledStop, EndsAndAPlayThenSaysTheSignalIsBusy) {
  const StalledCase& c = GetParam();
  parvexsim::DeviceSettings s = Stereo();
  s.switchLimit = 100;  // about a second of stream, then no switch ever again
  auto device = devices.AddSim(s);
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    MessageBoxCatcher catcher;
    ::SetDlgItemTextA(hDlg, IDC_SECONDS, "5");
    Click(hDlg, c.radio);
    Click(hDlg, IDC_PLAY);
    ASSERT_EQ(Caption(hDlg), "Stop");
    ASSERT_TRUE(WaitUntil(c.active));
    ASSERT_TRUE(device->WaitForSwitches(100, 60000));
    Click(hDlg, IDC_PLAY);  // Stop: the signal can never end now
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_TRUE(dlg.m_bStopped.load());
    EXPECT_TRUE(c.active());
    // Other values, as a user tries again.
    ::SetDlgItemTextA(hDlg, IDC_SECONDS, "2");
    ::SetDlgItemTextA(hDlg, IDC_SWEEP_START, "100");
    ::SetDlgItemTextA(hDlg, IDC_SWEEP_END, "1000");
    ::SetDlgItemTextA(hDlg, IDC_FREQUENCY, "1000");
    const int refusedBefore = CountOf(AllLogLines(), std::string("Failed: ") + c.function);
    Click(hDlg, IDC_PLAY);
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_TRUE(dlg.m_bStopped.load());
    ExpectOneBox(catcher, kBusyText, "Parvex", WarningIcon());
    const std::vector<std::string> lines = AllLogLines();
    EXPECT_EQ(CountOf(lines, std::string("Failed: ") + c.function), refusedBefore + 1);
    EXPECT_EQ(lines.back(), std::string("Failed: ") + c.function + " - generator still active!");
    DWORD_PTR answer = 0;
    EXPECT_NE(::SendMessageTimeoutA(hDlg, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer), 0);
    Exit(hDlg);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StalledStop,
    ::testing::Values(StalledCase{"Sine", IDC_SINEWAVE, ToneActive, "PlaySineWav"},
                      StalledCase{"Burst", IDC_TONE_BURST, ToneActive, "PlaySineWav"},
                      StalledCase{"Pink", IDC_PINK_NOISE, PinkActive, "PlayPinkNoise"},
                      StalledCase{"White", IDC_WHITE_NOISE, WhiteActive, "PlayWhiteNoise"},
                      StalledCase{"LinearSweep", IDC_LINEAR_SWEEP, SweepActive, "PlaySweepWav"},
                      StalledCase{"LogSweep", IDC_LOG_SWEEP, SweepActive, "PlaySweepWav"}),
    [](const ::testing::TestParamInfo<StalledCase>& info) { return std::string(info.param.name); });

// The buffer period that bounds the wait for a stopped signal is the
// driver's word: one that reports a tiny rate or a huge buffer, and then
// makes no switch, still gets its Stop answered within a few seconds (the
// periods below are 8 to 11 s, so a wait counted in periods would take half
// a minute or more), and the next Play says the signal is still playing out.
struct PeriodCase {
  const char* name;
  double rate;
  long frames;
};

std::ostream& operator<<(std::ostream& out, const PeriodCase& c) { return out << c.name; }

class DriverPeriod : public DialogTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(DriverPeriod, DoesNotStretchTheWaitOfStop) {
  parvexsim::DeviceSettings s = Stereo(GetParam().rate);
  s.maxSize = std::max(s.maxSize, GetParam().frames);
  s.preferredSize = GetParam().frames;
  s.switchLimit = 0;  // streams without a single switch
  devices.AddSim(s);
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    MessageBoxCatcher catcher;
    Click(hDlg, IDC_PINK_NOISE);
    Click(hDlg, IDC_PLAY);
    ASSERT_EQ(Caption(hDlg), "Stop");
    ASSERT_TRUE(PinkActive());
    const auto start = std::chrono::steady_clock::now();
    Click(hDlg, IDC_PLAY);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_TRUE(dlg.m_bStopped.load());
    // Three seconds of waiting at most, and room for a loaded machine.
    EXPECT_LT(elapsed, 15.0);
    EXPECT_TRUE(PinkActive());
    Click(hDlg, IDC_PLAY);
    EXPECT_EQ(Caption(hDlg), "Play");
    ExpectOneBox(catcher, kBusyText, "Parvex", WarningIcon());
    Exit(hDlg);
  });
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverPeriod,
                         ::testing::Values(PeriodCase{"TinyRate", 48.0, 512},
                                           PeriodCase{"HugeBuffer", 8000.0, 65536}),
                         [](const ::testing::TestParamInfo<PeriodCase>& info) {
                           return std::string(info.param.name);
                         });

// A listed pair whose channel the device reports inactive once the buffers
// exist is never played into: Play on it stays at "Play" and names the pair
// as the output list shows it, also after a pair change during playback;
// the other pair plays.
TEST_F(DialogTest, APairThatCannotPlayIsRefusedByName) {
  parvexsim::DeviceSettings s = Stereo();
  s.outputs = parvexsim::NumberedChannels(4, ASIOSTInt32LSB, "Out ");
  s.outputs[3].active = false;
  devices.AddSim(s);
  Run([&](CParvexDlg&, HWND hDlg) {
    MessageBoxCatcher catcher;
    ASSERT_EQ(ComboItems(::GetDlgItem(hDlg, IDC_OUTPUT)), (std::vector<std::string>{"Out 1 / 2", "Out 3 / 4"}));
    const std::string box =
        "Out 3 / 4 cannot play: the device does not offer both of its channels as outputs. Choose another output.";
    for (int radio : {IDC_SINEWAVE, IDC_PINK_NOISE, IDC_LINEAR_SWEEP}) {
      SCOPED_TRACE(radio);
      Click(hDlg, radio);
      Pick(hDlg, IDC_OUTPUT, 0);
      Click(hDlg, IDC_PLAY);
      ASSERT_EQ(Caption(hDlg), "Stop");
      Pick(hDlg, IDC_OUTPUT, 1);  // stops first
      EXPECT_EQ(Caption(hDlg), "Play");
      EXPECT_FALSE(AnyGeneratorActive()) << "nothing left armed behind the pair";
      catcher.Clear();
      Click(hDlg, IDC_PLAY);
      EXPECT_EQ(Caption(hDlg), "Play");
      ExpectOneBox(catcher, box, "Parvex", WarningIcon());
      EXPECT_FALSE(AnyGeneratorActive());
    }
    Exit(hDlg);
  });
}

TEST_F(DialogTest, ADeviceWithoutAPairThatPlaysSaysSo) {
  parvexsim::DeviceSettings s = Stereo();
  s.outputs.resize(1);
  devices.AddSim(s);
  Run([&](CParvexDlg&, HWND hDlg) {
    MessageBoxCatcher catcher;
    EXPECT_TRUE(ComboItems(::GetDlgItem(hDlg, IDC_OUTPUT)).empty());
    Click(hDlg, IDC_PLAY);
    EXPECT_EQ(Caption(hDlg), "Play");
    ASSERT_EQ(catcher.Boxes().size(), 1u);
    EXPECT_EQ(catcher.Boxes()[0].text, "This device offers no output that can play.");
    EXPECT_FALSE(AnyGeneratorActive());
    Exit(hDlg);
  });
}

// ---------------------------------------------------------------------------
// Restarts.

TEST_F(DialogTest, ChangesWhilePlayingRestartWithTheNewSetting) {
  devices.AddSim(Stereo());
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    LogTail log;
    Click(hDlg, IDC_PLAY);
    ASSERT_TRUE(WaitUntil(ToneActive));

    // A signal radio: stop, 50 ms, start with the new kind.
    Click(hDlg, IDC_PINK_NOISE);
    EXPECT_TRUE(WaitUntil([] { return PinkActive() && !ToneActive(); }));
    EXPECT_TRUE(WaitUntil([&] { return dlg.m_nLiveWorkers.load() == 0; }));
    EXPECT_EQ(Caption(hDlg), "Stop");

    // A note while noise plays changes only the frequency.
    Pick(hDlg, IDC_NOTES, 45);  // A3
    EXPECT_EQ(ItemText(hDlg, IDC_FREQUENCY), "220.00000000000");
    EXPECT_EQ(dlg.m_nLiveWorkers.load(), 0);
    EXPECT_EQ(Caption(hDlg), "Stop");

    // A channel radio: the mode arrives between the presses.
    Click(hDlg, IDC_LEFT);
    EXPECT_EQ(dlg.m_nChannelMode.load(), 1);
    EXPECT_TRUE(WaitUntil([&] { return dlg.m_nLiveWorkers.load() == 0; }));
    EXPECT_EQ(asioDriverInfo.channelMode.load(), kChannelLeft);
    EXPECT_TRUE(PinkActive());
    EXPECT_EQ(Caption(hDlg), "Stop");

    // Back to the sine, then a note: the tone starts again at the note.
    Click(hDlg, IDC_SINEWAVE);
    EXPECT_TRUE(WaitUntil([&] { return ToneActive() && dlg.m_nLiveWorkers.load() == 0; }));
    const int starts = CountOf(log.Lines(), "GenerateSineWav");
    Pick(hDlg, IDC_NOTES, 57);
    EXPECT_TRUE(WaitUntil([&] { return dlg.m_nLiveWorkers.load() == 0; }));
    EXPECT_EQ(CountOf(log.Lines(), "GenerateSineWav"), starts + 1);
    EXPECT_EQ(dlg.m_dFrequency, 440.0);
    EXPECT_TRUE(ToneActive());
    EXPECT_EQ(Caption(hDlg), "Stop");

    // A restart whose second press is refused leaves the dialog stopped.
    MessageBoxCatcher catcher;
    ::SetDlgItemTextA(hDlg, IDC_FREQUENCY, "30000");
    Click(hDlg, IDC_TONE_BURST);
    EXPECT_TRUE(WaitUntil([&] { return dlg.m_nLiveWorkers.load() == 0 && !catcher.Boxes().empty(); }));
    EXPECT_EQ(Caption(hDlg), "Play");
    ASSERT_EQ(catcher.Boxes().size(), 1u);
    EXPECT_EQ(catcher.Boxes()[0].text, "Frequency must be <= half the sample rate!");
    Exit(hDlg);
  });
}

// ---------------------------------------------------------------------------
// The sample-rate list.

TEST_F(DialogTest, SampleRateChangeFollowsTheDriver) {
  parvexsim::DeviceSettings s = parvexsim::EightChannelPreset();
  s.supportedRates = {48000.0, 44100.0, 96000.0};
  devices.AddSim(s);
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    MessageBoxCatcher catcher;
    Pick(hDlg, IDC_OUTPUT, 2);
    Click(hDlg, IDC_LOG_SWEEP);
    Click(hDlg, IDC_PLAY);
    ASSERT_TRUE(WaitUntil(SweepActive));

    // Accepted: playback stops, the new generators keep the log sweep, the
    // rate and the pair are those the engine runs with.
    Pick(hDlg, IDC_SAMPLE_RATE, 3);
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_TRUE(catcher.Boxes().empty());
    EXPECT_EQ(dlg.m_nSampleRate.load(), 96000);
    EXPECT_EQ(Selection(hDlg, IDC_SAMPLE_RATE), 3);
    ASSERT_NE(pSineGenerator, nullptr);
    EXPECT_EQ(pSineGenerator->bLogSweep.load(), 1);
    EXPECT_EQ(OutputPairOfListItem(::GetDlgItem(hDlg, IDC_OUTPUT), Selection(hDlg, IDC_OUTPUT)),
              asioDriverInfo.selectedPair.load());

    // Refused: the message box, then the list shows the rate the driver
    // still runs at.
    Pick(hDlg, IDC_SAMPLE_RATE, 0);
    EXPECT_TRUE(WaitUntil([&] { return !catcher.Boxes().empty(); }));
    ExpectOneBox(catcher, "Can't set sample rate to requested value!", AfxGetAppName(), nullptr);
    EXPECT_EQ(dlg.m_nSampleRate.load(), GetCurrentSampleRate());
    if (dlg.m_nSampleRate.load() == 96000) {
      EXPECT_EQ(Selection(hDlg, IDC_SAMPLE_RATE), 3);
    } else {
      EXPECT_NE(Selection(hDlg, IDC_SAMPLE_RATE), 0);  // never the refused rate
    }
    Exit(hDlg);
  });
}

// ---------------------------------------------------------------------------
// The device list.

TEST_F(DialogTest, UnavailableDeviceIsRefused) {
  devices.AddSim(Stereo());
  devices.AddBroken();
  WriteFileBytes("ASIOConfig.txt", "1");  // remembered: the broken one
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    // Start-up fell back to device 0 and marked device 1.
    EXPECT_EQ(ComboItems(::GetDlgItem(hDlg, IDC_DEVICE)),
              (std::vector<std::string>{devices.Name(0), "*" + devices.Name(1) + " N/A"}));
    EXPECT_EQ(Selection(hDlg, IDC_DEVICE), 0);
    EXPECT_EQ(dlg.m_nDevice.load(), 0);

    MessageBoxCatcher catcher;
    LogTail log;
    Click(hDlg, IDC_PLAY);
    Pick(hDlg, IDC_DEVICE, 1);
    EXPECT_EQ(Caption(hDlg), "Play");  // stopped first
    ExpectOneBox(catcher, "Device is not available!", "Parvex", WarningIcon());
    EXPECT_EQ(Selection(hDlg, IDC_DEVICE), 0);
    EXPECT_EQ(dlg.m_nDevice.load(), 0);

    // The device already selected: nothing more than the stop.
    Pick(hDlg, IDC_DEVICE, 0);
    Pump(100);
    EXPECT_FALSE(LogHas(log.Lines(), "App received reset request!"));
    EXPECT_EQ(ReadFileBytes("ASIOConfig.txt"), "0");
    Exit(hDlg);
  });
}

TEST_F(DialogTest, DeviceChangeRebuildsOnTheNewDevice) {
  devices.AddSim(Stereo());
  parvexsim::DeviceSettings eight = parvexsim::EightChannelPreset();
  eight.sampleRate = 96000.0;
  devices.AddSim(eight);
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    LogTail log;
    Click(hDlg, IDC_LOG_SWEEP);
    Click(hDlg, IDC_RIGHT);
    Pick(hDlg, IDC_DEVICE, 1);
    EXPECT_EQ(dlg.m_nDevice.load(), 1);
    EXPECT_EQ(ReadFileBytes("ASIOConfig.txt"), "1");
    ASSERT_TRUE(WaitUntil([&] {
      return LogHas(log.Lines(), "App received reset request!") && dlg.m_nLiveWorkers.load() == 0;
    }));
    EXPECT_EQ(ComboItems(::GetDlgItem(hDlg, IDC_OUTPUT)),
              (std::vector<std::string>{"Out 1 / 2", "Out 3 / 4", "Out 5 / 6", "Out 7 / 8"}));
    EXPECT_EQ(Selection(hDlg, IDC_OUTPUT), 0);
    EXPECT_EQ(Selection(hDlg, IDC_DEVICE), 1);
    // The dialog and the new engine agree.
    EXPECT_EQ(dlg.m_nSampleRate.load(), 96000);
    EXPECT_EQ(Selection(hDlg, IDC_SAMPLE_RATE), 3);
    EXPECT_EQ(asioDriverInfo.channelMode.load(), kChannelRight);
    ASSERT_NE(pSineGenerator, nullptr);
    EXPECT_EQ(pSineGenerator->bLogSweep.load(), 1);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_TRUE(LogHas(lines, devices.Name(1)));
    EXPECT_TRUE(LogHas(lines, "CreatePrimaryBuffer success!"));

    Click(hDlg, IDC_PLAY);
    EXPECT_TRUE(WaitUntil(SweepActive));
    Click(hDlg, IDC_PLAY);
    Exit(hDlg);
  });
}

// A device that fails on the worker's reopening: the engine falls back to
// the first device that opens, and the device list shows it.
TEST_F(DialogTest, DeviceChangeFallsBackToADeviceThatOpens) {
  devices.AddSim(Stereo());
  devices.AddSim(Stereo(44100.0));
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    devices.BreakClass(1);
    LogTail log;
    Pick(hDlg, IDC_DEVICE, 1);
    ASSERT_TRUE(WaitUntil([&] {
      return LogHas(log.Lines(), "App received reset request!") && dlg.m_nLiveWorkers.load() == 0;
    }));
    EXPECT_EQ(dlg.m_nDevice.load(), 0);
    EXPECT_EQ(Selection(hDlg, IDC_DEVICE), 0);
    EXPECT_EQ(ComboItems(::GetDlgItem(hDlg, IDC_DEVICE)),
              (std::vector<std::string>{devices.Name(0), "*" + devices.Name(1) + " N/A"}));
    EXPECT_EQ(dlg.m_nSampleRate.load(), 48000);
    EXPECT_EQ(Selection(hDlg, IDC_OUTPUT), 0);
    Exit(hDlg);
  });
}

// ---------------------------------------------------------------------------
// Reset requests from the device.

TEST_F(DialogTest, ResetRequestDuringPlaybackRebuilds) {
  auto device = devices.AddSim(Stereo());
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    LogTail log;
    Click(hDlg, IDC_LEFT);
    Click(hDlg, IDC_PLAY);
    ASSERT_TRUE(WaitUntil(ToneActive));
    ASSERT_TRUE(parvexsim::RequestReset(device->Clsid()));
    ASSERT_TRUE(WaitUntil([&] {
      return LogHas(log.Lines(), "App received reset request!") && dlg.m_nLiveWorkers.load() == 0;
    }));
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_EQ(CountOf(log.Lines(), "CreatePrimaryBuffer success!"), 1);
    EXPECT_EQ(ComboItems(::GetDlgItem(hDlg, IDC_OUTPUT)), std::vector<std::string>{"Out 1 / 2"});
    EXPECT_EQ(Selection(hDlg, IDC_OUTPUT), 0);
    EXPECT_EQ(asioDriverInfo.channelMode.load(), kChannelLeft);
    EXPECT_EQ(dlg.m_nSampleRate.load(), 48000);
    // The new engine plays.
    Click(hDlg, IDC_PLAY);
    EXPECT_EQ(Caption(hDlg), "Stop");
    EXPECT_TRUE(WaitUntil(ToneActive));
    Exit(hDlg);
  });
}

TEST_F(DialogTest, ResetWhoseRebuildFailsLeavesTheDialogWithoutEngine) {
  auto device = devices.AddSim(Stereo());
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    MessageBoxCatcher catcher(true);  // the worker's box
    LogTail log;
    Click(hDlg, IDC_PLAY);
    ASSERT_TRUE(WaitUntil(ToneActive));
    devices.BreakClass(0);
    ASSERT_TRUE(parvexsim::RequestReset(device->Clsid()));
    ASSERT_TRUE(WaitUntil([&] { return !catcher.Boxes().empty() && dlg.m_nLiveWorkers.load() == 0; }));
    ExpectOneBox(catcher, "Can't interface with the ASIO driver!", "Parvex", WarningIcon());
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_EQ(pASIOBuffers, nullptr);
    // Without an engine nothing can sound: Play stays "Play" and says so
    // again; the engine writes nothing.
    log.Mark();
    Click(hDlg, IDC_PLAY);
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_TRUE(log.Lines().empty());
    ASSERT_EQ(catcher.Boxes().size(), 2u);
    EXPECT_EQ(catcher.Boxes()[1].text, "Can't interface with the ASIO driver!");
    EXPECT_EQ(catcher.Boxes()[1].caption, "Parvex");
    // Another output pick or rate pick finds no engine and ends calmly.
    Pick(hDlg, IDC_OUTPUT, 0);
    Exit(hDlg);
  });
}

// ---------------------------------------------------------------------------
// Races.

// A Stop and a new Play between two checks of a timed-stop worker: the
// worker leaves the newer playback alone.
TEST_F(DialogTest, TimedStopLeavesANewerPlaybackAlone) {
  devices.AddSim(Stereo());
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    ::SetDlgItemTextA(hDlg, IDC_SECONDS, "0.2");
    Click(hDlg, IDC_TONE_BURST);
    Click(hDlg, IDC_PLAY);   // burst, its timed stop waits 200 ms
    Click(hDlg, IDC_PLAY);   // Stop
    // The tone generator takes a new tone once the burst has faded out
    // (a buffer or two); the worker's answer waits for this loop meanwhile.
    ASSERT_TRUE(WaitUntil([] { return !AnyGeneratorActive(); }));
    Click(hDlg, IDC_SINEWAVE);
    Click(hDlg, IDC_PLAY);   // a continuous sine, within the burst's time
    EXPECT_TRUE(WaitUntil([&] { return dlg.m_nLiveWorkers.load() == 0; }));
    Pump(300);
    EXPECT_EQ(Caption(hDlg), "Stop");
    EXPECT_FALSE(dlg.m_bStopped.load());
    EXPECT_TRUE(ToneActive());
    Exit(hDlg);
  });
}

// A Stop pressed before a restart's first press: the restart does nothing.
TEST_F(DialogTest, RestartLeavesAStoppedDialogStopped) {
  devices.AddSim(Stereo());
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    Click(hDlg, IDC_PLAY);
    ASSERT_TRUE(WaitUntil(ToneActive));
    Click(hDlg, IDC_PINK_NOISE);  // restart worker
    Click(hDlg, IDC_PLAY);        // Stop, before the worker's first press
    EXPECT_TRUE(WaitUntil([&] { return dlg.m_nLiveWorkers.load() == 0; }));
    Pump(150);
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_TRUE(WaitUntil([] { return !AnyGeneratorActive(); }));
    Exit(hDlg);
  });
}

// A change that stops playback, made between a restart's two presses, ends
// the restart too: the signal does not start again on the changed engine.
TEST_F(DialogTest, ChangeBetweenRestartPressesKeepsTheDialogStopped) {
  devices.AddSim(Stereo());
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    Click(hDlg, IDC_PLAY);
    ASSERT_TRUE(WaitUntil(ToneActive));
    Click(hDlg, IDC_PINK_NOISE);  // restart worker: stop, 50 ms, start
    ASSERT_TRUE(WaitUntil([&] { return dlg.m_bStopped.load() || dlg.m_nLiveWorkers.load() == 0; }));
    Pick(hDlg, IDC_OUTPUT, 0);    // stops playback, within the 50 ms when the machine keeps up
    EXPECT_TRUE(WaitUntil([&] { return dlg.m_nLiveWorkers.load() == 0; }));
    Pump(150);
    EXPECT_EQ(Caption(hDlg), "Play");
    EXPECT_TRUE(dlg.m_bStopped.load());
    EXPECT_TRUE(WaitUntil([] { return !AnyGeneratorActive(); }));
    Exit(hDlg);
  });
}

// Exit while a burst's timed stop waits, and while a reset rebuilds: the
// tear-down ends the wait, waits for the rebuild and closes everything.
class ExitDuringWork : public DialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExitDuringWork, EndsCleanly) {
  auto device = devices.AddSim(Stereo());
  INT_PTR result = Run([&](CParvexDlg&, HWND hDlg) {
    ::SetDlgItemTextA(hDlg, IDC_SECONDS, "100");
    Click(hDlg, IDC_TONE_BURST);
    Click(hDlg, IDC_PLAY);  // a timed stop that would wait 100 s
    ::SendMessageA(hDlg, WM_ASIO_RESET, 0, 0);
    Pump(static_cast<DWORD>(GetParam()));
    Exit(hDlg);
  });
  EXPECT_EQ(result, IDCANCEL);
  const std::string text = ReadFileBytes("Dbg.Log");
  EXPECT_NE(text.find("App received reset request!"), std::string::npos);
  EXPECT_NE(text.find("Shutting down debug logging system..."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Delays, ExitDuringWork, ::testing::Values(0, 5, 20, 60, 200));

// Exit while a rebuild that will fail runs: no hang, whether or not its
// report came up before the tear-down began.
class ExitDuringFailingRebuild : public DialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExitDuringFailingRebuild, EndsCleanly) {
  devices.AddSim(Stereo());
  MessageBoxCatcher catcher(true);
  INT_PTR result = Run([&](CParvexDlg&, HWND hDlg) {
    devices.BreakClass(0);
    ::SendMessageA(hDlg, WM_ASIO_RESET, 0, 0);
    Pump(static_cast<DWORD>(GetParam()));
    Exit(hDlg);
  });
  EXPECT_EQ(result, IDCANCEL);
  for (const auto& box : catcher.Boxes()) EXPECT_EQ(box.text, "Can't interface with the ASIO driver!");
  EXPECT_NE(ReadFileBytes("Dbg.Log").find("Shutting down debug logging system..."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Delays, ExitDuringFailingRebuild, ::testing::Values(0, 30, 300));

// Reset requests that come while a rebuild runs merge into one more rebuild:
// every request is received and logged, but one worker rebuilds, at most
// twice, whatever the number of requests.
TEST_F(DialogTest, ResetRequestsDuringARebuildMergeIntoOneMore) {
  constexpr int kRequests = 20;
  devices.AddSim(Stereo());
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    int mostWorkers = 0;
    for (int i = 0; i < kRequests; ++i) {
      ::SendMessageA(hDlg, WM_ASIO_RESET, 0, 0);
      mostWorkers = std::max(mostWorkers, dlg.m_nLiveWorkers.load());
    }
    ASSERT_TRUE(WaitUntil([&] { return dlg.m_nLiveWorkers.load() == 0; }));
    EXPECT_EQ(mostWorkers, 1);
    EXPECT_EQ(dlg.m_nResetRequests.load(), 0);
    Click(hDlg, IDC_PLAY);
    EXPECT_TRUE(WaitUntil(ToneActive)) << "the rebuilt engine plays";
    Exit(hDlg);
  });
  const std::string text = ReadFileBytes("Dbg.Log");
  auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(line, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count("App received reset request!"), static_cast<size_t>(kRequests));
  // Every engine build, the start-up's included, names its driver once.
  const size_t rebuilds = count("Diver selected...") - 1;
  EXPECT_GE(rebuilds, 1u);
  EXPECT_LE(rebuilds, 2u) << "the first request's rebuild and one for all the others";
}

// ---------------------------------------------------------------------------
// Soak: random user actions and reset requests in a row, with short pauses
// (a fixed seed, so that a failure can be replayed). The dialog stays
// responsive, its caption follows its state, and it ends cleanly.

TEST_F(DialogTest, RandomActionsLeaveTheDialogResponsive) {
  devices.AddSim(Stereo());
  parvexsim::DeviceSettings eight = parvexsim::EightChannelPreset();
  devices.AddSim(eight);
  Run([&](CParvexDlg& dlg, HWND hDlg) {
    MessageBoxCatcher catcher(true);
    std::mt19937 random(20261214);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Bursts and sweeps that every rate and buffer size used here can plan
    // (0.01 s would be refused at 48000 Hz: a burst of about 480 samples is
    // not longer than one buffer of 512, and a sweep lasts less than 1.5).
    const char* seconds[] = {"0.03", "0.05", "0.12", "0.3"};
    for (int step = 0; step < 250; ++step) {
      switch (pick(12)) {
        case 0:
        case 1:
        case 2: Click(hDlg, IDC_PLAY); break;
        case 3: Click(hDlg, IDC_SINEWAVE + pick(6)); break;
        case 4: Click(hDlg, IDC_LEFT + pick(3)); break;
        case 5: Pick(hDlg, IDC_NOTES, 40 + pick(40)); break;  // up to 2.5 kHz
        case 6: {
          const int n = static_cast<int>(::SendDlgItemMessageA(hDlg, IDC_OUTPUT, CB_GETCOUNT, 0, 0));
          if (n > 0) Pick(hDlg, IDC_OUTPUT, pick(n));
          break;
        }
        case 7: Pick(hDlg, IDC_SAMPLE_RATE, 3 + pick(3)); break;
        case 8:
          if (pick(4) == 0) Pick(hDlg, IDC_DEVICE, pick(2));
          break;
        case 9:
          if (pick(3) == 0) ::PostMessageA(hDlg, WM_ASIO_RESET, 0, 0);
          break;
        case 10: ::SetDlgItemTextA(hDlg, IDC_SECONDS, seconds[pick(4)]); break;
        default: break;
      }
      Pump(static_cast<DWORD>(pick(30)));
    }
    // Only supported rates, two working devices and notes below half the
    // rate were used: nothing to report.
    EXPECT_TRUE(catcher.Boxes().empty()) << (catcher.Boxes().empty() ? "" : catcher.Boxes()[0].text);
    Pump(100);  // requests still queued
    ASSERT_TRUE(WaitUntil([&] { return dlg.m_nLiveWorkers.load() == 0; }));
    DWORD_PTR answer = 0;
    EXPECT_NE(::SendMessageTimeoutA(hDlg, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer), 0);
    EXPECT_EQ(Caption(hDlg), dlg.m_bStopped.load() ? "Play" : "Stop");
    // Still plays on whatever device it ended on.
    if (!dlg.m_bStopped.load()) Click(hDlg, IDC_PLAY);
    Click(hDlg, IDC_PINK_NOISE);
    Click(hDlg, IDC_PLAY);
    EXPECT_EQ(Caption(hDlg), "Stop");
    EXPECT_TRUE(WaitUntil(PinkActive));
    Exit(hDlg);
  }, 120000);
}

}  // namespace
