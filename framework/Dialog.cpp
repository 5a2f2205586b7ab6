#include "Dialog.h"

#include <cstring>

#include "App.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

namespace {

// The resource type of dialog-initialisation data.
constexpr WORD kRtDlgInit = 240;
// Its record kinds: add a string to a list box or to a combo box.
constexpr WORD kDlgInitListBoxAdd = 0x0401;
constexpr WORD kDlgInitComboBoxAdd = 0x0403;

}  // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

INT_PTR CDialog::DoModal() {
  // The owner: the given parent, else the main window when this is not it,
  // else the active window; always a top-level window.
  HWND hOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  if (!hOwner) {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd && app->m_pMainWnd != this && ::IsWindow(app->m_pMainWnd->m_hWnd))
      hOwner = app->m_pMainWnd->m_hWnd;
    else
      hOwner = ::GetActiveWindow();
  }
  if (hOwner) hOwner = ::GetAncestor(hOwner, GA_ROOT);
  m_bEnded = false;
  m_nModalResult = -1;
  HWND hWnd = ::CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDHelp), hOwner,
                                   &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
  if (!hWnd) return -1;

  bool ownerDisabled = false;
  if (hOwner && ::IsWindowEnabled(hOwner)) {
    ::EnableWindow(hOwner, FALSE);
    ownerDisabled = true;
  }
  // Shown here when the template does not make it visible; a dialog that
  // ended already during OnInitDialog is never shown.
  if (!m_bEnded && !::IsWindowVisible(hWnd)) ::ShowWindow(hWnd, SW_SHOWNORMAL);

  MSG msg;
  while (!m_bEnded && m_hWnd) {
    BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      // A quit request ends this loop and every loop outside it.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      m_nModalResult = -1;
      break;
    }
    if (got == -1) break;
    if (!::IsDialogMessageA(hWnd, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
  if (ownerDisabled) ::EnableWindow(hOwner, TRUE);
  if (hOwner && ::GetActiveWindow() == hWnd) ::SetActiveWindow(hOwner);
  DestroyWindow();
  return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
  m_nModalResult = nResult;
  m_bEnded = true;
  if (m_hWnd) {
    ::ShowWindow(m_hWnd, SW_HIDE);
    // The end may come from a message sent by another thread or process,
    // which the modal loop handles inside GetMessage without returning: a
    // posted message wakes the loop so that it sees the dialog has ended.
    ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
  }
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;  // the window procedure did the work
  // From here on every message of the dialog goes through its message map;
  // the dialog manager's own procedure is the default handling.
  auto* pDlg = reinterpret_cast<CDialog*>(lParam);
  pDlg->Attach(hWnd);
  pDlg->m_pfnSuper = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
  pDlg->m_current = {message, 0, lParam};
  return pDlg->OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
  ExecuteDlgInit(m_nIDHelp);
  UpdateData(FALSE);
  return TRUE;
}

// The dialog-initialisation data: records of (control id, kind, length,
// bytes), packed without alignment, ending with a zero control id. A
// string record sends its text to the control. A record that runs past the
// end of the resource ends the reading.
BOOL CDialog::ExecuteDlgInit(UINT nIDTemplate) {
  HINSTANCE hInst = AfxGetResourceHandle();
  HRSRC hRes = ::FindResourceA(hInst, MAKEINTRESOURCEA(nIDTemplate), MAKEINTRESOURCEA(kRtDlgInit));
  if (!hRes) return TRUE;
  HGLOBAL hData = ::LoadResource(hInst, hRes);
  const auto* p = static_cast<const unsigned char*>(::LockResource(hData));
  if (!p) return FALSE;
  const unsigned char* end = p + ::SizeofResource(hInst, hRes);
  while (end - p >= 2) {
    WORD id;
    std::memcpy(&id, p, 2);
    if (id == 0) break;
    if (end - p < 8) return FALSE;
    WORD kind;
    DWORD length;
    std::memcpy(&kind, p + 2, 2);
    std::memcpy(&length, p + 4, 4);
    p += 8;
    if (static_cast<size_t>(end - p) < length) return FALSE;
    if ((kind == kDlgInitComboBoxAdd || kind == kDlgInitListBoxAdd) && length > 0) {
      // The text is terminated inside the record; copy it so that a record
      // without its terminator cannot make the control read past it.
      CString text(reinterpret_cast<const char*>(p),
                   static_cast<int>(strnlen(reinterpret_cast<const char*>(p), length)));
      UINT msg = kind == kDlgInitComboBoxAdd ? CB_ADDSTRING : LB_ADDSTRING;
      ::SendDlgItemMessageA(m_hWnd, id, msg, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    p += length;
  }
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
