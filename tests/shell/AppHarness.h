#pragma once
// The real application object of the program, started in this test process on the offscreen
// platform: a scratch cache and config home (drive C: and the registry), the platform's boxes and
// file dialogs answered by the test, and the download worker replaced where the pictures do not
// matter.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/afx/FileDialog.h"
#include "platform/afx/FrameWnd.h"
#include "platform/afx/MessageBox.h"
#include "platform/afx/WinApp.h"
#include "platform/afx/private/WndPrivate.h"
#include "shell/LumastraApp.h"
#include "shell/LumastraDoc.h"
#include "shell/MainFrm.h"
#include "slideshow/LumastraView.h"
#include "tests/support/Scratch.h"
#include "tests/support/ViewPeer.h"

namespace shell_test {

inline constexpr char kTitle[] = "Lumastra - click any image for web site";

// A private cache and config home for the whole test; removed afterwards.
class Scratch {
 public:
  Scratch() {
    m_dir = lumastra_test::MakeScratchFolder("lumastra-shell");
    ::setenv("XDG_CACHE_HOME", (m_dir / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "no_proxy"})
      ::unsetenv(v);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  const std::filesystem::path& Dir() const { return m_dir; }
  std::filesystem::path PictureDirectory() const { return m_dir / "cache/lumastra/drive_c/temp"; }
  std::filesystem::path DownloadFile() const { return PictureDirectory() / "Lum-net.jpg"; }
  std::filesystem::path DisplayFile() const { return PictureDirectory() / "Lum-gif.jpg"; }
  std::filesystem::path AppKey() const {
    return m_dir / "config/lumastra-registry/Software/Local AppWizard-Generated Applications/Lumastra";
  }
  // A file of the scratch folder with the given content.
  std::filesystem::path File(const std::string& name, const std::string& content) const {
    const auto path = m_dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

 private:
  std::filesystem::path m_dir;
};

inline std::string Content(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers the platform's boxes and file dialogs, in order, and records what was asked. A box
// with no answer left gets IDOK (IDNO for a question); a dialog with none left is cancelled.
class Answers {
 public:
  Answers() {
    platform::SetMessageBoxAnswerer([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r);
      if (!boxAnswers.empty()) {
        const int a = boxAnswers.front();
        boxAnswers.pop_front();
        return a;
      }
      const UINT kind = r.type & MB_TYPEMASK;
      return (kind == MB_YESNO || kind == MB_YESNOCANCEL) ? IDNO : IDOK;
    });
    platform::SetFileDialogAnswerer([this](const platform::FileDialogRequest& r) -> std::optional<CString> {
      dialogs.push_back(r);
      if (dialogAnswers.empty()) return std::nullopt;
      auto a = dialogAnswers.front();
      dialogAnswers.pop_front();
      return a;
    });
  }
  ~Answers() {
    platform::SetMessageBoxAnswerer({});
    platform::SetFileDialogAnswerer({});
  }

  std::vector<platform::MessageBoxRequest> boxes;
  std::deque<int> boxAnswers;
  std::vector<platform::FileDialogRequest> dialogs;
  std::deque<std::optional<CString>> dialogAnswers;
};

// Counts the top-level windows that Qt shows: a window the user could have seen.
class ShownWindows : public QObject {
 public:
  ShownWindows() { QCoreApplication::instance()->installEventFilter(this); }
  ~ShownWindows() override { QCoreApplication::instance()->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* w = qobject_cast<QWidget*>(object); w && w->isWindow()) ++count;
    }
    return false;
  }
};

// A worker starter that starts nothing, for ScopedWorkerStarter.
inline void NoDownloads(HWND, int) {}

inline void CommandLine(std::vector<std::string> args) {
  args.insert(args.begin(), "lumastra");
  platform::SetCommandLine(std::move(args));
}

// Lets queued messages and Qt events run, as the message loop would between two inputs.
inline void Pump() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
  }
}

// Widgets a window let go during a loop are deleted later; this is that later.
inline void DeleteLeftovers() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

inline CMainFrame* Frame() { return dynamic_cast<CMainFrame*>(theApp.m_pMainWnd); }
inline CLumastraView* View() {
  return Frame() ? dynamic_cast<CLumastraView*>(Frame()->GetActiveView()) : nullptr;
}
inline CLumastraDoc* Doc() {
  return Frame() ? dynamic_cast<CLumastraDoc*>(Frame()->GetActiveDocument()) : nullptr;
}
inline QWidget* FrameWidget() { return platform::WindowWidget(Frame()); }
inline QString Title() { return FrameWidget() ? FrameWidget()->windowTitle() : QString(); }

// A key pressed where the keyboard focus is (the frame when nothing inside has it), then what it
// posted handled.
inline void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
  QWidget* window = FrameWidget();
  QApplication::setActiveWindow(window);
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
  QTest::keyClick(target, key, modifiers);
  Pump();
}

// The ways out a person takes: "FileExit" chooses File > Exit in the menu bar, any other name
// clicks the frame's close box; then the run ends, with the exit code returned.
inline int LeaveBy(const std::string& way) {
  auto* window = qobject_cast<QMainWindow*>(FrameWidget());
  if (way == "FileExit") {
    window->menuBar()->actions().front()->menu()->actions().front()->trigger();
  } else {
    window->close();
  }
  const int code = theApp.Run();
  DeleteLeftovers();
  return code;
}

// Ends the run as File > Exit does and returns the exit code.
inline int ExitAndRun() {
  ::PostMessageA(Frame()->GetSafeHwnd(), WM_COMMAND, ID_APP_EXIT, 0);
  const int code = theApp.Run();
  DeleteLeftovers();
  return code;
}

}  // namespace shell_test
