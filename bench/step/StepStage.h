#pragma once
// The step of the show, whole, as the benchmarks drive it: a 1920 x 1080 view with the pane, the
// worker's download written as the worker writes it (not timed), then, timed, the worker's making
// of the display file, its WM_PICTURE_READY, the view's load and start of the next worker (the
// next request), the paint and the flush to the screen.
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "fetch/DownloadWorker.h"
#include "fetch/PictureFiles.h"
#include "platform/afx/File.h"
#include "platform/afx/private/WndPrivate.h"
#include "platform/testing/ManualClock.h"
#include "resources/Resource.h"
#include "shell/LumastraApp.h"
#include "slideshow/LumastraView.h"
#include "tests/support/ViewPeer.h"

namespace step_bench {

// Counts a widget's paint events; once processEvents has returned, every counted paint is done.
class PaintCounter : public QObject {
 public:
  int painted = 0;
  bench::Clock::time_point lastPaint;  // when the last paint began
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      ++painted;
      lastPaint = bench::Clock::now();
    }
    return false;
  }
};

inline long MinorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

inline int g_workersStarted = 0;
inline bench::Clock::time_point g_lastRequest;
inline void CountWorker(HWND, int) {
  ++g_workersStarted;
  g_lastRequest = bench::Clock::now();
}

class Stage {
 public:
  Stage(int& argc, char** argv) : m_app(argc, argv) {
    m_host.CreateEx(0, nullptr, "bench", WS_POPUP | WS_VISIBLE, 0, 0, 1920, 1080, nullptr, 0);
    m_view = new CLumastraView;  // deleted with its window
    m_view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 1920, 1080), &m_host,
                   AFX_IDW_PANE_FIRST, nullptr);
    m_view->MoveWindow(0, 0, 1920, 1080, TRUE);
    Settle();
    platform::ClientWidget(&Peek(*m_view).m_wndPicture)->installEventFilter(&m_counter);
    m_view->OnInitialUpdate();
    EnsureTempDirectory();
  }
  ~Stage() {
    m_view->DestroyWindow();
    m_host.DestroyWindow();
  }

  void Settle() {
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    QGuiApplication::sync();
  }

  // The parts of one step, in milliseconds, from the moment the worker begins its hand-over.
  struct Times {
    double copy = -1, load = -1, paint = -1, flush = -1;
    double toRequest = -1, toScreen = -1;
    long faults = 0;  // the page faults this process took over the step
    bool ok() const { return toScreen >= 0; }
  };

  // One step for picture, its download written as the worker writes it (not timed).
  Times Step(const std::string& picture) {
    if (!WriteDownload(picture)) return {};
    m_view->SendMessage(WM_COMMAND, ID_SPEED_FAST, 0);
    m_clock.AdvanceBy(1000u);
    Settle();
    const int painted = m_counter.painted, workers = g_workersStarted;
    const long faultsBefore = MinorFaults();
    const auto start = bench::Clock::now();
    theApp.CopyDownloadToDisplay();
    const auto copied = bench::Clock::now();
    ::PostMessageA(m_view->GetSafeHwnd(), WM_PICTURE_READY, 1, 0);
    const auto giveUp = start + std::chrono::seconds(30);
    while ((m_counter.painted == painted || g_workersStarted == workers) && bench::Clock::now() < giveUp) {
      QApplication::processEvents();
    }
    const auto drawn = bench::Clock::now();
    QGuiApplication::sync();  // the pixels have reached the X server
    const auto end = bench::Clock::now();
    const long faults = MinorFaults() - faultsBefore;
    if (m_counter.painted == painted || !Peek(*m_view).m_wndPicture.HasPicture()) return {};
    Times t;
    t.copy = bench::Ms(copied - start);
    t.load = bench::Ms(g_lastRequest - copied);
    t.paint = bench::Ms(drawn - g_lastRequest);
    t.flush = bench::Ms(end - drawn);
    t.toRequest = bench::Ms(g_lastRequest - start);
    t.toScreen = bench::Ms(end - start);
    t.faults = faults;
    return t;
  }

 private:
  // A fresh download file, as each attempt of the worker makes one.
  bool WriteDownload(const std::string& picture) {
    std::ifstream in(picture, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CFile file;
    if (bytes.empty() ||
        !file.Open(theApp.GetDownloadFileName(),
                   CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone | CFile::typeBinary))
      return false;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.Close();
    return true;
  }

  QApplication m_app;
  platform::testing::ManualClock m_clock;
  const ScopedWorkerStarter m_starter{&CountWorker};
  CWnd m_host;
  CLumastraView* m_view = nullptr;
  PaintCounter m_counter;
};

// A scratch folder that is also the drive C:'s cache home.
inline std::string ScratchDir() {
  char dir[] = "/tmp/bench-step-XXXXXX";
  if (!::mkdtemp(dir)) std::exit(1);
  ::setenv("XDG_CACHE_HOME", dir, 1);
  return dir;
}

// Removes a scratch folder, with everything in it, however the benchmark ends.
struct RemovedWhenDone {
  const std::string& dir;
  ~RemovedWhenDone() {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }
};

}  // namespace step_bench
