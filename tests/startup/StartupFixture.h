// Shared ground for the engine front-end tests: a temporary working folder
// (for "ASIOConfig.txt" and "Dbg.Log"), the real debug log read back line by
// line (LogTail), driver registrations in the Wine prefix's registry
// (SimDeviceKeys), and the engine's process-wide state put back to its state
// at load between tests (ResetEngine); those pieces live in tests/support.
//
// Devices. A working device is the simulated device, registered under
// "software\asio" with RegisterDevice; added with `served` (the default) its
// class object is served by this process, so the test can read the device's
// event record, otherwise COM loads ParvexSimAsio.dll as it would for the
// program. A device that does not open is a driver key whose class names an
// existing file that is no COM server: the driver list accepts it,
// CoCreateInstance fails.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AsioDriverList.h"
#include "AsioEngine.h"
#include "AsioHost.h"
#include "DbgLog.h"
#include "PinkNoiseGenerator.h"
#include "SineGenerator.h"
#include "WhiteNoiseGenerator.h"
#include "SimDevice.h"
#include "AsioRegistry.h"
#include "ComboText.h"
#include "EngineReset.h"
#include "LogTail.h"
#include "Recording.h"
#include "SimDeviceKeys.h"
#include "TestFiles.h"

namespace startup_test {

using testsupport::ComboItems;
using testsupport::ComboSelection;
using testsupport::FileExists;
using testsupport::LogTail;
using testsupport::MeasureFrequency;
using testsupport::Peak;
using testsupport::ReadFileBytes;
using testsupport::ReadWav;
using testsupport::Recording;
using testsupport::ResetEngine;
using testsupport::Sounding;
using testsupport::SoundingFrames;
using testsupport::Span;
using testsupport::SteadyFrequency;
using testsupport::WriteFileBytes;

inline const char* const kBackupKey = "software\\ParvexStartupTestBackup";

inline std::string SimDllPath() { return testsupport::WindowsPath(PARVEX_SIM_DLL); }

// The working folder and the log, once per test program. The prefix's own
// software\asio is moved aside meanwhile.
class StartupEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = testsupport::MakeTempFolder("parvex-startup");
        ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
        // A dummy server file: it exists, so the driver list lists its
        // drivers, but it is no DLL, so they never open.
        dummyServer_ = folder_ + "\\NotAServer.dll";
        WriteFileBytes(dummyServer_, "not a DLL");
        ASSERT_TRUE(testsupport::MoveAsioKeyAside(kBackupKey)) << kBackupKey;
        CoInitialize(nullptr);
        DbgLogOpen();
    }
    void TearDown() override {
        DbgLogClose();
        testsupport::RestoreAsioKey(kBackupKey);
    }
    static const std::string& Folder() { return folder_; }
    static const std::string& DummyServer() { return dummyServer_; }

private:
    static inline std::string folder_;
    static inline std::string dummyServer_;
};

// Simulated devices under software\asio (testsupport::SimDeviceKeys) and
// the class objects this process serves for them.
class Devices {
public:
    ~Devices() { Clear(); }

    // Class ids from TestClsid(first) on. A device served by
    // ParvexSimAsio.dll keeps the settings it read first for the rest of the
    // process, so each such device needs a class id of its own.
    void UseClsidsFrom(int first) { keys_.UseClsidsFrom(first); }

    // A simulated device at the next position; `served` serves its class
    // object from this process (its SimDevice records the host's calls).
    std::shared_ptr<parvexsim::SimDevice> AddSim(parvexsim::DeviceSettings s, bool served = true) {
        const std::string label = s.name;
        const int n = keys_.Add(s, label, SimDllPath());
        std::shared_ptr<parvexsim::SimDevice> device;
        if (served) {
            device = parvexsim::SimDevice::Install(Clsid(n), s);
            DWORD cookie = parvexsim::RegisterClassObject(Clsid(n));
            EXPECT_NE(cookie, 0u);
            cookies_.push_back(cookie);
        }
        return device;
    }

    // A listed driver that never opens.
    void AddBroken() { keys_.AddBroken(StartupEnvironment::DummyServer()); }

    const std::string& Name(int n) const { return keys_.Name(n); }
    const CLSID& Clsid(int n) const { return keys_.Clsid(n); }

    // Makes the class of device n uncreatable from now on.
    void BreakClass(int n) {
        RevokeClassObjects();
        keys_.SetServer(n, StartupEnvironment::DummyServer());
    }

    // Serves device n again after BreakClass (its registration rewritten).
    void RestoreClass(int n, const parvexsim::DeviceSettings& s) {
        parvexsim::DeviceSettings named = s;
        named.name = Name(n);
        EXPECT_EQ(parvexsim::RegisterDevice(Clsid(n), named, SimDllPath()), 0);
        DWORD cookie = parvexsim::RegisterClassObject(Clsid(n));
        EXPECT_NE(cookie, 0u);
        cookies_.push_back(cookie);
    }

    void Clear() {
        RevokeClassObjects();
        keys_.Clear();
    }

private:
    void RevokeClassObjects() {
        for (DWORD cookie : cookies_) parvexsim::RevokeClassObject(cookie);
        cookies_.clear();
    }

    testsupport::SimDeviceKeys keys_;
    std::vector<DWORD> cookies_;
};

// A combo box on this thread, for the device and output lists.
class Combo {
public:
    Combo() {
        hwnd_ = CreateWindowExA(0, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL, 0, 0, 300, 200,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~Combo() { DestroyWindow(hwnd_); }
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ResetEngine(); }
    void TearDown() override {
        ExitAsio(true);
        devices.Clear();
    }

    // One device, opened and streaming as at the dialog's start-up, with the
    // channel mode the dialog sets.
    std::shared_ptr<parvexsim::SimDevice> StartEngine(const parvexsim::DeviceSettings& s,
                                                      bool served = true) {
        auto device = devices.AddSim(s, served);
        EXPECT_TRUE(InitAsioDriver(nullptr, -1));
        EXPECT_TRUE(CreateAsioBuffers(nullptr, nullptr));
        SetAsioChannelMode(kChannelBoth);
        return device;
    }

    // Changes a setting of a served device while the engine uses it; the
    // device keeps its current rate (its event record starts anew).
    template <typename Change>
    static void ChangeDevice(const std::shared_ptr<parvexsim::SimDevice>& device, Change change) {
        parvexsim::DeviceSettings s = device->Settings();
        s.sampleRate = device->CurrentRate();
        change(s);
        parvexsim::SimDevice::Install(device->Clsid(), s);
    }

    Devices devices;
};

inline bool AnyGeneratorActive() {
    return (pSineGenerator != nullptr &&
            (pSineGenerator->bToneActive.load() || pSineGenerator->bSweepActive.load())) ||
           (pPinkNoiseGenerator != nullptr && pPinkNoiseGenerator->run.bActive.load()) ||
           (pWhiteNoiseGenerator != nullptr && pWhiteNoiseGenerator->run.bActive.load());
}

}  // namespace startup_test
