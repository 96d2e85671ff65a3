// The program's entry point. The program has none of its own: this one finds the one application
// object, built during static initialisation, and runs its start-up, message loop and exit.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/afx/Resources.h"
#include "platform/afx/WinApp.h"
#include "platform/afx/private/WindowSystem.h"
#include "platform/win/Instance.h"
#include "platform/win/Session.h"
#include "platform/win/SessionGate.h"

#ifndef LUMASTRA_DESKTOP_ENTRY
#define LUMASTRA_DESKTOP_ENTRY ""
#endif

namespace {
// Between start-up and the end of RunApplication: an exit() in that time came from inside, on
// whichever thread called it.
std::atomic<bool> g_running{false};

// Ends the process at once with code: a download worker may still be running, and nothing it uses
// may be destroyed under it by the static destructors. Output is flushed first.
[[noreturn]] void EndProcess(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

// Qt ends the process with exit() when the display goes away, which is how a desktop session may
// end without a word beforehand. That is the end of the session: ExitInstance runs (it touches no
// window, only files and settings) and the process ends with 0 at once, before the static
// destructors could pull anything from under a download still running.
void EndOfSessionAtExit() {
  if (!g_running.exchange(false)) return;
  platform::BeginSessionEnd();
  if (CWinApp* app = AfxGetApp()) app->ExitInstance();
  EndProcess(0);
}

std::string ProgramName(const char* argv0) {
  const char* slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
  return slash ? slash + 1 : (argv0 && *argv0 ? argv0 : "lumastra");
}

std::string VersionText() {
  std::string text = AfxGetAppName();
  if (const VersionResource* v = platform::FindVersionResource()) {
    text += ' ';
    for (int i = 0; i < 4; ++i) text += (i ? "." : "") + std::to_string(v->productVersion[i]);
  }
  text += '\n';
  if (const char* copyright = platform::FindVersionString("LegalCopyright"); copyright && *copyright)
    text += std::string(copyright) + '\n';
  return text;
}

std::string UsageText(const std::string& program) {
  std::string text = "Usage: " + program + " [FILE]\n";
  if (const char* about = platform::FindVersionString("Comments"); about && *about) {
    text += std::string(about) + ", full screen, one after another.\n";
  }
  text +=
      "\n"
      "  FILE                 open FILE as the document (nothing is read from it)\n"
      "  -p FILE              print FILE (nothing prints) and end\n"
      "  -pt FILE PRINTER DRIVER PORT\n"
      "                       print FILE to a printer (nothing prints) and end\n"
      "  -dde                 start without a window, and so end at once\n"
      "  -Embedding, -Automation\n"
      "                       a normal start\n"
      "  -Unregister, -Unregserver\n"
      "                       remove the program's settings keys and end\n"
      "  --help               show this help and end\n"
      "  --version            show the version and end\n"
      "\n"
      "Environment:\n"
      "  http_proxy, https_proxy, no_proxy\n"
      "                       the proxy the pictures are fetched through\n"
      "  XDG_CACHE_HOME       holds drive C: and the picture files (default ~/.cache)\n"
      "  XDG_CONFIG_HOME      holds the settings keys (default ~/.config)\n"
      "  DISPLAY, WAYLAND_DISPLAY\n"
      "                       the display to show on\n";
  return text;
}

// "--help" and "--version" as a Linux user expects them: answered before anything else, so they
// need no display and create no file. Exactly these two spellings; every other argument is the
// framework's.
bool AnswerInformationSwitch(int argc, char** argv) {
  if (argc != 2) return false;
  std::string text;
  if (std::strcmp(argv[1], "--help") == 0) {
    text = UsageText(ProgramName(argv[0]));
  } else if (std::strcmp(argv[1], "--version") == 0) {
    text = VersionText();
  } else {
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return true;
}

// While the connection to the display is made, Qt's words are held back: if it fails, Qt says it
// in several lines and aborts, and the user gets one line and code 1 instead. If it succeeds,
// whatever was held back is passed on as it would have been.
std::vector<std::pair<QtMsgType, QString>>* g_heldBack = nullptr;
QtMessageHandler g_previousHandler = nullptr;

// The display that was asked for, as the user named it; set but empty counts as not set. A Qt
// platform of another kind (a framebuffer, a device) is named as such.
std::string DisplayName() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const QByteArray x11 = qgetenv("DISPLAY");
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
  if (platform.startsWith("wayland") || (platform.isEmpty() && !wayland.isEmpty() && x11.isEmpty())) {
    return wayland.isEmpty() ? "(WAYLAND_DISPLAY not set)" : wayland.toStdString();
  }
  if (!platform.isEmpty() && !platform.startsWith("xcb"))
    return "(Qt platform " + platform.toStdString() + ")";
  return x11.isEmpty() ? "(DISPLAY not set)" : x11.toStdString();
}

// Where standard error went before the connection was tried; -1 while it is not held back.
int g_savedStderr = -1;

// The display cannot be used: one line, and the end of the program with code 1.
[[noreturn]] void CannotOpenDisplay() {
  if (g_savedStderr >= 0) ::dup2(g_savedStderr, STDERR_FILENO);
  const std::string line = "lumastra: cannot open display " + DisplayName() + "\n";
  [[maybe_unused]] const ssize_t put = ::write(STDERR_FILENO, line.data(), line.size());
  // A start-up that fails ends as any other: what an earlier run left on drive C: goes (only
  // files are touched there, no window), unless another program holds the drive. A drive that
  // is not there holds nothing and is not made for this.
  if (platform::DriveCExists() && platform::ClaimDriveC() == platform::DriveClaim::claimed) {
    platform::BeginSessionEnd();
    if (CWinApp* app = AfxGetApp()) app->ExitInstance();
  }
  ::_exit(1);
}

void HoldBackWhileConnecting(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) CannotOpenDisplay();
  if (g_heldBack) g_heldBack->emplace_back(type, message);
}

std::unique_ptr<QApplication> ConnectToDisplay(int& argc, char** argv) {
  std::vector<std::pair<QtMsgType, QString>> heldBack;
  g_heldBack = &heldBack;
  g_previousHandler = qInstallMessageHandler(HoldBackWhileConnecting);
  // The window-system libraries write to standard error themselves (libwayland does when it
  // finds no compositor), so standard error is held in memory too; no file is made for it.
  int held = ::memfd_create("lumastra-stderr", MFD_CLOEXEC);
  if (held >= 0 && held <= STDERR_FILENO) {  // standard error was closed: nothing to hold back
    ::close(held);
    held = -1;
  }
  if (held >= 0) {
    std::fflush(stderr);
    g_savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (g_savedStderr >= 0) ::dup2(held, STDERR_FILENO);
  }
  // Takes its own switches (-display, -platform, ...) out of argv.
  auto qt = std::make_unique<QApplication>(argc, argv);
  // A platform may start without a screen (linuxfb without a framebuffer device says so and goes
  // on): no window could ever be made on it.
  if (!QGuiApplication::primaryScreen()) CannotOpenDisplay();
  if (g_savedStderr >= 0) {
    std::fflush(stderr);
    ::dup2(g_savedStderr, STDERR_FILENO);
    ::close(g_savedStderr);
    g_savedStderr = -1;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(held, buffer, sizeof buffer, at);
      if (got <= 0) break;
      at += got;
      [[maybe_unused]] const ssize_t put = ::write(STDERR_FILENO, buffer, static_cast<std::size_t>(got));
    }
  }
  if (held >= 0) ::close(held);
  qInstallMessageHandler(g_previousHandler);
  g_heldBack = nullptr;
  for (const auto& [type, message] : heldBack) {
    const QMessageLogContext context;
    if (g_previousHandler) {
      g_previousHandler(type, context, message);
    } else {
      qt_message_output(type, context, message);
    }
  }
  return qt;
}
}  // namespace

int main(int argc, char** argv) {
  // The end of the session is caught from the first moment: a signal that comes before the loop
  // (while a start-up message box is up, or before any window exists) waits in the pipe until the
  // first event loop runs, and then ends the program as the session's end does.
  platform::CatchSessionEndSignals();
  if (AnswerInformationSwitch(argc, argv)) EndProcess(0);
  // A write past a file-size limit (ulimit -f) fails like a full disk instead of ending the
  // program. Programs it starts get the default action back (ShellExecuteA).
  ::signal(SIGXFSZ, SIG_IGN);

  const std::unique_ptr<QApplication> qt = ConnectToDisplay(argc, argv);
  // Before the program does anything on drive C:: a second program there would show the first
  // one's pictures and delete them at its exit.
  if (platform::ClaimDriveC() == platform::DriveClaim::heldElsewhere) {
    const std::string line = ProgramName(argv[0]) + ": already running for this user\n";
    [[maybe_unused]] const ssize_t put = ::write(STDERR_FILENO, line.data(), line.size());
    EndProcess(1);
  }
  // The display that goes away ends the session, on Wayland as on X11.
  platform::WatchForDisplayLoss(EndOfSessionAtExit);
  // Windows end the program only through the application's own quit, never because the last one closed.
  QApplication::setQuitOnLastWindowClosed(false);
  QCoreApplication::setApplicationName(QString::fromLatin1(AfxGetAppName()));
  // The desktop matches the window to its entry (and so its icon) by this name.
  if (*LUMASTRA_DESKTOP_ENTRY) QGuiApplication::setDesktopFileName(QStringLiteral(LUMASTRA_DESKTOP_ENTRY));
  platform::SetCommandLine(std::vector<std::string>(argv, argv + argc));

  // Outside the message loop (start-up and its message boxes) nothing can end the loop the way
  // Run does, so the session's end runs ExitInstance and ends the process here. Run watches with
  // its own handlers while its loop runs.
  platform::WatchSessionEnd({
      platform::QuerySessionEnd,
      [] {
        g_running = false;
        platform::EndSession();
        EndProcess(0);
      },
  });

  std::atexit(EndOfSessionAtExit);
  g_running = true;
  const int code = platform::RunApplication();
  g_running = false;
  EndProcess(code);
}
