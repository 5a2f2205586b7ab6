// CWnd and the control classes: a C++ object attached to a window handle,
// with its messages routed through the object's message map (Wnd.cpp).
#pragma once

#include <windows.h>

#include "Gdi.h"
#include "Object.h"
#include "String.h"

class CDataExchange;

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)
 public:
  CWnd() = default;
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // The object attached to a window, or null when the window has none.
  static CWnd* FromHandlePermanent(HWND hWnd);

  // Attaches the object to an existing window and routes the window's
  // messages through WindowProc; the previous window procedure becomes the
  // default handling. Calls PreSubclassWindow first.
  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
  // Gives the window its previous procedure back and detaches the object.
  HWND UnsubclassWindow();

  // Window text, style, messages.
  void SetWindowText(const char* lpszString) { ::SetWindowTextA(m_hWnd, lpszString); }
  void GetWindowText(CString& rString) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_STYLE)); }
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
  }
  HWND GetDlgItem(int nID) const { return ::GetDlgItem(m_hWnd, nID); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  void GetClientRect(RECT* lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
  void InvalidateRect(const RECT* lpRect, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  HMENU GetSystemMenu(BOOL bRevert) const { return ::GetSystemMenu(m_hWnd, bRevert); }
  HICON SetIcon(HICON hIcon, BOOL bBigIcon);
  void CheckRadioButton(int nIDFirst, int nIDLast, int nIDCheck) {
    ::CheckRadioButton(m_hWnd, nIDFirst, nIDLast, nIDCheck);
  }
  // A null caption shows the application's name.
  int MessageBox(const char* lpszText, const char* lpszCaption = nullptr,
                 UINT nType = MB_OK);

  // Data exchange between the controls and the object's members, through
  // DoDataExchange. Saving stops at the first field that fails (its prompt
  // has been shown) and returns FALSE.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  virtual BOOL DestroyWindow();

 protected:
  // How a message reaches a handler: the window procedure calls WindowProc,
  // which asks OnWndMsg to find a map entry; unhandled messages go to
  // DefWindowProc, the window's previous procedure.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // A message that a parent received about this control (WM_DRAWITEM);
  // TRUE when the control handled it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual void PreSubclassWindow() {}
  virtual void DoDataExchange(CDataExchange* /*pDX*/) {}
  virtual void PostNcDestroy() {}

  // The default handling of the message being handled now.
  LRESULT Default();

  // Handlers the base class provides for message maps.
  void OnPaint() { Default(); }
  void OnDestroy() { Default(); }
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

  static LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  WNDPROC m_pfnSuper = nullptr;

 private:
  friend class CDialog;
  template <auto F>
  friend LRESULT afx::CallCtlColor(CCmdTarget*, UINT, WPARAM, LPARAM);
  void Attach(HWND hWnd);
  void Detach();

  // The message being handled, for Default().
  struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  CurrentMessage m_current{};
};

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  // Draws an owner-drawn button; the parent's WM_DRAWITEM lands here.
  virtual void DrawItem(DRAWITEMSTRUCT* /*lpDrawItemStruct*/) {}

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int nSelect) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(nSelect))); }
  int AddString(const char* lpszString) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString)));
  }
  void GetLBText(int nIndex, CString& rString) const;
  DWORD_PTR GetItemData(int nIndex) const { return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(nIndex))); }
  int SetItemData(int nIndex, DWORD_PTR dwItemData) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData)));
  }
  int SelectString(int nStartAfter, const char* lpszString) {
    return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszString)));
  }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
};

class CListBox : public CWnd {
  DECLARE_DYNAMIC(CListBox)
 public:
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
  int AddString(const char* lpszItem) {
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszItem)));
  }
  void GetText(int nIndex, CString& rString) const;
  DWORD_PTR GetItemData(int nIndex) const { return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(nIndex))); }
  int SelectString(int nStartAfter, const char* lpszItem) {
    return static_cast<int>(SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszItem)));
  }
};

class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
};

// The state of one UpdateData call.
class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
      : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  HWND m_hWndLastControl = nullptr;
  bool m_bEditLastControl = false;

  HWND PrepareCtrl(int nIDC);
  HWND PrepareEditCtrl(int nIDC);
  // Ends the exchange: focus goes back to the last control (its text
  // selected when it is an edit box) and UpdateData returns FALSE.
  [[noreturn]] void Fail();
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// Doubles as "%.*g" with 15 significant digits.
void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
// Unsigned 32-bit values as "%lu".
void DDX_Text(CDataExchange* pDX, int nIDC, DWORD& value);
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
void DDV_MinMaxDouble(CDataExchange* pDX, double const& value, double minVal, double maxVal);
void DDV_MinMaxDWord(CDataExchange* pDX, DWORD const& value, DWORD minVal, DWORD maxVal);

// The validation prompts.
#define AFX_PROMPT_PARSE_REAL "Enter a number."
#define AFX_PROMPT_PARSE_UINT "Enter a positive integer."
#define AFX_PROMPT_REAL_RANGE "Enter a number between %1 and %2."
#define AFX_PROMPT_UINT_RANGE "Enter an integer between %1 and %2."

template <auto F>
LRESULT afx::CallCtlColor(CCmdTarget* t, UINT message, WPARAM wParam, LPARAM lParam) {
  CDC dc(reinterpret_cast<HDC>(wParam));
  HWND hCtl = reinterpret_cast<HWND>(lParam);
  CWnd* pWnd = CWnd::FromHandlePermanent(hCtl);
  CWnd temporary;  // stands for a control that has no object of its own
  if (!pWnd) {
    temporary.m_hWnd = hCtl;
    pWnd = &temporary;
  }
  HBRUSH hbr = (static_cast<OwnerOf<F>*>(t)->*F)(&dc, pWnd, message - WM_CTLCOLORMSGBOX);
  temporary.m_hWnd = nullptr;
  return reinterpret_cast<LRESULT>(hbr);
}
