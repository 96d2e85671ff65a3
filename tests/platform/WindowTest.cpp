// Windows over Qt on the offscreen platform: painting, mouse activation, context menus, keys,
// scroll bars and the order of destruction, driven through real Qt events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/afx/FrameWnd.h"
#include "platform/afx/View.h"
#include "platform/afx/Wnd.h"
#include "platform/afx/private/WndPrivate.h"

namespace {

// One message as the window procedure received it, with its parameters still packed.
struct Msg {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Records every message before it is dispatched; optional answers for a few.
class CRecWnd : public CWnd {
 public:
  std::vector<Msg> log;
  // When set, the string must outlive the window, which still appends to it while it is being
  // destroyed.
  std::string* trace = nullptr;  // shared across windows, for ordering
  std::string name;
  int mouseActivateAnswer = 0;   // nonzero: WM_MOUSEACTIVATE is handled with this answer
  bool focusOnActivate = false;  // the handler takes the focus first
  bool handleContextMenu = false;
  BOOL paletteChanges = FALSE;  // the answer to WM_QUERYNEWPALETTE

  // Returns copies in order of arrival, so a result kept by a test does not grow with later
  // messages and has to be fetched again.
  std::vector<Msg> Of(UINT message) const {
    std::vector<Msg> out;
    std::copy_if(log.begin(), log.end(), std::back_inserter(out),
                 [&](const Msg& m) { return m.message == message; });
    return out;
  }
  bool Saw(UINT message) const { return !Of(message).empty(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Logging comes before dispatch, so a message is on record even if its handling passes it to
    // the parent or destroys the window.
    log.push_back({message, wParam, lParam});
    if (trace && message == WM_DESTROY) *trace += name + ".destroy;";
    return CWnd::WindowProc(message, wParam, lParam);
  }
  // The recording windows are locals of the tests, so unlike a view they must not delete
  // themselves here.
  void PostNcDestroy() override {
    if (trace) *trace += name + ".ncdestroy;";
  }
  int OnMouseActivate(CWnd* pDesktopWnd, UINT nHitTest, UINT message) {
    // Zero is none of the MA_ answers, so it can stand for "no answer set" and leave the decision
    // to the default processing.
    if (!mouseActivateAnswer) return CWnd::OnMouseActivate(pDesktopWnd, nHitTest, message);
    if (focusOnActivate) SetFocus();
    return mouseActivateAnswer;
  }
  void OnContextMenu(CWnd* pWnd, CPoint pos) {
    // The default passes the request on to the parent. Returning without calling it keeps the
    // request in this window.
    if (!handleContextMenu) CWnd::OnContextMenu(pWnd, pos);
  }
  BOOL OnQueryNewPalette() { return paletteChanges; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CRecWnd, CWnd)
  ON_WM_MOUSEACTIVATE()
  ON_WM_CONTEXTMENU()
  ON_WM_QUERYNEWPALETTE()
END_MESSAGE_MAP()

bool CreateTop(CWnd& wnd, int w = 200, int h = 120) {
  return wnd.CreateEx(0, nullptr, "top", WS_OVERLAPPEDWINDOW, 10, 10, w, h, nullptr, 0);
}
// Tests that look children up by id, or have several, pass ids of their own.
bool CreateChild(CWnd& wnd, CWnd& parent, CRect rect, UINT id = 1000) {
  return wnd.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, rect, &parent, id);
}

// Activation arrives through the event loop, so the focus tests must wait for it before they set
// or check the focus. It returns void because ASSERT_TRUE needs that.
void ShowActive(CWnd& top) {
  top.ShowWindow(SW_SHOW);
  QWidget* w = platform::WindowWidget(&top);
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// grab() renders the widget at once, even if it was never shown, so this call is also how the
// tests set off a paint and its messages.
QColor PixelOf(CWnd& wnd, int x, int y) {
  return platform::ClientWidget(&wnd)->grab().toImage().pixelColor(x, y);
}

// A view that fills itself with one colour.
class CSolidView : public CView {
 public:
  // The counter belongs to the test because the view is deleted together with its window.
  explicit CSolidView(int* draws) : m_draws(draws) {}
  void OnDraw(CDC* pDC) override {
    ++*m_draws;
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, RGB(200, 30, 60));
  }

 private:
  int* m_draws;
};

TEST(WindowPaintTest, PaintReachesOnDrawAndThePixelsCanBeReadBack) {
  CRecWnd top;
  ASSERT_TRUE(CreateTop(top));
  int draws = 0;
  auto* view = new CSolidView(&draws);  // a framework view: its window deletes it
  ASSERT_TRUE(CreateChild(*view, top, CRect(0, 0, 200, 120)));
  const QColor c = PixelOf(*view, 50, 40);
  // How many paints one grab causes is not fixed, so the test asks for at least one.
  EXPECT_GE(draws, 1);
  EXPECT_EQ(c, QColor(200, 30, 60));
  top.DestroyWindow();  // takes the view with it
}

TEST(WindowPaintTest, EraseComesBeforePaintUnlessInvalidatedWithoutErasing) {
  CRecWnd wnd;
  ASSERT_TRUE(CreateTop(wnd));
  platform::SetWindowBackground(&wnd, RGB(0, 255, 0));
  wnd.Invalidate(TRUE);
  // Cleared after the invalidation, so the log holds just what the next grab causes: one erase,
  // then one paint.
  wnd.log.clear();
  EXPECT_EQ(PixelOf(wnd, 5, 5), QColor(0, 255, 0));  // the default erase fills with the class brush
  ASSERT_EQ(wnd.log.size(), 2u);
  EXPECT_EQ(wnd.log[0].message, UINT(WM_ERASEBKGND));
  EXPECT_EQ(wnd.log[1].message, UINT(WM_PAINT));
  // The paint above has used up the earlier request to erase, so this one asks for a repaint over
  // the old background.
  wnd.Invalidate(FALSE);
  wnd.log.clear();
  PixelOf(wnd, 5, 5);
  EXPECT_FALSE(wnd.Saw(WM_ERASEBKGND));
  EXPECT_TRUE(wnd.Saw(WM_PAINT));
}

// Reports its deletion and its initial updates through the test's own variables, which can still
// be read when the object is gone.
class CTrackedView : public CSolidView {
 public:
  CTrackedView(int* draws, bool* deleted, int* updates)
      : CSolidView(draws), m_deleted(deleted), m_updates(updates) {}
  ~CTrackedView() override { *m_deleted = true; }
  void OnInitialUpdate() override {
    ++*m_updates;
    CSolidView::OnInitialUpdate();
  }

 private:
  bool* m_deleted;
  int* m_updates;
};

TEST(ViewTest, InitialUpdateRepaintsActivationTakesTheFocusAndTheWindowDeletesTheView) {
  CRecWnd top;
  ASSERT_TRUE(CreateTop(top));
  int draws = 0, updates = 0;
  bool deleted = false;
  auto* view = new CTrackedView(&draws, &deleted, &updates);
  ASSERT_TRUE(CreateChild(*view, top, CRect(0, 0, 200, 120)));
  // A first paint before the count is taken, so the later increase belongs to what follows the
  // initial update.
  PixelOf(*view, 1, 1);
  const int drawsBefore = draws;
  view->SendMessage(WM_INITIALUPDATE);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(PixelOf(*view, 1, 1), QColor(200, 30, 60));
  EXPECT_GT(draws, drawsBefore);

  ShowActive(top);
  // Showing the window must not have focused the view already, or the check after the activation
  // would prove nothing.
  ASSERT_NE(CWnd::GetFocus(), view);
  // The parent is a plain window and not a frame that would activate its view, so the test reports
  // the activation itself.
  platform::NotifyViewActivation(view, TRUE, view, nullptr);
  EXPECT_EQ(CWnd::GetFocus(), view);

  EXPECT_EQ(view->GetDocument(), nullptr);
  EXPECT_TRUE(view->IsKindOf(RUNTIME_CLASS(CView)));
  // The view pointer is dangling from here on. Only the flag set by the destructor may be looked
  // at.
  view->DestroyWindow();
  EXPECT_TRUE(deleted);
}

struct ActivationCase {
  const char* name;
  int answer;
  bool pressArrives;
};

class MouseActivationTest : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(MouseActivationTest, AnswerDecidesWhetherThePressArrives) {
  CRecWnd top, child;
  ASSERT_TRUE(CreateTop(top));
  ASSERT_TRUE(CreateChild(child, top, CRect(0, 0, 100, 100)));
  ShowActive(top);
  child.mouseActivateAnswer = GetParam().answer;
  // The handler takes the focus for all four answers, so the last check can show that eating the
  // press does not undo it.
  child.focusOnActivate = true;
  QTest::mouseClick(platform::ClientWidget(&child), Qt::LeftButton, {}, QPoint(7, 9));
  const auto queries = child.Of(WM_MOUSEACTIVATE);
  ASSERT_EQ(queries.size(), 1u);
  // The query names the top-level window in wParam, although the click fell on the child. The low
  // word of lParam is the hit-test code and the high word the mouse message that caused the query.
  EXPECT_EQ(reinterpret_cast<HWND>(queries[0].wParam), top.m_hWnd);
  EXPECT_EQ(LOWORD(queries[0].lParam), HTCLIENT);
  EXPECT_EQ(HIWORD(queries[0].lParam), WM_LBUTTONDOWN);
  const auto presses = child.Of(WM_LBUTTONDOWN);
  EXPECT_EQ(presses.size(), GetParam().pressArrives ? 1u : 0u);
  if (!presses.empty()) {
    // The press carries client coordinates, packed as x in the low word and y in the high word.
    EXPECT_EQ(CPoint(presses[0].lParam), CPoint(7, 9));
  }
  EXPECT_EQ(CWnd::GetFocus(), &child);  // the handler's SetFocus holds either way
}

// The two answers that eat differ from their partners only in whether the press is delivered.
INSTANTIATE_TEST_SUITE_P(Answers, MouseActivationTest,
                         ::testing::Values(ActivationCase{"NoActivate", MA_NOACTIVATE, true},
                                           ActivationCase{"NoActivateAndEat", MA_NOACTIVATEANDEAT, false},
                                           ActivationCase{"Activate", MA_ACTIVATE, true},
                                           ActivationCase{"ActivateAndEat", MA_ACTIVATEANDEAT, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MouseTest, ChildWithoutHandlersAsksItsParentAndLeavesTheFocusAlone) {
  CRecWnd top, holder, child;
  ASSERT_TRUE(CreateTop(top));
  ASSERT_TRUE(CreateChild(holder, top, CRect(0, 0, 50, 50), 1));
  ASSERT_TRUE(CreateChild(child, top, CRect(60, 0, 160, 100), 2));
  ShowActive(top);
  // The holder has the focus beforehand, so any change made by the click on its sibling would be
  // noticed.
  holder.SetFocus();
  ASSERT_EQ(CWnd::GetFocus(), &holder);
  QTest::mouseClick(platform::ClientWidget(&child), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_TRUE(child.Saw(WM_LBUTTONDOWN));
  EXPECT_TRUE(top.Saw(WM_MOUSEACTIVATE));  // the default processing asks the parent
  EXPECT_EQ(CWnd::GetFocus(), &holder);    // a click is no focus change of its own
}

// Mouse events as Qt delivers them to a widget, with their timestamps.
struct MouseStep {
  QEvent::Type type;
  // In milliseconds, as Qt stamps its input events. The cases set it by hand so that the spacing
  // of the clicks does not depend on how fast the test runs.
  quint64 time;
};

struct DoubleClickCase {
  const char* name;
  std::vector<MouseStep> steps;
  std::vector<UINT> messages;
};

class DoubleClickTest : public ::testing::TestWithParam<DoubleClickCase> {};

TEST_P(DoubleClickTest, SecondPressOfADoubleClickArrivesOnlyAsTheDoubleClickMessage) {
  CRecWnd top, child;
  ASSERT_TRUE(CreateTop(top));
  ASSERT_TRUE(CreateChild(child, top, CRect(0, 0, 100, 100)));
  QWidget* client = platform::ClientWidget(&child);
  for (const MouseStep& step : GetParam().steps) {
    const QPointF at(4, 4);
    // A double-click event counts as a button going down. The third and fourth constructor
    // arguments differ on release: the left button caused the event but is no longer held.
    const bool down = step.type != QEvent::MouseButtonRelease;
    QMouseEvent e(step.type, at, client->mapToGlobal(at), Qt::LeftButton,
                  down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    e.setTimestamp(step.time);
    QApplication::sendEvent(client, &e);
  }
  std::vector<UINT> messages;
  for (const Msg& m : child.log) {
    // The three left-button messages have consecutive numbers, down, up and double click, so this
    // range drops moves and activation queries from the log.
    if (m.message >= WM_LBUTTONDOWN && m.message <= WM_LBUTTONDBLCLK) messages.push_back(m.message);
  }
  EXPECT_EQ(messages, GetParam().messages);
}

constexpr auto P = QEvent::MouseButtonPress;
constexpr auto R = QEvent::MouseButtonRelease;
constexpr auto D = QEvent::MouseButtonDblClick;
constexpr UINT kDown = WM_LBUTTONDOWN, kUp = WM_LBUTTONUP, kDbl = WM_LBUTTONDBLCLK;

// In "Real", the press and the double-click event share time 1060 and must yield one message, so
// seven events become six messages. The press at 1120 starts a new click even though it comes 60
// ms later. A double-click event with no press before it is an ordinary press, as "LoneEvent"
// expects.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DoubleClickTest,
    ::testing::Values(
        // A real double click and a third click after it.
        DoubleClickCase{"Real",
                        {{P, 1000}, {R, 1010}, {P, 1060}, {D, 1060}, {R, 1070}, {P, 1120}, {R, 1130}},
                        {kDown, kUp, kDbl, kUp, kDown, kUp}},
        // Two clicks too far apart.
        DoubleClickCase{"Slow", {{P, 1000}, {R, 1010}, {P, 90000}, {R, 90010}}, {kDown, kUp, kDown, kUp}},
        // QTest's mouseDClick: press, release, then Qt's double-click event alone.
        DoubleClickCase{"QTestSequence", {{P, 2}, {R, 3}, {D, 504}, {R, 505}}, {kDown, kUp, kDbl, kUp}},
        // Qt's double-click event with no press before it at all.
        DoubleClickCase{"LoneEvent", {{D, 50}}, {kDown}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FocusTest, FocusMessagesNameTheOtherWindow) {
  CRecWnd top, a, b;
  ASSERT_TRUE(CreateTop(top));
  ASSERT_TRUE(CreateChild(a, top, CRect(0, 0, 50, 50), 1));
  ASSERT_TRUE(CreateChild(b, top, CRect(60, 0, 110, 50), 2));
  ShowActive(top);
  a.SetFocus();
  // SetFocus returns the window that had the focus before.
  EXPECT_EQ(b.SetFocus(), &a);
  const auto kills = a.Of(WM_KILLFOCUS);
  ASSERT_EQ(kills.size(), 1u);
  // The window losing the focus is told who gets it, and the window gaining it is told who had it.
  EXPECT_EQ(reinterpret_cast<HWND>(kills[0].wParam), b.m_hWnd);
  const auto sets = b.Of(WM_SETFOCUS);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(reinterpret_cast<HWND>(sets[0].wParam), a.m_hWnd);
  EXPECT_EQ(::GetFocus(), b.m_hWnd);
}

TEST(SystemMessagesTest, ActivationAsksForThePaletteAndAChangeIsToldToTheOtherWindows) {
  CRecWnd first, second, child;
  ASSERT_TRUE(CreateTop(first));
  ASSERT_TRUE(CreateTop(second));
  ASSERT_TRUE(CreateChild(child, second, CRect(0, 0, 10, 10)));
  // The answer TRUE says that this window changed the palette, which is what sets off the notice
  // to the others.
  first.paletteChanges = TRUE;
  ShowActive(first);
  EXPECT_TRUE(first.Saw(WM_QUERYNEWPALETTE));
  // The child is checked as well as its top-level parent, since the notice goes beyond top-level
  // windows. Its wParam names the window that made the change.
  for (CRecWnd* w : {&second, &child}) {
    const auto changes = w->Of(WM_PALETTECHANGED);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HWND>(changes[0].wParam), first.m_hWnd);
  }
  // The window that made the change is not told about it, which keeps it from reacting to itself.
  EXPECT_FALSE(first.Saw(WM_PALETTECHANGED));
}

TEST(SystemMessagesTest, ChangedDesktopSettingsReachEveryWindow) {
  CRecWnd top, child;
  ASSERT_TRUE(CreateTop(top));
  ASSERT_TRUE(CreateChild(child, top, CRect(0, 0, 10, 10)));
  const QFont before = QApplication::font();
  QFont bigger = before;
  // Any different size will do. It makes the application font change, which the windows should
  // report as changed settings.
  bigger.setPointSize(before.pointSize() + 3);
  QApplication::setFont(bigger);
  // The font belongs to the whole application, so it is put back for the tests that follow. This
  // is a second change, and the checks therefore do not count messages.
  QApplication::setFont(before);
  EXPECT_TRUE(top.Saw(WM_WININICHANGE));
  EXPECT_TRUE(child.Saw(WM_WININICHANGE));
}

TEST(ContextMenuTest, RightReleaseAndKeysAskForAContextMenuThatAChildPassesUp) {
  CRecWnd top, child;
  ASSERT_TRUE(CreateTop(top));
  ASSERT_TRUE(CreateChild(child, top, CRect(0, 0, 100, 100)));
  ShowActive(top);
  child.SetFocus();
  QWidget* client = platform::ClientWidget(&child);
  // The menu is requested on release, after both button messages. The child does not handle the
  // request, so it reaches the parent with the child still named as its source.
  QTest::mouseClick(client, Qt::RightButton, {}, QPoint(20, 30));
  EXPECT_TRUE(child.Saw(WM_RBUTTONDOWN));
  EXPECT_TRUE(child.Saw(WM_RBUTTONUP));
  auto requests = top.Of(WM_CONTEXTMENU);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(reinterpret_cast<HWND>(requests[0].wParam), child.m_hWnd);
  // The request carries screen coordinates, unlike the button messages, so the click point has to
  // be mapped first.
  const QPoint screen = client->mapToGlobal(QPoint(20, 30));
  EXPECT_EQ(CPoint(requests[0].lParam), CPoint(screen.x(), screen.y()));

  QTest::keyClick(client, Qt::Key_Menu);
  QTest::keyClick(client, Qt::Key_F10, Qt::ShiftModifier);
  requests = top.Of(WM_CONTEXTMENU);
  // One request from the mouse and two from the keys. A keyboard request has no mouse position and
  // carries (-1, -1) in its place.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(CPoint(requests[1].lParam), CPoint(-1, -1));
  EXPECT_EQ(CPoint(requests[2].lParam), CPoint(-1, -1));

  // A child that answers the request itself keeps it.
  child.handleContextMenu = true;
  QTest::mouseClick(client, Qt::RightButton, {}, QPoint(20, 30));
  // The parent's count stays at 3 because the child kept this request. The child's is 4: the three
  // it passed up and this one.
  EXPECT_EQ(top.Of(WM_CONTEXTMENU).size(), 3u);
  EXPECT_EQ(child.Of(WM_CONTEXTMENU).size(), 4u);
}

struct KeyCase {
  Qt::Key key;
  UINT vk;
};

class KeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTest, KeyArrivesAsItsVirtualKeyAtTheFocusedWindow) {
  CRecWnd top, child;
  ASSERT_TRUE(CreateTop(top));
  ASSERT_TRUE(CreateChild(child, top, CRect(0, 0, 100, 100)));
  ShowActive(top);
  child.SetFocus();
  // Sends a press and a release, hence one WM_KEYDOWN and one WM_KEYUP below.
  QTest::keyClick(platform::ClientWidget(&child), GetParam().key);
  const auto downs = child.Of(WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].wParam, GetParam().vk);
  EXPECT_EQ(LOWORD(downs[0].lParam), 1);  // one press, no repeat
  EXPECT_EQ(child.Of(WM_KEYUP).size(), 1u);
  EXPECT_EQ(CWnd::GetFocus(), &child);  // Tab too stays with the window
}

// Letters have the code of their capital as virtual key, even when typed without Shift. The test
// names are built from these codes, so a code may appear only once in the list.
INSTANTIATE_TEST_SUITE_P(Keys, KeyTest,
                         ::testing::Values(KeyCase{Qt::Key_Left, VK_LEFT}, KeyCase{Qt::Key_Right, VK_RIGHT},
                                           KeyCase{Qt::Key_Up, VK_UP}, KeyCase{Qt::Key_Down, VK_DOWN},
                                           KeyCase{Qt::Key_PageUp, VK_PRIOR},
                                           KeyCase{Qt::Key_PageDown, VK_NEXT}, KeyCase{Qt::Key_Home, VK_HOME},
                                           KeyCase{Qt::Key_End, VK_END}, KeyCase{Qt::Key_Tab, VK_TAB},
                                           KeyCase{Qt::Key_F6, VK_F6}, KeyCase{Qt::Key_Delete, VK_DELETE},
                                           KeyCase{Qt::Key_Insert, VK_INSERT},
                                           KeyCase{Qt::Key_Backspace, VK_BACK}, KeyCase{Qt::Key_A, 'A'},
                                           KeyCase{Qt::Key_Z, 'Z'}),
                         [](const auto& info) { return "Vk" + std::to_string(info.param.vk); });

TEST(WheelTest, WheelWithoutAHandlerGoesToTheParent) {
  CRecWnd top, child;
  ASSERT_TRUE(CreateTop(top));
  ASSERT_TRUE(CreateChild(child, top, CRect(0, 0, 100, 100)));
  QWidget* client = platform::ClientWidget(&child);
  // An angle of -120 is one notch towards the user. The pixel distance is left empty, as with an
  // ordinary wheel.
  QWheelEvent wheel(QPointF(5, 5), client->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(client, &wheel);
  const auto wheels = top.Of(WM_MOUSEWHEEL);
  ASSERT_EQ(wheels.size(), 1u);
  // The high word is unsigned, and -120 would read as 65416 without the cast to short.
  EXPECT_EQ(static_cast<short>(HIWORD(wheels[0].wParam)), -120);
  // The child gets the message first and passes it on by default, so it is in both logs.
  EXPECT_TRUE(child.Saw(WM_MOUSEWHEEL));
}

TEST(ScrollBarTest, ShownBarsTakeTheirRoomFromTheClientArea) {
  CRecWnd top, wnd;
  ASSERT_TRUE(CreateTop(top, 300, 300));
  ASSERT_TRUE(CreateChild(wnd, top, CRect(0, 0, 200, 100)));
  // The thickness of a scroll bar depends on the Qt style, so the expected sizes are computed from
  // it.
  const int extent = platform::WindowWidget(&wnd)->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  ASSERT_GT(extent, 0);
  // Drops the messages from creation, so that the one WM_SIZE counted below is due to the bar.
  wnd.log.clear();
  wnd.ShowScrollBar(SB_HORZ);
  CRect rc;
  wnd.GetClientRect(&rc);
  EXPECT_EQ(rc, CRect(0, 0, 200, 100 - extent));
  const auto sizes = wnd.Of(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  // WM_SIZE carries the new client size, already reduced by the bar: the full width of 200 and the
  // height less one bar.
  EXPECT_EQ(CPoint(sizes[0].lParam), CPoint(200, 100 - extent));
  EXPECT_TRUE(wnd.IsScrollBarVisible(SB_HORZ));
  wnd.ShowScrollBar(SB_HORZ, FALSE);
  wnd.GetClientRect(&rc);
  EXPECT_EQ(rc, CRect(0, 0, 200, 100));
}

TEST(ScrollBarTest, RangeBeyondThePageShowsTheBarAndThePositionStaysInRange) {
  CRecWnd top, wnd;
  ASSERT_TRUE(CreateTop(top, 300, 300));
  ASSERT_TRUE(CreateChild(wnd, top, CRect(0, 0, 200, 100)));
  SCROLLINFO info;
  // The mask names the fields to be applied. The second call below leaves out SIF_POS, so the old
  // nPos of 5000 is ignored there.
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = 999;
  info.nPage = 100;
  // Far beyond the end on purpose. The last position that still shows a full page is 999 - 100 + 1
  // = 900, and the value is cut to that.
  info.nPos = 5000;
  wnd.SetScrollInfo(SB_VERT, &info);
  EXPECT_TRUE(wnd.IsScrollBarVisible(SB_VERT));
  EXPECT_EQ(wnd.GetScrollPos(SB_VERT), 900);  // nMax - nPage + 1
  // Returns the previous position, 900, while the new one is raised from -3 to the minimum of 0.
  EXPECT_EQ(wnd.SetScrollPos(SB_VERT, -3), 900);
  EXPECT_EQ(wnd.GetScrollPos(SB_VERT), 0);
  CRect rc;
  wnd.GetClientRect(&rc);
  EXPECT_LT(rc.Width(), 200);

  // The bar reports what the user asks and moves only when the window sets its position.
  QScrollBar* bar = platform::WindowWidget(&wnd)->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  // The top window is never shown in this test, and Qt calls a widget visible only when its
  // ancestors are. A hidden bar is therefore accepted while its window is hidden too.
  ASSERT_TRUE(bar->isVisible() || !platform::WindowWidget(&wnd)->isVisible());
  wnd.log.clear();
  // Does what a click in the trough beside the slider does, without depending on where the style
  // draws it.
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  const auto scrolls = wnd.Of(WM_VSCROLL);
  ASSERT_EQ(scrolls.size(), 1u);
  EXPECT_EQ(LOWORD(scrolls[0].wParam), SB_PAGEDOWN);
  // Nothing here handles WM_VSCROLL, so neither the stored position nor Qt's own slider may have
  // moved.
  EXPECT_EQ(wnd.GetScrollPos(SB_VERT), 0);
  EXPECT_EQ(bar->value(), 0);

  info.fMask = SIF_RANGE | SIF_PAGE;
  // The range 0 to 99 holds 100 units, exactly the page size, so there is nothing to scroll. The
  // bar goes and the client area gets its full width back.
  info.nMax = 99;  // the page covers it all
  wnd.SetScrollInfo(SB_VERT, &info);
  EXPECT_FALSE(wnd.IsScrollBarVisible(SB_VERT));
  wnd.GetClientRect(&rc);
  EXPECT_EQ(rc.Width(), 200);
}

TEST(WindowLifeTest, DestroyTakesChildrenFirstThenReleasesTheHandleThenPostNcDestroy) {
  std::string trace;
  CRecWnd top, a, b;
  for (auto [w, n] : {std::pair{&top, "top"}, std::pair{&a, "a"}, std::pair{&b, "b"}}) {
    w->trace = &trace;
    w->name = n;
  }
  ASSERT_TRUE(CreateTop(top));
  ASSERT_TRUE(CreateChild(a, top, CRect(0, 0, 10, 10), 11));
  ASSERT_TRUE(CreateChild(b, top, CRect(0, 0, 10, 10), 12));
  EXPECT_EQ(CWnd::FromHandle(a.m_hWnd), &a);
  EXPECT_EQ(a.GetParent(), &top);
  EXPECT_EQ(a.GetDlgCtrlID(), 11);
  EXPECT_EQ(top.GetDlgItem(12), &b);
  // Copied beforehand because destruction clears m_hWnd, and the old handles are needed to show
  // that they no longer lead to a window.
  const HWND hTop = top.m_hWnd, hA = a.m_hWnd;
  EXPECT_TRUE(top.DestroyWindow());
  // Children go in reverse order of creation, b before a. Each is completely finished,
  // PostNcDestroy included, before the parent gets its own WM_DESTROY.
  EXPECT_EQ(trace, "b.destroy;b.ncdestroy;a.destroy;a.ncdestroy;top.destroy;top.ncdestroy;");
  EXPECT_EQ(CWnd::FromHandle(hTop), nullptr);
  EXPECT_FALSE(::IsWindow(hA));
  EXPECT_EQ(top.GetSafeHwnd(), nullptr);
  // The C++ object is still there but has no window any more, so a second call reports failure.
  EXPECT_FALSE(top.DestroyWindow());
}

TEST(WindowLifeTest, WidgetsTakenAwayByQtDestroyTheirWindows) {
  std::string trace;
  CRecWnd top, child;
  top.trace = child.trace = &trace;
  top.name = "top";
  child.name = "child";
  ASSERT_TRUE(CreateTop(top));
  ASSERT_TRUE(CreateChild(child, top, CRect(0, 0, 10, 10)));
  const HWND hChild = child.m_hWnd;
  // Deletes the widget directly, as Qt does with the children of a deleted widget, instead of
  // calling DestroyWindow. The windows must still get their messages in the usual order, children
  // first, and lose their handles.
  delete platform::WindowWidget(&top);
  EXPECT_EQ(trace, "child.destroy;child.ncdestroy;top.destroy;top.ncdestroy;");
  EXPECT_EQ(top.m_hWnd, nullptr);
  EXPECT_FALSE(::IsWindow(hChild));
  EXPECT_EQ(platform::WindowWidget(&child), nullptr);
}

class CRefusingWnd : public CRecWnd {
 protected:
  // An answer of -1 to WM_CREATE refuses the window, and creation then fails.
  int OnCreate(LPCREATESTRUCT) { return -1; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CRefusingWnd, CRecWnd)
  ON_WM_CREATE()
END_MESSAGE_MAP()

TEST(WindowLifeTest, CreateAnsweredWithMinusOneFailsAndLeavesNoWindow) {
  std::string trace;
  CRefusingWnd wnd;
  wnd.trace = &trace;
  wnd.name = "w";
  EXPECT_FALSE(CreateTop(wnd));
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  // The refused window is still taken down in the regular way, so cleanup placed in those two
  // steps also runs after a failed creation.
  EXPECT_EQ(trace, "w.destroy;w.ncdestroy;");
}

TEST(WindowLifeTest, CloseBoxSendsWmCloseWhoseDefaultDestroysTheWindow) {
  CRecWnd wnd;
  ASSERT_TRUE(CreateTop(wnd));
  wnd.ShowWindow(SW_SHOW);
  // Goes through Qt's close event, the way the title bar's close button does.
  platform::WindowWidget(&wnd)->close();
  // The log can still be read because destroying the window leaves the local CWnd object alive.
  EXPECT_TRUE(wnd.Saw(WM_CLOSE));
  EXPECT_EQ(wnd.m_hWnd, nullptr);
}

TEST(WindowTest, CreationParametersReachPreCreateWindowAndWmCreate) {
  class CCheckWnd : public CWnd {
   public:
    CREATESTRUCT seen{};
    bool sawCreate = false;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override {
      // Copied before the width is changed, so the checks see what Create passed in: the rectangle
      // (1, 2, 41, 32) arrives as position 1, 2 and size 40 by 30.
      seen = cs;
      cs.cx = 150;  // the last word on the size
      return TRUE;
    }
  };
  CRecWnd top;
  ASSERT_TRUE(CreateTop(top));
  CCheckWnd wnd;
  ASSERT_TRUE(wnd.Create(nullptr, "pane", WS_CHILD | WS_VISIBLE, CRect(1, 2, 41, 32), &top, 77));
  EXPECT_EQ(wnd.seen.x, 1);
  EXPECT_EQ(wnd.seen.cy, 30);
  EXPECT_EQ(wnd.seen.hwndParent, top.m_hWnd);
  EXPECT_EQ(static_cast<DWORD>(wnd.seen.style), WS_CHILD | WS_VISIBLE);
  CRect rc;
  wnd.GetClientRect(&rc);
  // The width is the 150 set in PreCreateWindow and not the 40 asked for, while the untouched
  // height stays 30. The child has neither border nor scroll bars, so its client area is the whole
  // window.
  EXPECT_EQ(rc, CRect(0, 0, 150, 30));
  CString text;
  wnd.GetWindowText(text);
  EXPECT_EQ(text, "pane");
  wnd.MoveWindow(0, 0, 60, 20);
  wnd.GetClientRect(&rc);
  EXPECT_EQ(rc, CRect(0, 0, 60, 20));
}

}  // namespace
