// Files and folders of the test programs: whole files read and written,
// build paths as Windows sees them, and temporary folders of their own.
#pragma once

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A path of the build (a Unix path, as CMake gives it) as Wine's Z: drive
// shows it; any other path as it stands.
inline std::string WindowsPath(std::string unixPath) {
    if (unixPath.empty() || unixPath[0] != '/') return unixPath;
    for (char& c : unixPath) {
        if (c == '/') c = '\\';
    }
    return "Z:" + unixPath;
}

// A new folder "<temp>\<stem>-<process id>-<serial>", so that programs and
// tests running side by side never share one; returns its path.
inline std::string MakeTempFolder(const std::string& stem) {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    static int serial = 0;
    const std::string path = std::string(base) + stem + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(++serial);
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

}  // namespace testsupport
