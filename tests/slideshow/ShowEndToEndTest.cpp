// The show with the real download worker against the picture mirror, on the real clock, at the
// starting pace (Fast): pictures 1, 2 and 3 in order, each after a tick of the pace timer.
#include <QEventLoop>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/imaging/JpegFile.h"
#include "tests/slideshow/ShowHarness.h"
#include "tests/support/Mirror.h"
#include "tools/picture-mirror/SamplePicture.h"

namespace {
using namespace lumastra_test;
using Clock = std::chrono::steady_clock;

// What the pane holds after decoding the mirror's picture k.
CDib Expected(int index) {
  const std::string path = DisplayFilePath() + ".expected.jpg";
  const std::string bytes = mirror::EncodeSamplePicture(index);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_TRUE(f);
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  CDib dib;
  EXPECT_EQ(platform::ReadJPEGFile(path.c_str(), dib), platform::JpegResult::ok);
  std::remove(path.c_str());
  return dib;
}

bool Same(const CDib& a, const CDib& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBitCount() != b.GetBitCount())
    return false;
  for (int y = 0; y < a.GetHeight(); ++y) {
    if (std::memcmp(a.GetRow(y), b.GetRow(y), CDib::RowBytes(a.GetWidth(), a.GetBitCount())) != 0)
      return false;
  }
  return true;
}

TEST(ShowEndToEnd, PicturesOneTwoThreeInOrderAfterTicks) {
  UsePrivateCache();
  PictureMirror mirror;
  UseMirrorAsProxy(mirror);
  std::remove(DisplayFilePath().c_str());
  const CDib expected[] = {Expected(1), Expected(2), Expected(3)};
  ASSERT_FALSE(Same(expected[0], expected[1]));

  ShowHarness show;
  ASSERT_EQ(g_pfnStartDownloadWorker, &StartDownloadWorker) << "the program's own worker";
  const auto start = Clock::now();
  show.View().OnInitialUpdate();

  std::vector<int> shown;
  std::vector<Clock::time_point> at;
  const auto deadline = start + std::chrono::seconds(60);  // a hang guard, not a measure
  while (shown.size() < 3 && Clock::now() < deadline) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    if (!show.Pane().HasPicture()) continue;
    for (int k = 1; k <= 3; ++k) {
      if ((shown.empty() || shown.back() != k) && Same(show.Pane().GetPicture(), expected[k - 1])) {
        shown.push_back(k);
        at.push_back(Clock::now());
      }
    }
  }
  ::unsetenv("http_proxy");
  ASSERT_EQ(shown, (std::vector<int>{1, 2, 3}));
  // Each step needs a tick of the 1-second timer since the last one (or since the start).
  using std::chrono::milliseconds;
  EXPECT_GE(at[0] - start, milliseconds(900));
  EXPECT_GE(at[1] - at[0], milliseconds(900));
  EXPECT_GE(at[2] - at[1], milliseconds(900));
  const std::vector<int> asked = mirror.AttemptedIndices();
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 3), (std::vector<int>{1, 2, 3}));
}

}  // namespace
