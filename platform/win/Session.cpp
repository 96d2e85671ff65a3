#include "platform/win/Session.h"

#include <fcntl.h>
#include <unistd.h>

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <memory>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

int g_pipe[2] = {-1, -1};  // written by the signal handler, read by the event loop

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // Nothing but a write is safe here; a full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t put = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

struct Watch : QObject {
  explicit Watch(platform::SessionEndHandlers h) : handlers(std::move(h)) {}

  platform::SessionEndHandlers handlers;
  std::unique_ptr<QSocketNotifier> notifier;
  QMetaObject::Connection commit;
  bool ended = false;

  void End() {
    if (ended) return;
    ended = true;
    if (handlers.end) handlers.end();
  }

  // The session manager's quit arrives as Qt's quit request, which would close every window as
  // if the user had; it is the end of the session instead. The program's own quit never posts one.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Quit || object != QCoreApplication::instance()) return false;
    if (handlers.query) handlers.query();
    End();
    return true;
  }
};

Watch* g_watch = nullptr;

}  // namespace

namespace platform {

void WatchSessionEnd(SessionEndHandlers handlers) {
  StopWatchingSessionEnd();
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_watch = new Watch(std::move(handlers));
  app->installEventFilter(g_watch);
  g_watch->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(g_watch->notifier.get(), &QSocketNotifier::activated, [] {
    char buffer[64];
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    if (!g_watch) return;
    // A signal cannot be refused; the program is still asked, as a system shutdown asks it.
    if (g_watch->handlers.query) g_watch->handlers.query();
    g_watch->End();
  });
  g_watch->commit = QObject::connect(app, &QGuiApplication::commitDataRequest, [](QSessionManager& manager) {
    if (g_watch && g_watch->handlers.query && !g_watch->handlers.query()) manager.cancel();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int s : kSignals) ::sigaction(s, &action, nullptr);
}

void StopWatchingSessionEnd() {
  if (!g_watch) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int s : kSignals) ::sigaction(s, &action, nullptr);
  QObject::disconnect(g_watch->commit);
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(g_watch);
  delete g_watch;
  g_watch = nullptr;
}

}  // namespace platform
