// Shared ground for the engine front-end tests: a temporary working folder
// (for "ASIOConfig.txt" and "Dbg.Log"), the real debug log read back line by
// line, driver registrations in the Wine prefix's registry, and a way to put
// the engine's process-wide state back to its state at load between tests.
//
// Devices. A working device is the simulated device, registered under
// "software\asio" with RegisterDevice; with Served() its class object is
// served by this process, so the test can read the device's event record,
// otherwise COM loads ParvexSimAsio.dll as it would for the program. A device
// that does not open is a driver key whose class names an existing file that
// is no COM server: the driver list accepts it, CoCreateInstance fails.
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
#include "AsioKeyAside.h"
#include "Recording.h"

namespace startup_test {

using testsupport::MeasureFrequency;
using testsupport::Peak;
using testsupport::ReadFileBytes;
using testsupport::ReadWav;
using testsupport::Recording;
using testsupport::Sounding;
using testsupport::SoundingFrames;
using testsupport::Span;
using testsupport::SteadyFrequency;

inline const char* const kListKey = "software\\asio";
inline const char* const kBackupKey = "software\\ParvexStartupTestBackup";

inline std::string WindowsPath(std::string unixPath) {
    for (char& c : unixPath) {
        if (c == '/') c = '\\';
    }
    return "Z:" + unixPath;
}

inline std::string SimDllPath() { return WindowsPath(PARVEX_SIM_DLL); }


inline bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The working folder and the log, once per test program. The prefix's own
// software\asio is moved aside meanwhile.
class StartupEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        folder_ = std::string(base) + "parvex-startup-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder_.c_str(), nullptr);
        ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
        // A dummy server file: it exists, so the driver list lists its
        // drivers, but it is no DLL, so they never open.
        dummyServer_ = folder_ + "\\NotAServer.dll";
        WriteFileBytes(dummyServer_, "not a DLL");
        testsupport::MoveAsioKeyAside(kBackupKey);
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

// The lines written to "Dbg.Log" since the mark, without their line ends.
class LogReader {
public:
    LogReader() { Mark(); }
    void Mark() { offset_ = ReadFileBytes("Dbg.Log").size(); }
    std::vector<std::string> Lines() const {
        std::string text = ReadFileBytes("Dbg.Log").substr(offset_);
        std::vector<std::string> lines;
        size_t start = 0;
        for (;;) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) break;
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
    // The lines after the first one equal to `line` (all lines when absent: the
    // comparison then shows what was written instead).
    std::vector<std::string> LinesAfter(const std::string& line) const {
        std::vector<std::string> all = Lines();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == line) return std::vector<std::string>(all.begin() + i + 1, all.end());
        }
        return all;
    }

private:
    size_t offset_ = 0;
};

inline std::vector<std::string> ComboItems(HWND combo) {
    std::vector<std::string> items;
    LRESULT n = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char text[256] = "";
        SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

inline int ComboSelection(HWND combo) {
    return static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
}

// Registers driver keys in order (the registry enumerates them by name, so
// the names carry their position) and removes them again.
class Devices {
public:
    ~Devices() { Clear(); }

    // A simulated device at the next position; `served` serves its class
    // object from this process (its SimDevice records the host's calls).
    // Class ids from TestClsid(first) on. A device served by ParvexSimAsio.dll
    // keeps the settings it read first for the rest of the process, so each
    // such device needs a class id of its own.
    void UseClsidsFrom(int first) { base_ = first; }

    std::shared_ptr<parvexsim::SimDevice> AddSim(parvexsim::DeviceSettings s, bool served = true) {
        const int n = static_cast<int>(clsids_.size());
        const CLSID clsid = parvexsim::TestClsid(base_ + n);
        s.name = KeyName(n) + " " + s.name;
        EXPECT_EQ(parvexsim::RegisterDevice(clsid, s, SimDllPath()), 0);
        clsids_.push_back(clsid);
        names_.push_back(s.name);
        std::shared_ptr<parvexsim::SimDevice> device;
        if (served) {
            device = parvexsim::SimDevice::Install(clsid, s);
            DWORD cookie = parvexsim::RegisterClassObject(clsid);
            EXPECT_NE(cookie, 0u);
            cookies_.push_back(cookie);
        }
        return device;
    }

    // A listed driver that never opens.
    void AddBroken() {
        const int n = static_cast<int>(clsids_.size());
        const CLSID clsid = parvexsim::TestClsid(base_ + n);
        const std::string name = KeyName(n) + " Broken";
        const std::string clsidText = parvexsim::ClsidToString(clsid);
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, (std::string(kListKey) + "\\" + name).c_str(), &key),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "clsid", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsidText.c_str()),
                       static_cast<DWORD>(clsidText.size() + 1));
        RegSetValueExA(key, "description", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>(name.size() + 1));
        RegCloseKey(key);
        const std::string classKey = "software\\classes\\clsid\\" + clsidText + "\\InprocServer32";
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, classKey.c_str(), &key), ERROR_SUCCESS);
        const std::string& server = StartupEnvironment::DummyServer();
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                       static_cast<DWORD>(server.size() + 1));
        RegCloseKey(key);
        clsids_.push_back(clsid);
        names_.push_back(name);
    }

    const std::string& Name(int n) const { return names_[static_cast<size_t>(n)]; }
    const CLSID& Clsid(int n) const { return clsids_[static_cast<size_t>(n)]; }

    // Makes the class of device n uncreatable from now on.
    void BreakClass(int n) {
        for (DWORD cookie : cookies_) parvexsim::RevokeClassObject(cookie);
        cookies_.clear();
        const std::string classKey =
            "software\\classes\\clsid\\" + parvexsim::ClsidToString(Clsid(n)) + "\\InprocServer32";
        HKEY key;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, classKey.c_str(), &key) == ERROR_SUCCESS) {
            const std::string& server = StartupEnvironment::DummyServer();
            RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                           static_cast<DWORD>(server.size() + 1));
            RegCloseKey(key);
        }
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
        for (DWORD cookie : cookies_) parvexsim::RevokeClassObject(cookie);
        cookies_.clear();
        for (const CLSID& clsid : clsids_) {
            parvexsim::UnregisterDevice(clsid);
            RegDeleteTreeA(HKEY_LOCAL_MACHINE,
                           ("software\\classes\\clsid\\" + parvexsim::ClsidToString(clsid)).c_str());
        }
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kListKey);
        clsids_.clear();
        names_.clear();
    }

private:
    static std::string KeyName(int n) {
        char text[16];
        std::snprintf(text, sizeof text, "Dev%02d", n);
        return text;
    }
    std::vector<CLSID> clsids_;
    std::vector<std::string> names_;
    std::vector<DWORD> cookies_;
    int base_ = 0;
};


// Puts the engine back to its state at load: no host object, no driver, no
// list, the first call of InitAsioDriver due, no configuration file.
inline void ResetEngine() {
    ExitAsio(true);
    bFirstInit = 1;
    nRequestedDrvNum = 0;
    nCurrentDrvNum = 0;
    lnumDevs = 0;
    for (bool& mark : bDrvUnavailable) mark = false;
    ptrASIO = nullptr;
    ptrHostASIO = nullptr;
    hwndSysRef = nullptr;
    asioDriverInfo.channelMode.store(0);
    DeleteFileA("ASIOConfig.txt");
}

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
           (pPinkNoiseGenerator != nullptr && pPinkNoiseGenerator->bActive.load()) ||
           (pWhiteNoiseGenerator != nullptr && pWhiteNoiseGenerator->bActive.load());
}

}  // namespace startup_test
