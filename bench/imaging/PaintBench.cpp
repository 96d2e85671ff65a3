// The paint of a new 24-megapixel picture into a 1920 x 1080 pane, offscreen, against a memcpy of
// the pane's pixels (1920 x 1080 x 4 bytes), in the same run, interleaved, bound to the idlest four
// processors, after three runs that are not counted: the pane's own repaint (margins erased, the
// picture stretched into the window's backing store, as after every load, since only the column
// table, the same for pictures of one size, is kept), once with the picture's rows flushed from the
// caches before each paint (a new picture, its rows in memory) against a memcpy from a source
// flushed the same way, once again and again with its rows warm against a warm memcpy; and the
// stretch alone drawn into a window-sized image. Also shown, for scale: the blit of a ready 1920 x 1080
// image, what a kept stretched copy would add to a new picture's paint, and the stretch of a 640 x 480
// picture enlarged over the pane (1440 x 1080), as a small picture is shown. Printed, never
// asserted.
#include <immintrin.h>
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/imaging/BigPicture.h"
#include "fetch/DownloadWorker.h"
#include "platform/afx/private/WndPrivate.h"
#include "platform/imaging/JpegFile.h"
#include "platform/imaging/Stretch.h"
#include "shell/LumastraApp.h"
#include "slideshow/LumastraView.h"
#include "tests/support/ViewPeer.h"

namespace {
void NoWorker(HWND, int) {}
volatile unsigned char g_sink;

// Writes back and drops every cache line of the bytes, so that the next read comes from memory.
void FlushFromCaches(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const char*>(bytes);
  for (std::size_t i = 0; i < count; i += 64) _mm_clflush(p + i);
  _mm_mfence();
}
}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bench::PinToQuietProcessors(4);  // the stretch's bands run on up to four
  char cache[] = "bench-cache-XXXXXX";
  if (!::mkdtemp(cache)) return 1;
  char* absolute = ::realpath(cache, nullptr);
  ::setenv("XDG_CACHE_HOME", absolute, 1);
  QApplication app(argc, argv);
  const std::string dir = absolute;
  std::free(absolute);

  const std::string big = dir + "/big.jpg";
  WriteBenchJpeg(big, 6000, 4000);

  CWnd host;
  host.CreateEx(0, nullptr, "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1920, 1080, nullptr, 0);
  const ScopedWorkerStarter noWorker(&NoWorker);
  auto* view = new CLumastraView;  // deleted with its window
  view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 1920, 1080), &host, AFX_IDW_PANE_FIRST,
               nullptr);
  view->MoveWindow(0, 0, 1920, 1080, TRUE);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  QWidget* pane = platform::ClientWidget(&Peek(*view).m_wndPicture);
  if (!Peek(*view).m_wndPicture.LoadJPEGFile(big.c_str())) {
    std::printf("cannot load the bench picture\n");
    return 1;
  }
  pane->repaint();

  const std::size_t bytes = std::size_t{1920} * 1080 * 4;
  std::vector<unsigned char> from(bytes, 1), to(bytes, 2);
  QImage scaled(1920, 1080, QImage::Format_RGB32), window(1920, 1080, QImage::Format_RGB32);
  scaled.fill(0x336699);
  window.fill(0);
  const CDib& picture = Peek(*view).m_wndPicture.GetPicture();
  const CRect dest = Peek(*view).m_wndPicture.GetContentRect();
  const RECT client{0, 0, 1920, 1080};
  platform::StretchCache stretch;
  // A small picture enlarged over the pane, as a 640 x 480 one is shown: 1440 x 1080 at 240, 0.
  const std::string small = dir + "/small.jpg";
  WriteBenchJpeg(small, 640, 480);
  CDib smallPicture;
  if (platform::ReadJPEGFile(small.c_str(), smallPicture) != platform::JpegResult::ok) {
    std::printf("cannot load the small bench picture\n");
    return 1;
  }
  const RECT smallDest{240, 0, 1680, 1080};
  platform::StretchCache smallStretch;
  // Warm: the same picture painted again and again, its shown rows in the caches after the first
  // paint, against a memcpy of buffers just copied. New: each paint, and each copy of the floor,
  // after its source has been flushed from every cache, as a new picture's rows come from memory
  // after a decode larger than the caches.
  constexpr int kWarmUp = 3, kRuns = 21, kPerRun = 20, kNewPerRun = 5;
  bench::Runs fresh, paint, copy, blit, enlarged, newPaint, newCopy;
  for (int r = -kWarmUp; r < kRuns; ++r) {
    const bool counted = r >= 0;
    auto start = bench::Clock::now();
    for (int i = 0; i < kPerRun; ++i) {
      smallStretch.Reset();
      QPainter p(&window);
      platform::StretchDraw(p, smallPicture, smallDest, client, client, smallStretch);
    }
    if (counted) enlarged.Add(bench::Ms(bench::Clock::now() - start) / kPerRun);
    start = bench::Clock::now();
    for (int i = 0; i < kPerRun; ++i) {
      stretch.Reset();  // what a load does: the next paint stretches the new picture
      QPainter p(&window);
      platform::StretchDraw(p, picture, dest, client, client, stretch);
    }
    if (counted) fresh.Add(bench::Ms(bench::Clock::now() - start) / kPerRun);
    start = bench::Clock::now();
    for (int i = 0; i < kPerRun; ++i) pane->repaint();
    if (counted) paint.Add(bench::Ms(bench::Clock::now() - start) / kPerRun);
    start = bench::Clock::now();
    for (int i = 0; i < kPerRun; ++i) {
      std::memcpy(to.data(), from.data(), bytes);
      g_sink = to[static_cast<std::size_t>(i)];
    }
    if (counted) copy.Add(bench::Ms(bench::Clock::now() - start) / kPerRun);
    start = bench::Clock::now();
    for (int i = 0; i < kPerRun; ++i) {
      QPainter p(&window);
      p.drawImage(QPoint(0, 0), scaled);
    }
    if (counted) blit.Add(bench::Ms(bench::Clock::now() - start) / kPerRun);
    double newPaintMs = 0, newCopyMs = 0;
    for (int i = 0; i < kNewPerRun; ++i) {
      FlushFromCaches(picture.GetBits(), picture.GetStride() * static_cast<std::size_t>(picture.GetHeight()));
      start = bench::Clock::now();
      pane->repaint();
      newPaintMs += bench::Ms(bench::Clock::now() - start);
      FlushFromCaches(from.data(), bytes);
      start = bench::Clock::now();
      std::memcpy(to.data(), from.data(), bytes);
      newCopyMs += bench::Ms(bench::Clock::now() - start);
      g_sink = to[static_cast<std::size_t>(i)];
    }
    if (counted) {
      newPaint.Add(newPaintMs / kNewPerRun);
      newCopy.Add(newCopyMs / kNewPerRun);
    }
  }
  std::printf(
      "paint of a 6000x4000 picture into a %dx%d pane (zoom %d %%), %d runs (after %d not counted) of %d, "
      "and of %d cold:\n",
      pane->width(), pane->height(), Peek(*view).m_wndPicture.GetZoomLevel(), kRuns, kWarmUp, kPerRun,
      kNewPerRun);
  bench::PrintRuns("floor: memcpy of 1920x1080x4 bytes, source cold", newCopy);
  bench::PrintRatio("paint of a new picture, its rows cold / memcpy", newPaint, newCopy);
  bench::PrintRuns("floor: memcpy of 1920x1080x4 bytes, warm", copy);
  bench::PrintRatio("paint by the pane again, rows warm / memcpy", paint, copy);
  bench::PrintRatio("its stretch alone into an image / memcpy", fresh, copy);
  bench::PrintRatio("a ready 1920x1080 image's blit / memcpy", blit, copy);
  bench::PrintRatio("a 640x480 picture's stretch into 1440x1080 / memcpy", enlarged, copy);
  view->DestroyWindow();
  host.DestroyWindow();
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return 0;
}
