// How a message reaches a handler, in one place:
//
//  1. A window with an object attached has AfxWndProc as its window
//     procedure (SubclassWindow, or CDialog at WM_INITDIALOG); the previous
//     procedure is kept in m_pfnSuper. The object is found through a window
//     property.
//  2. AfxWndProc calls the object's virtual WindowProc.
//  3. WindowProc asks OnWndMsg, which first lets an owner-drawn control
//     draw itself (WM_DRAWITEM goes to the control's DrawItem), then looks
//     the message up in the object's message map and the maps of its base
//     classes (WM_COMMAND by notification code and control id, every
//     WM_CTLCOLORxxx under WM_CTLCOLOR), and calls the entry's thunk, which
//     unpacks the parameters and calls the handler member function.
//  4. A message without an entry goes to DefWindowProc: the previous
//     window procedure. A handler that wants the default handling as well
//     calls Default().
//  5. At WM_NCDESTROY the previous procedure is put back and the object is
//     detached from the window.
#include "Wnd.h"

#include <vector>

#include "App.h"

namespace {
const char kObjectProperty[] = "ParvexFrameworkObject";
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBase) const {
  for (const CRuntimeClass* p = this; p; p = p->m_pBaseClass)
    if (p == pBase) return true;
  return false;
}

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr};
const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }
bool CObject::IsKindOf(const CRuntimeClass* pClass) const {
  return GetRuntimeClass()->IsDerivedFrom(pClass);
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* pMap, UINT nMessage,
                                            UINT nCode, UINT nID) {
  for (; pMap; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = pMap->lpEntries; e->call; ++e) {
      if (e->nMessage != nMessage) continue;
      if (nMessage == WM_COMMAND && (e->nCode != nCode || e->nID != nID)) continue;
      return e;
    }
  }
  return nullptr;
}

CWnd::~CWnd() {
  // A control object that goes before its window gives the window back.
  if (m_hWnd && m_pfnSuper) UnsubclassWindow();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  if (!hWnd) return nullptr;
  return static_cast<CWnd*>(::GetPropA(hWnd, kObjectProperty));
}

void CWnd::Attach(HWND hWnd) {
  m_hWnd = hWnd;
  ::SetPropA(hWnd, kObjectProperty, this);
}

void CWnd::Detach() {
  if (m_hWnd) ::RemovePropA(m_hWnd, kObjectProperty);
  m_hWnd = nullptr;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  if (!hWnd || m_hWnd || FromHandlePermanent(hWnd)) return FALSE;
  Attach(hWnd);
  PreSubclassWindow();
  m_pfnSuper = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  return SubclassWindow(::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID)));
}

HWND CWnd::UnsubclassWindow() {
  HWND hWnd = m_hWnd;
  if (m_pfnSuper) ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  Detach();
  return hWnd;
}

LRESULT CALLBACK CWnd::AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* pWnd = FromHandlePermanent(hWnd);
  if (!pWnd) return ::DefWindowProcA(hWnd, message, wParam, lParam);
  CurrentMessage saved = pWnd->m_current;
  pWnd->m_current = {message, wParam, lParam};
  LRESULT result = pWnd->WindowProc(message, wParam, lParam);
  pWnd->m_current = saved;
  if (message == WM_NCDESTROY) {
    // The window is gone: put the previous procedure back and forget it.
    pWnd->UnsubclassWindow();
    pWnd->PostNcDestroy();
  }
  return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_DRAWITEM) {
    const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (CWnd* pChild = FromHandlePermanent(dis->hwndItem))
      if (pChild->OnChildNotify(message, wParam, lParam, pResult)) return TRUE;
  }
  UINT lookup = message;
  UINT code = 0;
  UINT id = 0;
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) lookup = WM_CTLCOLOR;
  if (message == WM_COMMAND) {
    code = HIWORD(wParam);
    id = LOWORD(wParam);
  }
  const AFX_MSGMAP_ENTRY* entry = AfxFindMessageEntry(GetMessageMap(), lookup, code, id);
  if (!entry) return FALSE;
  *pResult = entry->call(this, message, wParam, lParam);
  // A handled command or owner-drawn item counts as answered.
  if (message == WM_COMMAND) *pResult = 0;
  return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

BOOL CButton::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* pResult) {
  if (message != WM_DRAWITEM) return FALSE;
  DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
  *pResult = TRUE;
  return TRUE;
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

void CWnd::GetWindowText(CString& rString) const {
  int n = ::GetWindowTextLengthA(m_hWnd);
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  int got = ::GetWindowTextA(m_hWnd, buffer.data(), n + 1);
  rString = CString(buffer.data(), got);
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  DWORD style = GetStyle();
  DWORD newStyle = (style & ~dwRemove) | dwAdd;
  if (style == newStyle) return FALSE;
  ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(newStyle));
  if (nFlags)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  return TRUE;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
  return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL,
                                             reinterpret_cast<LPARAM>(hIcon)));
}

int CWnd::MessageBox(const char* lpszText, const char* lpszCaption, UINT nType) {
  return ::MessageBoxA(m_hWnd, lpszText, lpszCaption ? lpszCaption : AfxGetAppName(), nType);
}

void CComboBox::GetLBText(int nIndex, CString& rString) const {
  LRESULT n = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex));
  if (n == CB_ERR) {
    rString.Empty();
    return;
  }
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(buffer.data()));
  rString = buffer.data();
}

void CListBox::GetText(int nIndex, CString& rString) const {
  LRESULT n = SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(nIndex));
  if (n == LB_ERR) {
    rString.Empty();
    return;
  }
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  SendMessage(LB_GETTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(buffer.data()));
  rString = buffer.data();
}
