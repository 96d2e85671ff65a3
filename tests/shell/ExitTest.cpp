// Every way out of the running program ends the session before its picture files are deleted: a
// download whose answer comes only afterwards makes neither file again. The worker is the real
// one, started by the view as always, on a thread the test joins.

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fetch/DownloadWorker.h"
#include "platform/testing/Run.h"
#include "tests/shell/AppHarness.h"
#include "tests/support/BoundedThread.h"
#include "tests/support/Mirror.h"
#include "tests/support/MirrorEnvironment.h"
#include "tests/support/ViewPeer.h"

namespace {
using namespace shell_test;
using namespace std::chrono_literals;

PictureMirror* g_mirror = nullptr;

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new lumastra_test::MirrorEnvironment(g_mirror));

std::unique_ptr<lumastra_test::BoundedThread> g_worker;

void StartJoinableWorker(HWND notify, int index) {
  auto* params = static_cast<DownloadParams*>(std::malloc(sizeof(DownloadParams)));
  params->hwndNotify = notify;
  params->nPicture = index;
  g_worker = std::make_unique<lumastra_test::BoundedThread>([params] { DownloadThreadProc(params); });
}

class ExitWhileADownloadWaits : public ::testing::TestWithParam<const char*> {};

TEST_P(ExitWhileADownloadWaits, LeavesNoPictureFile) {
  ASSERT_NE(g_mirror, nullptr);
  const Scratch scratch;
  const Answers answers;
  UseMirrorAsProxy(*g_mirror);
  g_mirror->SetScenario("* stall 0.5\n");  // every answer comes half a second after its request
  const ScopedWorkerStarter starter(&StartJoinableWorker);
  const std::size_t before = g_mirror->Log().size();
  CommandLine({});
  platform::testing::BeginRun();
  ASSERT_TRUE(theApp.InitInstance());
  ASSERT_TRUE(g_mirror->WaitForRequests(before + 1, 60s));
  ASSERT_NE(g_worker, nullptr);

  EXPECT_EQ(LeaveBy(GetParam()), 0);
  g_worker->Join(60s, "the worker");  // its answer has come meanwhile
  g_worker.reset();
  g_mirror->SetScenario("");
  EXPECT_FALSE(std::filesystem::exists(scratch.DownloadFile()));
  EXPECT_FALSE(std::filesystem::exists(scratch.DisplayFile()));
  EXPECT_EQ(g_mirror->Log().size(), before + 1) << "no attempt after the end";
}

INSTANTIATE_TEST_SUITE_P(FileExitAndCloseBox, ExitWhileADownloadWaits,
                         ::testing::Values("FileExit", "CloseBox"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
