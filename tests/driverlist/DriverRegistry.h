// Test helpers for the driver list: driver keys under HKLM\software\asio and
// class keys under HKCR\clsid in the Wine prefix's real registry, with server
// files in a temporary folder. Whatever the prefix already holds under
// software\asio is moved aside for the whole test program and put back at
// its end, so each test starts without that key.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AsioRegistry.h"
#include "TestFiles.h"

namespace driverlist_test {

using testsupport::AsioKeyAside;
using testsupport::kAsioListKey;
inline const char* const kBackupKey = "software\\ParvexDriverListTestBackup";

// Class ids of the test's own drivers: "{5A1B0C00-7E57-4D15-8000-00000000NNNN}",
// n from 0 to 0xFFFF.
inline std::string classIdText(int n, bool capitals = true) {
    char text[64];
    snprintf(text, sizeof text, "{5A1B0C00-7E57-4D15-8000-%012X}", n);
    std::string s = text;
    if (!capitals)
        for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

inline CLSID classIdOf(int n) {
    CLSID id = {0x5A1B0C00, 0x7E57, 0x4D15,
                {0x80, 0x00, 0, 0, 0, 0, static_cast<BYTE>(n >> 8), static_cast<BYTE>(n)}};
    return id;
}

// A temporary folder for server files, removed with everything in it.
class TempFolder {
public:
    TempFolder() : path_(testsupport::MakeTempFolder("parvex-dl")) {}
    ~TempFolder() {
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) DeleteFileA(it->c_str());
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryA(it->c_str());
        RemoveDirectoryA(path_.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

    // Creates a small file and returns its full path.
    std::string file(const std::string& name) {
        std::string full = path_ + "\\" + name;
        HANDLE h = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << full;
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written;
            WriteFile(h, "MZ", 2, &written, nullptr);
            CloseHandle(h);
            files_.push_back(full);
        }
        return full;
    }

    // The full path of a file that someone else creates here; removed with
    // the folder.
    std::string pathFor(const std::string& name) {
        files_.push_back(path_ + "\\" + name);
        return files_.back();
    }

    // A folder inside this one; returns its full path.
    std::string folder(const std::string& name) {
        std::string full = path_ + "\\" + name;
        EXPECT_TRUE(CreateDirectoryA(full.c_str(), nullptr)) << full;
        folders_.push_back(full);
        return full;
    }

    // A file whose full path has exactly `length` characters.
    std::string fileWithPathLength(size_t length) {
        size_t used = path_.size() + 1;
        EXPECT_GT(length, used + 4);
        return file(std::string(length - used - 4, 'p') + ".dll");
    }

private:
    std::string path_;
    std::vector<std::string> files_;
    std::vector<std::string> folders_;
};

// Driver and class keys made by one test; all removed when it ends.
class DriverRegistry {
public:
    DriverRegistry() = default;
    ~DriverRegistry() {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kAsioListKey);
        // Relative to the classes key: the ANSI registry functions refuse a
        // path of more than 255 characters, and a class key's name may have
        // that many on its own.
        HKEY classes;
        if (RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID", &classes) != ERROR_SUCCESS) return;
        for (const std::string& key : classKeys_) RegDeleteTreeA(classes, key.c_str());
        RegCloseKey(classes);
    }
    DriverRegistry(const DriverRegistry&) = delete;
    DriverRegistry& operator=(const DriverRegistry&) = delete;

    // The software\asio key itself, without drivers.
    void createListKey() {
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kAsioListKey, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // A driver key. A null clsid or description leaves that value out;
    // `terminated` false stores the description without its zero byte.
    void addDriver(const std::string& keyName, const char* clsid, const char* description,
                   bool terminated = true) {
        ASSERT_TRUE(testsupport::AddDriverKey(keyName, clsid, description, terminated)) << keyName;
    }

    // A class key under HKCR\CLSID; a null serverPath leaves out
    // InprocServer32, an empty one leaves out its default value.
    void addClass(const std::string& keyName, const char* serverPath) {
        removeWhenDone(keyName);
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, ("CLSID\\" + keyName).c_str(), &key),
                  ERROR_SUCCESS);
        if (serverPath) {
            HKEY server;
            ASSERT_EQ(RegCreateKeyA(key, "InprocServer32", &server), ERROR_SUCCESS);
            if (*serverPath) setText(server, nullptr, serverPath);
            RegCloseKey(server);
        }
        RegCloseKey(key);
    }

    // A complete, listable driver: driver key, class key and server file.
    void addWorkingDriver(TempFolder& folder, const std::string& keyName, int classNumber,
                          const char* description) {
        std::string id = classIdText(classNumber);
        addDriver(keyName, id.c_str(), description);
        addClass(id, folder.file(keyName + ".dll").c_str());
    }

    // Any key below HKCR\CLSID (a path of several names) whose default value
    // names a server file, for texts that try to reach keys a class id
    // should not.
    void addServerValue(const std::string& pathBelowClassesKey, const char* serverPath) {
        removeWhenDone(pathBelowClassesKey.substr(0, pathBelowClassesKey.find('\\')));
        // One name at a time: the ANSI functions refuse longer paths.
        HKEY key;
        ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID", &key), ERROR_SUCCESS);
        for (size_t from = 0; from != std::string::npos;) {
            size_t end = pathBelowClassesKey.find('\\', from);
            std::string name = pathBelowClassesKey.substr(from, end == std::string::npos ? end : end - from);
            from = end == std::string::npos ? end : end + 1;
            HKEY inner;
            LONG created = RegCreateKeyA(key, name.c_str(), &inner);
            RegCloseKey(key);
            ASSERT_EQ(created, ERROR_SUCCESS) << name;
            key = inner;
        }
        setText(key, nullptr, serverPath);
        RegCloseKey(key);
    }

private:
    // Only a named key is ever removed: an empty name would take the whole
    // of HKCR\CLSID with it.
    void removeWhenDone(const std::string& keyName) {
        ASSERT_FALSE(keyName.empty());
        classKeys_.push_back(keyName);
    }

    static void setText(HKEY key, const char* name, const char* text) {
        ASSERT_TRUE(testsupport::SetRegistryText(key, name, text)) << text;
    }

    std::vector<std::string> classKeys_;
};

}  // namespace driverlist_test
