// Shared pieces of the engine tests: the debug log opened for the whole test
// program in a folder of its own (read through testsupport::LogTail), a host
// built on the simulated device in this process (no COM), and the expected
// bytes of a half in each driver layout.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AsioEngine.h"
#include "SampleFormat.h"
#include "ComboText.h"
#include "DbgLog.h"
#include "LogTail.h"
#include "SimDevice.h"

namespace enginetest {

using testsupport::LogTail;

// Opens "Dbg.Log" in <program>.run/ so that test programs running side by
// side in one build folder do not share a log.
class LogEnvironment : public testing::Environment {
public:
    explicit LogEnvironment(const char* folder) : folder_(folder) {}
    void SetUp() override {
        // Beside the program, also when --gtest_repeat runs SetUp again.
        char path[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string dir(path, n);
        dir = dir.substr(0, dir.find_last_of("\\/") + 1) + folder_;
        CreateDirectoryA(dir.c_str(), nullptr);
        SetCurrentDirectoryA(dir.c_str());
        DbgLogOpen();
    }
    void TearDown() override { DbgLogClose(); }

private:
    std::string folder_;
};

// n output channels "Out 1".."Out n" of one type, two inputs; pacing off
// unless a test wants the stream to run in real time.
inline parvexsim::DeviceSettings Device(int outputs, ASIOSampleType type, long preferred = 64) {
    parvexsim::DeviceSettings s;
    s.name = "Engine Test Device";
    s.inputs = parvexsim::NumberedChannels(2, type, "In");
    s.outputs = parvexsim::NumberedChannels(outputs, type, "Out");
    for (int i = 0; i < outputs; ++i) s.outputs[i].name = "Out " + std::to_string(i + 1);
    s.minSize = 32;
    s.maxSize = 4096;
    s.preferredSize = preferred;
    s.granularity = -1;
    s.sampleRate = 48000.0;
    s.fast = true;
    return s;
}

// One host object on a fresh simulated device. The destructor deletes the
// host object (which stops the driver first), releases the driver and checks
// that the device saw no call out of order.
class Host {
public:
    explicit Host(const parvexsim::DeviceSettings& s, HWND outputList = nullptr, int clsid = 1)
        : device(parvexsim::SimDevice::Install(parvexsim::TestClsid(clsid), s)),
          driver(device->CreateDriver()) {
        pASIOBuffers = new ASIOBuffers(driver, nullptr, outputList);
        host = pASIOBuffers;
    }
    ~Host() {
        delete host;
        pASIOBuffers = nullptr;
        driver->Release();
        EXPECT_EQ(device->Violations(), std::vector<std::string>());
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    std::shared_ptr<parvexsim::SimDevice> device;
    IASIO* driver;
    ASIOBuffers* host;
};

// Builds the buffer set and starts the stream for a test that makes the
// switches itself (a device with switchLimit 0 starts without switching): a
// switch works only inside a started stream. Built as a rebuild on the same
// driver object, which skips the first build's half-second check.
inline bool StartForHandDriving(Host& h) {
    return h.host->CreatePrimaryBuffer(h.driver);
}

// Bytes per sample of a playable output type, written out here so that the
// engine's own sizes are checked against it.
inline int BytesOf(ASIOSampleType type) {
    return type == ASIOSTInt16LSB ? 2 : type == ASIOSTInt24LSB ? 3 : 4;
}

using Bytes = std::vector<unsigned char>;

// The generators' sample format for a playable output type.
inline SampleFormat FormatOf(ASIOSampleType type) {
    return type == ASIOSTInt16LSB ? 0 : (type == ASIOSTInt24LSB || type == ASIOSTInt32LSB24) ? 1 : 2;
}

// A generator's 32-bit samples (or 16-bit ones for type 16, given as
// int32 values) in the driver's layout, written out independently of the
// engine's helpers.
inline Bytes Layout(ASIOSampleType type, const std::vector<int32_t>& samples) {
    Bytes out;
    for (int32_t v : samples) {
        const uint32_t u = static_cast<uint32_t>(v);
        switch (type) {
        case ASIOSTInt16LSB:
            out.push_back(u & 0xFF);
            out.push_back((u >> 8) & 0xFF);
            break;
        case ASIOSTInt24LSB:
            for (int k = 0; k < 3; ++k) out.push_back((u >> (8 * k)) & 0xFF);
            break;
        case ASIOSTFloat32LSB: {
            const float f = static_cast<float>(v) / 2147483648.0f;
            unsigned char b[4];
            std::memcpy(b, &f, 4);
            out.insert(out.end(), b, b + 4);
            break;
        }
        default:
            for (int k = 0; k < 4; ++k) out.push_back((u >> (8 * k)) & 0xFF);
            break;
        }
    }
    return out;
}

// The device's calls without the number of the driver object, which counts
// on across the tests of one program.
inline std::vector<std::string> Calls(const parvexsim::SimDevice& device) {
    std::vector<std::string> calls;
    for (const std::string& e : device.Events()) calls.push_back(e.substr(e.find(' ') + 1));
    return calls;
}

// A real combo box in a hidden window, as the dialog's output list.
class ComboWindow {
public:
    ComboWindow() {
        parent = CreateWindowExA(0, "STATIC", "engine test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 180, 200,
                                parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~ComboWindow() { DestroyWindow(parent); }
    ComboWindow(const ComboWindow&) = delete;
    ComboWindow& operator=(const ComboWindow&) = delete;

    std::vector<std::string> Items() const { return testsupport::ComboItems(combo); }
    int Selection() const { return testsupport::ComboSelection(combo); }

    HWND parent;
    HWND combo;
};

}  // namespace enginetest
