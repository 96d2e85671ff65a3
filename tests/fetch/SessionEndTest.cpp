// The end of the session against a download that completes at that very moment: once the end has
// begun and the picture files are deleted, no worker makes either file again, wherever the worker
// was (waiting for the mirror's answer, writing the body, copying to the display file), and none
// starts. The worker runs on a thread of the test's own, so the test knows when it has ended.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "fetch/DownloadWorker.h"
#include "platform/testing/FileCallSeam.h"
#include "platform/testing/MessageQueueWindow.h"
#include "platform/win/Files.h"
#include "platform/win/SessionGate.h"
#include "shell/LumastraApp.h"
#include "tests/support/BoundedThread.h"
#include "tests/support/Mirror.h"
#include "tests/support/MirrorEnvironment.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kDeadline = 60s;
constexpr int kRepeats = 3;

PictureMirror* g_mirror = nullptr;

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new lumastra_test::MirrorEnvironment(g_mirror, "lumastra-end"));

fs::path Download() { return platform::NativePath("C:\\temp\\Lum-net.jpg"); }
fs::path Display() { return platform::NativePath("C:\\temp\\Lum-gif.jpg"); }

// The end as the platform runs it before ExitInstance, then the program's deletions.
void EndTheSession() {
  platform::BeginSessionEnd();
  theApp.DeletePictureFiles();
}

using lumastra_test::BoundedThread;

// A worker on a thread the test joins: one that has not ended by the deadline fails the test.
std::unique_ptr<BoundedThread> RunWorker(HWND notify, int index) {
  auto* params = static_cast<DownloadParams*>(std::malloc(sizeof(DownloadParams)));
  params->hwndNotify = notify;
  params->nPicture = index;
  return std::make_unique<BoundedThread>([params] { DownloadThreadProc(params); });
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class SessionEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_mirror, nullptr);
    ASSERT_EQ(AfxGetApp(), &theApp);
  }
  void TearDown() override {
    platform::testing::SetFileCallObserver(nullptr);
    g_mirror->SetScenario("");
    platform::OpenSession();
  }
  // Both picture files gone, and none made again by the worker, which has ended.
  static void ExpectNothingLeft() {
    EXPECT_FALSE(fs::exists(Download()));
    EXPECT_FALSE(fs::exists(Display()));
  }
};

TEST_F(SessionEnd, AnAnswerThatComesAfterTheEndMakesNoFile) {
  // The mirror answers 0.2 s after the request; the end comes while it waits.
  g_mirror->SetScenario("7 stall 0.2\n");
  for (int i = 0; i < kRepeats; ++i) {
    SCOPED_TRACE(i);
    platform::OpenSession();
    platform::testing::MessageQueueWindow window;
    const std::size_t before = g_mirror->Log().size();
    const auto worker = RunWorker(window.Handle(), 7);
    ASSERT_TRUE(g_mirror->WaitForRequests(before + 1, kDeadline));
    EndTheSession();
    worker->Join(kDeadline, "the worker");  // the answer has come, and the worker has ended
    ExpectNothingLeft();
    EXPECT_EQ(window.Pending(), 0u) << "nothing to tell once the session ends";
    EXPECT_EQ(g_mirror->Log().size(), before + 1) << "no attempt after the end";
  }
}

TEST_F(SessionEnd, TheEndDuringTheBodyStopsTheWritingAndTheNextAttempt) {
  // A body that never ends: the worker is writing it when the end comes.
  g_mirror->SetScenario("7 drip 50000\n");
  for (int i = 0; i < kRepeats; ++i) {
    SCOPED_TRACE(i);
    platform::OpenSession();
    platform::testing::MessageQueueWindow window;
    const auto worker = RunWorker(window.Handle(), 7);
    ASSERT_TRUE(WaitUntil([] { return fs::exists(Download()); }));
    EndTheSession();
    worker->Join(kDeadline, "the worker");
    ExpectNothingLeft();
    EXPECT_EQ(window.Pending(), 0u);
  }
}

// The end, asked for from another thread while the worker is making the display file (just after
// the download has taken its second name): it waits for that step, then deletes.
std::unique_ptr<BoundedThread> g_ender;
std::atomic<bool> g_endAsked{false};

TEST_F(SessionEnd, TheEndDuringTheCopyDeletesWhatTheCopyMade) {
  platform::testing::SetFileCallObserver([](platform::testing::FileCall call, auto) {
    if (call != platform::testing::FileCall::link || g_endAsked) return;
    g_ender = std::make_unique<BoundedThread>(EndTheSession);
    g_endAsked = true;
  });
  for (int i = 0; i < kRepeats; ++i) {
    SCOPED_TRACE(i);
    platform::OpenSession();
    g_endAsked = false;
    platform::testing::MessageQueueWindow window;
    const auto worker = RunWorker(window.Handle(), 7);
    worker->Join(kDeadline, "the worker");
    ASSERT_TRUE(g_endAsked);
    g_ender->Join(kDeadline, "the end");
    ExpectNothingLeft();
  }
}

TEST_F(SessionEnd, AWorkerThatComesAfterTheEndAsksNothingAndPostsNothing) {
  platform::testing::MessageQueueWindow window;
  const std::size_t before = g_mirror->Log().size();
  EndTheSession();
  const auto worker = RunWorker(window.Handle(), 8);
  worker->Join(kDeadline, "the worker");
  EXPECT_EQ(g_mirror->Log().size(), before);
  EXPECT_EQ(window.Pending(), 0u);
  ExpectNothingLeft();
}

}  // namespace
