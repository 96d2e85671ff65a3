// Painting and the step of the show, offscreen at 1920 x 1080:
//  - one paint of a 24-megapixel picture into the pane (ms per paint);
//  - the step's latency, from WM_PICTURE_READY with the timer already done to the pane's pixels
//    showing the new picture, for a small and a large picture.
// Printed, never asserted.
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/imaging/BigPicture.h"
#include "fetch/DownloadWorker.h"
#include "fetch/PictureFiles.h"
#include "platform/afx/private/WndPrivate.h"
#include "platform/testing/ManualClock.h"
#include "platform/win/Files.h"
#include "shell/LumastraApp.h"
#include "slideshow/LumastraView.h"
#include "tests/support/ViewPeer.h"

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Counts a widget's paint events; once processEvents has returned, every counted paint is done.
class PaintCounter : public QObject {
 public:
  int painted = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++painted;
    return false;
  }
};

void NoWorker(HWND, int) {}

double StepLatency(CLumastraView& view, PaintCounter& counter, const std::string& display,
                   const std::string& picture, platform::ManualClock& clock) {
  // The picture the worker would have copied, and the timer already done.
  std::error_code error;
  std::filesystem::copy_file(picture, display, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return -1;
  view.SendMessage(WM_COMMAND, 32775 /* ID_SPEED_FAST */, 0);
  clock.AdvanceBy(1000u);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const int before = counter.painted;
  const auto start = Clock::now();
  ::PostMessageA(view.GetSafeHwnd(), WM_PICTURE_READY, 1, 0);
  // Done once a paint has finished after the step: the step invalidates, the paint follows.
  const auto giveUp = start + std::chrono::seconds(30);
  while ((counter.painted == before || !Peek(view).m_wndPicture.HasPicture()) && Clock::now() < giveUp) {
    QApplication::processEvents();
  }
  if (counter.painted == before) return -1;
  return Ms(Clock::now() - start);
}
}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  char cache[] = "bench-cache-XXXXXX";
  if (!::mkdtemp(cache)) return 1;
  char* absolute = ::realpath(cache, nullptr);
  ::setenv("XDG_CACHE_HOME", absolute, 1);
  QApplication app(argc, argv);
  const std::string dir = absolute;
  std::free(absolute);

  const std::string big = dir + "/big.jpg", small = dir + "/small.jpg";
  WriteBenchJpeg(big, 6000, 4000);
  WriteBenchJpeg(small, 640, 480);

  CWnd host;
  host.CreateEx(0, nullptr, "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1920, 1080, nullptr, 0);
  const ScopedWorkerStarter noWorker(&NoWorker);
  auto* view = new CLumastraView;  // deleted with its window
  view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 1920, 1080), &host, AFX_IDW_PANE_FIRST,
               nullptr);
  view->MoveWindow(0, 0, 1920, 1080, TRUE);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  QWidget* pane = platform::ClientWidget(&Peek(*view).m_wndPicture);
  PaintCounter counter;
  pane->installEventFilter(&counter);

  // One paint of the big picture: repaint() paints at once, erase and paint included.
  if (!Peek(*view).m_wndPicture.LoadJPEGFile(big.c_str())) {
    std::printf("cannot load the bench picture\n");
    return 1;
  }
  pane->repaint();
  constexpr int kPaints = 20;
  const auto start = Clock::now();
  for (int i = 0; i < kPaints; ++i) pane->repaint();
  const double perPaint = Ms(Clock::now() - start) / kPaints;
  std::printf("paint of a 6000x4000 picture into a %dx%d pane (zoom %d %%): %.2f ms per paint\n",
              pane->width(), pane->height(), Peek(*view).m_wndPicture.GetZoomLevel(), perPaint);

  platform::ManualClock clock;
  view->OnInitialUpdate();
  EnsureTempDirectory();
  const std::string display = platform::NativePath(theApp.GetDisplayFileName());
  for (const auto& [name, path] : {std::pair{"640x480", small}, std::pair{"6000x4000", big}}) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) best = std::min(best, StepLatency(*view, counter, display, path, clock));
    std::printf("step latency, WM_PICTURE_READY to pixels, %s picture: %.1f ms (best of 5)\n", name, best);
  }
  view->DestroyWindow();
  host.DestroyWindow();
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return 0;
}
