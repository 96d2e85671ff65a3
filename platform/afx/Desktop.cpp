// What belongs to the desktop rather than to one window: the settings watcher and the
// broadcasts to every top-level window, the desktop window, screen metrics and system colours.

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <vector>

#include "platform/afx/private/WndImpl.h"

namespace platform {

namespace {

// Turns changes of the desktop's settings (the application font or palette, the screens) into
// WM_WININICHANGE for every window, as the system tells every top-level window.
class SettingsWatcher : public QObject {
 public:
  SettingsWatcher() {
    QCoreApplication::instance()->installEventFilter(this);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const auto changed = [] { BroadcastToTopLevels(WM_WININICHANGE, 0, 0); };
    connect(app, &QGuiApplication::primaryScreenChanged, this, changed);
    connect(app, &QGuiApplication::screenAdded, this, changed);
    connect(app, &QGuiApplication::screenRemoved, this, changed);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      connect(screen, &QScreen::geometryChanged, this, changed);
      connect(screen, &QScreen::logicalDotsPerInchChanged, this, changed);
    }
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && (event->type() == QEvent::ApplicationFontChange ||
                                                    event->type() == QEvent::ApplicationPaletteChange)) {
      DispatchScope scope;
      BroadcastToTopLevels(WM_WININICHANGE, 0, 0);
    }
    return false;
  }
};

}  // namespace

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
    if (CWnd* wnd = CWnd::FromHandle(hwnd)) wnd->SendMessageToDescendants(message, wParam, lParam);
  }
}

void EnsureSettingsWatcher() {
  static QPointer<SettingsWatcher> watcher;
  if (!watcher && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    watcher = new SettingsWatcher;
    watcher->setParent(QCoreApplication::instance());
  }
}

}  // namespace platform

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
