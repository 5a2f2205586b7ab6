// The simulated device as hosts meet it: settings as text, registration in
// the Wine registry (by the library, by DllRegisterServer and by simreg.exe),
// and creation through COM, both from ParvexSimAsio.dll and from this
// process's own class object.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "RunTool.h"
#include "SimDevice.h"
#include "TestFiles.h"
#include "TestHost.h"

using namespace parvexsim;
using testhost::S;
using testsupport::ReadFileBytes;
using testsupport::RunTool;
using testsupport::WindowsPath;

namespace {

// Opens the key under HKEY_LOCAL_MACHINE for reading and closes it again at once, so the answer is
// only whether the key exists. The tests use it to check that unregistering leaves nothing behind.
bool KeyExists(const std::string& path) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// Answers 0 both for a missing key and for a key with no subkeys, since n starts at 0 and is
// returned unchanged when the open fails. RegQueryInfoKeyA puts the subkey count in its fifth
// argument.
DWORD SubkeyCount(const std::string& path) {
    HKEY k;
    DWORD n = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
    RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(k);
    return n;
}

// Reads a string value, or the key's default value when name is nullptr. The two sentinels make a
// failed EXPECT_EQ show whether the key or the value was missing. A value that is not REG_SZ
// counts as missing.
std::string Value(const std::string& path, const char* name) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
    char buf[512] = {};
    // One byte less than the buffer is offered, so the zeroed last byte still ends the string when
    // the stored data fills the space without a terminator.
    DWORD size = sizeof buf - 1, type = 0;
    LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(buf) : "<no value>";
}

// The process id keeps test processes that run at the same time apart. For pid 1234 and
// "com-events.txt" the name is "<temp dir>parvexsim-1234-com-events.txt", since GetTempPathA ends
// its path with a backslash.
std::string TempFile(const char* name) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "parvexsim-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

// The class key holds the COM registration. SettingsKey below is where the device's settings text
// is stored, the key the tests check is gone after removal.
std::string ClassKey(const CLSID& c) { return "SOFTWARE\\Classes\\CLSID\\" + ClsidToString(c); }
std::string SettingsKey(const CLSID& c) { return "SOFTWARE\\ParvexSim\\Devices\\" + ClsidToString(c); }

// Moves nearly every field away from the preset, with a comma inside a name, a fractional rate, a
// record limit above 32 bits and LONG_MIN among the indexes, so that each one has to survive the
// trip through text.
TEST(SimSettingsText, RoundTripsEverySetting) {
    DeviceSettings s = EightChannelPreset();
    s.outputs[3] = {"Odd, name", 4, ASIOSTFloat64LSB, false};
    s.inputs.clear();
    s.granularity = 0;
    s.sampleRate = 44100.5;
    s.canSampleRateRefusal = ASE_NotPresent;
    s.setSampleRateError = ASE_HWMalfunction;
    s.getSampleRateError = ASE_NotPresent;
    s.initFails = true;
    s.errorText = "No card";
    s.createBuffersError = ASE_NoMemory;
    s.startError = ASE_HWMalfunction;
    s.refusedStarts = {2, 5};
    s.outputReadySupported = false;
    s.fast = true;
    s.switchInStart = true;
    s.switchLimit = 9;
    s.inputLatency = 3;
    s.outputLatency = 4;
    s.recordPath = "C:\\a b\\x.wav";
    s.recordChannels = {5, 2};
    s.recordMaxFrames = 1234567890123ull;
    s.eventLogPath = "C:\\e.txt";
    s.outputCountAnswer = 2147483647;
    s.nullBufferChannel = 3;
    s.switchBeforeStart = true;
    s.switchAfterStop = true;
    s.badSwitchIndexes = {2, -1, LONG_MIN};
    s.resetFlood = true;
    s.foreignMessages = true;
    s.createBuffersMessages = {{1, 3}, {2, 0}, {-4, 7}};
    s.messageSelector = kAsioLatenciesChanged;
    s.messageEvery = 9;
    s.messageCount = 80;
    for (const DeviceSettings& in : {StereoPreset(), EightChannelPreset(), s}) {
        DeviceSettings out;
        for (const auto& nv : SettingsToText(in)) {
            // Channel counts go first because a count creates the channels that the per-channel
            // settings (types, names, groups) then fill in. Applied in text order, those settings
            // could meet too few channels.
            if (nv.first == "Inputs" || nv.first == "Outputs") {
                ASSERT_TRUE(ApplySetting(&out, nv.first, nv.second));
            }
        }
        for (const auto& nv : SettingsToText(in)) {
            if (nv.first != "Inputs" && nv.first != "Outputs") {
                ASSERT_TRUE(ApplySetting(&out, nv.first, nv.second)) << nv.first << "=" << nv.second;
            }
        }
        // The text forms are compared rather than the structs, so every setting that
        // SettingsToText writes is checked, in the same order.
        EXPECT_EQ(SettingsToText(out), SettingsToText(in)) << in.name;
    }
}

TEST(SimSettingsText, BadTextChangesNothing) {
    DeviceSettings s = StereoPreset();
    const std::vector<std::string> before = [&] {
        std::vector<std::string> v;
        for (const auto& nv : SettingsToText(s)) v.push_back(nv.first + "=" + nv.second);
        return v;
    }();
    const std::pair<const char*, const char*> bad[] = {
        {"NoSuchSetting", "1"}, {"Outputs", "-1"},        {"Outputs", "two"},
        {"OutputTypes", "18,18,18"}, {"OutputGroups", "1,x"}, {"OutputActive", "2"},
        {"SampleRate", "48k"}, {"SupportedRates", "44100,,48000"}, {"Fast", "yes"},
        {"PreferredSizeByRate", "96000:1024"}, {"RecordChannels", "-1"}, {"Name", ""},
        {"OutputCountAnswer", "many"}, {"SwitchAfterStop", "2"}, {"BadSwitchIndexes", "2,x"},
        {"RefusedStarts", "0"}, {"RefusedStarts", "2,x"},
        {"ResetFlood", "2"}, {"ForeignMessages", "on"}, {"CreateBuffersMessages", "1:3"},
        {"MessageSelector", "resync"}, {"MessageEvery", "-1"}, {"MessageCount", "-2"}, {"MessageCount", "8x"},
    };
    // Each rejected pair must leave the whole settings text unchanged, so a bad setting cannot
    // half-apply, for example to some channels only.
    for (const auto& b : bad) {
        EXPECT_FALSE(ApplySetting(&s, b.first, b.second)) << b.first << "=" << b.second;
        std::vector<std::string> after;
        for (const auto& nv : SettingsToText(s)) after.push_back(nv.first + "=" + nv.second);
        EXPECT_EQ(after, before) << b.first;
    }
    // One item sets every channel; a count adds numbered channels of the last type.
    ASSERT_TRUE(ApplySetting(&s, "OutputTypes", "27"));
    ASSERT_TRUE(ApplySetting(&s, "Outputs", "3"));
    EXPECT_EQ(s.outputs[2].name, "Out 3");
    EXPECT_EQ(s.outputs[2].type, ASIOSTInt32LSB24);
    // Names are separated by "|". A channel beyond the names given keeps its name, so the third
    // output stays "Out 3".
    ASSERT_TRUE(ApplySetting(&s, "OutputNames", "L|R"));
    EXPECT_EQ(s.outputs[1].name, "R");
    EXPECT_EQ(s.outputs[2].name, "Out 3");
}

TEST(SimRegistry, RegistersAsRealDriversDoAndRemovesAll) {
    const CLSID id = TestClsid(250);
    // Recorded because SOFTWARE\ASIO may hold other drivers. The key must outlive this device only
    // if it was non-empty before.
    const bool hadDrivers = SubkeyCount("SOFTWARE\\ASIO") > 0;
    DeviceSettings s = StereoPreset();
    s.name = "Parvex Sim Registry Test";
    s.outputs[1].type = ASIOSTInt16LSB;
    // A return of 0 is success. Registration writes three places: the ASIO key named after the
    // device, the COM class key with its InprocServer32 path and Apartment model, and the settings
    // key.
    ASSERT_EQ(RegisterDevice(id, s, "C:\\drivers\\sim.dll"), 0);
    const std::string asioKey = "SOFTWARE\\ASIO\\Parvex Sim Registry Test";
    EXPECT_EQ(Value(asioKey, "clsid"), ClsidToString(id));
    EXPECT_EQ(Value(asioKey, "description"), "Parvex Sim Registry Test");
    EXPECT_EQ(Value(ClassKey(id) + "\\InprocServer32", nullptr), "C:\\drivers\\sim.dll");
    EXPECT_EQ(Value(ClassKey(id) + "\\InprocServer32", "ThreadingModel"), "Apartment");
    DeviceSettings loaded;
    ASSERT_TRUE(LoadSettings(id, &loaded));
    EXPECT_EQ(SettingsToText(loaded), SettingsToText(s));

    ASSERT_EQ(UnregisterDevice(id), 0);
    EXPECT_FALSE(KeyExists(asioKey));
    EXPECT_FALSE(KeyExists(ClassKey(id)));
    EXPECT_FALSE(KeyExists(SettingsKey(id)));
    EXPECT_FALSE(LoadSettings(id, &loaded));
    EXPECT_EQ(KeyExists("SOFTWARE\\ASIO"), hadDrivers) << "an emptied key goes with its last driver";
    // The whole ParvexSim root goes once its last device is removed.
    EXPECT_FALSE(KeyExists("SOFTWARE\\ParvexSim"));
    EXPECT_EQ(UnregisterDevice(id), 0) << "nothing left to remove is no error";
}

// Streams a few buffers through a driver created by COM; answers the driver's name.
std::string DriveThroughCom(const CLSID& id, long* switches, bool askReset) {
    IASIO* d = nullptr;
    // Follows the ASIO convention of passing the class id as the interface id as well.
    HRESULT hr = CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, id, reinterpret_cast<void**>(&d));
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr)) return "";
    EXPECT_EQ(d->init(GetDesktopWindow()), ASIOTrue);
    char name[128] = {};
    d->getDriverName(name);
    long in = 0, out = 0;
    EXPECT_EQ(d->getChannels(&in, &out), ASE_OK);
    EXPECT_EQ(out, 2);
    ASIOCallbacks cb = testhost::Callbacks();
    EXPECT_EQ(testhost::CreateBuffers(d, {0, 1}, 512, &cb), ASE_OK);
    EXPECT_EQ(d->start(), ASE_OK);
    // Waits at most 3000 × 10 ms = 30 s for five switches and moves on sooner once they arrive.
    for (int i = 0; i < 3000 && S().switches.load() < 5; ++i) Sleep(10);
    if (askReset) {
        // The reset request reaches the host's Message callback, which answers 1 to
        // kAsioResetRequest. The event log in the test below records that answer as "-> 1".
        EXPECT_TRUE(RequestReset(id));
        for (int i = 0; i < 3000 && S().messages.load() == 0; ++i) Sleep(10);
        EXPECT_EQ(S().lastSelector.load(), kAsioResetRequest);
    }
    EXPECT_EQ(d->stop(), ASE_OK);
    *switches = S().switches.load();
    EXPECT_EQ(d->disposeBuffers(), ASE_OK);
    // Release must return 0, so this is the last reference and the driver's release is logged.
    EXPECT_EQ(d->Release(), 0u);
    return name;
}

TEST(SimCom, CreatedFromTheDllThroughTheRegistry) {
    const CLSID id = TestClsid(251);
    const std::string events = TempFile("com-events.txt");
    // Removed first so that the log read afterwards holds only this run's events.
    std::remove(events.c_str());
    DeviceSettings s = StereoPreset();
    s.name = "Parvex Sim COM Test";
    s.eventLogPath = events;
    ASSERT_EQ(RegisterDevice(id, s, BuiltDllPath()), 0);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    long switches = 0;
    EXPECT_EQ(DriveThroughCom(id, &switches, true), "Parvex Sim COM Test");
    EXPECT_GE(switches, 5);
    // A module handle shows that COM loaded the DLL into this process instead of using the test's
    // own class object.
    HMODULE dll = GetModuleHandleA("ParvexSimAsio.dll");
    ASSERT_NE(dll, nullptr) << "served by the DLL";
    using Fn = HRESULT(STDAPICALLTYPE*)();
    auto canUnload = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    EXPECT_EQ(canUnload(), S_FALSE) << "the released object is kept to catch late calls";
    EXPECT_EQ(ReadFileBytes(events), "1 create\n1 init\n1 createBuffers\n1 start\n"
                                "1 message 3 0 -> 1\n1 stop\n1 disposeBuffers\n1 release\n");
    CoUninitialize();
    EXPECT_EQ(UnregisterDevice(id), 0);
    std::remove(events.c_str());
}

// After RegisterClassObject, CoCreateInstance is served from this process, so the driver streams
// through the SimDevice installed here. The dev counters below then match what the host saw. Fast
// is set so that the five switches arrive quickly.
TEST(SimCom, ServedByThisProcessAfterRegisterClassObject) {
    const CLSID id = TestClsid(252);
    DeviceSettings s = StereoPreset();
    s.name = "Parvex Sim In-Process COM";
    s.fast = true;
    ASSERT_EQ(RegisterDevice(id, s, BuiltDllPath()), 0);
    auto dev = SimDevice::Install(id, s);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    DWORD cookie = RegisterClassObject(id);
    ASSERT_NE(cookie, 0u);
    long switches = 0;
    EXPECT_EQ(DriveThroughCom(id, &switches, false), "Parvex Sim In-Process COM");
    EXPECT_EQ(dev->SwitchCount(), switches) << "the test's own device object streamed";
    EXPECT_EQ(dev->Events().front(), "1 create");
    EXPECT_TRUE(dev->Violations().empty());
    // The class object is revoked before CoUninitialize, while COM is still initialized on this
    // thread.
    RevokeClassObject(cookie);
    CoUninitialize();
    EXPECT_EQ(UnregisterDevice(id), 0);
}

// DllRegisterServer registers the stereo and eight-channel presets under their fixed class ids.
// The server path it writes is the loaded file's own path, taken here with GetModuleFileNameA.
TEST(SimCom, DllRegisterServerRegistersThePresets) {
    HMODULE dll = LoadLibraryA(BuiltDllPath().c_str());
    ASSERT_NE(dll, nullptr);
    using Fn = HRESULT(STDAPICALLTYPE*)();
    auto reg = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllRegisterServer")));
    auto unreg = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, "DllUnregisterServer")));
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(reg(), S_OK);
    EXPECT_EQ(Value("SOFTWARE\\ASIO\\Parvex Simulated Stereo", "clsid"), ClsidToString(kStereoClsid));
    EXPECT_EQ(Value("SOFTWARE\\ASIO\\Parvex Simulated 8-Channel", "clsid"),
              ClsidToString(kEightChannelClsid));
    char path[MAX_PATH];
    GetModuleFileNameA(dll, path, MAX_PATH);
    EXPECT_EQ(Value(ClassKey(kStereoClsid) + "\\InprocServer32", nullptr), path);
    DeviceSettings eight;
    ASSERT_TRUE(LoadSettings(kEightChannelClsid, &eight));
    EXPECT_EQ(eight.outputs.size(), 8u);
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_FALSE(KeyExists("SOFTWARE\\ASIO\\Parvex Simulated Stereo"));
    EXPECT_FALSE(KeyExists(ClassKey(kEightChannelClsid)));
    FreeLibrary(dll);
}

// The tool's exit codes as checked here: 0 for success, 2 for bad input or a bad class id, 1 for
// show or reset on a device that is not registered or not running.
TEST(SimReg, ToolRegistersShowsAndRemoves) {
    const std::string exe = WindowsPath(SIMREG_EXE);
    // The quotes keep the space in the record path inside one argument. Without --dll the DLL next
    // to simreg.exe is registered.
    EXPECT_EQ(RunTool(exe, "preset eight Fast=1 \"RecordPath=C:\\rec dir\\a.wav\" RecordChannels=0,1"), 0);
    DeviceSettings s;
    ASSERT_TRUE(LoadSettings(kEightChannelClsid, &s));
    EXPECT_TRUE(s.fast);
    EXPECT_EQ(s.recordPath, "C:\\rec dir\\a.wav");
    EXPECT_EQ(s.outputs.size(), 8u);
    EXPECT_EQ(Value(ClassKey(kEightChannelClsid) + "\\InprocServer32", nullptr), BuiltDllPath())
        << "the DLL next to simreg.exe";
    EXPECT_EQ(RunTool(exe, "show eight"), 0);
    EXPECT_EQ(RunTool(exe, "remove eight"), 0);
    EXPECT_FALSE(KeyExists("SOFTWARE\\ASIO\\Parvex Simulated 8-Channel"));
    EXPECT_FALSE(KeyExists(SettingsKey(kEightChannelClsid)));

    const CLSID id = TestClsid(253);
    EXPECT_EQ(RunTool(exe, "add " + ClsidToString(id) +
                               " \"Name=Custom Sim\" Outputs=4 OutputTypes=16,16,27,27 --dll C:\\x.dll"),
              0);
    ASSERT_TRUE(LoadSettings(id, &s));
    EXPECT_EQ(s.outputs.size(), 4u);
    EXPECT_EQ(s.outputs[3].type, ASIOSTInt32LSB24);
    EXPECT_EQ(Value("SOFTWARE\\ASIO\\Custom Sim", "clsid"), ClsidToString(id));
    EXPECT_EQ(Value(ClassKey(id) + "\\InprocServer32", nullptr), "C:\\x.dll");
    EXPECT_EQ(RunTool(exe, "remove " + ClsidToString(id)), 0);
    EXPECT_FALSE(KeyExists("SOFTWARE\\ASIO\\Custom Sim"));

    // Bad input is rejected before anything is written, so no settings key appears.
    EXPECT_EQ(RunTool(exe, "add " + ClsidToString(id) + " Outputs=many"), 2);
    EXPECT_FALSE(KeyExists(SettingsKey(id))) << "nothing registered on bad input";
    EXPECT_EQ(RunTool(exe, "add not-a-clsid"), 2);
    EXPECT_EQ(RunTool(exe, "show " + ClsidToString(id)), 1);
    EXPECT_EQ(RunTool(exe, "reset " + ClsidToString(id)), 1) << "no running device";
}

}  // namespace
