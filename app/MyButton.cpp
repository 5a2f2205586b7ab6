/*
 * Draws a push button itself once it is bound. It paints the system push-button frame with a light
 * bevel line, then a flat face inset by the system edge size. On that face it draws a filled Play
 * triangle or two Stop bars at fixed offsets, or else the caption centred. The pushed, disabled
 * and focused state bits change the bevel, the text position and shading, and add a focus
 * rectangle.
 */
#include "MyButton.h"

IMPLEMENT_DYNAMIC(CMyButton, CButton)

BEGIN_MESSAGE_MAP(CMyButton, CButton)
END_MESSAGE_MAP()

void CMyButton::PreSubclassWindow() {
  CButton::PreSubclassWindow();
  // Without the owner-draw style the system paints the button itself and DrawItem is not called
  // for it.
  ModifyStyle(0, BS_OWNERDRAW, 0);
}

void CMyButton::DrawItem(DRAWITEMSTRUCT* lpDrawItemStruct) {
  CDC dc(lpDrawItemStruct->hDC);
  const RECT r0 = lpDrawItemStruct->rcItem;
  const UINT state = lpDrawItemStruct->itemState;
  CString caption;
  GetWindowText(caption);

  // Frame, and the light bevel line: along the top and the left when up,
  // twice as wide along the bottom and the right when pushed.
  {
    RECT frame = r0;
    CPen bevel;
    HGDIOBJ oldPen;
    if (state & ODS_SELECTED) {
      dc.DrawFrameControl(&frame, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
      bevel.CreatePen(PS_SOLID, 2, kBevel);
      oldPen = dc.SelectObject(bevel);
      dc.MoveTo(r0.left, r0.bottom);
      dc.LineTo(r0.right, r0.bottom);
      dc.MoveTo(r0.right, r0.top);
      dc.LineTo(r0.right, r0.bottom);
    } else {
      dc.DrawFrameControl(&frame, DFC_BUTTON, DFCS_BUTTONPUSH);
      bevel.CreatePen(PS_SOLID, 1, kBevel);
      oldPen = dc.SelectObject(bevel);
      dc.MoveTo(r0.left, r0.top);
      dc.LineTo(r0.right, r0.top);
      dc.MoveTo(r0.left, r0.top);
      dc.LineTo(r0.left, r0.bottom);
    }
    dc.SelectObject(oldPen);
  }

  // The face is the item rectangle shrunk by the system edge size on every side, so the frame and
  // bevel drawn above stay visible around it.
  const int cxEdge = ::GetSystemMetrics(SM_CXEDGE);
  const int cyEdge = ::GetSystemMetrics(SM_CYEDGE);
  RECT r = r0;
  ::InflateRect(&r, -cxEdge, -cyEdge);
  const int l = r.left;
  const int t = r.top;
  const int b = r.bottom;
  // mid is the face's vertical centre: for a face from t = 2 to b = 22 it is 12, the row of the
  // Play triangle's tip and of its flood-fill seed.
  const int mid = t + (b - t) / 2;
  dc.FillSolidRect(&r, kFace);

  // The glyphs stand at fixed places from the face's left edge and do not
  // move when the button is pushed; only text moves.
  if (caption == "Play" || caption == "Stop") {
    CPen outline;
    outline.CreatePen(PS_SOLID, 1, kOutline);
    HGDIOBJ oldPen = dc.SelectObject(outline);
    if (caption == "Play") {
      dc.MoveTo(l + 12, t + 4);
      dc.LineTo(l + 26, mid);
      dc.LineTo(l + 12, b - 4);
      // Closing the outline back at its start seals the triangle, so the flood fill below stops at
      // its edges.
      dc.LineTo(l + 12, t + 4);
    } else {
      dc.Rectangle(l + 13, t + 4, l + 17, b - 4);
      dc.Rectangle(l + 19, t + 4, l + 23, b - 4);
    }
    dc.SelectObject(oldPen);
    CBrush fill;
    fill.CreateSolidBrush(kGlyph);
    HGDIOBJ oldBrush = dc.SelectObject(fill);
    if (caption == "Play") {
      // FloodFill paints with the selected brush outward from the seed until it meets kOutline
      // pixels; x = l + 18 lies between the triangle's left side at l + 12 and its tip at l + 26.
      dc.FloodFill(l + 18, mid, kOutline);
    } else {
      // The bars span l + 13 to l + 17 and l + 19 to l + 23, so the seeds at l + 14 and l + 20
      // each fall inside one bar.
      dc.FloodFill(l + 14, mid, kOutline);
      dc.FloodFill(l + 20, mid, kOutline);
    }
    dc.SelectObject(oldBrush);
  } else if (!caption.IsEmpty()) {
    const SIZE extent = dc.GetTextExtent(caption, caption.GetLength());
    // Centred on the face: a face from 0 to 100 and a caption 40 wide give x = 50 - 20 = 30, or 31
    // when pushed.
    int x = (r.left + r.right) / 2 - extent.cx / 2;
    int y = (r.top + r.bottom) / 2 - extent.cy / 2;
    if (state & ODS_SELECTED) {
      ++x;
      ++y;
    }
    // Transparent mode keeps the text from painting a background box over the face colour.
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    if (state & ODS_DISABLED) {
      ::DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(caption.GetString()), 0, x, y,
                   extent.cx, extent.cy, DST_PREFIXTEXT | DSS_DISABLED);
    } else {
      dc.TextOut(x, y, caption, caption.GetLength());
    }
    dc.SetBkMode(oldMode);
  }

  if (state & ODS_FOCUS) {
    ::InflateRect(&r, -cxEdge, -cyEdge);
    dc.DrawFocusRect(&r);
  }
}
