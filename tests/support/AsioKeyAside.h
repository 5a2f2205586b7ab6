// For test programs that register drivers of their own: the prefix's own
// software\asio (the run command's devices, say) is moved to a backup key of
// the program's while it runs and put back at its end. A backup found at the
// start was left by a run that died: that is the real content.
#pragma once

#include <windows.h>

namespace testsupport {

inline const char* const kAsioListKey = "software\\asio";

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

inline void MoveAsioKeyAside(const char* backupKey) {
    HKEY backup;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, backupKey, &backup) == ERROR_SUCCESS) {
        RegCloseKey(backup);
        RestoreAsioKey(backupKey);
    }
    HKEY list;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kAsioListKey, &list) != ERROR_SUCCESS) return;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, backupKey, &backup) == ERROR_SUCCESS) {
        RegCopyTreeA(list, nullptr, backup);
        RegCloseKey(backup);
    }
    RegCloseKey(list);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAsioListKey);
}

}  // namespace testsupport
