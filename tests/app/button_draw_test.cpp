// CMyButton::DrawItem drawn into a memory bitmap and checked pixel by pixel.
#include "MyButton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "ModalTestSupport.h"

namespace {

using parvex_test::MemoryBitmap;

// Magenta marks pixels DrawItem never touched, setting them apart from the face, bevel, glyph and
// text colours.
constexpr COLORREF kOutside = RGB(255, 0, 255);  // background around the item
constexpr COLORREF kBlack = RGB(0, 0, 0);
// The margin leaves room around the item, so tests can check pixels just outside it, such as
// column l0 - 1 or row b0.
constexpr int kMargin = 4;
constexpr int kWidth = 70;
constexpr int kHeight = 26;

enum Look { kNormal, kPushed, kDisabled, kFocused };

// Names the look in SCOPED_TRACE output; "?" is reached only for a value outside the enum.
const char* LookName(Look look) {
  switch (look) {
    case kNormal: return "normal";
    case kPushed: return "pushed";
    case kDisabled: return "disabled";
    case kFocused: return "focused";
  }
  return "?";
}

// Each look sets exactly one itemState flag, or none for kNormal.
UINT StateOf(Look look) {
  switch (look) {
    case kNormal: return 0;
    case kPushed: return ODS_SELECTED;
    case kDisabled: return ODS_DISABLED;
    case kFocused: return ODS_FOCUS;
  }
  return 0;
}

// A real push button bound to a CMyButton, and a bitmap to draw it into.
class ButtonDrawing : public ::testing::Test {
 protected:
  // A popup parent created without WS_VISIBLE gives the button a real HWND that is never shown.
  // SubclassWindow binds CMyButton to it.
  void SetUp() override {
    parent = ::CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                               ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    HWND hWnd = ::CreateWindowExA(0, "Button", "Play", WS_CHILD | BS_PUSHBUTTON | WS_TABSTOP, 0, 0,
                                  kWidth, kHeight, parent, reinterpret_cast<HMENU>(1021),
                                  ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hWnd, nullptr);
    ASSERT_TRUE(button.SubclassWindow(hWnd));
    cx = ::GetSystemMetrics(SM_CXEDGE);
    cy = ::GetSystemMetrics(SM_CYEDGE);
    // l0..b0 is the item rectangle in bitmap coordinates; l..b is the face, shrunk by the edge
    // metrics. With edges of 2: l0=4, t0=4, r0=74, b0=30, so l=6, t=6, r=72, b=28, mid=17.
    l0 = kMargin;
    t0 = kMargin;
    r0 = kMargin + kWidth;
    b0 = kMargin + kHeight;
    l = l0 + cx;
    t = t0 + cy;
    r = r0 - cx;
    b = b0 - cy;
    mid = t + (b - t) / 2;
  }
  // Destroying the parent also destroys the child button.
  void TearDown() override { ::DestroyWindow(parent); }

  // The caption goes on the window before drawing, because tests expect different output per
  // caption. The bitmap is refilled so nothing from a previous draw remains.
  void Draw(const char* caption, Look look) {
    ::SetWindowTextA(button.m_hWnd, caption);
    bitmap.Fill(kOutside);
    // Builds the structure a parent receives with WM_DRAWITEM and calls DrawItem directly, with no
    // message loop.
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = 1021;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = StateOf(look);
    dis.hwndItem = button.m_hWnd;
    dis.hDC = bitmap.hdc;
    dis.rcItem = {l0, t0, r0, b0};
    button.DrawItem(&dis);
  }

  // Pixels of one colour inside the face, relative to the face's corner.
  std::set<std::pair<int, int>> PixelsOf(COLORREF colour) const {
    // Face-relative coordinates in an ordered set, so pixel sets from separate draws can be
    // compared with ==.
    std::set<std::pair<int, int>> found;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x)
        if (bitmap.At(x, y) == colour) found.insert({x - l, y - t});
    return found;
  }
  // Pixels inside the face that are not the face colour.
  std::set<std::pair<int, int>> Marks() const {
    std::set<std::pair<int, int>> found;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x)
        if (bitmap.At(x, y) != CMyButton::kFace) found.insert({x - l, y - t});
    return found;
  }
  std::string Dump() const {
    // One character per pixel of the whole bitmap; '?' stands for any unnamed colour, such as
    // smoothed text edges.
    std::string s = "\n";
    for (int y = 0; y < bitmap.height; ++y) {
      for (int x = 0; x < bitmap.width; ++x) {
        COLORREF c = bitmap.At(x, y);
        s += c == kOutside ? ' ' : c == CMyButton::kFace ? '.' : c == CMyButton::kBevel ? 'b'
           : c == CMyButton::kGlyph ? 'g' : c == kBlack ? '#' : '?';
      }
      s += '\n';
    }
    return s;
  }

  HWND parent = nullptr;
  CMyButton button;
  MemoryBitmap bitmap{kWidth + 2 * kMargin, kHeight + 2 * kMargin};
  int cx = 0, cy = 0, l0 = 0, t0 = 0, r0 = 0, b0 = 0, l = 0, t = 0, r = 0, b = 0, mid = 0;
};

TEST_F(ButtonDrawing, BindingMakesTheButtonOwnerDrawn) {
  // The button was created BS_PUSHBUTTON, so owner-draw style must come from the binding.
  EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
  EXPECT_TRUE(button.IsKindOf(RUNTIME_CLASS(CButton)));
  EXPECT_STREQ(button.GetRuntimeClass()->m_lpszClassName, "CMyButton");
  EXPECT_EQ(button.GetRuntimeClass()->m_pBaseClass, RUNTIME_CLASS(CButton));
}

// Combine yields 6 captions times 4 looks, 24 cases.
class EveryCaption : public ButtonDrawing,
                     public ::testing::WithParamInterface<std::tuple<const char*, Look>> {};

// Face, bevel line and focus rectangle: the same for every caption.
TEST_P(EveryCaption, FaceBevelAndFocus) {
  const char* caption = std::get<0>(GetParam());
  const Look look = std::get<1>(GetParam());
  Draw(caption, look);
  SCOPED_TRACE(std::string("caption \"") + caption + "\" " + LookName(look) + Dump());

  // The face fills the item shrunk by the edge metrics: its corners.
  EXPECT_EQ(bitmap.At(l, t), CMyButton::kFace);
  EXPECT_EQ(bitmap.At(r - 1, t), CMyButton::kFace);
  EXPECT_EQ(bitmap.At(l, b - 1), CMyButton::kFace);
  EXPECT_EQ(bitmap.At(r - 1, b - 1), CMyButton::kFace);
  // Nothing is drawn left of or above the item.
  EXPECT_EQ(bitmap.At(l0 - 1, t0 + 5), kOutside);
  EXPECT_EQ(bitmap.At(l0 + 5, t0 - 1), kOutside);

  const int xm = (l0 + r0) / 2;
  const int ym = (t0 + b0) / 2;
  // A pushed button draws its bevel in rows b0 - 1 and b0 and columns r0 - 1 and r0, reaching one
  // pixel past the item. Other looks draw one pixel on the top and left and leave row b0
  // untouched.
  if (look == kPushed) {
    // Two pixels of light line along the bottom and the right edges.
    EXPECT_EQ(bitmap.At(xm, b0 - 1), CMyButton::kBevel);
    EXPECT_EQ(bitmap.At(xm, b0), CMyButton::kBevel);
    EXPECT_EQ(bitmap.At(r0 - 1, ym), CMyButton::kBevel);
    EXPECT_EQ(bitmap.At(r0, ym), CMyButton::kBevel);
    EXPECT_NE(bitmap.At(xm, b0 - 2), CMyButton::kBevel);
    EXPECT_NE(bitmap.At(xm, t0), CMyButton::kBevel);
    EXPECT_NE(bitmap.At(l0, ym), CMyButton::kBevel);
  } else {
    // One pixel of light line along the top and the left edges.
    for (int x = l0; x < r0; ++x) EXPECT_EQ(bitmap.At(x, t0), CMyButton::kBevel) << x;
    for (int y = t0; y < b0; ++y) EXPECT_EQ(bitmap.At(l0, y), CMyButton::kBevel) << y;
    EXPECT_NE(bitmap.At(xm, t0 + 1), CMyButton::kBevel);
    EXPECT_NE(bitmap.At(l0 + 1, ym), CMyButton::kBevel);
    EXPECT_NE(bitmap.At(xm, b0 - 1), CMyButton::kBevel);
    EXPECT_EQ(bitmap.At(xm, b0), kOutside);
  }

  // The focus rectangle lies one edge inside the face; the ring between
  // them stays face-coloured. Checked along the left edge and in the
  // top-left and bottom-right corners, where no caption reaches.
  bool focusMarked = false;
  // Scans the focus rectangle's left column and the first 8 pixels of its top row. Only kFocused
  // may mark them.
  for (int y = t + cy; y < b - cy; ++y) focusMarked |= bitmap.At(l + cx, y) != CMyButton::kFace;
  for (int x = l + cx; x < l + cx + 8; ++x) focusMarked |= bitmap.At(x, t + cy) != CMyButton::kFace;
  EXPECT_EQ(focusMarked, look == kFocused);
  if (look == kFocused) {
    bool right = false;
    // The right side of the focus rectangle is column r - cx - 1.
    for (int y = t + cy; y < b - cy; ++y) right |= bitmap.At(r - cx - 1, y) != CMyButton::kFace;
    EXPECT_TRUE(right);
  }
  // The ring cx (or cy) wide between the face's edge and the focus rectangle stays face-coloured
  // on the left, top-left and right.
  for (int y = t; y < b; ++y)
    for (int x = l; x < l + cx; ++x) EXPECT_EQ(bitmap.At(x, y), CMyButton::kFace) << x << "," << y;
  for (int x = l; x < l + 8; ++x)
    for (int y = t; y < t + cy; ++y) EXPECT_EQ(bitmap.At(x, y), CMyButton::kFace) << x << "," << y;
  for (int y = t; y < b; ++y)
    for (int x = r - cx; x < r; ++x) EXPECT_EQ(bitmap.At(x, y), CMyButton::kFace) << x << "," << y;
}

// "play" and "Stop " differ from "Play" and "Stop" only by case or a trailing space. The text
// tests below expect them to draw as text, not glyphs.
INSTANTIATE_TEST_SUITE_P(Captions, EveryCaption,
                         ::testing::Combine(::testing::Values("Play", "Stop", "Exit", "play", "Stop ", ""),
                                            ::testing::Values(kNormal, kPushed, kDisabled, kFocused)));

class Glyphs : public ButtonDrawing, public ::testing::WithParamInterface<Look> {};

TEST_P(Glyphs, PlayIsAFilledTriangleAtItsFixedPlace) {
  Draw("Play", GetParam());
  SCOPED_TRACE(Dump());
  // The outline: the left side at l + 12 from t + 4 to b - 4, the tip at
  // (l + 26, mid).
  EXPECT_EQ(bitmap.At(l + 12, t + 4), kBlack);
  EXPECT_EQ(bitmap.At(l + 12, mid), kBlack);
  EXPECT_EQ(bitmap.At(l + 12, b - 4), kBlack);
  EXPECT_EQ(bitmap.At(l + 26, mid), kBlack);
  // Filled inside, face outside.
  EXPECT_EQ(bitmap.At(l + 18, mid), CMyButton::kGlyph);
  EXPECT_EQ(bitmap.At(l + 13, mid), CMyButton::kGlyph);
  EXPECT_EQ(bitmap.At(l + 24, mid), CMyButton::kGlyph);
  EXPECT_EQ(bitmap.At(l + 13, t + 6), CMyButton::kGlyph);
  EXPECT_EQ(bitmap.At(l + 11, mid), CMyButton::kFace);
  EXPECT_EQ(bitmap.At(l + 27, mid), CMyButton::kFace);
  EXPECT_EQ(bitmap.At(l + 24, t + 4), CMyButton::kFace);
  EXPECT_EQ(bitmap.At(l + 12, t + 3), CMyButton::kFace);
  // Every filled pixel lies inside the triangle's bounding box.
  for (auto p : PixelsOf(CMyButton::kGlyph)) {
    EXPECT_GT(p.first, 12);
    EXPECT_LT(p.first, 26);
    EXPECT_GT(p.second + t, t + 4);
    EXPECT_LT(p.second + t, b - 4);
  }
}

TEST_P(Glyphs, StopIsTwoFilledBarsAtTheirFixedPlaces) {
  Draw("Stop", GetParam());
  SCOPED_TRACE(Dump());
  // Each bar has black outline columns (13 and 16, 19 and 22) around two fill columns. Columns
  // 17–18 between the bars stay face-coloured.
  for (int y : {t + 4, mid, b - 5}) {
    EXPECT_EQ(bitmap.At(l + 12, y), CMyButton::kFace) << y;
    EXPECT_EQ(bitmap.At(l + 13, y), kBlack) << y;
    EXPECT_EQ(bitmap.At(l + 16, y), kBlack) << y;
    EXPECT_EQ(bitmap.At(l + 17, y), CMyButton::kFace) << y;
    EXPECT_EQ(bitmap.At(l + 18, y), CMyButton::kFace) << y;
    EXPECT_EQ(bitmap.At(l + 19, y), kBlack) << y;
    EXPECT_EQ(bitmap.At(l + 22, y), kBlack) << y;
    EXPECT_EQ(bitmap.At(l + 23, y), CMyButton::kFace) << y;
  }
  for (int y = t + 5; y < b - 5; ++y) {
    for (int x : {l + 14, l + 15, l + 20, l + 21}) EXPECT_EQ(bitmap.At(x, y), CMyButton::kGlyph) << x << "," << y;
  }
  EXPECT_EQ(bitmap.At(l + 14, t + 3), CMyButton::kFace);
  EXPECT_EQ(bitmap.At(l + 14, b - 4), CMyButton::kFace);
  // Fill rows run from t + 5 to b - 6, which is b - t - 10 rows. With t=6 and b=28 that is 12
  // rows, so 2 bars × 2 columns × 12 = 48 pixels.
  EXPECT_EQ(PixelsOf(CMyButton::kGlyph).size(), static_cast<size_t>(2 * 2 * (b - 4 - t - 4 - 2)));
}

// Unlike text captions, glyph fills keep the same pixel set when pushed, disabled or focused.
TEST_P(Glyphs, GlyphsDoNotMoveWhenPushedOrDisabled) {
  Draw("Play", kNormal);
  auto play = PixelsOf(CMyButton::kGlyph);
  Draw("Stop", kNormal);
  auto stop = PixelsOf(CMyButton::kGlyph);
  Draw("Play", GetParam());
  EXPECT_EQ(PixelsOf(CMyButton::kGlyph), play);
  Draw("Stop", GetParam());
  EXPECT_EQ(PixelsOf(CMyButton::kGlyph), stop);
}

INSTANTIATE_TEST_SUITE_P(Looks, Glyphs, ::testing::Values(kNormal, kPushed, kDisabled, kFocused));

class TextCaptions : public ButtonDrawing, public ::testing::WithParamInterface<const char*> {};

TEST_P(TextCaptions, AreCentredTextThatMovesOnePixelWhenPushed) {
  const char* caption = GetParam();
  Draw(caption, kNormal);
  SCOPED_TRACE(Dump());
  // Marks includes smoothed edge pixels, so the pushed comparison below checks every drawn pixel.
  auto text = Marks();  // the text, smoothed edges included
  ASSERT_FALSE(PixelsOf(kBlack).empty());
  EXPECT_TRUE(PixelsOf(CMyButton::kGlyph).empty());

  // Centred: everything drawn lies in the text's extent, placed from the
  // face's centre.
  SIZE extent;
  ::GetTextExtentPoint32A(bitmap.hdc, caption, static_cast<int>(strlen(caption)), &extent);
  // The face-relative top-left of a box centred on the face. With l=6, r=72 and extent.cx 20: 39 -
  // 10 - 6 = 23.
  int x0 = (l + r) / 2 - extent.cx / 2 - l;
  int y0 = (t + b) / 2 - extent.cy / 2 - t;
  int minX = 1000;
  for (auto p : text) {
    EXPECT_GE(p.first, x0);
    EXPECT_LT(p.first, x0 + extent.cx);
    EXPECT_GE(p.second, y0);
    EXPECT_LT(p.second, y0 + extent.cy);
    minX = std::min(minX, p.first);
  }
  // Text must start within 3 pixels of the box's left edge, so staying inside the box is not met
  // by text shifted right.
  EXPECT_LE(minX, x0 + 3);

  Draw(caption, kPushed);
  std::set<std::pair<int, int>> moved;
  // Pushed text is the normal text moved exactly one pixel right and one down.
  for (auto p : text) moved.insert({p.first + 1, p.second + 1});
  EXPECT_EQ(Marks(), moved);

  Draw(caption, kFocused);
  auto focused = PixelsOf(kBlack);
  Draw(caption, kNormal);
  // Focus only adds black pixels; every black text pixel of the normal look also appears when
  // focused.
  for (auto p : PixelsOf(kBlack)) EXPECT_TRUE(focused.count(p));
}

TEST_P(TextCaptions, DisabledTextIsDrawnInTheDisabledStyle) {
  const char* caption = GetParam();
  Draw(caption, kNormal);
  auto text = PixelsOf(kBlack);
  Draw(caption, kDisabled);
  SCOPED_TRACE(Dump());
  EXPECT_TRUE(PixelsOf(kBlack).empty());
  EXPECT_TRUE(PixelsOf(CMyButton::kGlyph).empty());
  auto marks = Marks();
  EXPECT_FALSE(marks.empty());
  // Embossed: the shadow lies where the text is.
  size_t overlap = 0;
  for (auto p : text) overlap += marks.count(p);
  // More than half of the normal text's black pixels must be covered by disabled marks.
  EXPECT_GT(overlap, text.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextCaptions, ::testing::Values("Exit", "play", "Stop "));

TEST_F(ButtonDrawing, EmptyCaptionDrawsOnlyTheFace) {
  Draw("", kNormal);
  EXPECT_TRUE(Marks().empty()) << Dump();
  Draw("", kPushed);
  EXPECT_TRUE(Marks().empty()) << Dump();
  Draw("", kDisabled);
  EXPECT_TRUE(Marks().empty()) << Dump();
  Draw("", kFocused);
  // Only the focus rectangle: every mark lies on its outline.
  auto marks = Marks();
  EXPECT_FALSE(marks.empty());
  // The focus outline in face coordinates, one edge in from each side. Any mark off this outline
  // would be text or glyph drawing.
  const int fl = cx, ft = cy, fr = (r - l) - cx - 1, fb = (b - t) - cy - 1;
  for (auto p : marks) {
    bool onOutline = ((p.first == fl || p.first == fr) && p.second >= ft && p.second <= fb) ||
                     ((p.second == ft || p.second == fb) && p.first >= fl && p.first <= fr);
    EXPECT_TRUE(onOutline) << p.first << "," << p.second << Dump();
  }
}

}  // namespace
