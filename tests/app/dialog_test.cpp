// The real main dialog and About box from their templates, driven through
// their message loops under the test run's X display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AboutDlg.h"
#include "ModalTestSupport.h"
#include "ParvexApp.h"
#include "ParvexDlg.h"

// The program's application object: prompts carry its name as caption.
CParvexApp theApp;

namespace {

using parvex_test::ClassName;
using parvex_test::MemoryBitmap;
using parvex_test::MessageBoxCatcher;
using parvex_test::RunModal;
using parvex_test::ThreadDialogs;
using parvex_test::UiTimer;
using parvex_test::WindowText;

// The dialog background colour the tests expect from the dialog's brush, from the colour messages
// and from the screenshot's pixels.
constexpr COLORREF kDialogColour = RGB(205, 224, 228);
// The colour the tests expect for the brush behind edits and the list box, checked the same three
// ways.
constexpr COLORREF kEditColour = RGB(227, 238, 240);

// Returns the text of the dialog control with this id, read through its window handle.
std::string ItemText(HWND hDlg, int id) { return WindowText(::GetDlgItem(hDlg, id)); }

// Runs a fresh main dialog with the body inside its loop; the body must end
// it. Fails the test when the watchdog had to.
INT_PTR RunMainDialog(CParvexDlg& dlg, std::function<void(HWND)> body) {
  // RunModal sets this when its watchdog, not the body, had to end the loop.
  bool timedOut = false;
  // The dialog is the main window only for this run. Clearing it on the way out keeps no pointer
  // to the caller's dialog object once that object is gone. The InitInstance test also checks that
  // the pointer is null afterwards.
  theApp.m_pMainWnd = &dlg;  // as the application does
  // dlg.m_hWnd is read only when the body runs inside the loop, after the window exists.
  INT_PTR result = RunModal(dlg, [&] { body(dlg.m_hWnd); }, &timedOut);
  theApp.m_pMainWnd = nullptr;
  // A timeout is only reported here; the result is still returned so callers can check it.
  EXPECT_FALSE(timedOut) << "the dialog did not end";
  return result;
}

// Sends a click straight to the IDCANCEL button, whose template text is Exit. The dialog therefore
// ends through the same path as a real click.
void PressExit(HWND hDlg) { ::SendMessageA(::GetDlgItem(hDlg, IDCANCEL), BM_CLICK, 0, 0); }

// The About box of this thread, if one is up.
HWND FindAboutBox() {
  // Matches by caption alone, so only a window with exactly the About template's caption counts.
  // The first match is returned.
  for (HWND hWnd : ThreadDialogs())
    if (WindowText(hWnd) == "About Parvex") return hWnd;
  return nullptr;
}

// Captures a window's client area as it is on the screen into a 24-bit BMP
// file (the X display without a window manager shows no frame).
void Screenshot(HWND hWnd, const char* path, MemoryBitmap** keep = nullptr) {
  ::RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // The client rectangle starts at 0,0, so right and bottom are the width and height.
  RECT rect;
  ::GetClientRect(hWnd, &rect);
  // The caller owns the bitmap and must delete it when it asks for it through keep. Otherwise the
  // bitmap is deleted here.
  auto* bitmap = new MemoryBitmap(rect.right, rect.bottom);
  // The copy comes from the window's own DC, which holds what is on screen. The redraw with
  // RDW_UPDATENOW just above has already finished all pending painting.
  HDC hdc = ::GetDC(hWnd);
  EXPECT_TRUE(::BitBlt(bitmap->hdc, 0, 0, rect.right, rect.bottom, hdc, 0, 0, SRCCOPY));
  ::ReleaseDC(hWnd, hdc);
  // The file is written even if the copy failed; each failure is reported on its own.
  EXPECT_TRUE(bitmap->SaveBmp(path));
  if (keep)
    *keep = bitmap;
  else
    delete bitmap;
}

// A control's rectangle in its dialog's client coordinates.
RECT ClientRectOf(HWND hDlg, int id) {
  // GetWindowRect gives screen coordinates. Mapping the rectangle as two points converts both
  // corners into the dialog's client space.
  RECT r;
  ::GetWindowRect(::GetDlgItem(hDlg, id), &r);
  ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// One expected control. Used both for the raw template items and for the live child windows, so
// both must follow the same order.
struct ControlLayout {
  const char* className;
  // Ids are compared as short on both sides, so a stored 0xFFFF and the value -1 match.
  int id;  // -1 for none
  const char* text;
  // Place and size in dialog units, exactly as in the template.
  int x, y, w, h;
  // The checks add WS_CHILD and WS_VISIBLE themselves before comparing.
  DWORD style;  // besides WS_CHILD | WS_VISIBLE
};

// Template order, which the live test also expects when it walks the children with GW_HWNDNEXT.
// There are 33 entries.
const ControlLayout kLayout[] = {
    {"Button", -1, "Select ASIO device", 12, 11, 138, 157, BS_GROUPBOX | BS_CENTER},
    {"ComboBox", 1014, "", 21, 25, 118, 57, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
    {"Static", -1, "Select device output", 46, 74, 75, 9, SS_LEFT | WS_GROUP},
    {"ComboBox", 1013, "", 21, 87, 118, 152, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
    {"Static", -1, "Sample rate", 26, 135, 47, 8, SS_LEFT | WS_GROUP},
    {"ComboBox", 1012, "", 94, 133, 45, 40, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
    {"Static", -1, "Select musical note", 200, 12, 66, 9, SS_LEFT | WS_GROUP},
    {"ListBox", 1011, "", 185, 25, 92, 53, LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP},
    {"Static", -1, "Frequency", 214, 74, 42, 9, SS_LEFT | WS_GROUP},
    {"Edit", 1009, "", 195, 87, 74, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {"Button", -1, "Sweep generator", 164, 104, 137, 64, BS_GROUPBOX | BS_CENTER},
    {"Static", -1, "Start --       FREQUENCY       -- End", 176, 123, 113, 9, SS_CENTER | WS_GROUP},
    {"Edit", 1007, "", 175, 133, 54, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {"Edit", 1008, "", 237, 133, 54, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {"Button", -1, "Select signal", 315, 11, 138, 68, BS_GROUPBOX | BS_CENTER},
    {"Button", 1015, "Sinewave", 326, 26, 49, 10, BS_AUTORADIOBUTTON | WS_GROUP},
    {"Button", 1016, "Pink noise", 326, 45, 48, 10, BS_AUTORADIOBUTTON},
    {"Button", 1017, "White noise", 326, 64, 53, 10, BS_AUTORADIOBUTTON},
    {"Button", 1018, "Linear sweep", 391, 26, 58, 10, BS_AUTORADIOBUTTON},
    {"Button", 1019, "Log sweep", 391, 45, 53, 10, BS_AUTORADIOBUTTON},
    {"Button", 1020, "Tone burst", 391, 64, 50, 10, BS_AUTORADIOBUTTON},
    {"Static", -1, "Sweep / Burst duration", 327, 88, 76, 10, SS_LEFT | WS_GROUP},
    {"Edit", 1006, "", 406, 87, 24, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {"Static", -1, "Secs", 434, 88, 18, 8, SS_LEFT | WS_GROUP},
    {"Static", -1, "Attenuation", 327, 105, 41, 8, SS_LEFT | WS_GROUP},
    {"Edit", 1010, "", 406, 104, 24, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {"Static", -1, "dB", 434, 105, 10, 8, SS_LEFT | WS_GROUP},
    {"Button", -1, "Channel", 315, 123, 138, 28, BS_GROUPBOX | BS_CENTER},
    {"Button", 1022, "Left", 326, 134, 29, 10, BS_AUTORADIOBUTTON | WS_GROUP},
    {"Button", 1023, "Both", 371, 134, 31, 10, BS_AUTORADIOBUTTON},
    {"Button", 1024, "Right", 416, 134, 32, 10, BS_AUTORADIOBUTTON},
    {"Button", 1021, "Play", 315, 154, 26, 14, BS_PUSHBUTTON | WS_TABSTOP},
    {"Button", 2, "Exit", 372, 154, 81, 14, BS_PUSHBUTTON | WS_TABSTOP},
};


// A dialog template as the resource holds it (extended format).
struct TemplateItem {
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  // Held as the full DWORD of the extended item. The tests narrow it to short before comparing.
  int id;
  // The name stored in the template, a class name mapped from a known ordinal, or "#" plus the
  // ordinal.
  std::string className;
  std::string text;
};
// The fields start at zero, so a resource that is not found gives a template that fails the later
// comparisons instead of being read from a null pointer.
struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short cx = 0, cy = 0;
  std::string caption;
  // The five font fields are filled only when the style has DS_SETFONT.
  WORD pointSize = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charset = 0;
  std::string font;
  std::vector<TemplateItem> items;
};

// Walks the raw bytes of an extended dialog template in the module's own resources with one moving
// pointer. Small readers take words, dwords and strings, and each advances p past what it read.
DialogTemplate ReadTemplate(int id) {
  DialogTemplate t;
  HRSRC res = ::FindResourceA(nullptr, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_DIALOG));
  EXPECT_NE(res, nullptr);
  // The failure is already recorded by EXPECT_NE; the empty template makes the caller's checks
  // fail too.
  if (!res) return t;
  const auto* base = static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, res)));
  const BYTE* p = base;
  // memcpy reads values at any byte offset; strings in the header leave the pointer at odd
  // offsets.
  auto word = [&p] { WORD w; memcpy(&w, p, 2); p += 2; return w; };
  auto dword = [&p] { DWORD d; memcpy(&d, p, 4); p += 4; return d; };
  // Reads a zero-terminated string of 16-bit units and keeps only the low byte of each. Only plain
  // ASCII text therefore compares as written.
  auto wide = [&p, &word] {
    std::string out;
    for (WORD c = word(); c; c = word()) out += static_cast<char>(c);
    return out;
  };
  auto sz_or_ord = [&](bool isClass) -> std::string {
    WORD first;
    memcpy(&first, p, 2);
    if (first == 0) { p += 2; return ""; }
    if (first == 0xFFFF) {
      p += 2;
      WORD ord = word();
      // A resource reference outside a class field comes back as text, e.g. ordinal 128 gives
      // "#128", which the About test expects for its icon.
      if (!isClass) return "#" + std::to_string(ord);
      switch (ord) {
        case 0x80: return "Button";
        case 0x81: return "Edit";
        case 0x82: return "Static";
        case 0x83: return "ListBox";
        case 0x85: return "ComboBox";
        // A class ordinal this switch does not list falls back to "#" plus the number, which no
        // name in kLayout matches.
        default: return "#" + std::to_string(ord);
      }
    }
    return wide();
  };
  // A template must begin with version 1 and the 0xFFFF signature of the extended form. Reading
  // goes on even if it does not, with the later offsets then meaningless.
  EXPECT_EQ(word(), 1);       // version
  EXPECT_EQ(word(), 0xFFFF);  // extended template
  dword();                    // help id
  // The extended header holds the extended style before the style.
  t.exStyle = dword();
  t.style = dword();
  // This count drives the item loop below.
  WORD count = word();
  // The dialog's x and y are skipped; only its size is checked.
  word();
  word();
  t.cx = static_cast<short>(word());
  t.cy = static_cast<short>(word());
  // Menu and window class are read only to move p past them.
  sz_or_ord(false);  // menu
  sz_or_ord(true);   // class
  t.caption = wide();
  // Weight, italic and charset come only with the font block of the extended form.
  if (t.style & DS_SETFONT) {
    t.pointSize = word();
    t.weight = word();
    t.italic = *p++;
    t.charset = *p++;
    t.font = wide();
  }
  for (WORD i = 0; i < count; ++i) {
    // Each item starts on a 4-byte boundary measured from the resource start. For example, offset
    // 45 becomes (45+3)&~3 = 48, and 48 stays 48.
    p = base + ((p - base + 3) & ~3);
    TemplateItem item;
    dword();  // help id
    item.exStyle = dword();
    item.style = dword();
    item.x = static_cast<short>(word());
    item.y = static_cast<short>(word());
    item.cx = static_cast<short>(word());
    item.cy = static_cast<short>(word());
    item.id = static_cast<int>(dword());
    item.className = sz_or_ord(true);
    item.text = sz_or_ord(false);
    // Creation data is skipped by its byte count. Any padding after it is taken up by the
    // alignment at the top of the next pass.
    WORD extra = word();
    p += extra;
    t.items.push_back(item);
  }
  return t;
}

// Compares the parsed header with the expected styles, size, caption and font, then each item with
// the kLayout row at the same index.
TEST(MainDialog, TemplateHoldsTheLayout) {
  DialogTemplate t = ReadTemplate(IDD_PARVEX_DIALOG);
  EXPECT_EQ(t.style, static_cast<DWORD>(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_VISIBLE |
                                        WS_CAPTION | WS_SYSMENU));
  EXPECT_EQ(t.exStyle, static_cast<DWORD>(WS_EX_APPWINDOW));
  EXPECT_EQ(t.cx, 464);
  EXPECT_EQ(t.cy, 177);
  EXPECT_EQ(t.caption, "ASIO Test signal generator...");
  EXPECT_EQ(t.font, "Arial");
  EXPECT_EQ(t.pointSize, 8);
  EXPECT_EQ(t.weight, 0);
  EXPECT_EQ(t.italic, 0);
  EXPECT_EQ(t.charset, DEFAULT_CHARSET);
  // ASSERT rather than EXPECT, so a count mismatch stops the test before the loop reads past
  // kLayout.
  ASSERT_EQ(t.items.size(), std::size(kLayout));
  for (size_t i = 0; i < t.items.size(); ++i) {
    const TemplateItem& item = t.items[i];
    const ControlLayout& want = kLayout[i];
    // Failures name the control by its 1-based position and its text. Controls with empty text
    // show only the position.
    SCOPED_TRACE("control " + std::to_string(i + 1) + " " + want.text);
    // Case-insensitive, because inline class names may be stored in any case while mapped ordinals
    // give fixed spellings.
    EXPECT_EQ(_stricmp(item.className.c_str(), want.className), 0) << item.className;
    EXPECT_EQ(static_cast<short>(item.id), want.id);
    EXPECT_EQ(item.text, want.text);
    // An exact match: no style bit may be added to or missing from the table's style plus the two
    // implied bits.
    EXPECT_EQ(item.style, want.style | WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(item.exStyle, 0u);
    EXPECT_EQ(item.x, want.x);
    EXPECT_EQ(item.y, want.y);
    EXPECT_EQ(item.cx, want.w);
    EXPECT_EQ(item.cy, want.h);
  }
}

// Checks the About template's header and its three items by position.
TEST(AboutBox, TemplateHoldsTheLayout) {
  DialogTemplate t = ReadTemplate(IDD_ABOUTBOX);
  EXPECT_EQ(t.style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
  EXPECT_EQ(t.cx, 235);
  EXPECT_EQ(t.cy, 70);
  EXPECT_EQ(t.caption, "About Parvex");
  EXPECT_EQ(t.font, "MS Sans Serif");
  EXPECT_EQ(t.pointSize, 8);
  ASSERT_EQ(t.items.size(), 3u);
  EXPECT_EQ(_stricmp(t.items[0].className.c_str(), "Static"), 0);
  EXPECT_EQ(t.items[0].style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | SS_ICON));
  EXPECT_EQ(t.items[0].text, "#128");
  EXPECT_EQ(static_cast<short>(t.items[0].id), -1);
  EXPECT_EQ(_stricmp(t.items[1].className.c_str(), "Button"), 0);
  EXPECT_EQ(t.items[1].id, IDOK);
  EXPECT_EQ(t.items[1].text, "OK");
  EXPECT_EQ(t.items[1].style,
            static_cast<DWORD>(WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP));
  EXPECT_EQ(_stricmp(t.items[2].className.c_str(), "Static"), 0);
  EXPECT_EQ(t.items[2].style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP));
  EXPECT_EQ(t.items[2].text, "( *ASIO is a trademark of Steinberg Media Technologies GmbH )");
  // One row per item: x, y, cx, cy in dialog units.
  const short places[3][4] = {{11, 17, 20, 20}, {178, 7, 50, 14}, {14, 51, 204, 8}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.items[static_cast<size_t>(i)].x, places[i][0]);
    EXPECT_EQ(t.items[static_cast<size_t>(i)].y, places[i][1]);
    EXPECT_EQ(t.items[static_cast<size_t>(i)].cx, places[i][2]);
    EXPECT_EQ(t.items[static_cast<size_t>(i)].cy, places[i][3]);
  }
}

// Checks the constructor's defaults before any window exists, then the live window against the
// template and the values set at start-up. After Exit it checks that tear-down released the owned
// objects.
TEST(MainDialog, StartsWithTheTemplateLayoutAndTheDefaults) {
  CParvexDlg dlg;
  EXPECT_EQ(dlg.m_nSignalKind, 0);
  EXPECT_TRUE(dlg.m_bStopped);
  EXPECT_NE(dlg.m_hIcon, nullptr);
  INT_PTR result = RunMainDialog(dlg, [&](HWND hDlg) {
    EXPECT_EQ(WindowText(hDlg), "ASIO Test signal generator...");
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrA(hDlg, GWL_STYLE));
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME),
              static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME));
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
    EXPECT_TRUE(::GetWindowLongPtrA(hDlg, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    // MapDialogRect turns dialog units into pixels with the dialog's font. The client area must
    // equal the template size mapped this way.
    RECT size = {0, 0, 464, 177};
    ::MapDialogRect(hDlg, &size);
    RECT client;
    ::GetClientRect(hDlg, &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);

    // 33 controls in tab order, with their ids, places and texts.
    std::vector<HWND> children;
    // GW_CHILD followed by GW_HWNDNEXT visits the children in z order; the test expects this to be
    // template order.
    for (HWND c = ::GetWindow(hDlg, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    ASSERT_EQ(children.size(), std::size(kLayout));
    for (size_t i = 0; i < children.size(); ++i) {
      const ControlLayout& want = kLayout[i];
      HWND c = children[i];
      SCOPED_TRACE("control " + std::to_string(i + 1) + " " + want.text);
      EXPECT_EQ(ClassName(c), want.className);
      // Narrowed through short so a control with no id reads -1, as in the table.
      EXPECT_EQ(static_cast<int>(static_cast<short>(::GetDlgCtrlID(c))), want.id);
      // Controls with empty table text are skipped, since start-up fills the edits and the boxes.
      if (*want.text) {
        EXPECT_EQ(WindowText(c), want.text);
      }
      // The RECT holds x, y, width and height, so after mapping, right is the width in pixels.
      // Only place and width are compared; height is not.
      RECT place = {want.x, want.y, want.w, want.h};  // mapped as place and size
      ::MapDialogRect(hDlg, &place);
      RECT actual;
      ::GetWindowRect(c, &actual);
      ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&actual), 2);
      EXPECT_EQ(actual.left, place.left);
      EXPECT_EQ(actual.top, place.top);
      EXPECT_EQ(actual.right - actual.left, place.right);
    }
    // The edits show the members; the two push buttons became owner-drawn.
    EXPECT_EQ(ItemText(hDlg, IDC_SWEEP_START), "65.406391");
    EXPECT_EQ(ItemText(hDlg, IDC_SWEEP_END), "4186.009045");
    EXPECT_EQ(ItemText(hDlg, IDC_SECONDS), "0.5");
    // A4, picked at start-up, writes the frequency with eleven decimals.
    EXPECT_EQ(ItemText(hDlg, IDC_FREQUENCY), "440.00000000000");
    EXPECT_EQ(ItemText(hDlg, IDC_ATTENUATION), "12");
    // BS_TYPEMASK isolates the button type. The template gives BS_PUSHBUTTON, so owner-draw here
    // means the style was changed at run time.
    for (int id : {IDC_PLAY, IDCANCEL})
      EXPECT_EQ(::GetWindowLongPtrA(::GetDlgItem(hDlg, id), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);

    // The sample rates from the template's initialisation data.
    const char* rates[] = {"768000", "384000", "192000", "96000", "48000", "44100"};
    // ASSERT keeps GetLBText from being asked for indices that are not there.
    ASSERT_EQ(dlg.m_cbSampleRate.GetCount(), 6);
    for (int i = 0; i < 6; ++i) {
      CString text;
      dlg.m_cbSampleRate.GetLBText(i, text);
      EXPECT_EQ(std::string(text), rates[i]);
    }
    // The notes, A4 selected; Sinewave and Both checked.
    EXPECT_EQ(dlg.m_lbNotes.GetCount(), 108);
    // Index 57 is the note the start-up selects, the one the comment above calls A4.
    EXPECT_EQ(dlg.m_lbNotes.GetCurSel(), 57);
    // Both loops rely on the six signal ids and the three channel ids each being consecutive.
    for (int id = IDC_SINEWAVE; id <= IDC_TONE_BURST; ++id)
      EXPECT_EQ(::IsDlgButtonChecked(hDlg, id), id == IDC_SINEWAVE ? 1u : 0u) << id;
    for (int id = IDC_LEFT; id <= IDC_RIGHT; ++id)
      EXPECT_EQ(::IsDlgButtonChecked(hDlg, id), id == IDC_BOTH ? 1u : 0u) << id;
    // Channel mode 3 goes with Both checked.
    EXPECT_EQ(dlg.m_nChannelMode, 3);
    EXPECT_NE(dlg.m_pNoteTable, nullptr);
    EXPECT_NE(dlg.m_hbrDialog, nullptr);
    EXPECT_NE(dlg.m_hbrEdit, nullptr);

    // The About item after a separator at the end of the system menu.
    HMENU menu = ::GetSystemMenu(hDlg, FALSE);
    int n = ::GetMenuItemCount(menu);
    ASSERT_GE(n, 2);
    // The last item's command id, 0x10, is the same value the About tests send as a system
    // command.
    EXPECT_EQ(::GetMenuItemID(menu, n - 1), 0x10u);
    char item[64] = {};
    ::GetMenuStringA(menu, n - 1, item, sizeof item, MF_BYPOSITION);
    EXPECT_STREQ(item, "&About Parvex...");
    // Only the item type is asked for, by position (TRUE), from the item just before About.
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    ::GetMenuItemInfoA(menu, static_cast<UINT>(n - 2), TRUE, &info);
    EXPECT_TRUE(info.fType & MFT_SEPARATOR);

    // The one icon handle must answer the big-icon, small-icon and drag-icon queries alike.
    EXPECT_EQ(::SendMessageA(hDlg, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(dlg.m_hIcon));
    EXPECT_EQ(::SendMessageA(hDlg, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(dlg.m_hIcon));
    EXPECT_EQ(::SendMessageA(hDlg, WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(dlg.m_hIcon));
    PressExit(hDlg);
  });
  // Exit ends the dialog with IDCANCEL.
  EXPECT_EQ(result, IDCANCEL);
  // The tear-down released what the dialog owns.
  EXPECT_EQ(dlg.m_pNoteTable, nullptr);
  EXPECT_EQ(dlg.m_hbrDialog, nullptr);
  EXPECT_EQ(dlg.m_hbrEdit, nullptr);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// Sets the five edits to valid texts that differ from the defaults.
void SetFields(HWND hDlg, const char* start, const char* end, const char* seconds, const char* frequency,
               const char* attenuation) {
  ::SetDlgItemTextA(hDlg, IDC_SWEEP_START, start);
  ::SetDlgItemTextA(hDlg, IDC_SWEEP_END, end);
  ::SetDlgItemTextA(hDlg, IDC_SECONDS, seconds);
  ::SetDlgItemTextA(hDlg, IDC_FREQUENCY, frequency);
  ::SetDlgItemTextA(hDlg, IDC_ATTENUATION, attenuation);
}

// One edit, the text put into it, and the one prompt expected, or none.
struct FieldCase {
  int id;
  const char* text;
  const char* prompt;  // null: passes
};

// Each range limit is taken exactly and refused a small step beyond. " 440.5 " with spaces and
// "1e3" pass. An overflowing "1e999" or "99999999999" gets the range prompt, not the not-a-number
// prompt. A negative attenuation is refused as not a positive integer.
const FieldCase kFieldCases[] = {
    {IDC_SWEEP_START, "10", nullptr},
    {IDC_SWEEP_START, "22050", nullptr},
    {IDC_SWEEP_START, "9.9999", "Enter a number between 10 and 22050."},
    {IDC_SWEEP_START, "22050.0001", "Enter a number between 10 and 22050."},
    {IDC_SWEEP_END, "10", nullptr},
    {IDC_SWEEP_END, "22050", nullptr},
    {IDC_SWEEP_END, "9.9999", "Enter a number between 10 and 22050."},
    {IDC_SWEEP_END, "22050.0001", "Enter a number between 10 and 22050."},
    {IDC_SECONDS, "0.01", nullptr},
    {IDC_SECONDS, "120", nullptr},
    {IDC_SECONDS, "0.0099", "Enter a number between 0.01 and 120."},
    {IDC_SECONDS, "120.0001", "Enter a number between 0.01 and 120."},
    {IDC_FREQUENCY, "10", nullptr},
    {IDC_FREQUENCY, "192000", nullptr},
    {IDC_FREQUENCY, "9.9999", "Enter a number between 10 and 192000."},
    {IDC_FREQUENCY, "192000.0001", "Enter a number between 10 and 192000."},
    {IDC_FREQUENCY, " 440.5 ", nullptr},
    {IDC_FREQUENCY, "1e3", nullptr},
    {IDC_FREQUENCY, "-440", "Enter a number between 10 and 192000."},
    {IDC_FREQUENCY, "1e999", "Enter a number between 10 and 192000."},
    {IDC_ATTENUATION, "0", nullptr},
    {IDC_ATTENUATION, "90", nullptr},
    {IDC_ATTENUATION, "91", "Enter an integer between 0 and 90."},
    {IDC_ATTENUATION, "99999999999", "Enter an integer between 0 and 90."},
    // Texts that are not numbers.
    {IDC_SWEEP_START, "abc", "Enter a number."},
    {IDC_SWEEP_END, "", "Enter a number."},
    {IDC_SECONDS, "0.5s", "Enter a number."},
    {IDC_FREQUENCY, "nan", "Enter a number."},
    {IDC_FREQUENCY, "4 40", "Enter a number."},
    {IDC_ATTENUATION, "", "Enter a positive integer."},
    {IDC_ATTENUATION, "-1", "Enter a positive integer."},
    {IDC_ATTENUATION, "1.5", "Enter a positive integer."},
    {IDC_ATTENUATION, "twelve", "Enter a positive integer."},
};

// Returns the member bound to an edit. Any other id falls through to the attenuation, widened to
// double for the comparison with strtod.
double FieldValue(const CParvexDlg& dlg, int id) {
  switch (id) {
    case IDC_SWEEP_START: return dlg.m_dSweepStart;
    case IDC_SWEEP_END: return dlg.m_dSweepEnd;
    case IDC_SECONDS: return dlg.m_dSeconds;
    case IDC_FREQUENCY: return dlg.m_dFrequency;
    default: return dlg.m_nAttenuation;
  }
}

// Each case starts again from valid texts, so an earlier refusal cannot leak into it. Then one
// edit is changed, and the exchange result, the prompts and the focus are checked.
TEST(MainDialog, ValidatesEveryFieldWithItsPrompt) {
  CParvexDlg dlg;
  RunMainDialog(dlg, [&](HWND hDlg) {
    MessageBoxCatcher catcher;
    for (const FieldCase& c : kFieldCases) {
      SCOPED_TRACE(std::to_string(c.id) + " \"" + c.text + "\"");
      // Values inside every range, so the baseline read on the next line must pass.
      SetFields(hDlg, "100", "1000", "1", "1000", "20");
      // ASSERT, because a failing baseline would make the case fail for another reason.
      ASSERT_TRUE(dlg.UpdateData(TRUE));
      ::SetDlgItemTextA(hDlg, c.id, c.text);
      // Cleared after the baseline, so only boxes raised by this case's text count.
      catcher.Clear();
      BOOL ok = dlg.UpdateData(TRUE);
      if (!c.prompt) {
        EXPECT_TRUE(ok);
        EXPECT_TRUE(catcher.Boxes().empty());
        // strtod reads the case text the same way the expectation needs. For example, " 440.5 "
        // gives 440.5 and "1e3" gives 1000.
        EXPECT_EQ(FieldValue(dlg, c.id), std::strtod(c.text, nullptr));
      } else {
        EXPECT_FALSE(ok);
        ASSERT_EQ(catcher.Boxes().size(), 1u);
        EXPECT_EQ(catcher.Boxes()[0].text, c.prompt);
        // Prompts carry the application's name as caption.
        EXPECT_EQ(catcher.Boxes()[0].caption, AfxGetAppName());
        // The failing control gets the focus back.
        EXPECT_EQ(::GetFocus(), ::GetDlgItem(hDlg, c.id));
      }
    }
    PressExit(hDlg);
  });
}

// The cases show that the sweep end is read after the start and before the seconds, frequency and
// attenuation, and the sample rate after the attenuation. A refused field ends the exchange there.
TEST(MainDialog, ExchangeStopsAtTheFirstFailingField) {
  CParvexDlg dlg;
  RunMainDialog(dlg, [&](HWND hDlg) {
    MessageBoxCatcher catcher;
    // A marker that shows whether the sample-rate exchange ran.
    dlg.m_strSampleRate = "untouched";
    // The sweep end fails: the start is read, everything after it is not.
    // A number out of range has been read into its own member before the
    // check refuses it; the refusal keeps it from being used.
    SetFields(hDlg, "100", "50000", "2", "1000", "30");
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_dSweepStart, 100.0);
    EXPECT_EQ(dlg.m_dSweepEnd, 50000.0);
    // The seconds, frequency and attenuation still hold their start-up values, because the
    // exchange stopped before them.
    EXPECT_EQ(dlg.m_dSeconds, 0.5);
    EXPECT_EQ(dlg.m_dFrequency, 440.0);
    EXPECT_EQ(dlg.m_nAttenuation, 12u);
    EXPECT_EQ(std::string(dlg.m_strSampleRate), "untouched");
    ASSERT_EQ(catcher.Boxes().size(), 1u);
    EXPECT_EQ(catcher.Boxes()[0].text, "Enter a number between 10 and 22050.");

    // A text that is not a number leaves its member as it was.
    catcher.Clear();
    SetFields(hDlg, "200", "300", "3", "2000", "-5");
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_dSweepStart, 200.0);
    EXPECT_EQ(dlg.m_dSweepEnd, 300.0);
    EXPECT_EQ(dlg.m_dSeconds, 3.0);
    EXPECT_EQ(dlg.m_dFrequency, 2000.0);
    // 12 is the start-up value; the text -5 was refused without being stored.
    EXPECT_EQ(dlg.m_nAttenuation, 12u);
    EXPECT_EQ(std::string(dlg.m_strSampleRate), "untouched");
    ASSERT_EQ(catcher.Boxes().size(), 1u);
    EXPECT_EQ(catcher.Boxes()[0].text, "Enter a positive integer.");

    // All valid: the rate text is the combo box's text.
    catcher.Clear();
    // Index 4 in the start-up list of rates is "48000".
    dlg.m_cbSampleRate.SetCurSel(4);
    SetFields(hDlg, "200", "300", "3", "2000", "45");
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_nAttenuation, 45u);
    EXPECT_EQ(std::string(dlg.m_strSampleRate), "48000");
    EXPECT_TRUE(catcher.Boxes().empty());

    // A sweep bound out of range fails whatever signal is chosen.
    ::CheckRadioButton(hDlg, IDC_SINEWAVE, IDC_TONE_BURST, IDC_PINK_NOISE);
    SetFields(hDlg, "5", "300", "3", "2000", "45");
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    // One box, because the previous successful exchange raised none and the catcher was not
    // cleared since.
    EXPECT_EQ(catcher.Boxes().size(), 1u);

    // Loading writes the members back in their shortest form.
    SetFields(hDlg, "", "", "", "", "");
    dlg.m_dSweepStart = 65.406391;
    // Computed rather than written as 100, yet it must still show as "100".
    dlg.m_dFrequency = 1.0 / 3.0 * 300;
    EXPECT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ(ItemText(hDlg, IDC_SWEEP_START), "65.406391");
    EXPECT_EQ(ItemText(hDlg, IDC_FREQUENCY), "100");
    // 45 is kept from the last successful read.
    EXPECT_EQ(ItemText(hDlg, IDC_ATTENUATION), "45");
    PressExit(hDlg);
  });
}

// Neither Enter in an edit nor a direct IDOK command may end the dialog. A timer checks 300 ms
// later that the window is still visible, then presses Exit.
TEST(MainDialog, EnterDoesNothing) {
  CParvexDlg dlg;
  bool stillUp = false;
  // Declared outside the body so the timer outlives it and fires in the modal loop after the body
  // returns.
  std::unique_ptr<UiTimer> later;
  INT_PTR result = RunMainDialog(dlg, [&](HWND hDlg) {
    HWND edit = ::GetDlgItem(hDlg, IDC_FREQUENCY);
    ::SetFocus(edit);
    ::PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
    ::PostMessageA(edit, WM_KEYUP, VK_RETURN, 0);
    ::SendMessageA(hDlg, WM_COMMAND, IDOK, 0);
    later = std::make_unique<UiTimer>(300, [&, hDlg] {
      stillUp = ::IsWindowVisible(hDlg) != FALSE;
      PressExit(hDlg);
      return true;
    });
  });
  EXPECT_TRUE(stillUp);
  EXPECT_EQ(result, IDCANCEL);
}

// The three ways of closing that each must yield IDCANCEL.
enum class Ending { kEscape, kExitButton, kCloseBox };

class DialogEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(DialogEnding, EndsTheDialog) {
  CParvexDlg dlg;
  INT_PTR result = RunMainDialog(dlg, [&](HWND hDlg) {
    switch (GetParam()) {
      // The Escape key goes to an edit with the focus, so the dialog's key handling, not the edit,
      // has to turn it into a cancel.
      case Ending::kEscape: {
        HWND edit = ::GetDlgItem(hDlg, IDC_SECONDS);
        ::SetFocus(edit);
        ::PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0);
        break;
      }
      case Ending::kExitButton: PressExit(hDlg); break;
      case Ending::kCloseBox: ::PostMessageA(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    }
  });
  EXPECT_EQ(result, IDCANCEL);
  // Each way must pass through the same tear-down that frees the note table.
  EXPECT_EQ(dlg.m_pNoteTable, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, DialogEnding,
                         ::testing::Values(Ending::kEscape, Ending::kExitButton, Ending::kCloseBox));

// Sends every system command from 0x10 to 0x1F; each must open the About box. The way of closing
// rotates by id % 3: 0x10 uses Escape, 0x11 the close box, 0x12 OK. Sixteen ids give sixteen
// openings and closings.
TEST(MainDialog, SystemCommands0x10To0x1FOpenTheAboutBox) {
  CParvexDlg dlg;
  int opened = 0;
  int closed = 0;
  RunMainDialog(dlg, [&](HWND hDlg) {
    for (UINT id = 0x10; id <= 0x1F; ++id) {
      SCOPED_TRACE(id);
      int way = static_cast<int>(id % 3);
      // Created before the send, because the send does not return while the About box runs its own
      // loop, so the timer must act inside that loop. It returns false while the box is not up
      // yet.
      UiTimer closer(30, [&, way] {
        HWND about = FindAboutBox();
        if (!about) return false;
        ++opened;
        // The modal box disables its owner.
        EXPECT_FALSE(::IsWindowEnabled(hDlg));  // the main dialog takes no input
        EXPECT_EQ(::GetWindow(about, GW_OWNER), hDlg);
        EXPECT_EQ(WindowText(::GetDlgItem(about, IDOK)), "OK");
        if (way == 0) {
          ::SendMessageA(::GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
        } else if (way == 1) {
          ::PostMessageA(::GetDlgItem(about, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
        } else {
          ::PostMessageA(about, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return true;
      });
      ::SendMessageA(hDlg, WM_SYSCOMMAND, id, 0);  // returns when the box has ended
      // Counts the box as closed only if no About window is left after the send returns.
      closed += FindAboutBox() == nullptr;
      EXPECT_TRUE(::IsWindowEnabled(hDlg));
    }
    // The About box changed nothing in the main dialog.
    EXPECT_EQ(ItemText(hDlg, IDC_FREQUENCY), "440.00000000000");
    EXPECT_EQ(ItemText(hDlg, IDC_SECONDS), "0.5");
    EXPECT_TRUE(::IsWindowVisible(hDlg));
    PressExit(hDlg);
  });
  EXPECT_EQ(opened, 16);
  EXPECT_EQ(closed, 16);
}

// Runs the About box on its own and ends it with Return, so OK must be its default button.
TEST(MainDialog, AboutBoxShowsIconOkAndNotice) {
  CAboutDlg about;
  INT_PTR result = RunModal(about, [&] {
    HWND hWnd = about.m_hWnd;
    EXPECT_EQ(WindowText(hWnd), "About Parvex");
    std::vector<HWND> children;
    for (HWND c = ::GetWindow(hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    ASSERT_EQ(children.size(), 3u);
    // SS_TYPEMASK isolates the static type; the icon's handle must be non-zero.
    EXPECT_EQ(::GetWindowLongPtrA(children[0], GWL_STYLE) & SS_TYPEMASK, SS_ICON);
    EXPECT_NE(::SendMessageA(children[0], STM_GETICON, 0, 0), 0);
    EXPECT_EQ(::GetDlgCtrlID(children[1]), IDOK);
    EXPECT_EQ(WindowText(children[2]), "( *ASIO is a trademark of Steinberg Media Technologies GmbH )");
    RECT size = {0, 0, 235, 70};
    ::MapDialogRect(hWnd, &size);
    RECT client;
    ::GetClientRect(hWnd, &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
    ::PostMessageA(children[1], WM_KEYDOWN, VK_RETURN, 0);  // OK is the default button
  });
  EXPECT_EQ(result, IDOK);
}

// Sends each colour message directly with a DC preset to odd colours. The handler must pick the
// edit brush for edits and the list box and the dialog brush otherwise. In every case it sets
// black text and the dialog background colour, and transparent mode only for the edit cases.
TEST(MainDialog, BrushesAnswerEachControlColourMessage) {
  CParvexDlg dlg;
  RunMainDialog(dlg, [&](HWND hDlg) {
    LOGBRUSH brush{};
    ::GetObjectA(dlg.m_hbrDialog, sizeof brush, &brush);
    EXPECT_EQ(brush.lbColor, kDialogColour);
    ::GetObjectA(dlg.m_hbrEdit, sizeof brush, &brush);
    EXPECT_EQ(brush.lbColor, kEditColour);

    HDC hdc = ::GetDC(hDlg);
    struct {
      UINT message;
      int control;
      bool edit;
    } cases[] = {
        {WM_CTLCOLORMSGBOX, 0, false},           {WM_CTLCOLOREDIT, IDC_FREQUENCY, true},
        {WM_CTLCOLORLISTBOX, IDC_NOTES, true},   {WM_CTLCOLORBTN, IDC_SINEWAVE, false},
        {WM_CTLCOLORDLG, 0, false},              {WM_CTLCOLORSCROLLBAR, IDC_NOTES, false},
        {WM_CTLCOLORSTATIC, IDC_SINEWAVE, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.message);
      ::SetBkMode(hdc, OPAQUE);
      ::SetTextColor(hdc, RGB(1, 2, 3));
      ::SetBkColor(hdc, RGB(4, 5, 6));
      // A zero control id sends the dialog itself as the control.
      HWND control = c.control ? ::GetDlgItem(hDlg, c.control) : hDlg;
      LRESULT r = ::SendMessageA(hDlg, c.message, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(control));
      EXPECT_EQ(reinterpret_cast<HBRUSH>(r), c.edit ? dlg.m_hbrEdit : dlg.m_hbrDialog);
      EXPECT_EQ(::GetTextColor(hdc), RGB(0, 0, 0));
      EXPECT_EQ(::GetBkColor(hdc), kDialogColour);
      EXPECT_EQ(::GetBkMode(hdc), c.edit ? TRANSPARENT : OPAQUE);
    }
    ::ReleaseDC(hDlg, hdc);
    PressExit(hDlg);
  });
}

// Pictures for people to look at, and a check that the colours arrive.
TEST(MainDialog, Screenshots) {
  CParvexDlg dlg;
  RunMainDialog(dlg, [&](HWND hDlg) {
    MemoryBitmap* shot = nullptr;
    Screenshot(hDlg, "parvex_dialog.bmp", &shot);
    ASSERT_NE(shot, nullptr);
    // The dialog background, an edit's inside and the Play glyph.
    EXPECT_EQ(shot->At(3, 3), kDialogColour);
    RECT edit = ClientRectOf(hDlg, IDC_SWEEP_END);
    // Four pixels inside the edit's right side at mid-height, clear of its border.
    EXPECT_EQ(shot->At(edit.right - 4, (edit.top + edit.bottom) / 2), kEditColour);
    RECT play = ClientRectOf(hDlg, IDC_PLAY);
    // The Play button's inside starts after the system edge width on each side; l, t and b mark
    // it.
    const int l = play.left + ::GetSystemMetrics(SM_CXEDGE);
    const int t = play.top + ::GetSystemMetrics(SM_CYEDGE);
    const int b = play.bottom - ::GetSystemMetrics(SM_CYEDGE);
    EXPECT_EQ(shot->At(l + 18, t + (b - t) / 2), RGB(77, 131, 145));
    EXPECT_EQ(shot->At(l + 2, t + 2), RGB(182, 209, 216));
    delete shot;

    // Armed before the system command, because that send runs the About box's loop; the screenshot
    // happens inside it.
    UiTimer aboutShot(30, [] {
      HWND about = FindAboutBox();
      if (!about) return false;
      Screenshot(about, "parvex_about.bmp");
      ::SendMessageA(::GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
      return true;
    });
    ::SendMessageA(hDlg, WM_SYSCOMMAND, 0x10, 0);
    PressExit(hDlg);
  });
}

// InitInstance runs the dialog itself and must return FALSE once it ends. The timer finds the
// dialog through theApp.m_pMainWnd and presses Exit.
TEST(Application, InitInstanceRunsTheDialogAndReturnsFalse) {
  ASSERT_EQ(AfxGetApp(), &theApp);
  bool sawDialog = false;
  // Bounds the run at 30000 ms in case the dialog never shows; cancelled right after.
  parvex_test::Watchdog watchdog(30000);
  UiTimer body(30, [&] {
    CWnd* main = theApp.m_pMainWnd;
    // Returns false while the main window is not set or not yet created.
    if (!main || !main->m_hWnd) return false;
    sawDialog = WindowText(main->m_hWnd) == "ASIO Test signal generator...";
    PressExit(main->m_hWnd);
    return true;
  });
  EXPECT_FALSE(theApp.InitInstance());
  watchdog.Cancel();
  EXPECT_FALSE(watchdog.Fired());
  EXPECT_TRUE(sawDialog);
  // No main window may be left set after InitInstance returns.
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

// A quit request inside the loop must end the dialog with -1 and still run its tear-down.
TEST(Application, QuitRequestEndsTheDialogThroughItsTearDown) {
  CParvexDlg dlg;
  INT_PTR result = RunMainDialog(dlg, [&](HWND) { ::PostQuitMessage(0); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(dlg.m_pNoteTable, nullptr);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  MSG msg;
  // The quit message is passed on to the outer loop. Removing it here keeps it from ending later
  // tests.
  EXPECT_TRUE(::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // passed on outwards
}

}  // namespace
