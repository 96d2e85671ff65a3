// The stretch of a large picture, in bands on helper threads, when the system gives fewer helpers
// than the stretch asks for: the ones that started do their bands, and every pixel is where it
// belongs. Its own test program: the helpers start with the process's first stretch.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/imaging/Dib.h"
#include "platform/imaging/Stretch.h"
#include "platform/testing/StretchSeam.h"

namespace {

// Each pixel's colour tells where it lies.
COLORREF Expected(int x, int y) { return RGB(x % 251, y % 241, (x / 251 + y / 241 * 8) % 256); }

TEST(StretchHelpers, AHelperThatCannotStartLeavesTheOthersToStretchEveryBand) {
  // Three helpers tried, the second and third refused: one helper and this thread share the bands.
  platform::testing::SetStretchHelperStarts(3, 2);
  constexpr int kSide = 2048;  // 12 MiB of rows to read: more than one band's worth
  CDib picture;
  ASSERT_TRUE(picture.Create(kSide, kSide, 24));
  for (int y = 0; y < kSide; ++y) {
    BYTE* row = picture.GetRow(y);
    for (int x = 0; x < kSide; ++x) {
      const COLORREF c = Expected(x, y);
      row[3 * x] = GetRValue(c), row[3 * x + 1] = GetGValue(c), row[3 * x + 2] = GetBValue(c);
    }
  }
  QImage image(kSide, kSide, QImage::Format_RGB32);
  image.fill(Qt::black);
  const RECT all{0, 0, kSide, kSide};
  for (int round = 0; round < 3; ++round) {
    platform::StretchCache cache;
    QPainter painter(&image);
    platform::StretchDraw(painter, picture, all, all, all, cache);
  }
  int wrong = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const QRgb got = image.pixel(x, y);
      const COLORREF want = Expected(x, y);
      wrong += RGB(qRed(got), qGreen(got), qBlue(got)) != want;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
