// The show with the real download worker against the picture mirror, on the real clock, at the
// starting pace (Fast): pictures 1, 2 and 3 in order, each after a tick of the pace timer, and a
// download longer than the interval stretching it.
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

// Each worker start with its moment: a step starts the next worker just before the next interval,
// so the moments between starts are the steps' spacing, read inside the program.
std::vector<std::pair<int, Clock::time_point>> g_starts;
void RecordAndStartWorker(HWND hwnd, int nPicture) {
  g_starts.emplace_back(nPicture, Clock::now());
  StartDownloadWorker(hwnd, nPicture);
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

TEST(ShowWithWorker, PicturesOneTwoThreeInOrderAfterTicks) {
  UsePrivateCache();
  // Picture 2 takes two and a half intervals to come.
  PictureMirror mirror({.scenario = "2 stall 2.5\n"});
  UseMirrorAsProxy(mirror);
  std::remove(DisplayFilePath().c_str());
  const CDib expected[] = {Expected(1), Expected(2), Expected(3)};
  ASSERT_FALSE(Same(expected[0], expected[1]));

  ShowHarness show;
  g_starts.clear();
  const ScopedWorkerStarter recorded(&RecordAndStartWorker);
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
  // The step after a tick; the step after a download longer than the interval, at its end; and the
  // next interval counted from that step, not from the tick before it.
  ASSERT_EQ(g_starts.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(g_starts[k].first, k + 1);
  EXPECT_GE(g_starts[1].second - g_starts[0].second, milliseconds(1000));
  EXPECT_GE(g_starts[2].second - g_starts[1].second, milliseconds(2500));
  EXPECT_GE(g_starts[3].second - g_starts[2].second, milliseconds(1000));
  const std::vector<int> asked = mirror.AttemptedIndices();
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 3), (std::vector<int>{1, 2, 3}));
}

}  // namespace
