// Runs one of the build's tools (simreg, say) to its end, as a command line
// would.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// The tool's exit code, or -1 when it could not be started or did not end
// within the time (it is then ended). The time only ends the wait for a tool
// that hangs: a loaded machine may take many times the usual time.
inline long RunTool(const std::string& exe, const std::string& args, DWORD timeoutMs = 60000) {
    std::string line = "\"" + exe + "\" " + args;
    std::vector<char> cmd(line.begin(), line.end());
    cmd.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    long code = -1;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD exit = 0;
        GetExitCodeProcess(pi.hProcess, &exit);
        code = static_cast<long>(exit);
    } else {
        TerminateProcess(pi.hProcess, 97);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

}  // namespace testsupport
