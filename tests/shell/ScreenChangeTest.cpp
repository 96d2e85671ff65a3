// The primary screen's own rectangle changes under the running program (a new resolution, told by
// the platform as the window system tells it): the frame covers the screen again and the view and
// its pane fill the frame anew, whether the screen grew or shrank.

#include <qpa/qwindowsysteminterface.h>

#include <QScreen>

#include "platform/testing/Run.h"
#include "tests/shell/AppHarness.h"
#include "tests/support/ViewPeer.h"

namespace {
using namespace shell_test;

// What the window system tells Qt when the screen's mode changes.
void SetPrimaryScreen(const QRect& rect) {
  QWindowSystemInterface::handleScreenGeometryChange(QGuiApplication::primaryScreen(), rect, rect);
  QWindowSystemInterface::flushWindowSystemEvents();
  Pump();
}

TEST(ScreenChange, ThePaneFillsTheFrameAgainWhenThePrimaryScreenChangesItsSize) {
  Scratch scratch;
  Answers answers;
  const ScopedWorkerStarter noDownloads(&NoDownloads);
  const QRect original = QGuiApplication::primaryScreen()->geometry();
  CommandLine({});
  platform::testing::BeginRun();
  ASSERT_TRUE(theApp.InitInstance());
  ASSERT_NE(Frame(), nullptr);
  for (const QRect& screen : {QRect(0, 0, 1280, 1024), QRect(0, 0, 640, 480)}) {
    SCOPED_TRACE(screen.width());
    SetPrimaryScreen(screen);
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), screen);
    EXPECT_EQ(FrameWidget()->frameGeometry().size(), screen.size());
    CRect client, view, pane;
    Frame()->GetClientRect(&client);
    View()->GetClientRect(&view);
    Peek(*View()).m_wndPicture.GetWindowRect(&pane);
    EXPECT_EQ(view.Size(), client.Size());
    EXPECT_EQ(pane.Size(), view.Size());
  }
  SetPrimaryScreen(original);
  EXPECT_EQ(ExitAndRun(), 0);
}

}  // namespace
