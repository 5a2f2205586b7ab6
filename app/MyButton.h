// The push button that draws itself: a flat light-blue face, a triangle
// for "Play", two bars for "Stop", centred text for any other caption.
#pragma once

#include "Framework.h"

class CMyButton : public CButton {
  DECLARE_DYNAMIC(CMyButton)
 public:
  CMyButton() = default;
  ~CMyButton() override = default;

  void DrawItem(DRAWITEMSTRUCT* lpDrawItemStruct) override;

  static constexpr COLORREF kBevel = RGB(227, 238, 240);
  static constexpr COLORREF kFace = RGB(182, 209, 216);
  static constexpr COLORREF kOutline = RGB(0, 0, 0);
  static constexpr COLORREF kGlyph = RGB(77, 131, 145);

 protected:
  // Binding the control makes it owner-drawn.
  void PreSubclassWindow() override;

  DECLARE_MESSAGE_MAP()
};
