// Qt's events on a window's widgets, turned into window messages: painting (and the invalidation
// that asks for it), mouse buttons with the system's double clicks and mouse activation, keys,
// the wheel, the keyboard focus, the close box and window activation; and the key state that
// handlers may ask for.

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

#include "platform/afx/private/KeyTable.h"
#include "platform/afx/private/WndImpl.h"

namespace platform {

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
      return ButtonMessages{WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
    default:
      return std::nullopt;
  }
}

UINT VirtualKeyOf(const QKeyEvent* event) {
  return VirtualKeyFromQt(event->key(), (event->modifiers() & Qt::KeypadModifier) != 0);
}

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
        const HWND previous = FocusTrail::Take();
        WindowImpl::Call(m_wnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
      }
      return false;
    case QEvent::FocusOut:
      if (onClient) {
        FocusTrail::Left(m_wnd->m_hWnd);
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
      if (onWindow && impl->window->isWindow()) Activation(event->type() == QEvent::WindowActivate);
      return false;
    default:
      return false;
  }
}

void WindowBridge::Activation(bool active) {
  WindowImpl::Call(m_wnd, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
  if (!active || !m_wnd) return;
  if (WindowImpl::Call(m_wnd, WM_QUERYNEWPALETTE, 0, 0) && m_wnd) {
    // The palette changed: tell the other top-level windows, as the system does.
    BroadcastToTopLevels(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(m_wnd->m_hWnd), 0, m_wnd);
  }
}

bool WindowBridge::Paint(QPaintEvent* event) {
  WindowImpl* impl = WindowImpl::Of(m_wnd);
  QPainter painter(impl->client);
  // In a window that counts device pixels, one unit of the handlers' drawing is one device pixel:
  // a bitmap drawn at its size lands pixel for pixel.
  if (const qreal ratio = impl->Ratio(); ratio != 1.0) painter.scale(1.0 / ratio, 1.0 / ratio);
  PainterDC dc(&painter);
  const bool erase = impl->pending != WindowImpl::Pending::NoErase;
  impl->pending = WindowImpl::Pending::None;
  const QRect r = impl->ToUnits(event->rect());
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
  const QPoint at = WindowImpl::Of(m_wnd)->ToUnits(event->position());
  const LPARAM where = PackPoint(at.x(), at.y());
  const InputModifiers::Scope modifiers(event->modifiers());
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
  const InputModifiers::Scope modifiers(event->modifiers());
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
  const InputModifiers::Scope modifiers(event->modifiers());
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

CDC* CurrentPaintDC(const CWnd* wnd, PAINTSTRUCT* ps) {
  WindowImpl* impl = WindowImpl::Of(wnd);
  if (!impl || !impl->paintDC) return nullptr;
  if (ps) *ps = impl->ps;
  return impl->paintDC;
}

void SetWindowBackground(CWnd* wnd, std::optional<COLORREF> colour) {
  if (WindowImpl* impl = WindowImpl::Of(wnd)) impl->background = colour;
}

}  // namespace platform

using platform::WindowImpl;

void CWnd::UpdateWindow() {
  QWidget* c = m_pImpl->client;
  if (c && c->isVisible()) c->repaint();
}

void CWnd::Invalidate(BOOL bErase) { InvalidateRect(nullptr, bErase); }

void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { m_pImpl->Invalidate(lpRect, bErase != FALSE); }

CWnd* CWnd::GetFocus() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  return platform::WindowFromWidget(QApplication::focusWidget());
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

HWND GetFocus() {
  CWnd* wnd = CWnd::GetFocus();
  return wnd ? wnd->m_hWnd : nullptr;
}

short GetKeyState(int nVirtKey) {
  constexpr short kDown = static_cast<short>(0x8000);
  const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  const Qt::KeyboardModifiers mods = platform::InputModifiers::Current();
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
