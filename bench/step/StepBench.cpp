// The step of the show, whole: the worker's copy of the download file over the display file, its
// WM_PICTURE_READY, the view's load and start of the next worker (the next request), the paint,
// and the flush to the screen. Under Xvfb when one can be started (its own display, 1920 x 1080),
// offscreen otherwise. In the same run, interleaved, several repetitions, median and minimum:
//   - a 24-megapixel step against `djpeg -outfile /dev/null` on the same file;
//   - a 640 x 480 step, in milliseconds;
//   - the peak memory of a process that shows one 24-megapixel picture after another, against
//     feh showing the same two (skipped, with a message, when feh or Xvfb is missing).
//   bench_step            the benchmark
//   bench_step --show a b shows a, then b, through the step, and ends (the measured child)
// Printed, never asserted.
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "bench/BenchStats.h"
#include "bench/imaging/BigPicture.h"
#include "fetch/DownloadWorker.h"
#include "fetch/PictureFiles.h"
#include "platform/afx/private/WndPrivate.h"
#include "platform/testing/ManualClock.h"
#include "platform/win/Files.h"
#include "resources/Resource.h"
#include "shell/LumastraApp.h"
#include "slideshow/LumastraView.h"
#include "tests/e2e/Desktop.h"
#include "tests/support/ViewPeer.h"

namespace {

// Counts a widget's paint events; once processEvents has returned, every counted paint is done.
class PaintCounter : public QObject {
 public:
  int painted = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++painted;
    return false;
  }
};

int g_workersStarted = 0;
bench::Clock::time_point g_lastRequest;
void CountWorker(HWND, int) {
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
    m_download = platform::NativePath(theApp.GetDownloadFileName());
  }
  ~Stage() {
    m_view->DestroyWindow();
    m_host.DestroyWindow();
  }

  void Settle() {
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    QGuiApplication::sync();
  }

  struct Times {
    double toRequest = -1, toScreen = -1;
  };

  // One step for picture, the download already done: from the moment the worker begins its copy.
  Times Step(const std::string& picture) {
    std::error_code error;
    std::filesystem::copy_file(picture, m_download, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return {};
    m_view->SendMessage(WM_COMMAND, ID_SPEED_FAST, 0);
    m_clock.AdvanceBy(1000u);
    Settle();
    const int painted = m_counter.painted, workers = g_workersStarted;
    const auto start = bench::Clock::now();
    theApp.CopyDownloadToDisplay();
    ::PostMessageA(m_view->GetSafeHwnd(), WM_PICTURE_READY, 1, 0);
    const auto giveUp = start + std::chrono::seconds(30);
    while ((m_counter.painted == painted || g_workersStarted == workers) && bench::Clock::now() < giveUp) {
      QApplication::processEvents();
    }
    QGuiApplication::sync();  // the pixels have reached the X server
    const auto end = bench::Clock::now();
    if (m_counter.painted == painted || !Peek(*m_view).m_wndPicture.HasPicture()) return {};
    return {bench::Ms(g_lastRequest - start), bench::Ms(end - start)};
  }

 private:
  QApplication m_app;
  platform::ManualClock m_clock;
  const ScopedWorkerStarter m_starter{&CountWorker};
  CWnd m_host;
  CLumastraView* m_view = nullptr;
  PaintCounter m_counter;
  std::string m_download;
};

std::string ScratchDir() {
  char dir[] = "/tmp/bench-step-XXXXXX";
  if (!::mkdtemp(dir)) std::exit(1);
  ::setenv("XDG_CACHE_HOME", dir, 1);
  return dir;
}

int ShowTwo(int argc, char** argv) {
  const std::string dir = ScratchDir();
  int ok = 1;
  {
    int qtArgc = 1;
    Stage stage(qtArgc, argv);
    if (stage.Step(argv[2]).toScreen >= 0 && stage.Step(argv[3]).toScreen >= 0) ok = 0;
  }
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  (void)argc;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::unsetenv("WAYLAND_DISPLAY");
  if (argc == 4 && std::string(argv[1]) == "--show") return ShowTwo(argc, argv);

  // The server and the scratch folder go however the benchmark ends.
  std::optional<e2e::VirtualScreen> screen;
  try {
    screen.emplace(1920, 1080);
    ::setenv("DISPLAY", screen->Display().c_str(), 1);
  } catch (const std::runtime_error&) {
  }
  const bool xvfb = screen.has_value();
  if (xvfb) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::printf("on Xvfb %s, 1920x1080x24: the step ends when the pixels have reached the X server\n",
                std::getenv("DISPLAY"));
  } else {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::printf("Xvfb cannot start: offscreen, so the step ends at the backing store, not the screen\n");
  }
  const std::string dir = ScratchDir();
  struct RemoveWhenDone {
    const std::string& dir;
    ~RemoveWhenDone() {
      std::error_code error;
      std::filesystem::remove_all(dir, error);
    }
  } removeWhenDone{dir};
  const std::string big = dir + "/big.jpg", big2 = dir + "/big2.jpg", small = dir + "/small.jpg";
  WriteBenchJpeg(big, 6000, 4000);
  WriteBenchJpeg(big2, 6000, 4000, 85);
  WriteBenchJpeg(small, 640, 480);

  // Peak memory first, while this process is still small: a child's peak counts the memory of
  // the process it was spawned from before its exec. A process that shows big, then big2,
  // against feh showing the same two.
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  bench::Runs ours, feh;
  bool haveFeh = xvfb;
  for (int i = 0; i < 3; ++i) {
    const bench::ChildResult o = bench::RunChild({self, "--show", big, big2});
    if (!o.ok) {
      std::printf("the showing child failed\n");
      break;
    }
    ours.Add(static_cast<double>(o.maxRssKiB) / 1024.0);
    if (!haveFeh) continue;
    const bench::ChildResult f =
        bench::RunChild({"feh", "-g", "1920x1080", "-Z", "-D", "0.2", "--on-last-slide", "quit", big, big2});
    if (!f.ok) {
      haveFeh = false;
      continue;
    }
    feh.Add(static_cast<double>(f.maxRssKiB) / 1024.0);
  }
  std::printf("peak memory showing a 6000x4000 picture after another, 3 interleaved runs:\n");
  if (haveFeh && !feh.values.empty()) {
    std::printf("  %-44s median %9.1f MiB  min %9.1f MiB\n", "floor: feh -Z -D 0.2 --on-last-slide quit",
                feh.Median(), feh.Min());
    bench::PrintRatio("the view through two steps / feh", ours, feh, "MiB");
  } else {
    std::printf("  %-44s median %9.1f MiB  min %9.1f MiB\n", "the view through two steps", ours.Median(),
                ours.Min());
    std::printf("  no comparison: %s\n",
                xvfb ? "feh is not installed (Debian: feh)" : "feh needs Xvfb, which cannot start");
  }

  constexpr int kRuns = 7;
  bench::Runs bigRequest, bigScreen, smallRequest, smallScreen, djpeg;
  {
    Stage stage(argc, argv);
    // Settled sizes first: one large picture after another, each step beside a djpeg run.
    stage.Step(big);
    stage.Step(big2);
    for (int i = 0; i < kRuns; ++i) {
      const std::string& picture = i % 2 ? big : big2;
      const Stage::Times b = stage.Step(picture);
      const bench::ChildResult d = bench::RunChild({"djpeg", "-outfile", "/dev/null", picture});
      if (b.toScreen < 0) {
        std::printf("a step did not complete\n");
        return 1;
      }
      if (!d.ok) {
        std::printf("djpeg is not available (Debian: libjpeg-turbo-progs)\n");
        return 1;
      }
      bigRequest.Add(b.toRequest);
      bigScreen.Add(b.toScreen);
      djpeg.Add(d.ms);
    }
    // Then small pictures one after another, and last the steps that change the size (a small
    // picture lets the large one's memory go, and the next large one takes it anew).
    bench::Runs settled, bigAfterSmall;
    stage.Step(small);
    for (int i = 0; i < kRuns; ++i) settled.Add(stage.Step(small).toScreen);
    for (int i = 0; i < kRuns; ++i) {
      bigAfterSmall.Add(stage.Step(big).toScreen);
      const Stage::Times s = stage.Step(small);
      smallRequest.Add(s.toRequest);
      smallScreen.Add(s.toScreen);
    }
    std::printf("step, %d runs each, from the worker's copy of the download file:\n", kRuns);
    std::printf("  %-44s median %9.2f ms  min %9.2f ms\n", "floor: djpeg -outfile /dev/null (6000x4000)",
                djpeg.Median(), djpeg.Min());
    bench::PrintRatio("6000x4000 after one, to the next request / djpeg", bigRequest, djpeg);
    bench::PrintRatio("6000x4000 after one, to the screen / djpeg", bigScreen, djpeg);
    std::printf("  %-44s median %9.2f ms  min %9.2f ms\n", "640x480 after a 640x480, to the screen",
                settled.Median(), settled.Min());
    std::printf("  sizes changing:\n");
    bench::PrintRatio("6000x4000 after a 640x480, to the screen / djpeg", bigAfterSmall, djpeg);
    std::printf("  %-44s median %9.2f ms  min %9.2f ms\n", "640x480 after a 6000x4000, to the next request",
                smallRequest.Median(), smallRequest.Min());
    std::printf("  %-44s median %9.2f ms  min %9.2f ms\n", "640x480 after a 6000x4000, to the screen",
                smallScreen.Median(), smallScreen.Min());
  }

  return 0;
}
