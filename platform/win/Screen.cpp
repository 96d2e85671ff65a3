#include "platform/win/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdint>

int GetSystemMetrics(int index) {
  const RECT screen = platform::PrimaryScreenRect();
  switch (index) {
    case SM_CXSCREEN:
      return screen.right - screen.left;
    case SM_CYSCREEN:
      return screen.bottom - screen.top;
    // An index not handled here gives 0, the same answer as a screen of no size.
    default:
      return 0;
  }
}

BOOL SystemParametersInfoA(UINT uiAction, UINT, LPVOID pvParam, UINT) {
  if (uiAction != SPI_GETWORKAREA || !pvParam) return FALSE;
  const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                              ? QGuiApplication::primaryScreen()
                              : nullptr;
  if (!screen) return FALSE;
  // Qt reads the window manager's _NET_WORKAREA on X11; a Wayland compositor tells no client,
  // and the area is the whole screen there.
  const QRect area = screen->availableGeometry().translated(-screen->geometry().topLeft());
  *static_cast<RECT*>(pvParam) = RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
  return TRUE;
}

HMONITOR MonitorFromRect(LPCRECT lprc, DWORD) {
  if (!lprc || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  const POINT origin = platform::PrimaryScreenOrigin();
  const QRect rect(QPoint(lprc->left + origin.x, lprc->top + origin.y),
                   QPoint(lprc->right + origin.x - 1, lprc->bottom + origin.y - 1));
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (int i = 0; i < screens.size(); ++i) {
    // A handle is the monitor's place in the list, counted from one: nothing to free.
    if (screens[i]->geometry().intersects(rect))
      return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(i + 1));
  }
  return nullptr;
}

namespace platform {
RECT PrimaryScreenRect() {
  RECT rect;
  // The cast gives null both before any application object exists and for one without a GUI, so Qt
  // is not asked for screens then.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return rect;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The whole screen, panels included, as the desktop window's client area covers it.
    const QSize size = screen->geometry().size();
    rect.right = size.width();
    rect.bottom = size.height();
  }
  return rect;
}

POINT PrimaryScreenOrigin() {
  POINT origin{};
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return origin;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // With a 1920-wide monitor directly left of the primary one and the desktop starting at 0, x
    // is 1920.
    origin.x = screen->geometry().x();
    origin.y = screen->geometry().y();
  }
  return origin;
}
}  // namespace platform
