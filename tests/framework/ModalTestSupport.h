// Helpers for driving real modal dialogs in tests. The test body runs on the
// user-interface thread from a thread timer, which fires inside whatever
// modal loop is running (the dialog's, a message box's, the About box's);
// a watchdog thread ends every loop with a quit request if the test hangs.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Framework.h"

namespace parvex_test {

// The test display has no window manager. Wine then waits, with a time-out
// that grows, for a manager to withdraw each hidden top-level window, so
// that a test that opens many dialogs and message boxes would stall. The
// test programs' windows are made unmanaged in the test prefix (this
// program's own settings) before the first window is created.
struct UnmanagedWindows {
  UnmanagedWindows() {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* name = path;
    for (const char* p = path; *p; ++p)
      if (*p == '\\' || *p == '/') name = p + 1;
    std::string key = std::string("Software\\Wine\\AppDefaults\\") + name + "\\X11 Driver";
    HKEY hKey;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey,
                          nullptr) == ERROR_SUCCESS) {
      ::RegSetValueExA(hKey, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
      ::RegCloseKey(hKey);
    }
  }
};
inline UnmanagedWindows g_unmanagedWindows;

// Calls fn on this thread after ms, from any message loop; again every ms
// while fn returns false when repeating.
class UiTimer {
 public:
  UiTimer(UINT ms, std::function<bool()> fn) : m_fn(std::move(fn)) {
    m_id = ::SetTimer(nullptr, 0, ms, &UiTimer::Proc);
    Timers()[m_id] = this;
  }
  ~UiTimer() { Stop(); }
  UiTimer(const UiTimer&) = delete;
  UiTimer& operator=(const UiTimer&) = delete;
  void Stop() {
    if (!m_id) return;
    ::KillTimer(nullptr, m_id);
    Timers().erase(m_id);
    m_id = 0;
  }

 private:
  static std::map<UINT_PTR, UiTimer*>& Timers() {
    static std::map<UINT_PTR, UiTimer*> timers;
    return timers;
  }
  static void CALLBACK Proc(HWND, UINT, UINT_PTR id, DWORD) {
    auto it = Timers().find(id);
    if (it == Timers().end()) return;
    UiTimer* self = it->second;
    if (self->m_busy) return;  // a nested loop inside fn: do not re-enter
    self->m_busy = true;
    bool done = self->m_fn();
    self->m_busy = false;
    if (done) self->Stop();
  }
  std::function<bool()> m_fn;
  UINT_PTR m_id = 0;
  bool m_busy = false;
};

// Posts a quit request to the creating thread unless cancelled in time;
// removes a quit request it posted when it goes.
class Watchdog {
 public:
  explicit Watchdog(DWORD ms) : m_thread(::GetCurrentThreadId()) {
    m_worker = std::thread([this, ms] {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (!m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_cancelled; })) {
        m_fired = true;
        ::PostThreadMessageA(m_thread, WM_QUIT, 0, 0);
      }
    });
  }
  ~Watchdog() {
    Cancel();
    MSG msg;
    if (m_fired) ::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }
  void Cancel() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_cancelled = true;
    }
    m_cv.notify_all();
    if (m_worker.joinable()) m_worker.join();
  }
  bool Fired() const { return m_fired; }

 private:
  DWORD m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_cancelled = false;
  bool m_fired = false;
  std::thread m_worker;
};

// Runs the dialog modally and calls body once from inside its loop.
// Returns DoModal's result; sets *timedOut when the watchdog had to end it.
inline INT_PTR RunModal(CDialog& dlg, std::function<void()> body, bool* timedOut = nullptr,
                        DWORD timeoutMs = 30000) {
  Watchdog watchdog(timeoutMs);
  UiTimer timer(30, [&] {
    body();
    return true;
  });
  INT_PTR result = dlg.DoModal();
  watchdog.Cancel();
  if (timedOut) *timedOut = watchdog.Fired();
  return result;
}

inline std::string WindowText(HWND hWnd) {
  char text[1024] = {};
  ::GetWindowTextA(hWnd, text, sizeof text);
  return text;
}

inline std::string ClassName(HWND hWnd) {
  char name[256] = {};
  ::GetClassNameA(hWnd, name, sizeof name);
  return name;
}

// The top-level dialog windows of this thread.
inline std::vector<HWND> ThreadDialogs() {
  std::vector<HWND> found;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND hWnd, LPARAM p) -> BOOL {
        if (::IsWindowVisible(hWnd) && ClassName(hWnd) == "#32770")
          reinterpret_cast<std::vector<HWND>*>(p)->push_back(hWnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Answers every message box of the creating thread with OK and records its
// caption and text, from a thread of its own. Message boxes are the dialog
// windows without an object; the lists are read once the boxes are gone.
class MessageBoxCatcher {
 public:
  struct Box {
    std::string caption;
    std::string text;
    HICON icon = nullptr;  // the icon shown, null for none
  };
  // allThreads: also the boxes that other threads of this process show
  // (a worker's report, owned by a dialog of this thread).
  explicit MessageBoxCatcher(bool allThreads = false)
      : m_uiThread(::GetCurrentThreadId()), m_allThreads(allThreads) {
    m_worker = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_mutex);
      while (!m_cv.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; })) Scan();
    });
  }
  ~MessageBoxCatcher() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_cv.notify_all();
    m_worker.join();
  }
  std::vector<Box> Boxes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boxes.clear();
  }

 private:
  void Scan() {
    std::vector<HWND> found;
    auto collect = [](HWND hWnd, LPARAM p) -> BOOL {
      if (::IsWindowVisible(hWnd) && ClassName(hWnd) == "#32770")
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(hWnd);
      return TRUE;
    };
    if (m_allThreads) {
      std::vector<HWND> all;
      ::EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
      for (HWND hWnd : all) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(hWnd, &process);
        if (process == ::GetCurrentProcessId()) found.push_back(hWnd);
      }
    } else {
      ::EnumThreadWindows(m_uiThread, collect, reinterpret_cast<LPARAM>(&found));
    }
    for (HWND hWnd : found) {
      if (CWnd::FromHandlePermanent(hWnd) || ::GetPropA(hWnd, kAnswered)) continue;
      GUITHREADINFO gui{};
      gui.cbSize = sizeof gui;
      ::GetGUIThreadInfo(::GetWindowThreadProcessId(hWnd, nullptr), &gui);
      // Answered once it is up and active, as a person would; a box that
      // stays inactive (no window manager to activate it, a loaded machine)
      // is answered after a few scans all the same, so a test never hangs.
      if (gui.hwndActive != hWnd && ++m_inactiveScans[hWnd] < 10) continue;
      m_inactiveScans.erase(hWnd);
      ::SetPropA(hWnd, kAnswered, reinterpret_cast<HANDLE>(1));
      Box box{WindowText(hWnd), {}};
      for (HWND child = ::GetWindow(hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (ClassName(child) == "Static" && !WindowText(child).empty()) box.text += WindowText(child);
        if (ClassName(child) == "Static" && ::IsWindowVisible(child) &&
            (::GetWindowLongPtrA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
          box.icon = reinterpret_cast<HICON>(::SendMessageA(child, STM_GETICON, 0, 0));
      }
      m_boxes.push_back(box);
      ::PostMessageA(hWnd, WM_COMMAND, IDOK, 0);
    }
  }
  static constexpr const char* kAnswered = "ParvexTestAnswered";
  DWORD m_uiThread;
  bool m_allThreads;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_stop = false;
  std::vector<Box> m_boxes;
  std::map<HWND, int> m_inactiveScans;
  std::thread m_worker;
};

// A 32-bit top-down bitmap selected into a memory device context.
class MemoryBitmap {
 public:
  MemoryBitmap(int width, int height) : width(width), height(height) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    hdc = ::CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap = ::CreateDIBSection(hdc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = static_cast<DWORD*>(bits);
    old = ::SelectObject(hdc, bitmap);
  }
  ~MemoryBitmap() {
    ::SelectObject(hdc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(hdc);
  }
  MemoryBitmap(const MemoryBitmap&) = delete;
  MemoryBitmap& operator=(const MemoryBitmap&) = delete;

  void Fill(COLORREF colour) {
    ::GdiFlush();
    for (int i = 0; i < width * height; ++i) pixels[i] = ToPixel(colour);
  }
  COLORREF At(int x, int y) const {
    ::GdiFlush();
    DWORD p = pixels[y * width + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  // Writes a 24-bit BMP file.
  bool SaveBmp(const char* path) const {
    ::GdiFlush();
    const int stride = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;  // bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(stride * height);
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fwrite(&file, sizeof file, 1, f);
    std::fwrite(&info, sizeof info, 1, f);
    std::vector<unsigned char> row(static_cast<size_t>(stride), 0);
    for (int y = height - 1; y >= 0; --y) {
      for (int x = 0; x < width; ++x) {
        DWORD p = pixels[y * width + x];
        row[static_cast<size_t>(x * 3)] = p & 0xFF;
        row[static_cast<size_t>(x * 3 + 1)] = (p >> 8) & 0xFF;
        row[static_cast<size_t>(x * 3 + 2)] = (p >> 16) & 0xFF;
      }
      std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
  }

  static DWORD ToPixel(COLORREF c) {
    return (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) | GetBValue(c);
  }

  int width;
  int height;
  HDC hdc;
  HBITMAP bitmap;
  DWORD* pixels;

 private:
  HGDIOBJ old;
};

}  // namespace parvex_test
