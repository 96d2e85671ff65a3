// Message maps: which handler a message or a command reaches, and what the handler is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/afx/CreateContext.h"
#include "platform/afx/Document.h"
#include "platform/afx/FrameWnd.h"
#include "platform/afx/Object.h"
#include "platform/afx/View.h"
#include "platform/afx/WinApp.h"
#include "platform/afx/Wnd.h"

namespace {

// Three numbers of the tests' own: the first is mapped in both window classes, the second in the
// base only, the third in neither.
constexpr UINT WM_TEST_PING = WM_USER + 7;
constexpr UINT WM_TEST_BASE_ONLY = WM_USER + 8;
constexpr UINT WM_TEST_UNMAPPED = WM_USER + 9;

// A window that records what reached it, handlers and default processing alike.
class CBaseWnd : public CWnd {
 public:
  std::string trace;
  std::vector<UINT> defaults;
  UINT lastTimer = 0;

 protected:
  void OnTimer(UINT nIDEvent) {
    trace += "base-timer;";
    lastTimer = nIDEvent;
  }
  LRESULT OnPing(WPARAM wParam, LPARAM lParam) {
    trace += "base-ping;";
    return static_cast<LRESULT>(wParam + static_cast<WPARAM>(lParam));
  }
  LRESULT OnBaseOnly(WPARAM, LPARAM) {
    trace += "base-only;";
    return 5;
  }
  // Records the message before passing it on, so the window still gets its normal processing.
  // Unmapped messages arrive here, and so do those a handler hands over through Default().
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    defaults.push_back(message);
    return CWnd::DefWindowProc(message, wParam, lParam);
  }
  DECLARE_MESSAGE_MAP()
};

// The second name is where the search goes on after a miss. WM_TEST_BASE_ONLY sent to a
// CDerivedWnd is not in that class's map and is found in this one.
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
  ON_WM_TIMER()
  ON_MESSAGE(WM_TEST_PING, OnPing)
  ON_MESSAGE(WM_TEST_BASE_ONLY, OnBaseOnly)
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
 public:
  // Start values that no test expects. SIZE_RESTORED is 0, so a start at 0 would hide a WM_SIZE
  // that never came.
  UINT sizeType = 99;
  int cx = -1, cy = -1;
  CPoint press{-1, -1};
  UINT pressFlags = 0;

 protected:
  // Not an override in the C++ sense, as the base function is not virtual: this one runs because
  // the derived map has its own WM_TIMER entry, found first.
  void OnTimer(UINT nIDEvent) {
    trace += "derived-timer;";
    lastTimer = nIDEvent;
  }
  LRESULT OnPing(WPARAM, LPARAM) {
    trace += "derived-ping;";
    // The default processing of the message being handled, on purpose.
    Default();
    // Differs from the sum the base handler would return (1 + 2 = 3 in the parameter test), so the
    // result tells which handler answered.
    return 42;
  }
  void OnSize(UINT nType, int x, int y) {
    sizeType = nType;
    cx = x;
    cy = y;
  }
  void OnLButtonDown(UINT nFlags, CPoint point) {
    pressFlags = nFlags;
    press = point;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
  ON_WM_TIMER()
  ON_MESSAGE(WM_TEST_PING, OnPing)
  ON_WM_SIZE()
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

template <class Wnd>
void CreateTopLevel(Wnd& wnd) {
  // The size test relies on this 200 by 100: it expects those numbers in the WM_SIZE that creation
  // brings.
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, "test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, 0));
}

struct DispatchCase {
  const char* name;
  bool derived;
  UINT message;
  std::string trace;
  bool reachesDefault;
};

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, MessageReachesTheMostDerivedEntryOrTheDefault) {
  const DispatchCase& c = GetParam();
  CBaseWnd base;
  CDerivedWnd derived;
  // Both operands are lvalues, so this binds to the chosen object itself and the derived window
  // keeps its own map. The other object is never created as a window.
  CBaseWnd& wnd = c.derived ? derived : base;
  CreateTopLevel(wnd);
  // Creation sends messages of its own, such as WM_SIZE. Clearing both records leaves only what
  // follows from the message sent below.
  wnd.trace.clear();
  wnd.defaults.clear();
  wnd.SendMessage(c.message, 3, 4);
  EXPECT_EQ(wnd.trace, c.trace);
  // Looks for this one message instead of comparing the whole list, so another message that
  // reaches the default meanwhile does not matter.
  const bool defaulted = std::find(wnd.defaults.begin(), wnd.defaults.end(), c.message) != wnd.defaults.end();
  EXPECT_EQ(defaulted, c.reachesDefault);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, DispatchTest,
    ::testing::Values(DispatchCase{"BaseTimer", false, WM_TIMER, "base-timer;", false},
                      DispatchCase{"DerivedTimerOverridesBase", true, WM_TIMER, "derived-timer;", false},
                      DispatchCase{"BasePing", false, WM_TEST_PING, "base-ping;", false},
                      DispatchCase{"DerivedPingCallsDefault", true, WM_TEST_PING, "derived-ping;", true},
                      DispatchCase{"BaseEntryServesDerived", true, WM_TEST_BASE_ONLY, "base-only;", false},
                      DispatchCase{"UnmappedGoesToDefault", true, WM_TEST_UNMAPPED, "", true},
                      DispatchCase{"UnmappedInBaseGoesToDefault", false, WM_TEST_UNMAPPED, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageMapTest, HandlersGetTheirParametersUnpacked) {
  CDerivedWnd wnd;
  CreateTopLevel(wnd);
  EXPECT_EQ(wnd.SendMessage(WM_TEST_PING, 1, 2), 42);
  wnd.SendMessage(WM_TIMER, 17, 0);
  EXPECT_EQ(wnd.lastTimer, 17u);
  // The low word carries the width and the high word the height; unequal values would show a swap.
  wnd.SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(640, 480));
  EXPECT_EQ(wnd.sizeType, SIZE_MAXIMIZED);
  EXPECT_EQ(wnd.cx, 640);
  EXPECT_EQ(wnd.cy, 480);
  // Mouse positions are signed: a press left of or above the window has negative coordinates.
  wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(static_cast<WORD>(-5), 12));
  // The low word holds 65531 for -5, so an x taken without its sign would arrive as 65531.
  EXPECT_EQ(wnd.press, CPoint(-5, 12));
  EXPECT_EQ(wnd.pressFlags, MK_LBUTTON | MK_SHIFT);
}

TEST(MessageMapTest, WindowCreatedAfterItsSizeIsKnownHearsItsSize) {
  CDerivedWnd wnd;
  CreateTopLevel(wnd);
  // The test itself sends no WM_SIZE: these values can only come from the creation.
  EXPECT_EQ(wnd.sizeType, SIZE_RESTORED);
  EXPECT_EQ(wnd.cx, 200);
  EXPECT_EQ(wnd.cy, 100);
}

// Command routing through a real frame, its active view, the view's document and the
// application: each maps some commands, the frame asks them in that order and the first that
// maps a command takes it. Objects made from runtime classes take no arguments, so they share
// one trace.
std::string g_route;

class CTraceView : public CView {
  // Lets the frame make the view from the runtime class in the creation context; the test never
  // constructs one.
  DECLARE_DYNCREATE(CTraceView)

 public:
  void OnDraw(CDC*) override {}

 protected:
  void OnOne() { g_route += 'V'; }
  // One handler serves the whole range, so the id goes into the trace to show which command it was
  // given.
  void OnRange(UINT nID) { g_route += "V" + std::to_string(nID) + ";"; }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTraceView, CView)
BEGIN_MESSAGE_MAP(CTraceView, CView)
  ON_COMMAND(100, OnOne)
  ON_COMMAND_RANGE(200, 202, OnRange)
END_MESSAGE_MAP()

class CTraceDoc : public CDocument {
 protected:
  void OnOne() { g_route += 'D'; }
  DECLARE_MESSAGE_MAP()
};
// 100 is also in the view's map and 101 also in the frame's. The document must therefore stay
// silent on the first and win the second.
BEGIN_MESSAGE_MAP(CTraceDoc, CDocument)
  ON_COMMAND(100, OnOne)
  ON_COMMAND(101, OnOne)
END_MESSAGE_MAP()

class CTraceFrame : public CFrameWnd {
 protected:
  void OnOne() { g_route += 'F'; }
  DECLARE_MESSAGE_MAP()
};
// 201 lies inside the view's range 200 to 202, so this entry must lose to it; 102 is shared with
// the application, which comes later.
BEGIN_MESSAGE_MAP(CTraceFrame, CFrameWnd)
  ON_COMMAND(101, OnOne)
  ON_COMMAND(102, OnOne)
  ON_COMMAND(201, OnOne)
END_MESSAGE_MAP()

class CTraceApp : public CWinApp {
 public:
  CTraceApp() : CWinApp("route") {}

 protected:
  void OnOne() { g_route += 'A'; }
  DECLARE_MESSAGE_MAP()
};
// 103 is mapped nowhere else, so it arrives only if the view, the document and the frame all pass
// it on.
BEGIN_MESSAGE_MAP(CTraceApp, CWinApp)
  ON_COMMAND(102, OnOne)
  ON_COMMAND(103, OnOne)
END_MESSAGE_MAP()

struct RouteCase {
  UINT id;
  std::string trace;
};

class RouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTest, CommandReachesTheFirstTargetThatMapsIt) {
  g_route.clear();
  CTraceApp app;
  // Routing ends at the current application, so an 'A' in the trace depends on this object being
  // the one.
  ASSERT_EQ(AfxGetApp(), &app);
  auto* doc = new CTraceDoc;  // closes with its last view, frames first
  CCreateContext context;
  context.m_pNewViewClass = RUNTIME_CLASS(CTraceView);
  context.m_pCurrentDoc = doc;
  auto* frame = new CTraceFrame;  // deletes itself with its window
  ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, &context));
  // The cast gives null both when the pane is missing and when it is not a view, so the next check
  // covers the two.
  auto* view = dynamic_cast<CView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST));
  ASSERT_NE(view, nullptr);
  // The route starts at the active view and gets to the document through it, so the 'V' and 'D'
  // cases both depend on this link.
  frame->SetActiveView(view, FALSE);
  ASSERT_EQ(view->GetDocument(), doc);
  // As a menu item sends it: WM_COMMAND with the id and no control.
  frame->SendMessage(WM_COMMAND, GetParam().id, 0);
  EXPECT_EQ(g_route, GetParam().trace);
  // Closes the view and the frame and ends the document as well, so none of the three pointers may
  // be used after it. The application, a local, outlives them.
  doc->OnCloseDocument();
}

// Each trace holds one target at most, which shows that the search stops at the first match. 203
// is just past the view's range and, like 104, mapped by nobody, so the trace stays empty.
INSTANTIATE_TEST_SUITE_P(Route, RouteTest,
                         ::testing::Values(RouteCase{100, "V"}, RouteCase{101, "D"}, RouteCase{102, "F"},
                                           RouteCase{103, "A"}, RouteCase{104, ""}, RouteCase{200, "V200;"},
                                           RouteCase{201, "V201;"}, RouteCase{203, ""}),
                         [](const auto& info) { return "Id" + std::to_string(info.param.id); });

TEST(MessageMapTest, HandlerInfoFindsTheHandlerWithoutCallingIt) {
  g_route.clear();
  CTraceDoc doc;
  AFX_CMDHANDLERINFO info;
  // Given an info record, the call fills in the target and the map entry and returns TRUE without
  // running the handler, which is why the route stays empty below.
  EXPECT_TRUE(doc.OnCmdMsg(101, CN_COMMAND, nullptr, &info));
  EXPECT_EQ(info.pTarget, &doc);
  EXPECT_NE(info.pEntry, nullptr);
  EXPECT_EQ(g_route, "");
  // 102 is mapped by the frame and the application, but asking the document directly does not go
  // on to them.
  EXPECT_FALSE(doc.OnCmdMsg(102, CN_COMMAND, nullptr, &info));
  // An update request is not a command: no ON_COMMAND entry answers it.
  EXPECT_FALSE(doc.OnCmdMsg(101, CN_UPDATE_COMMAND_UI, nullptr, nullptr));
}

// Runtime classes: what a document template relies on to make its objects.
class CMadeWnd : public CWnd {
  DECLARE_DYNCREATE(CMadeWnd)
};
IMPLEMENT_DYNCREATE(CMadeWnd, CWnd)

TEST(RuntimeClassTest, DynCreateClassIsMadeByItsRecordAndKnowsItsBases) {
  const CRuntimeClass* record = RUNTIME_CLASS(CMadeWnd);
  EXPECT_STREQ(record->m_lpszClassName, "CMadeWnd");
  // The class can also be found by its name, and the search returns the very same record, not a
  // copy.
  EXPECT_EQ(CRuntimeClass::FromName("CMadeWnd"), record);
  // The object comes from the heap as a CObject and belongs to the caller, hence the delete
  // further down.
  CObject* made = record->CreateObject();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetRuntimeClass(), record);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CCmdTarget)));
  // The relation goes one way: a plain CWnd is not of the derived kind.
  EXPECT_FALSE(CWnd().IsKindOf(record));
  delete made;
  EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
}

}  // namespace
