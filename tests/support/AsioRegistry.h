// The test prefix's ASIO registry: the driver keys under HKLM\software\asio
// and the class keys they name, for test programs that register drivers of
// their own.
//
// The prefix's own software\asio (the run command's devices, say) is moved
// to a backup key of the program's while it runs and put back at its end. A
// backup found at the start was left by a run that died: that is the real
// content.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

namespace testsupport {

inline const char* const kAsioListKey = "software\\asio";

// software\asio as it stood in the backup (none when there was none); the
// backup is removed.
inline void RestoreAsioKey(const char* backupKey) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAsioListKey);
    HKEY backup;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, backupKey, &backup) != ERROR_SUCCESS) return;
    HKEY list;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kAsioListKey, &list) == ERROR_SUCCESS) {
        RegCopyTreeA(backup, nullptr, list);
        RegCloseKey(list);
    }
    RegCloseKey(backup);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, backupKey);
}

// Copies software\asio to the backup and removes it; false when that failed
// (a list that did not reach the backup is left where it is).
inline bool MoveAsioKeyAside(const char* backupKey) {
    HKEY backup;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, backupKey, &backup) == ERROR_SUCCESS) {
        RegCloseKey(backup);
        RestoreAsioKey(backupKey);
    }
    HKEY list;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kAsioListKey, &list) != ERROR_SUCCESS) return true;
    bool saved = RegCreateKeyA(HKEY_LOCAL_MACHINE, backupKey, &backup) == ERROR_SUCCESS;
    if (saved) {
        saved = RegCopyTreeA(list, nullptr, backup) == ERROR_SUCCESS;
        RegCloseKey(backup);
    }
    RegCloseKey(list);
    return saved && RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAsioListKey) == ERROR_SUCCESS;
}

// software\asio moved aside for the whole test program.
class AsioKeyAside : public ::testing::Environment {
public:
    explicit AsioKeyAside(const char* backupKey) : backupKey_(backupKey) {}
    void SetUp() override { ASSERT_TRUE(MoveAsioKeyAside(backupKey_)) << backupKey_; }
    void TearDown() override { RestoreAsioKey(backupKey_); }

private:
    const char* backupKey_;
};

// A text value (REG_SZ); `terminated` false stores it without its zero byte.
inline bool SetRegistryText(HKEY key, const char* name, const char* text, bool terminated = true) {
    const DWORD bytes = static_cast<DWORD>(std::strlen(text) + (terminated ? 1 : 0));
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) ==
           ERROR_SUCCESS;
}

// A driver key software\asio\<keyName>. A null clsid or description leaves
// that value out; `terminated` false stores the description without its zero
// byte.
inline bool AddDriverKey(const std::string& keyName, const char* clsid, const char* description,
                         bool terminated = true) {
    HKEY key;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, (std::string(kAsioListKey) + "\\" + keyName).c_str(), &key) !=
        ERROR_SUCCESS)
        return false;
    bool written = true;
    if (clsid) written = SetRegistryText(key, "clsid", clsid) && written;
    if (description) written = SetRegistryText(key, "description", description, terminated) && written;
    RegCloseKey(key);
    return written;
}

// The class key of a class id text ("{...}") under HKLM\software\classes\clsid.
inline std::string ClassKeyOf(const std::string& clsidText) {
    return "software\\classes\\clsid\\" + clsidText;
}

// From now on the class names `server` as its in-process server file.
inline bool SetClassServer(const std::string& clsidText, const std::string& server) {
    HKEY key;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, (ClassKeyOf(clsidText) + "\\InprocServer32").c_str(), &key) !=
        ERROR_SUCCESS)
        return false;
    const bool written = SetRegistryText(key, nullptr, server.c_str());
    RegCloseKey(key);
    return written;
}

inline void RemoveClassKey(const std::string& clsidText) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, ClassKeyOf(clsidText).c_str());
}

}  // namespace testsupport
