// The class library through real windows: run-time classes, message maps
// and their chaining, default handling, owner-drawn items, modal dialogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework.h"
#include "ModalTestSupport.h"

namespace {

using parvex_test::RunModal;
using parvex_test::UiTimer;

// The three private messages sit in the WM_APP range, which the system leaves to applications.
// WM_UNMAPPED has an entry in neither map, so it shows what a message with no handler returns.
constexpr UINT WM_FIRST = WM_APP + 1;
constexpr UINT WM_SECOND = WM_APP + 2;
constexpr UINT WM_UNMAPPED = WM_APP + 3;

// BaseWnd records each handler call in `calls`, so a test can see which map entry ran and in what
// order. The return values 11 and 22 tell its handlers apart in the SendMessage results.
class BaseWnd : public CWnd {
  DECLARE_DYNAMIC(BaseWnd)
 public:
  std::vector<std::string> calls;

 protected:
  LRESULT OnFirst(WPARAM w, LPARAM) {
    calls.push_back("base first " + std::to_string(w));
    return 11;
  }
  LRESULT OnSecond(WPARAM, LPARAM) {
    calls.push_back("base second");
    return 22;
  }
  DECLARE_MESSAGE_MAP()
};

// This gives BaseWnd a run-time class whose base is CWnd. DerivedWnd gets none, which the
// RuntimeClass test depends on.
IMPLEMENT_DYNAMIC(BaseWnd, CWnd)
BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
  ON_MESSAGE(WM_FIRST, &BaseWnd::OnFirst)
  ON_MESSAGE(WM_SECOND, &BaseWnd::OnSecond)
END_MESSAGE_MAP()

class DerivedWnd : public BaseWnd {
 public:
  // These start at values no colour message sets (null, and kind 99), so a test can tell whether
  // OnCtlColor ran at all.
  HWND ctlColorWindow = nullptr;
  UINT ctlColorKind = 99;
  // A stock brush needs no deletion. OnCtlColor returns this handle, and the test compares it with
  // the message result.
  HBRUSH brush = reinterpret_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));

 protected:
  // This entry shadows BaseWnd's WM_FIRST entry: the derived map is searched first, so 33 comes
  // back and "base first" is never recorded.
  LRESULT OnFirst(WPARAM w, LPARAM) {
    calls.push_back("derived first " + std::to_string(w));
    return 33;
  }
  void OnClicked5() { calls.push_back("clicked 5"); }
  void OnSelChange5() { calls.push_back("selchange 5"); }
  // Handles the text change and lets the window do its own part too.
  LRESULT OnSetText(WPARAM, LPARAM) {
    calls.push_back("settext");
    // Default hands WM_SETTEXT to the window procedure the static control had before subclassing.
    // Without this call the text would not change, and GetWindowText in the test would still read
    // "start".
    return Default();
  }
  // OnCtlColor records the window and kind it was given. The test expects the kind to be the
  // message's offset from WM_CTLCOLORMSGBOX.
  HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    EXPECT_NE(pDC->GetSafeHdc(), nullptr);
    ctlColorWindow = pWnd->m_hWnd;
    ctlColorKind = nCtlColor;
    return brush;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedWnd, BaseWnd)
  ON_MESSAGE(WM_FIRST, &DerivedWnd::OnFirst)
  ON_BN_CLICKED(5, &DerivedWnd::OnClicked5)
  ON_CBN_SELCHANGE(5, &DerivedWnd::OnSelChange5)
  ON_MESSAGE(WM_SETTEXT, &DerivedWnd::OnSetText)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

HWND MakeWindow(const char* className, DWORD style, HWND parent = nullptr, int id = 0) {
  // Every window starts with the text "start" and a size of 120 by 40. For a child window, the
  // menu argument carries its control id.
  return ::CreateWindowExA(0, className, "start", style, 0, 0, 120, 40, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleA(nullptr), nullptr);
}

TEST(RuntimeClass, NamesTheClassAndItsBases) {
  DerivedWnd derived;  // no run-time class of its own: answers as its base
  EXPECT_STREQ(derived.GetRuntimeClass()->m_lpszClassName, "BaseWnd");
  EXPECT_TRUE(derived.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_TRUE(derived.IsKindOf(RUNTIME_CLASS(CCmdTarget)));
  EXPECT_TRUE(derived.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(derived.IsKindOf(RUNTIME_CLASS(CDialog)));
  CButton button;
  EXPECT_STREQ(button.GetRuntimeClass()->m_lpszClassName, "CButton");
  // CButton's run-time base is CWnd itself, so the IsKindOf check against CComboBox below must
  // fail.
  EXPECT_EQ(button.GetRuntimeClass()->m_pBaseClass, RUNTIME_CLASS(CWnd));
  EXPECT_FALSE(button.IsKindOf(RUNTIME_CLASS(CComboBox)));
}

TEST(MessageMap, DerivedEntriesComeFirstAndBaseEntriesFollow) {
  DerivedWnd wnd;
  ASSERT_TRUE(wnd.SubclassWindow(MakeWindow("Static", WS_POPUP)));
  EXPECT_EQ(wnd.SendMessage(WM_FIRST, 7), 33);
  EXPECT_EQ(wnd.SendMessage(WM_SECOND), 22);
  EXPECT_EQ(wnd.SendMessage(WM_UNMAPPED), 0);  // the static control's own answer
  ASSERT_EQ(wnd.calls.size(), 2u);
  EXPECT_EQ(wnd.calls[0], "derived first 7");
  EXPECT_EQ(wnd.calls[1], "base second");
  wnd.DestroyWindow();
}

TEST(MessageMap, CommandsMatchCodeAndId) {
  DerivedWnd wnd;
  ASSERT_TRUE(wnd.SubclassWindow(MakeWindow("Static", WS_POPUP)));
  // MAKEWPARAM puts the id in the low word and the notification code in the high word. An entry
  // runs only when both match, so the two calls that follow change nothing.
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(5, BN_CLICKED));
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(5, CBN_SELCHANGE));
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(6, BN_CLICKED));  // no entry
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(5, CBN_DBLCLK));  // no entry
  EXPECT_EQ(wnd.calls, (std::vector<std::string>{"clicked 5", "selchange 5"}));
  wnd.DestroyWindow();
}

TEST(MessageMap, DefaultGivesTheMessageToThePreviousProcedure) {
  DerivedWnd wnd;
  ASSERT_TRUE(wnd.SubclassWindow(MakeWindow("Static", WS_POPUP)));
  wnd.SetWindowText("changed");
  CString text;
  wnd.GetWindowText(text);
  EXPECT_EQ(std::string(text), "changed");
  EXPECT_EQ(wnd.calls, (std::vector<std::string>{"settext"}));
  wnd.DestroyWindow();
}

TEST(MessageMap, EveryControlColourMessageReachesOnCtlColorWithItsKind) {
  DerivedWnd wnd;
  ASSERT_TRUE(wnd.SubclassWindow(MakeWindow("Static", WS_POPUP)));
  HWND child = MakeWindow("Edit", WS_CHILD, wnd.m_hWnd, 9);
  HDC hdc = ::GetDC(wnd.m_hWnd);
  // The colour messages are consecutive, so the loop covers all seven. For example,
  // WM_CTLCOLOREDIT is second and must arrive with kind 1.
  for (UINT message = WM_CTLCOLORMSGBOX; message <= WM_CTLCOLORSTATIC; ++message) {
    LRESULT r = wnd.SendMessage(message, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(child));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(r), wnd.brush);
    EXPECT_EQ(wnd.ctlColorKind, message - WM_CTLCOLORMSGBOX);
    EXPECT_EQ(wnd.ctlColorWindow, child);  // a control without an object of its own
  }
  ::ReleaseDC(wnd.m_hWnd, hdc);
  // The edit child was never subclassed, so it has no permanent object. OnCtlColor still got a
  // CWnd whose handle is the child's.
  EXPECT_EQ(CWnd::FromHandlePermanent(child), nullptr);
  wnd.DestroyWindow();
}

TEST(Subclassing, DestroyingTheWindowDetachesTheObject) {
  BaseWnd wnd;
  HWND hWnd = MakeWindow("Static", WS_POPUP);
  ASSERT_TRUE(wnd.SubclassWindow(hWnd));
  EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), &wnd);
  EXPECT_FALSE(wnd.SubclassWindow(hWnd));  // already bound
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  EXPECT_FALSE(::IsWindow(hWnd));
}

// In this test the object is destroyed while its window lives on.
TEST(Subclassing, AnObjectThatGoesFirstGivesTheWindowBack) {
  HWND hWnd = MakeWindow("Static", WS_POPUP);
  {
    BaseWnd wnd;
    ASSERT_TRUE(wnd.SubclassWindow(hWnd));
  }
  EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), nullptr);
  EXPECT_EQ(::SendMessageA(hWnd, WM_FIRST, 0, 0), 0);  // no handler any more, no crash
  ::DestroyWindow(hWnd);
}

// CountingButton counts its DrawItem calls and keeps the last item state, so a test can see
// whether a draw request arrived.
class CountingButton : public CButton {
 public:
  int draws = 0;
  UINT lastState = 0;
  void DrawItem(DRAWITEMSTRUCT* dis) override {
    ++draws;
    lastState = dis->itemState;
  }
};

TEST(OwnerDraw, TheParentsDrawRequestReachesTheControlsDrawItem) {
  BaseWnd parent;
  ASSERT_TRUE(parent.SubclassWindow(MakeWindow("Static", WS_POPUP)));
  CountingButton button;
  // BS_OWNERDRAW makes the button ask its parent to draw it with WM_DRAWITEM, with control id 21.
  ASSERT_TRUE(button.SubclassWindow(MakeWindow("Button", WS_CHILD | BS_OWNERDRAW, parent.m_hWnd, 21)));
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = 21;
  dis.itemState = ODS_SELECTED;
  dis.hwndItem = button.m_hWnd;
  dis.hDC = ::GetDC(parent.m_hWnd);
  // The parent has no draw handler of its own. The request with id 21 is expected to reach the
  // button's DrawItem, and the message to return TRUE.
  EXPECT_EQ(parent.SendMessage(WM_DRAWITEM, 21, reinterpret_cast<LPARAM>(&dis)), TRUE);
  ::ReleaseDC(parent.m_hWnd, dis.hDC);
  EXPECT_EQ(button.draws, 1);
  EXPECT_EQ(button.lastState, static_cast<UINT>(ODS_SELECTED));
  // The control itself asks when it is painted.
  ::ShowWindow(parent.m_hWnd, SW_SHOWNA);
  ::ShowWindow(button.m_hWnd, SW_SHOWNA);
  ::UpdateWindow(button.m_hWnd);
  // The test uses at least rather than exactly, because showing and updating may produce more than
  // one draw request.
  EXPECT_GE(button.draws, 2);
  parent.DestroyWindow();
}

// A dialog on the About box's template (100: an icon, OK and a text).
class TestDialog : public CDialog {
 public:
  explicit TestDialog(CWnd* parent = nullptr) : CDialog(100, parent) {}
  int exchanges = 0;
  int destroys = 0;
  bool failExchange = false;
  bool endInInit = false;
  bool wasVisibleInInit = true;
  BOOL DestroyWindow() override {
    ++destroys;
    return CDialog::DestroyWindow();
  }

 protected:
  // OnInitDialog records whether the dialog is visible. The test expects it to be hidden at this
  // point.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    wasVisibleInInit = ::IsWindowVisible(m_hWnd) != FALSE;
    // This ends the dialog before it is shown. The test expects DoModal to return 42 and
    // DestroyWindow to run once.
    if (endInInit) EndDialog(42);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* pDX) override {
    ++exchanges;
    // The exchange fails only while saving, so the load at the start succeeds. A failed save keeps
    // the dialog open on OK.
    if (pDX->m_bSaveAndValidate && failExchange) {
      pDX->PrepareCtrl(IDOK);
      pDX->Fail();
    }
  }
};

TEST(Dialog, EndDialogGivesItsResultAndTheWindowIsDestroyedVirtually) {
  TestDialog dlg;
  bool timedOut = false;
  // RunModal's timer runs this body inside the dialog's own modal loop, 30 ms after it starts.
  INT_PTR result = RunModal(dlg, [&] { dlg.EndDialog(7); }, &timedOut);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(dlg.destroys, 1);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(dlg.exchanges, 1);  // loaded once at the start
  EXPECT_FALSE(dlg.wasVisibleInInit);
}

TEST(Dialog, OkSavesTheDataFirstAndStaysWhenTheExchangeFails) {
  TestDialog dlg;
  dlg.failExchange = true;
  bool stayed = false;
  std::unique_ptr<UiTimer> second;
  INT_PTR result = RunModal(dlg, [&] {
    ::SendMessageA(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
    stayed = dlg.m_hWnd && ::IsWindowVisible(dlg.m_hWnd);
    dlg.failExchange = false;
    ::SendMessageA(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
  });
  EXPECT_TRUE(stayed);
  EXPECT_EQ(result, IDOK);
  // Three exchanges are expected: the load at the start, the failed save, and the successful save.
  EXPECT_EQ(dlg.exchanges, 3);
}

TEST(Dialog, ADialogEndedDuringInitialisationIsNeverShown) {
  TestDialog dlg;
  dlg.endInInit = true;
  // Nothing in the test ends this dialog if EndDialog in OnInitDialog has no effect. The watchdog
  // makes DoModal return rather than hang.
  parvex_test::Watchdog watchdog(10000);
  EXPECT_EQ(dlg.DoModal(), 42);
  watchdog.Cancel();
  EXPECT_FALSE(watchdog.Fired());
  EXPECT_EQ(dlg.destroys, 1);
}

TEST(Dialog, AQuitRequestEndsEveryModalLoop) {
  TestDialog outer;
  TestDialog inner;
  INT_PTR innerResult = 0;
  bool timedOut = false;
  INT_PTR outerResult = RunModal(outer, [&] {
    // The timer fires inside the inner dialog's loop and posts a quit request with code 3. Both
    // loops are expected to end with -1.
    UiTimer quit(30, [] {
      ::PostQuitMessage(3);
      return true;
    });
    innerResult = inner.DoModal();
  }, &timedOut);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(innerResult, -1);
  EXPECT_EQ(outerResult, -1);
  EXPECT_EQ(inner.destroys, 1);
  EXPECT_EQ(outer.destroys, 1);
  MSG msg;
  // Ending both loops leaves the quit request in the queue with its code. Removing it here also
  // keeps it from ending later tests' loops.
  ASSERT_TRUE(::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST(Dialog, AnOwnedDialogDisablesItsOwnerWhileItRuns) {
  TestDialog outer;
  TestDialog inner(&outer);
  bool ownerDisabled = false;
  HWND owner = nullptr;
  HWND outerWindow = nullptr;
  RunModal(outer, [&] {
    outerWindow = outer.m_hWnd;
    // The timer may fire before inner.DoModal has created its window. Returning false repeats the
    // check every 30 ms until the window exists.
    UiTimer check(30, [&] {
      if (!inner.m_hWnd) return false;
      ownerDisabled = !::IsWindowEnabled(outer.m_hWnd);
      owner = ::GetWindow(inner.m_hWnd, GW_OWNER);
      inner.EndDialog(1);
      return true;
    });
    EXPECT_EQ(inner.DoModal(), 1);
    // Once the inner dialog has ended, its owner must be enabled again.
    EXPECT_TRUE(::IsWindowEnabled(outer.m_hWnd));
    outer.EndDialog(2);
  });
  EXPECT_TRUE(ownerDisabled);
  EXPECT_EQ(owner, outerWindow);
}

// String 101 exists in the resources and 4321 does not. The failed load must leave the string
// empty.
TEST(String, LoadsStringResources) {
  CString text;
  EXPECT_TRUE(text.LoadString(101));
  EXPECT_EQ(std::string(text), "&About Parvex...");
  EXPECT_FALSE(text.LoadString(4321));
  EXPECT_TRUE(text.IsEmpty());
}

}  // namespace
