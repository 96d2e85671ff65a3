// A window's life (creation, the tree of parents and children, destruction), its geometry and
// text, and the window procedure with the framework's default processing. Delivery across
// threads and the handle-level functions, input, scroll bars and the desktop live beside this file
// (WndDelivery.cpp, WndInput.cpp, WndScrollBars.cpp, Desktop.cpp).

#include "platform/afx/Wnd.h"

#include <QApplication>
#include <QStyle>
#include <QThread>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/afx/private/WndImpl.h"
#include "platform/win/Screen.h"

namespace platform {

// Both the outer and the client widget of a window are keys here, so a walk over the values can
// meet the same window twice. The map is not deleted at exit, so it outlasts static objects whose
// destructors may still reach it.
QHash<const QWidget*, CWnd*>& WidgetWindows() {
  static auto* map = new QHash<const QWidget*, CWnd*>;
  return *map;
}

namespace {
// Every live CWnd object, so a pointer can be checked before use after a handler ran.
QHash<const CWnd*, bool>& LiveWindows() {
  // Entries run from the constructor to the end of the destructor, whether or not the object has a
  // window at the moment.
  static auto* live = new QHash<const CWnd*, bool>;
  return *live;
}
}  // namespace

// Looks up the address without following the pointer, so it may be asked about an object that has
// been deleted.
CWnd* WindowImpl::Alive(CWnd* wnd) { return LiveWindows().contains(wnd) ? wnd : nullptr; }

WindowBridge::~WindowBridge() {
  // Deleted with the widgets while the window still counts on them: Qt took the widgets away
  // (a parent widget went). The window is destroyed now, without them.
  if (m_wnd) WindowImpl::WidgetsGone(m_wnd);
}

// Follows parents but not owners: an owned popup is its own top level. A window without a parent
// gives itself.
CWnd* WindowImpl::TopLevel() const {
  CWnd* w = self;
  while (WindowImpl* impl = Of(w)) {
    if (!impl->parent) break;
    w = impl->parent;
  }
  return w;
}

// Gives the scroll bars their strips at the right and lower edges and the client the rest. A 200 x
// 100 window with both bars shown and an extent of 16 gets a client of 184 x 84, a horizontal bar
// at (0, 84) of 184 x 16 and a vertical one at (184, 0) of 16 x 84; the corner stays free. Where
// the window and client are one widget, or the native window does its own layout, this just
// reports the size.
void WindowImpl::Layout() {
  if (!window || !client || !layoutClient || window == client) {
    NotifySize();
    return;
  }
  const int extent = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
  const bool h = bars[SB_HORZ].shown;
  const bool v = bars[SB_VERT].shown;
  const int w = std::max(0, window->width() - (v ? extent : 0));
  const int ht = std::max(0, window->height() - (h ? extent : 0));
  client->setGeometry(0, 0, w, ht);
  // A bar that exists but is not shown is placed too: its strip then begins exactly at the edge,
  // outside the window.
  if (bars[SB_HORZ].bar) bars[SB_HORZ].bar->setGeometry(0, ht, w, extent);
  if (bars[SB_VERT].bar) bars[SB_VERT].bar->setGeometry(w, 0, extent, ht);
  NotifySize();
}

// Sends WM_SIZE when the client size, in the window's units, differs from the one last reported.
// Nothing is sent before WM_CREATE has been answered; CreateEx calls this again at that point to
// deliver the first size.
void WindowImpl::NotifySize() {
  if (!created || !client || !self->m_hWnd) return;
  const QSize size = ToUnits(client->size());
  if (reportedSize == size) return;
  // Stored before the call: a WM_SIZE handler that causes another layout at the same size then
  // ends here instead of recursing.
  reportedSize = size;
  UINT type = SIZE_RESTORED;
  // Child windows keep SIZE_RESTORED, since minimized and maximized are states of top-level
  // widgets.
  if (window && window->isWindow()) {
    if (window->isMinimized())
      type = SIZE_MINIMIZED;
    else if (window->isMaximized())
      type = SIZE_MAXIMIZED;
  }
  Call(self, WM_SIZE, type, PackPoint(size.width(), size.height()));
}

// Cuts the window's ties to its widgets before hiding and deleting them, so the events this sets
// off no longer reach the window through the filter or the map. Without widgets it just clears the
// fields.
void WindowImpl::TearDownWidgets() {
  QWidget* doomed = window;
  for (QWidget* w : {static_cast<QWidget*>(window), static_cast<QWidget*>(client)}) {
    if (w) {
      w->removeEventFilter(bridge);
      WidgetWindows().remove(w);
    }
  }
  // Detached before the widgets go, so that the bridge's destructor does not take this deletion
  // for one by Qt and call WidgetsGone.
  if (bridge) bridge->Detach();
  bridge = nullptr;
  window = nullptr;
  client = nullptr;
  for (Bar& b : bars) b = Bar{};
  if (!doomed) return;
  doomed->hide();
  // Inside a handler or a running event loop, one of the widget's own functions may still be on
  // the stack, so deletion waits for the loop. With no loop to carry out a deferred deletion, the
  // widget is deleted at once.
  if (DispatchScope::Active() || QThread::currentThread()->loopLevel() > 0) {
    doomed->deleteLater();
  } else {
    delete doomed;
  }
}

// Builds an outer widget with a client widget inside it. A child window's outer widget lies in the
// parent's client; a top-level one becomes a Qt window belonging to the owner's top-level widget,
// and Qt deletes it together with that widget.
NativeWindow WindowImpl::DefaultNative(const CREATESTRUCT& cs) {
  CWnd* parent = CWnd::FromHandle(cs.hwndParent);
  QWidget* outer = nullptr;
  const DWORD style = static_cast<DWORD>(cs.style);
  if (!IsTopLevelStyle(style)) {
    outer = new QWidget(ClientWidget(parent));
  } else {
    QWidget* ownerWidget = WindowWidget(parent);
    Qt::WindowFlags flags = Qt::Window;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, hence the comparison with the
    // whole value: a popup with WS_BORDER alone still gets no frame.
    if ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
    outer = new QWidget(ownerWidget ? ownerWidget->window() : nullptr, flags);
  }
  outer->setAttribute(Qt::WA_OpaquePaintEvent);
  auto* client = new QWidget(outer);
  // A window paints all of its client area itself (erasing is its own business) and takes the
  // keyboard focus only when asked (SetFocus), never by Qt's click or tab policy.
  client->setAttribute(Qt::WA_OpaquePaintEvent);
  client->setFocusPolicy(Qt::NoFocus);
  return {outer, client, true, true};
}

// Runs the ordinary destruction for a window whose widgets Qt is already deleting.
void WindowImpl::WidgetsGone(CWnd* wnd) {
  WindowImpl* impl = Of(wnd);
  // The widgets are half-destroyed: let go of them before anything can reach them.
  if (impl->window) WidgetWindows().remove(impl->window);
  if (impl->client) WidgetWindows().remove(impl->client);
  impl->window = nullptr;
  impl->client = nullptr;
  impl->bridge = nullptr;
  for (Bar& b : impl->bars) b = Bar{};
  // TearDownWidgets finds no widgets to hide or delete now, but WM_DESTROY and PostNcDestroy still
  // come as usual. If DestroyWindow is already under way for this window, the call returns at
  // once. PostNcDestroy may delete the object, so wnd must not be used after this.
  wnd->DestroyWindow();
}

QWidget* WindowWidget(const CWnd* wnd) {
  WindowImpl* impl = WindowImpl::Of(wnd);
  return impl ? impl->window.data() : nullptr;
}

qreal ClientUnitRatio(const CWnd* wnd) {
  WindowImpl* impl = WindowImpl::Of(wnd);
  return impl ? impl->Ratio() : 1.0;
}

// Null while the window has no widgets; CreateEx relies on this to refuse a child whose parent is
// not a live window.
QWidget* ClientWidget(const CWnd* wnd) {
  WindowImpl* impl = WindowImpl::Of(wnd);
  return impl ? impl->client.data() : nullptr;
}

// Climbs from a widget that is not registered itself, such as one nested in a client, to the
// nearest one that is. A Qt window's parent widget is its owner, so the climb can pass from an
// unregistered dialog to the window that owns it.
CWnd* WindowFromWidget(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    auto it = WidgetWindows().constFind(w);
    if (it != WidgetWindows().constEnd()) return it.value();
  }
  return nullptr;
}

// Collects the handles before sending anything, because handlers may create or destroy windows and
// so change the map during the walk. The search in the list drops the second entry a window has
// for its client widget.
void BroadcastToTopLevels(UINT message, WPARAM wParam, LPARAM lParam, const CWnd* except) {
  std::vector<HWND> tops;
  for (CWnd* wnd : WidgetWindows()) {
    WindowImpl* impl = WindowImpl::Of(wnd);
    if (wnd != except && wnd->m_hWnd && impl->window && impl->window->isWindow() &&
        std::find(tops.begin(), tops.end(), wnd->m_hWnd) == tops.end()) {
      tops.push_back(wnd->m_hWnd);
    }
  }
  // By handle: a handler may destroy windows on the way.
  for (HWND hwnd : tops) {
    if (CWnd* wnd = CWnd::FromHandle(hwnd)) wnd->SendMessage(message, wParam, lParam);
    // Looked up afresh, since the first send may have ended this very window.
    if (CWnd* wnd = CWnd::FromHandle(hwnd)) wnd->SendMessageToDescendants(message, wParam, lParam);
  }
}

}  // namespace platform

using platform::WindowImpl;

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() : m_pImpl(std::make_unique<WindowImpl>(this)) { platform::LiveWindows().insert(this, true); }

// The derived parts of the object are gone by now, so the WM_DESTROY sent from here reaches CWnd's
// own handling and no derived override. A class that needs its handlers to run must destroy its
// window earlier. The live entry goes last, so Alive still knows the object during the
// destruction.
CWnd::~CWnd() {
  if (m_hWnd) DestroyWindow();
  platform::LiveWindows().remove(this);
}

// Null for a handle that is not registered or that belongs to something other than a window.
CWnd* CWnd::FromHandle(HWND hWnd) {
  auto target = std::dynamic_pointer_cast<platform::WindowTarget>(platform::LookupWindowHandle(hWnd));
  return target ? target->Window() : nullptr;
}

// Turns the rectangle's corners into a position and size: (10, 20, 110, 70) becomes 100 x 50 at
// (10, 20).
BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, CCreateContext* pContext) {
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr, nID, pContext);
}

// Makes the widgets, registers the handle, places the window, sends WM_CREATE, then the first
// WM_SIZE, and shows the window last. One object holds one window at a time, but it can be created
// again after DestroyWindow, which is why the state of the previous window is reset here.
BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x,
                    int y, int nWidth, int nHeight, HWND hWndParent, UINT nIDorMenu, LPVOID lpParam) {
  if (m_hWnd) return FALSE;
  CREATESTRUCT cs;
  cs.dwExStyle = dwExStyle;
  cs.lpszClass = lpszClassName;
  cs.lpszName = lpszWindowName;
  cs.style = static_cast<LONG>(dwStyle);
  cs.x = x;
  cs.y = y;
  cs.cx = nWidth;
  cs.cy = nHeight;
  cs.hwndParent = hWndParent;
  cs.hMenu = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(nIDorMenu));
  cs.lpCreateParams = lpParam;
  // PreCreateWindow may change any field or refuse the window, so everything below reads cs and
  // not the arguments.
  if (!PreCreateWindow(cs)) return FALSE;

  const DWORD style = static_cast<DWORD>(cs.style);
  CWnd* parent = FromHandle(cs.hwndParent);
  if (!platform::IsTopLevelStyle(style) && !platform::ClientWidget(parent))
    return FALSE;  // a child needs a live parent
  // As the system tells every top-level window when the desktop's settings change.
  platform::WatchDesktopSettings(
      [] { platform::BroadcastToTopLevels(WM_WININICHANGE, 0, 0); },
      [] {
        const RECT screen = platform::PrimaryScreenRect();
        platform::BroadcastToTopLevels(
            WM_DISPLAYCHANGE, static_cast<WPARAM>(platform::DisplayBitsPerPixel()),
            platform::PackPoint(screen.right - screen.left, screen.bottom - screen.top));
      });
  platform::NativeWindow native = CreateNativeWindow(cs);
  if (!native.window) return FALSE;
  // A native window made of a single widget serves as its own client; Layout recognises this by
  // the two being equal.
  if (!native.client) native.client = native.window;

  WindowImpl* impl = m_pImpl.get();
  impl->window = native.window;
  impl->client = native.client;
  impl->layoutClient = native.layoutClient;
  impl->translateInput = native.translateInput;
  impl->devicePixels = native.devicePixels;
  impl->style = style;
  // The menu field carries a child's control ID, the number GetDlgItem looks for; a top-level
  // window has ID 0.
  impl->id = platform::IsTopLevelStyle(style) ? 0 : static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs.hMenu));
  impl->text = cs.lpszName;
  // Holds back WM_SIZE during the placing and layout below, so that a handler never sees a size
  // before its WM_CREATE.
  impl->created = false;
  impl->reportedSize.reset();
  impl->pending = WindowImpl::Pending::None;
  if (platform::IsTopLevelStyle(style)) {
    // An owner does not list the window among its children: messages to descendants pass it by,
    // and DestroyWindow's loop over the children does not reach it.
    impl->owner = parent;
  } else {
    impl->parent = parent;
    WindowImpl::Of(parent)->children.push_back(this);
  }
  platform::WidgetWindows().insert(native.window, this);
  platform::WidgetWindows().insert(native.client, this);
  impl->bridge = new platform::WindowBridge(this, native.window);
  native.window->installEventFilter(impl->bridge);
  if (native.client != native.window) native.client->installEventFilter(impl->bridge);
  impl->target = std::make_shared<platform::WindowTarget>(this, impl->bridge);
  // Registered before WM_CREATE, because handlers of that message already use m_hWnd, for instance
  // to create children or set timers.
  m_hWnd = platform::RegisterWindowHandle(impl->target);

  if (!platform::IsTopLevelStyle(style)) {
    native.window->setGeometry(cs.x, cs.y, std::max(cs.cx, 0), std::max(cs.cy, 0));
  } else {
    if (cs.x != CW_USEDEFAULT) {
      // Positions count from the primary screen's corner, while Qt counts across the whole
      // desktop. With the primary screen at (1920, 0), x = 10 becomes 1930; GetWindowRect and
      // ClientToScreen subtract the same origin.
      const POINT origin = platform::PrimaryScreenOrigin();
      native.window->move(cs.x + origin.x, cs.y + origin.y);
    }
    // CW_USEDEFAULT leaves the size to Qt. A top-level window gets at least 1 x 1, whereas a child
    // may be empty.
    if (cs.cx != CW_USEDEFAULT) native.window->resize(std::max(cs.cx, 1), std::max(cs.cy, 1));
  }
  if (cs.lpszName) native.window->setWindowTitle(QString::fromLatin1(cs.lpszName));
  if (style & WS_DISABLED) native.window->setEnabled(false);
  impl->Layout();

  // Only -1 refuses the window; other results let the creation go on.
  if (WindowImpl::Call(this, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow();
    return FALSE;
  }
  if (!m_hWnd) return FALSE;  // WM_CREATE's handler destroyed the window
  impl->created = true;
  impl->NotifySize();
  // The WM_SIZE handler may have destroyed the window, and showing it may do so too, so the handle
  // is tested before the call and again for the result.
  if (m_hWnd && (style & WS_VISIBLE)) ShowWindow((style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
  return m_hWnd ? TRUE : FALSE;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

platform::NativeWindow CWnd::CreateNativeWindow(const CREATESTRUCT& cs) {
  return WindowImpl::DefaultNative(cs);
}

// Destroys the children, sends WM_DESTROY while the window's own handle is still valid, then
// undoes what CreateEx set up. FALSE when there is no window or its destruction is already
// running.
BOOL CWnd::DestroyWindow() {
  WindowImpl* impl = m_pImpl.get();
  if (!m_hWnd || impl->destroying) return FALSE;
  // Stops a second run, for instance from a WM_DESTROY handler that calls DestroyWindow again.
  impl->destroying = true;
  // A copy, since each child takes itself off the list as it goes. The last created goes first,
  // and Alive skips those that were deleted along the way.
  const std::vector<CWnd*> children = impl->children;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (WindowImpl::Alive(*it)) (*it)->DestroyWindow();
  }
  WindowImpl::Call(this, WM_DESTROY, 0, 0);
  const HWND hwnd = m_hWnd;
  platform::KillWindowTimers(hwnd);
  if (impl->parent) {
    auto& siblings = WindowImpl::Of(impl->parent)->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // Destroyed children have left the list already. What can remain is a child whose own
  // destruction led here, or one added by a handler meanwhile; it must not keep a pointer to this
  // window.
  for (CWnd* child : impl->children) WindowImpl::Of(child)->parent = nullptr;
  impl->children.clear();
  impl->parent = nullptr;
  impl->owner = nullptr;
  // A lookup may still hold a share of the target, so dropping this one is not enough to cut it
  // off from the window.
  if (impl->target) impl->target->Detach();
  platform::ReleaseWindowHandle(hwnd);
  impl->target.reset();
  // Cleared before the widgets are torn down, so whatever hiding them sets off finds no window
  // here.
  m_hWnd = nullptr;
  platform::FocusTrail::Forget(hwnd);
  impl->TearDownWidgets();
  impl->created = false;
  impl->paintDC = nullptr;
  impl->destroying = false;
  // Last, because an override may delete the object: no member may be touched after it.
  PostNcDestroy();
  return TRUE;
}

void CWnd::PostNcDestroy() {}

// A top-level window gives its owner here, although GetTopLevelWindow does not climb to it.
CWnd* CWnd::GetParent() const {
  const WindowImpl* impl = m_pImpl.get();
  return impl->parent ? impl->parent : impl->owner;
}

CWnd* CWnd::GetTopLevelWindow() const { return m_hWnd ? m_pImpl->TopLevel() : nullptr; }

// Searches direct children in order of creation; with duplicate IDs the first one wins.
CWnd* CWnd::GetDlgItem(int nID) const {
  for (CWnd* child : m_pImpl->children) {
    if (static_cast<int>(WindowImpl::Of(child)->id) == nID) return child;
  }
  return nullptr;
}

int CWnd::GetDlgCtrlID() const { return static_cast<int>(m_pImpl->id); }

// WS_VISIBLE comes from the widget's own state, not the stored style. A shown child in a hidden
// parent has the bit, while IsWindowVisible says FALSE for it because that also needs the parents
// to be visible.
DWORD CWnd::GetStyle() const {
  DWORD style = m_pImpl->style & ~WS_VISIBLE;
  if (m_pImpl->window && !m_pImpl->window->isHidden()) style |= WS_VISIBLE;
  return style;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_hWnd) return 0;
  return WindowImpl::Call(this, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

// Sends to each child before that child's own descendants. The loop works on a copy and checks a
// child before each use, as a handler may destroy it, its siblings or this window.
void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep) {
  const std::vector<CWnd*> children = m_pImpl->children;
  for (CWnd* child : children) {
    if (!WindowImpl::Alive(child) || !child->m_hWnd) continue;
    child->SendMessage(message, wParam, lParam);
    if (bDeep && WindowImpl::Alive(child)) child->SendMessageToDescendants(message, wParam, lParam, TRUE);
  }
}

// Repeats the current message with the parameters it arrived with, so values a handler changed in
// its own arguments have no effect here. Outside a message the result is 0.
LRESULT CWnd::Default() {
  const WindowImpl::Message* current = m_pImpl->current;
  if (!current) return 0;
  return DefWindowProc(current->message, current->wParam, current->lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

// WM_COMMAND takes the command route through OnCommand instead of the message lookup. FALSE sends
// the message on to DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    if (pResult) *pResult = 0;
    return TRUE;
  }
  return platform::DispatchMessageToMap(*this, message, wParam, lParam, pResult);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // With wParam 0x00010064 and no lParam, this is command 100 from an accelerator, and the 1 is
  // dropped for CN_COMMAND. With a control in lParam, 0x03000064 is notification 0x0300 from
  // control 100.
  const UINT nID = LOWORD(wParam);
  // A menu (0) and an accelerator (1) are both plain commands; a control's notification keeps
  // its code.
  const int nCode = lParam == 0 ? CN_COMMAND : static_cast<int>(HIWORD(wParam));
  return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  WindowImpl* impl = m_pImpl.get();
  switch (message) {
    // Closing means destroying unless a handler steps in, so a window that wants to ask first must
    // handle WM_CLOSE.
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_ERASEBKGND: {
      auto* dc = reinterpret_cast<CDC*>(wParam);
      // 0 tells the sender that nothing was erased. wParam holds a CDC pointer here, not a device
      // context handle.
      if (!impl->background || !dc) return 0;
      CRect rc;
      GetClientRect(&rc);
      dc->FillSolidRect(&rc, *impl->background);
      return 1;
    }
    case WM_MOUSEACTIVATE:
      // A child asks its parent first; a nonzero answer there is the answer.
      if (impl->parent) {
        if (const LRESULT answer = impl->parent->SendMessage(WM_MOUSEACTIVATE, wParam, lParam)) return answer;
      }
      return MA_ACTIVATE;
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      // Climbs parent by parent until a window handles it; an owner is not asked.
      if (impl->parent) return impl->parent->SendMessage(message, wParam, lParam);
      return 0;
    case WM_RBUTTONUP: {
      // The button's position is in client coordinates, but WM_CONTEXTMENU carries screen
      // coordinates. wParam names the window clicked and stays the same while the message climbs.
      CPoint at(lParam);
      ClientToScreen(&at);
      SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), platform::PackPoint(at.x, at.y));
      return 0;
    }
    case WM_KEYDOWN:
      // The position (-1, -1) marks a menu asked for by keyboard, with no mouse position to open
      // at.
      if (wParam == VK_APPS)
        SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), platform::PackPoint(-1, -1));
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F10 && (platform::InputModifiers::Current() & Qt::ShiftModifier)) {
        SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), platform::PackPoint(-1, -1));
      } else if (wParam == VK_F4 && (HIWORD(static_cast<UINT_PTR>(lParam)) & KF_ALTDOWN)) {
        // Alt+F4 in any child closes its top-level window: WM_SYSCOMMAND there leads to WM_CLOSE,
        // and that to DestroyWindow, with a chance for handlers at each step.
        if (CWnd* top = GetTopLevelWindow()) top->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & SC_CODEMASK) == SC_CLOSE) SendMessage(WM_CLOSE);
      return 0;
    case WM_QUERYENDSESSION:
      // Agrees to the end of the session; a window with unsaved work must answer for itself.
      return TRUE;
    default:
      return 0;
  }
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  WindowImpl* impl = m_pImpl.get();
  if (!impl->window) return;
  QWidget* w = impl->window;
  if (!w->isWindow()) {
    w->setGeometry(x, y, std::max(nWidth, 0), std::max(nHeight, 0));
  } else if (!w->isMaximized() && !w->isFullScreen()) {
    // A top-level window's rectangle is its outer one, the window manager's frame included; a
    // maximized one is the window system's to size.
    const POINT origin = platform::PrimaryScreenOrigin();
    if (auto* placed = dynamic_cast<platform::PlacedWindow*>(w))
      placed->Placed(QRect(x + origin.x, y + origin.y, std::max(nWidth, 1), std::max(nHeight, 1)));
    const QSize margins = w->isVisible() ? w->frameGeometry().size() - w->geometry().size() : QSize();
    w->move(x + origin.x, y + origin.y);
    w->resize(std::max(nWidth - margins.width(), 1), std::max(nHeight - margins.height(), 1));
  }
  impl->Layout();
  // Layout may have sent WM_SIZE, and its handler may have destroyed the window.
  if (bRepaint && m_hWnd) impl->Invalidate(nullptr, true);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
  if (lpRect)
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top,
               bRepaint);
}

// Returns whether the window was shown before, not whether the call succeeded. Children have no
// maximized or minimized state, so those commands merely show them.
BOOL CWnd::ShowWindow(int nCmdShow) {
  QWidget* w = m_pImpl->window;
  if (!w) return FALSE;
  const BOOL wasVisible = w->isHidden() ? FALSE : TRUE;
  const bool topLevel = w->isWindow();
  switch (nCmdShow) {
    case SW_HIDE:
      w->hide();
      break;
    case SW_SHOWMAXIMIZED:
      if (topLevel)
        w->showMaximized();
      else
        w->show();
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      if (topLevel)
        w->showMinimized();
      else
        w->show();
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      if (topLevel)
        w->showNormal();
      else
        w->show();
      break;
    default:
      w->show();
      break;
  }
  // A change of state can change the size, so the client is laid out again, unless an event during
  // the change ended the window.
  if (m_hWnd) m_pImpl->Layout();
  return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
  return (m_pImpl->window && m_pImpl->window->isVisible()) ? TRUE : FALSE;
}

void CWnd::GetClientRect(LPRECT lpRect) const {
  if (!lpRect) return;
  const QWidget* c = m_pImpl->client;
  const QSize size = c ? m_pImpl->ToUnits(c->size()) : QSize();
  *lpRect = RECT{0, 0, size.width(), size.height()};
}

void CWnd::GetWindowRect(LPRECT lpRect) const {
  if (!lpRect) return;
  const QWidget* w = m_pImpl->window;
  if (!w) {
    *lpRect = RECT{};
    return;
  }
  const POINT origin = platform::PrimaryScreenOrigin();
  const QPoint at = w->mapToGlobal(QPoint(0, 0)) - QPoint(origin.x, origin.y);
  *lpRect = RECT{at.x(), at.y(), at.x() + w->width(), at.y() + w->height()};
}

// Converts from the window's units to Qt's, maps to the desktop and rounds, then makes the result
// relative to the primary screen. Without a client the point stays as it was.
void CWnd::ClientToScreen(LPPOINT lpPoint) const {
  const QWidget* c = m_pImpl->client;
  if (!lpPoint || !c) return;
  const POINT origin = platform::PrimaryScreenOrigin();
  const QPoint p = c->mapToGlobal(m_pImpl->FromUnits(QPoint(lpPoint->x, lpPoint->y))).toPoint() -
                   QPoint(origin.x, origin.y);
  *lpPoint = POINT{p.x(), p.y()};
}

void CWnd::SetWindowText(LPCTSTR lpszString) {
  // Kept apart from the widget's title, so GetWindowText also works while there is no widget.
  m_pImpl->text = lpszString;
  if (m_pImpl->window) m_pImpl->window->setWindowTitle(QString::fromLatin1(lpszString ? lpszString : ""));
}

void CWnd::GetWindowText(CString& rString) const { rString = m_pImpl->text; }

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
  // A null handle would ask for a timer that belongs to no window, and DestroyWindow, which stops
  // timers by handle, would not end it.
  return m_hWnd ? ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer) : 0;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

// The framework's handlers: the default processing of their message.
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
// Destroys the window by way of DefWindowProc; an override that does not call this keeps it open.
void CWnd::OnClose() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
// The default turns this into WM_CONTEXTMENU, so an override that omits it also gives up the
// context menu.
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
// Alt+F4 and Shift+F10 work through this default; an override should pass on the keys it does not
// use.
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnTimer(UINT) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
BOOL CWnd::OnQueryNewPalette() { return static_cast<BOOL>(Default()); }
void CWnd::OnPaletteChanged(CWnd*) { Default(); }
void CWnd::OnWinIniChange(LPCTSTR) { Default(); }
void CWnd::OnDisplayChange(UINT, int, int) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
BOOL CWnd::OnQueryEndSession() { return static_cast<BOOL>(Default()); }
void CWnd::OnEndSession(BOOL) { Default(); }
