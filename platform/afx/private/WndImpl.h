#pragma once
// For the window core only (Wnd*.cpp, Desktop.cpp): what stands behind a CWnd, and the few
// registries the pieces of the core share. Each piece reaches the others only through the
// operations named here.

#include <QGuiApplication>
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QScrollBar>
#include <QSize>
#include <QWidget>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/afx/private/WndPrivate.h"

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QWheelEvent;

namespace platform {

// Depth of window-message dispatch from Qt events: a widget must not be deleted under its own
// event handler, so destruction defers the deletion while any dispatch is in progress.
class DispatchScope {
 public:
  DispatchScope() { ++depth; }
  ~DispatchScope() { --depth; }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;
  static bool Active() { return depth > 0; }

 private:
  static inline int depth = 0;
};

// Every window's widgets, for WindowFromWidget. User-interface thread only.
// Never destroyed, like the handle table: a window object with static storage may outlive it.
QHash<const QWidget*, CWnd*>& WidgetWindows();

inline LPARAM PackPoint(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

inline bool IsTopLevelStyle(DWORD style) { return (style & WS_CHILD) == 0; }

// Sends a message to every top-level window but except (none when null) and to all of their
// descendants (Wnd.cpp).
void BroadcastToTopLevels(UINT message, WPARAM wParam, LPARAM lParam, const CWnd* except = nullptr);
// From the first call on, changed is called whenever the desktop's settings change, and
// displayChanged whenever the primary screen's rectangle or its work area changes (a new
// resolution, a monitor moved or unplugged, another monitor made primary, a panel that came or
// went); later calls change nothing (Desktop.cpp).
void WatchDesktopSettings(void (*changed)(), void (*displayChanged)());
// The desktop window's client rectangle: the primary screen's size (Desktop.cpp).
BOOL DesktopClientRect(LPRECT rect);
// The window that last lost the keyboard focus, for the next WM_SETFOCUS's wParam.
class FocusTrail {
 public:
  static void Left(HWND hwnd) { leaving = hwnd; }
  static HWND Take() { return std::exchange(leaving, nullptr); }
  // A window that goes is no longer the one the focus left.
  static void Forget(HWND hwnd) {
    if (leaving == hwnd) leaving = nullptr;
  }

 private:
  static inline HWND leaving = nullptr;
};

// The keyboard modifiers as handlers see them (GetKeyState, default processing): those of the
// input event being translated, else the desktop's.
class InputModifiers {
 public:
  // Held while one input event becomes messages.
  class Scope {
   public:
    explicit Scope(Qt::KeyboardModifiers modifiers) { translating = modifiers; }
    ~Scope() { translating.reset(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };
  static Qt::KeyboardModifiers Current() {
    if (translating) return *translating;
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::keyboardModifiers()
                                                                        : Qt::NoModifier;
  }

 private:
  static inline std::optional<Qt::KeyboardModifiers> translating;
};

// What stands behind a window's handle. Posts become Qt events for the window's bridge object,
// so they arrive on the window's thread, in order, once; when the window goes, the bridge goes
// and Qt drops what was still queued for it.
class WindowTarget : public MessageTarget {
 public:
  WindowTarget(CWnd* wnd, QObject* receiver) : m_wnd(wnd), m_receiver(receiver) {}

  void Post(UINT message, WPARAM wParam, LPARAM lParam) override;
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

// The window's Qt-side object: it watches the window's widgets (input, painting, life) and
// receives the messages posted and sent to the window.
class WindowBridge : public QObject {
 public:
  WindowBridge(CWnd* wnd, QObject* parent) : QObject(parent), m_wnd(wnd) {}
  ~WindowBridge() override;

  bool eventFilter(QObject* watched, QEvent* event) override;  // WndInput.cpp
  bool event(QEvent* event) override;                          // WndDelivery.cpp
  void Detach() { m_wnd = nullptr; }
  CWnd* Window() const { return m_wnd; }

 private:
  bool Paint(QPaintEvent* event);
  bool Mouse(QMouseEvent* event);
  bool Key(QKeyEvent* event);
  bool Wheel(QWheelEvent* event);
  void Activation(bool active);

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

  static NativeWindow DefaultNative(const CREATESTRUCT& cs);
  static void WidgetsGone(CWnd* wnd);

  void Layout();
  void NotifySize();
  // Asks for a repaint of rect (all of the client when null); a pending erase stays pending.
  void Invalidate(LPCRECT rect, bool erase) {
    if (!client) return;
    if (erase) {
      pending = Pending::Erase;
    } else if (pending == Pending::None) {
      pending = Pending::NoErase;
    }
    if (rect) {
      client->update(
          FromUnits(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top)));
    } else {
      client->update();
    }
  }
  void TearDownWidgets();
  CWnd* TopLevel() const;

  // The client's own coordinates against Qt's: a window that counts device pixels
  // (NativeWindow::devicePixels) has ratio units to Qt's pixel. Areas are rounded outwards, so a
  // repaint always covers what was asked.
  qreal Ratio() const { return devicePixels && client ? client->devicePixelRatioF() : 1.0; }
  QSize ToUnits(QSize size) const {
    const qreal r = Ratio();
    return r == 1.0 ? size : QSize(qRound(size.width() * r), qRound(size.height() * r));
  }
  QPoint ToUnits(QPointF point) const {
    const qreal r = Ratio();
    return QPoint(static_cast<int>(std::floor(point.x() * r)), static_cast<int>(std::floor(point.y() * r)));
  }
  QRect ToUnits(const QRect& rect) const {
    const qreal r = Ratio();
    return r == 1.0 ? rect : Outwards(rect, [r](qreal v) { return v * r; });
  }
  QPointF FromUnits(QPoint point) const {
    const qreal r = Ratio();
    return QPointF(point.x() / r, point.y() / r);
  }
  QRect FromUnits(const QRect& rect) const {
    const qreal r = Ratio();
    return r == 1.0 ? rect : Outwards(rect, [r](qreal v) { return v / r; });
  }
  // rect with each edge mapped by scale and rounded outwards.
  template <class Scale>
  static QRect Outwards(const QRect& rect, Scale scale) {
    const int left = static_cast<int>(std::floor(scale(rect.left())));
    const int top = static_cast<int>(std::floor(scale(rect.top())));
    const int right = static_cast<int>(std::ceil(scale(rect.left() + rect.width())));
    const int bottom = static_cast<int>(std::ceil(scale(rect.top() + rect.height())));
    return QRect(left, top, right - left, bottom - top);
  }

  // Scroll bars (WndScrollBars.cpp).
  QScrollBar* EnsureBar(int nBar);
  void ApplyBar(int nBar);
  void SetBarShown(int nBar, bool shown);
  void OnBarAction(int nBar, int action);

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
  bool devicePixels = false;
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

}  // namespace platform
