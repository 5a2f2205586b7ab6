// Device-context and GDI object wrappers: the drawing calls the owner-drawn
// button and the dialog's painting use, each a thin forward to GDI.
#pragma once

#include <windows.h>

class CWnd;

// A GDI object that the wrapper owns and deletes.
class CGdiObject {
 public:
  CGdiObject() = default;
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  ~CGdiObject() { DeleteObject(); }
  HGDIOBJ m_hObject = nullptr;
  BOOL DeleteObject();
  operator HGDIOBJ() const { return m_hObject; }
};

class CPen : public CGdiObject {
 public:
  BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor);
};

class CBrush : public CGdiObject {
 public:
  BOOL CreateSolidBrush(COLORREF crColor);
};

// Wraps a device context that someone else owns (a drawing request's, or
// one borrowed for a control-colour message); CPaintDC owns its own.
class CDC {
 public:
  CDC() = default;
  explicit CDC(HDC hDC) : m_hDC(hDC) {}
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC() = default;

  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }

  HGDIOBJ SelectObject(HGDIOBJ hObject) { return ::SelectObject(m_hDC, hObject); }
  COLORREF SetTextColor(COLORREF cr) { return ::SetTextColor(m_hDC, cr); }
  COLORREF SetBkColor(COLORREF cr) { return ::SetBkColor(m_hDC, cr); }
  int SetBkMode(int nMode) { return ::SetBkMode(m_hDC, nMode); }

  POINT MoveTo(int x, int y);
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  // Fills with a colour without a brush (as an opaque empty text run does);
  // leaves the background colour set to that colour.
  void FillSolidRect(const RECT* lpRect, COLORREF clr);
  BOOL FloodFill(int x, int y, COLORREF crBorder) { return ::FloodFill(m_hDC, x, y, crBorder); }
  BOOL DrawFrameControl(RECT* lpRect, UINT nType, UINT nState) {
    return ::DrawFrameControl(m_hDC, lpRect, nType, nState);
  }
  void DrawFocusRect(const RECT* lpRect) { ::DrawFocusRect(m_hDC, lpRect); }
  BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
  SIZE GetTextExtent(const char* lpsz, int nCount) const;
  BOOL TextOut(int x, int y, const char* lpsz, int nCount) {
    return ::TextOutA(m_hDC, x, y, lpsz, nCount);
  }
};

// BeginPaint and EndPaint around the lifetime of the object.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  HWND m_hWnd;
};
