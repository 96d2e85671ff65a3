#include "platform/win/Screen.h"

#include "platform/win/Handles.h"

#include <QGuiApplication>
#include <QScreen>

#include <memory>

namespace {
// The desktop takes no messages; it exists so its handle can be asked for its size.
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

int GetSystemMetrics(int index) {
  const RECT screen = platform::PrimaryScreenRect();
  switch (index) {
    case SM_CXSCREEN: return screen.right - screen.left;
    case SM_CYSCREEN: return screen.bottom - screen.top;
    default: return 0;
  }
}

namespace platform {
RECT PrimaryScreenRect() {
  RECT rect;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return rect;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The whole screen, panels included, as the desktop window's client area covers it.
    const QSize size = screen->geometry().size();
    rect.right = size.width();
    rect.bottom = size.height();
  }
  return rect;
}
}  // namespace platform
