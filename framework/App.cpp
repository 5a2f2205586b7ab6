/*
 * Keeps the one application object in a file-level pointer set by the CWinApp constructor, so
 * AfxGetApp, AfxGetAppName and AfxMessageBox can reach it. AfxWinMain drives the program with that
 * object: InitInstance, then the GetMessage loop of Run, which ends in ExitInstance. A CWinApp
 * must therefore be constructed before AfxWinMain runs, or it returns -1.
 */
#include "App.h"

#include <cstdio>
#include <cstring>

#include "Dialog.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {
CWinApp* g_pApp = nullptr;
}

int CWinThread::Run() {
  MSG msg;
  // GetMessageA returns 0 on WM_QUIT and -1 on error, so testing > 0 ends the loop in both cases.
  while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  return ExitInstance();
}

CWinApp::CWinApp(const char* lpszAppName) {
  g_pApp = this;
  m_hInstance = ::GetModuleHandleA(nullptr);
  if (lpszAppName) {
    std::snprintf(m_szAppName, sizeof m_szAppName, "%s", lpszAppName);
  } else {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* name = path;
    // Keeps the text after the last backslash or slash; strrchr below then cuts at the last dot,
    // so dir\calc.exe gives calc.
    for (const char* p = path; *p; ++p)
      if (*p == '\\' || *p == '/') name = p + 1;
    std::snprintf(m_szAppName, sizeof m_szAppName, "%s", name);
    if (char* dot = std::strrchr(m_szAppName, '.')) *dot = '\0';
  }
  m_pszAppName = m_szAppName;
}

CWinApp::~CWinApp() {
  if (g_pApp == this) g_pApp = nullptr;
}

CWinApp* AfxGetApp() { return g_pApp; }

const char* AfxGetAppName() { return g_pApp ? g_pApp->m_pszAppName : ""; }

HINSTANCE AfxGetResourceHandle() { return ::GetModuleHandleA(nullptr); }

int AfxMessageBox(const char* lpszText, UINT nType) {
  if ((nType & MB_ICONMASK) == 0) {
    UINT kind = nType & MB_TYPEMASK;
    if (kind == MB_OK || kind == MB_OKCANCEL) nType |= MB_ICONEXCLAMATION;
  }
  HWND hOwner = ::GetActiveWindow();
  if (!hOwner && g_pApp && g_pApp->m_pMainWnd) hOwner = g_pApp->m_pMainWnd->m_hWnd;
  return ::MessageBoxA(hOwner, lpszText, AfxGetAppName(), nType);
}

int AfxWinMain(HINSTANCE hInstance) {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  app->m_hInstance = hInstance;
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
