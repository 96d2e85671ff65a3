#include "platform/afx/private/WindowSystem.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

// The X server's connection, or null: another platform, or (offscreen) an X11 interface with no
// connection behind it.
xcb_connection_t* X11Connection() {
  auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!gui || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// The native window of top, without making one: 0 while it has none.
xcb_window_t NativeWindowOf(const QWidget* top) {
  return top ? static_cast<xcb_window_t>(top->internalWinId()) : 0;
}

// Watches the X server's events for the destruction of one window. Qt asks for the structure
// events of its own windows, so their DestroyNotify arrives here whoever destroyed them.
class DestructionWatch : public QObject, public QAbstractNativeEventFilter {
 public:
  DestructionWatch(QWidget* top, std::function<void()> gone)
      : QObject(top), m_top(top), m_gone(std::move(gone)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~DestructionWatch() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (m_reported || eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    const xcb_window_t own = NativeWindowOf(m_top);
    if (own == 0 || destroyed->window != own) return false;
    m_reported = true;
    // Told after Qt has seen the event too, never from inside its event handling.
    QTimer::singleShot(0, this, [this] {
      if (m_gone) m_gone();
    });
    return false;
  }

 private:
  QPointer<QWidget> m_top;
  std::function<void()> m_gone;
  bool m_reported = false;
};

// Watches the X server's configure events for one window.
class ConfigureWatch : public QObject, public QAbstractNativeEventFilter {
 public:
  ConfigureWatch(QWidget* top, std::function<void()> configured)
      : QObject(top), m_top(top), m_configured(std::move(configured)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~ConfigureWatch() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_CONFIGURE_NOTIFY) return false;
    const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
    const xcb_window_t own = NativeWindowOf(m_top);
    if (own != 0 && configure->window == own) m_configured();
    return false;
  }

 private:
  QPointer<QWidget> m_top;
  std::function<void()> m_configured;
};

QtMessageHandler g_beforeDisplayWatch = nullptr;
void (*g_displayLost)() = nullptr;

// The Wayland client's words for a connection it cannot go on with (the compositor ended or
// threw the client out); nothing follows them but the end of the process.
bool SaysDisplayIsLost(const QString& message) {
  return message.startsWith(QLatin1String("The Wayland connection broke")) ||
         message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}

void WatchingForDisplayLoss(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const bool lost = g_displayLost && SaysDisplayIsLost(message);
  // Two threads may find the connection gone at once (the Wayland client reads events on a
  // thread of its own): the first one says so and ends the session, the other says nothing and
  // waits for the end instead of going on to Qt's _exit(1) under it.
  static std::atomic<bool> ending{false};
  if (lost && ending.exchange(true)) {
    for (;;) ::pause();
  }
  if (g_beforeDisplayWatch) {
    g_beforeDisplayWatch(type, context, message);
  } else {
    qt_message_output(type, context, message);
  }
  if (lost) g_displayLost();
}

}  // namespace

void WatchForDisplayLoss(void (*lost)()) {
  if (g_displayLost) return;
  g_displayLost = lost;
  g_beforeDisplayWatch = qInstallMessageHandler(WatchingForDisplayLoss);
}

bool WindowsPlaceThemselves() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

std::optional<bool> IsMappedOnScreen(const QWidget* top) {
  xcb_connection_t* connection = X11Connection();
  const xcb_window_t window = NativeWindowOf(top);
  if (!connection || window == 0) return std::nullopt;
  const xcb_get_window_attributes_cookie_t cookie = xcb_get_window_attributes(connection, window);
  xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(connection, cookie, nullptr);
  if (!reply) return std::nullopt;  // gone or unreadable
  const bool mapped = reply->map_state != XCB_MAP_STATE_UNMAPPED;
  std::free(reply);
  return mapped;
}

void AskToMapAgain(const QWidget* top) {
  xcb_connection_t* connection = X11Connection();
  const xcb_window_t window = NativeWindowOf(top);
  if (!connection || window == 0) return;
  xcb_map_window(connection, window);
  xcb_flush(connection);
}

void WatchForDestructionFromOutside(QWidget* top, std::function<void()> gone) {
  if (!top || !X11Connection()) return;
  new DestructionWatch(top, std::move(gone));  // a child of top: ends with it
}

void WatchConfigureEvents(QWidget* top, std::function<void()> configured) {
  if (!top || !X11Connection()) return;
  new ConfigureWatch(top, std::move(configured));  // a child of top: ends with it
}

}  // namespace platform
