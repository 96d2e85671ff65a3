/*
 * Reads Qt's primary screen afresh on each call, so sizes and origin follow a change of monitors.
 */
#include "platform/win/Screen.h"

#include <QGuiApplication>
#include <QScreen>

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
