// End-to-end harness: the real Parvex.exe in a temporary working folder,
// simulated ASIO devices registered in the Wine prefix that record what they
// play to WAV files, and the dialog driven from this process by window
// messages, as a user's clicks would reach it.
//
// Every wait has a time limit: messages go out with SendMessageTimeout, the
// process is ended with TerminateProcess when Exit and WM_CLOSE do not end it,
// and message boxes of the Parvex process are read and answered by a watcher
// thread, so that a handler that shows one returns to the test. The limits
// are generous: they only end the wait for something that never comes, and
// a loaded machine may take many times the usual time for what does.
#pragma once

#include <gtest/gtest.h>
#include "AsioRegistry.h"
#include "Recording.h"
#include "RunTool.h"
#include "SimDeviceKeys.h"
#include "TestFiles.h"
#include <windows.h>
// After windows.h, whose types they use.
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SimDevice.h"
#include "resource.h"

namespace e2e {

using testsupport::AsioKeyAside;
using testsupport::FileExists;
using testsupport::MeasureFrequency;
using testsupport::Peak;
using testsupport::ReadFileBytes;
using testsupport::ReadWav;
using testsupport::Recording;
using testsupport::RunTool;
using testsupport::Sounding;
using testsupport::SoundingFrames;
using testsupport::Span;
using testsupport::SteadyFrequency;
using testsupport::WindowsPath;
using testsupport::WriteFileBytes;

using Lines = std::vector<std::string>;

inline const char* const kDialogCaption = "ASIO Test signal generator...";
inline const char* const kBackupKey = "software\\ParvexE2eTestBackup";
constexpr UINT kSendTimeoutMs = 15000;

inline std::string ParvexExe() { return WindowsPath(PARVEX_EXE); }
inline std::string SimDll() { return WindowsPath(PARVEX_SIM_DLL); }
inline std::string SimregExe() { return WindowsPath(PARVEX_SIMREG_EXE); }

// The lines of a text file, without their line ends (CR LF or LF).
inline Lines ReadLines(const std::string& path) {
    const std::string text = ReadFileBytes(path);
    Lines lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

inline bool Contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
inline size_t Count(const Lines& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}
// A log line that counts a deferred line in a flood: "<line> (<n> times)".
inline bool IsCountOf(const std::string& logLine, const std::string& line) {
    return logLine.size() > line.size() + 2 && logLine.compare(0, line.size(), line) == 0 &&
           logLine.compare(line.size(), 2, " (") == 0;
}
// The count lines of a deferred line.
inline size_t CountLines(const Lines& log, const std::string& line) {
    return static_cast<size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return IsCountOf(l, line); }));
}
// How many times the log accounts for a deferred line: once for each line
// that is the line itself, n times for each count line of it.
inline long long TimesLogged(const Lines& log, const std::string& line) {
    long long n = 0;
    for (const std::string& l : log) {
        if (l == line) {
            ++n;
        } else if (IsCountOf(l, line)) {
            n += std::atoll(l.c_str() + line.size() + 2);
        }
    }
    return n;
}

// Polls a condition every 10 ms until it holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(10);
    }
}

// Waits until the device's recording at `wav` satisfies `enough`, reading it
// every 50 ms (the device brings the file up to date every 32 buffers). How
// much a busy machine records in a given time varies, so a test waits for
// what it will measure instead of sleeping for it.
inline bool WaitRecording(const std::string& wav, const std::function<bool(const Recording&)>& enough,
                          DWORD timeoutMs = 60000) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (enough(ReadWav(wav))) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(50);
    }
}
// At least `seconds` of sound, first to last sounding frame, on one channel.
inline bool WaitSounding(const std::string& wav, size_t channel, double seconds, DWORD timeoutMs = 60000) {
    return WaitRecording(wav, [&](const Recording& r) {
        return channel < r.channels && Sounding(r.samples[channel]).count >= seconds * r.rate;
    }, timeoutMs);
}

// The sound on a channel has ended: the recording goes on silent for 0.1 s
// after its last sounding frame (a sound that is never stopped never
// satisfies it).
inline std::function<bool(const Recording&)> WholeSoundThenSilence(size_t channel) {
    return [channel](const Recording& r) {
        if (channel >= r.channels) return false;
        const Span s = Sounding(r.samples[channel]);
        return s.count > 0 && r.Frames() >= s.first + s.count + r.rate / 10;
    };
}

// A fresh working folder per test, removed with its files at the end unless
// the test failed (then it stays for a look at Dbg.Log and the recordings).
class WorkFolder {
public:
    WorkFolder() : path_(testsupport::MakeTempFolder("parvex-e2e")) {}
    ~WorkFolder() {
        if (::testing::Test::HasFailure()) {
            std::printf("working folder kept: %s\n", path_.c_str());
            return;
        }
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA((path_ + "\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileA((path_ + "\\" + found.cFileName).c_str());
            } while (FindNextFileA(h, &found));
            FindClose(h);
        }
        RemoveDirectoryA(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// Simulated devices under software\asio (testsupport::SimDeviceKeys), each
// with its recording in the working folder.
class Devices {
public:
    Devices(const WorkFolder& folder, int firstClsid) : folder_(folder), keys_(firstClsid) {}

    // Device n records every output channel to dev<n>.wav (dev<n>-2.wav
    // and so on for later buffer sets) unless told not to, and logs the
    // calls it gets to dev<n>-events.txt.
    int Add(parvexsim::DeviceSettings s, const std::string& label, bool record = true) {
        const int n = keys_.Count();
        s.recordChannels.clear();
        if (record) {
            s.recordPath = folder_.File("dev" + std::to_string(n) + ".wav");
            for (size_t c = 0; c < s.outputs.size(); ++c) s.recordChannels.push_back(static_cast<long>(c));
        }
        s.eventLogPath = folder_.File("dev" + std::to_string(n) + "-events.txt");
        return keys_.Add(s, label, SimDll());
    }

    // A listed driver that never opens: its server file exists but is no DLL.
    int AddBroken() { return keys_.AddBroken(NotAServer()); }

    // From now on the class of device n names a file that is no COM server:
    // a process that has not yet loaded the device cannot create it, and one
    // that reopens it after a release fails.
    void Break(int n) { keys_.SetServer(n, NotAServer()); }

    const std::string& Name(int n) const { return keys_.Name(n); }
    const CLSID& Clsid(int n) const { return keys_.Clsid(n); }
    std::string Wav(int n, int file = 1) const {
        return folder_.File("dev" + std::to_string(n) + (file > 1 ? "-" + std::to_string(file) : "") +
                            ".wav");
    }
    Lines Events(int n) const {
        return ReadLines(folder_.File("dev" + std::to_string(n) + "-events.txt"));
    }
    // The lives of device n's driver objects from its event log: object id
    // -> its create, createBuffers, start, stop and release, in order.
    std::map<int, Lines> Lifecycles(int n) const {
        std::map<int, Lines> objects;
        for (const std::string& e : Events(n)) {
            const size_t space = e.find(' ');
            if (space == std::string::npos) continue;
            const std::string call = e.substr(space + 1);
            if (call == "create" || call == "createBuffers" || call == "start" || call == "stop" ||
                call == "release")
                objects[std::atoi(e.c_str())].push_back(call);
        }
        return objects;
    }

    void Clear() { keys_.Clear(); }

private:
    std::string NotAServer() const {
        const std::string dummy = folder_.File("NotAServer.dll");
        WriteFileBytes(dummy, "not a DLL");
        return dummy;
    }

    const WorkFolder& folder_;
    testsupport::SimDeviceKeys keys_;
};

inline std::string ClassOf(HWND hWnd) {
    char name[64] = "";
    GetClassNameA(hWnd, name, sizeof name);
    return name;
}

// A window's text through a timed send (the window may belong to a busy thread).
inline std::string TextOf(HWND hWnd) {
    char text[512] = "";
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(hWnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                             SMTO_NORMAL, kSendTimeoutMs, &result))
        return "<no answer>";
    return text;
}

// A message box that the Parvex process showed.
struct Box {
    std::string text;
    std::string caption;
    bool icon = false;  // an icon stands beside the text (MB_ICONWARNING), none for MB_OK
    bool operator==(const Box& o) const {
        return text == o.text && caption == o.caption && icon == o.icon;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "{\"" << b.text << "\", \"" << b.caption << "\", " << (b.icon ? "icon" : "no icon")
              << "}";
}

// One run of Parvex.exe.
class Parvex {
public:
    // Starts Parvex.exe with the folder as its working directory; `args` are
    // appended to its command line (it only logs it).
    explicit Parvex(const WorkFolder& folder, const std::string& args = "") {
        commandLine_ = "\"" + ParvexExe() + "\"" + (args.empty() ? "" : " " + args);
        std::vector<char> cmd(commandLine_.begin(), commandLine_.end());
        cmd.push_back('\0');
        STARTUPINFOA si{};
        si.cb = sizeof si;
        started_ = CreateProcessA(ParvexExe().c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  folder.Path().c_str(), &si, &pi_) != FALSE;
        EXPECT_TRUE(started_) << "CreateProcess " << ParvexExe() << " failed: " << GetLastError();
        if (started_) watcher_ = std::thread([this] { Watch(); });
    }
    ~Parvex() {
        if (started_ && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(pi_.hProcess, 99);
            WaitForSingleObject(pi_.hProcess, 5000);
        }
        {
            std::lock_guard<std::mutex> lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        if (watcher_.joinable()) watcher_.join();
        if (started_) {
            CloseHandle(pi_.hThread);
            CloseHandle(pi_.hProcess);
        }
    }
    Parvex(const Parvex&) = delete;
    Parvex& operator=(const Parvex&) = delete;

    const std::string& CommandLine() const { return commandLine_; }
    HANDLE Process() const { return pi_.hProcess; }

    // The main dialog once it is up (visible), or null after the time limit.
    HWND WaitDialog(DWORD timeoutMs = 60000) {
        WaitFor([&] {
            dialog_ = FindTopLevel([](HWND h) { return IsWindowVisible(h) && TextOf(h) == kDialogCaption; });
            return dialog_ != nullptr || Ended();
        }, timeoutMs);
        return dialog_;
    }
    HWND Dialog() const { return dialog_; }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }

    bool Ended() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; }
    bool WaitEnded(DWORD timeoutMs) const {
        return WaitForSingleObject(pi_.hProcess, timeoutMs) == WAIT_OBJECT_0;
    }
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }

    // A timed send to a control or the dialog; false when it was not answered.
    bool Send(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* out = nullptr) {
        DWORD_PTR result = 0;
        const bool ok = SendMessageTimeoutA(hWnd, msg, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs,
                                            &result) != 0;
        EXPECT_TRUE(ok) << "message " << msg << " not answered within " << kSendTimeoutMs << " ms";
        if (out) *out = static_cast<LRESULT>(result);
        return ok;
    }

    // User actions.
    // A click on a button or radio button, as the mouse gives it.
    bool Click(int id) { return Send(Item(id), BM_CLICK, 0, 0); }
    bool SelectCombo(int id, int index) {
        return Send(Item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0) &&
               Send(dialog_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(id)));
    }
    bool SelectNote(int index) {
        return Send(Item(IDC_NOTES), LB_SETCURSEL, static_cast<WPARAM>(index), 0) &&
               Send(dialog_, WM_COMMAND, MAKEWPARAM(IDC_NOTES, LBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(Item(IDC_NOTES)));
    }
    bool SetText(int id, const std::string& text) {
        return Send(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    // What the dialog shows.
    std::string Text(int id) const { return TextOf(Item(id)); }
    std::string PlayCaption() const { return Text(IDC_PLAY); }
    bool WaitCaption(const std::string& caption, DWORD timeoutMs) const {
        return WaitFor([&] { return PlayCaption() == caption; }, timeoutMs);
    }
    int ComboSelection(int id) {
        LRESULT r = -2;
        Send(Item(id), CB_GETCURSEL, 0, 0, &r);
        return static_cast<int>(r);
    }
    Lines ComboItems(int id) {
        Lines items;
        LRESULT n = 0;
        Send(Item(id), CB_GETCOUNT, 0, 0, &n);
        for (LRESULT i = 0; i < n; ++i) items.push_back(ListText(Item(id), CB_GETLBTEXT, static_cast<int>(i)));
        return items;
    }
    int NoteSelection() {
        LRESULT r = -2;
        Send(Item(IDC_NOTES), LB_GETCURSEL, 0, 0, &r);
        return static_cast<int>(r);
    }
    std::string NoteText(int index) { return ListText(Item(IDC_NOTES), LB_GETTEXT, index); }
    bool Checked(int id) {
        LRESULT r = 0;
        Send(Item(id), BM_GETCHECK, 0, 0, &r);
        return r == BST_CHECKED;
    }
    // The dialog's thread answers (its queue is being served). The limit is
    // the one of every other send: a loaded machine may take seconds to get
    // round to it, while a dialog that is stuck never answers.
    bool Responsive() {
        DWORD_PTR result = 0;
        return SendMessageTimeoutA(dialog_, WM_NULL, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result) != 0;
    }

    // Message boxes seen so far, in order.
    std::vector<Box> Boxes() {
        std::lock_guard<std::mutex> lock(mu_);
        return boxes_;
    }
    bool WaitBoxes(size_t count, DWORD timeoutMs) {
        return WaitFor([&] { return Boxes().size() >= count; }, timeoutMs);
    }
    void ClearBoxes() {
        std::lock_guard<std::mutex> lock(mu_);
        boxes_.clear();
    }

    // Ends the run with the Exit button; WM_CLOSE, then TerminateProcess, only
    // when it does not end in time (a failure).
    void Exit() {
        if (Ended()) return;
        DWORD_PTR result = 0;
        SendMessageTimeoutA(Item(IDCANCEL), BM_CLICK, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result);
        if (WaitEnded(30000)) return;
        ADD_FAILURE() << "Exit did not end Parvex";
        PostMessageA(dialog_, WM_CLOSE, 0, 0);
        if (WaitEnded(5000)) return;
        TerminateProcess(pi_.hProcess, 98);
        WaitEnded(5000);
    }

    // Resource figures of the running process; false when the system
    // cannot tell them. GetProcessHandleCount and GetProcessMemoryInfo
    // answer zeros for another process under Wine, and its process list
    // (NtQuerySystemInformation) gives the size of the handle table, not
    // the handles in use. The handles are therefore counted one by one:
    // every handle value that can be duplicated out of the process is open
    // there (the values are multiples of 4, below four times the table size).
    bool HandleCount(DWORD* n) const {
        SystemFigures f;
        const DWORD limit = FromProcessList(&f) && f.handles != 0 ? f.handles * 4 + 4 : 65536;
        DWORD open = 0;
        for (DWORD value = 4; value < limit; value += 4) {
            HANDLE copy = nullptr;
            if (DuplicateHandle(pi_.hProcess, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)),
                                GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
                CloseHandle(copy);
                ++open;
            }
        }
        *n = open;
        return open != 0;
    }
    bool ThreadCount(DWORD* n) const {
        SystemFigures f;
        if (!FromProcessList(&f) || f.threads == 0) return false;
        *n = f.threads;
        return true;
    }
    bool PrivateBytes(SIZE_T* bytes) const {
        PROCESS_MEMORY_COUNTERS_EX pmc{};
        pmc.cb = sizeof pmc;
        if (GetProcessMemoryInfo(pi_.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc) &&
            pmc.PrivateUsage != 0) {
            *bytes = pmc.PrivateUsage;
            return true;
        }
        SystemFigures f;
        if (!FromProcessList(&f) || f.privateBytes == 0) return false;
        *bytes = f.privateBytes;
        return true;
    }

private:
    struct SystemFigures {
        DWORD handles = 0;
        DWORD threads = 0;
        SIZE_T privateBytes = 0;
    };
    bool FromProcessList(SystemFigures* out) const {
        std::vector<unsigned char> buffer(1 << 20);
        ULONG needed = 0;
        NTSTATUS status;
        while ((status = NtQuerySystemInformation(SystemProcessInformation, buffer.data(),
                                                  static_cast<ULONG>(buffer.size()), &needed)) ==
               static_cast<NTSTATUS>(0xC0000004L)) {  // STATUS_INFO_LENGTH_MISMATCH
            buffer.resize(std::max<size_t>(buffer.size() * 2, needed));
        }
        if (status != 0) return false;
        for (size_t at = 0;;) {
            const auto* p = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data() + at);
            if (reinterpret_cast<ULONG_PTR>(p->UniqueProcessId) == pi_.dwProcessId) {
                out->handles = p->HandleCount;
                out->threads = p->NumberOfThreads;
                // Private, committed memory: the page-file share of the
                // counters (anonymous resident and swapped pages under Wine).
                out->privateBytes = p->PrivatePageCount != 0 ? p->PrivatePageCount
                                                            : p->VirtualMemoryCounters.PagefileUsage;
                return true;
            }
            if (p->NextEntryOffset == 0) return false;
            at += p->NextEntryOffset;
        }
    }

    // An item's text of a list in the other process. The wide message is
    // used: the narrow one comes back cut to its first character there.
    std::string ListText(HWND list, UINT msg, int index) {
        wchar_t wide[256] = L"";
        DWORD_PTR result = 0;
        EXPECT_TRUE(SendMessageTimeoutW(list, msg, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(wide),
                                        SMTO_NORMAL, kSendTimeoutMs, &result));
        char text[512] = "";
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
        return text;
    }

    template <typename Pred>
    HWND FindTopLevel(Pred pred) const {
        struct Ctx {
            DWORD pid;
            std::vector<HWND> found;
        } ctx{pi_.dwProcessId, {}};
        EnumWindows(
            [](HWND h, LPARAM p) -> BOOL {
                auto* c = reinterpret_cast<Ctx*>(p);
                DWORD pid = 0;
                GetWindowThreadProcessId(h, &pid);
                if (pid == c->pid && ClassOf(h) == "#32770") c->found.push_back(h);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&ctx));
        for (HWND h : ctx.found)
            if (pred(h)) return h;
        return nullptr;
    }

    // Answers every message box of the process: reads its text (the static
    // without an icon), caption and whether it shows an icon, then presses
    // OK.
    void Watch() {
        std::set<HWND> answered;
        std::unique_lock<std::mutex> lock(mu_);
        while (!cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; })) {
            lock.unlock();
            std::vector<HWND> boxes;
            FindTopLevel([&](HWND h) {
                if (IsWindowVisible(h) && h != dialog_ && !answered.count(h) && IsMessageBox(h))
                    boxes.push_back(h);
                return false;
            });
            for (HWND h : boxes) {
                Box box;
                box.caption = TextOf(h);
                for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                    if (ClassOf(c) != "Static") continue;
                    const LONG style = GetWindowLongA(c, GWL_STYLE);
                    if ((style & SS_TYPEMASK) == SS_ICON) {
                        if (IsWindowVisible(c) && SendMessageA(c, STM_GETICON, 0, 0) != 0) box.icon = true;
                    } else {
                        box.text += TextOf(c);
                    }
                }
                answered.insert(h);
                {
                    std::lock_guard<std::mutex> relock(mu_);
                    boxes_.push_back(box);
                }
                PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(h, IDOK)));
            }
            lock.lock();
        }
    }
    // A message box is a dialog with the system's text static (id 0xFFFF);
    // the main dialog and the About box have none.
    static bool IsMessageBox(HWND h) { return GetDlgItem(h, 0xFFFF) != nullptr; }

    std::string commandLine_;
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
    std::atomic<HWND> dialog_{nullptr};
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::vector<Box> boxes_;
    std::thread watcher_;
};


// Samples that differ between two channels over a stretch.
inline size_t Differences(const std::vector<double>& a, const std::vector<double>& b, size_t from,
                          size_t count) {
    size_t n = 0;
    for (size_t i = from; i < from + count && i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) ++n;
    return n;
}

// The dialog's log lines matched in order: a pattern of the form /regex/ is
// matched as a regular expression, any other line as it stands.
inline void ExpectLinesMatch(const Lines& actual, const Lines& expected) {
    const size_t n = std::max(actual.size(), expected.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string a = i < actual.size() ? actual[i] : "<missing>";
        const std::string e = i < expected.size() ? expected[i] : "<nothing more expected>";
        bool ok;
        if (e.size() >= 2 && e.front() == '/' && e.back() == '/')
            ok = std::regex_match(a, std::regex(e.substr(1, e.size() - 2)));
        else
            ok = a == e;
        EXPECT_TRUE(ok) << "line " << i + 1 << ": got \"" << a << "\", expected \"" << e << "\"";
        if (!ok) return;  // the rest would only repeat the shift
    }
}

// Captures a window as the screen shows it into a 24-bit BMP file.
inline bool ScreenshotBmp(HWND hWnd, const std::string& path) {
    RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(300);
    RECT r;
    if (!GetWindowRect(hWnd, &r)) return false;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = h;  // bottom-up, as BMP files store rows
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bitmap);
    const bool copied = BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY) != FALSE;
    GdiFlush();
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof(BITMAPINFOHEADER);
    fh.bfSize = fh.bfOffBits + stride * static_cast<DWORD>(h);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&fh), sizeof fh);
    out.write(reinterpret_cast<const char*>(&bmi.bmiHeader), sizeof(BITMAPINFOHEADER));
    out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(stride * static_cast<DWORD>(h)));
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return copied && out.good();
}

// The sounding stretches of a channel: runs of samples separated by at
// least minGap exact zeros (a restart leaves such a gap between its stop and
// its start).
inline std::vector<Span> Segments(const std::vector<double>& x, size_t minGap) {
    std::vector<Span> spans;
    size_t zeros = minGap;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] != 0.0) {
            if (zeros >= minGap) spans.push_back(Span{i, 0});
            spans.back().count = i - spans.back().first + 1;
            zeros = 0;
        } else {
            ++zeros;
        }
    }
    return spans;
}

// Variance of the first difference over the variance of the signal: about 2
// for white noise, far less for pink noise and for tones well below the rate.
inline double DifferenceRatio(const std::vector<double>& x, size_t from, size_t count) {
    double sum = 0, sumSq = 0, dSq = 0;
    size_t n = 0;
    for (size_t i = from + 1; i < from + count && i < x.size(); ++i, ++n) {
        sum += x[i];
        sumSq += x[i] * x[i];
        dSq += (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
    }
    if (n < 2) return 0.0;
    const double var = sumSq / n - (sum / n) * (sum / n);
    return var > 0 ? (dSq / n) / var : 0.0;
}

// The amplitude of the default attenuation of 12 dB below full scale.
inline double AmplitudeAt(double dB) { return std::pow(10.0, -dB / 20.0); }

}  // namespace e2e
