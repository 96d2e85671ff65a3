// The main frame on a desktop of two monitors whose primary one does not start at the desktop's
// origin (an external primary monitor right of a laptop's), on the offscreen platform's own
// multi-screen configuration.

#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/testing/Run.h"
#include "tests/shell/AppHarness.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/Scratch.h"

namespace {
using namespace shell_test;

// The offscreen platform reads its screens from a file named on the platform's name, once, when
// the application is made; the first screen listed is the primary one. The file lives in a scratch
// folder of the test's own, made only when the tests run.
std::string g_configFolder;
std::string ConfigFile() { return g_configFolder + "/screens.json"; }

void ConfigureTwoScreens() {
  g_configFolder = lumastra_test::MakeScratchFolder("lumastra-multiscreen");
  std::ofstream(ConfigFile()) << R"({"screens": [
      {"name": "external", "x": 1366, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96},
      {"name": "laptop", "x": 0, "y": 256, "width": 1366, "height": 768, "logicalDpi": 96}]})";
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + ConfigFile()).c_str(), 1);
}
const lumastra_test::BeforeTheApplication g_twoScreens(&ConfigureTwoScreens);

TEST(MultiScreenTest, TheFrameCoversThePrimaryScreenWhereverItLies) {
  ASSERT_FALSE(g_configFolder.empty());
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  std::error_code ec;
  std::filesystem::remove_all(g_configFolder, ec);  // read once, when the application was made
  const QRect primary = QGuiApplication::primaryScreen()->geometry();
  ASSERT_EQ(primary, QRect(1366, 0, 1280, 1024));

  Scratch scratch;
  Answers answers;
  const ScopedWorkerStarter noDownloads(&NoDownloads);
  CommandLine({});
  platform::testing::BeginRun();
  ASSERT_TRUE(theApp.InitInstance());
  ASSERT_NE(Frame(), nullptr);
  EXPECT_EQ(FrameWidget()->frameGeometry(), primary);
  EXPECT_FALSE(FrameWidget()->isMaximized());
  // The program's own coordinates keep (0, 0) at the primary screen's corner.
  CRect rect;
  Frame()->GetWindowRect(&rect);
  const QRect inner = FrameWidget()->geometry().translated(-primary.topLeft());
  EXPECT_EQ(rect, CRect(inner.left(), inner.top(), inner.right() + 1, inner.bottom() + 1));
  EXPECT_EQ(ExitAndRun(), 0);
}

}  // namespace
