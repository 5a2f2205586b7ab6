// Simulated devices that one test registers under software\asio, in index
// order: the registry lists the keys by name, so the names ("Dev00 <label>",
// "Dev01 <label>" ...) carry the position. Each gets a class id of its own,
// TestClsid(first + n) for device n. Clear, and the destructor, remove every
// driver and class key made here, and software\asio with them.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AsioRegistry.h"
#include "SimDevice.h"

namespace testsupport {

class SimDeviceKeys {
public:
    explicit SimDeviceKeys(int firstClsid = 0) : first_(firstClsid) {}
    ~SimDeviceKeys() { Clear(); }
    SimDeviceKeys(const SimDeviceKeys&) = delete;
    SimDeviceKeys& operator=(const SimDeviceKeys&) = delete;

    // Class ids from TestClsid(first) on for the devices still to come.
    void UseClsidsFrom(int first) { first_ = first; }

    // The simulated device `s` at the next position, its class served by the
    // DLL at `dll`; `s.name` becomes "<key name> <label>". Returns n.
    int Add(parvexsim::DeviceSettings& s, const std::string& label, const std::string& dll) {
        const int n = Count();
        const CLSID clsid = parvexsim::TestClsid(first_ + n);
        s.name = KeyName(n) + " " + label;
        EXPECT_EQ(parvexsim::RegisterDevice(clsid, s, dll), 0);
        clsids_.push_back(clsid);
        names_.push_back(s.name);
        return n;
    }

    // A listed driver that never opens, "<key name> Broken": its class names
    // `server`, a file that exists but is no COM server. Returns n.
    int AddBroken(const std::string& server) {
        const int n = Count();
        const CLSID clsid = parvexsim::TestClsid(first_ + n);
        const std::string name = KeyName(n) + " Broken";
        const std::string clsidText = parvexsim::ClsidToString(clsid);
        EXPECT_TRUE(AddDriverKey(name, clsidText.c_str(), name.c_str())) << name;
        EXPECT_TRUE(SetClassServer(clsidText, server)) << name;
        clsids_.push_back(clsid);
        names_.push_back(name);
        return n;
    }

    // From now on the class of device n names `server` as its server file.
    void SetServer(int n, const std::string& server) {
        EXPECT_TRUE(SetClassServer(parvexsim::ClsidToString(Clsid(n)), server)) << Name(n);
    }

    int Count() const { return static_cast<int>(clsids_.size()); }
    const std::string& Name(int n) const { return names_[static_cast<size_t>(n)]; }
    const CLSID& Clsid(int n) const { return clsids_[static_cast<size_t>(n)]; }

    void Clear() {
        for (const CLSID& clsid : clsids_) {
            parvexsim::UnregisterDevice(clsid);
            RemoveClassKey(parvexsim::ClsidToString(clsid));
        }
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAsioListKey);
        clsids_.clear();
        names_.clear();
    }

private:
    static std::string KeyName(int n) {
        char text[16];
        std::snprintf(text, sizeof text, "Dev%02d", n);
        return text;
    }

    int first_;
    std::vector<CLSID> clsids_;
    std::vector<std::string> names_;
};

}  // namespace testsupport
