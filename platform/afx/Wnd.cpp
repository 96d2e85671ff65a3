#include "platform/afx/Wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QThread>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/afx/WndPrivate.h"
#include "platform/win/Screen.h"

namespace platform {

namespace {

// Depth of window-message dispatch from Qt events: a widget must not be deleted under its own
// event handler, so destruction defers the deletion while any dispatch is in progress.
int g_dispatchDepth = 0;
struct DispatchScope {
  DispatchScope() { ++g_dispatchDepth; }
  ~DispatchScope() { --g_dispatchDepth; }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;
};

// Every window's widgets, for WindowFromWidget. User-interface thread only.
// Never destroyed, like the handle table: a window object with static storage may outlive it.
QHash<const QWidget*, CWnd*>& WidgetWindows() {
  static auto* map = new QHash<const QWidget*, CWnd*>;
  return *map;
}

// The window that last lost the focus, for the next WM_SETFOCUS's wParam.
HWND g_focusLeaving = nullptr;
// The keyboard modifiers of the input event being translated, for GetKeyState.
std::optional<Qt::KeyboardModifiers> g_inputModifiers;

int g_displayBitsOverride = 0;

LPARAM PackPoint(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

QEvent::Type PostedMessageType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}
QEvent::Type SentMessageType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class PostedMessageEvent : public QEvent {
 public:
  PostedMessageEvent(UINT m, WPARAM w, LPARAM l)
      : QEvent(PostedMessageType()), message(m), wParam(w), lParam(l) {}
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A message sent from another thread: the sender waits on the result, which is 0 when the
// window goes before the event is handled (the event is then destroyed unhandled).
class SentMessageEvent : public QEvent {
 public:
  SentMessageEvent(UINT m, WPARAM w, LPARAM l)
      : QEvent(SentMessageType()), message(m), wParam(w), lParam(l) {}
  ~SentMessageEvent() override {
    if (!answered) result.set_value(0);
  }
  void Answer(LRESULT value) {
    answered = true;
    result.set_value(value);
  }
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::promise<LRESULT> result;
  bool answered = false;
};

// Qt hands an event from the posting thread to the window's thread under its own locks, which
// the thread sanitizer cannot see into. Both sides also pass through this mutex, the poster after
// it has filled the event and the receiver before it reads one, so the hand-off is visibly
// ordered; it costs one uncontended lock per cross-thread message.
std::mutex& EventHandOff() {
  static auto* handOff = new std::mutex;  // never destroyed: workers may post during exit
  return *handOff;
}
void PublishEvent() { std::lock_guard lock(EventHandOff()); }

}  // namespace

// What stands behind a window's handle. Posts become Qt events for the window's bridge object,
// so they arrive on the window's thread, in order, once; when the window goes, the bridge goes
// and Qt drops what was still queued for it.
class WindowTarget : public MessageTarget {
 public:
  WindowTarget(CWnd* wnd, QObject* receiver) : m_wnd(wnd), m_receiver(receiver) {}

  void Post(UINT message, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard lock(m_mutex);
    if (!m_receiver) return;
    auto* event = new PostedMessageEvent(message, wParam, lParam);
    PublishEvent();
    QCoreApplication::postEvent(m_receiver, event);
  }

  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) override;

  CWnd* Window() const {
    std::lock_guard lock(m_mutex);
    return m_wnd;
  }
  void Detach() {
    std::lock_guard lock(m_mutex);
    m_wnd = nullptr;
    m_receiver = nullptr;
  }

 private:
  mutable std::mutex m_mutex;
  CWnd* m_wnd;
  QObject* m_receiver;
};

class WindowBridge : public QObject {
 public:
  WindowBridge(CWnd* wnd, QObject* parent) : QObject(parent), m_wnd(wnd) {}
  ~WindowBridge() override;

  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void Detach() { m_wnd = nullptr; }
  CWnd* Window() const { return m_wnd; }

 private:
  bool Paint(QPaintEvent* event);
  bool Mouse(QMouseEvent* event);
  bool Key(QKeyEvent* event);
  bool Wheel(QWheelEvent* event);

  CWnd* m_wnd;  // null once the window is destroyed
};

class WindowImpl {
 public:
  explicit WindowImpl(CWnd* self) : self(self) {}

  static WindowImpl* Of(const CWnd* wnd) { return wnd ? wnd->m_pImpl.get() : nullptr; }

  // The entry of every message: remembers it for Default() while the window procedure runs.
  static LRESULT Call(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowImpl* impl = Of(wnd);
    const Message current{message, wParam, lParam};
    const Message* outer = std::exchange(impl->current, &current);
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    // The window procedure may have deleted the object (a view's PostNcDestroy): the
    // bookkeeping is restored only through a pointer that the deletion cannot have left dangling.
    if (WindowImpl* still = Of(Alive(wnd))) still->current = outer;
    return result;
  }

  // wnd if it is still a window object known to the platform; guards against use after a
  // handler deleted it.
  static CWnd* Alive(CWnd* wnd);

  static NativeWindow DefaultNative(CWnd* self, const CREATESTRUCT& cs);
  static void WidgetsGone(CWnd* wnd);

  void Layout();
  void NotifySize();
  void TearDownWidgets();
  QScrollBar* EnsureBar(int nBar);
  void ApplyBar(int nBar);
  void SetBarShown(int nBar, bool shown);
  void OnBarAction(int nBar, int action);
  CWnd* TopLevel() const;

  struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  enum class Pending { None, NoErase, Erase };
  struct LastPress {
    Qt::MouseButton button = Qt::NoButton;
    quint64 time = 0;
    QPoint pos;
    bool wasDouble = false;
    bool valid = false;
  };
  struct Bar {
    QPointer<QScrollBar> bar;
    SCROLLINFO info;
    bool shown = false;
    bool disabled = false;
  };

  CWnd* self;
  QPointer<QWidget> window;
  QPointer<QWidget> client;
  bool layoutClient = true;
  bool translateInput = true;
  WindowBridge* bridge = nullptr;  // a child of window: goes with it
  std::shared_ptr<WindowTarget> target;
  CWnd* parent = nullptr;  // child windows
  CWnd* owner = nullptr;   // owned top-level windows
  std::vector<CWnd*> children;
  UINT id = 0;
  DWORD style = 0;
  CString text;
  const Message* current = nullptr;
  CDC* paintDC = nullptr;
  PAINTSTRUCT ps;
  Pending pending = Pending::None;
  bool created = false;  // WM_CREATE has been answered; WM_SIZE may flow
  std::optional<QSize> reportedSize;
  Bar bars[2];
  LastPress lastPress;
  std::optional<COLORREF> background;
  bool destroying = false;
};

namespace {
// Every live CWnd object, so a pointer can be checked before use after a handler ran.
QHash<const CWnd*, bool>& LiveWindows() {
  static auto* live = new QHash<const CWnd*, bool>;
  return *live;
}
}  // namespace

CWnd* WindowImpl::Alive(CWnd* wnd) { return LiveWindows().contains(wnd) ? wnd : nullptr; }

LRESULT WindowTarget::Send(UINT message, WPARAM wParam, LPARAM lParam) {
  std::unique_lock lock(m_mutex);
  if (!m_receiver || !m_wnd) return 0;
  if (QThread::currentThread() == m_receiver->thread()) {
    CWnd* wnd = m_wnd;
    lock.unlock();
    return WindowImpl::Call(wnd, message, wParam, lParam);
  }
  auto* event = new SentMessageEvent(message, wParam, lParam);
  std::future<LRESULT> answer = event->result.get_future();
  PublishEvent();
  QCoreApplication::postEvent(m_receiver, event);
  lock.unlock();
  return answer.get();
}

WindowBridge::~WindowBridge() {
  // Deleted with the widgets while the window still counts on them: Qt took the widgets away
  // (a parent widget went). The window is destroyed now, without them.
  if (m_wnd) WindowImpl::WidgetsGone(m_wnd);
}

bool WindowBridge::event(QEvent* event) {
  PublishEvent();  // the receiving half of the hand-off, before the event is read
  if (event->type() == PostedMessageType()) {
    auto* posted = static_cast<PostedMessageEvent*>(event);
    if (m_wnd) {
      DispatchScope scope;
      WindowImpl::Call(m_wnd, posted->message, posted->wParam, posted->lParam);
    }
    return true;
  }
  if (event->type() == SentMessageType()) {
    auto* sent = static_cast<SentMessageEvent*>(event);
    if (m_wnd) {
      DispatchScope scope;
      sent->Answer(WindowImpl::Call(m_wnd, sent->message, sent->wParam, sent->lParam));
    }
    return true;
  }
  return QObject::event(event);
}

namespace {

UINT MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  UINT flags = 0;
  if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
  if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

struct ButtonMessages {
  UINT down, up, dblclk;
};
std::optional<ButtonMessages> MessagesOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return ButtonMessages{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    case Qt::RightButton:
      return ButtonMessages{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
    case Qt::MiddleButton:
      return ButtonMessages{0x0207, 0x0208, 0x0209};
    default:
      return std::nullopt;
  }
}

UINT VirtualKeyOf(const QKeyEvent* event) {
  const int key = event->key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    if (event->modifiers() & Qt::KeypadModifier) return VK_NUMPAD0 + static_cast<UINT>(key - Qt::Key_0);
    return static_cast<UINT>('0' + (key - Qt::Key_0));
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
  // clang-format off
  switch (key) {
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Super_L: return VK_LWIN;
    case Qt::Key_Super_R: return VK_RWIN;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return (event->modifiers() & Qt::KeypadModifier) ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return (event->modifiers() & Qt::KeypadModifier) ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Comma: return VK_OEM_COMMA;
    case Qt::Key_Period: return (event->modifiers() & Qt::KeypadModifier) ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Slash: return VK_DIVIDE;
    default: return 0;
  }
  // clang-format on
}

bool IsTopLevelStyle(DWORD style) { return (style & WS_CHILD) == 0; }

}  // namespace

bool WindowBridge::eventFilter(QObject* watched, QEvent* event) {
  if (!m_wnd) return false;
  WindowImpl* impl = WindowImpl::Of(m_wnd);
  const bool onClient = watched == impl->client;
  const bool onWindow = watched == impl->window;
  if (!onClient && !onWindow) return false;
  DispatchScope scope;
  switch (event->type()) {
    case QEvent::Paint:
      if (onClient) return Paint(static_cast<QPaintEvent*>(event));
      if (!impl->layoutClient) return false;  // a window of its own kind paints itself
      if (impl->bars[SB_HORZ].shown && impl->bars[SB_VERT].shown) {
        // The square between two shown bars belongs to neither.
        QPainter painter(impl->window);
        const QRect c = impl->client->geometry();
        painter.fillRect(QRect(c.right() + 1, c.bottom() + 1, impl->window->width() - c.width(),
                               impl->window->height() - c.height()),
                         impl->window->palette().window());
      }
      return true;
    case QEvent::Resize:
      if (onWindow && impl->layoutClient && impl->window != impl->client) impl->Layout();
      if (onClient) impl->NotifySize();
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      if (onClient && impl->translateInput) return Mouse(static_cast<QMouseEvent*>(event));
      return false;
    case QEvent::Wheel:
      if (onClient && impl->translateInput) return Wheel(static_cast<QWheelEvent*>(event));
      return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (impl->translateInput) return Key(static_cast<QKeyEvent*>(event));
      return false;
    case QEvent::ContextMenu:
      // Context menus come from WM_RBUTTONUP and the keyboard as the window procedure decides.
      return onClient && impl->translateInput;
    case QEvent::FocusIn:
      if (onClient) {
        const HWND previous = std::exchange(g_focusLeaving, nullptr);
        WindowImpl::Call(m_wnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
      }
      return false;
    case QEvent::FocusOut:
      if (onClient) {
        g_focusLeaving = m_wnd->m_hWnd;
        CWnd* next = WindowFromWidget(QApplication::focusWidget());
        WindowImpl::Call(m_wnd, WM_KILLFOCUS, reinterpret_cast<WPARAM>(next ? next->m_hWnd : nullptr), 0);
      }
      return false;
    case QEvent::Close:
      if (onWindow) {
        // The window procedure decides: by default WM_CLOSE destroys the window.
        event->ignore();
        WindowImpl::Call(m_wnd, WM_CLOSE, 0, 0);
        return true;
      }
      return false;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      if (onWindow && impl->window->isWindow()) {
        const bool active = event->type() == QEvent::WindowActivate;
        WindowImpl::Call(m_wnd, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
        if (active && m_wnd) {
          if (WindowImpl::Call(m_wnd, WM_QUERYNEWPALETTE, 0, 0) && m_wnd) {
            // The palette changed: tell the other top-level windows, as the system does.
            const HWND changer = m_wnd->m_hWnd;
            std::vector<HWND> others;
            for (CWnd* other : WidgetWindows()) {
              WindowImpl* o = WindowImpl::Of(other);
              if (other != m_wnd && o->window && o->window->isWindow() && other->m_hWnd &&
                  std::find(others.begin(), others.end(), other->m_hWnd) == others.end()) {
                others.push_back(other->m_hWnd);
              }
            }
            // By handle: a handler may destroy windows on the way.
            for (HWND hwnd : others) {
              const auto w = reinterpret_cast<WPARAM>(changer);
              if (CWnd* other = CWnd::FromHandle(hwnd)) other->SendMessage(WM_PALETTECHANGED, w, 0);
              if (CWnd* other = CWnd::FromHandle(hwnd))
                other->SendMessageToDescendants(WM_PALETTECHANGED, w, 0);
            }
          }
        }
      }
      return false;
    default:
      return false;
  }
}

bool WindowBridge::Paint(QPaintEvent* event) {
  WindowImpl* impl = WindowImpl::Of(m_wnd);
  QPainter painter(impl->client);
  PainterDC dc(&painter);
  const bool erase = impl->pending != WindowImpl::Pending::NoErase;
  impl->pending = WindowImpl::Pending::None;
  const QRect r = event->rect();
  impl->ps.rcPaint = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  impl->ps.fErase = erase ? TRUE : FALSE;
  CDC* outer = std::exchange(impl->paintDC, &dc);
  if (erase) {
    const LRESULT erased =
        WindowImpl::Call(m_wnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<CDC*>(&dc)), 0);
    if (m_wnd) WindowImpl::Of(m_wnd)->ps.fErase = erased ? FALSE : TRUE;
  }
  if (m_wnd) WindowImpl::Call(m_wnd, WM_PAINT, 0, 0);
  if (m_wnd) WindowImpl::Of(m_wnd)->paintDC = outer;
  return true;
}

bool WindowBridge::Mouse(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const LPARAM where = PackPoint(at.x(), at.y());
  g_inputModifiers = event->modifiers();
  struct Reset {
    ~Reset() { g_inputModifiers.reset(); }
  } reset;
  if (event->type() == QEvent::MouseMove) {
    WindowImpl::Call(m_wnd, WM_MOUSEMOVE, MouseFlags(event->buttons(), event->modifiers()), where);
    return true;
  }
  const auto messages = MessagesOf(event->button());
  if (!messages) return true;
  const UINT flags = MouseFlags(event->buttons(), event->modifiers());
  if (event->type() == QEvent::MouseButtonRelease) {
    WindowImpl::Call(m_wnd, messages->up, flags, where);
    return true;
  }
  // Double clicks are decided here, as the system decides them: the second press of the same
  // button soon enough and near enough becomes the double-click message instead of a press, and
  // a third press is a press again. Qt follows such a press with its own double-click event at
  // the same moment, which then adds nothing. A double-click event of Qt's without that press
  // (as QTest sends it) is the second press when a plain press of the button came before it,
  // and a press of its own otherwise.
  WindowImpl::LastPress& last = WindowImpl::Of(m_wnd)->lastPress;
  const auto time = event->timestamp();
  const QPoint global = event->globalPosition().toPoint();
  const bool sameButton = last.valid && last.button == event->button();
  bool isDouble = false;
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (sameButton && last.time == time) return true;
    isDouble = sameButton && !last.wasDouble;
  } else {
    // The same measures as Qt's own double-click detection, so the two never disagree.
    const QStyleHints* hints = QGuiApplication::styleHints();
    const QPoint moved = global - last.pos;
    isDouble = sameButton && !last.wasDouble && time >= last.time &&
               time - last.time < static_cast<quint64>(hints->mouseDoubleClickInterval()) &&
               std::abs(moved.x()) <= hints->mouseDoubleClickDistance() &&
               std::abs(moved.y()) <= hints->mouseDoubleClickDistance();
  }
  last = WindowImpl::LastPress{event->button(), time, global, isDouble, true};
  const UINT press = isDouble ? messages->dblclk : messages->down;
  // The activation query comes before the press, for every child window and for a top-level
  // window that is not yet active; its answer may activate the top-level window and may eat
  // the press.
  CWnd* top = WindowImpl::Of(m_wnd)->TopLevel();
  QWidget* topWidget = WindowWidget(top);
  if (top != m_wnd || (topWidget && !topWidget->isActiveWindow())) {
    const LRESULT answer =
        WindowImpl::Call(m_wnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top ? top->m_hWnd : nullptr),
                         MAKELPARAM(static_cast<WORD>(HTCLIENT), static_cast<WORD>(press)));
    if (!m_wnd) return true;
    if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) {
      topWidget = WindowWidget(WindowImpl::Of(m_wnd)->TopLevel());
      if (topWidget && !topWidget->isActiveWindow()) topWidget->activateWindow();
    }
    if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return true;
  }
  WindowImpl::Call(m_wnd, press, flags, where);
  return true;
}

bool WindowBridge::Key(QKeyEvent* event) {
  g_inputModifiers = event->modifiers();
  struct Reset {
    ~Reset() { g_inputModifiers.reset(); }
  } reset;
  const UINT vk = VirtualKeyOf(event);
  const bool down = event->type() == QEvent::KeyPress;
  const bool alt = event->modifiers() & Qt::AltModifier;
  const bool sys = alt || vk == VK_F10;
  UINT keyFlags = 0;
  if (alt) keyFlags |= KF_ALTDOWN;
  if (event->isAutoRepeat()) keyFlags |= KF_REPEAT;
  if (!down) keyFlags |= KF_UP | KF_REPEAT;
  const LPARAM lParam =
      MAKELPARAM(static_cast<WORD>(std::max(event->count(), 1)), static_cast<WORD>(keyFlags));
  if (vk) {
    const UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    WindowImpl::Call(m_wnd, message, vk, lParam);
    if (!m_wnd) return true;
  }
  if (down && !sys) {
    const QString text = event->text();
    if (text.size() == 1 && text.at(0).unicode() < 0x100 && text.at(0).unicode() != 0x7F) {
      WindowImpl::Call(m_wnd, WM_CHAR, text.at(0).unicode(), lParam);
    }
  }
  return true;
}

bool WindowBridge::Wheel(QWheelEvent* event) {
  g_inputModifiers = event->modifiers();
  struct Reset {
    ~Reset() { g_inputModifiers.reset(); }
  } reset;
  const QPoint global = event->globalPosition().toPoint();
  const UINT flags = MouseFlags(event->buttons(), event->modifiers());
  const QPoint delta = event->angleDelta();
  if (delta.y() != 0) {
    WindowImpl::Call(m_wnd, WM_MOUSEWHEEL,
                     static_cast<WPARAM>(MAKELPARAM(static_cast<WORD>(flags),
                                                    static_cast<WORD>(static_cast<short>(delta.y())))),
                     PackPoint(global.x(), global.y()));
  }
  if (delta.x() != 0 && m_wnd) {
    WindowImpl::Call(m_wnd, WM_MOUSEHWHEEL,
                     static_cast<WPARAM>(MAKELPARAM(static_cast<WORD>(flags),
                                                    static_cast<WORD>(static_cast<short>(delta.x())))),
                     PackPoint(global.x(), global.y()));
  }
  return true;
}

namespace {

// Sends a message to every top-level window and all of their descendants, by handle, since a
// handler may destroy windows on the way.
void BroadcastToAllWindows(UINT message, WPARAM wParam, LPARAM lParam) {
  std::vector<HWND> tops;
  for (CWnd* wnd : WidgetWindows()) {
    WindowImpl* impl = WindowImpl::Of(wnd);
    if (wnd->m_hWnd && impl->window && impl->window->isWindow() &&
        std::find(tops.begin(), tops.end(), wnd->m_hWnd) == tops.end()) {
      tops.push_back(wnd->m_hWnd);
    }
  }
  for (HWND hwnd : tops) {
    if (CWnd* wnd = CWnd::FromHandle(hwnd)) wnd->SendMessage(message, wParam, lParam);
    if (CWnd* wnd = CWnd::FromHandle(hwnd)) wnd->SendMessageToDescendants(message, wParam, lParam);
  }
}

// Turns changes of the desktop's settings (the application font or palette, the screens) into
// WM_WININICHANGE for every window, as the system tells every top-level window.
class SettingsWatcher : public QObject {
 public:
  SettingsWatcher() {
    QCoreApplication::instance()->installEventFilter(this);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const auto changed = [] { BroadcastToAllWindows(WM_WININICHANGE, 0, 0); };
    connect(app, &QGuiApplication::primaryScreenChanged, this, changed);
    connect(app, &QGuiApplication::screenAdded, this, changed);
    connect(app, &QGuiApplication::screenRemoved, this, changed);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      connect(screen, &QScreen::geometryChanged, this, changed);
      connect(screen, &QScreen::logicalDotsPerInchChanged, this, changed);
    }
  }
  static void Ensure() {
    static QPointer<SettingsWatcher> watcher;
    if (!watcher && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      watcher = new SettingsWatcher;
      watcher->setParent(QCoreApplication::instance());
    }
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && (event->type() == QEvent::ApplicationFontChange ||
                                                    event->type() == QEvent::ApplicationPaletteChange)) {
      DispatchScope scope;
      BroadcastToAllWindows(WM_WININICHANGE, 0, 0);
    }
    return false;
  }
};

}  // namespace

CWnd* WindowImpl::TopLevel() const {
  CWnd* w = self;
  while (WindowImpl* impl = Of(w)) {
    if (!impl->parent) break;
    w = impl->parent;
  }
  return w;
}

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
  if (bars[SB_HORZ].bar) bars[SB_HORZ].bar->setGeometry(0, ht, w, extent);
  if (bars[SB_VERT].bar) bars[SB_VERT].bar->setGeometry(w, 0, extent, ht);
  NotifySize();
}

void WindowImpl::NotifySize() {
  if (!created || !client || !self->m_hWnd) return;
  const QSize size = client->size();
  if (reportedSize == size) return;
  reportedSize = size;
  UINT type = SIZE_RESTORED;
  if (window && window->isWindow()) {
    if (window->isMinimized())
      type = SIZE_MINIMIZED;
    else if (window->isMaximized())
      type = SIZE_MAXIMIZED;
  }
  Call(self, WM_SIZE, type, PackPoint(size.width(), size.height()));
}

QScrollBar* WindowImpl::EnsureBar(int nBar) {
  Bar& b = bars[nBar];
  if (b.bar || !window || !layoutClient || window == client) return b.bar;
  b.bar = new QScrollBar(nBar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, window);
  b.bar->setFocusPolicy(Qt::NoFocus);
  b.bar->hide();
  QObject::connect(b.bar, &QAbstractSlider::actionTriggered, b.bar,
                   [this, nBar](int action) { OnBarAction(nBar, action); });
  QObject::connect(b.bar, &QAbstractSlider::sliderReleased, b.bar, [this, nBar] {
    DispatchScope scope;
    CWnd* wnd = self;
    const UINT message = nBar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    const int pos = bars[nBar].bar ? bars[nBar].bar->sliderPosition() : bars[nBar].info.nPos;
    Call(wnd, message, MAKELPARAM(static_cast<WORD>(SB_THUMBPOSITION), static_cast<WORD>(pos)), 0);
    if (Alive(wnd) && wnd->m_hWnd) Call(wnd, message, MAKELPARAM(static_cast<WORD>(SB_ENDSCROLL), 0), 0);
  });
  ApplyBar(nBar);
  return b.bar;
}

void WindowImpl::OnBarAction(int nBar, int action) {
  Bar& b = bars[nBar];
  if (!b.bar || !self->m_hWnd) return;
  UINT code = SB_ENDSCROLL;
  int pos = b.info.nPos;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      code = SB_LINEDOWN;
      break;
    case QAbstractSlider::SliderSingleStepSub:
      code = SB_LINEUP;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      code = SB_PAGEDOWN;
      break;
    case QAbstractSlider::SliderPageStepSub:
      code = SB_PAGEUP;
      break;
    case QAbstractSlider::SliderToMinimum:
      code = SB_TOP;
      break;
    case QAbstractSlider::SliderToMaximum:
      code = SB_BOTTOM;
      break;
    case QAbstractSlider::SliderMove:
      code = SB_THUMBTRACK;
      pos = b.bar->sliderPosition();
      break;
    default:
      return;
  }
  // The bar moves only where the window puts it, as the system's scroll bars do.
  b.bar->setSliderPosition(b.info.nPos);
  DispatchScope scope;
  Call(self, nBar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL,
       MAKELPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), 0);
}

namespace {
int MaxScrollPos(const SCROLLINFO& info) {
  const int top = info.nMax - std::max(static_cast<int>(info.nPage) - 1, 0);
  return std::max(top, info.nMin);
}
}  // namespace

void WindowImpl::ApplyBar(int nBar) {
  Bar& b = bars[nBar];
  if (!b.bar) return;
  const QSignalBlocker quiet(b.bar);
  b.bar->setRange(b.info.nMin, MaxScrollPos(b.info));
  b.bar->setPageStep(std::max(1, static_cast<int>(b.info.nPage)));
  b.bar->setSingleStep(1);
  b.bar->setValue(b.info.nPos);
  b.bar->setSliderPosition(b.info.nPos);
  b.bar->setEnabled(!b.disabled);
}

void WindowImpl::SetBarShown(int nBar, bool shown) {
  Bar& b = bars[nBar];
  if (shown && !EnsureBar(nBar)) return;
  if (b.shown == shown) return;
  b.shown = shown;
  if (b.bar) b.bar->setVisible(shown);
  Layout();
}

void WindowImpl::TearDownWidgets() {
  QWidget* doomed = window;
  for (QWidget* w : {static_cast<QWidget*>(window), static_cast<QWidget*>(client)}) {
    if (w) {
      w->removeEventFilter(bridge);
      WidgetWindows().remove(w);
    }
  }
  if (bridge) bridge->Detach();
  bridge = nullptr;
  window = nullptr;
  client = nullptr;
  for (Bar& b : bars) b = Bar{};
  if (!doomed) return;
  doomed->hide();
  if (g_dispatchDepth > 0 || QThread::currentThread()->loopLevel() > 0) {
    doomed->deleteLater();
  } else {
    delete doomed;
  }
}

NativeWindow WindowImpl::DefaultNative(CWnd* self, const CREATESTRUCT& cs) {
  CWnd* parent = CWnd::FromHandle(cs.hwndParent);
  QWidget* outer = nullptr;
  const DWORD style = static_cast<DWORD>(cs.style);
  if (!platform::IsTopLevelStyle(style)) {
    outer = new QWidget(ClientWidget(parent));
  } else {
    QWidget* ownerWidget = WindowWidget(parent);
    Qt::WindowFlags flags = Qt::Window;
    if ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
    outer = new QWidget(ownerWidget ? ownerWidget->window() : nullptr, flags);
  }
  (void)self;
  outer->setAttribute(Qt::WA_OpaquePaintEvent);
  auto* client = new QWidget(outer);
  // A window paints all of its client area itself (erasing is its own business) and takes the
  // keyboard focus only when asked (SetFocus), never by Qt's click or tab policy.
  client->setAttribute(Qt::WA_OpaquePaintEvent);
  client->setFocusPolicy(Qt::NoFocus);
  return {outer, client, true, true};
}

void WindowImpl::WidgetsGone(CWnd* wnd) {
  WindowImpl* impl = Of(wnd);
  // The widgets are half-destroyed: let go of them before anything can reach them.
  if (impl->window) WidgetWindows().remove(impl->window);
  if (impl->client) WidgetWindows().remove(impl->client);
  impl->window = nullptr;
  impl->client = nullptr;
  impl->bridge = nullptr;
  for (Bar& b : impl->bars) b = Bar{};
  wnd->DestroyWindow();
}

QWidget* WindowWidget(const CWnd* wnd) {
  WindowImpl* impl = WindowImpl::Of(wnd);
  return impl ? impl->window.data() : nullptr;
}

QWidget* ClientWidget(const CWnd* wnd) {
  WindowImpl* impl = WindowImpl::Of(wnd);
  return impl ? impl->client.data() : nullptr;
}

CWnd* WindowFromWidget(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    auto it = WidgetWindows().constFind(w);
    if (it != WidgetWindows().constEnd()) return it.value();
  }
  return nullptr;
}

CDC* CurrentPaintDC(const CWnd* wnd, PAINTSTRUCT* ps) {
  WindowImpl* impl = WindowImpl::Of(wnd);
  if (!impl || !impl->paintDC) return nullptr;
  if (ps) *ps = impl->ps;
  return impl->paintDC;
}

QPainter* PainterOf(const CDC* dc) { return DCAccess::Painter(dc); }

void SetWindowBackground(CWnd* wnd, std::optional<COLORREF> colour) {
  if (WindowImpl* impl = WindowImpl::Of(wnd)) impl->background = colour;
}

int DisplayBitsPerPixel() {
  if (g_displayBitsOverride) return g_displayBitsOverride;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->depth();
  }
  return 32;
}

void OverrideDisplayBitsPerPixel(int bits) { g_displayBitsOverride = bits; }

}  // namespace platform

using platform::WindowImpl;

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() : m_pImpl(std::make_unique<WindowImpl>(this)) { platform::LiveWindows().insert(this, true); }

CWnd::~CWnd() {
  if (m_hWnd) DestroyWindow();
  platform::LiveWindows().remove(this);
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  auto target = std::dynamic_pointer_cast<platform::WindowTarget>(platform::LookupWindowHandle(hWnd));
  return target ? target->Window() : nullptr;
}

CWnd* CWnd::GetFocus() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  return platform::WindowFromWidget(QApplication::focusWidget());
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, CCreateContext* pContext) {
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr, nID, pContext);
}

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
  if (!PreCreateWindow(cs)) return FALSE;

  const DWORD style = static_cast<DWORD>(cs.style);
  CWnd* parent = FromHandle(cs.hwndParent);
  if (!platform::IsTopLevelStyle(style) && !platform::ClientWidget(parent))
    return FALSE;  // a child needs a live parent
  platform::SettingsWatcher::Ensure();
  platform::NativeWindow native = CreateNativeWindow(cs);
  if (!native.window) return FALSE;
  if (!native.client) native.client = native.window;

  WindowImpl* impl = m_pImpl.get();
  impl->window = native.window;
  impl->client = native.client;
  impl->layoutClient = native.layoutClient;
  impl->translateInput = native.translateInput;
  impl->style = style;
  impl->id = platform::IsTopLevelStyle(style) ? 0 : static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs.hMenu));
  impl->text = cs.lpszName;
  impl->created = false;
  impl->reportedSize.reset();
  impl->pending = WindowImpl::Pending::None;
  if (platform::IsTopLevelStyle(style)) {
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
  m_hWnd = platform::RegisterWindowHandle(impl->target);

  if (!platform::IsTopLevelStyle(style)) {
    native.window->setGeometry(cs.x, cs.y, std::max(cs.cx, 0), std::max(cs.cy, 0));
  } else {
    if (cs.x != CW_USEDEFAULT) {
      const POINT origin = platform::PrimaryScreenOrigin();
      native.window->move(cs.x + origin.x, cs.y + origin.y);
    }
    if (cs.cx != CW_USEDEFAULT) native.window->resize(std::max(cs.cx, 1), std::max(cs.cy, 1));
  }
  if (cs.lpszName) native.window->setWindowTitle(QString::fromLatin1(cs.lpszName));
  if (style & WS_DISABLED) native.window->setEnabled(false);
  impl->Layout();

  if (WindowImpl::Call(this, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow();
    return FALSE;
  }
  if (!m_hWnd) return FALSE;  // WM_CREATE's handler destroyed the window
  impl->created = true;
  impl->NotifySize();
  if (m_hWnd && (style & WS_VISIBLE)) ShowWindow((style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
  return m_hWnd ? TRUE : FALSE;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

platform::NativeWindow CWnd::CreateNativeWindow(const CREATESTRUCT& cs) {
  return WindowImpl::DefaultNative(this, cs);
}

BOOL CWnd::DestroyWindow() {
  WindowImpl* impl = m_pImpl.get();
  if (!m_hWnd || impl->destroying) return FALSE;
  impl->destroying = true;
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
  for (CWnd* child : impl->children) WindowImpl::Of(child)->parent = nullptr;
  impl->children.clear();
  impl->parent = nullptr;
  impl->owner = nullptr;
  if (impl->target) impl->target->Detach();
  platform::ReleaseWindowHandle(hwnd);
  impl->target.reset();
  m_hWnd = nullptr;
  if (platform::g_focusLeaving == hwnd) platform::g_focusLeaving = nullptr;
  impl->TearDownWidgets();
  impl->created = false;
  impl->paintDC = nullptr;
  impl->destroying = false;
  PostNcDestroy();
  return TRUE;
}

void CWnd::PostNcDestroy() {}

CWnd* CWnd::GetParent() const {
  const WindowImpl* impl = m_pImpl.get();
  return impl->parent ? impl->parent : impl->owner;
}

CWnd* CWnd::GetTopLevelParent() const {
  if (!m_hWnd) return nullptr;
  CWnd* w = const_cast<CWnd*>(this);
  while (CWnd* up = w->GetParent()) w = up;
  return w;
}

CWnd* CWnd::GetTopLevelWindow() const { return m_hWnd ? m_pImpl->TopLevel() : nullptr; }

CWnd* CWnd::GetDlgItem(int nID) const {
  for (CWnd* child : m_pImpl->children) {
    if (static_cast<int>(WindowImpl::Of(child)->id) == nID) return child;
  }
  return nullptr;
}

int CWnd::GetDlgCtrlID() const { return static_cast<int>(m_pImpl->id); }

int CWnd::SetDlgCtrlID(int nID) {
  return static_cast<int>(std::exchange(m_pImpl->id, static_cast<UINT>(nID)));
}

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

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep) {
  const std::vector<CWnd*> children = m_pImpl->children;
  for (CWnd* child : children) {
    if (!WindowImpl::Alive(child) || !child->m_hWnd) continue;
    child->SendMessage(message, wParam, lParam);
    if (bDeep && WindowImpl::Alive(child)) child->SendMessageToDescendants(message, wParam, lParam, TRUE);
  }
}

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

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    if (pResult) *pResult = 0;
    return TRUE;
  }
  return platform::DispatchMessageToMap(*this, message, wParam, lParam, pResult);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT nID = LOWORD(wParam);
  // A menu (0) and an accelerator (1) are both plain commands; a control's notification keeps
  // its code.
  const int nCode = lParam == 0 ? CN_COMMAND : static_cast<int>(HIWORD(wParam));
  return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  WindowImpl* impl = m_pImpl.get();
  switch (message) {
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_ERASEBKGND: {
      auto* dc = reinterpret_cast<CDC*>(wParam);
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
      if (impl->parent) return impl->parent->SendMessage(message, wParam, lParam);
      return 0;
    case WM_RBUTTONUP: {
      CPoint at(lParam);
      ClientToScreen(&at);
      SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), platform::PackPoint(at.x, at.y));
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_APPS)
        SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), platform::PackPoint(-1, -1));
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0) {
        SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), platform::PackPoint(-1, -1));
      } else if (wParam == VK_F4 && (HIWORD(static_cast<UINT_PTR>(lParam)) & KF_ALTDOWN)) {
        if (CWnd* top = GetTopLevelWindow()) top->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(WM_CLOSE);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    default:
      return 0;
  }
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  WindowImpl* impl = m_pImpl.get();
  if (!impl->window) return;
  const POINT origin = impl->window->isWindow() ? platform::PrimaryScreenOrigin() : POINT{};
  impl->window->setGeometry(x + origin.x, y + origin.y, std::max(nWidth, 0), std::max(nHeight, 0));
  impl->Layout();
  if (bRepaint && m_hWnd) Invalidate(TRUE);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
  if (lpRect)
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top,
               bRepaint);
}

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
  if (m_hWnd) m_pImpl->Layout();
  return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
  return (m_pImpl->window && m_pImpl->window->isVisible()) ? TRUE : FALSE;
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
  QWidget* w = m_pImpl->window;
  if (!w) return FALSE;
  const BOOL wasDisabled = w->isEnabled() ? FALSE : TRUE;
  w->setEnabled(bEnable != FALSE);
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
  return (m_pImpl->window && m_pImpl->window->isEnabled()) ? TRUE : FALSE;
}

void CWnd::UpdateWindow() {
  QWidget* c = m_pImpl->client;
  if (c && c->isVisible()) c->repaint();
}

void CWnd::Invalidate(BOOL bErase) { InvalidateRect(nullptr, bErase); }

void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) {
  WindowImpl* impl = m_pImpl.get();
  if (!impl->client) return;
  if (bErase) {
    impl->pending = WindowImpl::Pending::Erase;
  } else if (impl->pending == WindowImpl::Pending::None) {
    impl->pending = WindowImpl::Pending::NoErase;
  }
  if (lpRect) {
    impl->client->update(
        QRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top));
  } else {
    impl->client->update();
  }
}

void CWnd::GetClientRect(LPRECT lpRect) const {
  if (!lpRect) return;
  const QWidget* c = m_pImpl->client;
  *lpRect = c ? RECT{0, 0, c->width(), c->height()} : RECT{};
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

void CWnd::ClientToScreen(LPPOINT lpPoint) const {
  const QWidget* c = m_pImpl->client;
  if (!lpPoint || !c) return;
  const POINT origin = platform::PrimaryScreenOrigin();
  const QPoint p = c->mapToGlobal(QPoint(lpPoint->x, lpPoint->y)) - QPoint(origin.x, origin.y);
  *lpPoint = POINT{p.x(), p.y()};
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const {
  const QWidget* c = m_pImpl->client;
  if (!lpPoint || !c) return;
  const POINT origin = platform::PrimaryScreenOrigin();
  const QPoint p = c->mapFromGlobal(QPoint(lpPoint->x + origin.x, lpPoint->y + origin.y));
  *lpPoint = POINT{p.x(), p.y()};
}

CWnd* CWnd::SetFocus() {
  CWnd* previous = GetFocus();
  QWidget* c = m_pImpl->client;
  if (!c) return previous;
  // The system activates the top-level window of the window that takes the focus.
  QWidget* top = c->window();
  if (!top->isActiveWindow()) top->activateWindow();
  c->setFocus(Qt::OtherFocusReason);
  return previous;
}

void CWnd::SetWindowText(LPCTSTR lpszString) {
  m_pImpl->text = lpszString;
  if (m_pImpl->window) m_pImpl->window->setWindowTitle(QString::fromLatin1(lpszString ? lpszString : ""));
}

int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const {
  if (!lpszStringBuf || nMaxCount <= 0) return 0;
  const std::string& text = m_pImpl->text.str();
  const auto n = std::min(text.size(), static_cast<std::size_t>(nMaxCount - 1));
  std::memcpy(lpszStringBuf, text.data(), n);
  lpszStringBuf[n] = '\0';
  return static_cast<int>(n);
}

void CWnd::GetWindowText(CString& rString) const { rString = m_pImpl->text; }

int CWnd::GetWindowTextLength() const { return m_pImpl->text.GetLength(); }

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
  return m_hWnd ? ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer) : 0;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

void CWnd::ShowScrollBar(UINT nBar, BOOL bShow) {
  if (!m_hWnd) return;
  if (nBar == SB_HORZ || nBar == SB_BOTH) m_pImpl->SetBarShown(SB_HORZ, bShow != FALSE);
  if (nBar == SB_VERT || nBar == SB_BOTH) m_pImpl->SetBarShown(SB_VERT, bShow != FALSE);
}

BOOL CWnd::IsScrollBarVisible(int nBar) const {
  if (nBar != SB_HORZ && nBar != SB_VERT) return FALSE;
  return m_pImpl->bars[nBar].shown ? TRUE : FALSE;
}

BOOL CWnd::SetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, BOOL) {
  if (!m_hWnd || !lpScrollInfo || (nBar != SB_HORZ && nBar != SB_VERT)) return FALSE;
  WindowImpl::Bar& b = m_pImpl->bars[nBar];
  const UINT mask = lpScrollInfo->fMask;
  if (mask & SIF_RANGE) {
    b.info.nMin = lpScrollInfo->nMin;
    b.info.nMax = lpScrollInfo->nMax;
  }
  if (mask & SIF_PAGE) b.info.nPage = lpScrollInfo->nPage;
  if (mask & SIF_POS) b.info.nPos = lpScrollInfo->nPos;
  b.info.nPos = std::clamp(b.info.nPos, b.info.nMin, platform::MaxScrollPos(b.info));
  if (mask & (SIF_RANGE | SIF_PAGE)) {
    const int span = b.info.nMax - b.info.nMin;
    const bool needed = span > 0 && (b.info.nPage == 0 || static_cast<int>(b.info.nPage) <= span);
    if (mask & SIF_DISABLENOSCROLL) {
      b.disabled = !needed;
      m_pImpl->SetBarShown(nBar, true);
    } else {
      b.disabled = false;
      m_pImpl->SetBarShown(nBar, needed);
    }
  }
  m_pImpl->ApplyBar(nBar);
  return TRUE;
}

BOOL CWnd::GetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, UINT nMask) const {
  if (!lpScrollInfo || (nBar != SB_HORZ && nBar != SB_VERT)) return FALSE;
  const WindowImpl::Bar& b = m_pImpl->bars[nBar];
  if (nMask & SIF_RANGE) {
    lpScrollInfo->nMin = b.info.nMin;
    lpScrollInfo->nMax = b.info.nMax;
  }
  if (nMask & SIF_PAGE) lpScrollInfo->nPage = b.info.nPage;
  if (nMask & SIF_POS) lpScrollInfo->nPos = b.info.nPos;
  if (nMask & SIF_TRACKPOS) lpScrollInfo->nTrackPos = b.bar ? b.bar->sliderPosition() : b.info.nPos;
  lpScrollInfo->fMask = nMask;
  return TRUE;
}

int CWnd::SetScrollPos(int nBar, int nPos, BOOL bRedraw) {
  if (nBar != SB_HORZ && nBar != SB_VERT) return 0;
  const int previous = m_pImpl->bars[nBar].info.nPos;
  SCROLLINFO info;
  info.fMask = SIF_POS;
  info.nPos = nPos;
  SetScrollInfo(nBar, &info, bRedraw);
  return previous;
}

int CWnd::GetScrollPos(int nBar) const {
  if (nBar != SB_HORZ && nBar != SB_VERT) return 0;
  return m_pImpl->bars[nBar].info.nPos;
}

void CWnd::SetScrollRange(int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
  SCROLLINFO info;
  info.fMask = SIF_RANGE;
  info.nMin = nMinPos;
  info.nMax = nMaxPos;
  SetScrollInfo(nBar, &info, bRedraw);
}

void CWnd::GetScrollRange(int nBar, int* lpMinPos, int* lpMaxPos) const {
  if (nBar != SB_HORZ && nBar != SB_VERT) return;
  if (lpMinPos) *lpMinPos = m_pImpl->bars[nBar].info.nMin;
  if (lpMaxPos) *lpMaxPos = m_pImpl->bars[nBar].info.nMax;
}

int CWnd::GetScrollLimit(int nBar) const {
  if (nBar != SB_HORZ && nBar != SB_VERT) return 0;
  return platform::MaxScrollPos(m_pImpl->bars[nBar].info);
}

// The framework's handlers: the default processing of their message.
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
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
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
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
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
BOOL CWnd::OnQueryEndSession() { return static_cast<BOOL>(Default()); }
void CWnd::OnEndSession(BOOL) { Default(); }

// Handle-level window functions.

namespace {
// The desktop's handle: nothing is ever delivered to it.
class DesktopTarget : public platform::MessageTarget {
 public:
  void Post(UINT, WPARAM, LPARAM) override {}
  LRESULT Send(UINT, WPARAM, LPARAM) override { return 0; }
};
}  // namespace

HWND GetDesktopWindow() {
  static const HWND desktop = platform::RegisterWindowHandle(std::make_shared<DesktopTarget>());
  return desktop;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  if (hwnd && hwnd == GetDesktopWindow()) {
    QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    if (!screen) return FALSE;
    const QRect g = screen->geometry();
    *rect = RECT{0, 0, g.width(), g.height()};
    return TRUE;
  }
  CWnd* wnd = CWnd::FromHandle(hwnd);
  if (!wnd) return FALSE;
  wnd->GetClientRect(rect);
  return TRUE;
}

HWND GetFocus() {
  CWnd* wnd = CWnd::GetFocus();
  return wnd ? wnd->m_hWnd : nullptr;
}

HWND GetParent(HWND hwnd) {
  CWnd* wnd = CWnd::FromHandle(hwnd);
  CWnd* parent = wnd ? wnd->GetParent() : nullptr;
  return parent ? parent->m_hWnd : nullptr;
}

short GetKeyState(int nVirtKey) {
  constexpr short kDown = static_cast<short>(0x8000);
  const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  const Qt::KeyboardModifiers mods = platform::g_inputModifiers
                                         ? *platform::g_inputModifiers
                                         : (gui ? QGuiApplication::keyboardModifiers() : Qt::NoModifier);
  const Qt::MouseButtons buttons = gui ? QGuiApplication::mouseButtons() : Qt::NoButton;
  switch (nVirtKey) {
    case VK_SHIFT:
      return (mods & Qt::ShiftModifier) ? kDown : 0;
    case VK_CONTROL:
      return (mods & Qt::ControlModifier) ? kDown : 0;
    case VK_MENU:
      return (mods & Qt::AltModifier) ? kDown : 0;
    case VK_LBUTTON:
      return (buttons & Qt::LeftButton) ? kDown : 0;
    case VK_RBUTTON:
      return (buttons & Qt::RightButton) ? kDown : 0;
    case VK_MBUTTON:
      return (buttons & Qt::MiddleButton) ? kDown : 0;
    default:
      return 0;
  }
}

COLORREF GetSysColor(int index) {
  auto rgb = [](const QColor& c) {
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
  };
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return index == COLOR_WINDOW ? RGB(255, 255, 255) : RGB(192, 192, 192);
  }
  const QPalette palette = QApplication::palette();
  switch (index) {
    case COLOR_WINDOW:
      return rgb(palette.color(QPalette::Base));
    case COLOR_WINDOWTEXT:
      return rgb(palette.color(QPalette::Text));
    case COLOR_BTNFACE:
      return rgb(palette.color(QPalette::Button));
    case COLOR_BTNTEXT:
      return rgb(palette.color(QPalette::ButtonText));
    case COLOR_SCROLLBAR:
      return rgb(palette.color(QPalette::Mid));
    case COLOR_BACKGROUND:
      return rgb(palette.color(QPalette::Window));
    default:
      return rgb(palette.color(QPalette::Window));
  }
}
