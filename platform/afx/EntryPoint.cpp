// The program's entry point. The program has none of its own: this one finds the one application
// object, built during static initialisation, and runs its start-up, message loop and exit.

#include <unistd.h>

#include <QApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/afx/WinApp.h"

namespace {
// Between start-up and the end of RunApplication: an exit() in that time came from inside, on
// whichever thread called it.
std::atomic<bool> g_running{false};

// Qt ends the process with exit() when the display goes away, which is how a desktop session may
// end without a word beforehand. That is the end of the session: ExitInstance runs (it touches no
// window, only files and settings) and the process ends with 0 at once, before the static
// destructors could pull anything from under a download still running.
void EndOfSessionAtExit() {
  if (!g_running.exchange(false)) return;
  if (CWinApp* app = AfxGetApp()) app->ExitInstance();
  std::fflush(nullptr);
  ::_exit(0);
}
}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);  // takes its own switches (-display, -platform, ...) out of argv
  // Windows end the program only through the application's own quit, never because the last one closed.
  QApplication::setQuitOnLastWindowClosed(false);
  QCoreApplication::setApplicationName(QString::fromLatin1(AfxGetAppName()));
  platform::SetCommandLine(std::vector<std::string>(argv, argv + argc));

  std::atexit(EndOfSessionAtExit);
  g_running = true;
  const int code = platform::RunApplication();
  g_running = false;

  // The process ends here, at once: a download worker may still be running, and nothing it uses
  // may be destroyed under it by the static destructors. Output is flushed first.
  std::fflush(nullptr);
  ::_exit(code);
}
