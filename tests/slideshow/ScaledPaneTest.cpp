// The picture pane on a screen that Qt scales by 2, as a HiDPI desktop sets it: the pane counts and
// draws in device pixels, while the view around it keeps Qt's scale.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "platform/imaging/JpegFile.h"
#include "tests/slideshow/ShowHarness.h"
#include "tests/support/TestPictures.h"

namespace {
using namespace lumastra_test;

// Read when the test main makes the application, after this has run.
const bool g_scaled = [] { return ::setenv("QT_SCALE_FACTOR", "2", 1) == 0; }();

TEST(ScaledPane, FitsAndDrawsThePictureInDevicePixels) {
  ASSERT_TRUE(g_scaled);
  ShowHarness show{480, 320};
  show.View().MoveWindow(0, 0, 400, 240, TRUE);
  Pump();
  ASSERT_EQ(show.PaneWidget()->devicePixelRatioF(), 2.0);
  CRect view, pane;
  show.View().GetClientRect(&view);
  show.Pane().GetClientRect(&pane);
  EXPECT_EQ(view, CRect(0, 0, 400, 240)) << "the view keeps Qt's scale";
  EXPECT_EQ(pane, CRect(0, 0, 800, 480)) << "the pane counts device pixels";

  // One-pixel columns and rows of four colours: any pixel doubled, dropped or smoothed shows.
  const std::string path = std::string(std::getenv("XDG_CACHE_HOME")) + "/columns.jpg";  // the harness's own
  ASSERT_TRUE(WriteTestJpeg(path, 790, 470, [](int x, int y) {
    return TestRgb{static_cast<unsigned char>(x % 2 ? 255 : 0), static_cast<unsigned char>(y % 2 ? 255 : 0),
                   128};
  }));
  CDib dib;
  ASSERT_EQ(platform::ReadJPEGFile(path.c_str(), dib), platform::JpegResult::ok);
  ASSERT_TRUE(show.Pane().LoadJPEGFile(path.c_str()));
  std::filesystem::remove(path);
  // 790 x 470 in 800 x 480 device pixels: px 101, py 102, so 101 %.
  ASSERT_EQ(show.Pane().GetZoomLevel(), 101);
  // In 395 x 235 of Qt's pixels, 790 x 470 device pixels: exactly the picture, 100 %.
  show.View().MoveWindow(0, 0, 395, 235, TRUE);
  Pump();
  ASSERT_EQ(show.Pane().GetZoomLevel(), 100);
  ASSERT_EQ(show.Pane().GetContentRect(), CRect(0, 0, 790, 470));

  const QImage image = show.Grab();
  ASSERT_EQ(image.size(), QSize(790, 470)) << "the grab is in device pixels";
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const COLORREF c = dib.GetPixel(x, y);
      ASSERT_EQ(image.pixel(x, y), qRgb(GetRValue(c), GetGValue(c), GetBValue(c))) << x << ", " << y;
    }
  }
}

}  // namespace
