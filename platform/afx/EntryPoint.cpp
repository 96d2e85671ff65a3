// The program's entry point. The program has none of its own: this one finds the one application
// object, built during static initialisation, and runs its start-up, message loop and exit.

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/afx/WinApp.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);  // takes its own switches (-display, -platform, ...) out of argv
  // Windows end the program only through the application's own quit, never because the last one closed.
  QApplication::setQuitOnLastWindowClosed(false);
  QCoreApplication::setApplicationName(QString::fromLatin1(AfxGetAppName()));
  platform::SetCommandLine(std::vector<std::string>(argv, argv + argc));

  const int code = platform::RunApplication();

  // The process ends here, at once: a download worker may still be running, and nothing it uses
  // may be destroyed under it by the static destructors. Output is flushed first.
  std::fflush(nullptr);
  ::_exit(code);
}
