// A reset flood against the real Parvex.exe: a simulated device that, while
// it streams, asks for a reset without pause from a thread the system does
// not know, for as long as the caller says. Shared by the end-to-end test (a
// few seconds, with bounds) and the soak program in tests/bench (as long as
// asked, printing the figures).
#pragma once

#include "E2eHarness.h"

namespace e2e {

// What the system tells of the Parvex process at one moment.
struct ProcessFigures {
    bool known = false;
    DWORD threads = 0;
    DWORD handles = 0;
    SIZE_T privateBytes = 0;
    long long logBytes = 0;  // size of Dbg.Log
    // Driver objects the device has made so far. The simulated device keeps
    // each (and its stop event) until the process ends, to catch late calls:
    // one handle each that is the device's, not Parvex's.
    int driverObjects = 0;
};

inline long long FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A line of the device's event log, "<object> <call>", is that call.
inline bool IsCall(const std::string& event, const std::string& call) {
    return event.size() > call.size() && event.compare(event.size() - call.size() - 1, std::string::npos,
                                                       " " + call) == 0;
}

inline int DriverObjects(const Devices& devices) {
    int n = 0;
    for (const std::string& e : devices.Events(0)) n += IsCall(e, "create");
    return n;
}

inline ProcessFigures MeasureProcess(const Parvex& parvex, const WorkFolder& folder, const Devices& devices) {
    ProcessFigures f;
    f.known = parvex.ThreadCount(&f.threads) && parvex.HandleCount(&f.handles) &&
              parvex.PrivateBytes(&f.privateBytes);
    f.logBytes = FileSize(folder.File("Dbg.Log"));
    f.driverObjects = DriverObjects(devices);
    return f;
}

struct FloodResult {
    bool dialogUp = false;
    ProcessFigures start;      // once the flood has run for a second
    ProcessFigures end;        // at the end of the flood, before Exit
    DWORD mostThreads = 0;     // the most threads seen during the flood
    int unanswered = 0;        // checks in which the dialog did not answer within 5 s
    int checks = 0;
    double floodSeconds = 0;   // from start to end
    bool ended = false;        // Exit ended the process
    double exitSeconds = 0;    // from the Exit click to the end of the process
    int mostOpenDrivers = 0;   // the most driver objects open at once (created, not released)
    Lines log;                 // Dbg.Log after the end
    std::vector<Box> boxes;
};

// The flooding device; the first in the list, so Parvex opens it at start.
inline parvexsim::DeviceSettings FloodingDevice() {
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.resetFlood = true;
    s.foreignMessages = true;
    return s;
}

// Starts Parvex on the devices registered, lets the flood run floodMs after
// the start figures, and on until a rebuild has made a new driver object
// (a loaded machine may need longer for one; a minute at most), checking
// every 200 ms that the dialog answers, then presses Exit and times the end.
inline FloodResult RunResetFlood(const WorkFolder& folder, const Devices& devices, DWORD floodMs) {
    FloodResult r;
    Parvex parvex(folder);
    r.dialogUp = parvex.WaitDialog() != nullptr;
    if (!r.dialogUp) return r;
    Sleep(1000);
    r.start = MeasureProcess(parvex, folder, devices);
    r.mostThreads = r.start.threads;
    const ULONGLONG began = GetTickCount64();
    const auto rebuilt = [&] { return DriverObjects(devices) > r.start.driverObjects; };
    while (GetTickCount64() - began < floodMs || (!rebuilt() && GetTickCount64() - began < floodMs + 60000)) {
        Sleep(200);
        ++r.checks;
        if (!parvex.Responsive()) ++r.unanswered;
        DWORD threads = 0;
        if (parvex.ThreadCount(&threads)) r.mostThreads = std::max(r.mostThreads, threads);
    }
    r.end = MeasureProcess(parvex, folder, devices);
    r.floodSeconds = static_cast<double>(GetTickCount64() - began) / 1000.0;

    const ULONGLONG exitAt = GetTickCount64();
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(parvex.Item(IDCANCEL), BM_CLICK, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &answer);
    r.ended = parvex.WaitEnded(120000);
    r.exitSeconds = static_cast<double>(GetTickCount64() - exitAt) / 1000.0;
    if (!r.ended) parvex.Exit();   // ends it by force, and reports the failure
    r.boxes = parvex.Boxes();
    r.log = ReadLines(folder.File("Dbg.Log"));
    int open = 0;
    for (const std::string& e : devices.Events(0)) {
        if (IsCall(e, "create")) r.mostOpenDrivers = std::max(r.mostOpenDrivers, ++open);
        if (IsCall(e, "release")) --open;
    }
    return r;
}

// The reset requests the log accounts for, counted ones included.
inline long long ResetRequestsLogged(const Lines& log) {
    return TimesLogged(log, "asioMessages: kAsioResetRequest received - triggering complete reset");
}

}  // namespace e2e
