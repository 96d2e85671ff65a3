#pragma once
// The real view, made the way the document template makes it, as the child of a plain
// top-level window; the picture files in a private cache directory of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fetch/DownloadWorker.h"
#include "fetch/PictureFiles.h"
#include "platform/afx/private/WndPrivate.h"
#include "platform/win/Files.h"
#include "shell/LumastraApp.h"
#include "slideshow/LumastraView.h"
#include "tests/support/ViewPeer.h"

namespace lumastra_test {

// Points XDG_CACHE_HOME (drive C:) at a fresh directory in the system's temporary directory, once
// per process; the directory goes when the process ends.
inline void UsePrivateCache() {
  static std::string cache = (std::filesystem::temp_directory_path() / "slideshow-cache-XXXXXX").string();
  static const bool made = [] {
    if (!::mkdtemp(cache.data())) std::abort();
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(cache, error);
    });
    return true;
  }();
  (void)made;
}

inline CLumastraApp& App() { return theApp; }

inline std::string DisplayFilePath() {
  EnsureTempDirectory();
  return platform::NativePath(App().GetDisplayFileName());
}

inline void Pump() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

class ShowHarness {
 public:
  explicit ShowHarness(int width = 320, int height = 240) {
    UsePrivateCache();
    EXPECT_TRUE(m_host.CreateEx(0, nullptr, "Lumastra test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width,
                                height, nullptr, 0));
    CRect rc;
    m_host.GetClientRect(&rc);
    // Views belong to themselves: the window's end deletes the object.
    m_view = new CLumastraView;
    EXPECT_TRUE(
        m_view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, rc, &m_host, AFX_IDW_PANE_FIRST, nullptr));
    m_hwndView = m_view->GetSafeHwnd();
    Pump();
  }
  ~ShowHarness() {
    if (CWnd::FromHandle(m_hwndView)) m_view->DestroyWindow();
    m_host.DestroyWindow();
    Pump();
  }
  ShowHarness(const ShowHarness&) = delete;
  ShowHarness& operator=(const ShowHarness&) = delete;

  CLumastraView& View() { return *m_view; }
  CPictureViewer& Pane() { return Peek(*m_view).m_wndPicture; }
  HWND ViewHandle() const { return m_hwndView; }
  QWidget* PaneWidget() { return platform::ClientWidget(&Peek(*m_view).m_wndPicture); }
  // What the pane shows, as pixels: what its window holds of it (where the pane paints on
  // screen), which must also be what the pane draws when asked to render afresh elsewhere.
  QImage Grab() {
    Pump();
    const QImage rendered = PaneWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage held = Held();
    if (held.isNull()) {
      ADD_FAILURE() << "the window's pixels cannot be read";
      return rendered;
    }
    EXPECT_TRUE(held == rendered) << "the window holds what the pane renders";
    return held;
  }
  // The pane's part of its window's backing store, in device pixels.
  QImage Held() {
    QWidget* pane = PaneWidget();
    QBackingStore* store = pane->backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image) return {};
    const auto* image = static_cast<const QImage*>(store->paintDevice());
    const qreal ratio = pane->devicePixelRatioF();
    const QPoint at = pane->mapTo(pane->window(), QPoint(0, 0)) * ratio;
    return image->copy(QRect(at, pane->size() * ratio)).convertToFormat(QImage::Format_RGB32);
  }

 private:
  CWnd m_host;
  CLumastraView* m_view = nullptr;
  HWND m_hwndView = nullptr;
};

}  // namespace lumastra_test
