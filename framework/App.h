// The application object: one per program, found by AfxGetApp.
#pragma once

#include "Wnd.h"

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWnd* m_pMainWnd = nullptr;

  // FALSE ends the program without a message loop of its own.
  virtual BOOL InitInstance() { return FALSE; }
  virtual int ExitInstance() { return 0; }
  // The message loop, until WM_QUIT; then ExitInstance.
  virtual int Run();
};

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  // Without a name, the application's name is the program file's name
  // without its folder and extension.
  explicit CWinApp(const char* lpszAppName = nullptr);
  ~CWinApp() override;

  const char* m_pszAppName = nullptr;
  HINSTANCE m_hInstance = nullptr;

  // The program has no help file: the help command does nothing.
  void OnHelp() {}

 private:
  char m_szAppName[MAX_PATH] = {};
};

CWinApp* AfxGetApp();
const char* AfxGetAppName();
// The module that holds the dialog templates, icons and strings.
HINSTANCE AfxGetResourceHandle();
// A message box owned by the active window or the main window, with the
// application's name as caption; without an icon in nType, OK and
// OK/Cancel boxes get the exclamation icon.
int AfxMessageBox(const char* lpszText, UINT nType = MB_OK);
// What WinMain does: InitInstance, then Run when it returns TRUE, else
// ExitInstance. Returns the program's exit code.
int AfxWinMain(HINSTANCE hInstance);

// Command id of the help command.
#define ID_HELP 0xE146
