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
#include <vector>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

int g_pipe[2] = {-1, -1};  // written by the signal handler, read by the event loop
bool g_caughtForLife = false;

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // Nothing but a write is safe here; a full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t put = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

bool CatchSignals() {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int s : kSignals) ::sigaction(s, &action, nullptr);
  return true;
}

struct Level {
  platform::SessionEndHandlers handlers;
  bool ended = false;
};

struct Watch : QObject {
  std::vector<Level> levels;
  std::unique_ptr<QSocketNotifier> notifier;
  QMetaObject::Connection commit;

  Level* Top() { return levels.empty() ? nullptr : &levels.back(); }

  bool Query() {
    Level* top = Top();
    return !top || !top->handlers.query || top->handlers.query();
  }

  void End() {
    Level* top = Top();
    if (!top || top->ended) return;
    top->ended = true;
    if (top->handlers.end) top->handlers.end();
  }

  // The session manager's quit arrives as Qt's quit request, which would close every window as
  // if the user had; it is the end of the session instead. The program's own quit never posts one.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Quit || object != QCoreApplication::instance()) return false;
    Query();
    End();
    return true;
  }
};

Watch* g_watch = nullptr;

}  // namespace

namespace platform {

void CatchSessionEndSignals() { g_caughtForLife = CatchSignals(); }

void WatchSessionEnd(SessionEndHandlers handlers) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  if (!g_watch) {
    if (!g_caughtForLife && !CatchSignals()) return;
    g_watch = new Watch;
    app->installEventFilter(g_watch);
    g_watch->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(g_watch->notifier.get(), &QSocketNotifier::activated, [] {
      char buffer[64];
      while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
      }
      if (!g_watch) return;
      // A signal cannot be refused; the program is still asked, as a system shutdown asks it.
      g_watch->Query();
      g_watch->End();
    });
    g_watch->commit =
        QObject::connect(app, &QGuiApplication::commitDataRequest, [](QSessionManager& manager) {
          if (g_watch && !g_watch->Query()) manager.cancel();
        });
  }
  g_watch->levels.push_back({std::move(handlers)});
}

void EndSessionAsSignalled() {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  OnSignal(0);
}

void StopWatchingSessionEnd() {
  if (!g_watch) return;
  g_watch->levels.pop_back();
  if (!g_watch->levels.empty()) return;
  if (!g_caughtForLife) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals) ::sigaction(s, &action, nullptr);
  }
  QObject::disconnect(g_watch->commit);
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(g_watch);
  delete g_watch;
  g_watch = nullptr;
}

}  // namespace platform
