// What belongs to the desktop rather than to one window: the watcher of its settings, the desktop
// window and its size, system colours. It knows no window: the window core tells it whom to call.

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <utility>
#include <vector>

#include "platform/afx/private/WndImpl.h"

namespace platform {

namespace {

// Reports changes of the desktop's settings (the application font or palette, the screens), and
// on its own the changes of the primary screen's rectangle or of its work area, whichever screen
// is primary now.
class SettingsWatcher : public QObject {
 public:
  SettingsWatcher(void (*changed)(), void (*displayChanged)())
      : m_changed(changed), m_displayChanged(displayChanged) {
    QCoreApplication::instance()->installEventFilter(this);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    connect(app, &QGuiApplication::primaryScreenChanged, this, [this](QScreen* screen) {
      WatchPrimary(screen);
      m_changed();
      DisplayMayHaveChanged();
    });
    connect(app, &QGuiApplication::screenAdded, this, changed);
    connect(app, &QGuiApplication::screenRemoved, this, changed);
    WatchPrimary(QGuiApplication::primaryScreen());
    m_known = Primary();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && (event->type() == QEvent::ApplicationFontChange ||
                                                    event->type() == QEvent::ApplicationPaletteChange)) {
      DispatchScope scope;
      m_changed();
    }
    return false;
  }

 private:
  // The primary screen's rectangle and its work area.
  static std::pair<QRect, QRect> Primary() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? std::pair{screen->geometry(), screen->availableGeometry()} : std::pair<QRect, QRect>{};
  }

  void WatchPrimary(QScreen* screen) {
    for (const QMetaObject::Connection& c : m_primary) disconnect(c);
    m_primary.clear();
    if (!screen) return;
    m_primary.push_back(connect(screen, &QScreen::geometryChanged, this, [this] {
      m_changed();
      DisplayMayHaveChanged();
    }));
    // A panel that comes or goes changes the room a window has on the screen.
    m_primary.push_back(connect(screen, &QScreen::availableGeometryChanged, this, [this] {
      m_changed();
      DisplayMayHaveChanged();
    }));
    m_primary.push_back(connect(screen, &QScreen::logicalDotsPerInchChanged, this, m_changed));
  }

  // Told once for each new rectangle: a new primary screen of the same size in the same place
  // changes nothing for the windows.
  void DisplayMayHaveChanged() {
    const std::pair<QRect, QRect> now = Primary();
    if (now == m_known) return;
    m_known = now;
    m_displayChanged();
  }

  void (*m_changed)();
  void (*m_displayChanged)();
  std::vector<QMetaObject::Connection> m_primary;
  std::pair<QRect, QRect> m_known;
};

}  // namespace

void WatchDesktopSettings(void (*changed)(), void (*displayChanged)()) {
  static QPointer<SettingsWatcher> watcher;
  if (!watcher && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    watcher = new SettingsWatcher(changed, displayChanged);
    watcher->setParent(QCoreApplication::instance());
  }
}

BOOL DesktopClientRect(LPRECT rect) {
  QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                        ? QGuiApplication::primaryScreen()
                        : nullptr;
  if (!screen) return FALSE;
  const QRect g = screen->geometry();
  *rect = RECT{0, 0, g.width(), g.height()};
  return TRUE;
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
