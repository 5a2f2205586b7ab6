/*
 * Thin forwards to GDI. The Create calls free any object already held, so each wrapper owns at
 * most one handle, and CPaintDC pairs BeginPaint with EndPaint over its lifetime.
 */
#include "Gdi.h"

#include "Wnd.h"

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  BOOL ok = ::DeleteObject(m_hObject);
  // Cleared so that the destructor or a later Create never deletes the same handle twice.
  m_hObject = nullptr;
  return ok;
}

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
  DeleteObject();
  m_hObject = ::CreatePen(nPenStyle, nWidth, crColor);
  return m_hObject != nullptr;
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor) {
  DeleteObject();
  m_hObject = ::CreateSolidBrush(crColor);
  return m_hObject != nullptr;
}

POINT CDC::MoveTo(int x, int y) {
  POINT old = {0, 0};
  ::MoveToEx(m_hDC, x, y, &old);
  return old;
}

void CDC::FillSolidRect(const RECT* lpRect, COLORREF clr) {
  ::SetBkColor(m_hDC, clr);
  ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
}

SIZE CDC::GetTextExtent(const char* lpsz, int nCount) const {
  SIZE size = {0, 0};
  ::GetTextExtentPoint32A(m_hDC, lpsz, nCount, &size);
  return size;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd) {
  m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
